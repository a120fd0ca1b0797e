// The one child-process type, the desktop-entry Exec parser and the /proc scan.
#include "VeskChildProcess.h"
#include "VeskDesktopEntry.h"
#include "VeskProcessTable.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Everything a pipe end gives until its end of file.
std::string readAll(VeskFileDescriptor& fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else return out;
    }
}

// One line (without its newline) from a pipe end, read byte by byte.
std::string readLine(VeskFileDescriptor& fd) {
    std::string line;
    char c = 0;
    while (::read(fd.get(), &c, 1) == 1 && c != '\n') line += c;
    return line;
}

VeskChildProcess::Options shell(const std::string& script) {
    VeskChildProcess::Options o;
    o.argv = {"/bin/sh", "-c", script};
    return o;
}

// A field of /proc/<pid>/stat (1-based, after the command name in parentheses).
std::string statField(const std::string& stat, int field) {
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string value;
    for (int k = 3; k <= field; ++k) in >> value;
    return value;
}

// /proc/<pid>/stat; empty once the process has gone.
std::string procStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    return stat;
}

// Children of this process that have ended but were never reaped.
int zombieChildren() {
    const std::string me = std::to_string(::getpid());
    int count = 0;
    for (const pid_t pid : VeskProcessTable::matching([](const VeskProcessEntry&) { return true; })) {
        const std::string stat = procStat(pid);
        if (stat.find(')') == std::string::npos) continue;
        if (statField(stat, 4) == me && statField(stat, 3) == "Z") ++count;
    }
    return count;
}

} // namespace

TEST(VeskChildProcess, PipesCarryEachStreamAndTheExitStatusComesBack) {
    auto options = shell("read line; echo \"out:$line\"; echo err >&2; echo extra >&3; exit 7");
    options.input = VeskChildProcess::Stream::pipe;
    options.extraOutputs = 1;
    VeskChildProcess child(options);
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.pipes().input);
    const std::string line = "hello\n";
    ASSERT_EQ(::write(child.pipes().input.get(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
    child.pipes().input.reset();
    EXPECT_EQ(readAll(child.pipes().output), "out:hello\n");
    EXPECT_EQ(readAll(child.pipes().error), "err\n");
    ASSERT_EQ(child.pipes().extraOutputs.size(), 1u);
    EXPECT_EQ(readAll(child.pipes().extraOutputs[0]), "extra\n");
    EXPECT_EQ(child.wait(), 7);
    EXPECT_EQ(child.exitStatus(), 7);
    EXPECT_EQ(child.wait(), 7) << "a second wait returns the same status";
}

// Pipes made for one child never reach another; standard input is /dev/null unless
// a pipe is asked for, and a null stream swallows what is written.
TEST(VeskChildProcess, NoDescriptorLeaksIntoAnotherChild) {
    auto holder = shell("exec sleep 30");
    holder.input = VeskChildProcess::Stream::pipe;
    holder.extraOutputs = 2;
    VeskChildProcess first(holder);

    VeskChildProcess::Options list;
    list.argv = {"/bin/ls", "-l", "/proc/self/fd"};
    list.error = VeskChildProcess::Stream::null;
    VeskChildProcess second(list);
    const std::string listing = readAll(second.pipes().output);
    EXPECT_EQ(second.wait(), 0);
    // None of the first child's pipes (ours or its ends) shows up in the second.
    std::vector<int> firstPipes{first.pipes().input.get(), first.pipes().output.get(), first.pipes().error.get()};
    for (auto& extra : first.pipes().extraOutputs) firstPipes.push_back(extra.get());
    for (const int fd : firstPipes) {
        const std::string target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
        ASSERT_EQ(target.rfind("pipe:[", 0), 0u) << target;
        EXPECT_EQ(listing.find(target), std::string::npos) << target << " reached the second child:\n" << listing;
    }
    // Beyond what this test process was itself started with (and would pass on to
    // any child), the second child has 0-2 and the folder ls reads.
    std::set<std::string> inherited{"0", "1", "2"};
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) inherited.insert(std::to_string(fd));
    }
    int extras = 0;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const std::string fd = line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
        if (!inherited.count(fd)) ++extras;
    }
    EXPECT_EQ(extras, 1) << listing;

    auto quietOptions = shell("cat; echo gone; echo kept >&2");
    quietOptions.output = VeskChildProcess::Stream::null;
    VeskChildProcess quiet(quietOptions);
    EXPECT_FALSE(quiet.pipes().output);
    EXPECT_EQ(readAll(quiet.pipes().error), "kept\n");
    EXPECT_EQ(quiet.wait(), 0);
    EXPECT_EQ(first.terminate(), 128 + SIGTERM);
}

// The child starts with default dispositions and an empty signal mask, whatever this
// process set for itself (the publisher ignores SIGPIPE), and in its own session
// when asked.
TEST(VeskChildProcess, ChildStartsWithDefaultSignalsAndOptionallyItsOwnSession) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked, oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);

    for (const bool newSession : {false, true}) {
        VeskChildProcess::Options options;
        options.argv = {"cat", "/proc/self/status", "/proc/self/stat"};
        options.searchPath = true;
        options.newSession = newSession;
        VeskChildProcess child(options);
        const std::string out = readAll(child.pipes().output);
        EXPECT_EQ(child.wait(), 0);
        EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
        // The classic signals (1-31); glibc keeps its own two real-time ones as they were.
        const auto ignored = out.find("SigIgn:\t");
        ASSERT_NE(ignored, std::string::npos) << out;
        EXPECT_EQ(std::stoull(out.substr(ignored + 8, 16), nullptr, 16) & 0x7fffffffULL, 0u) << out;
        const std::string stat = out.substr(out.rfind('\n', out.size() - 2) + 1);
        const bool leadsSession = statField(stat, 6) == std::to_string(child.pid());
        EXPECT_EQ(leadsSession, newSession) << stat;
    }
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(VeskChildProcess, WorkingDirectoryAndEnvironment) {
    const fs::path dir = VeskTest::makeTempDirectory("cwd");
    auto options = shell("pwd; echo \"$VESK_CHILD_A:$HOME\"");
    options.workingDirectory = dir;
    options.environment = std::map<std::string, std::string>{{"VESK_CHILD_A", "a b"}, {"HOME", "/nowhere"}};
    VeskChildProcess child(options);
    EXPECT_EQ(readAll(child.pipes().output), fs::canonical(dir).string() + "\na b:/nowhere\n");
    EXPECT_EQ(child.wait(), 0);
}

TEST(VeskChildProcess, StartFailuresThrowTheSystemError) {
    const fs::path dir = VeskTest::makeTempDirectory("bad");
    VeskTest::writeFile(dir / "plain", "#!/bin/sh\n");
    VeskTest::writeFile(dir / "broken", "#!/nonexistent/interpreter\n");
    fs::permissions(dir / "broken", fs::perms::owner_all);
    struct Case {
        std::vector<std::string> argv;
        bool searchPath;
        int error;
    };
    const Case cases[] = {
        {{(dir / "missing").string()}, false, ENOENT},
        {{(dir / "plain").string()}, false, EACCES},
        {{(dir / "broken").string()}, false, ENOENT},
        {{"vesk-no-such-program"}, true, ENOENT},
        {{"ls"}, false, ENOENT},   // no PATH search unless asked
        {{}, false, EINVAL},
    };
    for (const Case& c : cases) {
        VeskChildProcess::Options options;
        options.argv = c.argv;
        options.searchPath = c.searchPath;
        try {
            VeskChildProcess child(options);
            ADD_FAILURE() << (c.argv.empty() ? "<empty>" : c.argv[0]) << " started";
        } catch (const std::system_error& e) {
            if (geteuid() == 0 && c.error == EACCES) continue;   // root may run anything
            EXPECT_EQ(e.code().value(), c.error) << (c.argv.empty() ? "<empty>" : c.argv[0]);
        }
    }
    EXPECT_FALSE(VeskChildProcess::startDetached({}));
    EXPECT_FALSE(VeskChildProcess::startDetached({"/nonexistent/program"}));
}

// SIGTERM first; a child that ignores it is killed once the grace period is over.
TEST(VeskChildProcess, TerminateEscalatesToKill) {
    struct Case {
        const char* script;
        int status;
    };
    const Case cases[] = {
        {"echo ready; exec sleep 30", 128 + SIGTERM},
        {"trap '' TERM; echo ready; while :; do sleep 1; done", 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        VeskChildProcess child(shell(c.script));
        ASSERT_EQ(readLine(child.pipes().output), "ready") << c.script;
        EXPECT_EQ(child.terminate(0.3), c.status) << c.script;
        EXPECT_EQ(child.exitStatus(), c.status);
        child.signal(SIGKILL);   // reaped: nothing to signal, and no recycled pid is hit
    }
}

// waitForExit sees the end without reaping: the pid stays a zombie (so a signal can
// never reach a recycled pid) until wait().
TEST(VeskChildProcess, WaitingForTheEndLeavesReapingToWait) {
    auto options = shell("exec cat");
    options.input = VeskChildProcess::Stream::pipe;
    VeskChildProcess child(options);
    EXPECT_FALSE(child.waitForExit(0.05));
    EXPECT_FALSE(child.hasExited());
    child.pipes().input.reset();   // end of input: the child ends
    ASSERT_TRUE(child.waitForExit(30));
    EXPECT_TRUE(child.hasExited());
    const std::string stat = procStat(child.pid());
    EXPECT_EQ(statField(stat, 3), "Z") << stat;
    EXPECT_EQ(child.exitStatus(), std::nullopt);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child.pid())));
}

// One thread waits while another terminates: both see the same status, the child
// is reaped once.
TEST(VeskChildProcess, WaitAndTerminateFromTwoThreads) {
    VeskChildProcess child(shell("echo ready; exec sleep 30"));
    ASSERT_EQ(readLine(child.pipes().output), "ready");
    int waited = -1;
    std::thread waiter([&] { waited = child.wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(child.terminate(), 128 + SIGTERM);
    waiter.join();
    EXPECT_EQ(waited, 128 + SIGTERM);
    EXPECT_EQ(zombieChildren(), 0);
}

TEST(VeskChildProcess, DestroyingARunningChildKillsAndReapsIt) {
    pid_t pid = 0;
    {
        VeskChildProcess child(shell("exec sleep 30"));
        pid = child.pid();
        EXPECT_TRUE(fs::exists("/proc/" + std::to_string(pid)));
    }
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
    EXPECT_EQ(zombieChildren(), 0);
}

// A detached start runs by argv (no shell reads the quotes) and is reaped when it ends.
TEST(VeskChildProcess, DetachedStartRunsAndIsReaped) {
    const fs::path marker = VeskTest::makeTempDirectory("detached") / "made; rm -rf nothing";
    ASSERT_TRUE(VeskChildProcess::startDetached({"touch", marker.string()}));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return fs::exists(marker); }, 30));
    EXPECT_TRUE(VeskTest::waitUntil([] { return zombieChildren() == 0; }, 30));
}

TEST(VeskDesktopEntry, ExecLinesBecomeArgv) {
    struct Case {
        std::string body;
        std::vector<std::string> argv;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/opt/vesk/veskram --tray %f\n", {"/opt/vesk/veskram", "--tray"}},
        {"[Desktop Entry]\nType=Application\nExec=\"/opt/Vesk Apps/veskram\" --name=%%x\n",
         {"/opt/Vesk Apps/veskram", "--name=%x"}},
        {"[Desktop Entry]\nType=Application\nExec=veskram \"a \\\"b\\\"\" $(reboot)\n", {"veskram", "a \"b\"", "$(reboot)"}},
        {"[Desktop Entry]\nType=Application\nExec=\"vesk\\sram\" x\n", {"vesk ram", "x"}},
        {"[Desktop Entry]\nType=Application\nName=VeskCam\nExec=\"/tmp/a b/veskcam\" 30 %U\n[Desktop Action x]\nExec=/bin/false\n",
         {"/tmp/a b/veskcam", "30"}},
        {"[Desktop Entry]\r\nType=Application\r\n# a comment\r\nExec = veskram\r\n", {"veskram"}},
        {"[Desktop Entry]\nType=Link\nExec=veskram\n", {}},
        {"[Desktop Entry]\nType=Application\nHidden=true\nExec=veskram\n", {}},
        {"[Desktop Entry]\nType=Application\nExec=\"unterminated\n", {}},
        {"[Desktop Entry]\nType=Application\nExec=%U\n", {}},
        {"[Other]\nType=Application\nExec=veskram\n", {}},
        {"[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=veskram\n", {}},
    };
    const fs::path dir = VeskTest::makeTempDirectory();
    for (const auto& c : cases) {
        VeskTest::writeFile(dir / "x.desktop", c.body);
        EXPECT_EQ(VeskDesktopEntry::commandLine(dir / "x.desktop"), c.argv) << c.body;
        EXPECT_EQ(VeskDesktopEntry::execArguments(dir / "x.desktop"), c.argv) << c.body;
    }
    // A program rather than an entry: itself, when it can be run.
    VeskTest::writeFile(dir / "tool", "#!/bin/sh\n");
    EXPECT_EQ(VeskDesktopEntry::commandLine(dir / "tool"), std::vector<std::string>{});
    fs::permissions(dir / "tool", fs::perms::owner_all);
    EXPECT_EQ(VeskDesktopEntry::commandLine(dir / "tool"), std::vector<std::string>{(dir / "tool").string()});
    EXPECT_EQ(VeskDesktopEntry::commandLine(dir / "missing.desktop"), std::vector<std::string>{});
}

TEST(VeskProcessTable, FindsProcessesByWhatTheyShow) {
    // A copy of sleep under a name longer than comm keeps.
    const fs::path dir = VeskTest::makeTempDirectory("table");
    const fs::path program = dir / "vesk-table-probe-long-name";
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    VeskChildProcess::Options options;
    options.argv = {program.string(), "30"};
    VeskChildProcess child(options);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return VeskProcessEntry(child.pid()).programName() == program.filename(); }));

    const VeskProcessEntry entry(child.pid());
    EXPECT_EQ(entry.commandName(), program.filename().string().substr(0, 15));
    EXPECT_EQ(entry.ownerID(), ::getuid());
    auto byProgram = VeskProcessTable::matching(
        [&](const VeskProcessEntry& p) { return p.programName() == "vesk-table-probe-long-name"; });
    EXPECT_EQ(byProgram, std::vector<pid_t>{child.pid()});
    auto mine = VeskProcessTable::matching([](const VeskProcessEntry& p) { return p.ownerID() == ::getuid(); }, 2);
    EXPECT_EQ(mine.size(), 2u) << "the limit stops the scan";

    EXPECT_EQ(entry.parentID(), ::getpid());

    child.terminate();
    EXPECT_TRUE(VeskProcessTable::matching([&](const VeskProcessEntry& p) { return p.pid() == child.pid(); }).empty());
    EXPECT_EQ(entry.commandName(), "");
    EXPECT_EQ(entry.programName(), "");
    EXPECT_EQ(entry.ownerID(), static_cast<uid_t>(-1));
    EXPECT_EQ(entry.parentID(), 0);
}

TEST(VeskProcessTable, ScopedToOwnDescendantsSeesGrandchildrenButNotAnOrphanOfTheSameName) {
    ASSERT_EQ(VeskProcessTable::scope(), VeskProcessTable::Scope::ownDescendants) << "the test main scopes tests";
    // Two copies of sleep under one name (spaces and parentheses, as /proc/<pid>/stat
    // has to cope with; no other test process uses it): one a grandchild, one left by
    // a shell that has ended, so it is no longer ours, like another test's stand-in.
    const fs::path dir = VeskTest::makeTempDirectory("scope");
    const fs::path program = dir / ("odd) (name " + std::to_string(::getpid()));
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    auto start = [&](const std::string& tail, const fs::path& pidFile) {
        VeskChildProcess::Options o;
        o.argv = {"/bin/sh", "-c", "\"$0\" 30 & echo $! > \"$1\"" + tail, program.string(), pidFile.string()};
        return std::make_unique<VeskChildProcess>(o);
    };
    auto pidIn = [](const fs::path& file) {
        pid_t pid = 0;
        VeskTest::waitUntil(
            [&] { return fs::exists(file) && (pid = std::atoi(VeskTest::readFile(file).c_str())) > 0; }, 30);
        return pid;
    };
    auto keeper = start("; wait", dir / "kept");
    const pid_t grandchild = pidIn(dir / "kept");
    auto leaver = start("", dir / "left");
    const pid_t orphan = pidIn(dir / "left");
    ASSERT_GT(grandchild, 0);
    ASSERT_GT(orphan, 0);
    leaver->wait();
    auto named = [&](const VeskProcessEntry& p) { return p.programName() == program.filename().string(); };
    ASSERT_TRUE(VeskTest::waitUntil([&] {
        return VeskProcessEntry(grandchild).programName() == program.filename().string() &&
               VeskProcessEntry(orphan).programName() == program.filename().string();
    }));
    EXPECT_EQ(VeskProcessEntry(grandchild).parentID(), keeper->pid());
    EXPECT_NE(VeskProcessEntry(orphan).parentID(), ::getpid());

    EXPECT_EQ(VeskProcessTable::matching(named), std::vector<pid_t>{grandchild});
    VeskProcessTable::setScope(VeskProcessTable::Scope::everyProcess);
    auto everywhere = VeskProcessTable::matching(named);
    VeskProcessTable::setScope(VeskProcessTable::Scope::ownDescendants);
    std::sort(everywhere.begin(), everywhere.end());
    EXPECT_EQ(everywhere, (std::vector<pid_t>{std::min(grandchild, orphan), std::max(grandchild, orphan)}));

    ::kill(orphan, SIGKILL);
    ::kill(grandchild, SIGKILL);
    keeper->wait();
}
