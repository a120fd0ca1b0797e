#pragma once

#include <cerrno>
#include <cstddef>
#include <utility>

#include <unistd.h>

// Owns one open file descriptor and closes it once: at reset, on reassignment or at
// scope end. Move-only.
class VeskFileDescriptor {
public:
    VeskFileDescriptor() = default;
    explicit VeskFileDescriptor(int fd) : fd_(fd) {}
    VeskFileDescriptor(const VeskFileDescriptor&) = delete;
    VeskFileDescriptor& operator=(const VeskFileDescriptor&) = delete;
    VeskFileDescriptor(VeskFileDescriptor&& other) noexcept : fd_(other.release()) {}
    VeskFileDescriptor& operator=(VeskFileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~VeskFileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    explicit operator bool() const { return isOpen(); }

    // Gives up ownership without closing.
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1) {
        // Linux releases the descriptor even when close fails: never retry it.
        if (fd_ >= 0 && fd_ != fd) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Writes all of `size` bytes to a blocking descriptor, resuming after interruptions
// and short writes. False (errno set) when a write fails.
inline bool veskWriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
