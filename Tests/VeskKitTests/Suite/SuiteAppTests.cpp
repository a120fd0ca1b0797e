// The catalogue of sibling applications: names, installation, running, launching.
#include "SuiteSiblingFixture.h"

#include "VeskPaths.h"
#include "VeskJSON.h"
#include "VeskSuiteApp.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Each row gives one case in the order allCases() must return it; the loop also checks that id()
// equals the raw name and that fromRawValue and a toJSON/fromJSON round trip both give the same
// case back.
TEST(SuiteApp, RowsInOrderWithTheirNames) {
    struct Row {
        VeskSuiteApp app;
        const char* raw;
        const char* bundle;
        const char* symbol;
    } rows[] = {
        {VeskSuiteApp::veskKill, "VeskKill", "com.brennark.veskkill", "xmark.octagon.fill"},
        {VeskSuiteApp::veskRAM, "VeskRAM", "com.brennark.veskram", "memorychip.fill"},
        {VeskSuiteApp::veskPulse, "VeskPulse", "com.brennark.veskpulse", "waveform.path.ecg"},
        {VeskSuiteApp::veskFocus, "VeskFocus", "com.brennark.veskfocus", "timer"},
        {VeskSuiteApp::veskTask, "VeskTask", "com.brennark.vesktask", "checklist.checked"},
        {VeskSuiteApp::veskCam, "VeskCam", "com.brennark.veskcam", "camera.aperture"},
        {VeskSuiteApp::veskMusic, "VeskMusic", "com.brennark.veskmusic", "music.note.list"},
        {VeskSuiteApp::veskMixer, "VeskMixer", "com.brennark.veskmixer", "slider.horizontal.3"},
    };
    const auto& all = VeskSuiteApp::allCases();
    // ASSERT rather than EXPECT, so a size mismatch ends the test before rows[i] is read past its
    // end.
    ASSERT_EQ(all.size(), std::size(rows));
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], rows[i].app);
        EXPECT_EQ(all[i].rawValue(), rows[i].raw);
        EXPECT_EQ(all[i].id(), rows[i].raw);
        EXPECT_EQ(all[i].bundleIdentifier(), rows[i].bundle);
        EXPECT_EQ(all[i].symbolName(), rows[i].symbol);
        EXPECT_EQ(VeskSuiteApp::fromRawValue(rows[i].raw), rows[i].app);
        EXPECT_EQ(VeskSuiteApp::fromJSON(all[i].toJSON()), rows[i].app);
    }
}

TEST(SuiteApp, NamesMatchExactly) {
    // Wrong case, a leading space, the empty string and an unknown name all fail the same two
    // ways: fromRawValue gives an empty result and fromJSON throws VeskJSONError.
    for (const char* text : {"veskram", "VESKRAM", "VeskRam", " VeskRAM", "", "VeskNothing"}) {
        EXPECT_FALSE(VeskSuiteApp::fromRawValue(text)) << text;
        EXPECT_THROW(VeskSuiteApp::fromJSON(text), VeskJSONError) << text;
    }
    // A JSON number is rejected just like a string that names no case.
    EXPECT_THROW(VeskSuiteApp::fromJSON(3), VeskJSONError);
}

TEST(SuiteApp, InstalledLooksAtTheUsersOwnFoldersFirst) {
    const fs::path system = VeskTest::makeTempDirectory("share");
    const fs::path bin = VeskTest::makeTempDirectory("bin");
    // Both variables point at fresh temporary folders, so only files this test writes can be
    // found.
    ScopedEnv dataDirs("XDG_DATA_DIRS", system.string());
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    const VeskSuiteApp app = VeskSuiteApp::veskFocus;
    // The precedence checked below: nothing at first, then an executable on PATH, then a .desktop
    // entry named by the bundle identifier under XDG_DATA_DIRS, then the user's own entry, each
    // winning over the ones before.
    EXPECT_FALSE(app.installedURL());
    EXPECT_FALSE(app.isInstalled());

    // A non-executable file on PATH does not count; an executable one does.
    VeskTest::writeFile(bin / "veskfocus", "#!/bin/true\n");
    // The file exists but is not yet executable, so PATH lookup still finds nothing.
    EXPECT_FALSE(app.installedURL());
    // owner_all adds the execute bit to the very file ignored a moment ago.
    fs::permissions(bin / "veskfocus", fs::perms::owner_all);
    EXPECT_EQ(app.installedURL(), bin / "veskfocus");

    VeskTest::writeFile(system / "applications" / "com.brennark.veskfocus.desktop", "[Desktop Entry]\n");
    EXPECT_EQ(app.installedURL(), system / "applications" / "com.brennark.veskfocus.desktop");

    // The user's own entry beats the system entry written just above.
    InstalledSibling own(app, "/bin/true");
    EXPECT_EQ(app.installedURL(), own.entry());
    EXPECT_TRUE(app.isInstalled());
}

// Each test runs its stand-in siblings under names no other test uses, so test
// processes running side by side do not see each other's.
TEST(SuiteApp, RunningMatchesTheProcessNameOrBundleIdentifierInAnyCase) {
    // With no sibling running yet, the memory utility must not be seen.
    EXPECT_FALSE(VeskSuiteApp(VeskSuiteApp::veskRAM).isRunning());
    {
        RunningSibling ram("VESKRAM");
        EXPECT_TRUE(VeskSuiteApp(VeskSuiteApp::veskRAM).isRunning());
        // The reported pid is that of the child named in upper case, so matching ignores case.
        EXPECT_EQ(VeskSuiteApp(VeskSuiteApp::veskRAM).runningProcessID(), ram.pid());
        EXPECT_FALSE(VeskSuiteApp(VeskSuiteApp::veskPulse).isRunning());
    }
    // Leaving the scope ends the sibling, and the app is no longer seen as running.
    EXPECT_FALSE(VeskSuiteApp(VeskSuiteApp::veskRAM).isRunning());
    // Matched through the bundle identifier, again regardless of case.
    RunningSibling byIdentifier("Com.Brennark.VeskPulse");   // longer than the 15-byte comm
    EXPECT_TRUE(VeskSuiteApp(VeskSuiteApp::veskPulse).isRunning());
}

TEST(SuiteApp, LaunchStartsTheInstalledProgramByArgv) {
    const VeskSuiteApp app = VeskSuiteApp::veskTask;
    EXPECT_FALSE(app.launch()) << "neither running nor installed";

    // The name holds a semicolon and spaces; the file only appears under this exact name if the
    // entry's command is split at its quotes and run directly.
    const fs::path marker = VeskTest::makeTempDirectory() / "started; rm -rf nothing";
    {
        InstalledSibling installed(app, "/usr/bin/touch \"" + marker.string() + "\" %U");
        EXPECT_TRUE(app.launch());
        EXPECT_TRUE(waitForPath(marker)) << "the quoted argument reached the program whole, without a shell";
    }
    {
        // An entry whose program does not exist makes launch report failure instead of success.
        InstalledSibling broken(app, "/nonexistent/vesktask");
        EXPECT_FALSE(app.launch()) << "a program that cannot start is a failed launch";
    }
}

TEST(SuiteApp, LaunchOfARunningSiblingHandsOverToIt) {
    const VeskSuiteApp app = VeskSuiteApp::veskKill;
    // Running under its process name without any installed entry.
    RunningSibling running("veskkill");
    EXPECT_TRUE(app.launch()) << "running but not installed: nothing to start, still reachable";
    const fs::path marker = VeskTest::makeTempDirectory() / "shown";
    // Once an entry exists, a second launch runs its command, and the touched marker shows it ran.
    InstalledSibling installed(app, "/usr/bin/touch " + marker.string());
    EXPECT_TRUE(app.launch());
    EXPECT_TRUE(waitForPath(marker)) << "a second start asks the running instance to show itself";
}
