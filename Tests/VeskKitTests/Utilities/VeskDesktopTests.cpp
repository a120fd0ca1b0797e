/*
 * Tests for reading and using desktop entries. The Exec line is expanded with the given files in
 * place of its field codes, and an entry placed in the test home's applications folder is found
 * and launched. Moving to the trash and a clipboard round trip are also covered.
 */
#include "VeskDesktop.h"
#include "VeskDesktopEntry.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

TEST(VeskDesktop, ExecLinesTakeTheFilesInPlaceOfTheFileCode) {
    const fs::path dir = VeskTest::makeTempDirectory("apps");
    struct Case {
        std::string exec;
        std::vector<std::string> files;
        std::vector<std::string> argv;
    };
    // Each case shows a rule. %f takes only the first file, while %U inserts every file as its own
    // argument in place. %i and %c vanish, "%%" becomes "%", and %F with no files adds nothing. A
    // %f inside a word is dropped, and the file goes to the later %u.
    const Case cases[] = {
        {"veskconvert %f", {"/a b.mp4"}, {"veskconvert", "/a b.mp4"}},
        {"veskconvert %f", {"/a.mp4", "/b.mp4"}, {"veskconvert", "/a.mp4"}},
        {"\"/opt/Vesk Convert/run\" --open %U --new", {"/x.mp4", "/y.mp4"},
         {"/opt/Vesk Convert/run", "--open", "/x.mp4", "/y.mp4", "--new"}},
        {"tool %i %c 100%% %F", {}, {"tool", "100%"}},
        {"tool --file=%f %u", {"/f"}, {"tool", "--file=", "/f"}},
    };
    for (const Case& c : cases) {
        const fs::path entry = dir / "app.desktop";
        // The action group comes first with "Exec=wrong", which shows that only the [Desktop
        // Entry] group's Exec is used.
        VeskTest::writeFile(entry, "[Desktop Action x]\nExec=wrong\n[Desktop Entry]\nType=Application\nName=App\nExec=" +
                                       c.exec + "\n");
        EXPECT_EQ(VeskDesktopEntry::execArguments(entry, c.files), c.argv) << c.exec;
    }
}

TEST(VeskDesktop, LaunchesADesktopEntryByArgvWithTheFile) {
    const fs::path apps = VeskTest::homeDirectory() / ".local/share/applications";
    fs::create_directories(apps);
    const fs::path out = VeskTest::makeTempDirectory("launch") / "args.txt";
    const fs::path script = out.parent_path() / "record-args.sh";
    // The script writes to a .tmp file and then renames it, so the existence check below never
    // sees a partly written file.
    VeskTest::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + out.string() + ".tmp\"\nmv \"" +
                                    out.string() + ".tmp\" \"" + out.string() + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    VeskTest::writeFile(apps / "com.example.recorder.desktop",
                        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" + script.string() + "\" %f\n");
    const auto found = VeskDesktop::findApplication("com.example.recorder.desktop", "no-such-program-here");
    ASSERT_TRUE(found);
    // A name a shell would take apart is one argument here.
    const std::string file = "/tmp/clip; rm -rf $HOME `x`.mp4";
    ASSERT_TRUE(VeskDesktop::launch(*found, {file}));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return fs::exists(out); }, 10));
    EXPECT_EQ(VeskTest::readFile(out), file + "\n");
    EXPECT_FALSE(VeskDesktop::findApplication("com.example.none.desktop", "no-such-program-here"));
}

TEST(VeskDesktop, TrashAndClipboard) {
    const fs::path file = VeskTest::makeTempDirectory("trash") / "old.mp4";
    VeskTest::writeFile(file, "bytes");
    std::string error;
    ASSERT_TRUE(VeskDesktop::moveToTrash(file, &error)) << error;
    EXPECT_FALSE(fs::exists(file));
    // The file is already gone, so a second attempt fails and must fill in the error text.
    EXPECT_FALSE(VeskDesktop::moveToTrash(file, &error));
    EXPECT_FALSE(error.empty());

    // The two lines must come back from the clipboard unchanged, including the newline.
    VeskDesktop::copyText("00:00 Intro\n01:02 Demo");
    EXPECT_EQ(VeskDesktop::clipboardText(), "00:00 Intro\n01:02 Demo");
}
