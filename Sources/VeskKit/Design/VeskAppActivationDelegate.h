#pragma once

#include "VeskAppVersion.h"

#include <QObject>
#include <QString>

#include <string>

class QLocalServer;
class QWidget;

// Posted on VeskNotificationCenter::shared() when the application is reopened with
// no visible window: the owner of the main window recreates and raises it.
inline constexpr const char* veskReopenStudioWindow = "com.brennark.reopenStudioWindow";

// Makes a windowed utility behave like one foreground application: one instance per
// user (a second launch hands "reopen" to the running one over a user-only local
// socket and exits), one lifecycle log line at launch, the main window brought to
// the front shortly after launch and on every reopen.
class VeskAppActivationDelegate : public QObject {
    Q_OBJECT
public:
    explicit VeskAppActivationDelegate(QObject* parent = nullptr);

    // Becomes the running instance for `key` (true), or hands "reopen" to the
    // instance already running and returns false: the caller then exits.
    bool claimSingleInstance(const QString& key);
    // The socket's full path: the user's runtime folder (0700) and "<key>.activation".
    static QString socketPath(const QString& key);

    // Logs the launch and brings the main window to the front 0.1 s later.
    void applicationDidFinishLaunching();
    // Raises the main window when one is visible, else posts veskReopenStudioWindow.
    // Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Whether any window of the application (panels included) is on screen now.
    static bool hasVisibleWindows();

    // The first top-level window that can be the main window (tool windows, popups
    // and dialogs never qualify; "studio" is preferred), de-minimised, raised and
    // activated. Nothing when none qualifies.
    static void bringStudioWindowToFront();

    // The application's display name, its name, then the process name.
    static std::string resolvedAppName();
    // "<name> v<short> (<build>) launched (Linux <kernel release>)".
    static std::string launchMessage(const std::string& appName, const VeskAppVersion& version);

signals:
    void reopenRequested();

private:
    void handleReopenRequest();
    QLocalServer* server_ = nullptr;
};
