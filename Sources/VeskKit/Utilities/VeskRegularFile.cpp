/*
 * Opens and reads a file only when the opened descriptor turns out to be a regular file within a
 * byte cap. Every refusal becomes a Failure kind, an errno value and an English message. open()
 * checks the descriptor itself with fstat, so the verdict is about what was actually opened rather
 * than an earlier look at the path. read() builds on open() and fills a growing buffer that stops
 * one byte past the cap. Handle owns the descriptor and closes it when destroyed or overwritten.
 */
#include "VeskRegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* kindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

std::string tooLargeText(std::uint64_t maxBytes) {
    return "it is larger than the " + VeskRegularFile::describeSize(maxBytes) + " accepted here";
}

// Gives "cannot read <path>: <why>", the shape every error text here shares.
std::string failureText(const fs::path& path, const std::string& why) {
    return "cannot read " + path.string() + ": " + why;
}

VeskRegularFile::Opened failed(const fs::path& path, VeskRegularFile::Failure failure, int errorNumber,
                               const std::string& why) {
    VeskRegularFile::Opened out;
    out.failure = failure;
    out.error = failureText(path, why);
    out.errorNumber = errorNumber;
    return out;
}

} // namespace

namespace VeskRegularFile {

Handle::~Handle() {
    if (fd_ >= 0) ::close(fd_);
}

// Closes its own descriptor before taking the other's, then marks the other closed so that only
// one destructor closes it; self-assignment changes nothing.
Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

// Picks the largest unit that divides the value exactly. 65536 gives "64 KiB"; 1536 is no whole
// KiB and stays "1536 bytes"; 0 gives "0 bytes".
std::string describeSize(std::uint64_t bytes) {
    constexpr std::uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;
    if (bytes >= GiB && bytes % GiB == 0) return std::to_string(bytes / GiB) + " GiB";
    if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
    if (bytes >= KiB && bytes % KiB == 0) return std::to_string(bytes / KiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

Opened open(const fs::path& path, std::uint64_t maxBytes, Symlinks symlinks) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // O_NOFOLLOW only refuses a symlink as the last path component; links in parent folders are
    // still followed.
    if (symlinks == Symlinks::refuse) flags |= O_NOFOLLOW;
    int fd;
    // A signal that interrupts the open is retried rather than reported.
    do fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        // open() gives ENOENT both for nothing at all and for a dangling link. lstat tells the two
        // apart because it finds the link itself.
        const bool somethingThere = ::lstat(path.c_str(), &st) == 0;
        if (err == ENOENT && !somethingThere) return failed(path, Failure::missing, err, "it does not exist");
        if (err == ENOENT) return failed(path, Failure::unreadable, err, "it is a symbolic link to nothing");
        if (err == ELOOP && symlinks == Symlinks::refuse && somethingThere && S_ISLNK(st.st_mode))
            return failed(path, Failure::notRegular, err, "it is a symbolic link, which is not followed here");
        // Any other error, such as a permission refusal, keeps the system's own errno and text.
        return failed(path, Failure::unreadable, err, std::strerror(err));
    }
    // The size starts at 0 and is set only once every check below has passed.
    Handle handle(fd, 0);   // closes on every refusal below
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(path, Failure::unreadable, errno, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return failed(path, Failure::notRegular, S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                      std::string("it is ") + kindName(st.st_mode) + ", not a regular file");
    // A negative st_size is treated as 0. A size equal to maxBytes is accepted; only more is
    // refused.
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    if (size > maxBytes) return failed(path, Failure::tooLarge, EFBIG, tooLargeText(maxBytes));
    // Regular files ignore O_NONBLOCK; clear it anyway so the handle reads plainly.
    if (const int fl = ::fcntl(fd, F_GETFL); fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    Opened out;
    out.handle.emplace(std::move(handle));
    // Setting the size goes through the friend access after the move, so a refused file never
    // carries a size.
    out.handle->size_ = size;
    return out;
}

Contents read(const fs::path& path, std::size_t maxBytes, Symlinks symlinks) {
    Contents out;
    // Keeps the +1 and the doubling below from overflowing and keeps the buffer within what a
    // string can hold.
    maxBytes = std::min<std::size_t>(maxBytes, std::numeric_limits<std::ptrdiff_t>::max() - 1);
    // open() has already refused a file whose stated size passes the cap, before a single byte is
    // read.
    Opened opened = open(path, maxBytes, symlinks);
    if (!opened) {
        out.failure = opened.failure;
        out.error = std::move(opened.error);
        out.errorNumber = opened.errorNumber;
        return out;
    }
    const auto refuse = [&](Failure failure, int errorNumber, const std::string& why) {
        out.failure = failure;
        out.error = failureText(path, why);
        out.errorNumber = errorNumber;
        return std::move(out);
    };
    const int fd = opened.handle->fd();
    // One byte past what fstat promised (and past the cap) shows a file that lied
    // about its size or grew; /proc files claim 0 bytes, so the buffer grows.
    std::string bytes;
    // Examples: a stated size of 100 with a 64 KiB cap gives 4097 bytes, and so does a /proc file
    // claiming 0. With a cap of 10, min(4096, 10) + 1 gives 11.
    bytes.resize(std::min<std::size_t>(std::max<std::size_t>(opened.handle->size(), 4096), maxBytes) + 1);
    std::size_t got = 0;
    for (;;) {
        // A full buffer of cap+1 bytes shows the file holds more than the cap. Otherwise the
        // buffer doubles, but never past cap+1. With a cap of 10000: 4097 grows to 8194, then to
        // 10001, and a full 10001 is refused.
        if (got == bytes.size()) {
            if (got > maxBytes) return refuse(Failure::tooLarge, EFBIG, tooLargeText(maxBytes));
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // An interrupted read is simply retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(Failure::unreadable, errno, std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // No result longer than maxBytes ever leaves this function.
    if (got > maxBytes) return refuse(Failure::tooLarge, EFBIG, tooLargeText(maxBytes));
    // The buffer is trimmed to the bytes actually read.
    bytes.resize(got);
    out.bytes = std::move(bytes);
    return out;
}

} // namespace VeskRegularFile
