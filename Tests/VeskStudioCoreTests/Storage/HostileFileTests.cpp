// Every reader of a file the system loads, faced with what may sit in the file's
// place: a FIFO nobody writes to, a symlink to /dev/zero, a file beyond the
// reader's cap, a folder. None may hang or read without end; each reports it the
// way it reports any unreadable file, and the stores keep it aside, never lose it.
#include "AudioMixerEngine.h"
#include "CamModelFile.h"
#include "CamScriptStore.h"
#include "CamSegmentationModel.h"
#include "HostileFiles.h"
#include "SceneCompositorEngine.h"
#include "StudioLibraryService.h"
#include "StudioPersistenceStore.h"
#include "VeskAppLogger.h"
#include "VeskAtomicFile.h"
#include "VeskCamBridgeService.h"
#include "VeskChecksum.h"
#include "VeskDefaults.h"
#include "VeskDesktopEntry.h"
#include "VeskLaunchAtLogin.h"
#include "VeskLocalizationStore.h"
#include "VeskPaths.h"
#include "VeskRegularFile.h"
#include "VeskReleaseLogReader.h"
#include "VeskSuiteCommandBus.h"
#include "VeskSuiteJSON.h"
#include "VeskSuiteTelemetryBus.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;
using VeskTest::HostileFiles::Kind;

namespace {

// One reader as the table-driven tests see it: file gives the path below a fresh home, place()
// receives cap as the size of the oversized file, and load runs the reader once and says whether
// it refused.
struct Reader {
    const char* name;
    std::uint64_t cap;   // noSizeLimit: the reader takes files of any size
    // Where the reader looks below a fresh folder.
    std::function<fs::path(const fs::path& home)> file;
    // Reads. True when it reported the file the way it reports any unreadable one
    // (an error text, when it gives one, goes to `error`).
    std::function<bool(const fs::path& home, std::string& error)> load;
    // Stores move an unreadable file aside (on the load or the next save); other
    // readers leave it where it is.
    bool keepsAside = false;
    // A save after the refusal, for stores: true when it worked.
    std::function<bool(const fs::path& home)> saveAfter{};
};

// Current wall-clock time, passed to the suite buses together with the 60 limit.
VeskDate now() { return std::chrono::system_clock::now(); }

// Built anew on each call, and every lambda constructs its own store or reader, so no state
// carries from load into saveAfter. Only the first three entries set keepsAside and saveAfter.
std::vector<Reader> readers() {
    return {
        {"project store", StudioPersistenceStore::maxFileBytes,
         [](const fs::path& home) { return home / StudioPersistenceStore::fileName; },
         [](const fs::path& home, std::string& error) {
             // Refusal here needs both the unreadable status and a movedAsidePath, so this store
             // must move the file aside during the load itself.
             auto result = StudioPersistenceStore(home).loadProject();
             error = result.error;
             return result.status == StudioPersistenceStore::LoadStatus::unreadable && result.movedAsidePath;
         },
         true,
         [](const fs::path& home) {
             StudioPersistenceStore store(home);
             // The defaults must save, and a load from the same store must then succeed.
             return store.save(StudioPersistedProject::defaults()).ok && store.load().has_value();
         }},
        {"companion store", CamScriptStore::maxFileBytes,
         [](const fs::path& home) { return CamScriptStore(home).fileURL(); },
         [](const fs::path& home, std::string& error) {
             // Only the status counts at load time; the companion store moves the file aside on
             // the next save, as saveAfter checks.
             auto result = CamScriptStore(home).loadReportingStatus();
             error = result.error;
             return result.status == CamScriptStore::LoadStatus::unreadable;
         },
         true,
         [](const fs::path& home) {
             auto saved = CamScriptStore(home).save(CamPersistedPayload{});
             // The save must report where it moved the old file, and a new store must then load
             // cleanly.
             return saved.ok && saved.movedAsidePath &&
                    CamScriptStore(home).loadReportingStatus().status == CamScriptStore::LoadStatus::loaded;
         }},
        {"user defaults", VeskDefaults::maxFileBytes, [](const fs::path& home) { return home / "defaults.json"; },
         [](const fs::path& home, std::string&) { return !VeskDefaults(home / "defaults.json").value("key"); }, true,
         [](const fs::path& home) {
             // Refusal is a missing value for "key"; the save must write a 1 that a second
             // instance reads back.
             VeskDefaults defaults(home / "defaults.json");
             return defaults.set("key", 1) && VeskDefaults(home / "defaults.json").number("key") == 1.0;
         }},
        {"suite status", VeskSuiteJSON::kMaxFileBytes,
         [](const fs::path& home) { return *VeskSuiteTelemetryBus(home).statusFile(VeskSuiteApp::veskRAM); },
         [](const fs::path& home, std::string&) { return !VeskSuiteTelemetryBus(home).readRAMStatus(now(), 60); }},
        {"suite command", VeskSuiteCommandBus::maxCommandBytes,
         [](const fs::path& home) { return VeskSuiteCommandBus(home).commandFile(VeskSuiteApp::veskCam); },
         [](const fs::path& home, std::string&) {
             // Refusal means no pending command comes back.
             return !VeskSuiteCommandBus(home).peekPendingCommand(VeskSuiteApp::veskCam, now(), 60);
         }},
        {"language pack", VeskLocalizationStore::maxPackFileBytes, [](const fs::path& home) { return home / "de.json"; },
         [](const fs::path& home, std::string& error) {
             // A fresh store's de catalog must start empty, or the case fails before loading,
             // because a non-empty catalog would hide whether the pack was read.
             VeskLocalizationStore store({home});
             if (!store.catalog(VeskLanguage::de)->isEmpty()) return false;
             try {
                 // Refusal means throwing VeskLocalizationError; returning normally counts as a
                 // failure to report.
                 store.loadJSONPack(home / "de.json");
             } catch (const VeskLocalizationError& e) {
                 error = e.what();
                 return true;
             }
             return false;
         }},
        {"release log", VeskReleaseLogReader::maxFileBytes,
         [](const fs::path& home) { return home / VeskReleaseLogReader::resourceName; },
         [](const fs::path& home, std::string&) {
             // An empty result counts as refusal.
             return VeskReleaseLogReader::load(home / VeskReleaseLogReader::resourceName).empty();
         }},
        {"segmentation model", CamSegmentationModel::maxFileBytes,
         [](const fs::path& home) { return home / "model.tflite"; },
         [](const fs::path& home, std::string& error) {
             try {
                 // Refusal is a thrown CamSegmentationError, whose text goes to error.
                 CamSegmentationModel::load(home / "model.tflite");
             } catch (const CamSegmentationError& e) {
                 error = e.what();
                 return true;
             }
             return false;
         }},
        {"user folder list", 64 * 1024, [](const fs::path& home) { return home / "user-dirs.dirs"; },
         [](const fs::path& home, std::string&) {
             // ScopedEnv points XDG_CONFIG_HOME at home for this lambda, so user-dirs.dirs is read
             // from there; refusal is falling back to the home folder's Videos.
             VeskTest::ScopedEnv config("XDG_CONFIG_HOME", home.string());
             return VeskPaths::videosDirectory() == VeskPaths::homeDirectory() / "Videos";
         }},
        {"autostart entry", 64 * 1024,
         [](const fs::path& home) { return home / "autostart" / "com.example.hostile.desktop"; },
         [](const fs::path& home, std::string&) {
             // With the entry refused, the launch-at-login check must report disabled.
             VeskTest::ScopedEnv config("XDG_CONFIG_HOME", home.string());
             return !VeskLaunchAtLogin::isEnabled("com.example.hostile", "/usr/bin/true");
         }},
        {"application entry", 1024 * 1024, [](const fs::path& home) { return home / "com.example.hostile.desktop"; },
         [](const fs::path& home, std::string&) {
             // An empty argument list counts as refusal.
             return VeskDesktopEntry::execArguments(home / "com.example.hostile.desktop").empty();
         }},
        {"image layer", SceneCompositorEngine::maxImageFileBytes, [](const fs::path& home) { return home / "logo.png"; },
         [](const fs::path& home, std::string&) {
             SceneCompositorEngine engine;
             // Refusal means no cached image is produced.
             return !engine.loadCachedImage((home / "logo.png").string(), SceneCompositorEngine::Clock::now());
         }},
        {"sound pad file", AudioMixerEngine::maxSoundFileBytes, [](const fs::path& home) { return home / "pad.wav"; },
         [](const fs::path& home, std::string&) { return !AudioMixerEngine::decodeAudioFile(home / "pad.wav"); }},
        {"library recording", VeskRegularFile::noSizeLimit, [](const fs::path& home) { return home / "take.mp4"; },
         [](const fs::path& home, std::string&) {
             // Both views of the recording must see nothing: no duration, and a scan of home that
             // lists no entries.
             return !StudioLibraryService::mediaDuration(home / "take.mp4") &&
                    StudioLibraryService::scanDirectory(home, false).empty();
         }},
        {"file checksum", VeskRegularFile::noSizeLimit, [](const fs::path& home) { return home / "payload.bin"; },
         [](const fs::path& home, std::string& error) {
             try {
                 // Refusal is a std::filesystem error.
                 VeskChecksum::sha256(home / "payload.bin");
             } catch (const fs::filesystem_error& e) {
                 error = e.what();
                 return true;
             }
             return false;
         }},
        {"application log", VeskRegularFile::noSizeLimit,
         [](const fs::path& home) { return VeskAppLogger("HostileTest", home / "logs").currentLogFileURL(); },
         [](const fs::path& home, std::string&) {
             // The log path is the logger's own current file, so the hostile entry replaces that
             // file.
             VeskAppLogger logger("HostileTest", home / "logs");
             // Writing must return as well as reading, even when the log path is a FIFO.
             logger.info("a line for a log that is not a file", "test");   // must not wait either
             return logger.recentEntries(10, VeskLogLevel::debug).empty();
         }},
    };
}

// Whatever sits at "<file>.unreadable-*" (a moved FIFO or symlink included).
std::vector<fs::path> asideEntries(const fs::path& file) {
    // The match uses rfind at position 0, which tests that the name starts with the prefix.
    std::vector<fs::path> out;
    const std::string prefix = file.filename().string() + ".unreadable-";
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    return out;
}

// Every reader is tried against every hostile kind in its own fresh home; readers without a size
// limit skip the oversized kind, since they have no cap to exceed.
TEST(HostileFiles, NoReaderHangsOrReadsWithoutEnd) {
    for (const Reader& reader : readers()) {
        for (Kind kind : {Kind::fifo, Kind::symlinkToDevZero, Kind::oversized, Kind::folder}) {
            if (kind == Kind::oversized && reader.cap == VeskRegularFile::noSizeLimit) continue;
            SCOPED_TRACE(std::string(reader.name) + ", " + VeskTest::HostileFiles::name(kind));
            const fs::path home = VeskTest::makeTempDirectory("hostile");
            const fs::path file = reader.file(home);
            VeskTest::HostileFiles::place(kind, file, reader.cap);
            // lstat records the entry itself, so for the /dev/zero symlink it gives the link's
            // inode and type rather than the device's.
            struct stat before {};
            ASSERT_EQ(::lstat(file.c_str(), &before), 0);

            bool reported = false;
            std::string error;
            // Any wait on the file fails the test here instead of stalling the run.
            ASSERT_TRUE(VeskTest::HostileFiles::finishesWithoutHanging(
                [&] { reported = reader.load(home, error); }, file))
                << "the load waited on the file";
            EXPECT_TRUE(reported) << error;
            // The error is kept short even when the hostile content is large.
            EXPECT_LT(error.size(), 4096u);

            // Runs before the aside check, because the companion store and defaults move the file
            // aside only on this save.
            if (reader.saveAfter) {
                EXPECT_TRUE(reader.saveAfter(home));
            }
            if (reader.keepsAside) {
                // Kept beside the new file, as it was.
                const auto aside = asideEntries(file);
                ASSERT_EQ(aside.size(), 1u);
                struct stat after {};
                ASSERT_EQ(::lstat(aside[0].c_str(), &after), 0);
                // The same inode and type show that the very entry was renamed, not copied or
                // recreated.
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
            } else {
                struct stat after {};
                // Readers without a store leave the entry in place and untouched, and make no
                // aside copy.
                ASSERT_EQ(::lstat(file.c_str(), &after), 0) << "the file was removed";
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_TRUE(asideEntries(file).empty());
            }
        }
    }
}

// Every name the move could choose is already taken by a dangling symlink; the store must find a
// free name and leave every link as it was.
TEST(HostileFiles, StoresNeverMoveAFileOverAnExistingName) {
    for (const Reader& reader : readers()) {
        if (!reader.keepsAside) continue;
        SCOPED_TRACE(reader.name);
        const fs::path home = VeskTest::makeTempDirectory("aside-links");
        const fs::path file = reader.file(home);
        // Truncated JSON, so the load fails on parsing.
        VeskTest::writeFile(file, "{\"broken\": ");
        // Symlinks to nothing at every name the move could pick for two minutes.
        const auto links = VeskTest::HostileFiles::plantDanglingAsideLinks(file);
        std::string error;
        EXPECT_TRUE(reader.load(home, error)) << error;
        ASSERT_TRUE(reader.saveAfter(home));
        for (const auto& link : links) {
            ASSERT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link), VeskTest::HostileFiles::danglingTarget) << link;
        }
        const auto moved = VeskTest::HostileFiles::movedAsideFiles(file);
        // Exactly one moved file must remain, holding the original bytes.
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(VeskTest::readFile(moved[0]), "{\"broken\": ");
    }
}

TEST(HostileFiles, ErrorsQuotingAHugeFileStayShort) {
    // An unterminated string of 2 MiB: the parser's message quotes all of it.
    const std::string huge = "{\"scripts\": \"" + std::string(2 * 1024 * 1024, 's');
    for (const Reader& reader : readers()) {
        // Readers whose cap is below the payload would refuse it on size before parsing, and
        // readers without a limit never parse it, so only parsers that see all of it run.
        if (reader.cap < huge.size() || reader.cap == VeskRegularFile::noSizeLimit) continue;
        const fs::path home = VeskTest::makeTempDirectory("huge-error");
        const fs::path file = reader.file(home);
        VeskTest::writeFile(file, huge);
        SCOPED_TRACE(reader.name);
        std::string error;
        EXPECT_TRUE(reader.load(home, error));
        EXPECT_LT(error.size(), 4096u) << error.substr(0, 300);
    }

    // The bridge logs what the companion store reports: one short line.
    const fs::path home = VeskTest::makeTempDirectory("huge-bridge");
    // The path where the bridge's companion store looks for its file.
    VeskTest::writeFile(home / "store" / "veskcam-store.json", huge);
    VeskAppLogger logger("HugeErrorTest", home / "logs");
    VeskCamBridgeService bridge(home / "store", logger);
    // The push fails because the store cannot read its file.
    EXPECT_FALSE(bridge.pushToVeskCamStore(CameraAdjustments{}));
    const auto entries = logger.recentEntries(10, VeskLogLevel::error);
    ASSERT_FALSE(entries.empty());
    EXPECT_LT(entries.front().message.size(), 4096u) << entries.front().message.substr(0, 300);
    // The logged message carries the "cannot be read" wording.
    EXPECT_NE(entries.front().message.find("cannot be read"), std::string::npos);
    // The unchanged size shows the bridge did not replace the file it could not read.
    EXPECT_EQ(fs::file_size(home / "store" / "veskcam-store.json"), huge.size());
}

// A script body of exactly maxFileBytes makes the encoded payload larger than the cap, so the save
// is refused before writing.
TEST(HostileFiles, StoresNeverWriteWhatTheirNextLoadWouldRefuse) {
    const fs::path home = VeskTest::makeTempDirectory("over-cap");
    CamScriptStore store(home);
    CamPersistedPayload small;
    // The save result converts to bool: true when the write worked.
    ASSERT_TRUE(store.save(small));
    const std::string before = VeskTest::readFile(store.fileURL());

    CamPersistedPayload big;
    big.scripts = {TeleprompterScript{}};
    big.scripts[0].body = std::string(CamScriptStore::maxFileBytes, 'w');
    auto saved = store.save(big);
    EXPECT_FALSE(saved);
    // The error names the limit as "64 MiB".
    EXPECT_NE(saved.error.find("64 MiB"), std::string::npos) << saved.error;
    // The refused save left the earlier file byte for byte.
    EXPECT_EQ(VeskTest::readFile(store.fileURL()), before);
}

} // namespace
