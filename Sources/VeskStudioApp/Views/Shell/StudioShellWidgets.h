#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QScrollArea;
class QMenu;
class QVariantAnimation;

// The small painted controls the shell, the docks and the tray popover share. Each
// repaints only when what it shows changes, so a view can hand it the same values on
// every refresh.

// How a StudioChip draws itself.
struct StudioChipLook {
    QFont font;
    double symbolPoints = 11;
    QColor textColor = Qt::white;
    QColor symbolColor = Qt::white;
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    double borderWidth = 1;
    double radius = -1;          // negative: a capsule
    bool dashedBorder = false;   // 4 on, 3 off
    double paddingH = 10;
    double paddingV = 6;
    double spacing = 5;
    bool vertical = false;       // symbol above the text
    QSize fixedSize;             // empty: the natural size
    Qt::Alignment alignment = Qt::AlignCenter;
    std::optional<QColor> dot;   // a 7-pt dot before the text, instead of a symbol
    bool stretches = false;      // takes the width its row offers
    // A symbol at the trailing edge (a check mark), kept clear of the text.
    std::optional<std::pair<QString, QColor>> trailingSymbol;
    friend bool operator==(const StudioChipLook&, const StudioChipLook&) = default;
};

// A plain button that draws a symbol and a text on a filled, bordered shape: pills,
// switch segments, scene cards, menu faces. Its accessible name is its text, or its
// tooltip when it shows no text.
class StudioChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit StudioChip(QWidget* parent = nullptr);

    void setContent(const QString& symbol, const QString& text);
    void setLook(const StudioChipLook& look);
    void setToolTipText(const QString& tip);
    // An on/off or chosen state the controller holds (see studioHoldCheckedState).
    void setCheckedState(bool checked, bool exclusive = false);
    // The name a screen reader says instead of the text or tooltip (empty: those).
    void setSpokenName(const QString& name);
    // What a screen reader says after the name: the part of the label that moves (the
    // time, a mode), so the name keeps still.
    void setSpokenDescription(const QString& description);
    // A status tag, not a button: no focus, no clicks, read as a label.
    void makeStatusTag();
    // Unavailable for a moment (a recording being saved): drawn and reported as
    // disabled, and a click does nothing, but it stays enabled, so the keyboard focus
    // it has stays on it instead of moving away.
    void setWaiting(bool waiting);
    bool isWaiting() const { return waiting_; }
    // A menu opened under the chip when it is clicked.
    void setMenu(QMenu* menu);
    QMenu* menu() const { return menu_; }

    const QString& symbol() const { return symbol_; }
    const StudioChipLook& look() const { return look_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width a chip of `look` takes on one line with this symbol and text, so a row
    // can tell what fits before it changes anything.
    static int widthFor(const StudioChipLook& look, const QString& symbol, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void refreshAccessibleName();
    QString symbol_;
    QString spokenName_;
    StudioChipLook look_;
    QMenu* menu_ = nullptr;
    bool waiting_ = false;
};

// A symbol and a one-line text, not clickable (card titles, metric tags). The text is
// cut with an ellipsis when the label is given less than its natural width. A label,
// so it can title the control beside it for a screen reader (setBuddy).
class StudioSymbolLabel : public QLabel {
    Q_OBJECT
public:
    explicit StudioSymbolLabel(QWidget* parent = nullptr);

    void setContent(const QString& symbol, const QString& text);
    void setStyle(const QFont& font, double symbolPoints, const QColor& color, double spacing = 5);
    void setSymbolColor(const QColor& color);
    // The width asked for whatever the text (0: the text's own width).
    void setPreferredWidth(int width);
    // True when the text is cut (no room).
    bool isElided() const;
    // The width the symbol and the whole text take on one line.
    int naturalWidth() const;

    const QString& text() const { return text_; }
    const QString& symbol() const { return symbol_; }
    const QColor& color() const { return color_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double runWidth() const;
    QString symbol_, text_;
    QFont font_;
    double symbolPoints_ = 11;
    QColor color_ = Qt::white;
    std::optional<QColor> symbolColor_;
    double spacing_ = 5;
    int preferredWidth_ = 0;
};

// A check box drawn in the studio's look: a rounded box, violet with a check mark
// when on, and its label.
class StudioCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit StudioCheckBox(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Makes `button` report the on/off (or, `exclusive`, chosen in its choice group) state
// the controller holds, so a screen reader tells it. An exclusive button keeps to the
// VeskChoiceGroup its owner put it in, else to the group of its parent's own buttons.
// The button's class keeps a click from flipping it (an empty nextCheckState()): only
// the controller changes it.
void studioHoldCheckedState(QAbstractButton* button, bool checked, bool exclusive);

// Takes a control out of its window: hidden first, where it stands, so focus on it
// moves to the nearest control in reading order (a plain delete leaves the window with
// no focus, and the next Tab starts again at its first control), then deleted.
void studioDiscard(QWidget* widget);

// Lets a vertical wheel scroll a row that scrolls only sideways.
void studioWheelScrollsSideways(QAbstractScrollArea* area);

// A slider takes the wheel only while it has the keyboard focus; otherwise the wheel
// goes on to the page around it, so scrolling a page never edits what passes under
// the pointer.
void studioWheelNeedsFocus(QAbstractSlider* slider);

// Scrolls `area` so `child` shows whole, once the list's layout has placed it (a row
// added just now has no place yet).
void studioScrollIntoView(QScrollArea* area, QWidget* child);

// What a reading order walks: every control under `root` that Tab reaches, in the
// order a person reads them: each layout's widgets in its order (a row left to
// right, a column top to bottom), then the children placed by hand, by their place.
// Widgets made later (a scene card added, a pill rebuilt) take their place on
// screen, not the end of the chain. A choice group is one stop (its focused, else its
// chosen member), as a radio group is. Stops at or under `last` (a window's own
// buttons, a sheet's close) come at the end, wherever they are shown.
struct StudioReadingPlan {
    QWidget* root = nullptr;
    const QWidget* last = nullptr;
    // A widget placed by hand over another one (the saved card over the stage), read
    // where it stands inside that one rather than after everything.
    std::vector<std::pair<QWidget*, QWidget*>> readWithin;
};
std::vector<QWidget*> studioReadingOrder(const StudioReadingPlan& plan);
std::vector<QWidget*> studioReadingOrder(QWidget* root, const QWidget* last = nullptr);
// Moves the keyboard focus to the next (or previous) stop, round the end (the focus
// tracker scrolls it into view); false when there is none. From a control that is no stop (one just
// hidden or disabled) it goes to the nearest stop from where that control stands,
// never back to the window's first control.
bool studioMoveFocus(const StudioReadingPlan& plan, bool next);

// A level meter: a dark track and a fill whose width is the level's share of the
// bar, with a green-amber-red gradient over the filled part. Width changes slide
// linearly over 0.06 s.
class StudioLevelMeter : public QWidget {
    Q_OBJECT
public:
    enum class Shape { capsule, rounded3 };
    // `gradientOverFill`: the gradient spans the filled part (easy-focus meters) rather
    // than the whole bar (mixer meters).
    StudioLevelMeter(int height, Shape shape, bool gradientOverFill, QWidget* parent = nullptr);

    // A fraction 0...1 (callers clamp; anything else is treated as its clamp).
    void setFraction(double fraction);
    double fraction() const { return target_; }
    double shownFraction() const { return shown_; }

    QSize sizeHint() const override { return {60, height_}; }
    QSize minimumSizeHint() const override { return {10, height_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int height_;
    Shape shape_;
    bool gradientOverFill_;
    double target_ = 0;
    double shown_ = 0;
    QVariantAnimation* animation_;
};

// A 1-pt line in the subtle border colour.
class StudioDivider : public QWidget {
    Q_OBJECT
public:
    explicit StudioDivider(Qt::Orientation orientation, int length = 0, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orientation_;
};

// A continuous horizontal slider over a range of doubles. setValue() from the
// controller never emits (it is not an edit); a value outside the range is shown at
// the nearest end without being rewritten.
class StudioSlider : public QSlider {
    Q_OBJECT
public:
    StudioSlider(double minimum, double maximum, QWidget* parent = nullptr);

    void setValueQuietly(double value);
    double doubleValue() const;
    // A screen reader hears the value in the units the screen shows: `scale` times
    // the value (100 for a percentage), as rounded in `readOut` when there is one.
    // The keys step in those units: an arrow about a hundredth of the range, rounded
    // to a power of ten (one unit of a read-out in whole units), a page about a tenth.
    void setShownUnits(double scale, const QWidget* readOut = nullptr);
    // Small, so a narrow row cuts its labels last; it grows with the room it gets.
    QSize sizeHint() const override { return {60, 16}; }
    QSize minimumSizeHint() const override { return {36, 16}; }
    double minimumValue() const { return minimum_; }
    double maximumValue() const { return maximum_; }

signals:
    // Every value the user moves through, while dragging too.
    void edited(double value);

private:
    double minimum_, maximum_;
};

namespace StudioShellStyle {
// The big record button of the action deck and the broadcast dock: a 12.5-pt bold
// label after its symbol on a filled plate that takes the row's width.
StudioChipLook recordButtonLook(const QColor& symbolColor, const QColor& textColor, const QColor& fill, double radius,
                                double paddingV);
// A segment of the header's layout and persona switches.
StudioChipLook switchSegmentLook(bool current, QFont::Weight currentWeight, const QColor& currentFill,
                                 const QColor& idleFill, double paddingH);
// A pop-up menu; its dark look comes from the application style.
QMenu* makeMenu(QWidget* parent);
// The studio's pop-up button look.
void styleComboBox(QWidget* comboBox);
// "&" doubled, so outside texts show as written in menus and buttons.
QString menuText(const std::string& text);
QString qs(const std::string& text);
} // namespace StudioShellStyle
