/*
 * UI tests for the version-and-logs view and the version badge button. `LogFixture` gives each
 * test a logger writing into its own temporary directory. `makeView` builds and shows a view over
 * that logger, with an optional close callback, fallback release records, resources directory and
 * language. `child` looks up widgets by object name. Tests drive the widgets with QTest clicks and
 * keys, then check `entries()`, `releases()`, clipboard text and label contents. The badge tests
 * open the sheet from the badge and check that each opening starts from default state.
 */
#include "VeskAppLogger.h"
#include "VeskFeedbackButton.h"
#include "VeskGlassButtonStyle.h"
#include "VeskTestSupport.h"
#include "VeskVersionAndLogsView.h"
#include "VeskVersionBadge.h"
#include "VeskVersionBadgeButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QTest>

#include <memory>

namespace {

// `dir` is declared before `logger`, so it is initialised first and the logger is constructed with
// an existing directory.
struct LogFixture {
    std::filesystem::path dir = VeskTest::makeTempDirectory("logs");
    VeskAppLogger logger{"VeskStudio", dir};
};

// Without `onClose` the view is built in its embedded form. When no resources directory is given,
// an empty temporary one is used so no bundled release log is found. The view is resized and shown
// so that visibility and layout checks apply.
std::unique_ptr<VeskVersionAndLogsView> makeView(VeskAppLogger& logger, std::function<void()> onClose = {},
                                                 std::vector<VeskReleaseLogRecord> fallback = {},
                                                 std::optional<std::filesystem::path> resources = std::nullopt,
                                                 VeskLanguage language = VeskLanguage::en) {
    auto view = std::make_unique<VeskVersionAndLogsView>("VeskStudio", VeskAppVersion{"1.4.0", "140"}, logger,
                                                         VeskProductPalette::deepViolet, language, std::move(fallback),
                                                         std::move(onClose));
    view->setResourcesDirectory(resources ? resources : VeskTest::makeTempDirectory("no-resources"));
    view->resize(900, 700);
    view->show();
    return view;
}

// Returns nullptr when no child has that name, which lets tests assert that a widget is absent.
template <typename T = QWidget>
T* child(QWidget* root, const char* name) { return root->findChild<T*>(QString::fromLatin1(name)); }

// Two entries are logged per level, in order from debug to error. A level button shows that level
// and every more severe one, so "level-warn" gives 2 × 2 = 4 entries. Because "error1" is logged
// last, it heads the list under every filter.
TEST(VersionAndLogsView, LevelFilterListsTheChosenLevelsNewestFirst) {
    LogFixture f;
    for (auto level : {VeskLogLevel::debug, VeskLogLevel::info, VeskLogLevel::warn, VeskLogLevel::error})
        for (int i = 0; i < 2; ++i) f.logger.log(level, "test", VeskLogLevels::rawValue(level) + std::to_string(i));
    auto view = makeView(f.logger);
    struct Case {
        const char* button;
        std::vector<VeskLogLevel> levels;
    };
    const Case cases[] = {
        {"level-error", {VeskLogLevel::error}},
        {"level-warn", {VeskLogLevel::warn, VeskLogLevel::error}},
        {"level-info", {VeskLogLevel::info, VeskLogLevel::warn, VeskLogLevel::error}},
        {"level-debug", {VeskLogLevel::debug, VeskLogLevel::info, VeskLogLevel::warn, VeskLogLevel::error}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        QTest::mouseClick(child(view.get(), c.button), Qt::LeftButton);
        std::set<VeskLogLevel> seen;
        for (const auto& e : view->entries()) seen.insert(e.level);
        EXPECT_EQ(seen, std::set<VeskLogLevel>(c.levels.begin(), c.levels.end()));
        EXPECT_EQ(view->entries().size(), c.levels.size() * 2);
        EXPECT_EQ(view->entries().front().message, "error1");   // newest first
        // The chosen level's button must report itself active.
        EXPECT_TRUE(child<VeskGlassButtonStyle>(view.get(), c.button)->isActive());
    }
}

// Entries m0 to m299 are logged. The list keeps the 120 newest, m299 down to m180 (299 − 119).
// Copy puts the 250 newest on the clipboard oldest first, m50 up to m299 (299 − 249), and the
// count of exactly 250 lines rules out a trailing newline. The button label then changes from
// "Copy" to "Copied".
TEST(VersionAndLogsView, ListsAtMost120AndCopiesThe250NewestOldestFirst) {
    LogFixture f;
    for (int i = 0; i < 300; ++i) f.logger.log(VeskLogLevel::info, "bulk", "m" + std::to_string(i));
    auto view = makeView(f.logger);
    ASSERT_EQ(view->entries().size(), 120u);
    EXPECT_EQ(view->entries().front().message, "m299");
    EXPECT_EQ(view->entries().back().message, "m180");
    EXPECT_EQ(view->findChildren<QWidget*>("log-row").size(), 120);

    auto* copy = child<VeskGlassButtonStyle>(view.get(), "copyButton");
    EXPECT_EQ(copy->text(), "Copy");
    QTest::mouseClick(copy, Qt::LeftButton);
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    ASSERT_EQ(lines.size(), 250);
    EXPECT_TRUE(lines.front().endsWith("[bulk] m50")) << lines.front().toStdString();
    EXPECT_TRUE(lines.back().endsWith("[bulk] m299"));
    EXPECT_EQ(copy->text(), "Copied");
}

// With Turkish text, Clear empties the list and deletes the current log file. The empty-state
// label may appear only later, hence the wait. Copying with no entries replaces the clipboard with
// empty text and still shows the confirmation label.
TEST(VersionAndLogsView, ClearEmptiesTheListAndTheFilesAndCopyOfNothingStillConfirms) {
    LogFixture f;
    f.logger.log(VeskLogLevel::warn, "disk", "almost full");
    auto view = makeView(f.logger, {}, {}, std::nullopt, VeskLanguage::tr);
    ASSERT_EQ(view->entries().size(), 1u);
    EXPECT_EQ(child<QLabel>(view.get(), "emptyLog"), nullptr);
    QTest::mouseClick(child(view.get(), "clearButton"), Qt::LeftButton);
    EXPECT_TRUE(view->entries().empty());
    EXPECT_FALSE(std::filesystem::exists(f.logger.currentLogFileURL()));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return child<QLabel>(view.get(), "emptyLog") != nullptr; }));
    EXPECT_EQ(child<QLabel>(view.get(), "emptyLog")->text(), "Filtreye uyan çalışma logu henüz yok.");

    QApplication::clipboard()->setText("previous");
    QTest::mouseClick(child(view.get(), "copyButton"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "");
    EXPECT_EQ(child<VeskGlassButtonStyle>(view.get(), "copyButton")->text(), "Kopyalandı");
}

// The day digit and build number both come from the minor digit of the version; for example,
// "1.3.0" gives day 03 and build 103. This works only for single-digit minor versions.
VeskReleaseLogRecord record(const std::string& app, const std::string& version, std::string summary = "Notes") {
    VeskReleaseLogRecord r;
    r.timestamp = "2026-03-0" + version.substr(2, 1) + "T10:00:00Z";
    r.app = app;
    r.toVersion = version;
    r.toBuild = 100 + std::stoi(version.substr(2, 1));
    r.summary = std::move(summary);
    return r;
}

// The bundled file holds records for "veskstudio", "VeskCam" and "VeskStudio", followed by a line
// that is not JSON. Only 1.3.0 and 1.1.0 are expected, newest line first. So the app name must
// match without regard to case, other apps are dropped, and the unparsable line is skipped.
// Fallback records are used in their given order, even one with an empty summary, and the
// empty-history label appears only when no releases are listed.
TEST(VersionAndLogsView, ReleaseHistoryFromResourcesElseTheFallbackElseTheEmptyText) {
    const auto resources = VeskTest::makeTempDirectory("resources");
    std::string lines;
    for (const auto& r : {record("veskstudio", "1.1.0"), record("VeskCam", "1.2.0"), record("VeskStudio", "1.3.0")})
        lines += r.toJSON().dump() + "\n";
    VeskTest::writeFile(resources / "release-log.jsonl", lines + "not json\n");
    const std::vector<VeskReleaseLogRecord> fallback{record("X", "0.1.0"), record("X", "0.2.0", "")};

    struct Case {
        const char* name;
        std::optional<std::filesystem::path> resources;
        std::vector<VeskReleaseLogRecord> fallback;
        std::vector<std::string> versions;
    };
    const Case cases[] = {
        {"bundled log, last line first", resources, fallback, {"1.3.0", "1.1.0"}},
        {"no bundled log: fallback in order", std::nullopt, fallback, {"0.1.0", "0.2.0"}},
        {"nothing at all", std::nullopt, {}, {}},
    };
    // One logger is shared by all cases, but each case builds a fresh view.
    LogFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView(f.logger, {}, c.fallback, c.resources);
        std::vector<std::string> versions;
        for (const auto& r : view->releases()) versions.push_back(r.toVersion);
        EXPECT_EQ(versions, c.versions);
        EXPECT_EQ(view->findChildren<QWidget*>("release-row").size(), static_cast<int>(c.versions.size()));
        EXPECT_EQ(child<QLabel>(view.get(), "emptyHistory") != nullptr, c.versions.empty());
    }
}

// When a 'T' is present, up to eight characters after it are taken, so "…T03:04:05.678Z" gives
// "03:04:05" and "T1" gives "1". Without a 'T' the first eight characters are taken, and empty
// input gives empty output.
TEST(VersionAndLogsView, TimeColumn) {
    const std::pair<std::string, std::string> cases[] = {
        {"2026-01-02T03:04:05.678Z", "03:04:05"}, {"2026-01-02 03:04:05", "2026-01-"}, {"T1", "1"}, {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(VeskVersionAndLogsView::timeColumn(in), out) << in;
}

// Without a close callback the view has no title or close button, and Escape leaves it visible.
// With a callback, the title names the app, one click on close runs the callback exactly once, and
// the log file label shows the current log file's name.
TEST(VersionAndLogsView, EmbeddedFormHasNoHeaderAndIgnoresEscape) {
    LogFixture f;
    auto embedded = makeView(f.logger);
    EXPECT_EQ(child(embedded.get(), "closeButton"), nullptr);
    EXPECT_EQ(child(embedded.get(), "title"), nullptr);
    QTest::keyClick(embedded.get(), Qt::Key_Escape);
    EXPECT_TRUE(embedded->isVisible());

    int closes = 0;
    auto presented = makeView(f.logger, [&] { ++closes; });
    presented->activateWindow();
    EXPECT_EQ(child<QLabel>(presented.get(), "title")->text(), "VeskStudio · Version & Logs");
    QTest::mouseClick(child(presented.get(), "closeButton"), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(child<QLabel>(presented.get(), "logFileName")->text().toStdString(),
              f.logger.currentLogFileURL().filename().string());
}

// The tooltip always shows version and build in the chosen language. With both trailing flags
// false, the capsule shows only the version and no feedback button exists. With both true, the
// build is added and a compact feature-request feedback button appears.
TEST(VersionBadgeButton, CapsuleTooltipAndFeedbackButton) {
    LogFixture f;
    VeskVersionBadgeButton plain("VeskStudio", {"1.4.0", "140"}, &f.logger, VeskProductPalette::deepViolet,
                                 VeskLanguage::en, false, false);
    EXPECT_EQ(plain.badge()->text(), "v1.4.0");
    EXPECT_EQ(plain.badgeButton()->toolTip(), "Version v1.4.0 (140) — Click to view Release History & Logs");
    EXPECT_EQ(plain.feedbackButton(), nullptr);
    EXPECT_EQ(plain.findChild<VeskFeedbackButton*>(), nullptr);

    VeskVersionBadgeButton full("VeskStudio", {"1.4.0", "140"}, &f.logger, VeskProductPalette::deepViolet,
                                VeskLanguage::tr, true, true);
    EXPECT_EQ(full.badge()->text(), "v1.4.0 (140)");
    EXPECT_EQ(full.badgeButton()->toolTip(), "Sürüm v1.4.0 (140) — Sürüm Geçmişi ve Logları görmek için tıklayın");
    ASSERT_NE(full.feedbackButton(), nullptr);
    EXPECT_EQ(full.feedbackButton()->style(), VeskFeedbackButtonStyle::compactIcon);
    EXPECT_EQ(full.feedbackButton()->kind(), VeskFeedbackKind::feature);
}

TEST(VersionBadgeButton, OpensFreshSheetsThatEscapeCloses) {
    // The process id makes the name unique, so the shared logger for it has no log file yet and
    // the sheet starts with the empty-log label.
    const std::string name = "BadgeApp-" + std::to_string(::getpid());
    QWidget host;
    host.resize(900, 700);
    // Passing a null logger makes the badge use the shared logger registered under `name`. `host`
    // owns the badge as its Qt parent.
    auto* badge = new VeskVersionBadgeButton(name, {"2.0.0", "7"}, nullptr, VeskProductPalette::deepViolet,
                                             VeskLanguage::en, false, true, &host);
    host.show();
    EXPECT_EQ(&badge->logger(), &VeskAppLogger::shared(name));

    QTest::mouseClick(badge->badgeButton(), Qt::LeftButton);
    ASSERT_TRUE(badge->isPresented());
    QDialog* sheet = badge->sheet();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->isVisible(); }));
    EXPECT_GE(sheet->width(), 720);
    EXPECT_GE(sheet->height(), 560);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_NE(sheet->findChild<QLabel*>("emptyLog"), nullptr);   // no log file yet for a new name
    QTest::qWait(50);   // rows added to a visible view show on the next event-loop pass
    // Saves a picture of the open sheet into the test output directory.
    sheet->grab().save(QString::fromStdString((VeskTest::outputDirectory() / "version-sheet.png").string()));

    // Changes the filter and copy state before pressing Escape, so the reopened sheet below can
    // show that none of this state carried over.
    auto* view = badge->sheetContent();
    QTest::mouseClick(view->findChild<QWidget*>("level-error"), Qt::LeftButton);
    QTest::mouseClick(view->findChild<QWidget*>("copyButton"), Qt::LeftButton);
    ASSERT_EQ(view->selectedMinLevel(), VeskLogLevel::error);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(badge->isPresented());

    // Reopening creates new sheet content with default state: debug filter active, no copy toast,
    // and the button reading "Copy". The close button also dismisses the sheet.
    QTest::mouseClick(badge->badgeButton(), Qt::LeftButton);
    ASSERT_TRUE(badge->isPresented());
    EXPECT_EQ(badge->sheetContent()->selectedMinLevel(), VeskLogLevel::debug);
    EXPECT_FALSE(badge->sheetContent()->copiedToast());
    EXPECT_TRUE(badge->sheetContent()->findChild<VeskGlassButtonStyle*>("level-debug")->isActive());
    EXPECT_EQ(badge->sheetContent()->findChild<VeskGlassButtonStyle*>("copyButton")->text(), "Copy");
    QTest::mouseClick(badge->sheetContent()->findChild<QWidget*>("closeButton"), Qt::LeftButton);
    EXPECT_FALSE(badge->isPresented());
}

} // namespace
