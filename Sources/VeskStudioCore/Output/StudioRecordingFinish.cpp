/*
 * Carries out the finishing sequence for a recording and reports it in one Outcome. Pending master
 * audio is flushed through the fan-out, and chapter sidecars are written while the file is still
 * open. The recorder then finishes the file. Chapter export runs at most twice, and sidecars
 * written for a recording that captured no frames are removed again.
 */
#include "StudioRecordingFinish.h"

#include "MasterAudioFanOut.h"

#include <system_error>

StudioRecordingFinish::Outcome StudioRecordingFinish::run() const {
    Outcome out;
    if (fanOut) fanOut->flush();
    out.outputURL = recorder->currentSnapshot().outputURL;
    out.markerCount = chapters.markers().size();
    // Chapters go beside a file that exists (its writer is made by the first frame).
    std::error_code ec;
    // The existence check keeps sidecars from being written for a recording whose writer was never
    // created.
    const bool wantChapters =
        exportChapters && out.markerCount > 0 && out.outputURL && std::filesystem::exists(*out.outputURL, ec);
    auto writeChapters = [&] {
        try {
            chapters.exportSidecarFiles(*out.outputURL, introTitle);
            out.wroteChapters = true;
            out.chapterError.reset();
        } catch (const std::exception& e) {
            out.chapterError = e.what();
        }
    };
    if (wantChapters) writeChapters();
    if (beforeFinishingFile) beforeFinishingFile();
    try {
        out.result = recorder->stopRecording();
    } catch (const StudioRecorderError& e) {
        out.error = e.what();
        // stopRecording deletes the output file in this case, so the sidecars would describe
        // nothing.
        if (e.kind() == StudioRecorderError::Kind::noFramesCaptured && out.wroteChapters) {
            // No recording, so no chapters beside it.
            const auto urls = ChapterMarkerEngine::sidecarURLs(*out.outputURL);
            std::error_code ignored;
            std::filesystem::remove(urls.textURL, ignored);
            std::filesystem::remove(urls.jsonURL, ignored);
            out.wroteChapters = false;
        }
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    // Retries an export that failed before the stop, but only when the output file still exists
    // afterwards.
    if (wantChapters && !out.wroteChapters && std::filesystem::exists(*out.outputURL, ec)) writeChapters();
    return out;
}
