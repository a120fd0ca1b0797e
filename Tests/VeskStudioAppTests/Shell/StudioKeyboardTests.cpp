// The studio by keyboard, as a person without a pointer meets it, on the real widgets
// over the real controller: every choice is a group of its own (the arrows never
// leave it or change anything else, Tab meets it once, before and after it had
// focus); a toast shows over the sheet or popover that raised it; focus never falls
// back to the window's first control when its control goes away.
#include "StudioShellTestSupport.h"

#include "BroadcastControlsDockView.h"
#include "CameraAppearancePopoverView.h"
#include "EasyFocusStudioView.h"
#include "InspectorAndToolsPanelView.h"
#include "MenuBarStudioPopoverView.h"
#include "PostExportActionCard.h"
#include "StageToolbar.h"
#include "StudioBottomOverlay.h"
#include "StudioCanvasStageView.h"
#include "StudioHeaderView.h"
#include "StudioPublishedTestWriter.h"
#include "StudioSettingsView.h"
#include "StudioSheetPresenter.h"
#include "StudioShellSlots.h"
#include "StudioShellWidgets.h"
#include "StudioTelemetryBar.h"
#include "StudioWorkbenchView.h"
#include "VeskChoiceGroup.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassTokens.h"
#include "VeskPaths.h"
#include "VeskToastBanner.h"
#include "VeskUUID.h"

#include <QDialog>
#include <QPointer>

#include <map>
#include <set>

namespace {

using ShellTest::describe;
using ShellTest::indexIn;
using ShellTest::tabRound;

class StudioKeyboard : public ShellTest::StudioWindowTest {
protected:
    // The checked state of every checkable control in the shown windows, and the
    // choices the controller holds: what an arrow key must not change.
    struct Settings {
        std::map<const QAbstractButton*, bool> checked;
        StudioInterfaceLayout layout;
        StudioPersonaMode persona;
        std::int64_t fps;
        std::int64_t countdown;
        StudioInspectorTab inspectorTab;
        std::string activeScene;
    };
    Settings settingsNow() const {
        Settings s{{}, vm_->interfaceLayout(), vm_->personaMode(), vm_->output().fps, vm_->recordingCountdownSeconds(),
                   vm_->selectedInspectorTab(), vm_->activeSceneID()};
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                for (const QAbstractButton* b : top->findChildren<QAbstractButton*>())
                    if (b->isCheckable() && b->isVisible()) s.checked[b] = b->isChecked();
        return s;
    }
    static std::string changes(const Settings& a, const Settings& b) {
        std::string out;
        for (const auto& [button, on] : a.checked) {
            const auto after = b.checked.find(button);
            if (after != b.checked.end() && after->second != on) out += " " + describe(button) + (on ? " unchecked" : " checked");
        }
        if (a.layout != b.layout) out += " the layout";
        if (a.persona != b.persona) out += " the persona";
        if (a.fps != b.fps) out += " the frame rate";
        if (a.countdown != b.countdown) out += " the countdown";
        if (a.inspectorTab != b.inspectorTab) out += " the inspector tab";
        if (a.activeScene != b.activeScene) out += " the scene";
        return out;
    }

    // Every choice group shown in `window`, run through the arrows at its four edges:
    // from the member furthest in a direction, that arrow must keep the focus on it
    // and change nothing. Afterwards the Tab walk must be the one before. Returns the
    // faults; `groupsSeen` counts the groups checked.
    std::vector<std::string> checkChoices(const std::string& where, QWidget* window,
                                          const std::function<std::vector<QWidget*>()>& walk, int& groupsSeen) {
        std::vector<std::string> faults;
        // A choice its owner made for buttons that joined another instead.
        for (const VeskChoiceGroup* group : window->findChildren<VeskChoiceGroup*>())
            if (group->buttons().isEmpty())
                faults.push_back(where + ": a choice that no button joins, made by " +
                                 describe(qobject_cast<const QWidget*>(group->parent())));
        // The choices as a person sees them: a group's members, else exclusive buttons
        // side by side under one parent.
        std::map<const QObject*, std::vector<QAbstractButton*>> groups;
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || !b->isEnabled()) continue;
            VeskChoiceGroup* group = VeskChoiceGroup::of(b);
            if (b->autoExclusive() && !group) faults.push_back(where + ": " + describe(b) + " is exclusive but in no group");
            if (group) groups[group].push_back(b);
            else if (b->autoExclusive() && b->isCheckable()) groups[b->parentWidget()].push_back(b);
        }
        // Focus parked on a stop outside every group, from where the walk is read.
        const std::vector<QWidget*> first = walk();
        QWidget* park = nullptr;
        for (QWidget* w : first)
            if (!VeskChoiceGroup::of(qobject_cast<QAbstractButton*>(w)) && w->isVisible()) {
                park = w;
                break;
            }
        if (!park) return {where + ": no control outside a choice to start from"};
        park->setFocus(Qt::TabFocusReason);
        settle(100);
        const std::vector<QWidget*> before = walk();

        for (const auto& [group, members] : groups) {
            if (members.size() < 2) continue;
            ++groupsSeen;
            const std::string name = where + " / choice of " + describe(members.front());
            const auto centre = [](const QAbstractButton* b) { return b->mapToGlobal(b->rect().center()); };
            const std::pair<std::string, std::function<bool(QPoint, QPoint)>> edges[] = {
                {"Left", [](QPoint a, QPoint b) { return a.x() < b.x(); }},
                {"Right", [](QPoint a, QPoint b) { return a.x() > b.x(); }},
                {"Up", [](QPoint a, QPoint b) { return a.y() < b.y(); }},
                {"Down", [](QPoint a, QPoint b) { return a.y() > b.y(); }},
            };
            for (const auto& [arrow, further] : edges) {
                QAbstractButton* edge = members.front();
                for (QAbstractButton* b : members)
                    if (further(centre(b), centre(edge))) edge = b;
                edge->setFocus(Qt::TabFocusReason);
                settle(60);
                if (QApplication::focusWidget() != edge) {
                    faults.push_back(name + ": " + describe(edge) + " takes no focus");
                    continue;
                }
                const Settings was = settingsNow();
                const std::string from = describe(edge);
                key(arrow);
                if (QApplication::focusWidget() != edge)
                    faults.push_back(name + ": " + arrow + " on " + from + " went to " + describe(QApplication::focusWidget()));
                if (const std::string changed = changes(was, settingsNow()); !changed.empty()) {
                    // What was shown may be gone now (another layout): stop here.
                    faults.push_back(name + ": " + arrow + " changed" + changed);
                    return faults;
                }
            }
            park->setFocus(Qt::TabFocusReason);
            settle(60);
            if (walk() != before) faults.push_back(name + ": the Tab walk changed after the choice had focus:\n   before" +
                                                   describe(before) + "\n   after " + describe(walk()));
        }
        return faults;
    }

    static std::string joined(const std::vector<std::string>& faults) {
        std::string out;
        for (const auto& f : faults) out += "\n  " + f;
        return out;
    }

    StageToolbar* shownToolbar() const {
        for (StageToolbar* bar : window_->findChildren<StageToolbar*>())
            if (bar->isVisible()) return bar;
        return nullptr;
    }

    // Pixels of the toast's warning triangle on the screen, inside the toast's place.
    int warningPixelsOnScreen(const QRect& global) const {
        const QImage screen = server_->grabRoot();
        const QColor warning = VeskGlassTokens::warning();
        int count = 0;
        for (int y = global.top(); y <= global.bottom(); ++y)
            for (int x = global.left(); x <= global.right(); ++x) {
                if (!screen.rect().contains(x, y)) continue;
                const QColor p = screen.pixelColor(x, y);
                if (std::abs(p.red() - warning.red()) < 24 && std::abs(p.green() - warning.green()) < 24 &&
                    std::abs(p.blue() - warning.blue()) < 24)
                    ++count;
            }
        return count;
    }
};

// Choices side by side (the layout switch and the personas, the inspector's tabs and
// the ink swatches) used to be one group to Qt: Left on a persona switched the layout,
// Down on a tab picked a colour, and after a persona had focus Tab never reached the
// layout switch again.
TEST_F(StudioKeyboard, EveryChoiceKeepsItsArrowsAndItsTabStopToItself) {
    testSet(vm_->interfaceLayout, StudioInterfaceLayout::easyFocus);
    StudioMainWindow& window = showWindow();
    const auto mainWalk = [this] { return window_->shell()->focusOrder(); };
    int groups = 0;
    std::vector<std::string> faults = checkChoices("easy focus", &window, mainWalk, groups);

    // One real round of Tab after every choice had focus reaches what the walk names,
    // the layout switch among them.
    const auto reachedByTab = [&](const std::string& where) {
        const std::vector<QWidget*> walk = mainWalk();
        walk.front()->setFocus(Qt::TabFocusReason);
        const std::vector<QWidget*> round = tabRound([this](const std::string& k) { key(k); });
        if (std::set<QWidget*>(round.begin(), round.end()) != std::set<QWidget*>(walk.begin(), walk.end()))
            faults.push_back(where + ": Tab reached" + describe(round) + "\n   where the walk is" + describe(walk));
        if (indexIn(round, window.shell()->header()->layoutButton(vm_->interfaceLayout() == StudioInterfaceLayout::easyFocus ? 0 : 1)) < 0)
            faults.push_back(where + ": Tab never reaches the layout switch");
    };
    reachedByTab("easy focus");

    testSet(vm_->interfaceLayout, StudioInterfaceLayout::proWorkbench);
    settle();
    // Each inspector tab brings its own choices (the Teach tools and ink, the portrait
    // background, the replay length; a camera layer's shapes on the source tab).
    const auto scene = vm_->activeScene();
    ASSERT_TRUE(scene.has_value());
    for (const auto& layer : scene->layers)
        if (layer.kind == StudioSourceKind::veskCam) vm_->selectLayer(layer.id());
    for (const auto& [tab, name] : VeskEnumNames<StudioInspectorTab>::values) {
        vm_->selectInspectorTab(tab);
        settle();
        const auto more = checkChoices(std::string("workbench, inspector ") + name, &window, mainWalk, groups);
        faults.insert(faults.end(), more.begin(), more.end());
    }
    reachedByTab("workbench");

    // The sheets: frame rate, countdown and log filter; the platform; the library's
    // filter; the teleprompter's scripts.
    testSet(vm_->veskCamScripts, std::vector<TeleprompterScript>{
                                     {VeskUUID::make(), "Lesson One", "Welcome.", std::chrono::system_clock::now()},
                                     {VeskUUID::make(), "Lesson Two", "Again.", std::chrono::system_clock::now()}});
    testSet(vm_->selectedScriptID, std::optional<std::string>(vm_->veskCamScripts().front().id));
    for (const auto& [name, flag, sheetKind] :
         {std::tuple{"settings sheet", &vm_->showSettingsSheet, StudioShellSlots::Sheet::settings},
          std::tuple{"stream sheet", &vm_->showStreamAndDeckSheet, StudioShellSlots::Sheet::streamAndDeck},
          std::tuple{"library sheet", &vm_->showLibrarySheet, StudioShellSlots::Sheet::library},
          std::tuple{"camera sheet", &vm_->showVeskCamSheet, StudioShellSlots::Sheet::veskCam}}) {
        auto* sheet = qobject_cast<StudioSheetDialog*>(openSheet(*flag, sheetKind));
        ASSERT_NE(sheet, nullptr) << name;
        const auto more = checkChoices(name, sheet, [sheet] {
            return studioReadingOrder(StudioReadingPlan{sheet, sheet->closeButton(), {}});
        }, groups);
        faults.insert(faults.end(), more.begin(), more.end());
        testSet(*flag, false);
        settle();
    }

    // The camera popover, each of its tabs.
    StageToolbar* toolbar = shownToolbar();
    ASSERT_NE(toolbar, nullptr);
    click(toolbar->styleChip());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return toolbar->cameraPopover() && toolbar->cameraPopover()->isVisible(); }, 10));
    QWidget* frame = toolbar->cameraPopover()->window();
    auto* popover = frame->findChild<CameraAppearancePopoverView*>();
    ASSERT_NE(popover, nullptr);
    ASSERT_EQ(popover->tabChips().size(), 3u);
    for (QAbstractButton* tab : popover->tabChips()) {
        tab->click();
        settle();
        const auto more = checkChoices("camera popover, tab " + describe(tab), frame,
                                       [frame] { return studioReadingOrder(frame); }, groups);
        faults.insert(faults.end(), more.begin(), more.end());
    }
    frame->close();
    settle();

    // The tray's popover: its scene list.
    MenuBarStudioPopoverView tray(*vm_, [] {});
    tray.popupNear(QRect(1200, 0, 24, 24));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return tray.isVisible(); }, 10));
    settle();
    const auto more = checkChoices("tray popover", &tray, [&tray] { return studioReadingOrder(&tray); }, groups);
    faults.insert(faults.end(), more.begin(), more.end());
    tray.hide();

    // Header (2), scene strip, scene list, inspector tabs, Teach tools and ink,
    // portrait background, replay length, camera shapes, frame rate, countdown, log
    // filter, platform, library filter, scripts, popover tabs, shapes, aspect, size,
    // portrait, glow colour, fill, tray.
    EXPECT_GE(groups, 23);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << joined(faults);
}

// Refused while recording, a frame rate change says so in a toast; it used to be
// painted in the window under the settings sheet, where nothing showed. The same for
// any toast while a sheet or the camera popover is open.
TEST_F(StudioKeyboard, AToastShowsOverTheSheetOrPopoverThatIsOpen) {
    for (const auto& [language, size] : {std::pair{VeskLanguage::en, QSize(1440, 880)},
                                         std::pair{VeskLanguage::tr, QSize(1240, 760)}}) {
        const std::string shot = std::string(language == VeskLanguage::tr ? "tr-" : "en-") +
                                 std::to_string(size.width()) + "x" + std::to_string(size.height());
        testSet(vm_->language, language);
        showWindow(size);
        auto* overlay = window_->shell()->bottomOverlay();
        testSet(vm_->isRecording, true);
        QDialog* sheet = openSheet(vm_->showSettingsSheet, StudioShellSlots::Sheet::settings);
        ASSERT_NE(sheet, nullptr);
        auto* settings = qobject_cast<StudioSettingsView*>(sheet);
        ASSERT_NE(settings, nullptr);
        const std::int64_t fps = vm_->output().fps;
        const auto& segments = settings->frameRatePicker()->segments();
        click(segments[fps == 60 ? 0 : 1]);
        EXPECT_EQ(vm_->output().fps, fps);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return overlay->shownToast() != nullptr; }, 5));
        VeskToastBanner* toast = overlay->shownToast();
        EXPECT_EQ(toast->message().toStdString(),
                  language == VeskLanguage::tr ? "Tuvali veya kare hızını değiştirmek için önce kaydı/yayını durdurun."
                                               : "Stop recording/stream before changing the canvas or frame rate.");
        EXPECT_EQ(toast->window(), sheet) << "the toast is not in the sheet";
        ASSERT_TRUE(VeskTest::waitUntil([&] { return toast->isVisible(); }, 5));
        settle(400);
        // On the screen, inside the sheet, whole.
        const QRect place(toast->mapToGlobal(QPoint(0, 0)), toast->size());
        EXPECT_TRUE(sheet->frameGeometry().contains(place));
        EXPECT_GT(warningPixelsOnScreen(place), 20) << "the toast's symbol is not on the screen";
        server_->screenshot(VeskTest::outputDirectory() / "shell" / ("toast-over-settings-sheet-" + shot + ".png"));

        // The sheet closes while it shows: the toast goes on in the window.
        testSet(vm_->showSettingsSheet, false);
        ASSERT_TRUE(VeskTest::waitUntil(
            [&] { return overlay->shownToast() && overlay->shownToast()->window() == window_.get(); }, 5));
        EXPECT_TRUE(overlay->shownToast()->isVisible());
        clock_.advance(3.1);
        vm_->expireSelfHidingState();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return overlay->shownToast() == nullptr; }, 5));
        testSet(vm_->isRecording, false);

        // Over the camera popover.
        StageToolbar* toolbar = shownToolbar();
        ASSERT_NE(toolbar, nullptr);
        click(toolbar->styleChip());
        ASSERT_TRUE(VeskTest::waitUntil([&] { return toolbar->cameraPopover() && toolbar->cameraPopover()->isVisible(); }, 10));
        QWidget* frame = toolbar->cameraPopover()->window();
        vm_->showToast(language == VeskLanguage::tr ? "Kamera cihazı bulunamadı." : "No camera device found.", true);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return overlay->shownToast() && overlay->shownToast()->isVisible(); }, 5));
        settle(400);
        toast = overlay->shownToast();
        EXPECT_EQ(toast->window(), frame) << "the toast is not in the popover";
        const QRect inPopover(toast->mapToGlobal(QPoint(0, 0)), toast->size());
        EXPECT_TRUE(frame->frameGeometry().contains(inPopover));
        EXPECT_GT(warningPixelsOnScreen(inPopover), 20) << "the toast's symbol is not on the screen";
        EXPECT_TRUE(frame->isVisible()) << "the toast closed the popover";
        server_->screenshot(VeskTest::outputDirectory() / "shell" / ("toast-over-camera-popover-" + shot + ".png"));
        frame->close();
        clock_.advance(3.1);
        vm_->expireSelfHidingState();
        window_.reset();
    }
}

// Stop by Space keeps the focus on the record control while the file is saved and
// after (it used to land on the header's version badge); the saved card is read where
// it stands, and when it leaves with focus in it, focus goes to the record control.
TEST_F(StudioKeyboard, FocusStaysWithTheRecordControlThroughStopAndTheCard) {
    for (const StudioInterfaceLayout layout : {StudioInterfaceLayout::easyFocus, StudioInterfaceLayout::proWorkbench}) {
        testSet(vm_->interfaceLayout, layout);
        showWindow();
        vm_->setRecordingCountdownSeconds(0);
        auto* record = qobject_cast<StudioChip*>(window_->shell()->recordControl());
        ASSERT_NE(record, nullptr);
        record->setFocus(Qt::TabFocusReason);
        key("space");
        ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->isRecording() && vm_->recordingElapsedSeconds() >= 1; }, 30))
            << vm_->toastMessage().value_or("");
        ASSERT_EQ(QApplication::focusWidget(), record);
        key("space");
        // While it saves, the control waits and keeps the focus.
        std::set<QWidget*> focusedMeanwhile;
        ASSERT_TRUE(VeskTest::waitUntil([&] {
            focusedMeanwhile.insert(QApplication::focusWidget());
            return !vm_->isRecording() && !vm_->isFinalizingRecording() && window_->shell()->bottomOverlay()->shownCard();
        }, 60)) << vm_->toastMessage().value_or("");
        settle(400);
        EXPECT_EQ(focusedMeanwhile, std::set<QWidget*>{record}) << "focus left the record control";
        EXPECT_EQ(QApplication::focusWidget(), record) << describe(QApplication::focusWidget());
        EXPECT_FALSE(record->isWaiting());

        // The card stands at the top of the stage and is read there: its buttons and
        // the stage's controls are one run of the walk.
        PostExportActionCard* card = window_->shell()->bottomOverlay()->shownCard();
        QWidget* stage = nullptr;
        if (auto* easy = workspaceAs<EasyFocusStudioView>()) stage = easy->stage();
        if (auto* bench = workspaceAs<StudioWorkbenchView>()) stage = bench->stage();
        ASSERT_NE(stage, nullptr);
        const std::vector<QWidget*> walk = window_->shell()->focusOrder();
        std::vector<std::ptrdiff_t> run;
        for (std::size_t i = 0; i < walk.size(); ++i)
            if (stage->isAncestorOf(walk[i]) || card->isAncestorOf(walk[i])) run.push_back(static_cast<std::ptrdiff_t>(i));
        ASSERT_FALSE(run.empty());
        EXPECT_EQ(run.back() - run.front() + 1, static_cast<std::ptrdiff_t>(run.size())) << describe(walk);
        QAbstractButton* reveal = card->button("Show in Folder");
        ASSERT_NE(reveal, nullptr);
        EXPECT_GE(indexIn(walk, reveal), 0);
        // Below the toolbar: after its controls.
        StageToolbar* toolbar = shownToolbar();
        ASSERT_NE(toolbar, nullptr);
        EXPECT_GT(indexIn(walk, reveal), indexIn(walk, toolbar->styleChip())) << describe(walk);

        // Focus in the card when its 9 s are up goes to the record control.
        reveal->setFocus(Qt::TabFocusReason);
        clock_.advance(9.1);
        vm_->expireSelfHidingState();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return window_->shell()->bottomOverlay()->shownCard() == nullptr; }, 5));
        settle(400);
        EXPECT_EQ(QApplication::focusWidget(), record) << describe(QApplication::focusWidget());
        window_.reset();
    }
}

// When the focused control hides or goes, focus moves to the control that takes its
// place or the nearest one in reading order, never back to the window's first one.
TEST_F(StudioKeyboard, FocusOnAControlThatGoesMovesToTheNearestOne) {
    testSet(vm_->interfaceLayout, StudioInterfaceLayout::easyFocus);
    testSet(vm_->personaMode, StudioPersonaMode::educator);
    showWindow();
    auto* easy = workspaceAs<EasyFocusStudioView>();
    ASSERT_NE(easy, nullptr);
    const std::vector<QWidget*> walk = window_->shell()->focusOrder();
    // The templates button hides: the next control in the row takes the focus.
    QWidget* templates = easy->templatesButton();
    const auto at = indexIn(walk, templates);
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, static_cast<std::ptrdiff_t>(walk.size()));
    templates->setFocus(Qt::TabFocusReason);
    templates->hide();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), walk[static_cast<std::size_t>(at + 1)]) << describe(QApplication::focusWidget());
    templates->show();
    settle();

    // The last scene is deleted while its card has the focus: the New Scene tile
    // beside it takes it.
    StudioSceneCard* last = easy->sceneCards().back();
    last->setFocus(Qt::TabFocusReason);
    vm_->deleteScene(last->card().id);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), easy->newSceneTile()) << describe(QApplication::focusWidget());

    // Another persona makes the persona pills anew: the new pill in the focused one's
    // place takes the focus straight from the old one (it used to pass through the
    // other old pills and the next control), already named for a screen reader.
    easy->personaPills().front()->setFocus(Qt::TabFocusReason);
    settle(100);
    std::vector<std::pair<const QWidget*, std::string>> focused;
    const auto watch = QObject::connect(qApp, &QApplication::focusChanged,
                                        [&](QWidget*, QWidget* now) { focused.emplace_back(now, describe(now)); });
    vm_->switchPersonaMode(StudioPersonaMode::gamer, false);
    settle();
    QObject::disconnect(watch);
    ASSERT_FALSE(easy->personaPills().empty());
    StudioChip* heir = easy->personaPills().front();
    EXPECT_EQ(QApplication::focusWidget(), heir) << describe(QApplication::focusWidget());
    std::string path;
    for (const auto& [widget, name] : focused) path += " | " + name;
    ASSERT_EQ(focused.size(), 1u) << "focus went" << path;
    EXPECT_EQ(focused.front().first, heir) << "focus went" << path;
    EXPECT_EQ(focused.front().second, describe(heir)) << "the pill took the focus before it had its name";
}

} // namespace
