// The studio as a screen reader meets it: every view's accessibility tree, read over
// AT-SPI from the session's accessibility bus, in English and Turkish at both window
// sizes. A control must have a name, no two controls of one window share a name, a
// toggle tells whether it is on, a button is reachable by keyboard, and the windows
// report what they are. Views are opened the way the studio opens them (controller
// flags, the buttons themselves); the tree is read on a worker thread while the
// event loop answers the bus.
#include "../Shell/StudioShellTestSupport.h"
#include "StudioPublishedTestWriter.h"

#include "AccessibleTree.h"
#include "CameraAppearancePopoverView.h"
#include "EasyFocusStudioView.h"
#include "MenuBarStudioPopoverView.h"
#include "StudioBottomOverlay.h"
#include "StudioColorNames.h"
#include "StudioHeaderView.h"
#include "StudioSettingsView.h"
#include "StudioSheetPresenter.h"
#include "StudioStageText.h"
#include "VeskUUID.h"
#include "StudioShellPresenter.h"
#include "StudioShellSlots.h"
#include "StageToolbar.h"
#include "VeskFocusRing.h"
#include "VeskGlassButtonStyle.h"
#include "VeskVersionBadgeButton.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <future>
#include <map>
#include <set>

// Qt joins the accessibility bus at start-up only when asked (or a screen reader runs).
static const bool accessibilityOn = [] {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return true;
}();

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1600, 1000)}, .windowManager = true});

namespace {

using VeskTest::AccessibleNode;
using VeskTest::AccessibleState;

// What a person operates: these need a name and (the enabled ones) keyboard reach.
const std::set<QString> controlRoles = {"push button", "toggle button", "check box",      "radio button",
                                        "page tab",    "menu item",     "check menu item", "radio menu item",
                                        "slider",      "spin button",   "combo box",       "text",
                                        "entry",       "password text", "list item",       "link",
                                        "progress bar"};
// Reached with the arrow keys inside their menu, or only read.
const std::set<QString> notTabbed = {"menu item", "check menu item", "radio menu item", "progress bar"};
// Roles that are on or off by nature.
const std::set<QString> toggleRoles = {"toggle button", "check box", "radio button", "check menu item",
                                       "radio menu item"};

std::string describe(const AccessibleNode& n) {
    return "\"" + n.name.toStdString() + "\" (" + n.roleName.toStdString() + ")";
}

class AccessibilityTree : public ShellTest::StudioWindowTest {
protected:
    // Runs `work` (blocking calls to our own tree) on a worker thread while this
    // thread's event loop answers them.
    template <typename F>
    auto offMain(F work) {
        auto done = std::async(std::launch::async, std::move(work));
        VeskTest::waitUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 600);
        return done.get();
    }

    void SetUp() override {
        ShellTest::StudioWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        VESK_REQUIRE_RIG_SERVICE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "The rig's session bus");
        tree_ = std::make_unique<VeskTest::AccessibleTree>();
        VESK_REQUIRE_RIG_SERVICE(tree_->isConnected(), "The session's accessibility bus");
        // Qt makes its bridge on the first question and joins the bus when it answers.
        ASSERT_TRUE(VeskTest::waitUntil([] { return QAccessible::isActive(); }, 30)) << "accessibility stayed off";
        const qint64 pid = QCoreApplication::applicationPid();
        ASSERT_TRUE(offMain([&] { return tree_->attach(pid, 60); })) << "the studio did not join the accessibility bus";
    }
    void TearDown() override {
        tree_.reset();
        ShellTest::StudioWindowTest::TearDown();
    }

    struct Window {
        AccessibleNode node;
        std::vector<AccessibleNode> elements;
    };
    std::vector<Window> shownWindows() {
        settle(400);
        return offMain([this] {
            std::vector<Window> out;
            for (const auto& w : tree_->windows()) out.push_back({w, tree_->subtree(w)});
            return out;
        });
    }

    // Every fault a screen reader user would meet in the shown windows; `toggles`
    // names controls that are on or off (or chosen) however they are drawn.
    std::vector<std::string> audit(const std::string& view, const std::vector<QString>& toggles = {}) {
        std::vector<std::string> faults;
        const auto windows = shownWindows();
        if (windows.empty()) faults.push_back(view + ": no window in the accessibility tree");
        std::set<QString> togglesSeen;
        for (const auto& w : windows) {
            const std::string where = view + " / " + describe(w.node) + ": ";
            // A pop-up menu is read by its items.
            if (w.node.name.trimmed().isEmpty() && w.node.roleName != "popup menu")
                faults.push_back(where + "the window has no name");
            if (w.node.roleName == "filler") faults.push_back(where + "the window reports itself as a filler");
            std::map<QString, int> names;
            for (const auto& n : w.elements) {
                if (!controlRoles.count(n.roleName)) continue;
                const bool toggle = std::find(toggles.begin(), toggles.end(), n.name) != toggles.end();
                if (toggle) togglesSeen.insert(n.name);
                if (n.name.trimmed().isEmpty()) {
                    faults.push_back(where + "an unnamed " + n.roleName.toStdString() + " at " +
                                     std::to_string(n.extents.x()) + "," + std::to_string(n.extents.y()));
                    continue;
                }
                ++names[n.name];
                // A check box or radio button says checked or not by its role (Qt's bridge
                // sets no "checkable" bit); anything else must say it can be.
                if (toggle && !toggleRoles.count(n.roleName) && !n.has(AccessibleState::checkable) &&
                    !n.has(AccessibleState::selectable))
                    faults.push_back(where + describe(n) + " toggles but tells no checked state");
                if ((n.roleName == "page tab" || n.roleName == "list item") && !n.has(AccessibleState::selectable) &&
                    !n.has(AccessibleState::checkable))
                    faults.push_back(where + describe(n) + " tells no selected state");
                if (!notTabbed.count(n.roleName) && n.has(AccessibleState::enabled) &&
                    !n.has(AccessibleState::focusable))
                    faults.push_back(where + describe(n) + " is not reachable by keyboard");
            }
            for (const auto& [name, count] : names)
                if (count > 1)
                    faults.push_back(where + std::to_string(count) + " controls named \"" + name.toStdString() + "\"");
        }
        for (const auto& t : toggles)
            if (!togglesSeen.count(t)) faults.push_back(view + ": no control named \"" + t.toStdString() + "\"");
        return faults;
    }

    void expectClean(const std::string& view, const std::vector<QString>& toggles = {}) {
        const auto faults = audit(view, toggles);
        std::string all;
        for (const auto& f : faults) all += "\n  " + f;
        EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << all;
    }

    // The texts of the header's switches, as the studio shows them now.
    std::vector<QString> switchNames() const {
        std::vector<QString> out;
        for (const auto& item : StudioShellPresenter::layoutSwitch(vm_->interfaceLayout(), vm_->language()))
            out.push_back(QString::fromStdString(item.label));
        const std::string persona = vm_->language() == VeskLanguage::tr ? " modu" : " persona";
        for (const auto& item : StudioShellPresenter::personaSwitch(vm_->personaMode(), vm_->language()))
            out.push_back(QString::fromStdString(item.label + persona));
        return out;
    }
    std::vector<QString> sceneNames() const {
        std::vector<QString> out;
        for (const auto& s : vm_->scenes()) out.push_back(QString::fromStdString(s.name));
        return out;
    }

    template <typename T = QAbstractButton>
    T* named(QWidget* in, const QString& name) {
        for (T* w : in->findChildren<T*>())
            if (w->isVisible() && w->accessibleName() == name) return w;
        return nullptr;
    }

    // The showing control named `name`, read afresh from the bus.
    AccessibleNode readNode(const QString& name) {
        settle(300);
        return offMain([&] { return tree_->waitFor(name, 20); }).value_or(AccessibleNode{});
    }
    // Runs the bus's default action of the control named `name`, as a screen reader
    // does, and reads it again.
    AccessibleNode actOn(const QString& name) {
        const auto node = offMain([&] { return tree_->waitFor(name, 20); });
        EXPECT_TRUE(node.has_value()) << "no control named \"" << name.toStdString() << "\"";
        if (!node) return {};
        EXPECT_TRUE(offMain([&] { return tree_->doDefaultAction(*node); })) << name.toStdString();
        return readNode(name);
    }

    // The showing element named `name` inside the window that lies at `frame` (of that
    // role, when one is given).
    AccessibleNode inWindow(const QRect& frame, const QString& name, const QString& role = {}) {
        settle(300);
        return offMain([&] {
            for (const auto& w : tree_->windows()) {
                if (w.extents != frame) continue;
                for (const auto& n : tree_->subtree(w))
                    if (n.name == name && (role.isEmpty() || n.roleName == role)) return n;
            }
            return AccessibleNode{};
        });
    }
    // What the chosen item and another item of one choice report: radio buttons, only
    // the chosen one checked.
    void expectChosen(const std::string& where, const QRect& frame, const QString& chosen, const QString& other) {
        const AccessibleNode on = inWindow(frame, chosen, "radio button"), off = inWindow(frame, other, "radio button");
        EXPECT_EQ(on.roleName.toStdString(), "radio button") << where << ": \"" << chosen.toStdString() << "\"";
        EXPECT_TRUE(on.has(AccessibleState::checked)) << where << ": \"" << chosen.toStdString() << "\" is not reported chosen";
        EXPECT_EQ(off.roleName.toStdString(), "radio button") << where << ": \"" << other.toStdString() << "\"";
        EXPECT_FALSE(off.has(AccessibleState::checked)) << where << ": \"" << other.toStdString() << "\" is reported chosen";
    }
    QString descriptionOf(const AccessibleNode& node) {
        return offMain([&] { return tree_->description(node); });
    }
    CameraAppearancePopoverView* openCameraPopover() {
        StageToolbar* toolbar = nullptr;
        for (StageToolbar* bar : window_->findChildren<StageToolbar*>())
            if (bar->isVisible()) toolbar = bar;
        if (!toolbar) return nullptr;
        toolbar->styleChip()->click();
        if (!VeskTest::waitUntil([&] { return toolbar->cameraPopover() && toolbar->cameraPopover()->isVisible(); }, 10))
            return nullptr;
        settle(400);
        return toolbar->cameraPopover()->window()->findChild<CameraAppearancePopoverView*>();
    }

    std::unique_ptr<VeskTest::AccessibleTree> tree_;
};

struct Case {
    VeskLanguage language;
    QSize size;
};
const Case cases[] = {{VeskLanguage::en, {1440, 880}}, {VeskLanguage::tr, {1440, 880}},
                      {VeskLanguage::en, {1240, 760}}, {VeskLanguage::tr, {1240, 760}}};
std::string label(const Case& c) {
    return (c.language == VeskLanguage::tr ? "tr " : "en ") + std::to_string(c.size.width()) + "x" +
           std::to_string(c.size.height());
}

std::string fileLabel(const Case& c) {
    std::string out = label(c);
    std::replace(out.begin(), out.end(), ' ', '-');
    return out;
}

TEST_F(AccessibilityTree, BothLayoutsNameEveryControlAndTellEveryToggle) {
    for (const Case& c : cases) {
        testSet(vm_->language, c.language);
        testSet(vm_->interfaceLayout, StudioInterfaceLayout::easyFocus);
        StudioMainWindow& window = showWindow(c.size);
        auto toggles = switchNames();
        for (const auto& s : sceneNames()) toggles.push_back(s);
        expectClean("easy focus " + label(c), toggles);

        testSet(vm_->interfaceLayout, StudioInterfaceLayout::proWorkbench);
        settle();
        toggles = switchNames();
        for (const auto& s : sceneNames()) toggles.push_back(s);
        const auto scene = vm_->activeScene();
        ASSERT_TRUE(scene.has_value());
        for (const auto& layer : scene->layers) toggles.push_back(QString::fromStdString(layer.name));
        for (const StageToolbar* bar : window.findChildren<StageToolbar*>())
            for (const QAbstractButton* chip : {bar->screenChip(), bar->cameraChip(), bar->microphoneChip(),
                                                bar->zoomChip(), bar->screenDrawChip(), bar->drawChip()})
                toggles.push_back(chip->accessibleName());
        expectClean("workbench " + label(c), toggles);
        window_.reset();
    }
}

// A screen reader operates a control by the bus's action. For every kind of toggle
// it must do what a click does (ask the controller), and the state the control then
// reports must be the controller's, also when the controller refuses.
TEST_F(AccessibilityTree, TheBusActionOfEveryKindOfToggleAsksTheControllerAndReportsItsState) {
    testSet(vm_->interfaceLayout, StudioInterfaceLayout::easyFocus);
    testSet(vm_->personaMode, StudioPersonaMode::educator);
    StudioMainWindow& window = showWindow();

    // A scene card.
    const auto scenes = vm_->scenes();
    ASSERT_GE(scenes.size(), 2u);
    const auto active = vm_->activeScene();
    ASSERT_TRUE(active.has_value());
    const auto other = std::find_if(scenes.begin(), scenes.end(), [&](const auto& s) { return s.id() != active->id(); });
    const QString otherName = QString::fromStdString(other->name);
    const AccessibleNode card = actOn(otherName);
    EXPECT_EQ(vm_->activeScene()->id(), other->id()) << "the scene card's action did not switch the scene";
    EXPECT_TRUE(card.has(AccessibleState::checked));
    EXPECT_FALSE(readNode(QString::fromStdString(active->name)).has(AccessibleState::checked));

    // The header's persona and layout switches (radio buttons).
    const QString gamer = QString::fromStdString(
        StudioShellPresenter::personaSwitch(vm_->personaMode(), vm_->language()).at(1).label + " persona");
    EXPECT_TRUE(actOn(gamer).has(AccessibleState::checked));
    EXPECT_EQ(vm_->personaMode(), StudioPersonaMode::gamer);
    const QString workbench = QString::fromStdString(
        StudioShellPresenter::layoutSwitch(vm_->interfaceLayout(), vm_->language()).at(1).label);
    EXPECT_TRUE(actOn(workbench).has(AccessibleState::checked));
    EXPECT_EQ(vm_->interfaceLayout(), StudioInterfaceLayout::proWorkbench);
    settle();

    // A chip of the stage toolbar, on and off again.
    const StageToolbar* bar = nullptr;
    for (const StageToolbar* b : window.findChildren<StageToolbar*>())
        if (b->isVisible()) bar = b;
    ASSERT_NE(bar, nullptr);
    const QString zoom = bar->zoomChip()->accessibleName();
    for (int round = 0; round < 2; ++round) {
        const bool before = vm_->isCursorZoomEnabled();
        const AccessibleNode chip = actOn(zoom);
        EXPECT_NE(vm_->isCursorZoomEnabled(), before) << "round " << round;
        EXPECT_EQ(chip.has(AccessibleState::checked), vm_->isCursorZoomEnabled()) << "round " << round;
    }

    // The settings sheet: a segmented choice and a check box.
    testSet(vm_->showSettingsSheet, true);
    settle(600);
    const bool at60 = vm_->output().fps == 60;
    const QString rate = at60 ? "30 FPS" : "60 FPS", back = at60 ? "60 FPS" : "30 FPS";
    EXPECT_TRUE(actOn(rate).has(AccessibleState::checked));
    EXPECT_EQ(vm_->output().fps, at60 ? 30 : 60);
    // Live, the rate cannot change: the refused choice stays unchosen.
    testModify(vm_->streamSnapshot, [](RTMPStreamSnapshot& s) { s.isLive = true; });
    EXPECT_FALSE(actOn(back).has(AccessibleState::checked));
    EXPECT_EQ(vm_->output().fps, at60 ? 30 : 60);
    EXPECT_TRUE(readNode(rate).has(AccessibleState::checked));
    testModify(vm_->streamSnapshot, [](RTMPStreamSnapshot& s) { s.isLive = false; });

    const QString launch = "Launch at Login";
    const bool launchBefore = vm_->launchAtLogin();
    const AccessibleNode box = actOn(launch);
    EXPECT_NE(vm_->launchAtLogin(), launchBefore) << "the check box's action did not reach the controller";
    EXPECT_EQ(box.has(AccessibleState::checked), vm_->launchAtLogin());
    testSet(vm_->showSettingsSheet, false);
    settle();
}

TEST_F(AccessibilityTree, TheMainWindowIsAFrame) {
    showWindow();
    const auto windows = shownWindows();
    ASSERT_FALSE(windows.empty());
    bool found = false;
    for (const auto& w : windows)
        if (w.node.extents.size() == window_->size()) {
            found = true;
            EXPECT_EQ(w.node.roleName.toStdString(), "frame") << describe(w.node);
        }
    EXPECT_TRUE(found) << "the studio window is not among the application's windows";
}

TEST_F(AccessibilityTree, EverySheetNamesItsControlsAndItsCloseButtonTakesFocus) {
    for (const Case& c : {cases[0], cases[1]}) {
        testSet(vm_->language, c.language);
        showWindow(c.size);
        for (const auto& [name, flag] : std::vector<std::pair<std::string, StudioPublished<bool>*>>{
                 {"camera sheet", &vm_->showVeskCamSheet},
                 {"stream sheet", &vm_->showStreamAndDeckSheet},
                 {"library sheet", &vm_->showLibrarySheet},
                 {"settings sheet", &vm_->showSettingsSheet}}) {
            testSet(*flag, true);
            settle(600);
            expectClean(name + " " + label(c));
            // Its close button is on the Tab path, with the ring around it.
            QWidget* sheet = QApplication::activeWindow();
            ASSERT_NE(sheet, nullptr);
            QWidget* close = sheet->findChild<QWidget*>(QStringLiteral("sheetClose"));
            ASSERT_NE(close, nullptr) << name;
            int tabs = 0;
            do key("Tab");
            while (QApplication::focusWidget() != close && ++tabs < 80);
            EXPECT_EQ(QApplication::focusWidget(), close) << name << ": Tab never reaches the close button";
            EXPECT_TRUE(VeskFocusRing::shown() && VeskFocusRing::shown()->target() == close) << name;
            testSet(*flag, false);
            settle();
        }
        // Version & Logs, from the header's version badge.
        VeskVersionBadgeButton* badge = nullptr;
        for (auto* b : window_->findChildren<VeskVersionBadgeButton*>())
            if (b->isVisible()) badge = b;
        ASSERT_NE(badge, nullptr);
        badge->badgeButton()->click();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return badge->isPresented(); }, 10));
        settle(600);
        expectClean("version and logs " + label(c));
        badge->dismiss();
        window_.reset();
    }
}

TEST_F(AccessibilityTree, MenusAndPopoversArePartOfTheTree) {
    for (const Case& c : {cases[0], cases[1]}) {
        testSet(vm_->language, c.language);
        showWindow(c.size);
        // A menu of the menu bar.
        QMenu* file = window_->menuBar()->actions().first()->menu();
        ASSERT_NE(file, nullptr);
        file->popup(window_->mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(VeskTest::waitUntil([&] { return file->isVisible(); }, 10));
        const auto faults = audit("file menu " + label(c));
        bool menuFound = false;
        for (const auto& w : shownWindows())
            if (w.node.roleName.contains("menu")) menuFound = true;
        EXPECT_TRUE(menuFound) << "the open menu is not in the accessibility tree";
        for (const auto& f : faults) ADD_FAILURE() << f;
        file->hide();
        settle();

        // The camera popover, from the stage toolbar's style chip, and the capture menu.
        auto* toolbar = window_->findChild<StageToolbar*>();
        ASSERT_NE(toolbar, nullptr);
        toolbar->styleChip()->click();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return toolbar->cameraPopover() && toolbar->cameraPopover()->isVisible(); }, 10));
        bool cameraFound = false;
        for (const auto& w : shownWindows())
            if (w.node.extents == toolbar->cameraPopover()->window()->frameGeometry()) cameraFound = true;
        EXPECT_TRUE(cameraFound) << "the camera popover is not in the accessibility tree";
        expectClean("camera popover " + label(c));
        toolbar->cameraPopover()->window()->close();
        settle();
        toolbar->targetMenuButton()->click();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return toolbar->targetMenu()->isVisible(); }, 10));
        expectClean("capture menu " + label(c));
        toolbar->targetMenu()->hide();
        settle();

        // The tray's popover.
        MenuBarStudioPopoverView popover(*vm_, [] {});
        popover.popupNear(QRect(1200, 0, 24, 24));
        ASSERT_TRUE(VeskTest::waitUntil([&] { return popover.isVisible(); }, 10));
        bool popoverFound = false;
        for (const auto& w : shownWindows())
            if (w.node.extents.size() == popover.size()) popoverFound = true;
        EXPECT_TRUE(popoverFound) << "the tray popover is not in the accessibility tree";
        expectClean("tray popover " + label(c), sceneNames().size() > 5 ? std::vector<QString>{}
                                                                        : sceneNames());
        popover.hide();
        window_.reset();
    }
}

TEST_F(AccessibilityTree, TheFloatingWindowsNameTheirButtonsAndReachThemByKeyboard) {
    QObject owner;
    StudioShellSlots::installFloatingWindows(*vm_, &owner);
    for (const Case& c : {cases[0], cases[1]}) {
        testSet(vm_->language, c.language);
        testSet(vm_->isFloatingPillVisible, true);
        testSet(vm_->isNotchPrompterVisible, true);
        settle(600);
        expectClean("control pill and prompter " + label(c));
        testSet(vm_->isFloatingPillVisible, false);
        testSet(vm_->isNotchPrompterVisible, false);
        testSet(vm_->isFullScreenDrawVisible, true);
        settle(600);
        expectClean("full-screen drawing " + label(c));
        testSet(vm_->isFullScreenDrawVisible, false);
        settle();
    }
}

// The keyboard's place shows on every control it reaches, in the studio window and
// in a sheet: Tab brings the ring, a click takes it away.
TEST_F(AccessibilityTree, TabShowsTheFocusRingAroundTheFocusedControlAndAClickHidesIt) {
    for (const Case& c : cases) {
        testSet(vm_->language, c.language);
        showWindow(c.size);
        std::set<QWidget*> visited;
        for (int i = 0; i < 12; ++i) {
            key("Tab");
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            ASSERT_TRUE(VeskTest::waitUntil([&] { return VeskFocusRing::shown() != nullptr; }, 5))
                << "no ring around " << focused->metaObject()->className() << " \""
                << focused->accessibleName().toStdString() << "\"";
            VeskFocusRing* ring = VeskFocusRing::shown();
            EXPECT_EQ(ring->target(), focused);
            EXPECT_EQ(ring->window(), focused->window());
            // Around the control, not on it.
            const QRect control(focused->mapTo(focused->window(), QPoint(0, 0)), focused->size());
            EXPECT_TRUE(ring->geometry().contains(control) || !focused->visibleRegion().boundingRect().contains(focused->rect()))
                << "ring " << ring->geometry().x() << "," << ring->geometry().y() << " " << ring->width() << "x"
                << ring->height();
            visited.insert(focused);
            if (i == 3) screenshot("focus-ring-" + fileLabel(c));
        }
        EXPECT_GE(visited.size(), 8u) << "Tab did not move through the window's controls";
        // The ring is drawn in its own colour, over whatever the control paints.
        const QImage shot = window_->grab().toImage();
        const QRect r = VeskFocusRing::shown()->geometry();
        bool ringColour = false;
        for (int x = r.left(); x <= r.right() && !ringColour; ++x) {
            const QColor p = shot.pixelColor(x, r.top() + 1);
            ringColour = p.blue() > 200 && p.green() > 150 && p.red() < 170;
        }
        EXPECT_TRUE(ringColour) << "the ring is not visible in the window's picture";

        // A click leaves no ring behind.
        auto* header = window_->shell()->header();
        click(header);
        EXPECT_TRUE(VeskTest::waitUntil([&] { return VeskFocusRing::shown() == nullptr; }, 5));
        // Nor does focus that moves on because its control hides after that click (Stop
        // by pointer turning into the saved card): no key was pressed.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        focused->hide();
        settle();
        EXPECT_NE(QApplication::focusWidget(), focused);
        EXPECT_EQ(VeskFocusRing::shown(), nullptr) << "a ring appeared without a key";
        focused->show();
        window_.reset();
    }
}

// The item a choice has chosen (a tab, a shape, a tool, a filter, a script) is the
// one the screen highlights, and a screen reader hears it as chosen.
TEST_F(AccessibilityTree, TheChosenItemOfEachChoiceIsReportedAsChosen) {
    testSet(vm_->interfaceLayout, StudioInterfaceLayout::proWorkbench);
    StudioMainWindow& window = showWindow();
    const QRect frame = window.frameGeometry();
    const auto tool = [this](PresentationOverlayMode mode) {
        return QString::fromStdString(StudioStageText::toolTitle(vm_->language(), mode));
    };
    const auto colour = [this](std::uint32_t hex) {
        return QString::fromStdString(StudioShellText::colorName(hex, vm_->language()));
    };

    // The Teach tools and ink.
    vm_->selectInspectorTab(StudioInspectorTab::educator);
    vm_->setAnnotationDrawingEnabled(true);
    vm_->setActiveAnnotationMode(PresentationOverlayMode::freehandPen);
    vm_->setAnnotationColor(0x38E8FF);
    settle();
    expectChosen("teach tools", frame, tool(PresentationOverlayMode::freehandPen), tool(PresentationOverlayMode::fadingLaser));
    expectChosen("ink", frame, colour(0x38E8FF), colour(0xFFFFFF));
    vm_->setAnnotationDrawingEnabled(false);

    // The portrait background in the camera tab.
    vm_->updateVeskCamAdjustments([](CameraAdjustments& a) { a.portraitBackgroundMode = PortraitBackgroundMode::strongBlur; });
    vm_->selectInspectorTab(StudioInspectorTab::veskCam);
    settle();
    expectChosen("inspector portrait background", frame, "Strong", "Off");

    // The camera popover: its tab, the shape, the aspect and size, the portrait background.
    CameraAppearancePopoverView* popover = openCameraPopover();
    ASSERT_NE(popover, nullptr);
    const QRect popoverFrame = popover->window()->frameGeometry();
    expectChosen("popover tab", popoverFrame, "Shape & Style", "Chroma Key");
    const auto camera = vm_->primaryVeskCamLayer();
    ASSERT_TRUE(camera.has_value());
    vm_->applyCameraShape(CameraMaskShape::squircle, camera->id());
    settle();
    expectChosen("popover shape", popoverFrame, "Squircle", "Circle Bubble");
    popover->aspectButtons()[0]->click();   // 1:1
    settle();
    expectChosen("popover aspect", popoverFrame, "1:1", "16:9");
    popover->sizeButtons()[2]->click();   // Large
    settle();
    expectChosen("popover size", popoverFrame, "Large", "Small");
    popover->tabChips()[1]->click();
    settle();
    expectChosen("popover tab", popoverFrame, "Image & AI", "Shape & Style");
    expectChosen("popover portrait background", popoverFrame, "Strong", "Soft");
    popover->window()->close();
    settle();

    // The settings sheet's log filter.
    QDialog* settings = openSheet(vm_->showSettingsSheet, StudioShellSlots::Sheet::settings);
    ASSERT_NE(settings, nullptr);
    expectChosen("log filter", settings->frameGeometry(), "All", "ERROR");
    testSet(vm_->showSettingsSheet, false);
    settle();

    // The teleprompter's script list in the companion sheet.
    const std::string chosenID = VeskUUID::make(), otherID = VeskUUID::make();
    testSet(vm_->veskCamScripts, std::vector<TeleprompterScript>{
                                     {chosenID, "Lesson One", "Welcome.", std::chrono::system_clock::now()},
                                     {otherID, "Lesson Two", "Again.", std::chrono::system_clock::now()}});
    testSet(vm_->selectedScriptID, std::optional<std::string>(chosenID));
    QDialog* companion = openSheet(vm_->showVeskCamSheet, StudioShellSlots::Sheet::veskCam);
    ASSERT_NE(companion, nullptr);
    expectChosen("scripts", companion->frameGeometry(), "Lesson One", "Lesson Two");
    testSet(vm_->showVeskCamSheet, false);
    settle();
}

// A slider is heard in the units it shows ("0.015", "-55%", "85%"), never as its raw
// position (1000 of 0–10000).
TEST_F(AccessibilityTree, SlidersReportTheValueTheScreenShows) {
    testSet(vm_->interfaceLayout, StudioInterfaceLayout::proWorkbench);
    testModify(vm_->audio, [](AudioMixerSettings& a) {
        a.micNoiseGateThreshold = 0.015;
        a.autoDuckingReduction = 0.55;
        a.micGain = 1.25;
    });
    showWindow();
    struct Case {
        QString name;
        double shown, minimum, maximum;
    };
    const auto check = [&](const std::string& where, const QRect& frame, const Case& c) {
        const AccessibleNode node = inWindow(frame, c.name, "slider");
        ASSERT_FALSE(node.path.isEmpty()) << where << ": no slider named " << c.name.toStdString();
        const auto value = offMain([&] { return tree_->value(node); });
        ASSERT_TRUE(value.has_value()) << where << ": " << c.name.toStdString() << " has no value";
        EXPECT_NEAR(value->current, c.shown, 1e-6) << where << ": " << c.name.toStdString();
        EXPECT_NEAR(value->minimum, c.minimum, 1e-6) << where << ": " << c.name.toStdString();
        EXPECT_NEAR(value->maximum, c.maximum, 1e-6) << where << ": " << c.name.toStdString();
    };
    // The mixer: percentages, the microphone's up to 200%.
    check("mixer", window_->frameGeometry(), {"Microphone volume", 125, 0, 200});

    QDialog* settings = openSheet(vm_->showSettingsSheet, StudioShellSlots::Sheet::settings);
    ASSERT_NE(settings, nullptr);
    auto* gateText = settings->findChild<QLabel*>(QStringLiteral("gateValue"));
    auto* duckText = settings->findChild<QLabel*>(QStringLiteral("duckingValue"));
    ASSERT_TRUE(gateText && duckText);
    EXPECT_EQ(gateText->text(), "0.015");
    EXPECT_EQ(duckText->text(), "-55%");
    for (const Case& c : {Case{"Mic Noise Gate Threshold", 0.015, 0, 0.15}, Case{"Auto-Ducking Reduction Depth", -55, -85, -20}})
        check("settings", settings->frameGeometry(), c);
    testSet(vm_->showSettingsSheet, false);
    settle();

    // The camera popover's opacity, in percent as its read-out.
    const auto camera = vm_->primaryVeskCamLayer();
    ASSERT_TRUE(camera.has_value());
    vm_->updatePrimaryVeskCamLayer(std::nullopt, [](StudioSourceLayer& l) { l.opacity = 0.8; });
    CameraAppearancePopoverView* popover = openCameraPopover();
    ASSERT_NE(popover, nullptr);
    check("camera popover", popover->window()->frameGeometry(), {"Opacity", 80, 20, 100});
    popover->window()->close();
}

// A combo box is read with its title ("Canvas Resolution, 1920×1080 …"), as is each
// segment of a titled choice; Qt names a combo box by its current entry alone.
TEST_F(AccessibilityTree, CombosAndTitledChoicesAreReadWithTheirTitles) {
    for (const Case& c : {cases[0], cases[1]}) {
        testSet(vm_->language, c.language);
        showWindow(c.size);
        auto* settings = qobject_cast<StudioSettingsView*>(openSheet(vm_->showSettingsSheet, StudioShellSlots::Sheet::settings));
        ASSERT_NE(settings, nullptr);
        const QRect frame = settings->frameGeometry();
        // Every combo box of the sheet, found over the bus, labelled by the title before it.
        std::map<QString, QString> titles;
        for (QComboBox* combo : settings->findChildren<QComboBox*>()) {
            if (!combo->isVisible()) continue;
            for (QLabel* label : combo->parentWidget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
                if (label->buddy() == combo) titles[combo->currentText()] = label->text();
            EXPECT_TRUE(titles.count(combo->currentText())) << label(c) << ": \"" << combo->accessibleName().toStdString()
                                                            << "\" has no title labelling it";
        }
        EXPECT_GE(titles.size(), 5u);
        for (const auto& [value, title] : titles) {
            const AccessibleNode node = inWindow(frame, value);
            EXPECT_EQ(node.roleName.toStdString(), "combo box") << label(c) << ": " << value.toStdString();
            const auto labels = offMain([&] { return tree_->labelledBy(node); });
            const bool titled = std::any_of(labels.begin(), labels.end(), [&](const AccessibleNode& l) { return l.name == title; });
            EXPECT_TRUE(titled) << label(c) << ": \"" << value.toStdString() << "\" is not labelled by \""
                                << title.toStdString() << "\"";
        }
        // Segments: "Off" with "Pre-Recording Countdown", "30 FPS" with "Frame Rate".
        for (const StudioSegmentedPicker* picker : {settings->countdownPicker(), settings->frameRatePicker()}) {
            for (const StudioChip* segment : picker->segments()) {
                const AccessibleNode node = inWindow(frame, segment->accessibleName());
                const auto labels = offMain([&] { return tree_->labelledBy(node); });
                ASSERT_EQ(labels.size(), 1u) << label(c) << ": \"" << segment->accessibleName().toStdString() << "\"";
                EXPECT_EQ(labels.front().name, picker->accessibleName()) << label(c);
            }
        }
        testSet(vm_->showSettingsSheet, false);
        window_.reset();
    }
}

// Controls whose label moves (a mode that cycles, a counting time, arrows for
// corners) keep a name a screen reader can hold on to, in both languages.
TEST_F(AccessibilityTree, ControlsWhoseLabelMovesKeepAStableName) {
    for (const Case& c : {cases[0], cases[1]}) {
        const bool tr = c.language == VeskLanguage::tr;
        testSet(vm_->language, c.language);
        testSet(vm_->interfaceLayout, StudioInterfaceLayout::easyFocus);
        StudioMainWindow& window = showWindow(c.size);
        const QRect frame = window.frameGeometry();

        // AI Blur keeps its name as it cycles; the mode is its description.
        const QString blur = tr ? "AI Bulanıklık" : "AI Blur";
        for (const auto& [mode, en, turkish] : {std::tuple{PortraitBackgroundMode::softBlur, "Soft", "Hafif"},
                                                std::tuple{PortraitBackgroundMode::studioDim, "Dim", "Karart"},
                                                std::tuple{PortraitBackgroundMode::off, "Off", "Kapalı"}}) {
            vm_->updateVeskCamAdjustments([mode = mode](CameraAdjustments& a) { a.portraitBackgroundMode = mode; });
            const AccessibleNode pill = inWindow(frame, blur);
            ASSERT_FALSE(pill.path.isEmpty()) << label(c) << ": no control named " << blur.toStdString();
            EXPECT_EQ(descriptionOf(pill), QString(tr ? turkish : en)) << label(c);
        }

        // The record control: "Stop recording" while recording, the time apart.
        testSet(vm_->isRecording, true);
        testSet(vm_->recordingElapsedSeconds, 15.4);
        const QString stop = tr ? "Kaydı Durdur" : "Stop recording";
        const AccessibleNode record = inWindow(frame, stop);
        ASSERT_FALSE(record.path.isEmpty()) << label(c) << ": no control named " << stop.toStdString();
        EXPECT_EQ(descriptionOf(record), "00:15") << label(c);
        testSet(vm_->recordingElapsedSeconds, 16.2);
        EXPECT_EQ(descriptionOf(inWindow(frame, stop)), "00:16") << label(c);
        testSet(vm_->isRecording, false);

        // The quick positions, in words.
        CameraAppearancePopoverView* popover = openCameraPopover();
        ASSERT_NE(popover, nullptr);
        const QRect popoverFrame = popover->window()->frameGeometry();
        const QStringList corners = tr ? QStringList{"Sol Üst Köşe", "Sağ Üst Köşe", "Sol Alt Köşe", "Sağ Alt Köşe", "Merkez"}
                                       : QStringList{"Top-Left", "Top-Right", "Bottom-Left", "Bottom-Right", "Center"};
        for (const QString& corner : corners)
            EXPECT_EQ(inWindow(popoverFrame, corner).roleName.toStdString(), "push button") << label(c) << ": " << corner.toStdString();
        popover->window()->close();
        window_.reset();
    }
}

// A toast is a notification, reported as it starts showing, so a screen reader speaks
// it; it used to be a plain filler no one heard.
TEST_F(AccessibilityTree, AToastIsANotificationThatIsAnnounced) {
    showWindow();
    // On this thread: the listener receives the bus's signals through its event loop
    // (the subscription asks the registry, not the studio).
    ASSERT_TRUE(tree_->listenForShowing()) << "the registry took no subscription";
    settle(300);
    vm_->showToast("Chapter marked at 00:05", false);
    ASSERT_TRUE(VeskTest::waitUntil([&] {
        auto* toast = window_->shell()->bottomOverlay()->shownToast();
        return toast && toast->isVisible();
    }, 5));
    const AccessibleNode toast = readNode("Chapter marked at 00:05");
    EXPECT_EQ(toast.roleName.toStdString(), "notification");
    ASSERT_FALSE(toast.path.isEmpty());
    EXPECT_TRUE(VeskTest::waitUntil([&] { return tree_->wasReportedShowing(toast.path); }, 10))
        << "the toast was never reported as showing";
}

// Focus given over the bus (a screen reader's "focus" command) brings the control into
// view in a scrolled sheet, as Tab does.
TEST_F(AccessibilityTree, FocusGivenOverTheBusScrollsItsControlIntoView) {
    showWindow(QSize(1240, 760));
    auto* settings = qobject_cast<StudioSettingsView*>(openSheet(vm_->showSettingsSheet, StudioShellSlots::Sheet::settings));
    ASSERT_NE(settings, nullptr);
    QScrollArea* scroll = settings->scrollArea();
    QWidget* launch = settings->launchAtLoginToggle();
    scroll->verticalScrollBar()->setValue(0);
    settle();
    const auto inView = [&] {
        const QRect shown(launch->mapTo(scroll->viewport(), QPoint(0, 0)), launch->size());
        return scroll->viewport()->rect().contains(shown);
    };
    ASSERT_FALSE(inView()) << "the sheet shows Launch at Login without scrolling; nothing to test";
    // Found among every element of the sheet, showing or not in the viewport.
    const AccessibleNode node = readNode(launch->accessibleName());
    ASSERT_FALSE(node.path.isEmpty());
    EXPECT_TRUE(offMain([&] { return tree_->grabFocus(node); }));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return launch->hasFocus(); }, 5));
    settle();
    EXPECT_TRUE(inView()) << "the focused control stays out of view";
    testSet(vm_->showSettingsSheet, false);
}

} // namespace
