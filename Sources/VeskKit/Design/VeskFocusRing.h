#pragma once

#include <QPointer>
#include <QWidget>

// The keyboard focus drawn around whatever control has it, in every window, so no
// painted control has to draw focus itself. It shows when focus arrives by keyboard
// (Tab, a shortcut, a window opening) and hides on a pointer press, the way a person
// expects: a click does not leave a ring behind. Focus that moves any way but a click
// also scrolls its control into view, whatever moved it there; focus that only comes
// back (its window returns to the front, a pop-up closes) leaves the view as it is.
class VeskFocusRing : public QWidget {
    Q_OBJECT
public:
    // Starts following focus (once; after the QApplication exists).
    static void install();
    // The ring shown now, if any (for tests).
    static VeskFocusRing* shown();
    // The control it surrounds.
    QWidget* target() const { return target_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit VeskFocusRing(QWidget* window);
    void follow(QWidget* target);
    void place();
    void release();

    QPointer<QWidget> target_;
    QList<QPointer<QWidget>> watched_;
    QMetaObject::Connection targetGone_;
    QRect ring_;   // the ring, in this widget's coordinates
};
