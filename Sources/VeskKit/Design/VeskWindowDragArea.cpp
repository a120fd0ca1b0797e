#include "VeskWindowDragArea.h"

#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>


VeskTitlebarDoubleClickAction veskDoubleClickActionFromGnomeSetting(const std::string& raw) {
    std::string value = raw;
    // gsettings prints GVariant text: 'minimize' with quotes and a line feed.
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    if (value == "minimize") return VeskTitlebarDoubleClickAction::minimize;
    if (value == "none") return VeskTitlebarDoubleClickAction::none;
    return VeskTitlebarDoubleClickAction::zoom;
}

VeskTitlebarDoubleClickAction veskDesktopDoubleClickAction() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty()) return VeskTitlebarDoubleClickAction::zoom;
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
    window = window->window();
    if (window->isMaximized()) window->showNormal();
    else window->showMaximized();
}

VeskWindowDragArea::VeskWindowDragArea(QWidget* parent) : QWidget(parent) {}

void VeskWindowDragArea::mousePressEvent(QMouseEvent* event) {
    QWidget* w = window();
    if (!w || w == this || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWindow* handle = w->windowHandle();
    manualMove_ = !(handle && handle->startSystemMove());
    if (manualMove_) pressOffset_ = event->globalPosition().toPoint() - w->frameGeometry().topLeft();
    event->accept();
}

void VeskWindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    if (manualMove_ && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - pressOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void VeskWindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    manualMove_ = false;
    QWidget::mouseReleaseEvent(event);
}

void VeskWindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget* w = window();
    if (!w || w == this || event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    manualMove_ = false;
    switch (veskDesktopDoubleClickAction()) {
    case VeskTitlebarDoubleClickAction::minimize: w->showMinimized(); break;
    case VeskTitlebarDoubleClickAction::none: break;
    case VeskTitlebarDoubleClickAction::zoom: veskZoomWindow(w); break;
    }
    event->accept();
}
