/*
 * Builds the hostile entries that reader tests put where a file should be, and checks how a reader
 * behaves around them. place() first clears whatever sits at the path and then creates one kind of
 * entry there. finishesWithoutHanging() runs a load on a worker thread; when the load times out,
 * it unblocks a FIFO reader so the thread can still be joined. plantDanglingAsideLinks() and
 * movedAsideFiles() work as a pair: the first fills the timestamped aside names with symlinks, and
 * the second lists only the entries with that prefix that are not symlinks.
 * folderTooDeepToMoveAside() sizes a directory chain from PATH_MAX.
 */
#include "HostileFiles.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace VeskTest::HostileFiles {

std::string name(Kind kind) {
    switch (kind) {
    case Kind::fifo: return "FIFO";
    case Kind::symlinkToDevZero: return "symlink to /dev/zero";
    case Kind::oversized: return "file beyond the size cap";
    case Kind::folder: return "folder";
    }
    return "?";
}

void place(Kind kind, const fs::path& path, std::uint64_t cap) {
    fs::create_directories(path.parent_path());
    std::error_code ec;
    // Any earlier entry of any type is removed, because mkfifo and create_symlink fail on a name
    // that already exists; the error_code keeps a missing path from throwing.
    fs::remove_all(path, ec);
    switch (kind) {
    case Kind::fifo:
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
        break;
    case Kind::symlinkToDevZero: fs::create_symlink("/dev/zero", path); break;
    case Kind::oversized: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("create " + path.string());
        // A JSON-looking start, then a hole: the size is all that is wrong.
        const char start[] = "{\"a\":1}";
        // Writes 7 bytes, then extends the file to cap + 1 bytes with ftruncate, so the rest is a
        // hole that reads as zeros. For example, cap 1048576 gives a 1048577-byte file. Both steps
        // must succeed, and the descriptor is closed before any throw.
        const bool ok = ::write(fd, start, sizeof start - 1) == static_cast<ssize_t>(sizeof start - 1) &&
                        ::ftruncate(fd, static_cast<off_t>(cap + 1)) == 0;
        ::close(fd);
        if (!ok) throw std::runtime_error("size " + path.string());
        break;
    }
    // create_directories also makes `path` itself, and the child keeps the folder from being
    // empty.
    case Kind::folder: fs::create_directories(path / "inside"); break;
    }
}

bool finishesWithoutHanging(const std::function<void()>& load, const fs::path& fifo, double timeoutSeconds) {
    std::packaged_task<void()> task(load);
    auto done = task.get_future();
    std::thread runner(std::move(task));
    const bool finished =
        done.wait_for(std::chrono::duration<double>(timeoutSeconds)) == std::future_status::ready;
    if (!finished) {
        // Wake a reader blocked in open() or read() on the FIFO: it sees the end.
        struct stat st {};
        // lstat looks at the entry itself, so only a real FIFO is opened, never a symlink. A
        // non-blocking write open succeeds only while a reader holds the FIFO, and otherwise gives
        // fd < 0. Opening and closing the FIFO gives the blocked reader end-of-file.
        if (::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    // The join waits for the load however long it still runs. get() comes after the join so the
    // thread is never destroyed while joinable.
    runner.join();
    done.get();   // rethrows what the load threw
    return finished;
}

std::vector<fs::path> plantDanglingAsideLinks(const fs::path& file, int seconds) {
    std::vector<fs::path> out;
    const std::time_t now = std::time(nullptr);
    // Runs from now - 1 to now + seconds inclusive, so the default of 120 plants 122 links. Each
    // stamp is the local time, 15 characters long.
    for (std::time_t t = now - 1; t <= now + seconds; ++t) {
        std::tm local{};
        ::localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        fs::path link = file;
        link += std::string(".unreadable-") + stamp;
        // Throws if the name already exists, so two calls within the same seconds fail.
        fs::create_symlink(danglingTarget, link);
        out.push_back(link);
    }
    return out;
}

std::vector<fs::path> movedAsideFiles(const fs::path& file) {
    std::vector<fs::path> out;
    const std::string prefix = file.filename().string() + ".unreadable-";
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0 && !e.is_symlink()) out.push_back(e.path());
    return out;
}

fs::path folderTooDeepToMoveAside(const std::string& fileName) {
    // A path may have PATH_MAX - 1 bytes. The temporary twin adds 12 to the file's
    // path, the aside name 27.
    constexpr std::size_t longest = PATH_MAX - 1;
    // longest is PATH_MAX - 1, which is 4095 when PATH_MAX is 4096. filePath is then 4082: adding
    // 12 gives 4094, which fits, while adding 27 gives 4109, which does not. Subtracting 1 leaves
    // room for the slash before the name, so "store.json" gives a folder length of 4071.
    const std::size_t filePath = longest - 13;
    const std::size_t folderLength = filePath - 1 - fileName.size();
    // canonical makes the string being measured the absolute path with no symlinks or dot parts.
    const fs::path base = fs::path(std::getenv("HOME")) / "tmp";
    fs::create_directories(base);
    std::string folder = fs::canonical(base).string() + "/deep-" + std::to_string(::getpid()) + "-" +
                         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    // Each round appends "/" plus at most 200 'd's, so the components stay short. The loop ends at
    // exactly folderLength, because n never exceeds the room left.
    while (folder.size() < folderLength) {
        std::size_t room = folderLength - folder.size() - 1;   // after the slash
        std::size_t n = std::min<std::size_t>(200, room);
        // A room of 1 would leave only an empty component. For example, room 201 with n = 200
        // would leave 1, so n becomes 199, which leaves 2 for a final "/d".
        if (room - n == 1) --n;   // never leave room for a slash alone
        folder += "/" + std::string(n, 'd');
    }
    fs::create_directories(folder);
    return folder;
}

} // namespace VeskTest::HostileFiles
