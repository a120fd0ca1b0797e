/*
 * Replaces a file in one step and moves unreadable files out of the way. write() creates the
 * folder if needed, fills a mkstemp temporary beside the target, fsyncs and closes it, renames it
 * over the target and fsyncs the folder so the rename is on disk. Each failure after mkstemp
 * unlinks the temporary and returns an English message. moveAside() builds time-stamped names and
 * tries them through renameNoReplace() until one is free.
 */
#include "VeskAtomicFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace VeskAtomicFile {

Result write(const fs::path& path, std::string_view bytes, unsigned fileMode, unsigned directoryMode) {
    // A bare file name has no parent, so the current folder holds the temporary; rename() needs
    // both names in one file system.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) return {false, "cannot create folder " + dir.string() + ": " + ec.message()};
        ::chmod(dir.c_str(), directoryMode);
    }
    // The leading dot hides the temporary; mkstemp replaces the six X's in place, so tmpl must be
    // a mutable string.
    std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return {false, "cannot create temporary file in " + dir.string() + ": " + std::strerror(errno)};
    ::fchmod(fd, fileMode);
    const char* p = bytes.data();
    size_t left = bytes.size();
    // write() may store fewer bytes than asked; the loop continues from where it stopped and
    // retries after a signal interruption.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string err = std::strerror(errno);
            ::close(fd);
            ::unlink(tmpl.c_str());
            return {false, "cannot write " + path.string() + ": " + err};
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string err = std::strerror(errno);
        ::unlink(tmpl.c_str());
        return {false, "cannot flush " + path.string() + ": " + err};
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        std::string err = std::strerror(errno);
        ::unlink(tmpl.c_str());
        return {false, "cannot replace " + path.string() + ": " + err};
    }
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {true, {}};
}

namespace {

// Renames without ever replacing `to`: false with EEXIST when the name is taken.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Any other error, EEXIST included, is left in errno for moveAside to inspect.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: link() refuses a taken name too.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) != 0) {
        const int err = errno;
        ::unlink(to.c_str());
        errno = err;
        return false;
    }
    return true;
}

} // namespace

std::optional<fs::path> moveAside(const fs::path& path) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Tries at most 99 names: the bare stamp, then "-2" through "-99"; any error other than a
    // taken name stops at once.
    for (int i = 1; i < 100; ++i) {
        fs::path target = path;
        target += std::string(".unreadable-") + stamp + (i == 1 ? std::string() : "-" + std::to_string(i));
        if (renameNoReplace(path, target)) return target;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace VeskAtomicFile
