#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

class QPainterPath;
class VeskOverlayWindow;

// The small painted controls of the floating windows (pill, teleprompter, drawing
// palette). Each repaints only when what it shows changes; setters compare first.

// A symbol in a circle: the pill's icon buttons (tint at 0.28 when active, else white
// at 0.09) and the palette's tools (black on white when selected, else white on white
// at 0.12).
class FloatingCircleButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { pill, paletteTool };
    FloatingCircleButton(Look look, int diameter, double symbolPoints, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setTint(const QColor& tint);
    // In a VeskChoiceGroup, active is the member's chosen state.
    void setActive(bool active);
    const QString& symbol() const { return symbol_; }
    const QColor& tint() const { return tint_; }
    bool isActive() const { return active_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    // In a choice, its owner says what is chosen.
    void nextCheckState() override {}

private:
    Look look_;
    int diameter_;
    double symbolPoints_;
    QString symbol_;
    QColor tint_{Qt::white};
    bool active_ = false;
};

// A label on a filled shape: the pill's scene chips (rounded square), the record
// capsule (symbol, 4 px, text) and the palette's ESC capsule.
class FloatingLabelButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Shape { roundedSquare, capsule };
    FloatingLabelButton(Shape shape, QFont font, QMargins insets, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    void setSymbol(const QString& symbol);   // drawn before the label; empty: none
    void setFill(const QColor& fill);
    void setFixedBox(QSize size);            // a fixed size (chips), else from the content
    const QString& label() const { return label_; }
    const QString& symbol() const { return symbol_; }
    const QColor& fill() const { return fill_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    // In a choice (the scene chips), its owner says what is chosen.
    void nextCheckState() override {}

private:
    Shape shape_;
    QFont font_;
    QMargins insets_;
    QString label_;
    QString symbol_;
    QColor fill_;
    QSize fixed_;
};

// A bare symbol (the teleprompter's controls, the palette's undo and clear).
class FloatingPlainButton : public QAbstractButton {
    Q_OBJECT
public:
    FloatingPlainButton(double symbolPoints, int side, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double symbolPoints_;
    int side_;
    QString symbol_;
};

// A colour well of the palette: a 16 px disc with a white inner border, 2.2 px when
// selected, else 0.5 px.
class FloatingSwatchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FloatingSwatchButton(QColor color, QWidget* parent = nullptr);
    // In a VeskChoiceGroup, selected is the member's chosen state.
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    const QColor& color() const { return color_; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override {}

private:
    QColor color_;
    bool selected_ = false;
};

// One line of text, cut with an ellipsis when narrower than it (plain text, never
// markup); optionally on a capsule.
class FloatingText : public QWidget {
public:
    FloatingText(QFont font, QColor color, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setCapsule(const QColor& fill, QMargins insets);
    // Never cut (figures): the layout keeps room for the whole text.
    void setKeepsWhole(bool keep);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont font_;
    QColor color_;
    QColor fill_;
    QMargins insets_;
    QString text_;
    bool keepsWhole_ = false;
};

// A thin vertical divider (1 px wide).
class FloatingDivider : public QWidget {
public:
    FloatingDivider(int height, QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
};

namespace FloatingWindowShape {
// Without a compositing manager a window cannot be see-through: cut it to `outline`
// (X Shape), so a capsule is a capsule and not a box; with one, nothing.
void fitOpaqueWindow(VeskOverlayWindow& window, const QPainterPath& outline);
} // namespace FloatingWindowShape
