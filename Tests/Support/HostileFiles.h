#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Things that may sit where a store or settings file should be, for tests of the
// readers: a FIFO nobody writes to, a symlink to /dev/zero, a sparse file beyond a
// size cap, and symlinks to nothing at the names a file would be moved aside to.
namespace VeskTest::HostileFiles {

enum class Kind { fifo, symlinkToDevZero, oversized, folder };

std::string name(Kind kind);

// Puts `kind` at `path` (parents created). `cap` is the reader's size limit: an
// oversized file claims cap + 1 bytes without taking disk space.
void place(Kind kind, const std::filesystem::path& path, std::uint64_t cap);

// Runs `load` on its own thread and waits up to `timeoutSeconds` for it. When it
// has not finished, a writer opens and closes `fifo` (if it is one) so a reader
// blocked on it wakes, and false is returned. An exception from `load` is
// rethrown here.
bool finishesWithoutHanging(const std::function<void()>& load, const std::filesystem::path& fifo,
                            double timeoutSeconds = 60);

// The "<file>.unreadable-<yyyyMMdd-HHmmss>" names for every second from one
// before now to `seconds` after, each made a symlink to a path that does not
// exist. Returns them.
std::vector<std::filesystem::path> plantDanglingAsideLinks(const std::filesystem::path& file, int seconds = 120);

// Files in the folder of `file` whose names start with "<file name>.unreadable-"
// and that are not symlinks.
std::vector<std::filesystem::path> movedAsideFiles(const std::filesystem::path& file);

// A new folder whose path leaves room for `fileName` and its temporary twin beside
// it (".<name>.tmp-XXXXXX") but not for "<name>.unreadable-<stamp>": moving the
// file aside fails with ENAMETOOLONG for every user, root included, while writes
// there still work.
std::filesystem::path folderTooDeepToMoveAside(const std::string& fileName);

// Where every planted link points.
inline constexpr const char* danglingTarget = "/nonexistent/vesk-test-target";

} // namespace VeskTest::HostileFiles
