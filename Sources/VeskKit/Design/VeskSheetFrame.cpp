#include "VeskSheetFrame.h"

#include "VeskGlassTokens.h"
#include "VeskGroundBackground.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPointer>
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
            // The dialog has centred itself over its window before it was shown.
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

} // namespace

void attach(QDialog* sheet, const QString& title) {
    // Framed by the window manager: a frameless dialog here could come up with Qt
    // holding an older position than the server's, so pop-ups and pointer mapping
    // went to the wrong spot until the sheet was moved.
    sheet->setWindowFlags(Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    setTitle(sheet, title);
    if (QWidget* parent = sheet->parentWidget()) new SheetFollower(sheet, parent->window());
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
