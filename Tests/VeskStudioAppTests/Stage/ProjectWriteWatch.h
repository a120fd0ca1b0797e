#pragma once

// Counts the times a file is written in its folder, through inotify: a close after
// writing, or a rename onto its name (how atomic saves land).

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

class ProjectWriteWatch {
public:
    explicit ProjectWriteWatch(const std::filesystem::path& file) : name_(file.filename().string()) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~ProjectWriteWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProjectWriteWatch(const ProjectWriteWatch&) = delete;
    ProjectWriteWatch& operator=(const ProjectWriteWatch&) = delete;

    bool ok() const { return fd_ >= 0 && watch_ >= 0; }

    // Writes of the file seen since the last call.
    int take() {
        int writes = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name_ == event->name) ++writes;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return writes;
    }

private:
    std::string name_;
    int fd_ = -1;
    int watch_ = -1;
};
