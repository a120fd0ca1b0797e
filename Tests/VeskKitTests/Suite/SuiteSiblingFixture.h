#pragma once

#include "VeskSuiteApp.h"
#include "VeskTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

using VeskTest::ScopedEnv;

// A stand-in sibling: a copy of sleep(1) running under the sibling's process name.
class RunningSibling {
public:
    explicit RunningSibling(const std::string& processName);
    ~RunningSibling();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Installs a desktop entry for `app` in $XDG_DATA_HOME/applications whose Exec line
// is `exec`; removed again at scope end.
class InstalledSibling {
public:
    InstalledSibling(VeskSuiteApp app, const std::string& exec);
    ~InstalledSibling();
    const std::filesystem::path& entry() const { return entry_; }

private:
    std::filesystem::path entry_;
};

// Waits until a file exists (the launched stand-in leaves it).
bool waitForPath(const std::filesystem::path& path, double seconds = 10);
