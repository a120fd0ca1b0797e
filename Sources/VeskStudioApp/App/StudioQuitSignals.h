#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP end the studio the way quitting does: the handler only
// writes a byte into a pipe, and the event loop reads it and quits the application,
// so the controller's shutdown runs on the main thread as for any other quit.
class StudioQuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object per process.
    explicit StudioQuitSignals(QObject* parent = nullptr);
    ~StudioQuitSignals() override;

    // The signal that arrived last (0 before any).
    static int lastSignal();

private:
    QSocketNotifier* notifier_ = nullptr;
};
