#include "VeskProcessTable.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>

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

} // namespace

uid_t VeskProcessEntry::ownerID() const {
    struct stat st {};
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
    std::getline(in, s, '\0');
    const auto slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

namespace VeskProcessTable {

std::vector<pid_t> matching(const std::function<bool(const VeskProcessEntry&)>& match, std::size_t limit) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (found.size() < limit) {
        const dirent* e = ::readdir(proc);
        if (!e) break;
        if (!isNumber(e->d_name)) continue;
        const VeskProcessEntry entry(static_cast<pid_t>(std::atol(e->d_name)));
        if (match(entry)) found.push_back(entry.pid());
    }
    ::closedir(proc);
    return found;
}

} // namespace VeskProcessTable
