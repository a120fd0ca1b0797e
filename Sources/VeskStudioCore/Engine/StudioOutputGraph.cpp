/*
 * Builds the sound fan-out once in the constructor with a callback that holds its own copies of
 * the three output pointers, so sound delivery never reads outputs_ afterwards. The mixer path set
 * up by takeSoundFrom and the direct pushMasterSound both end in the same push.
 */
#include "StudioOutputGraph.h"

#include "MasterAudioBusMixer.h"
#include "MasterAudioFanOut.h"

StudioOutputGraph::StudioOutputGraph(StudioProgramOutputs outputs, std::function<void(std::int64_t)> onSoundDropped)
    : outputs_(std::move(outputs)) {
    // Each output reads its own state under its own lock (the recorder takes sound only
    // while recording and not paused, the publisher while live).
    fanOut_ = std::make_shared<MasterAudioFanOut>(
        [recorder = outputs_.recorder, publisher = outputs_.publisher, replay = outputs_.replayBuffer](
            const std::vector<std::uint8_t>& pcm, std::int64_t frames, double captureSeconds) {
            // Delivery order is recorder, publisher, then replay buffer. Any output left empty is
            // skipped.
            if (recorder) recorder->appendMasterSound(pcm, frames, captureSeconds);
            if (publisher) publisher->appendMasterSound(pcm, frames, captureSeconds);
            if (replay) replay->appendMasterSound(pcm, frames, captureSeconds);
        },
        std::move(onSoundDropped));
}

StudioOutputGraph::~StudioOutputGraph() = default;

void StudioOutputGraph::takeSoundFrom(MasterAudioBusMixer& bus) {
    // The shared_ptr is copied into the callback, so the fan-out stays alive for as long as the
    // bus holds it, even past this graph.
    bus.setOnMasterMixedPCM([fanOut = fanOut_](const std::vector<std::uint8_t>& pcm, std::int64_t frames,
                                               double captureSeconds) { fanOut->push(pcm, frames, captureSeconds); });
}

void StudioOutputGraph::pushMasterSound(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                                        double captureSeconds) {
    fanOut_->push(pcm, frameCount, captureSeconds);
}
