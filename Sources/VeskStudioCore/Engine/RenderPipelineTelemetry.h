#pragma once

// The render pipeline's own figures, read by the controller once a second.
struct RenderPipelineTelemetry {
    double renderFPS = 0;            // measured rendered frames per second
    double averageFrameTimeMs = 0;   // smoothed time per rendered tick
    double overlayCacheHitRate = 1;  // 0...1

    friend bool operator==(const RenderPipelineTelemetry&, const RenderPipelineTelemetry&) = default;
};
