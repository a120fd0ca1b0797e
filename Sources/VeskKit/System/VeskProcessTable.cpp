/*
 * Lists processes from /proc and reads facts about each one from its files there. Each
 * VeskProcessEntry method reopens a /proc file on every call, so a process that exits in between
 * yields empty or zero values, not an error. matching walks the numeric /proc entries and applies
 * the caller's predicate. When the process-wide scope set by setScope is ownDescendants, it keeps
 * only processes whose parent chain reaches this process.
 */
#include "VeskProcessTable.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string procPath(pid_t pid, std::string_view item) {
    return "/proc/" + std::to_string(pid) + "/" + std::string(item);
}

bool isNumber(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

std::atomic<VeskProcessTable::Scope> currentScope{VeskProcessTable::Scope::everyProcess};

// Follows the parents up; a chain longer than any real one means pids were reused
// while we walked.
bool isOwnDescendant(pid_t pid) {
    const pid_t self = ::getpid();
    // The walk stops at pid 1 or 0, and parentID returns 0 when stat cannot be read, so an
    // ancestor that has exited ends the walk with false.
    for (int depth = 0; depth < 256 && pid > 1; ++depth) {
        if (pid == self) return true;
        pid = VeskProcessEntry(pid).parentID();
    }
    return false;
}

} // namespace

uid_t VeskProcessEntry::ownerID() const {
    struct stat st {};
    // Gives uid_t(-1) when the /proc directory is gone, for example because the process has
    // exited.
    if (::stat(procPath(pid_, "").c_str(), &st) != 0) return static_cast<uid_t>(-1);
    return st.st_uid;
}

std::string VeskProcessEntry::commandName() const {
    std::ifstream in(procPath(pid_, "comm"));
    std::string s;
    std::getline(in, s);
    return s;
}

std::string VeskProcessEntry::programName() const {
    std::ifstream in(procPath(pid_, "cmdline"), std::ios::binary);
    std::string s;
    // cmdline holds NUL-separated arguments. Only the first is read and its directory is stripped,
    // so an empty cmdline, as kernel threads have, gives an empty name.
    std::getline(in, s, '\0');
    const auto slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

pid_t VeskProcessEntry::parentID() const {
    std::ifstream in(procPath(pid_, "stat"));
    std::string stat;
    std::getline(in, stat);
    // The name in parentheses may hold spaces and parentheses: the fields follow the
    // last ")", state first, then the parent.
    const auto close = stat.rfind(')');
    // Example: in "123 (a) b) S 45 ...", close+4 skips ") S " and points at 45, the parent pid.
    if (close == std::string::npos || close + 4 >= stat.size()) return 0;
    return static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
}

namespace VeskProcessTable {

void setScope(Scope scope) { currentScope.store(scope); }

Scope scope() { return currentScope.load(); }

std::vector<pid_t> matching(const std::function<bool(const VeskProcessEntry&)>& match, std::size_t limit) {
    std::vector<pid_t> found;
    const bool ownOnly = scope() == Scope::ownDescendants;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (found.size() < limit) {
        const dirent* e = ::readdir(proc);
        if (!e) break;
        if (!isNumber(e->d_name)) continue;
        const VeskProcessEntry entry(static_cast<pid_t>(std::atol(e->d_name)));
        // The predicate runs first, so the parent walk is paid only for matches. Once limit is
        // reached, the scan of /proc stops early.
        if (match(entry) && (!ownOnly || isOwnDescendant(entry.pid()))) found.push_back(entry.pid());
    }
    ::closedir(proc);
    return found;
}

} // namespace VeskProcessTable
