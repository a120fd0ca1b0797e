#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <sys/types.h>

// One process as /proc shows it. Its details are read when asked, so a match that
// looks only at the name reads nothing else.
class VeskProcessEntry {
public:
    explicit VeskProcessEntry(pid_t pid) : pid_(pid) {}

    pid_t pid() const { return pid_; }
    // The owner's user id; -1 when the process has gone.
    uid_t ownerID() const;
    // /proc/<pid>/comm: the program name, cut at 15 bytes.
    std::string commandName() const;
    // The file name of argv[0], in full.
    std::string programName() const;

private:
    pid_t pid_;
};

namespace VeskProcessTable {

// The processes for which `match` is true, in /proc order, at most `limit`.
std::vector<pid_t> matching(const std::function<bool(const VeskProcessEntry&)>& match,
                            std::size_t limit = std::numeric_limits<std::size_t>::max());

} // namespace VeskProcessTable
