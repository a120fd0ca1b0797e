// The live inputs (screen or window, camera, microphone), the device lists, cursor
// zoom, the login item, performance and audio profiles, and the health figures.
#include "StudioViewModel.h"

#include "AudioMixerEngine.h"
#include "RecordingQualityPreset.h"
#include "ReplayBufferEngine.h"
#include "ScreenSourceCaptureService.h"
#include "StudioRenderPipelineEngine.h"
#include "VeskAppLogger.h"
#include "VeskCamSourceService.h"
#include "VeskLaunchAtLogin.h"
#include "VeskSuiteTelemetryBus.h"
#include "VeskSystemPermissions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace {
// Starts and stops the screen, camera and microphone inputs, keeps the device and display lists,
// applies output, performance and audio settings, and gathers the health figures. Device work runs
// in a first lambda on deviceQueue_ or ioQueue_ and returns a small outcome value (ScreenOutcome,
// CameraOutcome, MicrophoneOutcome, DeviceLists). A second lambda turns that value into observable
// properties and toasts. Settings edits go through runEdit with drawn or saved steps, and canvas
// or rate changes are refused while recording or live. refreshStudioHealthMetrics passes this age
// limit to each sibling telemetry read and falls back to local load and memory figures when a read
// comes back empty.
constexpr double siblingStatusMaxAgeSeconds = 18;

// Carries a screen job's result to the completion. stopped is set only on the stop path, and
// started only when startDisplayCapture returned without throwing. Otherwise error holds the
// exception text.
struct ScreenOutcome {
    bool started = false;
    bool stopped = false;
    std::optional<std::uint32_t> displayID;
    std::optional<std::uint32_t> windowID;
    std::string error;
};

// targets stays empty when discovery throws, and the completion then keeps the current display and
// window lists.
struct DeviceLists {
    std::vector<CameraDeviceDescriptor> cameras;
    std::vector<AudioInputDeviceDescriptor> microphones;
    std::optional<StudioCaptureTargets> targets;
};

// noCamera when the camera list is empty, and cannotOpen when start returned false.
enum class CameraOutcome { started, noCamera, cannotOpen };
// noSoundServer is decided before any start is tried; failed means startMicrophone returned false.
enum class MicrophoneOutcome { started, failed, noSoundServer };
} // namespace

// ---- inputs ----------------------------------------------------------------

void StudioViewModel::quickStartAllCaptureSources() {
    // Each input is toggled only when it is off, so running inputs are left alone. The starts
    // finish asynchronously, so the toast can appear before the inputs are live.
    if (!isVeskCamLive()) toggleVeskCamFeed();
    if (!isMicrophoneActive()) toggleMicrophoneCapture();
    if (!isScreenCaptureActive()) toggleScreenCapture();
    showToast(text("Activating Screen + VeskCam AI + Microphone...",
                   "Ekran + VeskCam AI + Mikrofon tek tıkla hazırlanıyor..."),
              false);
}

void StudioViewModel::toggleScreenCapture(std::optional<std::uint32_t> displayID,
                                          std::optional<std::uint32_t> windowID) {
    // Capture stops only when it is on and no target was named. Naming a display or window while
    // capturing starts capture on that target instead. Example: active with displayID 2 → stop is
    // false and capture starts on display 2.
    const bool stop = isScreenCaptureActive() && !displayID && !windowID;
    // A window wins over a display: when both are given, the display is dropped.
    std::optional<std::uint32_t> display = windowID ? std::nullopt : displayID;
    // With no target at all, the first listed display is used. If no displays are known, display
    // stays empty and startDisplayCapture gets two empty ids.
    if (!stop && !windowID && !display && !availableDisplays().empty()) display = availableDisplays().front().id;
    // The rate and the system-audio flag are read here and captured by value with the service
    // pointer, so the job does not read view-model state.
    const int fps = static_cast<int>(output->fps);
    const bool systemAudio = audio->systemAudioEnabled;
    ioWork(*deviceQueue_, [capture = screenCapture_, stop, display, windowID, fps, systemAudio] {
        ScreenOutcome outcome;
        if (stop) {
            capture->stopCapture();
            outcome.stopped = true;
            return outcome;
        }
        // X11 asks nothing; the probe only tells what is missing.
        if (!ScreenSourceCaptureService::hasPermission()) ScreenSourceCaptureService::requestPermission();
        try {
            // A throw leaves started false, so the completion marks capture inactive and shows the
            // exception text.
            capture->startDisplayCapture(display, windowID, fps, systemAudio);
            outcome.started = true;
            outcome.displayID = display;
            outcome.windowID = windowID;
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        return outcome;
    }, [this](ScreenOutcome outcome) {
        // The stop path clears the active flag and both ids, then resyncs the pipeline so the
        // screen layer no longer expects frames.
        if (outcome.stopped) {
            isScreenCaptureActive.set(false);
            activeCaptureDisplayID.set(std::nullopt);
            activeCaptureWindowID.set(std::nullopt);
            syncRenderPipelineState();
            showToast(text("Screen capture paused.", "Ekran yakalama durduruldu."), false);
            return;
        }
        // On failure this also clears both active ids, because the outcome carries ids only when
        // capture started.
        isScreenCaptureActive.set(outcome.started);
        activeCaptureDisplayID.set(outcome.displayID);
        activeCaptureWindowID.set(outcome.windowID);
        // The render pipeline is resynced only on a start; a failure shows the error instead.
        if (outcome.started) syncRenderPipelineState();
        else showToast(outcome.error, true);
    });
}

void StudioViewModel::toggleVeskCamFeed() {
    // Stopping runs at once on the calling thread, while starting goes through the device queue.
    if (isVeskCamLive()) {
        veskCamSource_->stop();
        isVeskCamLive.set(false);
        return;
    }
    // Opening a V4L2 device waits on the driver: off the main thread. Here the
    // camera's "permission" is whether a device is there and opens.
    ioWork(*deviceQueue_, [source = veskCamSource_, list = options_.cameraList, id = selectedCameraID()] {
        // The camera list is queried inside the job, at start time, so a camera that has
        // disappeared since the last refresh gives noCamera rather than a failed open.
        if (list().empty()) return CameraOutcome::noCamera;
        return source->start(id) ? CameraOutcome::started : CameraOutcome::cannotOpen;
    }, [this](CameraOutcome outcome) {
        // Any outcome other than started leaves the feed marked off.
        isVeskCamLive.set(outcome == CameraOutcome::started);
        if (outcome == CameraOutcome::noCamera) showToast(text("No camera device found.", "Kamera bulunamadı."), true);
        if (outcome == CameraOutcome::cannotOpen)
            showToast(text("The camera could not be opened. Check that no other application uses it and that your user "
                           "may use video devices (the \"video\" group).",
                           "Kamera açılamadı. Başka bir uygulamanın kullanmadığını ve kullanıcınızın video "
                           "aygıtlarını kullanabildiğini (\"video\" grubu) denetleyin."),
                      true);
    });
}

void StudioViewModel::selectCameraDevice(const std::string& id) {
    // The id is stored even when the camera is off.
    selectedCameraID.set(id);
    if (!isVeskCamLive()) return;   // the next start uses it
    // The running source is started again on the new id, on the device queue.
    ioWork(*deviceQueue_, [source = veskCamSource_, id] { return source->start(id); },
           [this, source = veskCamSource_](bool started) {
               if (!started) {
                   // The feed stopped when the old device was let go: say so instead of
                   // showing a live camera that sends nothing.
                   isVeskCamLive.set(false);
                   // Any failed restart shows the same message as a missing camera.
                   showToast(text("No camera device found.", "Kamera bulunamadı."), true);
                   return;
               }
               // Turned off while the new device was opening: keep it off.
               if (!isVeskCamLive()) deviceQueue_->post([source] { source->stop(); });
           });
}

void StudioViewModel::toggleMicrophoneCapture() {
    if (isMicrophoneActive()) {
        // Stopping also goes through the device queue, so it is ordered after any start already
        // queued there. The flag clears only once stop has run.
        ioWork(*deviceQueue_, [mixer = audioMixer_] {
            mixer->stopMicrophone();
            return true;
        }, [this](bool) { isMicrophoneActive.set(false); });
        return;
    }
    // The microphone's "permission" is whether the sound server answers.
    ioWork(*deviceQueue_, [mixer = audioMixer_, device = audio->selectedMicDeviceID] {
        if (!VeskPermissionCenter::isAudioCaptureAvailable()) return MicrophoneOutcome::noSoundServer;
        return mixer->startMicrophone(device) ? MicrophoneOutcome::started : MicrophoneOutcome::failed;
    }, [this](MicrophoneOutcome outcome) {
        // With no sound server the active flag is not touched and stays off.
        if (outcome == MicrophoneOutcome::noSoundServer) {
            showToast(text("The sound server does not answer. Check that PulseAudio or PipeWire is running.",
                           "Ses sunucusu yanıt vermiyor. PulseAudio ya da PipeWire'ın çalıştığını denetleyin."),
                      true);
            return;
        }
        // A failed start leaves the flag off without a toast.
        isMicrophoneActive.set(outcome == MicrophoneOutcome::started);
    });
}

void StudioViewModel::selectMicrophoneDevice(const std::optional<std::string>& deviceID) {
    // The setting is saved and handed to the mixer through updateAudioSettings before any restart.
    updateAudioSettings([&](auto& a) { a.selectedMicDeviceID = deviceID; });
    if (isMicrophoneActive()) {
        // A running microphone is restarted on the new device; a failed restart clears the active
        // flag.
        ioWork(*deviceQueue_, [mixer = audioMixer_, deviceID] { return mixer->startMicrophone(deviceID); },
               [this](bool running) { isMicrophoneActive.set(running); });
    }
    // The name stays the default label when no id is given, and also when the id is not in
    // availableMicrophones.
    std::string name = text("System Default", "Sistem Varsayılanı");
    if (deviceID) {
        for (const auto& m : availableMicrophones())
            if (m.id == *deviceID) name = m.name;
    }
    showToast(text("Microphone: " + name, "Mikrofon: " + name), false);
}

void StudioViewModel::refreshShareableSources() {
    // Cameras, microphones and capture targets are listed in one job on ioQueue_. Only target
    // discovery is guarded against exceptions.
    ioWork(*ioQueue_, [list = options_.cameraList, capture = screenCapture_] {
        DeviceLists lists;
        lists.cameras = list();
        lists.microphones = AudioMixerEngine::availableMicrophones();
        try {
            lists.targets = capture->discoverTargets();
        } catch (const std::exception&) {
            // The display lists stay as they were.
        }
        return lists;
    }, [this](DeviceLists lists) {
        const auto& selected = selectedCameraID();
        // Keeps the selected camera if it is still listed. Otherwise the first camera is selected,
        // or none when the list is empty. Example: selected "b", list [a, c] → the selection
        // becomes a.
        const bool keep = selected && std::any_of(lists.cameras.begin(), lists.cameras.end(),
                                                  [&](const CameraDeviceDescriptor& c) { return c.id == *selected; });
        if (!keep)
            selectedCameraID.set(lists.cameras.empty() ? std::nullopt
                                                       : std::optional<std::string>(lists.cameras.front().id));
        availableCameras.set(std::move(lists.cameras));
        availableMicrophones.set(std::move(lists.microphones));
        // Displays and windows are replaced only when discovery succeeded.
        if (lists.targets) {
            availableDisplays.set(std::move(lists.targets->displays));
            availableWindows.set(std::move(lists.targets->windows));
        }
    });
}

// ---- zoom, login item, profiles ------------------------------------------

void StudioViewModel::toggleLiveCursorZoom() {
    // toggle gets the current factor and returns the new on/off state, which becomes the published
    // flag.
    isCursorZoomEnabled.set(renderPipeline_->cursorZoom().toggle(cursorZoomFactor()));
    if (isCursorZoomEnabled()) {
        // One decimal place: factor 1.5 gives "1.5x".
        const std::string factor = fmt::format("{:.1f}x", cursorZoomFactor());
        showToast(text("Smooth Cursor Zoom ON (" + factor + ") — ⌥⌘Z to reset",
                       "Akıllı İmleç Zoom AÇIK (" + factor + ") — sıfırlamak için ⌥⌘Z"),
                  false);
    } else {
        showToast(text("Smooth Cursor Zoom OFF.", "Akıllı İmleç Zoom KAPALI."), false);
    }
}

void StudioViewModel::toggleLaunchAtLogin(bool enabled) {
    // The flag is read back after the write, so after a failure it shows the real state rather
    // than the one requested.
    const bool ok = VeskLaunchAtLogin::setEnabled(enabled);
    launchAtLogin.set(VeskLaunchAtLogin::isEnabled());
    if (!ok)
        showToast(text("Launch at Login could not be set: the autostart entry could not be written.",
                       "Açılışta Başlat ayarlanamadı: otomatik başlatma girdisi yazılamadı."),
                  true);
}

std::int64_t StudioViewModel::pipelineFrameRate(std::int64_t outputFPS, StudioPerformanceMode mode) {
    // The result is never below the profile's rate. Example: output at 30 with a profile target of
    // 60 → 60; output at 120 → 120.
    return std::max(outputFPS, targetRenderFPS(mode));
}

void StudioViewModel::startRenderPipeline(std::int64_t fps) {
    // The published rate is read back from the pipeline rather than copied from fps.
    renderPipeline_->start(static_cast<int>(fps));
    renderFrameRate.set(renderPipeline_->frameRate());
}

void StudioViewModel::setPerformanceMode(StudioPerformanceMode mode) {
    // The frame rate is the recording's and the stream's: it cannot change under them.
    if (isRecording() || streamSnapshot->isLive) {
        showToast(text("Stop recording/stream before changing the performance profile.",
                       "Performans profilini değiştirmek için önce kaydı/yayını durdurun."),
                  true);
        return;
    }
    // Setting the mode, replacing the output fps with the profile's target rate, and restarting
    // the pipeline happen in one drawn edit.
    runEdit(EditSteps::drawn(), [&] {
        performanceMode.set(mode);
        const std::int64_t fps = targetRenderFPS(mode);
        output.modify([fps](auto& o) { o.fps = fps; });
        startRenderPipeline(fps);
    });
    showToast(text(std::string("Performance profile: ") + labelEN(mode),
                   std::string("Performans profili: ") + labelTR(mode)),
              false);
}

bool StudioViewModel::updateOutputSettings(const std::function<void(BroadcastOutputSettings&)>& edit) {
    // The edit works on a copy, so a refused change leaves output as it was.
    BroadcastOutputSettings changed = output();
    edit(changed);
    // A running recording's file and a live stream were opened at this size and rate:
    // changing them underneath garbles the file or drops the stream.
    if ((changed.resolution != output->resolution || changed.fps != output->fps) &&
        (isRecording() || streamSnapshot->isLive)) {
        showToast(text("Stop recording/stream before changing the canvas or frame rate.",
                       "Tuvali veya kare hızını değiştirmek için önce kaydı/yayını durdurun."),
                  true);
        // false tells the caller that nothing was stored.
        return false;
    }
    // Only resolution or fps changes are refused while busy; other fields are stored even during a
    // recording or stream.
    runEdit(EditSteps::drawn(), [&] {
        // The old rate is kept so the pipeline restarts only when the rate really changed.
        const std::int64_t fps = output->fps;
        output.set(std::move(changed));
        // The replay buffer is configured on every accepted edit, even when its fields did not
        // change.
        replayBuffer_->configure(output->replayBufferEnabled, static_cast<int>(output->replayBufferSeconds));
        // The rate chosen is the rate rendered, whatever the profile.
        if (output->fps != fps) startRenderPipeline(output->fps);
    });
    return true;
}

void StudioViewModel::updateAudioSettings(const std::function<void(AudioMixerSettings&)>& edit) {
    // The mixer takes the whole record; nothing drawn depends on it.
    runEdit(EditSteps::saved(), [&] {
        // modify runs the caller's edit on the stored record, and the whole updated record then
        // goes to the mixer.
        audio.modify(edit);
        audioMixer_->updateSettings(audio());
    });
}

void StudioViewModel::toggleMicrophoneMute() {
    // Flips the stored flag, so two calls cancel out.
    updateAudioSettings([](AudioMixerSettings& a) { a.micMuted = !a.micMuted; });
}

void StudioViewModel::toggleSystemAudioMute() {
    updateAudioSettings([](AudioMixerSettings& a) { a.systemAudioMuted = !a.systemAudioMuted; });
}

void StudioViewModel::applyAudioProfilePreset(AudioProfilePreset preset) {
    // podcastClean leaves systemAudioVolume and autoDuckingReduction at their current values. The
    // other two presets set each field listed under them.
    updateAudioSettings([preset](AudioMixerSettings& a) {
        switch (preset) {
        case AudioProfilePreset::educatorVoice:
            a.micGain = 1.15;
            a.micNoiseGateThreshold = 0.018;
            a.systemAudioMuted = false;
            a.systemAudioVolume = 0.75;
            a.autoDuckingEnabled = true;
            a.autoDuckingReduction = 0.65;
            break;
        case AudioProfilePreset::gamerBalanced:
            a.micGain = 1.05;
            a.micNoiseGateThreshold = 0.022;
            a.systemAudioMuted = false;
            a.systemAudioVolume = 0.9;
            a.autoDuckingEnabled = true;
            a.autoDuckingReduction = 0.35;
            break;
        case AudioProfilePreset::podcastClean:
            a.micGain = 1.25;
            a.micNoiseGateThreshold = 0.012;
            a.systemAudioMuted = true;
            a.autoDuckingEnabled = false;
            break;
        }
    });
    showToast(text(std::string("Applied audio profile: ") + labelEN(preset),
                   std::string("Ses profili uygulandı: ") + labelTR(preset)),
              false);
}

// ---- health ----------------------------------------------------------------

double StudioViewModel::cpuEstimatePercent(double oneMinuteLoad, long processorCount) {
    // A non-finite load reads as 0%. The load is divided by the core count (at least 1) and
    // clamped. Example: load 3.0 on 4 cores → 75; load 6.0 on 4 cores → 150 → 100.
    if (!std::isfinite(oneMinuteLoad)) return 0;
    return std::clamp(oneMinuteLoad / static_cast<double>(std::max(processorCount, 1L)) * 100, 0.0, 100.0);
}

double StudioViewModel::memoryUsedPercent(std::int64_t totalBytes, std::int64_t usedBytes) {
    // A total below one byte gives 0 instead of a division by zero. Example: 4 GiB used of 16 GiB
    // → 25.
    if (totalBytes < 1) return 0;
    return std::clamp(static_cast<double>(usedBytes) / static_cast<double>(totalBytes) * 100, 0.0, 100.0);
}

double StudioViewModel::readProcessCPUEstimate() {
    double loads[3] = {0, 0, 0};
    // getloadavg returns the number of samples read, or -1. Fewer than one sample shows as 0%. A
    // sysconf result of -1 is raised to one core by cpuEstimatePercent.
    if (::getloadavg(loads, 3) < 1) return 0;
    return cpuEstimatePercent(loads[0], ::sysconf(_SC_NPROCESSORS_ONLN));
}

std::string StudioViewModel::frameDropWarning(StudioFrameDropWatch::Cause cause) const {
    switch (cause) {
    case StudioFrameDropWatch::Cause::recordingEncoder:
        return text("Frames are being dropped: the recording encoder is falling behind. Try a lower resolution or "
                    "frame rate, or H.264.",
                    "Kareler atlanıyor: kayıt kodlayıcısı geride kalıyor. Daha düşük çözünürlük veya kare hızı ya da "
                    "H.264 deneyin.");
    case StudioFrameDropWatch::Cause::streamEncoder:
        return text("Frames are being dropped: the live stream's encoder is falling behind. Try a lower resolution "
                    "or bitrate.",
                    "Kareler atlanıyor: canlı yayın kodlayıcısı geride kalıyor. Daha düşük çözünürlük veya bit hızı "
                    "deneyin.");
    case StudioFrameDropWatch::Cause::rendering:
        return text("Frames are being dropped: the computer is too busy to draw every frame. Try the Eco profile "
                    "or close other programs.",
                    "Kareler atlanıyor: bilgisayar her kareyi çizemeyecek kadar meşgul. Eco profilini deneyin veya "
                    "diğer programları kapatın.");
    }
    // Reached only for a cause value outside the three cases.
    return {};
}

void StudioViewModel::refreshStudioHealthMetrics() {
    const VeskDate wallNow = std::chrono::system_clock::now();
    VeskSuiteTelemetryBus& bus = VeskSuiteTelemetryBus::shared();
    // Each sibling read gets the age limit. An empty result selects the local fallback below, and
    // the two flags at the end of the metrics record which readings were present.
    const auto pulse = bus.readPulseStatus(wallNow, siblingStatusMaxAgeSeconds);
    const auto ram = bus.readRAMStatus(wallNow, siblingStatusMaxAgeSeconds);
    const ReplayBufferStats replay = replayBuffer_->stats();
    const RenderPipelineTelemetry render = renderPipeline_->telemetry();

    // The free-space figure is published only when what the views show changes.
    const DiskSpaceStatus space = options_.diskSpace();
    // The formatted figure is compared, so changes below its displayed precision do not republish.
    if (space.formattedFreeGB() != diskSpace->formattedFreeGB() ||
        space.isLowSpaceWarning != diskSpace->isLowSpaceWarning)
        diskSpace.set(space);

    // Without a pulse reading, the CPU figure is the load-average estimate.
    const double cpu = pulse ? pulse->cpuTotalPercent : readProcessCPUEstimate();
    double memory = 0;
    if (ram) {
        memory = ram->usedPercent;
    } else {
        const auto summary = bus.readVirtualMemorySummary(wallNow);
        memory = memoryUsedPercent(summary.physicalTotalBytes, summary.physicalUsedBytes);
    }
    const bool live = rtmpPublisher_->isLive();
    std::int64_t bitrate = 0;
    // While live, the configured stream bitrate is reported. A recording on its own reports the
    // quality preset's video bitrate divided by 1000, and with neither the figure is 0.
    if (live) bitrate = output->streamBitrateKbps;
    else if (isRecording())
        bitrate = videoBitrate(output->quality, output->resolution, output->fps) / 1000;
    // The stream snapshot is published before the drop totals are built, so
    // streamSnapshot->droppedFrames below is the fresh count.
    if (live) publishStreamSnapshot(rtmpPublisher_->snapshot(streamDestination->customFFmpegPath));

    // Frames lost on the way out: the recorder's, the stream's, and those a late tick
    // never drew.
    const StudioFrameDropWatch::Totals drops{droppedFrameCount(), streamSnapshot->droppedFrames,
                                             render.missedOutputFrames};
    // Drops are judged only while recording or live. Otherwise the watch is reset, so counts from
    // an earlier session do not carry into the next one.
    if (isRecording() || streamSnapshot->isLive) {
        // When sample returns a cause, an error toast gives the advice for that cause.
        if (const auto cause = dropWatch_.sample(drops, render.targetFPS)) showToast(frameDropWarning(*cause), true);
    } else {
        dropWatch_.reset();
    }
    const StudioHealthMetrics metrics(render.renderFPS, render.averageFrameTimeMs, render.overlayCacheHitRate,
                                      drops.sum(), cpu, memory,
                                      pulse ? pulse->headlineTempCelsius() : std::nullopt, bitrate,
                                      replay.bufferedSeconds, replay.memoryMB(), pulse.has_value(), ram.has_value());
    // When set reports no change, the overlay resync below is skipped.
    if (!healthMetrics.set(metrics)) return;
    // Only a telemetry layer on air draws these figures.
    if (const auto program = activeScene()) {
        // Only a visible telemetryHUD layer in the active scene makes the new figures worth a
        // pipeline resync.
        const bool shown = std::any_of(program->layers.begin(), program->layers.end(), [](const StudioSourceLayer& l) {
            return l.isVisible && l.kind == StudioSourceKind::telemetryHUD;
        });
        if (shown) syncRenderPipelineState();
    }
}
