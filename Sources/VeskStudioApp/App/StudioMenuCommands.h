#pragma once

#include <QKeySequence>
#include <QObject>

#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class StudioViewModel;

// The studio's menu commands: File (quit), Edit (the canvas undo and redo, which
// leave Ctrl+Z and Ctrl+Shift+Z to a focused text editor) and the product menu
// "VeskStudio" with its eleven commands and their shortcuts. Titles follow the
// interface language; undo and redo follow the history. The undo, redo and product
// shortcuts are application shortcuts: they work in every window of the studio.
class StudioMenuCommands : public QObject {
    Q_OBJECT
public:
    enum class Command {
        quickStart,
        toggleRecording,
        saveReplay,
        addChapter,
        toggleMiniHUD,
        toggleCursorZoom,
        toggleScreenDraw,
        switchLayout,
        toggleStudioMode,
        togglePrompter,
        clearAnnotations,
    };
    struct Entry {
        Command command;
        const char* en;
        const char* tr;
        QKeySequence keys;
        bool dividerBefore = false;
    };
    // The product menu, in order.
    static const std::vector<Entry>& productMenu();
    // Runs a command as its menu item does.
    static void run(StudioViewModel& viewModel, Command command);

    StudioMenuCommands(StudioViewModel& viewModel, QWidget* window, QMenuBar* menuBar);

    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }
    QAction* quitAction() const { return quit_; }
    QAction* action(Command command) const;
    QMenu* productMenuWidget() const { return product_; }
    QMenu* editMenu() const { return edit_; }
    QMenu* fileMenu() const { return file_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QAction*> applicationActions() const;
    void retitle();
    void refreshUndo();
    // Undo/redo of the focused text editor, when one has the focus; true when it took it.
    bool forwardToTextEditor(bool undo) const;

    StudioViewModel& vm_;
    QWidget* window_;
    QMenu* file_;
    QMenu* edit_;
    QMenu* product_;
    QAction* quit_;
    QAction* undo_;
    QAction* redo_;
    std::vector<QAction*> commands_;
};
