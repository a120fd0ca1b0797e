// The two roads out of the controller: the render snapshot and the project file.
#include "StudioViewModel.h"

#include "StudioPersistenceStore.h"
#include "StudioProjectWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "VeskAppLogger.h"

std::optional<StudioRenderStateSnapshot> StudioViewModel::makeRenderStateSnapshot() const {
    auto program = activeScene();
    if (!program) return std::nullopt;
    // Fields follow the order of StudioRenderStateSnapshot's members. The program scene comes from
    // the local optional, so it can be moved in rather than copied.
    return StudioRenderStateSnapshot{std::move(*program),
                                     previewScene(),
                                     transitionOutgoingScene_,
                                     transitionStyle(),
                                     transitionStartedAt_,
                                     transitionDurationSeconds(),
                                     studioModeEnabled(),
                                     canvasPixelSize(output->resolution),
                                     performanceMode(),
                                     output->replayBufferEnabled,
                                     isDeckServerRunning(),
                                     veskCamAdjustments(),
                                     countdownRemainingSeconds(),
                                     healthMetrics(),
                                     activeKeystrokes(),
                                     activeAlerts(),
                                     annotations(),
                                     spotlightPoint()};
}

void StudioViewModel::syncRenderPipelineState() {
    auto snapshot = makeRenderStateSnapshot();
    if (!snapshot) return;   // no scenes: the pipeline keeps its last picture
    renderPipeline_->updateState(std::move(*snapshot));
}

StudioPersistedProject StudioViewModel::makeProjectRecord() const {
    // The record holds only the settings and scenes below; recording state, toasts, alerts,
    // annotations and the language are not part of it.
    return StudioPersistedProject(personaMode(), interfaceLayout(), performanceMode(), recordingCountdownSeconds(),
                                  scenes(), activeSceneID(), previewSceneID(), studioModeEnabled(), transitionStyle(),
                                  transitionDurationSeconds(), output(), audio(), streamDestination(), soundPads(),
                                  veskCamAdjustments(), autoSyncVeskCam(), autoChapterOnSceneSwitch(),
                                  deckServerPort());
}

void StudioViewModel::persistProject() { projectWriter_->save(makeProjectRecord()); }

void StudioViewModel::runEdit(const EditSteps& steps, const std::function<void()>& change) {
    // The checkpoint is taken before the change, so undo returns to the state before the edit.
    if (steps.undo) recordUndoCheckpoint(steps.coalesceTag);
    change();
    // Sync comes after the change, so the pipeline sees the new values. The save then runs for
    // every edit, whatever the steps ask for.
    if (steps.sync) syncRenderPipelineState();
    persistProject();
}

void StudioViewModel::flushProjectSaves() { projectWriter_->flush(); }

void StudioViewModel::handleSaveResult(bool ok, const std::string& error) {
    if (ok) {
        // The first success after a run of failures logs the recovery once and ends the run, so
        // the next failure raises a toast again.
        if (saveFailureStreak_) logger_->info("Project saved again.", "storage");
        saveFailureStreak_ = false;
        return;
    }
    // One message per run of failures: a save follows every edit, and a full disk
    // would otherwise raise a toast on each.
    if (saveFailureStreak_) return;
    saveFailureStreak_ = true;
    logger_->error("Project save failed: " + error, "storage");
    showToast(text("Your project could not be saved: " + error, "Projeniz kaydedilemedi: " + error), true);
}

void StudioViewModel::setInterfaceLayout(StudioInterfaceLayout layout) {
    runEdit(EditSteps::drawn(), [&] {
        interfaceLayout.set(layout);
        // The easyFocus layout turns studio mode off inside the same edit, so the undo checkpoint
        // and the save cover both changes.
        if (layout == StudioInterfaceLayout::easyFocus && studioModeEnabled()) studioModeEnabled.set(false);
    });
}

void StudioViewModel::setRecordingCountdownSeconds(std::int64_t seconds) {
    runEdit(EditSteps::saved(), [&] { recordingCountdownSeconds.set(seconds); });
}

// The language goes through no runEdit: no undo checkpoint, no render sync and no project save,
// and makeProjectRecord has no field for it.
void StudioViewModel::setLanguage(VeskLanguage newLanguage) { language.set(newLanguage); }
