#include "VeskSheetFrame.h"

#include "VeskGlassTokens.h"
#include "VeskGroundBackground.h"

#include <QAccessible>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

namespace VeskSheetFrame {

namespace {

// Keeps a sheet with its parent window.
class SheetFollower : public QObject {
public:
    SheetFollower(QDialog* sheet, QWidget* host) : QObject(sheet), sheet_(sheet), host_(host) {
        sheet->installEventFilter(this);
        host->installEventFilter(this);
        hostAt_ = host->pos();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!host_) return false;
        if (watched == sheet_ && event->type() == QEvent::Show && !placed_) {
            // Placed by present() before it was shown, or else centred by the dialog.
            placed_ = true;
            hostAt_ = host_->pos();
        } else if (watched == host_ && event->type() == QEvent::Move) {
            const QPoint moved = host_->pos() - hostAt_;
            hostAt_ = host_->pos();
            if (placed_ && !moved.isNull()) sheet_->move(sheet_->pos() + moved);
        } else if (watched == host_ && event->type() == QEvent::WindowActivate && sheet_->isVisible()) {
            // After the activation is done, else the window manager's focus change wins.
            QTimer::singleShot(0, sheet_, [sheet = sheet_] {
                sheet->raise();
                sheet->activateWindow();
            });
        }
        return false;
    }

private:
    QDialog* sheet_;
    QPointer<QWidget> host_;
    QPoint hostAt_;
    bool placed_ = false;
};

bool takesTab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }

// Gives a window's first named content control the focus each time it is shown.
class ContentOpener : public QObject {
public:
    explicit ContentOpener(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

    QPointer<QWidget> close;
    std::function<std::vector<QWidget*>()> stops;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A window the desktop gives back (restored, another workspace) keeps its focus.
        if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) open();
        return false;
    }

private:
    bool underClose(const QWidget* w) const { return close && (w == close || close->isAncestorOf(w)); }

    // Qt's chain of the window's stops (Tab's order when the window walks no other).
    std::vector<QWidget*> chainStops() const {
        std::vector<QWidget*> out;
        for (QWidget* w = window_->nextInFocusChain(); w && w != window_; w = w->nextInFocusChain())
            if (w->window() == window_ && w->isVisibleTo(window_) && w->isEnabled() && !w->focusProxy() && takesTab(w))
                out.push_back(w);
        return out;
    }

    void open() {
        // Its controls are the stops; a frame the size of the content with no name is none.
        for (QScrollArea* area : window_->findChildren<QScrollArea*>())
            if (area->window() == window_) area->setFocusPolicy(Qt::NoFocus);
        if (close) {
            QWidget* last = nullptr;
            for (QWidget* w = close->nextInFocusChain(); w != close; w = w->nextInFocusChain())
                if (w->window() == window_ && takesTab(w) && !underClose(w)) last = w;
            if (last) QWidget::setTabOrder(last, close);
        }
        for (QWidget* w : stops ? stops() : chainStops()) {
            if (underClose(w)) continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            if (!face || face->text(QAccessible::Name).trimmed().isEmpty()) continue;
            // Set before the window is active: its activation gives the focus here.
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }

    QWidget* window_;
};

} // namespace

void attach(QDialog* sheet, const QString& title) {
    sheet->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    sheet->setWindowModality(Qt::WindowModal);
    setTitle(sheet, title);
    if (QWidget* parent = sheet->parentWidget()) new SheetFollower(sheet, parent->window());
    openOnContent(sheet);
}

void openOnContent(QWidget* window, QWidget* close, std::function<std::vector<QWidget*>()> stops) {
    ContentOpener* opener = nullptr;
    for (QObject* child : window->children())
        if (auto* found = dynamic_cast<ContentOpener*>(child)) opener = found;
    if (!opener) opener = new ContentOpener(window);
    opener->close = close;
    opener->stops = std::move(stops);
}

void present(QDialog* sheet) {
    QWidget* parent = sheet->parentWidget();
    // The place is set before the native window exists, so the window is created there
    // and the window manager keeps it. Left to QDialog (it centres itself in its show
    // event, after the native window exists, and marks the position automatic), the
    // window manager places the sheet, and under openbox Qt may never learn where an
    // undecorated window went: pop-ups and pointer mapping would go astray.
    if (parent && !sheet->testAttribute(Qt::WA_WState_Created) && !sheet->isVisible()) {
        if (!sheet->testAttribute(Qt::WA_Resized)) sheet->adjustSize();
        const QWidget* host = parent->window();
        const QRect over = host->frameGeometry();
        QRect r(QPoint(), sheet->size());
        r.moveTopLeft(QPoint(over.center().x() + 1 - r.width() / 2,
                             over.top() + std::clamp((over.height() - r.height()) / 2, 0, 60)));
        if (const QScreen* screen = host->screen()) {
            const QRect room = screen->availableGeometry();
            r.moveLeft(std::clamp(r.left(), room.left(), std::max(room.left(), room.right() + 1 - r.width())));
            r.moveTop(std::clamp(r.top(), room.top(), std::max(room.top(), room.bottom() + 1 - r.height())));
        }
        sheet->move(r.topLeft());
    }
    sheet->show();
}

void setTitle(QDialog* sheet, const QString& title) {
    sheet->setWindowTitle(title);
    sheet->setAccessibleName(title);
}

void paint(QWidget* sheet, VeskProductPalette palette) {
    QPainter p(sheet);
    p.drawImage(sheet->rect(), VeskGroundBackground::render(sheet->size(), palette, sheet->devicePixelRatioF()));
    p.setPen(VeskGlassTokens::borderStrong());
    p.setBrush(Qt::NoBrush);
    p.drawRect(sheet->rect().adjusted(0, 0, -1, -1));
}

QString scrollStyle() {
    return QStringLiteral(
        "QScrollArea { background: transparent; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

} // namespace VeskSheetFrame
