// The kit's main menu on a private X server, driven with xdotool: menus opened by
// clicks on the bar, shortcuts typed on the keyboard, edit commands that go to a
// focused text editor.
#include "PrivateXServer.h"
#include "VeskAppKitMainMenu.h"
#include "VeskLanguage.h"
#include "VeskOverlayWindow.h"
#include "VeskTestSupport.h"
#include "VeskText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

// One 1024×700 screen with a window manager for the whole suite; SetUp fetches that server through
// suiteServer.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1024, 700)}, .windowManager = true});

namespace {

using VeskTest::PrivateXServer;

// Menu texts write a literal ampersand as "&&"; turning it back into "&" lets expectations be
// written as the user sees them.
std::string plain(const QString& menuText) { return QString(menuText).replace("&&", "&").toStdString(); }

// Separators are reported as "---" so whole menus can be compared as a list of strings.
std::vector<std::string> titles(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "---" : plain(a->text()));
    return out;
}

// Indexes the bar's top-level menus; positions shift when optional menus such as File appear (Edit
// is at 1 without File, at 2 with it).
QMenu* topMenu(VeskAppMenuController& c, int index) { return c.mainMenu()->actions().at(index)->menu(); }

class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PrivateXServer::suiteServer();
        // Every test drives the real server, so its presence is required up front, with a
        // description of the services it needs.
        VESK_REQUIRE_RIG_SERVICE(server_ && server_->isRunning(), "A private X server (Xvfb, openbox, xdotool)");
    }
    void TearDown() override {
        // The window goes before the controller whose bar it shows; the events processed
        // afterwards are those queued by closing.
        if (window_) window_->close();
        window_.reset();
        controller_.reset();
        QCoreApplication::processEvents();
    }

    void build(VeskAppMenuOptions options) {
        // Overrides any language reader the test passed, so a test changes the menus' language
        // just by assigning language_.
        options.language = [this] { return language_; };
        controller_ = std::make_unique<VeskAppMenuController>(std::move(options));
        window_ = std::make_unique<QMainWindow>();
        window_->setWindowTitle("Menu host");
        window_->setMenuBar(controller_->mainMenu());
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        line_ = new QLineEdit;
        line_->setAccessibleName("Name");
        button_ = new QPushButton("Canvas");
        // StrongFocus lets a click focus the button, giving a focused widget that is not a text
        // editor.
        button_->setFocusPolicy(Qt::StrongFocus);
        combo_ = new QComboBox;
        // Editable, so the combo box counts as a text editor for skipWhenEditingText.
        combo_->setEditable(true);
        list_ = new QListWidget;
        list_->addItems({"Intro", "Demo", "Wrap-up"});
        // ExtendedSelection lets Select All select all three rows.
        list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        layout->addWidget(line_);
        layout->addWidget(button_);
        layout->addWidget(combo_);
        layout->addWidget(list_);
        window_->setCentralWidget(central);
        window_->setGeometry(100, 100, 640, 400);
        window_->show();
        // Clicks and keys from the X server go to the active window, so the build waits until this
        // one is active.
        window_->activateWindow();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return window_->isActiveWindow(); }, 15));
    }

    // Global coordinates, because the pointer is moved in screen coordinates.
    QPoint center(QWidget* w) const { return w->mapToGlobal(w->rect().center()); }
    void clickAt(const QPoint& p) {
        ASSERT_TRUE(server_->movePointer(p.x(), p.y()));
        ASSERT_TRUE(server_->click());
    }
    void focus(QWidget* w) {
        clickAt(center(w));
        // The click reaches Qt through the X server asynchronously, so the test waits until focus
        // has actually moved.
        ASSERT_TRUE(VeskTest::waitUntil([&] { return QApplication::focusWidget() == w; }, 15));
    }
    // Opens a menu of the bar by clicking its title, as a person does.
    void open(QMenu* menu) {
        QMenuBar* bar = controller_->mainMenu();
        // actionGeometry is in bar coordinates, hence the mapToGlobal before clicking.
        const QRect r = bar->actionGeometry(menu->menuAction());
        clickAt(bar->mapToGlobal(r.center()));
        ASSERT_TRUE(VeskTest::waitUntil([&] { return menu->isVisible(); }, 15)) << menu->title().toStdString();
    }
    void close(QMenu* menu) {
        ASSERT_TRUE(server_->key("Escape"));
        ASSERT_TRUE(VeskTest::waitUntil([&] { return !menu->isVisible(); }, 15));
        // Escape on the bar leaves it in keyboard mode; a second one leaves that too.
        server_->key("Escape");
        QCoreApplication::processEvents();
    }
    void keys(const std::string& k) {
        ASSERT_TRUE(server_->key(k));
        // Gives the X server time to deliver the key, then lets Qt handle it; there is no
        // condition to wait on because each test checks its own effect.
        QThread::msleep(150);
        QCoreApplication::processEvents();
    }

    PrivateXServer* server_ = nullptr;
    VeskLanguage language_ = VeskLanguage::en;
    std::unique_ptr<VeskAppMenuController> controller_;
    std::unique_ptr<QMainWindow> window_;
    // The widgets are owned by the central widget, and so by the window; these are only borrowed
    // pointers.
    QLineEdit* line_ = nullptr;
    QPushButton* button_ = nullptr;
    QComboBox* combo_ = nullptr;
    QListWidget* list_ = nullptr;
};

TEST_F(MainMenuTest, BuildsTheApplicationEditAndWindowMenus) {
    // A custom menu lands between Edit and Window.
    build({.appName = "VeskDemo", .customMenus = {VeskCustomMenu("Tools", {})}});
    auto* bar = controller_->mainMenu();
    std::vector<std::string> top;
    for (QAction* a : bar->actions()) top.push_back(plain(a->text()));
    EXPECT_EQ(top, (std::vector<std::string>{"VeskDemo", "Edit", "Tools", "Window"}));
    // No Settings: the feedback item comes first. No "Hide Others" or "Show All" on X11.
    EXPECT_EQ(titles(topMenu(*controller_, 0)),
              (std::vector<std::string>{"Send Feedback & Ideas…", "---", "Hide VeskDemo", "---", "Quit VeskDemo"}));
    // Edit sits at index 1 because no File menu was asked for.
    EXPECT_EQ(titles(topMenu(*controller_, 1)),
              (std::vector<std::string>{"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"}));
    EXPECT_EQ(titles(topMenu(*controller_, 3)),
              (std::vector<std::string>{"Minimize", "Close Window", "---", "Bring All to Front"}));
    // Close Window defaults to Ctrl+W and Redo to Ctrl+Shift+Z.
    EXPECT_EQ(topMenu(*controller_, 3)->actions()[1]->shortcut().toString().toStdString(), "Ctrl+W");
    EXPECT_EQ(topMenu(*controller_, 1)->actions()[1]->shortcut().toString().toStdString(), "Ctrl+Shift+Z");
}

TEST_F(MainMenuTest, SettingsFileAndDuplicateAppearOnlyWhenGiven) {
    int settings = 0;
    // Settings, a File menu and Duplicate are each added only because an option is given here; the
    // File menu pushes Edit to index 2.
    build({.appName = "VeskDemo",
           .onOpenSettings = [&] { ++settings; },
           .fileMenuItems = {VeskMenuElement::item({.title = [] { return std::string("New Thing"); },
                                                    .keyEquivalent = "n",
                                                    .modifiers = Qt::ControlModifier | Qt::AltModifier,
                                                    .action = [] {}})},
           .editOverrides = VeskEditMenuOverrides{.duplicate = [] {}},
           .closeWindowKeyEquivalent = "",
           .closeWindowModifiers = Qt::ControlModifier | Qt::ShiftModifier});
    QMenu* app = topMenu(*controller_, 0);
    EXPECT_EQ(titles(app).front(), "Settings…");
    // Settings takes Ctrl+Comma and is followed by a separator.
    EXPECT_EQ(app->actions()[0]->shortcut().toString().toStdString(), "Ctrl+,");
    EXPECT_EQ(app->actions()[1]->isSeparator(), true);
    EXPECT_EQ(plain(controller_->mainMenu()->actions()[1]->text()), "File");
    EXPECT_EQ(topMenu(*controller_, 1)->actions()[0]->shortcut().toString().toStdString(), "Ctrl+Alt+N");
    // Duplicate is inserted between Paste and Select All.
    EXPECT_EQ(titles(topMenu(*controller_, 2)),
              (std::vector<std::string>{"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Duplicate", "Select All"}));
    EXPECT_TRUE(topMenu(*controller_, 3)->actions()[1]->shortcut().isEmpty()) << "no key: no shortcut";
    // The key pressed on the keyboard must reach onOpenSettings exactly once.
    keys("ctrl+comma");
    EXPECT_EQ(settings, 1);
}

TEST_F(MainMenuTest, OpeningAMenuAfterALanguageChangeRetitlesEverything) {
    int count = 0;
    build({.appName = "VeskDemo",
           .customMenus = {VeskCustomMenu(
               [this] { return veskText("Tools", "Araçlar", std::nullopt, language_); },
               {VeskMenuElement::item({.title = [this] { return veskText("Sharpen", "Keskinleştir", std::nullopt, language_); },
                                       .action = [&] { ++count; }})})}});
    QMenu* edit = topMenu(*controller_, 1);
    open(edit);
    EXPECT_EQ(titles(edit).front(), "Undo");
    // Screenshots go to the output directory for inspection; nothing here compares them.
    server_->screenshot(VeskTest::outputDirectory() / "main-menu-edit-en.png");
    close(edit);

    // Only the field changes; opening a menu is what must pull the new titles for the bar and the
    // menu.
    language_ = VeskLanguage::tr;
    QMenu* tools = topMenu(*controller_, 2);
    open(tools);
    std::vector<std::string> top;
    for (QAction* a : controller_->mainMenu()->actions()) top.push_back(plain(a->text()));
    // The app name stays as given, while Edit, the custom menu and Window are translated.
    EXPECT_EQ(top, (std::vector<std::string>{"VeskDemo", "Düzen", "Araçlar", "Pencere"}));
    EXPECT_EQ(titles(tools), std::vector<std::string>{"Keskinleştir"});
    close(tools);
    open(edit);
    EXPECT_EQ(titles(edit), (std::vector<std::string>{"Geri Al", "Yinele", "---", "Kes", "Kopyala", "Yapıştır",
                                                      "Tümünü Seç"}));
    server_->screenshot(VeskTest::outputDirectory() / "main-menu-edit-tr.png");
    close(edit);
    QMenu* app = topMenu(*controller_, 0);
    open(app);
    EXPECT_EQ(titles(app), (std::vector<std::string>{"Geri Bildirim & Fikir Gönder…", "---",
                                                     "VeskDemo Uygulamasını Gizle", "---",
                                                     "VeskDemo Uygulamasından Çık"}));
    server_->screenshot(VeskTest::outputDirectory() / "main-menu-app-tr.png");
    close(app);
}

TEST_F(MainMenuTest, ARebuiltSubmenuLeavesNoOldBindings) {
    int opened = 0, fired = 0;
    build({.appName = "VeskDemo",
           .customMenus = {VeskCustomMenu(
               "Recent", {VeskMenuElement::submenu([] { return std::string("Open Recent"); },
                                                   [&] {
                                                       ++opened;
                                                       std::vector<VeskMenuElement> items;
                                                       for (int i = 0; i < 1 + opened % 3; ++i)
                                                           items.push_back(VeskMenuElement::item(
                                                               {.title = [i, n = opened] { return "File " + std::to_string(n) + "-" + std::to_string(i); },
                                                                .action = [&] { ++fired; }}));
                                                       return items;
                                                   })})}});
    QMenu* recent = topMenu(*controller_, 2);
    QMenu* sub = recent->actions().front()->menu();
    ASSERT_NE(sub, nullptr);
    // base counts the bindings that do not belong to the submenu's current items; after each
    // rebuild the total must be base plus the new item count, so old items' bindings must be gone.
    const int base = controller_->bindingCount() - static_cast<int>(sub->actions().size());
    // QPointer turns null once the action is deleted, which is how the test sees the first list
    // go.
    QPointer<QAction> old = sub->actions().front();
    for (int round = 0; round < 4; ++round) {
        open(recent);
        // Hover the submenu entry: the submenu opens and is rebuilt.
        const QRect r = recent->actionGeometry(recent->actions().front());
        ASSERT_TRUE(server_->movePointer(recent->mapToGlobal(r.center()).x(), recent->mapToGlobal(r.center()).y()));
        ASSERT_TRUE(VeskTest::waitUntil([&] { return sub->isVisible(); }, 15));
        EXPECT_EQ(controller_->bindingCount(), base + static_cast<int>(sub->actions().size()));
        EXPECT_EQ(titles(sub).front(), "File " + std::to_string(opened) + "-0");
        // The first Escape closes the submenu, then close() takes care of the parent menu and the
        // bar.
        server_->key("Escape");
        close(recent);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(old.isNull()) << "the first list's items are gone";
    EXPECT_EQ(fired, 0);
}

// A rebuilt submenu that holds a submenu of its own: the nested menu and its entries
// go with each rebuild instead of piling up under the parent.
TEST_F(MainMenuTest, ARebuiltSubmenuFreesItsNestedSubmenus) {
    int opened = 0;
    build({.appName = "VeskDemo",
           .customMenus = {VeskCustomMenu(
               "Recent", {VeskMenuElement::submenu(
                             [] { return std::string("Open Recent"); },
                             [&] {
                                 ++opened;
                                 std::vector<VeskMenuElement> inner;
                                 for (int i = 0; i < 3; ++i)
                                     inner.push_back(VeskMenuElement::item(
                                         {.title = [i] { return "Take " + std::to_string(i); }, .action = [] {}}));
                                 // Each build returns a plain item and a nested "Takes" submenu of
                                 // three items; the nested builder returns its own copy of
                                 // `inner`.
                                 return std::vector<VeskMenuElement>{
                                     VeskMenuElement::item({.title = [] { return std::string("Top"); }, .action = [] {}}),
                                     VeskMenuElement::submenu([] { return std::string("Takes"); },
                                                              [inner] { return inner; })};
                             })})}});
    QMenu* recent = topMenu(*controller_, 2);
    QMenu* sub = recent->actions().front()->menu();
    ASSERT_NE(sub, nullptr);
    // The nested menu from the first build, which later rebuilds must destroy.
    QPointer<QMenu> firstNested = sub->actions().back()->menu();
    ASSERT_FALSE(firstNested.isNull());
    const int bindings = controller_->bindingCount();
    // findChildren searches recursively, so these counts include nested menus and their actions
    // parented under the submenu.
    const auto menusAtStart = sub->findChildren<QMenu*>().size();
    const auto actionsAtStart = sub->findChildren<QAction*>().size();
    for (int round = 0; round < 3; ++round) {
        open(recent);
        const QRect r = recent->actionGeometry(recent->actions().front());
        ASSERT_TRUE(server_->movePointer(recent->mapToGlobal(r.center()).x(), recent->mapToGlobal(r.center()).y()));
        ASSERT_TRUE(VeskTest::waitUntil([&] { return sub->isVisible(); }, 15));
        server_->key("Escape");
        close(recent);
        // Posts deferred deletions first, so objects released with deleteLater are really gone
        // before the counts are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Each round opens the submenu at least once, so the builder ran at least three times.
    EXPECT_GE(opened, 3);
    EXPECT_TRUE(firstNested.isNull()) << "the first nested submenu is still alive";
    EXPECT_EQ(sub->findChildren<QMenu*>().size(), menusAtStart) << "nested submenus pile up";
    EXPECT_EQ(sub->findChildren<QAction*>().size(), actionsAtStart) << "entries of old nested submenus pile up";
    EXPECT_EQ(controller_->bindingCount(), bindings);
}

TEST_F(MainMenuTest, HiddenItemsAreDisabledAndTheirShortcutsDoNothing) {
    // One flag drives both the item's isHidden and the divider's hidden check.
    bool hidden = true;
    int hiddenFired = 0, skipFired = 0;
    build({.appName = "VeskDemo",
           .customMenus = {VeskCustomMenu(
               "Tools",
               {VeskMenuElement::item({.title = [] { return std::string("Secret"); },
                                       .keyEquivalent = "k",
                                       .isEnabled = [] { return true; },
                                       .isHidden = [&] { return hidden; },
                                       .action = [&] { ++hiddenFired; }}),
                VeskMenuElement::divider([&] { return hidden; }),
                VeskMenuElement::item({.title = [] { return std::string("Nudge"); },
                                       .keyEquivalent = "j",
                                       .skipWhenEditingText = true,
                                       .action = [&] { ++skipFired; }})})}});
    QMenu* tools = topMenu(*controller_, 2);
    QAction* secret = tools->actions()[0];
    open(tools);
    // Opening the menu runs the checks; a hidden item is both invisible and disabled.
    EXPECT_FALSE(secret->isVisible());
    EXPECT_FALSE(secret->isEnabled());
    EXPECT_FALSE(tools->actions()[1]->isVisible()) << "the divider's hidden check";
    close(tools);

    // A non-editor has the focus, so Ctrl+K is not taken by a text editor.
    focus(button_);
    keys("ctrl+k");
    EXPECT_EQ(hiddenFired, 0) << "a shortcut skips menu validation; the trigger must check";
    // Once the item is no longer hidden, the same shortcut fires it.
    hidden = false;
    keys("ctrl+k");
    EXPECT_EQ(hiddenFired, 1);

    // skipWhenEditingText: off while a text editor has the focus.
    keys("ctrl+j");
    // The button is not a text editor, so the shortcut fires.
    EXPECT_EQ(skipFired, 1);
    focus(line_);
    keys("ctrl+j");
    EXPECT_EQ(skipFired, 1);
    open(tools);
    // The menu entry itself is disabled while the line edit has focus, not just its shortcut.
    EXPECT_FALSE(tools->actions()[2]->isEnabled());
    close(tools);
    focus(combo_);
    keys("ctrl+j");
    EXPECT_EQ(skipFired, 1) << "an editable combo box is a text editor";
}

TEST_F(MainMenuTest, EditCommandsGoToAFocusedTextEditorAndElseToTheApplication) {
    int undos = 0, cuts = 0, duplicates = 0;
    bool canUndo = false;
    // The overrides give the app its own undo, cut and duplicate; canUndo decides whether the
    // app's undo is offered.
    build({.appName = "VeskDemo",
           .editOverrides = VeskEditMenuOverrides{.undo = [&] { ++undos; },
                                                  .canUndo = [&] { return canUndo; },
                                                  .cut = [&] { ++cuts; },
                                                  .duplicate = [&] { ++duplicates; }}});
    QMenu* edit = topMenu(*controller_, 1);
    QAction* undo = edit->actions()[0];

    focus(button_);
    open(edit);
    EXPECT_FALSE(undo->isEnabled()) << "canUndo says no and no editor has the focus";
    close(edit);
    // With the entry disabled, the shortcut does not call the app's undo.
    keys("ctrl+z");
    EXPECT_EQ(undos, 0);

    focus(line_);
    // Types real keystrokes 30 ms apart, so the line edit builds its own undo history.
    ASSERT_TRUE(server_->xdotool({"type", "--delay", "30", "abc"}).ok);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return line_->text() == "abc"; }, 15));
    open(edit);
    EXPECT_TRUE(undo->isEnabled()) << "the editor can undo its typing";
    close(edit);
    focus(line_);
    // With the editor focused, Ctrl+Z goes to the editor and not to the app's undo.
    keys("ctrl+z");
    EXPECT_NE(line_->text().toStdString(), "abc") << "Ctrl+Z undid the typing";
    EXPECT_EQ(undos, 0);

    // Cut from the menu with the editor focused cuts its selection.
    line_->setText("selected words");
    line_->selectAll();
    // Index 3 is Cut: Undo, Redo, separator, Cut.
    edit->actions()[3]->trigger();
    EXPECT_EQ(line_->text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "selected words");
    EXPECT_EQ(cuts, 0);
    // Duplicate is the application's even while an editor has the focus.
    keys("ctrl+d");
    EXPECT_EQ(duplicates, 1);

    // No editor has the focus now, and canUndo says yes, so undo and cut reach the app's handlers.
    focus(button_);
    canUndo = true;
    keys("ctrl+z");
    EXPECT_EQ(undos, 1);
    keys("ctrl+x");
    EXPECT_EQ(cuts, 1);
}

// The standard entries reach any focused widget that takes them, not only editors:
// a focused list selects all and copies its current item, by key and from the menu.
TEST_F(MainMenuTest, StandardEditEntriesReachAFocusedList) {
    build({.appName = "VeskDemo"});
    QMenu* edit = topMenu(*controller_, 1);
    // Finds an Edit entry by its visible title and returns nullptr when none matches.
    const auto entry = [&](const std::string& title) -> QAction* {
        for (QAction* a : edit->actions())
            if (plain(a->text()) == title) return a;
        return nullptr;
    };
    // A click on the first row makes it current and focuses the list.
    const QRect first = list_->visualItemRect(list_->item(0));
    clickAt(list_->viewport()->mapToGlobal(first.center()));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return QApplication::focusWidget() == list_; }, 15));
    // The click selects exactly the first row, Intro.
    ASSERT_EQ(list_->selectedItems().size(), 1);

    open(edit);
    EXPECT_TRUE(entry("Select All")->isEnabled());
    EXPECT_TRUE(entry("Copy")->isEnabled());
    EXPECT_FALSE(entry("Cut")->isEnabled()) << "a list has nothing to cut";
    EXPECT_FALSE(entry("Paste")->isEnabled());
    close(edit);

    // Select All by key must select all three rows.
    keys("ctrl+a");
    EXPECT_TRUE(VeskTest::waitUntil([&] { return list_->selectedItems().size() == 3; }, 5));
    // The clipboard is seeded first, so a stale value cannot satisfy the next check.
    QGuiApplication::clipboard()->setText("before");
    keys("ctrl+c");
    // Copy takes the current row, Intro, even with all three rows selected.
    EXPECT_TRUE(VeskTest::waitUntil([&] { return QGuiApplication::clipboard()->text() == "Intro"; }, 5))
        << QGuiApplication::clipboard()->text().toStdString();

    // From the menu as well.
    list_->clearSelection();
    // NoUpdate makes row 1 (Demo) current without selecting it, so the menu's Select All starts
    // from an empty selection and Copy must copy Demo.
    list_->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    open(edit);
    const QRect all = edit->actionGeometry(entry("Select All"));
    clickAt(edit->mapToGlobal(all.center()));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return list_->selectedItems().size() == 3; }, 5));
    open(edit);
    const QRect copy = edit->actionGeometry(entry("Copy"));
    clickAt(edit->mapToGlobal(copy.center()));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return QGuiApplication::clipboard()->text() == "Demo"; }, 5));

    // A plain button takes none of them.
    focus(button_);
    open(edit);
    // The button takes none of the standard edit commands, so they are disabled.
    EXPECT_FALSE(entry("Select All")->isEnabled());
    EXPECT_FALSE(entry("Copy")->isEnabled());
    close(edit);
}

TEST_F(MainMenuTest, TheLanguageSubmenuChecksExactlyOneEntry) {
    // Following the system makes the system entry the one to be checked at first.
    VeskLanguage::setFollowSystem();
    std::vector<VeskLanguage> chosen;
    build({.appName = "VeskDemo",
           .customMenus = {VeskCustomMenu(
               "View", {VeskMenuElement::languageSubmenu([this] { return language_; },
                                                         [&](VeskLanguage l) {
                                                             chosen.push_back(l);
                                                             language_ = l;
                                                         })})}});
    QMenu* view = topMenu(*controller_, 2);
    QMenu* sub = view->actions().front()->menu();
    // Checked entries are marked by a leading "✓ " in their title.
    auto checked = [&] {
        std::vector<std::string> out;
        for (auto& t : titles(sub))
            if (t.rfind("✓ ", 0) == 0) out.push_back(t);
        return out;
    };
    // Emitting aboutToShow refreshes the entries without opening the menu on screen.
    emit sub->aboutToShow();
    ASSERT_EQ(checked().size(), 1u);
    EXPECT_EQ(checked()[0].find("✓ System Language ("), 0u);
    // The system entry, a divider, then one entry per language.
    EXPECT_EQ(sub->actions().size(), 2u + VeskLanguage::caseCount);

    for (QAction* a : sub->actions())
        if (plain(a->text()) == "Deutsch (German)") a->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], VeskLanguage::de);
    emit sub->aboutToShow();
    EXPECT_EQ(checked(), std::vector<std::string>{"✓ Deutsch (German)"});
    // After choosing German, the system entry's title may be in German or in English, so either
    // prefix is accepted.
    EXPECT_EQ(titles(sub).front().rfind("Systemsprache", 0) == 0 || titles(sub).front().rfind("System Language", 0) == 0,
              true);
    // Leaves the shared current language set to English after the test.
    VeskLanguage::setCurrent(VeskLanguage::en);
}

TEST_F(MainMenuTest, TheWindowMenuListsTheOpenWindowsAndAFloatingPanelThatTakesTheKeyboard) {
    build({.appName = "VeskDemo"});
    // A floating panel that never takes focus by itself, but accepts it when asked.
    VeskOverlayWindow panel({.focusOnRequest = true});
    panel.setWindowTitle("Floating Panel");
    auto* inside = new QPushButton("Record", &panel);
    inside->setFocusPolicy(Qt::TabFocus);
    panel.setGeometry(700, 100, 200, 60);
    panel.show();
    // One that refuses the keyboard is not offered.
    VeskOverlayWindow refusing(VeskOverlayWindow::Options{});
    refusing.setWindowTitle("Refusing Panel");
    refusing.setGeometry(700, 300, 200, 60);
    refusing.show();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return panel.isVisible() && refusing.isVisible(); }, 15));
    // Shown without taking the keyboard.
    EXPECT_TRUE(window_->isActiveWindow());

    // The Window menu is at index 2 because this build has no custom or File menu.
    QMenu* windows = topMenu(*controller_, 2);
    // Refreshes the window list, as opening the menu would.
    emit windows->aboutToShow();
    const auto listed = titles(windows);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Menu host"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Floating Panel"), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "Refusing Panel"), listed.end());
    for (QAction* a : windows->actions())
        if (plain(a->text()) == "Floating Panel") a->trigger();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return panel.isActiveWindow(); }, 15));
    // Tab reaches its button.
    keys("Tab");
    EXPECT_TRUE(VeskTest::waitUntil([&] { return QApplication::focusWidget() == inside; }, 10));
}

} // namespace
