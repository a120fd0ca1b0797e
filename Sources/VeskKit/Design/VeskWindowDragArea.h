#pragma once

#include <QPoint>
#include <QWidget>

#include <string>

// What a double click on a title bar does.
enum class VeskTitlebarDoubleClickAction { zoom, minimize, none };

// The GNOME setting "action-double-click-titlebar" ('toggle-maximize', 'minimize',
// 'none', ...) as one of ours; unknown or missing values zoom.
VeskTitlebarDoubleClickAction veskDoubleClickActionFromGnomeSetting(const std::string& value);
// The desktop's current choice, read with `gsettings get` (a missing tool or schema
// gives zoom). Read at each double click, so a change applies at once.
VeskTitlebarDoubleClickAction veskDesktopDoubleClickAction();

// Zoom: maximise, or back to normal when maximised.
void veskZoomWindow(QWidget* window);

// Any part of a custom header that behaves like a system title bar: pressing and
// dragging past the drag distance moves the window (QWindow::startSystemMove, or a
// plain move where the platform has none); a double click performs the desktop's double-click action.
class VeskWindowDragArea : public QWidget {
    Q_OBJECT
public:
    explicit VeskWindowDragArea(QWidget* parent = nullptr);

    // Off for a sheet's header: a sheet is neither zoomed nor minimised on its own.
    void setDoubleClickFollowsDesktop(bool follows) { doubleClickFollowsDesktop_ = follows; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool doubleClickFollowsDesktop_ = true;
    bool pressed_ = false;
    bool manualMove_ = false;
    QPoint pressGlobal_;
    QPoint pressOffset_;
};
