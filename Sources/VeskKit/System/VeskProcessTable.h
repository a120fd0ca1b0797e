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
    // The parent's pid; 0 when the process has gone.
    pid_t parentID() const;

private:
    pid_t pid_;
};

namespace VeskProcessTable {

// The processes in scope for which `match` is true, in /proc order, at most `limit`.
std::vector<pid_t> matching(const std::function<bool(const VeskProcessEntry&)>& match,
                            std::size_t limit = std::numeric_limits<std::size_t>::max());

// Which processes matching() looks at: every process (the default), or only this
// process and its descendants. Test processes take the second, so the stand-in of a
// test running beside them (same user, same name) is never taken for their own.
enum class Scope { everyProcess, ownDescendants };
void setScope(Scope scope);
Scope scope();

} // namespace VeskProcessTable
