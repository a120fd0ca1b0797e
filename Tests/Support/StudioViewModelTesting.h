#pragma once

// Building the real controller in tests (header-only; for the application's suites).
//
//   StudioViewModelTesting::ManualClock clock;
//   auto options = StudioViewModelTesting::options(&clock);
//   StudioViewModel vm(options);
//
// Every service is the real one. The seams are only what cannot run here or what a
// test must drive: no camera devices (empty device folders), a private project and
// companion store folder, a clock the test moves, and no start-up discovery, hotkey
// grabs or timers unless the test turns them on.

#include "StudioViewModel.h"
#include "VeskTestSupport.h"

#include <chrono>
#include <filesystem>

namespace StudioViewModelTesting {

// A monotonic clock that moves only when told to.
struct ManualClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    void advance(double seconds) {
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
};

inline StudioViewModelOptions options(ManualClock* clock = nullptr) {
    StudioViewModelOptions o;
    o.projectDirectory = VeskTest::makeTempDirectory("project");
    o.veskCamStoreDirectory = VeskTest::makeTempDirectory("veskcam");
    o.cameraFolders.byId = VeskTest::makeTempDirectory("v4l-by-id");
    o.cameraFolders.dev = VeskTest::makeTempDirectory("dev");
    o.discoverSourcesAtStart = false;
    o.registerHotkeys = false;
    o.startTimers = false;
    if (clock) o.now = [clock] { return clock->now; };
    return o;
}

// The project file the controller of `o` writes.
inline std::filesystem::path projectFile(const StudioViewModelOptions& o) {
    return *o.projectDirectory / "veskstudio-project.json";
}

} // namespace StudioViewModelTesting
