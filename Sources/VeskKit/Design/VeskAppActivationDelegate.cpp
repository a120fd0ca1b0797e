/*
 * Keeps one running instance per key and user by way of a local socket in the runtime folder. A
 * later launch that manages to connect writes the reopen line and backs off. The first instance
 * listens and turns each reopen line into the reopenRequested signal, followed by a choice between
 * raising the main window and posting the reopen notification. The delegate parents the server, so
 * the activation channel lasts as long as the delegate does. At launch it logs one lifecycle line,
 * then raises the preferred main window 100 ms later.
 */
#include "VeskAppActivationDelegate.h"

#include "VeskAppLogger.h"
#include "VeskNotificationCenter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <sys/utsname.h>

#include <fstream>

namespace {

// The trailing newline lets the server read exactly one line and compare it byte for byte, so a
// peer that writes "reopen" without it is ignored.
constexpr const char* reopenMessage = "reopen\n";

// The type is compared with == on purpose: dialogs, tools and popups all carry the Window bit, and
// only an exact Qt::Window with no parent qualifies.
bool canBeMainWindow(const QWidget* w) {
    if (!w || !w->isWindow()) return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window && !w->testAttribute(Qt::WA_DontShowOnScreen) && !w->parentWidget();
}

// Returns a qualifying window named "studio" as soon as one is met, else the first qualifying one
// in Qt's top-level order, or null when none qualifies.
QWidget* mainWindowCandidate() {
    QWidget* first = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!canBeMainWindow(w)) continue;
        if (w->objectName() == QLatin1String("studio")) return w;
        if (!first) first = w;
    }
    return first;
}

} // namespace

VeskAppActivationDelegate::VeskAppActivationDelegate(QObject* parent) : QObject(parent) {}

QString VeskAppActivationDelegate::socketPath(const QString& key) {
    // Qt makes sure this folder exists, belongs to the user and is 0700.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The runtime location can come back empty, in which case the temp folder is used; key "vesk"
    // gives "<folder>/vesk.activation".
    if (dir.isEmpty()) dir = QDir::tempPath();
    return QDir(dir).filePath(key + QStringLiteral(".activation"));
}

bool VeskAppActivationDelegate::claimSingleInstance(const QString& key) {
    const QString path = socketPath(key);
    {
        // The probe lives in its own block so that its socket is closed before removeServer
        // touches the path.
        QLocalSocket probe;
        probe.connectToServer(path);
        // A connection within 500 ms means another instance serves this path, so this launch
        // passes the reopen line on and reports false.
        if (probe.waitForConnected(500)) {
            probe.write(reopenMessage);
            probe.waitForBytesWritten(1000);
            probe.disconnectFromServer();
            return false;
        }
    }
    // Nobody answers: a socket file left by a crashed instance is stale.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket file to the current user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        // Another instance won the race between our probe and listen: hand over to it.
        QLocalSocket again;
        again.connectToServer(path);
        if (again.waitForConnected(500)) {
            again.write(reopenMessage);
            again.waitForBytesWritten(1000);
            return false;
        }
        return true;   // no activation channel, but the application still runs
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // Several connections can queue before the signal is handled, so all pending ones are
        // drained.
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            // Each peer deletes itself once it disconnects, so no list of peers is kept.
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the one word counts; anything else a peer sends is dropped.
                const QByteArray line = peer->readLine(64);
                if (line == reopenMessage) handleReopenRequest();
                // The server disconnects after the first read, so each connection carries at most
                // one request.
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

void VeskAppActivationDelegate::handleReopenRequest() {
    emit reopenRequested();
    // Visibility is measured at the moment of the request, after the signal's receivers have run.
    applicationShouldHandleReopen(hasVisibleWindows());
}

std::string VeskAppActivationDelegate::resolvedAppName() {
    // The cast fails under a bare QCoreApplication or with no application at all, which leads to
    // the process name.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QString display = QGuiApplication::applicationDisplayName();
        if (!display.isEmpty()) return display.toStdString();
        if (!app->applicationName().isEmpty()) return app->applicationName().toStdString();
    }
    std::ifstream comm("/proc/self/comm");
    std::string process;
    std::getline(comm, process);
    // If /proc/self/comm cannot be read, getline leaves the string empty, so the result can be
    // empty.
    return process;
}

std::string VeskAppActivationDelegate::launchMessage(const std::string& appName, const VeskAppVersion& version) {
    struct utsname u {};
    // If uname fails, the text "unknown kernel" stands in for the release.
    const std::string kernel = uname(&u) == 0 ? u.release : "unknown kernel";
    return appName + " v" + version.shortVersion + " (" + version.buildNumber + ") launched (Linux " + kernel + ")";
}

void VeskAppActivationDelegate::applicationDidFinishLaunching() {
    const std::string name = resolvedAppName();
    VeskAppLogger::shared(name).log(VeskLogLevel::info, "lifecycle",
                                    launchMessage(name, VeskAppVersion::current("1.0.0", "100")));
    // The timer has this object as its context, so it is dropped if the delegate is destroyed
    // within the 100 ms.
    QTimer::singleShot(100, this, [] { bringStudioWindowToFront(); });
}

bool VeskAppActivationDelegate::applicationShouldHandleReopen(bool visible) {
    // The return value is fixed at true, whichever branch runs.
    if (visible) bringStudioWindowToFront();
    else VeskNotificationCenter::shared().post(veskReopenStudioWindow);
    return true;
}

bool VeskAppActivationDelegate::hasVisibleWindows() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible() && !w->isMinimized() && w->windowType() != Qt::ToolTip) return true;
    return false;
}

void VeskAppActivationDelegate::bringStudioWindowToFront() {
    QWidget* w = mainWindowCandidate();
    if (!w) return;
    // Only the minimised bit is cleared, so a maximised or full-screen state survives, and the
    // active bit is added.
    if (w->isMinimized()) w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    w->show();
    w->raise();
    w->activateWindow();
}
