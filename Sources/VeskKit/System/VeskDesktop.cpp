/*
 * Carries out the desktop services by thin calls into Qt and the session bus, and by reading the
 * XDG environment. Revealing sends an asynchronous ShowItems call and opens the folder instead
 * only when that call errors or cannot be made. Finding an application searches the application
 * folders in order before asking the binary locator, and launching turns the result into argv
 * through the desktop-entry parser before a detached start.
 */
#include "VeskDesktop.h"

#include "VeskBinaryLocator.h"
#include "VeskChildProcess.h"
#include "VeskDesktopEntry.h"
#include "VeskPaths.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;

namespace VeskDesktop {

bool openPath(const fs::path& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

bool openURL(const std::string& url) {
    // StrictMode rejects an address with invalid characters instead of repairing it, so a
    // malformed string yields false and never reaches a handler.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    return parsed.isValid() && QDesktopServices::openUrl(parsed);
}

void reveal(const fs::path& file, const std::optional<fs::path>& fallbackFolder) {
    // The fallback is settled before the call because the reply lambda captures it by value and
    // may run after this function has returned.
    const fs::path folder = fallbackFolder ? *fallbackFolder : file.parent_path();
    std::error_code ec;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!fs::exists(file, ec) || !bus.isConnected()) {
        openPath(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    // The call is asynchronous with a 5000 ms timeout, so the main thread never blocks on a file
    // manager; a timeout also arrives as an error and opens the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The watcher lives on the heap and deletes itself through deleteLater once the reply or the
    // error has arrived.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* w) {
        if (w->isError()) openPath(folder);   // no file manager answers on the bus
        w->deleteLater();
    });
}

bool moveToTrash(const fs::path& path, std::string* error) {
    QFile file(QString::fromStdString(path.string()));
    if (file.moveToTrash()) return true;
    if (error) *error = file.errorString().toStdString();
    return false;
}

void copyText(const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
}

std::string clipboardText() {
    auto* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
}

std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> out;
    const char* home = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over in favour of HOME, and when neither is usable no
    // user folder is listed.
    if (home && *home == '/') out.push_back(fs::path(home) / "applications");
    else if (const char* h = std::getenv("HOME")) out.push_back(fs::path(h) / ".local/share/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // An unset or empty XDG_DATA_DIRS falls back to the standard pair; empty and relative entries
    // are skipped, so "/opt/share::x:/usr/share" gives /opt/share/applications and
    // /usr/share/applications.
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::stringstream in(list);
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty() && dir.front() == '/') out.push_back(fs::path(dir) / "applications");
    return out;
}

std::optional<fs::path> findApplication(const std::string& desktopEntryName, const std::string& executable) {
    std::error_code ec;
    for (const auto& folder : applicationFolders())
        if (fs::is_regular_file(folder / desktopEntryName, ec)) return folder / desktopEntryName;
    return VeskBinaryLocator::locate(executable, VeskPaths::resourcesDirectory());
}

bool launch(const fs::path& application, const std::vector<std::string>& files) {
    const auto argv = VeskDesktopEntry::commandLine(application, files);
    return !argv.empty() && VeskChildProcess::startDetached(argv);
}

} // namespace VeskDesktop
