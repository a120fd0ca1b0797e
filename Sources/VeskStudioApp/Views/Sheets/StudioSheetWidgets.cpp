/*
 * Provides the common frame for studio sheets, a segmented picker, and small factory and update
 * helpers. StudioSheetDialog builds a draggable header with a brand mark, a title, an optional
 * subtitle, a trailing slot and a close chip, above a scrolling column that subclasses fill.
 * Closing runs an optional callback before the dialog rejects. StudioSegmentedPicker is a row of
 * chips in one choice group; it keeps its own current index and emits picked only when a click
 * changes it. The update helpers block signals and skip unchanged work, so refresh code can call
 * them repeatedly without echoing edits back.
 */
#include "StudioSheetWidgets.h"

#include "StudioShellWidgets.h"
#include "VeskAccessibility.h"
#include "VeskBrandMark.h"
#include "VeskChoiceGroup.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassCard.h"
#include "VeskGlassInputField.h"
#include "VeskGlassTokens.h"
#include "VeskSheetFrame.h"
#include "VeskWindowDragArea.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

// ---- StudioSheetDialog ------------------------------------------------------

StudioSheetDialog::StudioSheetDialog(VeskProductPalette palette, QWidget* parent) : QDialog(parent), palette_(palette) {
    // The frame's paintEvent draws the whole background, so Qt's styled or auto-filled background
    // is turned off.
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Attached with an empty title; setTitles fills in the header and the frame title later.
    VeskSheetFrame::attach(this, QString());
    // The header is the sheet's only title bar: dragging it moves the sheet.
    auto* header = new VeskWindowDragArea(this);
    header->setDoubleClickFollowsDesktop(false);
    header->setObjectName(QStringLiteral("sheetHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);
    row->addWidget(new VeskBrandMark(24, VeskBrandMarkStyle::currentApp(), header), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(1);
    title_ = studioSheetLabel(16, Qt::white, header, QFont::Bold);
    subtitle_ = studioSheetLabel(10, VeskGlassTokens::textSecondary(), header);
    // Hidden until setTitles gets a non-empty subtitle.
    subtitle_->hide();
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    row->addLayout(titles, 1);
    // The space between the titles and the close chip, where extra header controls can go.
    headerTrailing_ = new QHBoxLayout();
    headerTrailing_->setSpacing(10);
    row->addLayout(headerTrailing_);
    auto* close = new StudioChip(header);
    close->setObjectName(QStringLiteral("sheetClose"));
    StudioChipLook look;
    look.symbolPoints = 19;
    look.symbolColor = VeskGlassTokens::textSecondary();
    look.paddingH = 0;
    look.paddingV = 0;
    close->setLook(look);
    close->setContent(QStringLiteral("xmark.circle.fill"), QString());
    close->setToolTipText(QStringLiteral("Close"));
    // Routed through reject, so the chip, Esc and any other reject all run onClose the same way.
    connect(close, &QAbstractButton::clicked, this, &StudioSheetDialog::reject);
    close_ = close;
    // Each showing starts on the content as the sheet reads, so a typed space never
    // lands on the close button.
    VeskSheetFrame::openOnContent(this, close_, [this] { return studioReadingOrder(StudioReadingPlan{this, close_, {}}); });
    row->addWidget(close, 0, Qt::AlignVCenter);
    outer->addWidget(header);
    outer->addWidget(new StudioDivider(Qt::Horizontal, 0, this));

    // The body is a layout of its own so setContentWidget can replace the scroll area without
    // touching the header.
    body_ = new QVBoxLayout();
    body_->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(body_, 1);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("sheetScroll"));
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The content follows the viewport's width and the horizontal bar is off, so wide rows must
    // fit or wrap rather than scroll sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setStyleSheet(VeskSheetFrame::scrollStyle());
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll_);
    content->setObjectName(QStringLiteral("sheetColumn"));
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(14);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);   // setWidget turns it on; the ground shows through
    body_->addWidget(scroll_);
}

void StudioSheetDialog::setTitles(const QString& title, const QString& subtitle) {
    title_->setText(title);
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
    // The frame title is kept in step with the visible header title.
    VeskSheetFrame::setTitle(this, title);
}

// close_ is stored as its base type but was always made as a StudioChip in the constructor.
void StudioSheetDialog::setCloseText(const QString& text) { static_cast<StudioChip*>(close_)->setToolTipText(text); }

void StudioSheetDialog::setContentWidget(QWidget* content) {
    // Takes the scroll area out of the body layout and puts the given widget in its place.
    body_->removeWidget(scroll_);
    body_->addWidget(content);
}

void StudioSheetDialog::reject() {
    // Calls a copy of the callback, then closes with QDialog::reject.
    if (auto done = onClose_) done();
    QDialog::reject();
}

void StudioSheetDialog::paintEvent(QPaintEvent*) { VeskSheetFrame::paint(this, palette_); }

bool StudioSheetDialog::focusNextPrevChild(bool next) {
    // Tab follows the sheet as it reads (a choice rebuilt for another language keeps
    // its place), the close button last.
    return studioMoveFocus(StudioReadingPlan{this, close_, {}}, next) || QDialog::focusNextPrevChild(next);
}

// ---- StudioSegmentedPicker --------------------------------------------------

StudioSegmentedPicker::StudioSegmentedPicker(QWidget* parent)
    : QWidget(parent), font_(VeskFonts::interface(11, QFont::Medium)) {
    row_ = new QHBoxLayout(this);
    // The 2-pixel margins inset the segments inside the rounded ground that paintEvent draws.
    row_->setContentsMargins(2, 2, 2, 2);
    row_->setSpacing(2);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // One choice: its own scope for the chosen state, the arrows and the one Tab stop.
    group_ = new VeskChoiceGroup(this);
    VeskAccessibility::markGroup(this);
}

void StudioSegmentedPicker::setLabel(QWidget* label) {
    label_ = label;
    // Applies to the segments that already exist; segments made later get the label in setOptions.
    for (StudioChip* segment : segments_) VeskAccessibility::setLabelledBy(segment, label);
}

void StudioSegmentedPicker::setOptions(const std::vector<QString>& titles) {
    // The same titles change nothing. The same count keeps the existing chips and only renames
    // them, for example three rates in a new language. A different count discards and rebuilds
    // every chip.
    if (titles == titles_) return;
    const bool sameCount = titles.size() == titles_.size();
    titles_ = titles;
    if (!sameCount) {
        for (auto* s : segments_) studioDiscard(s);
        segments_.clear();
        for (std::size_t i = 0; i < titles_.size(); ++i) {
            auto* segment = new StudioChip(this);
            group_->add(segment);
            if (label_) VeskAccessibility::setLabelledBy(segment, label_);
            connect(segment, &QAbstractButton::clicked, this, [this, i] {
                const int index = static_cast<int>(i);
                // Clicking the segment already chosen returns early, so picked is never emitted
                // for a choice that did not change.
                if (index == current_) return;
                current_ = index;
                refreshLooks();
                emit picked(index);
            });
            // Sized by their texts; room to spare is shared out evenly.
            row_->addWidget(segment);
            segments_.push_back(segment);
        }
    }
    for (std::size_t i = 0; i < titles_.size(); ++i) segments_[i]->setContent(QString(), titles_[i]);
    refreshLooks();
}

void StudioSegmentedPicker::setCurrentIndex(int index) {
    // Any index outside the segments, for example 5 with three segments, becomes -1, which leaves
    // no segment chosen.
    if (index < -1 || index >= static_cast<int>(segments_.size())) index = -1;
    if (index == current_) return;
    current_ = index;
    refreshLooks();
}

void StudioSegmentedPicker::setSegmentFont(const QFont& font) {
    font_ = font;
    refreshLooks();
}

void StudioSegmentedPicker::refreshLooks() {
    // The chosen segment is drawn white and demi-bold on surface3 with a strong border; the rest
    // have transparent fill and border over the picker's ground.
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const bool on = static_cast<int>(i) == current_;
        StudioChipLook look;
        look.font = font_;
        look.font.setWeight(on ? QFont::DemiBold : QFont::Medium);
        look.textColor = on ? Qt::white : VeskGlassTokens::textSecondary();
        look.fill = on ? VeskGlassTokens::surface3() : Qt::transparent;
        look.border = on ? VeskGlassTokens::borderStrong() : Qt::transparent;
        look.radius = 6;
        look.paddingH = 8;
        look.paddingV = 4;
        look.stretches = true;
        segments_[i]->setLook(look);
        segments_[i]->setCheckedState(on, true);
    }
}

void StudioSegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // The ground uses radius 8 while the segments use radius 6, so the chosen one sits inside the
    // 2-pixel inset.
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, 8), VeskGlassTokens::surface1());
    VeskContinuousShape::strokeInside(p, r, 8, VeskGlassTokens::borderSubtle());
}

// ---- helpers ------------------------------------------------------------------

VeskGlassCard* studioSheetCard(double padding, QWidget* parent) {
    auto* card = new VeskGlassCard(padding, 14, parent);
    // Rows inside every sheet card are spaced 10 apart.
    card->contentLayout()->setSpacing(10);
    return card;
}

StudioSymbolLabel* studioSheetCardTitle(const QString& symbol, const QColor& color, QWidget* parent) {
    auto* label = new StudioSymbolLabel(parent);
    label->setStyle(VeskFonts::interface(13, QFont::DemiBold), 13, color, 6);
    label->setContent(symbol, QString());
    return label;
}

QLabel* studioSheetLabel(double points, const QColor& color, QWidget* parent, QFont::Weight weight, bool monospace) {
    auto* label = new QLabel(parent);
    // Plain text format keeps presenter and model strings from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(monospace ? VeskFonts::monospace(points, weight) : VeskFonts::interface(points, weight));
    studioSheetSetTextColor(label, color);
    return label;
}

QComboBox* studioSheetComboBox(const QString& accessibleName, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    StudioShellStyle::styleComboBox(combo);
    combo->setAccessibleName(accessibleName);
    // The combo widens to its longest entry, so localized titles fit without clipping.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setFocusPolicy(Qt::StrongFocus);
    return combo;
}

void studioSheetSetComboEntries(QComboBox* combo, const std::vector<QString>& titles, int index) {
    // The signal blocker keeps currentIndexChanged quiet while the combo is refilled or moved. The
    // entries are rebuilt only when count or text differ; for the same titles only the index is
    // set.
    const QSignalBlocker quiet(combo);
    bool same = combo->count() == static_cast<int>(titles.size());
    for (int i = 0; same && i < combo->count(); ++i) same = combo->itemText(i) == titles[static_cast<std::size_t>(i)];
    if (!same) {
        combo->clear();
        for (const auto& title : titles) combo->addItem(title);
    }
    if (combo->currentIndex() != index) combo->setCurrentIndex(index);
}

QLineEdit* studioSheetTextField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    veskGlassInputField(field, 8, 10, 6);
    field->setPlaceholderText(placeholder);
    // The placeholder also serves as the field's accessible name.
    field->setAccessibleName(placeholder);
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, VeskGlassTokens::textMuted());
    field->setPalette(palette);
    return field;
}

void studioSheetSetButtonText(QAbstractButton* button, const QString& text) {
    // Only a changed text is set; the accessible name is set on every call either way.
    if (button->text() != text) button->setText(text);
    button->setAccessibleName(text);
}

void studioSheetSetChecked(QAbstractButton* button, bool checked) {
    // Blocking the button's signals keeps toggled quiet, so a model-driven update does not look
    // like a user's click.
    const QSignalBlocker quiet(button);
    button->setChecked(checked);
}

void studioSheetSetTextColor(QLabel* label, const QColor& color) {
    // Returns early when the colour already matches, so repeated refreshes do not reset the
    // palette.
    if (label->palette().color(QPalette::WindowText) == color) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}
