/*
 * Helpers that put sibling apps in place for tests. RunningSibling copies /bin/sleep into a
 * temporary folder under the given name, starts it with a 60 s argument, and polls
 * /proc/<pid>/comm until the kernel reports that name; its destructor kills and reaps the child.
 * InstalledSibling writes a minimal desktop entry under the application-support folder and removes
 * it on destruction. waitForPath polls every 10 ms until a path exists or the time runs out.
 */
#include "SuiteSiblingFixture.h"

#include "VeskPaths.h"

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

RunningSibling::RunningSibling(const std::string& processName) {
    const fs::path dir = VeskTest::makeTempDirectory("sibling");
    const fs::path exe = dir / processName;
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all);
    std::string path = exe.string();
    char seconds[] = "60";
    char* argv[] = {path.data(), seconds, nullptr};
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // Wait until the process runs under its new name.
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
        std::string comm = VeskTest::readFile("/proc/" + std::to_string(pid_) + "/comm");
        // comm holds at most 15 characters, so only that prefix of the name is compared. After 500
        // tries of 5 ms the loop gives up without an error.
        if (comm.rfind(processName.substr(0, 15), 0) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

RunningSibling::~RunningSibling() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

InstalledSibling::InstalledSibling(VeskSuiteApp app, const std::string& exec)
    : entry_(VeskPaths::applicationSupportDirectory() / "applications" / (app.bundleIdentifier() + ".desktop")) {
    VeskTest::writeFile(entry_, "[Desktop Entry]\nType=Application\nName=" + app.rawValue() + "\nExec=" + exec + "\n");
}

InstalledSibling::~InstalledSibling() { fs::remove(entry_); }

bool waitForPath(const fs::path& path, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
