#pragma once

#include "StudioRenderPipelinePorts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MasterAudioBusMixer;
class MasterAudioFanOut;

// The one wiring of the program to its outputs (StudioProgramOutputs). The render
// pipeline is built over `outputs()` and hands them the picture through their frame
// ports; the master sound goes from the mixer to the same outputs' sound port through
// a hand-off thread of its own (MasterAudioFanOut), in order. An output added to
// StudioProgramOutputs gets both.
//
// Thread safety: pushMasterSound from any thread; the rest is set up once by the owner.
class StudioOutputGraph {
public:
    // `onSoundDropped` (may be empty) runs on the hand-off thread after master blocks
    // were lost because it fell behind, with the total so far.
    explicit StudioOutputGraph(StudioProgramOutputs outputs,
                               std::function<void(std::int64_t dropped)> onSoundDropped = {});
    // Delivers the sound still queued.
    ~StudioOutputGraph();
    StudioOutputGraph(const StudioOutputGraph&) = delete;
    StudioOutputGraph& operator=(const StudioOutputGraph&) = delete;

    const StudioProgramOutputs& outputs() const { return outputs_; }

    // Sends `bus`'s master blocks to the outputs from now on.
    void takeSoundFrom(MasterAudioBusMixer& bus);
    // Queues one master block for the outputs; only copies it, so the mixing thread
    // never waits on an output's lock.
    void pushMasterSound(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount, double captureSeconds);
    // The hand-off, for a finish that waits until the sound so far has reached the file.
    const std::shared_ptr<MasterAudioFanOut>& soundFanOut() const { return fanOut_; }

private:
    StudioProgramOutputs outputs_;
    std::shared_ptr<MasterAudioFanOut> fanOut_;
};
