#pragma once

#include "CameraCaptureService.h"
#include "CameraDeviceDescriptor.h"
#include "StudioLibraryService.h"
#include "StudioRenderClock.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the controller takes from its surroundings. The application passes nothing
// and gets the real machine; tests point the seams at what cannot run here (a V4L2
// camera) or what they must drive (free space, the clock), and leave the services
// themselves real.
struct StudioViewModelOptions {
    using Clock = std::chrono::steady_clock;

    // Folder of the project file; default: the data folder's "VeskStudio".
    std::optional<std::filesystem::path> projectDirectory;
    // Folder of the companion camera's store; default: its data folder "VeskCam".
    std::optional<std::filesystem::path> veskCamStoreDirectory;

    // Where camera devices are looked for.
    CameraCaptureService::DeviceFolders cameraFolders;
    // The camera list; default: the V4L2 devices under `cameraFolders`.
    std::function<std::vector<CameraDeviceDescriptor>()> cameraList;

    // Free space of the recordings volume; default: statvfs of the recordings folder.
    std::function<DiskSpaceStatus()> diskSpace;

    // The monotonic clock of undo coalescing, housekeeping expiry and the self-hiding
    // toast and banner; default: steady_clock.
    std::function<Clock::time_point()> now;
    // The render pipeline's frame clock; default: the system clock.
    std::shared_ptr<StudioRenderClock> renderClock;

    // Start-up steps a test or benchmark may leave out.
    bool discoverSourcesAtStart = true;   // devices, displays, windows, companion status
    bool registerHotkeys = true;          // grabs keys on the X display
    bool startTimers = true;              // housekeeping and telemetry timers
    bool watchVeskCamStore = true;

    // Runs on the quit's finalize thread after the chapter files and before the
    // recording's file is finished (tests hold it there to see that the quit does not
    // wait longer than its limit, and keeps the chapter files).
    std::function<void()> beforeQuitFinalize;
    // How long the quit waits for the recording's finish; default: 2 s. A test on a
    // loaded machine gives the finish longer, so it sees the finish and not the load.
    std::optional<double> quitFinalizeWaitSeconds;
};
