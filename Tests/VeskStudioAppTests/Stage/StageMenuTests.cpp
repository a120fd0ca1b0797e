// The layer context menu and the toolbar's capture-target menu, opened with the real
// pointer; each item judged by what it does to the controller.
#include "StageTestWindow.h"

#include "StageLayerContextMenu.h"

#include <QMenu>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

// Every test in this file runs against a private X server with one 1400 x 900 screen and a window
// manager.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1400, 900)}, .windowManager = true});

using namespace StageTesting;
using StudioSceneTesting::Studio;

namespace {

// The fixture opens menus with real clicks and finds their items by the text they show.
class StageMenus : public StageTest {
protected:
    void TearDown() override {
        // A popup left open by a failing test is closed so it cannot take the next test's clicks.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        // The popover factory is reset to one that makes nothing, since a test can install a
        // lambda that captures its locals by reference and would be left dangling after that test
        // ends.
        StageCameraPopover::factory() = [](StudioViewModel&, QWidget*) -> QWidget* { return nullptr; };
    }

    // Opens the menu of `layer` with a secondary click and returns it.
    QMenu* openMenu(StageWindow& w, const std::string& layer) {
        // Waiting for the previous popup to close first keeps the new menu from being mistaken for
        // the old one.
        VeskTest::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }, 10);
        settle(50);
        const auto box = w.overlay().layerBox(layer);
        if (!box) return nullptr;
        // Button 3 is the secondary click that opens the layer's context menu.
        if (!w.click(*x_, w.root(*x_, box->center()), 3)) return nullptr;
        VeskTest::waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 10);
        // qobject_cast gives null when the active popup is not a QMenu, which callers check for.
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    // The search goes depth first through submenus, so an item is found at any level by its shown
    // text.
    static QAction* item(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions()) {
            if (shown(a->text()) == text) return a;
            if (a->menu())
                if (QAction* inner = item(a->menu(), text)) return inner;
        }
        return nullptr;
    }
    static QStringList topTexts(QMenu* menu) {
        QStringList texts;
        // Separators are listed as an em dash so the expected lists can show where they fall.
        for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("—") : shown(a->text()));
        return texts;
    }
    // Chooses an item with the pointer, opening its submenu first when it has one.
    void choose(QMenu* menu, const QString& text) {
        ASSERT_NE(menu, nullptr) << "no menu for " << text.toStdString();
        QAction* action = item(menu, text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        QMenu* holder = menu;
        // An item that is not a top entry is reached by hovering the entry whose submenu holds it,
        // which only covers one level of nesting.
        if (!menu->actions().contains(action)) {
            for (QAction* entry : menu->actions())
                if (entry->menu() && entry->menu()->actions().contains(action)) {
                    const QPoint at = menu->mapToGlobal(menu->actionGeometry(entry).center());
                    ASSERT_TRUE(x_->movePointer(at.x(), at.y()));
                    // Hovering the entry has to open its submenu before the item's position can be
                    // read.
                    ASSERT_TRUE(VeskTest::waitUntil([&] { return entry->menu()->isVisible(); }, 10));
                    holder = entry->menu();
                }
        }
        settle(40);
        const QPoint at = holder->mapToGlobal(holder->actionGeometry(action).center());
        // Along the row first, so the pointer does not cross another entry of the menu.
        ASSERT_TRUE(x_->movePointer(at.x(), x_->pointer().y()));
        ASSERT_TRUE(x_->movePointer(at.x(), at.y()));
        settle(40);
        // Button 1 picks the item under the pointer.
        ASSERT_TRUE(x_->click(1));
        settle(60);
    }
    // The text a menu shows for an item ("&&" is how a menu writes one "&").
    static QString shown(const QString& text) { return QString(text).replace("&&", "&"); }
};

TEST_F(StageMenus, EveryLayerItemDoesWhatItSaysOnTheLayerWhoseMenuWasOpened) {
    Studio s;
    const std::string a = s.add(StudioSourceKind::displayCapture, {0.05, 0.05, 0.3, 0.3}, "A");
    // Out of the way of every place A is sent to, so a click on A always finds A.
    const std::string b = s.add(StudioSourceKind::lowerThird, {0.05, 0.4, 0.2, 0.1}, "B");
    // B is selected so the test can show that opening A's menu leaves the selection on B.
    s.select(b);
    StageWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    // The step count is read through a lambda so each check gets the current count.
    const auto steps = [&] { return s.vm.undoHistory().undoCount(); };

    QMenu* menu = openMenu(w, a);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(topTexts(menu), (QStringList{"Transform", "Order (Z-Index)", "—", "Lock Layer", "Enable Drop Shadow",
                                           "Duplicate Layer", "Hide Layer", "—", "Delete Layer"}))
        << "no camera items on a screen layer";
    EXPECT_EQ(s.vm.selectedLayerID(), b) << "opening the menu selects nothing";
    auto before = steps();
    choose(menu, "Lock Layer");
    EXPECT_TRUE(s.layer(a).isLocked);
    EXPECT_EQ(steps(), before + 1);

    // A locked layer's placements change nothing but still make a step and save.
    menu = openMenu(w, a);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(item(menu, "Unlock Layer"), nullptr);
    before = steps();
    // Fit to Screen is not among the top entries, so choose opens its submenu before picking it.
    choose(menu, "Fit to Screen");
    EXPECT_EQ(s.layer(a).rect, NormalizedLayerRect(0.05, 0.05, 0.3, 0.3));
    EXPECT_EQ(steps(), before + 1);
    menu = openMenu(w, a);
    choose(menu, "Unlock Layer");
    EXPECT_FALSE(s.layer(a).isLocked);

    struct Placement {
        const char* item;
        NormalizedLayerRect expected;
    };
    menu = openMenu(w, a);
    choose(menu, "Fit to Screen");
    EXPECT_EQ(s.layer(a).rect, NormalizedLayerRect(0, 0, 1, 1));
    // The fit is undone so every placement below starts from A's original size of 0.3.
    s.vm.undoSceneEdit();
    ASSERT_EQ(s.layer(a).rect, NormalizedLayerRect(0.05, 0.05, 0.3, 0.3));
    // Center puts the layer at (1 - 0.3) / 2 = 0.35, and the snaps keep a 0.03 margin, so the far
    // side is 1 - 0.3 - 0.03 = 0.67.
    for (const Placement& p : {Placement{"Center on Canvas", {0.35, 0.35, 0.3, 0.3}},
                               Placement{"Snap Top-Right ↗", {0.67, 0.03, 0.3, 0.3}},
                               Placement{"Snap Bottom-Left ↙", {0.03, 0.67, 0.3, 0.3}},
                               Placement{"Snap Bottom-Right ↘", {0.67, 0.67, 0.3, 0.3}},
                               Placement{"Snap Top-Left ↖", {0.03, 0.03, 0.3, 0.3}}}) {
        menu = openMenu(w, a);
        ASSERT_NE(menu, nullptr);
        choose(menu, p.item);
        const auto r = s.layer(a).rect;
        EXPECT_NEAR(r.x, p.expected.x, 1e-9) << p.item;
        EXPECT_NEAR(r.y, p.expected.y, 1e-9) << p.item;
    }

    // Order: the menu of the top layer cannot move it further forward.
    const auto order = [&] {
        std::vector<std::string> ids;
        // Layers are listed back to front, so after Send to Back B comes first.
        for (const auto& l : s.vm.scenes()[0].layers) ids.push_back(l.name);
        return ids;
    };
    // B was added last and is the top layer, so Move Forward has nothing to do.
    menu = openMenu(w, b);
    before = steps();
    choose(menu, "Move Forward");
    EXPECT_EQ(steps(), before) << "the top layer does not move forward and makes no step";
    menu = openMenu(w, b);
    choose(menu, "Send to Back");
    EXPECT_EQ(order(), (std::vector<std::string>{"B", "A"}));
    menu = openMenu(w, a);
    choose(menu, "Move Backward");
    EXPECT_EQ(order(), (std::vector<std::string>{"A", "B"}));
    menu = openMenu(w, a);
    choose(menu, "Bring to Front");
    EXPECT_EQ(order(), (std::vector<std::string>{"B", "A"}));

    menu = openMenu(w, a);
    choose(menu, "Enable Drop Shadow");
    EXPECT_TRUE(s.layer(a).shadowEnabled);
    menu = openMenu(w, a);
    EXPECT_NE(item(menu, "Disable Drop Shadow"), nullptr);
    choose(menu, "Duplicate Layer");
    // Duplicating selects the copy, which is how the test gets its id.
    const std::string copy = *s.vm.selectedLayerID();
    EXPECT_EQ(s.layer(copy).name, "A Copy");
    // The last placement left A at x 0.03, so the copy sits 0.03 further to the right, at 0.06.
    EXPECT_NEAR(s.layer(copy).rect.x, 0.06, 1e-9);

    menu = openMenu(w, copy);
    ASSERT_NE(menu, nullptr);
    choose(menu, "Hide Layer");
    EXPECT_FALSE(s.layer(copy).isVisible);
    settle();
    EXPECT_FALSE(w.overlay().layerBox(copy).has_value()) << "a hidden layer has no box";

    // A is selected before it is deleted, so the test can check where the selection moves.
    s.select(a);
    menu = openMenu(w, a);
    choose(menu, "Delete Layer");
    EXPECT_FALSE(s.has(a));
    EXPECT_EQ(s.vm.selectedLayerID(), copy) << "the selection moves to the top layer left";
}

TEST_F(StageMenus, CameraItemsReshapeTheLayerWhoseMenuWasOpenedAndOpenThePopover) {
    Studio s;
    // The selected camera is left untouched so the test can show that the menu acts on the layer
    // it was opened on.
    const std::string selected = s.add(StudioSourceKind::veskCam, {0.05, 0.05, 0.3, 0.3}, "Selected camera");
    const std::string other = s.add(StudioSourceKind::veskCam, {0.5, 0.3, 0.4, 0.3}, "Other camera");
    s.select(selected);
    StageWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));

    QMenu* menu = openMenu(w, other);
    ASSERT_NE(menu, nullptr);
    // Camera layers get the settings item and the shape submenu at the top of the menu.
    EXPECT_EQ(topTexts(menu).mid(0, 3), (QStringList{"Camera Shape & Image Settings...", "Camera Shape", "—"}));
    const auto before = s.vm.undoHistory().undoCount();
    choose(menu, "Circle Bubble");
    const auto& circle = s.layer(other);
    EXPECT_EQ(circle.cameraMaskShape, CameraMaskShape::circle);
    // The corner radius of 999 is what this test expects for the circle shape.
    EXPECT_EQ(circle.cornerRadius, 999);
    // The other camera starts 0.4 by 0.3, which is 768 by 324 pixels, and has to end with equal
    // pixel sides.
    EXPECT_NEAR(circle.rect.width * 1920, circle.rect.height * 1080, 1) << "the layer whose menu was opened is squared";
    EXPECT_EQ(s.layer(selected).rect, NormalizedLayerRect(0.05, 0.05, 0.3, 0.3)) << "the selected camera keeps its frame";
    EXPECT_EQ(s.layer(selected).cameraMaskShape, CameraMaskShape::roundedRect);
    EXPECT_EQ(s.vm.undoHistory().undoCount(), before + 2) << "the mask, then the reshaping";

    bool asked = false;
    // This factory captures asked by reference, which is why TearDown replaces it.
    StageCameraPopover::factory() = [&](StudioViewModel&, QWidget*) -> QWidget* {
        asked = true;
        auto* content = new QLabel("camera popover");
        content->setObjectName("popoverContent");
        return content;
    };
    menu = openMenu(w, other);
    choose(menu, "Camera Shape & Image Settings...");
    EXPECT_EQ(s.vm.selectedLayerID(), other);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(w.stage->interaction().showCameraStylePopover());
    ASSERT_NE(w.stage->toolbar()->cameraPopover(), nullptr);
    EXPECT_TRUE(w.stage->toolbar()->cameraPopover()->isVisible());
    EXPECT_TRUE(w.stage->toolbar()->styleChip()->isActive());
    // It hangs from the toolbar's chip.
    const QRect chip(w.stage->toolbar()->styleChip()->mapToGlobal(QPoint(0, 0)), w.stage->toolbar()->styleChip()->size());
    EXPECT_NEAR(w.stage->toolbar()->cameraPopover()->geometry().center().x(), chip.center().x(), 2);
    EXPECT_GT(w.stage->toolbar()->cameraPopover()->geometry().top(), chip.bottom());

    // A press on the chip closes it, and does not open it again.
    ASSERT_TRUE(w.click(*x_, w.root(*x_, w.stage->toolbar()->styleChip(), w.stage->toolbar()->styleChip()->rect().center())));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return !w.stage->interaction().showCameraStylePopover(); }, 10));
    // The extra settle gives a popover that reopened late time to show, so the checks after it
    // would catch that.
    settle(100);
    EXPECT_FALSE(w.stage->interaction().showCameraStylePopover());
    EXPECT_EQ(w.stage->toolbar()->cameraPopover(), nullptr);
}

TEST_F(StageMenus, TheCaptureMenuListsTheWindowsOfOtherProgramsWithTitlesCutAndAmpersandsShown) {
    // Exporting the display makes the capture service list this server's windows, including the
    // xterms below.
    x_->exportDisplay();   // the capture service lists this server's windows
    std::vector<std::unique_ptr<QProcess>> terms;
    // One title has an ampersand and one is longer than 34 characters, so the menu's escaping and
    // cutting are both checked.
    const QStringList titles{"Lesson notes", "Tom & Jerry",
                             "A very long title that goes on and on well past the limit"};
    for (const QString& title : titles) {
        auto term = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(x_->display()));
        term->setProcessEnvironment(env);
        // The terminals are stacked at x 700 and y 80, 280 and 480, since terms.size() is 0, 1, 2
        // when each one starts.
        term->start("xterm", {"-T", title, "-geometry", "60x10+700+" + QString::number(80 + 200 * terms.size())});
        ASSERT_TRUE(term->waitForStarted(10000));
        terms.push_back(std::move(term));
    }
    Studio s;
    s.add(StudioSourceKind::displayCapture, NormalizedLayerRect::fullCanvas, "Screen");
    StageWindow w(s.vm, {640, 520});
    ASSERT_TRUE(w.waitMapped(*x_));
    ASSERT_TRUE(VeskTest::waitUntil([&] {
        if (s.vm.availableWindows().size() >= 3) return true;
        // tick is static, so it counts across calls and the list is refreshed on the first poll
        // and then on every twentieth.
        static int tick = 0;
        if (++tick % 20 == 1) s.vm.refreshShareableSources();
        return false;
    }, 30)) << "the three terminals are discovered";

    StageToolbar& bar = *w.stage->toolbar();
    ASSERT_TRUE(w.click(*x_, w.root(*x_, bar.targetMenuButton(), bar.targetMenuButton()->rect().center())));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return bar.targetMenu()->isVisible(); }, 10));
    QStringList rows;
    for (QAction* a : bar.targetMenu()->actions())
        if (!a->isSeparator() && !a->text().isEmpty()) rows << a->text();
    EXPECT_TRUE(rows.contains("XTerm — Lesson notes")) << rows.join(" | ").toStdString();
    // "&&" in an action's text is the way a menu shows a single "&" instead of treating it as a
    // mnemonic.
    EXPECT_TRUE(rows.contains("XTerm — Tom && Jerry")) << "the menu shows the ampersand instead of taking it as a mnemonic";
    // The 57 character title keeps its first 34 characters, which end at "and".
    EXPECT_TRUE(rows.contains("XTerm — A very long title that goes on and"))
        << "titles are cut at 34 characters: " << rows.join(" | ").toStdString();
    EXPECT_TRUE(rows.contains("Refresh Displays && Windows"));
    // The directory is created before the screenshot is written into it.
    std::filesystem::create_directories(VeskTest::outputDirectory() / "stage");
    x_->screenshot(VeskTest::outputDirectory() / "stage" / "stage-capture-menu-en-1400x900.png");

    // Choosing a window captures it, and the chip names its application.
    QAction* tom = nullptr;
    for (QAction* a : bar.targetMenu()->actions())
        if (a->text() == "XTerm — Tom && Jerry") tom = a;
    ASSERT_NE(tom, nullptr);
    // The pointer goes to the centre of the item's row, mapped onto the screen.
    const QPoint at = bar.targetMenu()->mapToGlobal(bar.targetMenu()->actionGeometry(tom).center());
    ASSERT_TRUE(x_->movePointer(at.x(), at.y()));
    settle(40);
    ASSERT_TRUE(x_->click(1));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return s.vm.isScreenCaptureActive(); }, 20));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return bar.screenChip()->accessibleName() == "XTerm ✓"; }, 10))
        << bar.screenChip()->accessibleName().toStdString();
    EXPECT_TRUE(bar.screenChip()->isActive());
    // Passing nullopt for both arguments stops the capture, which the wait below confirms.
    s.vm.toggleScreenCapture(std::nullopt, std::nullopt);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return !s.vm.isScreenCaptureActive(); }, 20));
    // Each xterm is ended and waited for so none outlive the test.
    for (auto& term : terms) {
        term->terminate();
        term->waitForFinished(5000);
    }
}

} // namespace
