/*
 * Checks how the logger shows its log in the desktop file manager. When an
 * org.freedesktop.FileManager1 service is on the session bus, the current log file goes to its
 * ShowItems method. When there is no log file yet, or no file manager answers, the log folder is
 * opened through the desktop's file URL handler instead. FakeFileManager plays the service on a
 * second bus connection. The LogReveal fixture sends every file URL to an OpenedUrls object for
 * the length of each test, so nothing reaches the real desktop.
 */
#include "PrivateSessionBus.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

// The file manager's name is claimed by one test and must be free in another: each test
// process has a bus of its own.
VESK_TEST_PRIVATE_SESSION_BUS();

// Stands in for the desktop's file manager on the session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Holds the URI list of the last ShowItems call. It stays empty until a call arrives, which is
    // the condition the first test waits on.
    QStringList shownItems;
    // Starts as "unset" so the test can tell an empty startup id that really came over the bus
    // from no call at all.
    QString startupId = QStringLiteral("unset");
public Q_SLOTS:
    // Exported as a D-Bus method through ExportAllSlots, so its name and argument types form the
    // call signature the logger has to match.
    void ShowItems(const QStringList& uris, const QString& startup) {
        shownItems = uris;
        startupId = startup;
    }
};

// Catches what would go to the desktop's default handler.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by the slot name passed to setUrlHandler, so the name must stay
    // "open".
    void open(const QUrl& url) { urls.append(url); }
};

namespace {

bool sessionBusAvailable() {
    // The environment variable says a bus address is configured; isConnected confirms that a
    // connection was actually made.
    return std::getenv("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}

class LogReveal : public testing::Test {
protected:
    // The handler is set up for each test and removed in TearDown, so a file URL never falls
    // through to the real desktop handler.
    void SetUp() override { QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open"); }
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    OpenedUrls opened;
};

TEST_F(LogReveal, SelectsTheCurrentFileThroughTheFileManagerService) {
    VESK_REQUIRE_RIG_SERVICE(sessionBusAvailable(), "the D-Bus session bus");
    // The fake lives on its own connection, so the call really crosses the bus.
    QDBusConnection fmBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fm"));
    ASSERT_TRUE(fmBus.isConnected());
    FakeFileManager fm;
    ASSERT_TRUE(fmBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm,
                                     QDBusConnection::ExportAllSlots));
    // The object is registered before the well-known name, so a caller that finds the name also
    // finds the path.
    ASSERT_TRUE(fmBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    // The space in the path forces the URI sent to ShowItems to be percent-encoded; QUrl must
    // decode it back for the comparison to hold.
    const fs::path dir = VeskTest::makeTempDirectory() / "with space" / "logs";
    VeskAppLogger logger("Reveal App", dir);
    logger.info("something", "c");
    logger.revealInFileManager();
    // The D-Bus call arrives asynchronously, so the test waits for it before reading the fake's
    // fields.
    EXPECT_TRUE(VeskTest::waitUntil([&] { return !fm.shownItems.isEmpty(); }));
    ASSERT_EQ(fm.shownItems.size(), 1);
    EXPECT_EQ(QUrl(fm.shownItems[0]).toLocalFile().toStdString(), logger.currentLogFileURL().string());
    // Expects an empty string rather than the initial "unset", which shows the argument was really
    // sent.
    EXPECT_EQ(fm.startupId, QString());
    EXPECT_TRUE(opened.urls.isEmpty());

    // Releases the name and the object before disconnecting, so the name is free again on this
    // process's bus.
    fmBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    fmBus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-fm"));
}

// Needs no bus. The check runs right after the call without waiting, so the fallback happens
// inside revealInFileManager itself.
TEST_F(LogReveal, OpensTheFolderWhenThereIsNoFileYet) {
    const fs::path dir = VeskTest::makeTempDirectory() / "empty" / "logs";
    VeskAppLogger logger("Reveal Empty", dir);
    logger.revealInFileManager();
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), dir.string());
    EXPECT_TRUE(fs::is_directory(dir)) << "the folder is created so there is something to show";
}

TEST_F(LogReveal, OpensTheFolderWhenNoFileManagerAnswers) {
    VESK_REQUIRE_RIG_SERVICE(sessionBusAvailable(), "the D-Bus session bus");
    auto* bus = QDBusConnection::sessionBus().interface();
    // Activatable names count too, because the bus could start a real file manager on demand and
    // answer the call.
    const auto activatable = bus->activatableServiceNames().value();
    if (bus->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value() ||
        activatable.contains(QStringLiteral("org.freedesktop.FileManager1")))
        GTEST_SKIP() << "a real file manager is on this bus";
    const fs::path dir = VeskTest::makeTempDirectory() / "nofm" / "logs";
    VeskAppLogger logger("Reveal NoFM", dir);
    logger.info("x", "c");
    logger.revealInFileManager();
    // The fallback comes only after the bus call fails, which may be later, so the test waits for
    // it.
    EXPECT_TRUE(VeskTest::waitUntil([&] { return !opened.urls.isEmpty(); }));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), dir.string());
}

} // namespace

#include "VeskLogRevealTests.moc"
