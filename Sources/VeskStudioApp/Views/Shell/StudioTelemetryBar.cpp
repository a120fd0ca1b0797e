/*
 * Builds the studio's bottom band: a fixed set of tag label slots on the left and right, with the
 * performance-profile chip and its menu between them, all fed from the view model. On each
 * observed change, refresh asks StudioTelemetryPresenter for the tag lists and shows or hides the
 * existing slots, so no widget is created after construction and the row's order never shifts. The
 * profile menu is rebuilt only when the language changes, while the chip face and the menu ticks
 * follow the performance mode. The constructor runs refresh and rebuildProfileMenu once, so the
 * bar is filled before any change arrives.
 */
#include "StudioTelemetryBar.h"

#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

using StudioShellStyle::qs;

namespace {
// The slots are made once from these counts; when a side's list is shorter than its slot count,
// the spare slots are hidden.
constexpr int kLeadingTags = 5;    // render, cache, output, CPU/RAM, temperature
constexpr int kTrailingTags = 3;   // clip buffer, free disk, companion sync

// Fixed vertically, so a tag never makes the band taller; horizontally it takes its natural width
// and can be given less, where StudioSymbolLabel elides its text.
StudioSymbolLabel* makeTag(QWidget* parent) {
    auto* tag = new StudioSymbolLabel(parent);
    tag->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return tag;
}

// The style and content are handed over again on every refresh, which the label absorbs because it
// repaints only when what it shows changes.
void showTags(std::vector<StudioSymbolLabel*>& labels, const std::vector<StudioTelemetryPresenter::Tag>& tags,
              bool fillFromEnd) {
    // Conditional tags are the last leading one and the first trailing one, so the
    // present tags fill the slots from the side that never changes.
    const std::size_t offset = fillFromEnd ? labels.size() - tags.size() : 0;
    // Example: three trailing slots and two tags with fillFromEnd give offset 1, so slot 0 is
    // hidden and slots 1 and 2 show tags 0 and 1; five leading slots and four tags give offset 0,
    // and slot 4 is hidden.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const bool present = i >= offset && i - offset < tags.size();
        if (present) {
            const auto& tag = tags[i - offset];
            labels[i]->setStyle(VeskFonts::monospace(10.5, QFont::Medium), 10, tag.color, 5);
            labels[i]->setContent(qs(tag.symbol), qs(tag.label));
        }
        // Hiding rather than deleting keeps the slot's place in the row, so a tag that comes back
        // returns to the same spot.
        labels[i]->setVisible(present);
    }
}
} // namespace

// The background is 30% black, not opaque, so the widget must not claim to cover its whole area.
StudioTelemetryBar::StudioTelemetryBar(StudioViewModel& viewModel, QWidget* parent) : QWidget(parent), vm_(viewModel) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(14);
    for (int i = 0; i < kLeadingTags; ++i) {
        leading_.push_back(makeTag(this));
        row->addWidget(leading_.back());
    }
    // The stretch pushes the profile chip and the trailing tags to the right edge and keeps the
    // leading tags at the left.
    row->addStretch(1);
    profileButton_ = new StudioChip(this);
    profileMenu_ = StudioShellStyle::makeMenu(this);
    profileButton_->setMenu(profileMenu_);
    row->addWidget(profileButton_);
    for (int i = 0; i < kTrailingTags; ++i) {
        trailing_.push_back(makeTag(this));
        row->addWidget(trailing_.back());
    }
    // The performance mode is not in this list, so a mode change re-faces the chip without
    // refreshing the tags, which refreshCount lets tests check.
    studioObserve(this, [this] { refresh(); }, vm_.healthMetrics, vm_.output, vm_.diskSpace, vm_.autoSyncVeskCam,
                  vm_.language);
    // The menu is rebuilt on a language change only; rebuildProfileMenu ends with refreshProfile,
    // so the chip's title follows too.
    studioObserve(this, [this] { rebuildProfileMenu(); }, vm_.language);
    studioObserve(this, [this] { refreshProfile(); }, vm_.performanceMode);
    refresh();
    rebuildProfileMenu();
}

void StudioTelemetryBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.3f));
}

void StudioTelemetryBar::refresh() {
    // Counted so tests can tell which updates refreshed the tags.
    ++refreshes_;
    StudioTelemetryPresenter::Inputs in;
    in.health = vm_.healthMetrics();
    in.output = vm_.output();
    in.disk = vm_.diskSpace();
    in.autoSyncVeskCam = vm_.autoSyncVeskCam();
    const auto bar = StudioTelemetryPresenter::bar(in, vm_.language());
    showTags(leading_, bar.leading, false);
    showTags(trailing_, bar.trailing, true);
}

void StudioTelemetryBar::rebuildProfileMenu() {
    // The old actions are owned by the menu and deleted by clear, so their click connections go
    // with them; each rebuild connects fresh ones.
    profileMenu_->clear();
    for (const auto& item : StudioTelemetryPresenter::profileItems(vm_.performanceMode(), vm_.language())) {
        QAction* action = profileMenu_->addAction(StudioShellStyle::menuText(item.title));
        // The actions share no action group, so only one stays ticked because refreshProfile sets
        // every action's tick after each click and mode change.
        action->setCheckable(true);
        // The mode is captured by value because item does not outlive this loop.
        connect(action, &QAction::triggered, this, [this, mode = item.mode] {
            vm_.setPerformanceMode(mode);
            // The action ticked itself; the controller may have refused (while recording
            // or live) or kept the profile, so the ticks are set from what it has.
            refreshProfile();
        });
    }
    refreshProfile();
}

void StudioTelemetryBar::refreshProfile() {
    const VeskLanguage language = vm_.language();
    StudioChipLook look;
    look.font = VeskFonts::monospace(10.5, QFont::DemiBold);
    look.symbolPoints = 10;
    look.textColor = StudioShellText::accent();
    look.symbolColor = look.textColor;
    look.spacing = 4;
    look.paddingH = 8;
    look.paddingV = 2.5;
    look.fill = VeskGlassTokens::surface2();
    profileButton_->setLook(look);
    profileButton_->setContent(QStringLiteral("bolt.shield.fill"),
                               qs(StudioTelemetryPresenter::profileTitle(vm_.performanceMode(), language)));
    const auto items = StudioTelemetryPresenter::profileItems(vm_.performanceMode(), language);
    const QList<QAction*> actions = profileMenu_->actions();
    // Matches actions to items by position: both come from profileItems in the same order, so item
    // i decides the tick of action i.
    for (qsizetype i = 0; i < actions.size(); ++i) actions[i]->setChecked(items[static_cast<std::size_t>(i)].isCurrent);
}

// Uses isHidden rather than isVisible, so the tags are reported even while the bar itself is not
// on screen; leading slots come before trailing ones.
std::vector<StudioTelemetryPresenter::Tag> StudioTelemetryBar::shownTags() const {
    std::vector<StudioTelemetryPresenter::Tag> tags;
    for (const auto* list : {&leading_, &trailing_})
        for (const auto* label : *list)
            if (!label->isHidden()) tags.push_back({label->symbol().toStdString(), label->text().toStdString(), label->color()});
    return tags;
}
