/*
 * Gives a custom header the behaviour of a system title bar. A press records where the pointer
 * grabbed the window. Once a move crosses the platform drag distance, the drag goes to the window
 * manager through startSystemMove; if that is refused, the window is moved by hand until release.
 * A double click reads the desktop's current title-bar action through gsettings and then
 * minimises, zooms or does nothing. veskZoomWindow toggles between maximised and normal.
 */
#include "VeskWindowDragArea.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>


VeskTitlebarDoubleClickAction veskDoubleClickActionFromGnomeSetting(const std::string& raw) {
    // Trailing line feeds and spaces are removed first, then one pair of surrounding single
    // quotes, so 'none' followed by a line feed compares as none.
    std::string value = raw;
    // gsettings prints GVariant text: 'minimize' with quotes and a line feed.
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    if (value == "minimize") return VeskTitlebarDoubleClickAction::minimize;
    if (value == "none") return VeskTitlebarDoubleClickAction::none;
    // Every other value, such as 'toggle-maximize', falls back to zoom.
    return VeskTitlebarDoubleClickAction::zoom;
}

VeskTitlebarDoubleClickAction veskDesktopDoubleClickAction() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty()) return VeskTitlebarDoubleClickAction::zoom;
    // The call blocks the calling thread for up to 1.5 s. A timeout, crash or non-zero exit each
    // yield zoom, and a process still running is killed and given 0.5 s to end before QProcess is
    // destroyed.
    QProcess p;
    p.start(tool, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.wm.preferences"),
                   QStringLiteral("action-double-click-titlebar")});
    // A missing schema makes gsettings fail with a message: that reads as zoom.
    if (!p.waitForFinished(1500) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(500);
        }
        return VeskTitlebarDoubleClickAction::zoom;
    }
    return veskDoubleClickActionFromGnomeSetting(p.readAllStandardOutput().toStdString());
}

void veskZoomWindow(QWidget* window) {
    if (!window) return;
    // The top-level is resolved first, so passing any widget inside a window maximises or restores
    // that window.
    window = window->window();
    if (window->isMaximized()) window->showNormal();
    else window->showMaximized();
}

VeskWindowDragArea::VeskWindowDragArea(QWidget* parent) : QWidget(parent) {}

void VeskWindowDragArea::mousePressEvent(QMouseEvent* event) {
    QWidget* w = window();
    // Only left presses on a widget that is not itself the top-level start tracking; anything else
    // gets QWidget's default handling.
    if (!w || w == this || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The move starts once the pointer travels: handing the press to the window
    // manager at once would swallow the second click of a double click.
    pressed_ = true;
    manualMove_ = false;
    pressGlobal_ = event->globalPosition().toPoint();
    // pressOffset_ is taken from the frame's top-left, the same point move() positions, so a
    // manual move keeps the grabbed spot under the pointer.
    pressOffset_ = pressGlobal_ - w->frameGeometry().topLeft();
    event->accept();
}

void VeskWindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    QWidget* w = window();
    const QPoint global = event->globalPosition().toPoint();
    if (!manualMove_) {
        // Until the pointer has travelled the drag distance (Manhattan length) nothing moves, so
        // jitter between the two clicks of a double click starts no move.
        if ((global - pressGlobal_).manhattanLength() < QApplication::startDragDistance()) return;
        QWindow* handle = w->windowHandle();
        // Once startSystemMove succeeds the window manager handles the rest of the drag; clearing
        // pressed_ makes later moves fall through to QWidget.
        if (handle && handle->startSystemMove()) {
            pressed_ = false;   // the window manager has the pointer now
            return;
        }
        manualMove_ = true;   // no window manager move here: follow the pointer ourselves
    }
    // On a manual move the frame follows the pointer, keeping pressOffset_ between its top-left
    // and the pointer.
    w->move(global - pressOffset_);
    event->accept();
}

void VeskWindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    manualMove_ = false;
    QWidget::mouseReleaseEvent(event);
}

void VeskWindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget* w = window();
    if (!w || w == this || event->button() != Qt::LeftButton || !doubleClickFollowsDesktop_) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The first click of the pair set pressed_; clearing it stops a later move from dragging the
    // window after the action runs.
    pressed_ = false;
    manualMove_ = false;
    switch (veskDesktopDoubleClickAction()) {
    case VeskTitlebarDoubleClickAction::minimize: w->showMinimized(); break;
    case VeskTitlebarDoubleClickAction::none: break;
    case VeskTitlebarDoubleClickAction::zoom: veskZoomWindow(w); break;
    }
    event->accept();
}
