// The studio as a screen reader meets it: every view's accessibility tree, read over
// AT-SPI from the session's accessibility bus, in English and Turkish at both window
// sizes. A control must have a name, no two controls of one window share a name, a
// toggle tells whether it is on, a button is reachable by keyboard, and the windows
// report what they are. Views are opened the way the studio opens them (controller
// flags, the buttons themselves); the tree is read on a worker thread while the
// event loop answers the bus.
#include "AccessibleStudioWindowTest.h"
#include "StudioPublishedTestWriter.h"

#include "AccessibleTree.h"
#include "CameraAppearancePopoverView.h"
#include "EasyFocusStudioView.h"
#include "MenuBarStudioPopoverView.h"
#include "StudioBottomOverlay.h"
#include "StudioColorNames.h"
#include "StudioHeaderView.h"
#include "StudioSettingsView.h"
#include "StudioShellWidgets.h"
#include "StudioSheetPresenter.h"
#include "StudioStageText.h"
#include "VeskUUID.h"
#include "StudioShellPresenter.h"
#include "StudioShellSlots.h"
#include "StageToolbar.h"
#include "VeskFocusRing.h"
#include "VeskGlassButtonStyle.h"
#include "VeskVersionBadgeButton.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <functional>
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

class AccessibilityTree : public ShellTest::AccessibleStudioWindowTest {
protected:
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
    // Runs the bus's default action of the control named `name` in the window at
    // `frame`, and reads it again.
    AccessibleNode actOnIn(const QRect& frame, const QString& name) {
        const AccessibleNode node = inWindow(frame, name);
        EXPECT_FALSE(node.path.isEmpty()) << "no control named \"" << name.toStdString() << "\"";
        if (node.path.isEmpty()) return {};
        EXPECT_TRUE(offMain([&] { return tree_->doDefaultAction(node); })) << name.toStdString();
        return inWindow(frame, name);
    }
    // The combo box showing `combo`'s entry in the window at `frame` is read with `title`.
    void expectComboTitled(const std::string& where, const QRect& frame, const QComboBox* combo, const QString& title) {
        ASSERT_NE(combo, nullptr) << where;
        const AccessibleNode node = inWindow(frame, combo->currentText(), "combo box");
        ASSERT_FALSE(node.path.isEmpty()) << where << ": no combo box showing \"" << combo->currentText().toStdString() << "\"";
        const auto labels = offMain([&] { return tree_->labelledBy(node); });
        const bool titled = std::any_of(labels.begin(), labels.end(), [&](const AccessibleNode& l) { return l.name == title; });
        EXPECT_TRUE(titled) << where << ": \"" << combo->currentText().toStdString() << "\" is not labelled by \""
                            << title.toStdString() << "\"";
    }
    // The choice titled `title` in the window at `frame`: a panel named by the title
    // holding exactly `segments`, each labelled by the title alone.
    void expectChoiceTitled(const std::string& where, const QRect& frame, const QString& title, const QStringList& segments) {
        const AccessibleNode panel = inWindow(frame, title, "panel");
        ASSERT_FALSE(panel.path.isEmpty()) << where << ": no panel named \"" << title.toStdString() << "\"";
        const auto inside = offMain([&] { return tree_->subtree(panel); });
        QStringList found;
        for (const AccessibleNode& n : inside) {
            if (n.roleName != "radio button") continue;
            found << n.name;
            const auto labels = offMain([&] { return tree_->labelledBy(n); });
            ASSERT_EQ(labels.size(), 1u) << where << ": \"" << n.name.toStdString() << "\"";
            EXPECT_EQ(labels.front().name, title) << where << ": \"" << n.name.toStdString() << "\"";
        }
        EXPECT_EQ(found, segments) << where << ": the panel holds " << found.join(", ").toStdString();
    }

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
// position (1000 of 0–10000); its increment is what an arrow key moves, in those units.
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
        double shown, minimum, maximum, increment;
    };
    const auto check = [&](const std::string& where, const QRect& frame, const Case& c) {
        const AccessibleNode node = inWindow(frame, c.name, "slider");
        ASSERT_FALSE(node.path.isEmpty()) << where << ": no slider named " << c.name.toStdString();
        const auto value = offMain([&] { return tree_->value(node); });
        ASSERT_TRUE(value.has_value()) << where << ": " << c.name.toStdString() << " has no value";
        EXPECT_NEAR(value->current, c.shown, 1e-6) << where << ": " << c.name.toStdString();
        EXPECT_NEAR(value->minimum, c.minimum, 1e-6) << where << ": " << c.name.toStdString();
        EXPECT_NEAR(value->maximum, c.maximum, 1e-6) << where << ": " << c.name.toStdString();
        EXPECT_NEAR(value->increment, c.increment, 1e-6) << where << ": " << c.name.toStdString();
    };
    // The mixer: percentages, the microphone's up to 200%.
    check("mixer", window_->frameGeometry(), {"Microphone volume", 125, 0, 200, 1});
    // The transition in milliseconds, 10 ms an arrow.
    check("scenes dock", window_->frameGeometry(), {"Transition Duration", 350, 100, 1000, 10});

    QDialog* settings = openSheet(vm_->showSettingsSheet, StudioShellSlots::Sheet::settings);
    ASSERT_NE(settings, nullptr);
    auto* gateText = settings->findChild<QLabel*>(QStringLiteral("gateValue"));
    auto* duckText = settings->findChild<QLabel*>(QStringLiteral("duckingValue"));
    ASSERT_TRUE(gateText && duckText);
    EXPECT_EQ(gateText->text(), "0.015");
    EXPECT_EQ(duckText->text(), "-55%");
    for (const Case& c : {Case{"Mic Noise Gate Threshold", 0.015, 0, 0.15, 0.001},
                         Case{"Auto-Ducking Reduction Depth", -55, -85, -20, 1}})
        check("settings", settings->frameGeometry(), c);
    testSet(vm_->showSettingsSheet, false);
    settle();

    // The camera popover's opacity, in percent as its read-out.
    const auto camera = vm_->primaryVeskCamLayer();
    ASSERT_TRUE(camera.has_value());
    vm_->updatePrimaryVeskCamLayer(std::nullopt, [](StudioSourceLayer& l) { l.opacity = 0.8; });
    CameraAppearancePopoverView* popover = openCameraPopover();
    ASSERT_NE(popover, nullptr);
    check("camera popover", popover->window()->frameGeometry(), {"Opacity", 80, 20, 100, 0.8});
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

// Every picker a screen reader would name by its value alone ("Crossfade, combo box",
// "Soft, radio button") is read with the title shown beside it, in both languages.
TEST_F(AccessibilityTree, EveryPickerIsReadWithTheTitleShownBesideIt) {
    for (const Case& c : {cases[0], cases[1]}) {
        const bool tr = c.language == VeskLanguage::tr;
        const auto say = [tr](const char* en, const char* turkish) { return QString::fromUtf8(tr ? turkish : en); };
        testSet(vm_->language, c.language);
        testSet(vm_->interfaceLayout, StudioInterfaceLayout::proWorkbench);
        testSet(vm_->availableCameras, std::vector<CameraDeviceDescriptor>{{"desk", "Desk Camera"}, {"room", "Room Camera"}});
        StudioMainWindow& window = showWindow(c.size);
        const QRect frame = window.frameGeometry();
        const auto shown = [&](const char* objectName) {
            for (QComboBox* combo : window.findChildren<QComboBox*>(QString::fromLatin1(objectName)))
                if (combo->isVisible()) return combo;
            return static_cast<QComboBox*>(nullptr);
        };
        const QStringList portrait = tr ? QStringList{"Kapalı", "Hafif", "Güçlü", "Karart"}
                                        : QStringList{"Off", "Soft", "Strong", "Dim"};
        const QStringList levels = {say("All", "Tümü"), "INFO+", "WARN+", "ERROR"};
        const QString logs = say("Rotating Runtime Logs", "Uygulama Çalışma Logları");

        // The scenes dock and the inspector's camera tab.
        const QString transition = say("Scene Transition", "Sahne Geçişi");
        expectComboTitled("transition " + label(c), frame, named<QComboBox>(&window, transition), transition);
        vm_->selectInspectorTab(StudioInspectorTab::veskCam);
        settle();
        expectComboTitled("inspector look " + label(c), frame, shown("lookPicker"), say("VeskCam Studio LUT", "VeskCam Stüdyo LUT"));
        expectComboTitled("inspector camera " + label(c), frame, shown("cameraPicker"), say("Camera", "Kamera"));
        expectChoiceTitled("inspector portrait background " + label(c), frame,
                           say("AI Portrait Background (on-device)", "AI Portre Arka Planı (cihaz üzerinde)"), portrait);

        // The camera popover's Image & AI tab.
        CameraAppearancePopoverView* popover = openCameraPopover();
        ASSERT_NE(popover, nullptr);
        popover->tabChips()[1]->click();
        settle();
        const QRect popoverFrame = popover->window()->frameGeometry();
        expectComboTitled("popover look " + label(c), popoverFrame, popover->lookPicker(),
                          say("Color Look (VeskCam LUT)", "Renk Stili (VeskCam LUT)"));
        expectComboTitled("popover camera " + label(c), popoverFrame, popover->cameraPicker(), say("Camera Device", "Kamera Cihazı"));
        expectChoiceTitled("popover portrait background " + label(c), popoverFrame,
                           say("AI Portrait Background", "AI Arka Plan Bulanıklığı"), portrait);
        popover->window()->close();
        settle();

        // The log filter, in the settings sheet and in Version & Logs; the library's filter.
        QDialog* settings = openSheet(vm_->showSettingsSheet, StudioShellSlots::Sheet::settings);
        ASSERT_NE(settings, nullptr);
        expectChoiceTitled("settings log filter " + label(c), settings->frameGeometry(), logs, levels);
        testSet(vm_->showSettingsSheet, false);
        settle();
        VeskVersionBadgeButton* badge = nullptr;
        for (auto* b : window.findChildren<VeskVersionBadgeButton*>())
            if (b->isVisible()) badge = b;
        ASSERT_NE(badge, nullptr);
        badge->badgeButton()->click();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return badge->isPresented() && badge->sheet()->isVisible(); }, 10));
        settle(600);
        expectChoiceTitled("version and logs " + label(c), badge->sheet()->frameGeometry(), logs, levels);
        badge->dismiss();
        settle();
        QDialog* library = openSheet(vm_->showLibrarySheet, StudioShellSlots::Sheet::library);
        ASSERT_NE(library, nullptr);
        expectChoiceTitled("library filter " + label(c), library->frameGeometry(),
                           say("Recordings & Instant Replay Library", "Kayıtlar & Anlık Klip Kütüphanesi"),
                           {say("All", "Tümü"), say("Recordings", "Kayıtlar"), say("Clips", "Klipler")});
        testSet(vm_->showLibrarySheet, false);
        settle();
        window_.reset();
    }
}

// A button drawn on while what it turns on is on (the header's Mini HUD and Studio
// Mode, the pill's chip of the scene on air) is heard checked, and follows the state
// both ways, whether the bus's action or the studio turned it.
TEST_F(AccessibilityTree, ButtonsDrawnOnAreHeardCheckedBothWays) {
    QObject owner;
    StudioShellSlots::installFloatingWindows(*vm_, &owner);
    struct Toggle {
        const char* en;
        const char* tr;
        std::function<bool()> isOn;
        std::function<void()> flip;   // as a shortcut or the menu does
    };
    const Toggle toggles[] = {
        {"Mini HUD", "Mini Bar", [&] { return vm_->isFloatingPillVisible(); }, [&] { vm_->toggleFloatingControlPill(); }},
        {"Studio Mode", "Stüdyo Modu", [&] { return vm_->studioModeEnabled(); }, [&] { vm_->toggleStudioMode(); }},
    };
    for (const Case& c : {cases[0], cases[1]}) {
        testSet(vm_->language, c.language);
        testSet(vm_->interfaceLayout, StudioInterfaceLayout::proWorkbench);
        showWindow(c.size);
        for (const Toggle& t : toggles) {
            const QString name = QString::fromUtf8(c.language == VeskLanguage::tr ? t.tr : t.en);
            for (int round = 0; round < 4; ++round) {
                const bool before = t.isOn();
                if (round < 2) {
                    const AccessibleNode node = actOn(name);
                    EXPECT_TRUE(node.has(AccessibleState::checkable) || toggleRoles.count(node.roleName))
                        << label(c) << ": " << describe(node) << " tells no checked state";
                } else {
                    t.flip();
                }
                EXPECT_NE(t.isOn(), before) << label(c) << ": " << name.toStdString() << ", round " << round;
                EXPECT_EQ(readNode(name).has(AccessibleState::checked), t.isOn())
                    << label(c) << ": " << name.toStdString() << ", round " << round;
            }
        }

        // The pill's scene chips: the scene on air is the chosen one.
        testSet(vm_->isFloatingPillVisible, true);
        QWidget* pill = nullptr;
        ASSERT_TRUE(VeskTest::waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("floatingControlPill") && w->isVisible()) pill = w;
            return pill != nullptr;
        }, 10));
        settle(400);
        const QRect pillFrame = pill->frameGeometry();
        const auto scenes = vm_->scenes();
        ASSERT_GE(scenes.size(), 2u);
        const auto expectOnAir = [&](const std::string& where, std::size_t onAir) {
            for (std::size_t i = 0; i < 2; ++i) {
                const AccessibleNode chip = inWindow(pillFrame, QString::fromStdString(scenes[i].name));
                EXPECT_EQ(chip.roleName.toStdString(), "radio button") << where << ": " << describe(chip);
                EXPECT_EQ(chip.has(AccessibleState::checked), i == onAir) << where << ": " << describe(chip);
            }
        };
        vm_->transitionProgramToScene(scenes[0].id());
        expectOnAir(label(c) + " first on air", 0);
        actOnIn(pillFrame, QString::fromStdString(scenes[1].name));
        EXPECT_EQ(vm_->activeSceneID(), scenes[1].id()) << label(c) << ": the chip's action did not switch the scene";
        expectOnAir(label(c) + " second chosen on the bus", 1);
        vm_->transitionProgramToScene(scenes[0].id());
        expectOnAir(label(c) + " first back on air", 0);
        testSet(vm_->isFloatingPillVisible, false);
        settle();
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

// A combo box's open list is a pop-up too, and the toast used to follow it: it left the
// sheet for the list (over its last entries) and came back when the list closed, and
// every move announced it again. It stays over the sheet, and moving with the sheet
// that closes is no new notice either.
TEST_F(AccessibilityTree, AToastStaysOverItsSheetWhileAListIsOpenAndIsAnnouncedOnce) {
    ASSERT_TRUE(tree_->listenForShowing()) << "the registry took no subscription";
    for (const VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr}) {
        const bool tr = language == VeskLanguage::tr;
        const std::string lang = tr ? "tr" : "en";
        testSet(vm_->language, language);
        showWindow();
        auto* settings = qobject_cast<StudioSettingsView*>(openSheet(vm_->showSettingsSheet, StudioShellSlots::Sheet::settings));
        ASSERT_NE(settings, nullptr);
        auto* overlay = window_->shell()->bottomOverlay();
        const QString notice = tr ? "Bölüm 00:05'te işaretlendi" : "Chapter marked at 00:05";
        vm_->showToast(notice.toStdString(), false);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return overlay->shownToast() && overlay->shownToast()->isVisible(); }, 5));
        QPointer<VeskToastBanner> toast = overlay->shownToast();
        ASSERT_EQ(toast->window(), settings);
        const AccessibleNode node = readNode(notice);
        ASSERT_FALSE(node.path.isEmpty()) << lang;
        ASSERT_TRUE(VeskTest::waitUntil([&] { return tree_->wasReportedShowing(node.path); }, 10)) << lang;

        // A list opened by a click.
        QComboBox* combo = settings->resolutionPicker();
        settings->scrollArea()->ensureWidgetVisible(combo);
        settle();
        click(combo);
        QWidget* list = combo->view()->window();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return list->isVisible(); }, 10)) << lang << ": the list did not open";
        settle(400);
        ASSERT_TRUE(toast);
        EXPECT_EQ(toast->window(), settings) << lang << ": the toast left the sheet for " << toast->window()->metaObject()->className();
        EXPECT_TRUE(toast->isVisible()) << lang;
        EXPECT_TRUE(settings->frameGeometry().contains(QRect(toast->mapToGlobal(QPoint(0, 0)), toast->size()))) << lang;
        server_->screenshot(VeskTest::outputDirectory() / "shell" / ("toast-with-a-list-open-" + lang + ".png"));
        key("Escape");
        ASSERT_TRUE(VeskTest::waitUntil([&] { return !list->isVisible(); }, 10)) << lang;
        settle();

        // The sheet closes: the toast goes on in the studio window, unannounced.
        testSet(vm_->showSettingsSheet, false);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return toast && toast->window() == window_.get() && toast->isVisible(); }, 10))
            << lang;
        // The next toast's notice comes after anything the first one sent.
        const QString next = tr ? "Kayıt kaydedildi" : "Recording saved";
        vm_->showToast(next.toStdString(), false);
        const AccessibleNode nextNode = readNode(next);
        ASSERT_FALSE(nextNode.path.isEmpty()) << lang;
        ASSERT_TRUE(VeskTest::waitUntil([&] { return tree_->wasReportedShowing(nextNode.path); }, 10)) << lang;
        EXPECT_EQ(tree_->timesReportedShowing(node.path), 1) << lang << ": the toast was announced again as it moved";
        clock_.advance(3.1);
        vm_->expireSelfHidingState();
        window_.reset();
    }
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

// A pop-up list that closes gives the focus back to its combo box, and the page stays
// where it is: it used to scroll the half-shown combo into view, moving the page under
// the pointer. Shift+Tab on to the control above, off the page, still brings that in.
TEST_F(AccessibilityTree, AListThatClosesLeavesThePageWhereItIsAndShiftTabStillScrolls) {
    showWindow(QSize(1240, 760));
    auto* settings = qobject_cast<StudioSettingsView*>(openSheet(vm_->showSettingsSheet, StudioShellSlots::Sheet::settings));
    ASSERT_NE(settings, nullptr);
    QScrollArea* area = settings->scrollArea();
    QScrollBar* page = area->verticalScrollBar();
    QComboBox* combo = settings->qualityPicker();
    QAbstractItemView* list = combo->view();
    const std::vector<std::pair<std::string, std::function<void()>>> closings = {
        {"Escape", [&] { key("Escape"); }},
        {"a click on the chosen entry", [&] {
             pointTo(list->viewport()->mapToGlobal(list->visualRect(list->currentIndex()).center()));
             ASSERT_TRUE(server_->click());
         }},
    };
    // The combo's top half above the page's top edge; a click reaches its lower half.
    const int at = combo->mapTo(area->widget(), QPoint()).y() + combo->height() / 2;
    for (const auto& [how, close] : closings) {
        SCOPED_TRACE(how);
        page->setValue(at);
        settle(150);
        ASSERT_EQ(page->value(), at) << "the page cannot put the combo at its edge";
        pointTo(combo->mapToGlobal(QPoint(combo->width() / 2, combo->height() * 3 / 4)));
        ASSERT_TRUE(server_->click());
        ASSERT_TRUE(VeskTest::waitUntil([&] { return list->isVisible(); }, 5)) << "the list did not open";
        settle(200);
        close();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return !list->isVisible(); }, 5)) << "the list did not close";
        settle();
        EXPECT_TRUE(combo->hasFocus());
        EXPECT_EQ(page->value(), at) << "the page moved";
    }
    std::filesystem::create_directories(VeskTest::outputDirectory() / "shell");
    EXPECT_TRUE(server_->screenshot(VeskTest::outputDirectory() / "shell" / "settings-list-closed-at-the-page-edge.png"));

    key("shift+Tab");
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && focused != combo && settings->isAncestorOf(focused)) << ShellTest::describe(focused);
    EXPECT_LT(page->value(), at) << "the page stayed";
    EXPECT_TRUE(area->viewport()->rect().contains(QRect(focused->mapTo(area->viewport(), QPoint()), focused->size())))
        << "Shift+Tab left " << ShellTest::describe(focused) << " off the page";
    testSet(vm_->showSettingsSheet, false);
}

// The record control waiting for its recording to be saved keeps the focus it has, so
// a screen reader may give it the focus too (it used to be refused); pressing it still
// does nothing until the file is saved.
TEST_F(AccessibilityTree, AWaitingControlTakesTheFocusAScreenReaderGivesIt) {
    for (const StudioInterfaceLayout layout : {StudioInterfaceLayout::easyFocus, StudioInterfaceLayout::proWorkbench}) {
        SCOPED_TRACE(layout == StudioInterfaceLayout::easyFocus ? "easy focus" : "workbench");
        testSet(vm_->interfaceLayout, layout);
        showWindow();
        auto* record = qobject_cast<StudioChip*>(window_->shell()->recordControl());
        ASSERT_NE(record, nullptr);
        testSet(vm_->isFinalizingRecording, true);
        settle();
        ASSERT_TRUE(record->isWaiting());
        const std::vector<QWidget*> stops = window_->shell()->focusOrder();
        const auto other = std::find_if(stops.begin(), stops.end(), [&](QWidget* w) { return w != record; });
        ASSERT_NE(other, stops.end());
        (*other)->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return (*other)->hasFocus(); }, 5));

        const AccessibleNode node = readNode(record->accessibleName());
        ASSERT_FALSE(node.path.isEmpty()) << "no control named " << record->accessibleName().toStdString();
        EXPECT_TRUE(offMain([&] { return tree_->grabFocus(node); }));
        EXPECT_TRUE(VeskTest::waitUntil([&] { return record->hasFocus(); }, 5))
            << "the focus stayed on " << ShellTest::describe(QApplication::focusWidget());
        // Its first action now is the focus; nothing starts.
        offMain([&] { return tree_->doDefaultAction(node); });
        settle();
        EXPECT_FALSE(vm_->isRecording());
        EXPECT_EQ(vm_->recordingCountdownRemaining(), 0);
        testSet(vm_->isFinalizingRecording, false);
        window_.reset();
    }
}

} // namespace
