#pragma once

#include "VeskLanguage.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;
class QSlider;
class VeskGlassButtonStyle;
class VeskPrimaryButtonStyle;

// The small controls the inspector's tabs are built from. Each shows what it is given
// and reports only what a person does: setting a value from outside never reports an
// edit.

// A section heading: a symbol and a bold title in the section's tint.
class InspectorSectionTitle : public QWidget {
    Q_OBJECT
public:
    InspectorSectionTitle(const QString& symbol, QColor tint, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor tint_;
    QString text_;
};

// A labelled slider with its read-out. The slider is continuous over a closed range;
// a value outside the range is read out as it is and only the knob stops at the end.
// edited() comes once per movement a person makes, never from setValue().
class InspectorSliderRow : public QWidget {
    Q_OBJECT
public:
    explicit InspectorSliderRow(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setValueText(const QString& text);
    void setRange(double lowest, double highest);
    // What one unit of the value is in the read-out (100 for a percentage): a screen
    // reader hears the number the read-out shows, within the range in those units.
    void setShownScale(double scale);
    // Moves the knob to `value` (clamped to the range) without reporting an edit.
    void setValue(double value);
    double sliderValue() const;

    QLabel* label() const { return label_; }
    QLabel* valueLabel() const { return value_; }
    QSlider* slider() const { return slider_; }

    static constexpr int steps = 1000;

signals:
    void edited(double value);

private:
    QLabel* label_;
    QLabel* value_;
    QSlider* slider_;
    double lowest_ = 0;
    double highest_ = 1;
    double shownScale_ = 1;
};

// A title over a row of colour circles; the circle of the selected colour wears a
// thick white ring (none when the colour is not in the palette).
class InspectorSwatchRow : public QWidget {
    Q_OBJECT
public:
    // Each circle is named by its colour in `language`.
    InspectorSwatchRow(std::vector<std::uint32_t> palette, VeskLanguage language, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setSelected(std::uint32_t hex);
    std::uint32_t selected() const { return selected_; }
    const std::vector<QAbstractButton*>& swatches() const { return swatches_; }

signals:
    void picked(std::uint32_t hex);

private:
    QLabel* title_;
    std::vector<std::uint32_t> palette_;
    std::vector<QAbstractButton*> swatches_;
    std::uint32_t selected_ = 0xFFFFFFFF;
};

// An on/off switch with its label (an optional symbol and a text) on the leading side.
class InspectorToggle : public QAbstractButton {
    Q_OBJECT
public:
    InspectorToggle(const QString& symbol, QFont font, QColor onColor, QWidget* parent = nullptr);
    // Shows `on` without reporting a change.
    void setOn(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor onColor_;
};

// A bare symbol that is a button (no plate): tooltip and accessible name carry its
// meaning.
class InspectorIconButton : public QAbstractButton {
    Q_OBJECT
public:
    InspectorIconButton(const QString& symbol, double points, QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    double points_;
    QColor color_;
};

// A hairline in the subtle border colour.
QWidget* inspectorDivider(QWidget* parent);
// A caption in the given size and colour, plain text, wrapping.
QLabel* inspectorCaption(const QString& text, double points, QColor color, QWidget* parent, bool bold = false);
// A glass button named by its text, spanning its column unless `wide` is false.
VeskGlassButtonStyle* inspectorGlassButton(const QString& text, QWidget* parent, const char* symbol = nullptr,
                                           bool wide = true);
// An icon-only glass button: its help text is its tooltip and accessible name.
VeskGlassButtonStyle* inspectorIconButton(const char* symbol, const QString& help, QWidget* parent);
// The primary button of a block, spanning its column.
VeskPrimaryButtonStyle* inspectorPrimaryButton(const QString& text, const char* symbol, QWidget* parent);
