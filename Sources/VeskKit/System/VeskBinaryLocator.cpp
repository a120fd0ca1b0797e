/*
 * Resolves a helper's bare name to an executable path by building one ordered list of candidate
 * folders and taking the first that holds a runnable regular file. The fixed folders are built
 * once and shared; PATH is read afresh on each call. isExecutableFile decides each candidate, and
 * locate only assembles the order.
 */
#include "VeskBinaryLocator.h"

#include <cstdlib>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace VeskBinaryLocator {

const std::vector<std::filesystem::path>& fixedSearchDirectories() {
    // A function-local static, built once on first use; C++ guarantees that initialisation runs
    // once even with concurrent callers.
    static const std::vector<std::filesystem::path> dirs{
        "/usr/libexec/veskstudio", "/usr/local/bin", "/usr/bin", "/bin"};
    return dirs;
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file counts and a link to a folder does
    // not.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // access checks execute permission with the process's real user and group IDs.
    return ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> locate(
    const std::string& name,
    const std::optional<std::filesystem::path>& resourcesDirectory,
    const std::vector<std::string>& extraSearchDirectories) {
    // A bare file name only: anything with a slash would escape the folders.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;

    // Duplicate folders are not removed, so the same folder may be probed twice.
    std::vector<std::filesystem::path> folders;
    if (resourcesDirectory) {
        folders.push_back(*resourcesDirectory / "bin");
        folders.push_back(*resourcesDirectory);
    }
    for (const auto& d : extraSearchDirectories)
        if (!d.empty()) folders.emplace_back(d);
    for (const auto& d : fixedSearchDirectories()) folders.push_back(d);
    // An unset PATH just skips this step.
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            // "/usr/bin::bin:/opt/x" yields /usr/bin and /opt/x; the empty piece and "bin" are
            // dropped.
            auto colon = rest.find(':');
            std::string_view piece = rest.substr(0, colon);
            // Relative entries (".", "bin") would depend on the current folder.
            if (!piece.empty() && piece.front() == '/') folders.emplace_back(std::string(piece));
            // The last piece has no colon, so it ends the loop; a trailing colon leaves an empty
            // rest, which also ends it.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // The first hit in list order wins; later folders are never looked at.
    for (const auto& folder : folders) {
        auto candidate = folder / name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

} // namespace VeskBinaryLocator
