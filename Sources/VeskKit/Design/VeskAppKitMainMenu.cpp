/*
 * Builds a window menu bar with an application menu, an optional File menu, Edit, custom menus and
 * Window, all titled in English or Turkish after the current language. There are two kinds of
 * entries. A Binding holds closures for title, enabled, hidden and skip-while-editing plus an
 * action; it is kept in bindings_ and checked both when its menu opens and again in fire, because
 * a shortcut reaches fire without any menu opening. A standard entry asks its own enabled closure
 * on open and again on trigger. On close, entries are reset to enabled and visible so shortcuts
 * keep firing. Submenus with builders are torn down and rebuilt on every open. Edit commands go to
 * the focused editor, item view or slot owner.
 */
#include "VeskAppKitMainMenu.h"

#include "VeskAppVersion.h"
#include "VeskFeedbackService.h"
#include "VeskText.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

namespace {

// Menu texts treat "&" as a mnemonic mark: texts from outside show it as typed.
QString menuText(const std::string& text) {
    // "Send Feedback & Ideas…" becomes "Send Feedback && Ideas…", so Qt shows the ampersand
    // instead of underlining the next letter.
    return QString::fromStdString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

// "z" with Command -> Ctrl+Z; an upper-case letter adds Shift.
QKeySequence shortcut(const std::string& key, Qt::KeyboardModifiers modifiers) {
    // An empty key gives an empty sequence, which means no shortcut.
    if (key.empty()) return {};
    const QString k = QString::fromStdString(key);
    QString text;
    if (modifiers & Qt::ControlModifier) text += "Ctrl+";
    if (modifiers & Qt::AltModifier) text += "Alt+";
    if (modifiers & Qt::MetaModifier) text += "Meta+";
    // A single upper-case letter implies Shift: "Z" with Ctrl gives "Ctrl+Shift+Z", the same as
    // "z" with Ctrl and Shift.
    if ((modifiers & Qt::ShiftModifier) || (k.size() == 1 && k[0].isUpper())) text += "Shift+";
    // Single characters are upper-cased to match Qt's portable key names ("z" becomes "Z", while
    // "," stays ","); longer names such as "Delete" pass unchanged.
    text += k.size() == 1 ? k.toUpper() : k;
    return QKeySequence::fromString(text, QKeySequence::PortableText);
}

// The focused widget that has the command as a slot of its own (a list's
// selectAll), when no text editor has the focus.
QWidget* focusedSlotOwner(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return nullptr;
    // Only slots without parameters can match: "selectAll" is looked up as "selectAll()".
    const QByteArray signature = QByteArray(slot) + "()";
    return focus->metaObject()->indexOfSlot(signature.constData()) >= 0 ? focus : nullptr;
}

// Sends a standard edit command to whichever focused widget takes it, as the command
// would travel along a responder chain: a text editor, a widget with that slot, or an
// item view, which copies its current item's text.
bool sendToFocusedTarget(const char* slot) {
    if (QWidget* target = VeskAppMenuController::focusedTextTarget()) return QMetaObject::invokeMethod(target, slot);
    if (auto* view = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
        view && view->model() && QByteArray(slot) == "copy") {
        const QModelIndex current = view->currentIndex();
        if (!current.isValid()) return false;
        QGuiApplication::clipboard()->setText(view->model()->data(current, Qt::DisplayRole).toString());
        return true;
    }
    if (QWidget* owner = focusedSlotOwner(slot)) return QMetaObject::invokeMethod(owner, slot);
    return false;
}

// Decides whether a standard edit entry is enabled; it is asked when its menu opens and again on
// every trigger.
bool targetCan(const char* slot) {
    const QByteArray s(slot);
    QWidget* target = VeskAppMenuController::focusedTextTarget();
    if (!target) {
        // Item views copy their current item and select all when they allow a selection.
        if (auto* view = qobject_cast<QAbstractItemView*>(QApplication::focusWidget())) {
            if (!view->model()) return false;
            if (s == "copy") return view->currentIndex().isValid();
            if (s == "selectAll")
                return view->selectionMode() != QAbstractItemView::NoSelection &&
                       view->model()->rowCount(view->rootIndex()) > 0;
        }
        // Any other focused widget, or an item view asked about undo, redo, cut or paste, is
        // enabled only if it owns a parameterless slot of that name.
        return focusedSlotOwner(slot) != nullptr;
    }
    if (auto* line = qobject_cast<QLineEdit*>(target)) {
        if (s == "undo") return line->isUndoAvailable();
        if (s == "redo") return line->isRedoAvailable();
        if (s == "cut") return line->hasSelectedText() && !line->isReadOnly();
        if (s == "copy") return line->hasSelectedText();
        if (s == "paste") return !line->isReadOnly() && !QGuiApplication::clipboard()->text().isEmpty();
        // Other commands, such as selectAll, stay enabled for a line edit.
        return true;
    }
    QTextDocument* doc = nullptr;
    bool readOnly = false, selection = false;
    if (auto* t = qobject_cast<QTextEdit*>(target)) {
        doc = t->document();
        readOnly = t->isReadOnly();
        selection = t->textCursor().hasSelection();
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(target)) {
        doc = p->document();
        readOnly = p->isReadOnly();
        selection = p->textCursor().hasSelection();
    }
    // A target that is neither a line edit nor a text editor is left enabled for every command.
    if (!doc) return true;
    if (s == "undo") return doc->isUndoAvailable();
    if (s == "redo") return doc->isRedoAvailable();
    if (s == "cut") return selection && !readOnly;
    if (s == "copy") return selection;
    // Paste needs non-empty plain text on the clipboard; a clipboard holding only an image counts
    // as nothing to paste.
    if (s == "paste") return !readOnly && !QGuiApplication::clipboard()->text().isEmpty();
    return true;
}

// Lists the shown top-level windows in Qt's order; Hide, Bring All to Front and the Window menu's
// list all read from it.
std::vector<QWidget*> appWindows() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // By type: the type bits overlap (every type includes Qt::Window's bit). A
        // floating tool window that accepts focus is listed too: the keyboard's way in.
        const Qt::WindowType type = w->windowType();
        const bool listed = type == Qt::Window || type == Qt::Dialog ||
                            (type == Qt::Tool && !w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        if (w->isWindow() && w->isVisible() && listed) out.push_back(w);
    }
    return out;
}

} // namespace

// MARK: - Elements

VeskMenuElement VeskMenuElement::languageSubmenu(std::function<VeskLanguage()> current,
                                                 std::function<void(VeskLanguage)> onSelect) {
    // The title is a closure, so the submenu's title follows the language each time it is read.
    auto title = [current] { return veskText("Language", "Dil", std::nullopt, current()); };
    // The submenu is rebuilt from this closure on every open, so the check marks show the state at
    // that moment.
    auto items = [current, onSelect]() {
        const VeskLanguage shown = current();
        const VeskLanguage system = VeskLanguage::systemResolved();
        // While the application follows the system language, only the System Language entry gets a
        // check, even if a listed language equals it.
        const bool followsSystem = VeskLanguage::isFollowingSystem();
        std::vector<VeskMenuElement> out;
        out.push_back(item({.title =
                                [=] {
                                    return std::string(followsSystem ? "✓ " : "") +
                                           veskText("System Language", "Sistem Dili", std::nullopt, shown) + " (" +
                                           std::string(system.nativeName()) + ")";
                                },
                            .keyEquivalent = "",
                            .action =
                                [onSelect] {
                                    // onSelect runs from applyFollowSystem's completion and
                                    // receives the system's resolved language.
                                    VeskLanguage::applyFollowSystem([onSelect] {
                                        if (onSelect) onSelect(VeskLanguage::systemResolved());
                                    });
                                }}));
        out.push_back(divider());
        for (VeskLanguage language : VeskLanguage::sortedCases()) {
            // The check is computed once per build and captured by value into the title closure.
            const bool checked = !followsSystem && language == shown;
            out.push_back(item({.title = [=] { return std::string(checked ? "✓ " : "") + language.displayName(); },
                                .keyEquivalent = "",
                                .action =
                                    [onSelect, language] {
                                        VeskLanguage::setCurrent(language);
                                        if (onSelect) onSelect(language);
                                    }}));
        }
        return out;
    };
    return submenu(title, items);
}

// MARK: - Controller

VeskAppMenuController::VeskAppMenuController(VeskAppMenuOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // The bar is created without a parent; a window that takes it through setMenuBar becomes its
    // owner.
    mainMenu_ = new QMenuBar;
    // The bar is kept inside the window rather than handed to a platform-wide bar.
    mainMenu_->setNativeMenuBar(false);

    // Application menu.
    const std::string appName = options_.appName;
    // The application menu is titled with the plain app name in every language.
    QMenu* app = makeMenu([appName] { return appName; });
    if (options_.onOpenSettings) {
        auto settingsTitle = options_.settingsTitle;
        // Settings appears only when a handler is given; settingsTitle, when set, replaces the
        // translated default. Its shortcut is Ctrl+,.
        addCommand(app,
                   {.title = [this, settingsTitle] { return settingsTitle ? settingsTitle() : text("Settings…", "Ayarlar…"); },
                    .action = options_.onOpenSettings},
                   ",", Qt::ControlModifier);
        app->addSeparator();
    }
    addCommand(app,
               {.title = [this] { return text("Send Feedback & Ideas…", "Geri Bildirim & Fikir Gönder…"); },
                .action =
                    [this] {
                        VeskFeedbackService::openInBrowser(options_.appName,
                                                           VeskAppVersion::current("1.0.0", "100"),
                                                           VeskFeedbackKind::feature, options_.language());
                    }},
               "", {});
    app->addSeparator();
    // X11 has no hiding per application: "Hide" minimises this application's windows,
    // and "Hide Others" / "Show All" have nothing to act on, so they are left out.
    addStandard(app,
                [this, appName] {
                    return veskText("Hide " + appName, appName + " Uygulamasını Gizle", std::nullopt,
                                    options_.language());
                },
                "h", Qt::ControlModifier, [] {
                    // Minimises every listed window, including dialogs and focusable tool windows.
                    for (QWidget* w : appWindows()) w->showMinimized();
                });
    app->addSeparator();
    addStandard(app,
                [this, appName] {
                    return veskText("Quit " + appName, appName + " Uygulamasından Çık", std::nullopt,
                                    options_.language());
                },
                "q", Qt::ControlModifier, [] { QApplication::quit(); });

    // The File menu exists only when items for it are supplied.
    if (!options_.fileMenuItems.empty()) {
        QMenu* file = makeMenu([this] { return text("File", "Dosya"); });
        appendElements(options_.fileMenuItems, file);
    }

    QMenu* edit = makeMenu([this] { return text("Edit", "Düzen"); });
    populateEditMenu(edit);

    // Custom menus sit between Edit and Window, in the order they are given.
    for (const auto& custom : options_.customMenus) {
        QMenu* menu = makeMenu(custom.title);
        appendElements(custom.elements, menu);
    }

    windowsMenu_ = makeMenu([this] { return text("Window", "Pencere"); });
    // Minimize acts only on the active window, so it does nothing while the application has no
    // active window.
    addStandard(windowsMenu_, [this] { return text("Minimize", "Küçült"); }, "m", Qt::ControlModifier, [] {
        if (QWidget* w = QApplication::activeWindow()) w->showMinimized();
    });
    addStandard(windowsMenu_, [this] { return text("Close Window", "Pencereyi Kapat"); },
                options_.closeWindowKeyEquivalent, options_.closeWindowModifiers, [] {
                    if (QWidget* w = QApplication::activeWindow()) w->close();
                });
    windowsMenu_->addSeparator();
    addStandard(windowsMenu_, [this] { return text("Bring All to Front", "Tümünü Öne Getir"); }, "", {}, [] {
        for (QWidget* w : appWindows()) {
            if (w->isMinimized()) w->showNormal();
            w->raise();
        }
        // The list is read again after restoring, and the first window in it receives the focus.
        if (auto all = appWindows(); !all.empty()) all.front()->activateWindow();
    });

    // The bar shows every menu title at once: all follow a language change.
    languageObservation_ = VeskObservation(veskLanguageDidChange, [this](const VeskNotification&) {
        // Queued, so the titles are rewritten from the event loop rather than during the
        // notification's delivery.
        QMetaObject::invokeMethod(this, [this] { retitleMenuBar(); }, Qt::QueuedConnection);
    });
}

// Walks only the bar's top-level menus; a submenu's title is refreshed through titleUpdaters_ when
// its parent opens.
void VeskAppMenuController::retitleMenuBar() {
    for (QAction* top : mainMenu_->actions())
        if (QMenu* menu = top->menu())
            if (auto it = menuTitleUpdaters_.constFind(menu); it != menuTitleUpdaters_.constEnd())
                menu->setTitle(menuText((*it)()));
}

VeskAppMenuController::~VeskAppMenuController() {
    // The host window may already own the bar; a bar nobody took is ours to delete.
    if (mainMenu_ && !mainMenu_->parent()) delete mainMenu_;
}

std::string VeskAppMenuController::text(const char* en, const char* tr) const {
    return veskText(en, tr, std::nullopt, options_.language());
}

// The title closure is registered so that retitleMenuBar and menuNeedsUpdate can recompute it. The
// menu is parented to the bar and is deleted with it.
QMenu* VeskAppMenuController::makeMenu(const std::function<std::string()>& title) {
    auto* menu = new QMenu(menuText(title()), mainMenu_);
    menuTitleUpdaters_.insert(menu, title);
    mainMenu_->addMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuDidClose(menu); });
    return menu;
}

QAction* VeskAppMenuController::addCommand(QMenu* menu, Binding binding, const std::string& key,
                                           Qt::KeyboardModifiers modifiers) {
    // The title is computed once here and refreshed by evaluate each time the menu opens.
    auto* action = new QAction(menuText(binding.title()), menu);
    if (!key.empty()) action->setShortcut(shortcut(key, modifiers));
    if (binding.isHidden) action->setVisible(!binding.isHidden());
    // Triggers, from a click or a shortcut, go through fire, which checks the binding first.
    connect(action, &QAction::triggered, this, [this, action] { fire(action); });
    // Bindings are keyed by action pointer and must be removed, through unregisterBindings, before
    // an action is deleted.
    bindings_.insert(action, std::move(binding));
    menu->addAction(action);
    return action;
}

QAction* VeskAppMenuController::addStandard(QMenu* menu, std::function<std::string()> title, const std::string& key,
                                            Qt::KeyboardModifiers modifiers, std::function<void()> run,
                                            std::function<bool()> isEnabled) {
    auto* action = new QAction(menuText(title()), menu);
    if (!key.empty()) action->setShortcut(shortcut(key, modifiers));
    titleUpdaters_.insert(action, std::move(title));
    if (isEnabled) action->setProperty("veskStandardEnabled", true);
    // The trigger checks isEnabled again because a shortcut can fire without the menu having
    // opened.
    connect(action, &QAction::triggered, this, [run, isEnabled] {
        if (isEnabled && !isEnabled()) return;
        run();
    });
    if (isEnabled) {
        // A standard entry is enabled by asking its target when the menu opens, and is
        // enabled again on close so its shortcut still fires (the trigger asks again).
        connect(menu, &QMenu::aboutToShow, action, [action, isEnabled] { action->setEnabled(isEnabled()); });
        // The action is the context, so these connections end when the action is deleted.
        connect(menu, &QMenu::aboutToHide, action, [action] { action->setEnabled(true); });
    }
    menu->addAction(action);
    return action;
}

void VeskAppMenuController::appendElements(const std::vector<VeskMenuElement>& elements, QMenu* menu) {
    for (const auto& element : elements) {
        const auto& v = element.value();
        // Each element is one of Item, Submenu or Divider; an alternative that matches none of
        // them is skipped.
        if (const auto* item = std::get_if<VeskMenuElement::Item>(&v)) {
            addCommand(menu,
                       {.title = item->title, .isEnabled = item->isEnabled, .isHidden = item->isHidden,
                        .skipWhenEditingText = item->skipWhenEditingText, .action = item->action},
                       item->keyEquivalent, item->modifiers);
        } else if (const auto* sub = std::get_if<VeskMenuElement::Submenu>(&v)) {
            auto* child = new QMenu(menuText(sub->title()), menu);
            // A submenu's title is registered twice: under the menu for its own open, and under
            // its menu action so that the parent's open retitles it.
            menuTitleUpdaters_.insert(child, sub->title);
            titleUpdaters_.insert(child->menuAction(), sub->title);
            // With a builder registered, every later open discards and rebuilds the contents.
            // Building them once here already gives their shortcuts actions to live on before the
            // first open.
            dynamicSubmenuBuilders_.insert(child, sub->items);
            connect(child, &QMenu::aboutToShow, this, [this, child] { menuNeedsUpdate(child); });
            connect(child, &QMenu::aboutToHide, this, [this, child] { menuDidClose(child); });
            appendElements(sub->items(), child);
            menu->addMenu(child);
        } else if (const auto* divider = std::get_if<VeskMenuElement::Divider>(&v)) {
            QAction* separator = menu->addSeparator();
            // A separator's visibility is tracked only when a hidden predicate is supplied, and it
            // is re-checked each time the menu opens.
            if (divider->isHidden) {
                separator->setVisible(!divider->isHidden());
                hiddenChecks_.insert(separator, divider->isHidden);
            }
        }
    }
}

void VeskAppMenuController::populateEditMenu(QMenu* menu) {
    const auto& o = options_.editOverrides;
    // With an override, the entry becomes a Binding through addCommand; without one, it becomes a
    // standard entry that routes the slot to the focused widget and asks targetCan.
    auto entry = [&](const char* en, const char* tr, const char* key, Qt::KeyboardModifiers mods, const char* slot,
                     std::function<void()> overrideFn, std::function<bool()> can = {}) {
        if (overrideFn) {
            Binding b;
            // en and tr point to string literals, which outlive the closure.
            b.title = [this, en, tr] { return text(en, tr); };
            if (can) {
                // Undo and Redo: enabled while an editor has the focus, else as the application says.
                b.isEnabled = [can] { return isTextInputFocused() || can(); };
            }
            b.action = [overrideFn, slot] {
                // A focused editor takes precedence over the override, so Ctrl+Z inside a text
                // field undoes typing rather than calling the application's undo.
                if (isTextInputFocused()) sendToFocusedTarget(slot);
                else overrideFn();
            };
            addCommand(menu, std::move(b), key, mods);
        } else {
            addStandard(menu, [this, en, tr] { return text(en, tr); }, key, mods,
                        [slot] { sendToFocusedTarget(slot); }, [slot] { return targetCan(slot); });
        }
    };
    const bool has = o.has_value();
    // Without overrides, overrideFn is null and the can default goes unused; with an undo override
    // but no canUndo, Undo stays enabled.
    entry("Undo", "Geri Al", "z", Qt::ControlModifier, "undo", has ? o->undo : nullptr,
          has && o->canUndo ? o->canUndo : [] { return true; });
    entry("Redo", "Yinele", "z", Qt::ControlModifier | Qt::ShiftModifier, "redo", has ? o->redo : nullptr,
          has && o->canRedo ? o->canRedo : [] { return true; });
    menu->addSeparator();
    entry("Cut", "Kes", "x", Qt::ControlModifier, "cut", has ? o->cut : nullptr);
    entry("Copy", "Kopyala", "c", Qt::ControlModifier, "copy", has ? o->copy : nullptr);
    entry("Paste", "Yapıştır", "v", Qt::ControlModifier, "paste", has ? o->paste : nullptr);
    // Duplicate exists only with an override and uses Ctrl+D, with no fallback to a focused
    // widget.
    if (has && o->duplicate) {
        auto duplicate = o->duplicate;
        addCommand(menu, {.title = [this] { return text("Duplicate", "Çoğalt"); }, .action = duplicate}, "d",
                   Qt::ControlModifier);
    }
    entry("Select All", "Tümünü Seç", "a", Qt::ControlModifier, "selectAll", has ? o->selectAll : nullptr);
}

// Shared by evaluate, when a menu opens, and by fire, for clicks and shortcuts.
bool VeskAppMenuController::allowed(const Binding& binding) {
    if (binding.isHidden && binding.isHidden()) return false;   // hidden counts as disabled
    // An entry marked skipWhenEditingText is disabled, and its trigger ignored, while any text
    // input has focus.
    if (binding.skipWhenEditingText && isTextInputFocused()) return false;
    return !binding.isEnabled || binding.isEnabled();
}

bool VeskAppMenuController::evaluate(QAction* action, const Binding& binding) {
    action->setText(menuText(binding.title()));
    action->setVisible(!(binding.isHidden && binding.isHidden()));
    return allowed(binding);
}

void VeskAppMenuController::menuNeedsUpdate(QMenu* menu) {
    // The bar is retitled on every open, which also covers a language change that the queued
    // retitle has not yet reached.
    retitleMenuBar();
    if (auto it = menuTitleUpdaters_.constFind(menu); it != menuTitleUpdaters_.constEnd())
        menu->setTitle(menuText((*it)()));
    if (auto it = dynamicSubmenuBuilders_.constFind(menu); it != dynamicSubmenuBuilders_.constEnd()) {
        // Map entries are removed before their actions go, so the maps never hold pointers to
        // deleted actions.
        unregisterBindings(menu);
        const auto actions = menu->actions();
        for (QAction* a : actions) {
            menu->removeAction(a);
            // A nested submenu owns its own action (and its entries): it goes whole.
            if (QMenu* sub = a->menu(); sub && sub->parent() == menu) sub->deleteLater();
            else if (a->parent() == menu) a->deleteLater();
        }
        appendElements((*it)(), menu);
        return;
    }
    for (QAction* action : menu->actions()) {
        if (auto b = bindings_.constFind(action); b != bindings_.constEnd()) {
            // Bound entries get text, visibility and enabled state from their closures.
            action->setEnabled(evaluate(action, *b));
            continue;
        }
        // Standard entries and submenu actions get only their titles refreshed here; their enabled
        // state comes from their own aboutToShow connection.
        if (auto t = titleUpdaters_.constFind(action); t != titleUpdaters_.constEnd()) action->setText(menuText((*t)()));
        if (auto h = hiddenChecks_.constFind(action); h != hiddenChecks_.constEnd()) action->setVisible(!(*h)());
    }
    if (menu == windowsMenu_) {
        // The open windows, as the platform's Window menu lists them.
        for (QAction* a : windowListEntries_) {
            windowsMenu_->removeAction(a);
            a->deleteLater();
        }
        windowListEntries_.clear();
        const auto windows = appWindows();
        // The separator is added only when windows exist, and it is tracked with the entries so
        // the next open removes it too.
        if (!windows.empty()) windowListEntries_.push_back(windowsMenu_->addSeparator());
        for (QWidget* w : windows) {
            QAction* a = windowsMenu_->addAction(menuText(w->windowTitle().toStdString()));
            a->setCheckable(true);
            // The active window's entry is shown checked.
            a->setChecked(w == QApplication::activeWindow());
            // QPointer turns null if the window is destroyed, so the entry then does nothing.
            QPointer<QWidget> target(w);
            connect(a, &QAction::triggered, this, [target] {
                if (!target) return;
                if (target->isMinimized()) target->showNormal();
                target->raise();
                target->activateWindow();
            });
            windowListEntries_.push_back(a);
        }
    }
}

void VeskAppMenuController::menuDidClose(QMenu* menu) {
    // A closed menu's states serve no one; shortcuts need the actions enabled and
    // visible to fire at all, and the binding decides when they do.
    for (QAction* action : menu->actions()) {
        // Only bound entries are reset here; standard entries re-enable themselves through their
        // own aboutToHide connection.
        if (!bindings_.contains(action)) continue;
        action->setEnabled(true);
        action->setVisible(true);
    }
}

// Recurses into nested submenus and clears every map entry keyed by their actions or by the
// submenus themselves.
void VeskAppMenuController::unregisterBindings(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        bindings_.remove(action);
        hiddenChecks_.remove(action);
        titleUpdaters_.remove(action);
        if (QMenu* sub = action->menu()) {
            unregisterBindings(sub);
            menuTitleUpdaters_.remove(sub);
            dynamicSubmenuBuilders_.remove(sub);
        }
    }
}

void VeskAppMenuController::fire(QAction* action) {
    auto it = bindings_.constFind(action);
    if (it == bindings_.constEnd()) return;
    const Binding binding = *it;   // the action may rebuild menus
    // A shortcut reaches here without the menu having been validated. The check
    // leaves the action's states alone: a hidden action's shortcut would stop working.
    if (!allowed(binding)) return;
    // An item may have no action; it is then only checked and does nothing.
    if (binding.action) binding.action();
}

bool VeskAppMenuController::isTextInputFocused() { return focusedTextTarget() != nullptr; }

// Returns the widget that receives text edit commands: the editor itself, an editable combo's line
// edit, or the line edit inside a spin box. Anything else gives null.
QWidget* VeskAppMenuController::focusedTextTarget() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return nullptr;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) return w;
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable()) return combo->lineEdit();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->findChild<QLineEdit*>();
    return nullptr;
}

// MARK: - Launcher

namespace {
// A function-local static keeps the delegate alive from run until the process ends.
std::shared_ptr<QObject>& strongDelegate() {
    static std::shared_ptr<QObject> d;
    return d;
}
std::unique_ptr<VeskAppMenuController>& strongMenuController() {
    static std::unique_ptr<VeskAppMenuController> c;
    return c;
}
} // namespace

namespace VeskAppKitLauncher {

// Holds the delegate, builds the controller and hands its bar to the window, which then owns the
// bar, before running the event loop. The return value is exec's exit code. A QApplication must
// already exist, since the controller creates widgets.
int run(VeskAppMenuOptions options, std::shared_ptr<QObject> delegate, QMainWindow* window) {
    strongDelegate() = std::move(delegate);
    // Assigning a new controller deletes any controller created by an earlier call.
    strongMenuController() = std::make_unique<VeskAppMenuController>(std::move(options));
    if (window) window->setMenuBar(strongMenuController()->mainMenu());
    return QApplication::exec();
}

// Null until run has been called.
VeskAppMenuController* menuController() { return strongMenuController().get(); }

} // namespace VeskAppKitLauncher
