#pragma once

#include "VeskProductPalette.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class StudioChip;
class StudioSymbolLabel;
class VeskChoiceGroup;
class VeskGlassCard;

// The look the studio's sheets share: the palette's ground, a header padded 16 with
// the brand mark, a bold title (and a caption subtitle), room for the sheet's own
// header controls and the close symbol; a divider; and a scrolling column (spacing
// 14, padded 16) of glass cards. The close button and Escape both end the dialog;
// the owner hears it through `finished` and `onClose`.
class StudioSheetDialog : public QDialog {
    Q_OBJECT
public:
    StudioSheetDialog(VeskProductPalette palette, QWidget* parent = nullptr);

    void setTitles(const QString& title, const QString& subtitle = {});
    // Runs before the dialog closes by its close button or Escape (clears the flag).
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    void setCloseText(const QString& text);

    // Where a sheet puts controls between its titles and the close button.
    QHBoxLayout* headerTrailing() const { return headerTrailing_; }
    // The scrolling column the cards go into.
    QVBoxLayout* column() const { return column_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QAbstractButton* closeButton() const { return close_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    // Puts the sheet's own content where the scroll area was (the library's empty state
    // and its list take turns there; the caller places the scroll area itself).
    void setContentWidget(QWidget* content);

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    VeskProductPalette palette_;
    std::function<void()> onClose_;
    QLabel* title_;
    QLabel* subtitle_;
    QHBoxLayout* headerTrailing_;
    QAbstractButton* close_;
    QVBoxLayout* body_;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
};

// A row of segments of which one is chosen, like a segmented control: texts only,
// the chosen one on a brighter plate. setCurrentIndex never reports a pick; -1
// chooses none. The segments are a choice group of their own: Tab reaches the chosen
// segment only; the arrow keys choose the next or previous one and never leave it.
class StudioSegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit StudioSegmentedPicker(QWidget* parent = nullptr);

    // Rebuilt only when the titles change.
    void setOptions(const std::vector<QString>& titles);
    void setCurrentIndex(int index);
    int currentIndex() const { return current_; }
    const std::vector<StudioChip*>& segments() const { return segments_; }
    void setSegmentFont(const QFont& font);
    // The choice's title beside it: each segment is read with it ("Frame Rate, 30 FPS").
    void setLabel(QWidget* label);

signals:
    void picked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshLooks();
    std::vector<StudioChip*> segments_;
    std::vector<QString> titles_;
    QFont font_;
    int current_ = -1;
    QHBoxLayout* row_;
    VeskChoiceGroup* group_;
    QPointer<QWidget> label_;
};

// A card of the sheets: a glass card (corner radius 14) whose column has spacing 10.
VeskGlassCard* studioSheetCard(double padding, QWidget* parent);
// A card's first row: symbol and title in the headline font.
StudioSymbolLabel* studioSheetCardTitle(const QString& symbol, const QColor& color, QWidget* parent);
// A plain-text label in the interface font.
QLabel* studioSheetLabel(double points, const QColor& color, QWidget* parent, QFont::Weight weight = QFont::Normal,
                         bool monospace = false);
// A pop-up picker in the studio's look; its accessible name is its title.
QComboBox* studioSheetComboBox(const QString& accessibleName, QWidget* parent);
// Replaces the combo's entries when the titles changed; selects `index` (-1: none)
// without reporting a choice.
void studioSheetSetComboEntries(QComboBox* combo, const std::vector<QString>& titles, int index);
// A glass text field with a placeholder; its accessible name is the placeholder.
QLineEdit* studioSheetTextField(const QString& placeholder, QWidget* parent);
// A button's label and accessible name (the label set only when it changed).
void studioSheetSetButtonText(QAbstractButton* button, const QString& text);
// Checks or unchecks without reporting a click or a toggle.
void studioSheetSetChecked(QAbstractButton* button, bool checked);
// A label's text colour (its palette's window text), set only when it changed.
void studioSheetSetTextColor(QLabel* label, const QColor& color);
