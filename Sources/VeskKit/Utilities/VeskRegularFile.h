#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

// Reading files that may not be what their name promises: a FIFO, a device, a
// folder or a symlink to one of them where a store or settings file should be.
// Every open is non-blocking (a FIFO without a writer never stalls the reader),
// what was opened is looked at with fstat, and anything but a regular file of at
// most the caller's stated size is refused with an error that reads like that of
// any other unreadable file. Every file the system loads goes through here.
namespace VeskRegularFile {

enum class Symlinks {
    follow,   // a symlink to a regular file is read like the file
    refuse,   // a symlink is refused (files other programs write for us)
};

enum class Failure {
    none,
    missing,      // nothing at the path; a symlink to nothing counts as unreadable
    notRegular,   // a folder, FIFO, socket, device, or a refused symlink
    tooLarge,     // more bytes than the caller accepts
    unreadable,   // any other open or read error
};

inline constexpr std::uint64_t noSizeLimit = std::numeric_limits<std::uint64_t>::max();

struct Opened;

// An open regular file, read-only with blocking reads; closed when destroyed.
class Handle {
public:
    Handle(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~Handle();
    Handle(Handle&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    int fd() const { return fd_; }
    std::uint64_t size() const { return size_; }   // as fstat saw it when opened

private:
    friend Opened open(const std::filesystem::path&, std::uint64_t, Symlinks);
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

struct Opened {
    std::optional<Handle> handle;   // set when the file may be read
    Failure failure = Failure::none;
    std::string error;              // English, for logs: the path and why; empty when open
    // The failure as an errno value: the system's own, or EISDIR for a folder,
    // EINVAL for another kind of file, EFBIG for one too large.
    int errorNumber = 0;
    explicit operator bool() const { return handle.has_value(); }
};

// Opens `path` when it is a regular file of at most `maxBytes` bytes.
Opened open(const std::filesystem::path& path, std::uint64_t maxBytes, Symlinks symlinks = Symlinks::follow);

struct Contents {
    std::optional<std::string> bytes;   // the whole file when it could be read
    Failure failure = Failure::none;
    std::string error;                  // English, for logs: the path and why; empty when read
    int errorNumber = 0;                // as Opened::errorNumber
    explicit operator bool() const { return bytes.has_value(); }
};

// The whole file when it is a regular file of at most `maxBytes` bytes. A file that
// claims fewer bytes than it yields (/proc, or one still growing) is read up to the
// cap and refused beyond it, so memory use never exceeds the cap.
Contents read(const std::filesystem::path& path, std::size_t maxBytes, Symlinks symlinks = Symlinks::follow);

// "64 MiB", "256 KiB", "17 bytes": a cap as error texts state it.
std::string describeSize(std::uint64_t bytes);

} // namespace VeskRegularFile
