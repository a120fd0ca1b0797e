#pragma once

#include <cstdint>

// The render pipeline's own figures, read by the controller once a second.
struct RenderPipelineTelemetry {
    double renderFPS = 0;            // timer ticks delivered per second (an unchanged picture counts)
    double averageFrameTimeMs = 0;   // smoothed time per rendered tick
    double overlayCacheHitRate = 1;  // 0...1
    int targetFPS = 30;              // the rate the timer runs at
    // Frames the outputs got no picture for because ticks came late, each output since
    // it started: every deadline a late tick skipped while streaming, and those of a
    // stall too long for the recording's fill (a frame the recorder was handed and
    // dropped is its own count, not this one).
    std::int64_t missedOutputFrames = 0;

    friend bool operator==(const RenderPipelineTelemetry&, const RenderPipelineTelemetry&) = default;
};
