#pragma once

// A small file system of a test's own: a tmpfs mounted over a folder, so a test can
// fill a real disk or make one read-only. Mounting needs root (CAP_SYS_ADMIN); where
// it is not allowed, mounted() is false and whyNot() says why.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace VeskTest {

class ScratchFileSystem {
public:
    ScratchFileSystem(const std::filesystem::path& at, std::uint64_t bytes, bool readOnly = false) : at_(at) {
        std::error_code ec;
        std::filesystem::create_directories(at, ec);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        if (::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) != 0)
            whyNot_ = std::string("mounting a tmpfs failed: ") + std::strerror(errno);
        else
            mounted_ = true;
    }
    ~ScratchFileSystem() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    ScratchFileSystem(const ScratchFileSystem&) = delete;
    ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    const std::filesystem::path& path() const { return at_; }

    // Makes the mounted file system read-only from now on, as a disk that fails would.
    bool remountReadOnly() const {
        return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

    // Writes a file of its own until the file system is full, as another program
    // would. True when the last write met ENOSPC.
    bool fill(const std::string& name = "filler.bin") const {
        const int fd = ::open((at_ / name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const std::vector<char> chunk(1 << 16, 'x');
        bool full = false;
        for (;;) {
            const ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
        ::close(fd);
        return full;
    }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string whyNot_;
};

} // namespace VeskTest
