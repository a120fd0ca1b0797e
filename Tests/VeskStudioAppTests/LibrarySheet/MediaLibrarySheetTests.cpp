// The media library sheet over the real controller and library scan: MP4s made with
// ffmpeg in the test's own videos folder, listed newest first, filtered, copied and
// trashed with clicks on a private X server.
#include "MediaLibrarySheetView.h"
#include "ReplayBufferEngine.h"
#include "StudioPublishedTestWriter.h"
#include "StudioSheetPresenter.h"
#include "StudioSheetTesting.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioVideoRecorder.h"
#include "VeskDesktop.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassTokens.h"
#include "VeskPaths.h"
#include "VeskProcessRunner.h"

#include <QLabel>

#include <fstream>

// The screen is 1600x1000 so the sheet fits at its 980x700 gallery size.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1600, 1000)}, .windowManager = true});

namespace {

namespace fs = std::filesystem;

// A short H.264 file of `seconds` from ffmpeg's test source.
void makeMP4(const fs::path& file, double seconds) {
    // Creates the folder first, since the recordings and clips folders may not exist in the test's
    // home yet.
    fs::create_directories(file.parent_path());
    // Encodes `seconds` of ffmpeg's 160x90 test pattern at 10 fps as yuv420p H.264. The failure
    // message shows ffmpeg's stderr.
    const auto r = VeskProcessRunner::run("/usr/bin/ffmpeg",
                                          {"-v", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=160x90:rate=10", "-t", std::to_string(seconds), "-pix_fmt",
                                           "yuv420p", "-c:v", "libx264", file.string()},
                                          std::nullopt, std::nullopt, true);
    ASSERT_EQ(r.exitCode, 0) << r.stderrString();
}

class LibrarySheetTest : public SheetTest::SheetFixture {
protected:
    void adjustOptions(StudioViewModelOptions& o) override {
        // Free disk space comes from freeBytes_ through a callback. A test can set that value
        // before it opens the sheet.
        o.diskSpace = [this] { return DiskSpaceStatus(freeBytes_); };
    }

    MediaLibrarySheetView* openSheet() {
        return present<MediaLibrarySheetView>(StudioShellSlots::Sheet::library, vm_->showLibrarySheet);
    }

    // Uses the recorder's and the replay engine's own folders, so the files the tests make are
    // where the library scan looks.
    fs::path recordings() const { return StudioVideoRecorder::defaultOutputDirectory(); }
    fs::path clips() const { return ReplayBufferEngine::defaultClipsDirectory(); }

    static QString labelText(QWidget* row, const char* objectName) {
        auto* label = row ? row->findChild<QLabel*>(QString::fromLatin1(objectName)) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }

    // 45,000,000,000 bytes shows as "45 GB" in the subtitle.
    std::int64_t freeBytes_ = 45'000'000'000;
};

} // namespace

TEST_F(LibrarySheetTest, ListsNewestFirstFiltersAndShowsBadgesAndDurations) {
    // Made oldest first: the scan orders by creation time.
    makeMP4(recordings() / "VeskStudio-20250101-100000.mp4", 3);
    VeskTest::writeFile(recordings() / "VeskStudio-20250101-100000.chapters.txt", "00:00 Intro\n00:02 Demo\n");
    makeMP4(clips() / "VeskStudio-Replay-20250101-100500.mp4", 2);
    makeMP4(recordings() / "VeskStudio-20250101-101000.mp4", 1);
    // A non-video file in the same folder must not be listed. That is why the wait below expects
    // three rows, not four.
    VeskTest::writeFile(recordings() / "notes.txt", "not a video");

    MediaLibrarySheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // The scan runs in the background, so the test waits for all three rows.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->shownIDs().size() == 3; }, 20));
    const auto ids = sheet->shownIDs();
    EXPECT_EQ(fs::path(ids[0]).filename(), "VeskStudio-20250101-101000.mp4");
    EXPECT_EQ(fs::path(ids[1]).filename(), "VeskStudio-Replay-20250101-100500.mp4");
    EXPECT_EQ(fs::path(ids[2]).filename(), "VeskStudio-20250101-100000.mp4");

    // Rows: badges, durations and the chapters badge only where a sidecar is.
    QWidget* newest = sheet->rowFor(ids[0]);
    QWidget* clip = sheet->rowFor(ids[1]);
    QWidget* oldest = sheet->rowFor(ids[2]);
    EXPECT_EQ(labelText(newest, "libraryKindBadge"), "REC");
    EXPECT_EQ(labelText(clip, "libraryKindBadge"), "CLIP");
    // The 3, 2 and 1 second files show as 00:03, 00:02 and 00:01.
    EXPECT_EQ(labelText(oldest, "libraryDuration"), "00:03");
    EXPECT_EQ(labelText(clip, "libraryDuration"), "00:02");
    EXPECT_EQ(labelText(newest, "libraryDuration"), "00:01");
    // Only the oldest recording has a .chapters.txt beside it. So only it gets the chapters badge
    // and the copy button.
    EXPECT_EQ(labelText(oldest, "libraryChaptersBadge"), "YT CHAPTERS");
    EXPECT_EQ(labelText(newest, "libraryChaptersBadge"), "<none>");
    EXPECT_NE(SheetTest::SheetFixture::find(oldest, std::string("Copy YouTube chapters")), nullptr);
    EXPECT_EQ(SheetTest::SheetFixture::find(newest, std::string("Copy YouTube chapters")), nullptr);
    EXPECT_TRUE(labelText(clip, "librarySize").endsWith(QStringLiteral("KB")));
    // The header names the folder the recorder really writes to.
    EXPECT_EQ(sheet->subtitleLabel()->text().toStdString(),
              StudioShellText::homeRelativePath(recordings()) + " · Free Disk: 45 GB");

    // Filters, clicked: clips only, then recordings only, order kept.
    click(sheet->filterPicker()->segments()[2]);
    EXPECT_EQ(sheet->shownIDs(), (std::vector<std::string>{ids[1]}));
    click(sheet->filterPicker()->segments()[1]);
    EXPECT_EQ(sheet->shownIDs(), (std::vector<std::string>{ids[0], ids[2]}));
    click(sheet->filterPicker()->segments()[0]);
    EXPECT_EQ(sheet->shownIDs(), ids);

    screenshot(sheet, "library-en-" + std::to_string(sheet->width()) + "x" + std::to_string(sheet->height()));
}

TEST_F(LibrarySheetTest, CopiesTheRecordingsOwnChapterListAndTrashesWithItsSidecars) {
    makeMP4(recordings() / "VeskStudio-20250202-090000.mp4", 1);
    const std::string chapters = "00:00 Intro\n00:42 Live coding\n";
    VeskTest::writeFile(recordings() / "VeskStudio-20250202-090000.chapters.txt", chapters);
    VeskTest::writeFile(recordings() / "VeskStudio-20250202-090000.chapters.json", "[]");
    makeMP4(clips() / "VeskStudio-Replay-20250202-091000.mp4", 1);

    MediaLibrarySheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->shownIDs().size() == 2; }, 20));
    const std::string recording = (recordings() / "VeskStudio-20250202-090000.mp4").string();
    const std::string clip = (clips() / "VeskStudio-Replay-20250202-091000.mp4").string();

    // Puts other text on the clipboard first, so the wait below cannot pass on what was already
    // there.
    VeskDesktop::copyText("something else");
    click(SheetTest::SheetFixture::find(sheet->rowFor(recording), std::string("Copy YouTube chapters")));
    // The copied text must equal the sidecar's contents exactly.
    EXPECT_TRUE(VeskTest::waitUntil([&] { return VeskDesktop::clipboardText() == chapters; }, 10))
        << VeskDesktop::clipboardText();
    EXPECT_TRUE(VeskTest::waitUntil([&] { return vm_->toastMessage().has_value() && !vm_->toastIsError(); }, 5));
    EXPECT_EQ(vm_->toastMessage().value_or(""), "Copied YouTube chapters.");

    // Trash: the row goes at once, the file and both sidecars sit in the Trash with
    // their .trashinfo records.
    click(SheetTest::SheetFixture::find(sheet->rowFor(recording), std::string("Move to Trash")));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->shownIDs() == std::vector<std::string>{clip}; }, 10));
    // Files go to Trash/files under XDG_DATA_HOME, each with a .trashinfo record under Trash/info.
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    EXPECT_FALSE(fs::exists(recording));
    for (const char* name : {"VeskStudio-20250202-090000.mp4", "VeskStudio-20250202-090000.chapters.txt",
                             "VeskStudio-20250202-090000.chapters.json"}) {
        EXPECT_TRUE(fs::exists(trash / "files" / name)) << name;
        const fs::path info = trash / "info" / (std::string(name) + ".trashinfo");
        ASSERT_TRUE(fs::exists(info)) << name;
        EXPECT_NE(VeskTest::readFile(info).find("[Trash Info]"), std::string::npos);
    }
    EXPECT_FALSE(vm_->toastIsError());
}

TEST_F(LibrarySheetTest, EmptyLibraryAndLowSpaceAndEscapeClosesTheSheet) {
    // 2,500,000,000 bytes is set before the sheet opens. It must show as "2.5 GB" in the warning
    // colour.
    freeBytes_ = 2'500'000'000;
    MediaLibrarySheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // The view model reads disk space through the callback, so the test waits for it to report the
    // lowered figure.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->diskSpace().availableBytes == freeBytes_; }, 10));
    settle();
    EXPECT_TRUE(sheet->showsEmptyState());
    EXPECT_EQ(sheet->subtitleLabel()->palette().color(QPalette::WindowText), VeskGlassTokens::warning());
    EXPECT_TRUE(sheet->subtitleLabel()->text().endsWith(QStringLiteral("Free Disk: 2.5 GB")));
    screenshot(sheet, "library-empty-en-780x560");

    // A clip only, filtered to recordings: the same empty state.
    makeMP4(clips() / "VeskStudio-Replay-20250303-120000.mp4", 1);
    // The new clip appears only after Refresh is clicked.
    click(sheet->refreshButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->shownIDs().size() == 1; }, 20));
    EXPECT_FALSE(sheet->showsEmptyState());
    // The recordings filter hides the only clip, so the empty state comes back though the library
    // is not empty.
    click(sheet->filterPicker()->segments()[1]);
    EXPECT_TRUE(sheet->showsEmptyState());

    // The QPointer goes null once the dialog is deleted. This shows that Escape destroyed the
    // sheet, not only hid it.
    QPointer<QDialog> open = sheet;
    escapeCloses(sheet, vm_->showLibrarySheet);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return open.isNull(); }, 10));
}

TEST_F(LibrarySheetTest, GalleryInBothLanguagesAtDefaultAndMinimumSize) {
    makeMP4(recordings() / "VeskStudio-20250404-080000.mp4", 2);
    VeskTest::writeFile(recordings() / "VeskStudio-20250404-080000.chapters.txt", "00:00 Intro\n");
    makeMP4(clips() / "VeskStudio-Replay-20250404-081500-with-a-rather-long-name-for-the-row.mp4", 1);
    for (const VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr}) {
        testSet(vm_->language, language);
        MediaLibrarySheetView* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->shownIDs().size() == 2; }, 20));
        const std::string code = language == VeskLanguage::en ? "en" : "tr";
        // Each language is captured at the default 980x700 and at the sheet's minimum size.
        gallery(sheet, "library-" + code, {QSize(980, 700), StudioSheetPresenter::minimumSize(StudioShellSlots::Sheet::library)});
        // Closes the sheet and drops the presenter, so the next language's pass opens a new sheet.
        testSet(vm_->showLibrarySheet, false);
        EXPECT_TRUE(VeskTest::waitUntil([&] { return presenter_->openSheet(StudioShellSlots::Sheet::library) == nullptr; }, 10));
        presenter_.reset();
    }
}
