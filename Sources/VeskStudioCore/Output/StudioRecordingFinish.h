#pragma once

#include "ChapterMarkerEngine.h"
#include "StudioVideoRecorder.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class MasterAudioFanOut;

// Finishing a recording, the same for Stop and for quit. May wait on the disk: run it
// off the main thread, with copies of what it needs.
struct StudioRecordingFinish {
    std::shared_ptr<StudioVideoRecorder> recorder;
    std::shared_ptr<MasterAudioFanOut> fanOut;   // may be null
    ChapterMarkerEngine chapters;
    bool exportChapters = false;
    std::string introTitle;
    // Runs after the chapter files and before the file is finished (tests hold it).
    std::function<void()> beforeFinishingFile;

    struct Outcome {
        std::optional<StudioRecordingResult> result;
        std::string error;   // the recorder's, when result is absent
        std::optional<std::filesystem::path> outputURL;   // the file, also when it failed
        std::size_t markerCount = 0;
        bool wroteChapters = false;                // both sidecar files are on disk
        std::optional<std::string> chapterError;   // why they are not
    };

    // 1. The sound mixed up to now goes through the fan-out into the file.
    // 2. The chapter files are written while the file is still open (the list is known),
    //    so a quit that runs out of time still keeps them.
    // 3. The file is finished. When the chapter files failed before (a full disk), they
    //    are tried once more; when the file is gone (nothing was recorded), so are they.
    // No file yet (no frame came): no chapter files.
    Outcome run() const;
};
