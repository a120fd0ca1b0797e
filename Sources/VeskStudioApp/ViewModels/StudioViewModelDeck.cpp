// The phone remote (VeskDeck): the state the phone shows, the commands it sends, and
// the server's start, stop and events.
#include "StudioViewModel.h"

#include "AudioMixerEngine.h"
#include "StudioDeckRemoteServer.h"
#include "StudioVideoRecorder.h"
#include "VeskDesktop.h"
#include "VeskJSON.h"
#include "VeskMainThread.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace {

// Rounded half away from zero; 0 for a value that is not finite or does not fit.
std::int64_t wholeNumber(double value) {
    const double r = std::round(value);
    // 9.2e18 sits just under the int64 maximum of about 9.22e18, so any rounded value that passes
    // this check converts without overflow. NaN and the infinities fail isfinite and also give 0.
    if (!std::isfinite(r) || std::fabs(r) >= 9.2e18) return 0;
    return static_cast<std::int64_t>(r);
}

// Ids as the phone sends them: any letter case.
bool sameID(const std::string& id, const std::string& asked) {
    // The length check comes first so std::equal never reads past the end of asked. Each char is
    // cast to unsigned char before toupper, because toupper on a negative char value is undefined.
    // Example: "scene-A1" matches "SCENE-a1".
    return id.size() == asked.size() && std::equal(id.begin(), id.end(), asked.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
}

// The stored port is clamped to 1024..65535 before narrowing, so 80 becomes 1024 and 70000 becomes
// 65535. Without the clamp, the cast to uint16 would wrap 70000 to 4464.
std::uint16_t deckPort(std::int64_t stored) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(stored, 1024, 65535)); }

} // namespace

// Only the owner answer time is set; every other limit keeps the value default construction of
// VeskLANServerLimits gives it.
VeskLANServerLimits StudioViewModel::deckServerLimits() {
    VeskLANServerLimits limits;
    limits.ownerAnswerSeconds = deckOwnerAnswerSeconds;
    return limits;
}

void StudioViewModel::configureDeckServerHandlers() {
    // Each request is one main-thread run. When the controller is gone before the run,
    // the phone still gets an answer: the fallback state.
    deckServer_->setStateProvider([this, weak = lifeToken()](StudioDeckRemoteServer::StateReply reply) {
        // The weak token is tested inside the posted run, not when posting, because the controller
        // may be destroyed between the two. This is used only when the token has not expired.
        VeskMainThread::post([this, weak, reply = std::move(reply)] {
            reply(weak.expired() ? StudioDeckRemoteServer::fallbackState() : buildDeckState());
        });
    });
    deckServer_->setCommandHandler(
        [this, weak = lifeToken()](StudioDeckCommand command, StudioDeckRemoteServer::StateReply reply) {
            VeskMainThread::post([this, weak, command = std::move(command), reply = std::move(reply)] {
                if (weak.expired()) {
                    reply(StudioDeckRemoteServer::fallbackState());
                    return;
                }
                // The command runs before the reply is built, so the phone gets the state as it
                // stands after its own command.
                handleDeckCommand(command);
                reply(buildDeckState());
            });
        });
    deckServer_->setOnEvent([this, weak = lifeToken()](const StudioDeckServerEvent& event) {
        hopToMain(weak, [this, event] {
            // A report reaches the main thread later than the toggle that caused it: a
            // stop reported after a quick restart must not mark the new server stopped,
            // nor a start reported after a stop mark it running.
            const bool running = deckServer_->isRunning();
            switch (event.kind) {
            case StudioDeckServerEvent::Kind::started:
                isDeckServerRunning.set(running);
                // The URL is taken only while the server is still running, so a stale start report
                // cannot replace the address of a server that has since stopped.
                if (running) deckServerURL.set(event.url);
                syncRenderPipelineState();
                break;
            case StudioDeckServerEvent::Kind::failed:
                isDeckServerRunning.set(running);
                syncRenderPipelineState();
                // The failure text goes to the user as an error toast; the running flag is still
                // read from the server, not assumed false.
                showToast(event.message, true);
                break;
            case StudioDeckServerEvent::Kind::stopped:
                isDeckServerRunning.set(running);
                syncRenderPipelineState();
                break;
            }
        });
    });
}

// Each request builds a fresh state from the controller's current values. Both the state provider
// and the command handler call this on the main thread.
StudioDeckState StudioViewModel::buildDeckState() const {
    StudioDeckState state;
    state.personaMode = VeskJSON::rawValue(personaMode());
    state.activeSceneId = activeSceneID();
    const auto program = activeScene();
    // With no active scene the name falls back to "VeskStudio", while activeSceneId still carries
    // whatever activeSceneID() returns.
    state.activeSceneName = program ? program->name : "VeskStudio";
    state.isRecording = isRecording();
    state.isPaused = isRecordingPaused();
    state.recordingDuration = StudioVideoRecorder::formatDuration(recordingElapsedSeconds());
    // Live and connecting split into two flags: live and connecting sets only isStreamConnecting,
    // live and not connecting sets only isStreaming, and not live clears both.
    state.isStreaming = streamSnapshot->isLive && !streamSnapshot->isConnecting;
    state.isStreamConnecting = streamSnapshot->isLive && streamSnapshot->isConnecting;
    state.droppedFrames = healthMetrics->droppedFrames();
    // Fractional seconds are rounded for the phone: 12.6 becomes 13, and a non-finite value
    // becomes 0.
    state.replayBufferedSeconds = wholeNumber(healthMetrics->replayBufferedSeconds());
    state.micMuted = audio->micMuted;
    state.systemMuted = audio->systemAudioMuted;
    state.chapterCount = static_cast<std::int64_t>(chapters().size());
    state.prompterPlaying = isNotchPrompterScrolling();
    state.prompterWPM = wholeNumber(veskCamTeleprompterSettings->wordsPerMinute);
    for (const auto& scene : scenes()) state.scenes.push_back({scene.id(), scene.name, scene.id() == activeSceneID()});
    // Pad titles use the Turkish text only when the language is tr; every other language gets the
    // English title.
    const bool turkish = language() == VeskLanguage::tr;
    for (const auto& pad : soundPads()) state.soundPads.push_back({pad.id(), turkish ? pad.titleTR : pad.titleEN});
    return state;
}

void StudioViewModel::handleDeckCommand(const StudioDeckCommand& command) {
    using Kind = StudioDeckCommand::Kind;
    // An absent payload becomes the empty string for the id lookups and the alert parsing below.
    const std::string payload = command.payload().value_or("");
    switch (command.kind()) {
    case Kind::switchScene: {
        const auto& list = scenes();
        const auto it = std::find_if(list.begin(), list.end(), [&](const StudioScene& s) { return sameID(s.id(), payload); });
        // An unknown id is ignored without a message. The transition uses the scene's stored id,
        // not the phone's spelling of it.
        if (it != list.end()) transitionProgramToScene(it->id());
        break;
    }
    case Kind::addChapter:
        // The title came over the network: addChapterMarker drops control characters
        // and cuts it to chapterTitleLimit characters.
        addChapterMarker(command.payload(), false);
        break;
    case Kind::triggerSound: {
        const auto& pads = soundPads();
        const auto it = std::find_if(pads.begin(), pads.end(), [&](const SoundPadItem& p) { return sameID(p.id(), payload); });
        if (it != pads.end()) playSoundPad(*it);
        break;
    }
    case Kind::triggerAlert:
        // A style that does not parse, including a missing one, falls back to the subscriber
        // alert.
        triggerSampleAlert(VeskJSON::fromRawValue<AlertStyleKind>(payload).value_or(AlertStyleKind::subscriber));
        break;
    case Kind::toggleRecord: toggleRecordingWithCountdown(); break;
    case Kind::pauseRecord: togglePauseRecording(); break;
    case Kind::saveReplay: saveInstantReplayClip(); break;
    case Kind::toggleMicMute: toggleMicrophoneMute(); break;
    case Kind::toggleSystemMute: toggleSystemAudioMute(); break;
    case Kind::prompterToggle: sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::toggle()); break;
    case Kind::prompterWpmUp: sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::wpmUp(10)); break;
    case Kind::prompterWpmDown: sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::wpmDown(10)); break;
    case Kind::clearAnnotations: clearAnnotations(); break;
    }
}

void StudioViewModel::toggleDeckServer() {
    // The flag is cleared at once instead of waiting for the stopped event; that event later
    // re-reads isRunning, so the two agree.
    if (isDeckServerRunning()) {
        deckServer_->stop(false);
        isDeckServerRunning.set(false);
        syncRenderPipelineState();
        showToast(text("VeskDeck Mobile Remote stopped.", "VeskDeck Mobil Kumanda durduruldu."), false);
        return;
    }
    std::string address;
    try {
        // start returns the address and throws on failure. In that case the exception text becomes
        // an error toast, and the running flag and URL stay as they were.
        address = deckServer_->start(deckPort(deckServerPort()));
    } catch (const std::exception& e) {
        showToast(e.what(), true);
        return;
    }
    isDeckServerRunning.set(true);
    deckServerURL.set(address);
    syncRenderPipelineState();
    showToast(text("VeskDeck live at " + address, "VeskDeck aktif: " + address), false);
}

void StudioViewModel::copyDeckURLToClipboard() {
    VeskDesktop::copyText(deckServerURL());
    showToast(text("Copied VeskDeck URL.", "VeskDeck adresi kopyalandı."), false);
}
