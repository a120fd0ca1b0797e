/*
 * Builds the File, Edit and product menus on the given menu bar and connects each item to the view
 * model. The product items come from one static table, and the constructor makes one action per
 * entry in the same order, so `action()` and `retitle()` find an entry's action by its index in
 * `commands_`. `retitle()` sets titles whenever the language changes, and `refreshUndo()` sets the
 * undo and redo enabled states whenever the history changes. An application-wide event filter
 * hands the undo, redo and product actions to each other top-level window as it shows, so their
 * shortcuts work there too.
 */
#include "StudioMenuCommands.h"

#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

using Command = StudioMenuCommands::Command;
using StudioShellStyle::menuText;
using StudioShellText::text;

// Built on the first call and shared afterwards. Its order is both the menu order and the index
// into `commands_`, so moving an entry moves its item and the action that `action()` returns.
const std::vector<StudioMenuCommands::Entry>& StudioMenuCommands::productMenu() {
    // The fifth field is set only on the mini HUD entry, so a separator appears above that item
    // alone.
    static const std::vector<Entry> entries = {
        {Command::quickStart, "1-Click Ready (Screen + VeskCam + Mic)", "Tek Tıkla Hazırla (Ekran + VeskCam + Mic)",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)},
        {Command::toggleRecording, "Start / Stop Recording", "Kaydı Başlat / Durdur",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {Command::saveReplay, "Save Instant Replay Clip", "Anlık Klip Kaydet", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)},
        {Command::addChapter, "Add Chapter Marker", "Bölüm İşareti Ekle", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B)},
        // X11 cannot keep our windows out of a capture, so no title claims they are.
        {Command::toggleMiniHUD, "Toggle Floating Mini HUD", "Yüzen Mini Yayın Çubuğu Aç/Kapat",
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H), true},
        {Command::toggleCursorZoom, "Toggle Live Smooth Cursor Zoom", "Canlı Akıllı İmleç Zoom Aç/Kapat",
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z)},
        {Command::toggleScreenDraw, "Toggle Full-Screen Presentation Draw", "Tam Ekran Canlı Sunum Çizimi Aç/Kapat",
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D)},
        {Command::switchLayout, "Switch Easy Mode / Pro Workbench", "Kolay Mod / Pro Stüdyo Geçişi",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {Command::toggleStudioMode, "Toggle Studio Mode (Preview / Program)", "Stüdyo Modu (Önizleme / Program)",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        // No notch here: the teleprompter sits at the top of the screen.
        {Command::togglePrompter, "Toggle VeskCam Top-Screen Teleprompter", "VeskCam Üst Ekran Teleprompter Aç/Kapat",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
        {Command::clearAnnotations, "Clear Canvas Annotations", "Sahne Çizimlerini Temizle",
         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X)},
    };
    return entries;
}

// Static and given the view model, so a caller can run a command without the menus. Each case is a
// single view-model call or a toggle built on one.
void StudioMenuCommands::run(StudioViewModel& vm, Command command) {
    switch (command) {
    case Command::quickStart: vm.quickStartAllCaptureSources(); break;
    case Command::toggleRecording: vm.toggleRecordingWithCountdown(); break;
    case Command::saveReplay: vm.saveInstantReplayClip(); break;
    case Command::addChapter: vm.addChapterMarker(std::nullopt, false); break;
    case Command::toggleMiniHUD: vm.toggleFloatingControlPill(); break;
    case Command::toggleCursorZoom: vm.toggleLiveCursorZoom(); break;
    case Command::toggleScreenDraw: vm.toggleFullScreenDrawOverlay(); break;
    // easyFocus goes to proWorkbench, and any other layout goes back to easyFocus.
    case Command::switchLayout:
        vm.setInterfaceLayout(vm.interfaceLayout() == StudioInterfaceLayout::easyFocus
                                  ? StudioInterfaceLayout::proWorkbench
                                  : StudioInterfaceLayout::easyFocus);
        break;
    case Command::toggleStudioMode:
        vm.toggleStudioMode();
        break;
    // The current visibility decides the direction, so one item both shows and hides the prompter.
    case Command::togglePrompter:
        if (vm.isNotchPrompterVisible()) vm.hideNotchPrompterOverlay();
        else vm.showNotchPrompterOverlay();
        break;
    case Command::clearAnnotations: vm.clearAnnotations(); break;
    }
}

// The file and edit menus start untitled, and every action starts with empty text; `retitle()` at
// the end of the constructor fills them in for the current language.
StudioMenuCommands::StudioMenuCommands(StudioViewModel& viewModel, QWidget* window, QMenuBar* menuBar)
    : QObject(window), vm_(viewModel), window_(window) {
    file_ = StudioShellStyle::makeMenu(menuBar);
    edit_ = StudioShellStyle::makeMenu(menuBar);
    product_ = StudioShellStyle::makeMenu(menuBar);
    product_->setTitle(QStringLiteral("VeskStudio"));   // a fixed literal
    menuBar->addMenu(file_);
    menuBar->addMenu(edit_);
    menuBar->addMenu(product_);

    quit_ = file_->addAction(QString());
    quit_->setShortcut(QKeySequence::Quit);
    quit_->setMenuRole(QAction::QuitRole);
    // Queued, so the quit runs from the event loop after the trigger's handling has returned, not
    // inside the signal emission.
    connect(quit_, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    undo_ = edit_->addAction(QString());
    undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_ = edit_->addAction(QString());
    redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // A focused, writable text editor takes the undo first; the scene history is undone only when
    // no editor took it.
    connect(undo_, &QAction::triggered, this, [this] {
        if (!forwardToTextEditor(true)) vm_.undoSceneEdit();
    });
    connect(redo_, &QAction::triggered, this, [this] {
        if (!forwardToTextEditor(false)) vm_.redoSceneEdit();
    });

    for (const auto& entry : productMenu()) {
        if (entry.dividerBefore) product_->addSeparator();
        QAction* action = product_->addAction(QString());
        action->setShortcut(entry.keys);
        // Each action captures its own command by value and runs it against the live view model.
        connect(action, &QAction::triggered, this, [this, command = entry.command] { run(vm_, command); });
        commands_.push_back(action);
    }
    // The shortcuts work with or without the menu bar on screen (a desktop's global
    // menu takes it away). The canvas undo and the product commands are the
    // application's: they work in every studio window, sheets and the tray popover
    // included, so each window that shows takes them too (a window-modal sheet blocks
    // the studio window's own).
    for (QAction* action : {quit_, undo_, redo_}) window_->addAction(action);
    for (QAction* action : commands_) window_->addAction(action);
    for (QAction* action : applicationActions()) action->setShortcutContext(Qt::ApplicationShortcut);
    // Installed on the application, so the filter sees events for every object; `eventFilter`
    // reacts only to Show.
    qApp->installEventFilter(this);

    studioObserve(this, [this] { retitle(); }, vm_.language);
    studioObserve(this, [this] { refreshUndo(); }, vm_.canUndo, vm_.canRedo);
    // Called directly so that titles and enabled states are correct right after construction,
    // before any change notification.
    retitle();
    refreshUndo();
}

// Undo, redo, then the product actions in table order; quit is left out.
std::vector<QAction*> StudioMenuCommands::applicationActions() const {
    std::vector<QAction*> actions{undo_, redo_};
    actions.insert(actions.end(), commands_.begin(), commands_.end());
    return actions;
}

bool StudioMenuCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* shown = static_cast<QWidget*>(watched);
        // Menus would list the actions as items; tooltips never have the keyboard.
        const Qt::WindowType type = shown->windowType();
        // Skips the main window, which already holds the actions, as well as menus, tooltips and
        // splash screens. The `contains` check below keeps a window that is shown again from
        // getting duplicate actions.
        if (shown->isWindow() && shown != window_ && !qobject_cast<QMenu*>(shown) && type != Qt::ToolTip &&
            type != Qt::SplashScreen) {
            for (QAction* action : applicationActions())
                if (!shown->actions().contains(action)) shown->addAction(action);
        }
    }
    // The base filter lets the event through, so the shown window still receives its Show event.
    return QObject::eventFilter(watched, event);
}

// Linear search over the table; the match's index picks the action from `commands_`. A command
// missing from the table gives nullptr.
QAction* StudioMenuCommands::action(Command command) const {
    const auto& entries = productMenu();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].command == command) return commands_[i];
    return nullptr;
}

// `text` picks the English or Turkish string for the language, and each result passes through
// `menuText`.
void StudioMenuCommands::retitle() {
    const VeskLanguage language = vm_.language();
    file_->setTitle(menuText(text(language, "File", "Dosya")));
    edit_->setTitle(menuText(text(language, "Edit", "Düzen")));
    quit_->setText(menuText(text(language, "Quit VeskStudio", "VeskStudio'dan Çık")));
    undo_->setText(menuText(text(language, "Undo Canvas Edit", "Sahne Değişikliğini Geri Al")));
    redo_->setText(menuText(text(language, "Redo Canvas Edit", "Sahne Değişikliğini Yinele")));
    const auto& entries = productMenu();
    for (std::size_t i = 0; i < entries.size(); ++i) commands_[i]->setText(menuText(text(language, entries[i].en, entries[i].tr)));
}

void StudioMenuCommands::refreshUndo() {
    undo_->setEnabled(vm_.canUndo());
    redo_->setEnabled(vm_.canRedo());
}

// The checks run in order: line edit, rich text edit, plain text edit, spin box. A read-only
// editor returns false, so the scene history handles the undo instead.
bool StudioMenuCommands::forwardToTextEditor(bool undo) const {
    // Text editors take these keys themselves before a shortcut sees them; this
    // covers a menu click or an editor that let the key through.
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        if (line->isReadOnly()) return false;
        undo ? line->undo() : line->redo();
        return true;
    }
    if (auto* edit = qobject_cast<QTextEdit*>(focus)) {
        if (edit->isReadOnly()) return false;
        undo ? edit->undo() : edit->redo();
        return true;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        if (plain->isReadOnly()) return false;
        undo ? plain->undo() : plain->redo();
        return true;
    }
    // A spin box has the focus itself; its inner line edit does the undo, without a read-only
    // check. A spin box without one falls through to false.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) {
        if (auto* line = spin->findChild<QLineEdit*>()) {
            undo ? line->undo() : line->redo();
            return true;
        }
    }
    return false;
}
