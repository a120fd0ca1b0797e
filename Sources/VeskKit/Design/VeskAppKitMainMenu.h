#pragma once

#include "VeskLanguage.h"
#include "VeskNotificationCenter.h"

#include <QHash>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

// The kit's main-menu builder: an application describes its menus as data and the
// controller builds a QMenuBar with the application menu, File, Edit, the
// application's own menus and Window, keeps every title in the current language
// (refreshed when a menu is about to show), enables, disables and hides items from
// the application's closures and rebuilds dynamic submenus on each opening.
//
// Shortcuts are written as the menu tables store them: a key string ("z", ",")
// and modifiers, where Qt::ControlModifier stands for Command, Qt::AltModifier for
// Option and Qt::MetaModifier for Control; they show as "Ctrl+Z". A Qt shortcut
// fires without the menu being validated, so every command checks its binding again
// when it fires.

class VeskMenuElement;

struct VeskMenuItemSpec {
    std::function<std::string()> title{};
    std::string keyEquivalent{};            // empty: no shortcut (modifiers ignored)
    Qt::KeyboardModifiers modifiers = Qt::ControlModifier;
    std::function<bool()> isEnabled{};      // absent: always enabled
    std::function<bool()> isHidden{};       // absent: never hidden
    bool skipWhenEditingText = false;     // disabled while a text editor has the focus
    std::function<void()> action{};
};

class VeskMenuElement {
public:
    struct Item : VeskMenuItemSpec {};
    struct Divider {
        std::function<bool()> isHidden{};
    };
    struct Submenu {
        std::function<std::string()> title{};
        std::function<std::vector<VeskMenuElement>()> items{};   // run on every opening
    };

    static VeskMenuElement item(VeskMenuItemSpec spec) { return VeskMenuElement(Item{std::move(spec)}); }
    static VeskMenuElement divider(std::function<bool()> isHidden = {}) { return VeskMenuElement(Divider{std::move(isHidden)}); }
    static VeskMenuElement submenu(std::function<std::string()> title,
                                   std::function<std::vector<VeskMenuElement>()> items) {
        return VeskMenuElement(Submenu{std::move(title), std::move(items)});
    }
    // "Language" / "Dil": the system entry, a divider and every language by English
    // name; the current choice carries "✓ ".
    static VeskMenuElement languageSubmenu(std::function<VeskLanguage()> current,
                                           std::function<void(VeskLanguage)> onSelect);

    const std::variant<Item, Divider, Submenu>& value() const { return value_; }

private:
    template <typename T>
    explicit VeskMenuElement(T v) : value_(std::move(v)) {}
    std::variant<Item, Divider, Submenu> value_;
};

struct VeskCustomMenu {
    std::function<std::string()> title{};
    std::vector<VeskMenuElement> elements;

    VeskCustomMenu(std::function<std::string()> t, std::vector<VeskMenuElement> e)
        : title(std::move(t)), elements(std::move(e)) {}
    VeskCustomMenu(std::string fixedTitle, std::vector<VeskMenuElement> e)
        : title([t = std::move(fixedTitle)] { return t; }), elements(std::move(e)) {}
};

// Closures with which an application takes over Edit commands for its own content.
// While a text editor has the focus, an overridden command (Duplicate excepted) goes
// to the editor instead.
struct VeskEditMenuOverrides {
    std::function<void()> undo{};
    std::function<bool()> canUndo{};
    std::function<void()> redo{};
    std::function<bool()> canRedo{};
    std::function<void()> cut{};
    std::function<void()> copy{};
    std::function<void()> paste{};
    std::function<void()> duplicate{};
    std::function<void()> selectAll{};
};

struct VeskAppMenuOptions {
    std::string appName;
    std::function<VeskLanguage()> language = [] { return VeskLanguage::current(); };
    std::function<std::string()> settingsTitle{};
    std::function<void()> onOpenSettings{};          // the Settings item exists only with it
    std::vector<VeskMenuElement> fileMenuItems{};  // no File menu when empty
    std::optional<VeskEditMenuOverrides> editOverrides{};
    std::vector<VeskCustomMenu> customMenus{};
    std::string closeWindowKeyEquivalent = "w";
    Qt::KeyboardModifiers closeWindowModifiers = Qt::ControlModifier;
};

class VeskAppMenuController : public QObject {
    Q_OBJECT
public:
    explicit VeskAppMenuController(VeskAppMenuOptions options, QObject* parent = nullptr);
    ~VeskAppMenuController() override;

    // The menu bar; the host window takes it (QMainWindow::setMenuBar).
    QMenuBar* mainMenu() const { return mainMenu_.data(); }
    QMenu* windowsMenu() const { return windowsMenu_; }

    // A text editor has the keyboard focus: a line edit, text edit, plain text edit,
    // editable combo box or spin box.
    static bool isTextInputFocused();
    // The widget that takes Edit commands sent "along the responder chain": the focused
    // editor (the inner line edit of a combo or spin box), or null.
    static QWidget* focusedTextTarget();

    // Number of live command bindings (tests: a rebuilt submenu leaves none behind).
    int bindingCount() const { return bindings_.size(); }

private:
    struct Binding {
        std::function<std::string()> title{};
        std::function<bool()> isEnabled{};
        std::function<bool()> isHidden{};
        bool skipWhenEditingText = false;
        std::function<void()> action{};
    };

    QMenu* makeMenu(const std::function<std::string()>& title);
    void appendElements(const std::vector<VeskMenuElement>& elements, QMenu* menu);
    QAction* addCommand(QMenu* menu, Binding binding, const std::string& key, Qt::KeyboardModifiers modifiers);
    QAction* addStandard(QMenu* menu, std::function<std::string()> title, const std::string& key,
                         Qt::KeyboardModifiers modifiers, std::function<void()> action,
                         std::function<bool()> isEnabled = {});
    void populateEditMenu(QMenu* menu);
    static bool allowed(const Binding& binding);
    bool evaluate(QAction* action, const Binding& binding);
    void menuNeedsUpdate(QMenu* menu);
    void retitleMenuBar();
    void menuDidClose(QMenu* menu);
    void unregisterBindings(QMenu* menu);
    void fire(QAction* action);
    std::string text(const char* en, const char* tr) const;

    VeskAppMenuOptions options_;
    QPointer<QMenuBar> mainMenu_;
    QMenu* windowsMenu_ = nullptr;
    QHash<QAction*, Binding> bindings_;
    QHash<QAction*, std::function<bool()>> hiddenChecks_{};
    QHash<QAction*, std::function<std::string()>> titleUpdaters_{};
    QHash<QMenu*, std::function<std::string()>> menuTitleUpdaters_{};
    QHash<QMenu*, std::function<std::vector<VeskMenuElement>()>> dynamicSubmenuBuilders_{};
    QList<QAction*> windowListEntries_;
    VeskObservation languageObservation_;
};

// Starts an application with the kit's main menu on its main window and runs the
// event loop. The delegate (any object the application wants kept alive for the
// process, such as its activation delegate) and the controller are held until exit.
namespace VeskAppKitLauncher {
int run(VeskAppMenuOptions options, std::shared_ptr<QObject> delegate, QMainWindow* window);
VeskAppMenuController* menuController();
} // namespace VeskAppKitLauncher
