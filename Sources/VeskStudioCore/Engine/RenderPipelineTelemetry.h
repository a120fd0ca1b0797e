#pragma once

#include <cstdint>

// The render pipeline's own figures, read by the controller once a second.
struct RenderPipelineTelemetry {
    double renderFPS = 0;            // timer ticks delivered per second (an unchanged picture counts)
    double averageFrameTimeMs = 0;   // smoothed time per rendered tick
    double overlayCacheHitRate = 1;  // 0...1
    int targetFPS = 30;              // the rate the timer runs at
    // Frame slots the recording or stream got no frame for because a tick came late
    // (deadlines that passed together are one tick), counted since the outputs last
    // became busy.
    std::int64_t missedOutputFrames = 0;

    friend bool operator==(const RenderPipelineTelemetry&, const RenderPipelineTelemetry&) = default;
};
