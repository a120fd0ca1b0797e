/*
 * Shows the recordings in the media library as a sheet dialog with a filter picker and a refresh
 * button in its header. The body is a two-page stack: an empty-state page and the shared scroll
 * column, which holds one glass card per item. Changes to the view model's library items, disk
 * space and language drive rebuildRows, refreshHeader and refreshTexts through observers.
 * rebuildRows throws every card away and rebuilds all of them from the presenter's filtered items.
 * Each card's buttons call the view model or the desktop with the item's path. rowFor, shownIDs
 * and showsEmptyState read back what is on screen.
 */
#include "MediaLibrarySheetView.h"

#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioVideoRecorder.h"
#include "StudioViewModel.h"
#include "VeskDesktop.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassCard.h"
#include "VeskGlassTokens.h"
#include "VeskPrimaryButtonStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using StudioShellStyle::qs;

namespace {

// Colour channels are written as 0–255 integers and the opacity with two decimals, so a fill of
// (52,199,89) at 0.28 becomes "rgba(52,199,89,0.28)".
QString rgba(const QColor& c, double opacity) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(opacity, 0, 'f', 2);
}

// A capsule badge: monospaced bold 8.5 pt on the colour at `opacity`.
QLabel* badge(const QString& text, const QColor& fill, double opacity, const QColor& textColor, QWidget* parent) {
    // The text colour keeps its own alpha, so an opaque text colour gives 1.00. The fixed size
    // policy stops the badge from stretching along the name line.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(VeskFonts::monospace(8.5, QFont::Bold));
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 7px; padding: 2px 6px; }")
                             .arg(rgba(fill, opacity), rgba(textColor, textColor.alphaF())));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// The button has no visible title, only a symbol, so the same help text serves as both tooltip and
// screen-reader name.
VeskGlassButtonStyle* iconButton(const QString& symbol, const QString& help, QWidget* parent) {
    auto* button = new VeskGlassButtonStyle(QString(), false, parent);
    button->setSymbol(symbol);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

} // namespace

// Every widget is built here before the first refreshTexts and rebuildRows run, because those
// methods use the picker, the labels, the stack and the list without null checks.
MediaLibrarySheetView::MediaLibrarySheetView(StudioViewModel& viewModel, QColor accent, QWidget* parent)
    : StudioSheetDialog(VeskProductPalette::deepViolet, parent), vm_(viewModel), accent_(accent) {
    setObjectName(QStringLiteral("mediaLibrarySheet"));
    // Closing the dialog does not hide it directly; it asks the view model to close the library
    // sheet.
    setOnClose([this] { vm_.closeSheet(StudioSheet::library); });

    filterPicker_ = new StudioSegmentedPicker(this);
    filterPicker_->setFixedWidth(240);
    // Beside the sheet's title, which names it for a screen reader.
    filterPicker_->setLabel(titleLabel());
    // The picked index is looked up in the segments for the current language, which refreshTexts
    // also uses to fill the picker, so indices line up. An index outside the segment list is
    // ignored.
    connect(filterPicker_, &StudioSegmentedPicker::picked, this, [this](int index) {
        const auto segments = MediaLibraryPresenter::filterSegments(vm_.language());
        if (index >= 0 && index < static_cast<int>(segments.size())) setFilter(segments[static_cast<std::size_t>(index)].filter);
    });
    headerTrailing()->addWidget(filterPicker_, 0, Qt::AlignVCenter);
    refresh_ = new VeskGlassButtonStyle(QString(), false, this);
    refresh_->setSymbol(QStringLiteral("arrow.clockwise"));
    connect(refresh_, &QAbstractButton::clicked, this, [this] { vm_.refreshMediaLibrary(); });
    headerTrailing()->addWidget(refresh_, 0, Qt::AlignVCenter);

    // The stack has two pages: the empty state first and the scroll area second. rebuildRows
    // switches between them.
    stack_ = new QStackedWidget(this);
    // Empty state: a symbol, a headline and a hint, centred in the space.
    emptyState_ = new QWidget(stack_);
    emptyState_->setObjectName(QStringLiteral("libraryEmptyState"));
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(12);
    empty->addStretch(1);
    emptySymbol_ = new StudioSymbolLabel(emptyState_);
    emptySymbol_->setStyle(VeskFonts::interface(13), 40, veskWithOpacity(accent_, 0.8), 0);
    emptySymbol_->setContent(QStringLiteral("film.stack"), QString());
    empty->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
    emptyTitle_ = studioSheetLabel(13, Qt::white, emptyState_, QFont::DemiBold);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    emptyHint_ = studioSheetLabel(10, VeskGlassTokens::textSecondary(), emptyState_);
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    empty->addWidget(emptyHint_);
    empty->addStretch(1);
    stack_->addWidget(emptyState_);
    // The list: the shared scroll column, spacing 8.
    column()->setSpacing(8);
    // The trailing stretch added here must stay last in the column. Rows are inserted before it,
    // so cards pack at the top.
    list_ = column();
    list_->addStretch(1);
    auto* listPage = scrollArea();
    stack_->addWidget(listPage);
    setContentWidget(stack_);

    // A change to the items only rebuilds rows and a disk-space change only touches the header. A
    // language change needs both texts and rows, because row labels and button texts are localised
    // when a card is built.
    studioObserve(this, [this] { rebuildRows(); }, vm_.libraryItems);
    studioObserve(this, [this] { refreshHeader(); }, vm_.diskSpace);
    studioObserve(this, [this] {
        refreshTexts();
        rebuildRows();
    }, vm_.language);
    // Filling the view once up front means the sheet is not blank until the first observed change.
    refreshTexts();
    rebuildRows();
}

// The base class handles the show first, then the folders are rescanned. The resulting
// libraryItems change reaches rebuildRows through the observer.
void MediaLibrarySheetView::showEvent(QShowEvent* event) {
    StudioSheetDialog::showEvent(event);
    // Each showing lists what is in the folders now.
    vm_.refreshMediaLibrary();
}

// Setting the filter it already has returns at once, so a repeat pick or a re-entry from the
// picker does no rebuild.
void MediaLibrarySheetView::setFilter(MediaFilter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    const auto segments = MediaLibraryPresenter::filterSegments(vm_.language());
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (segments[i].filter == filter_) filterPicker_->setCurrentIndex(static_cast<int>(i));
    rebuildRows();
}

// If filter_ matches no segment, the picker falls back to index 0 while filter_ itself stays
// unchanged.
void MediaLibrarySheetView::refreshTexts() {
    const VeskLanguage l = vm_.language();
    std::vector<QString> titles;
    int current = 0;
    const auto segments = MediaLibraryPresenter::filterSegments(l);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        titles.push_back(qs(segments[i].title));
        if (segments[i].filter == filter_) current = static_cast<int>(i);
    }
    filterPicker_->setOptions(titles);
    filterPicker_->setCurrentIndex(current);
    filterPicker_->setAccessibleName(qs(MediaLibraryPresenter::title(l)));
    // The refresh button has only a symbol, so its localised word is used for both the tooltip and
    // the accessible name.
    const QString refresh = qs(vm_.text("Refresh", "Yenile"));
    refresh_->setToolTip(refresh);
    refresh_->setAccessibleName(refresh);
    setCloseText(qs(vm_.text("Close", "Kapat")));
    emptyTitle_->setText(qs(MediaLibraryPresenter::emptyTitle(l)));
    emptyHint_->setText(qs(MediaLibraryPresenter::emptyHint(l)));
    refreshHeader();
}

// The subtitle shows the default recording folder and the free space. Its colour is picked from
// the same disk-space status by the presenter.
void MediaLibrarySheetView::refreshHeader() {
    const VeskLanguage l = vm_.language();
    const DiskSpaceStatus& space = vm_.diskSpace();
    setTitles(qs(MediaLibraryPresenter::title(l)),
              qs(MediaLibraryPresenter::folderAndSpace(StudioVideoRecorder::defaultOutputDirectory(), space, l)));
    studioSheetSetTextColor(subtitleLabel(), MediaLibraryPresenter::folderAndSpaceColor(space));
}

// Rows are never updated in place; every card is discarded and rebuilt, so the id/widget pairs in
// rows_ always match the current filter.
void MediaLibrarySheetView::rebuildRows() {
    for (auto& [id, row] : rows_) studioDiscard(row);
    rows_.clear();
    const auto items = MediaLibraryPresenter::filteredItems(vm_.libraryItems(), filter_);
    for (const auto& item : items) {
        QWidget* row = makeRow(item, MediaLibraryPresenter::row(item, accent_, vm_.language()));
        // Inserting at count() - 1 keeps the stretch last. With two rows the count is 3, so the
        // next card goes in at index 2, just before the stretch.
        list_->insertWidget(list_->count() - 1, row);
        rows_.emplace_back(item.id, row);
    }
    // An empty filtered list shows the empty-state page even when the library has items that the
    // filter hides.
    stack_->setCurrentWidget(items.empty() ? emptyState_ : static_cast<QWidget*>(scrollArea()));
}

// Each card has three parts: a kind symbol on the left, a column with a name line and a details
// line, and an action group on the right. The chapters badge and the copy-chapters button appear
// only when the row has chapters.
QWidget* MediaLibrarySheetView::makeRow(const StudioMediaItem& item, const MediaLibraryPresenter::Row& r) {
    const auto texts = MediaLibraryPresenter::actionTexts(vm_.language());
    auto* card = new VeskGlassCard(12, 12, this);
    card->setObjectName(QStringLiteral("libraryRow"));
    card->setAccessibleName(qs(r.filename));
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    card->contentLayout()->addLayout(row);

    auto* kind = new StudioSymbolLabel(card);
    kind->setStyle(VeskFonts::interface(13), 20, r.kindColor, 0);
    kind->setContent(qs(r.kindSymbol), QString());
    kind->setFixedWidth(28);
    row->addWidget(kind, 0, Qt::AlignVCenter);

    auto* info = new QVBoxLayout();
    info->setSpacing(3);
    auto* nameLine = new QHBoxLayout();
    nameLine->setSpacing(7);
    // The file name is cut with an ellipsis when the row is narrow; the badges follow it.
    auto* name = new StudioSymbolLabel(card);
    name->setObjectName(QStringLiteral("libraryFilename"));
    name->setStyle(VeskFonts::interface(12.5, QFont::Bold), 12.5, Qt::white, 0);
    name->setContent(QString(), qs(r.filename));
    nameLine->addWidget(name);
    auto* kindBadge = badge(qs(r.badge), r.badgeColor, 0.28, VeskGlassTokens::textPrimary(), card);
    kindBadge->setObjectName(QStringLiteral("libraryKindBadge"));
    nameLine->addWidget(kindBadge);
    if (r.hasChapters) {
        auto* chapters = badge(QStringLiteral("YT CHAPTERS"), VeskGlassTokens::success(), 0.2,
                               VeskGlassTokens::success(), card);
        chapters->setObjectName(QStringLiteral("libraryChaptersBadge"));
        nameLine->addWidget(chapters);
    }
    nameLine->addStretch(1);
    info->addLayout(nameLine);
    auto* details = new QHBoxLayout();
    details->setSpacing(10);
    // The duration label is added only when the presenter supplies a duration text; size and date
    // are always present.
    if (r.durationText) {
        auto* duration = studioSheetLabel(10, VeskGlassTokens::textPrimary(), card, QFont::Normal, true);
        duration->setObjectName(QStringLiteral("libraryDuration"));
        duration->setText(qs(*r.durationText));
        details->addWidget(duration);
    }
    auto* size = studioSheetLabel(10, VeskGlassTokens::textSecondary(), card, QFont::Normal, true);
    size->setObjectName(QStringLiteral("librarySize"));
    size->setText(qs(r.sizeText));
    details->addWidget(size);
    auto* date = studioSheetLabel(10, VeskGlassTokens::textMuted(), card);
    date->setObjectName(QStringLiteral("libraryDate"));
    date->setText(qs(r.dateText));
    details->addWidget(date);
    details->addStretch(1);
    info->addLayout(details);
    row->addLayout(info, 1);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(6);
    auto* play = new VeskPrimaryButtonStyle(qs(texts.play), card);
    play->setSymbol(QStringLiteral("play.fill"));
    play->setAccessibleName(qs(texts.play));
    // The path is copied here because item refers into the list that rebuildRows drops when it
    // returns. The lambdas hold this copy, and the trash lambda copies the whole item, so clicks
    // still work later.
    const std::filesystem::path url = item.url;
    connect(play, &QAbstractButton::clicked, this, [url] { VeskDesktop::openPath(url); });
    actions->addWidget(play);
    if (r.hasChapters) {
        auto* copy = iconButton(QStringLiteral("list.bullet.rectangle"), qs(texts.copyChapters), card);
        copy->setObjectName(QStringLiteral("libraryCopyChapters"));
        connect(copy, &QAbstractButton::clicked, this, [this, url] {
            vm_.copyRecordingChaptersToClipboard(url, StudioViewModel::ChapterCopyOrigin::library);
        });
        actions->addWidget(copy);
    }
    auto* convert = iconButton(QStringLiteral("arrow.triangle.2.circlepath"), qs(texts.convert), card);
    connect(convert, &QAbstractButton::clicked, this, [this, url] { vm_.openFileInVeskConvert(url); });
    actions->addWidget(convert);
    auto* reveal = iconButton(QStringLiteral("folder"), qs(texts.reveal), card);
    connect(reveal, &QAbstractButton::clicked, this, [url] { VeskDesktop::reveal(url); });
    actions->addWidget(reveal);
    auto* trash = iconButton(QStringLiteral("trash"), qs(texts.trash), card);
    trash->setObjectName(QStringLiteral("libraryTrash"));
    trash->setSymbolColor(VeskGlassTokens::danger());
    connect(trash, &QAbstractButton::clicked, this, [this, item] { vm_.deleteLibraryItem(item); });
    actions->addWidget(trash);
    row->addLayout(actions);
    return card;
}

// This is a linear search over the shown rows. It returns nullptr for an id that is filtered out
// or not in the library.
QWidget* MediaLibrarySheetView::rowFor(const std::string& id) const {
    for (const auto& [rowID, row] : rows_)
        if (rowID == id) return row;
    return nullptr;
}

// The ids are returned in display order, top to bottom, matching the filtered list.
std::vector<std::string> MediaLibrarySheetView::shownIDs() const {
    std::vector<std::string> ids;
    for (const auto& [id, row] : rows_) ids.push_back(id);
    return ids;
}

bool MediaLibrarySheetView::showsEmptyState() const { return stack_->currentWidget() == emptyState_; }
