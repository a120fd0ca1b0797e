#pragma once

#include "BroadcastAlertEvent.h"
#include "CameraAdjustments.h"
#include "StudioCanvasAnnotation.h"
#include "StudioFrameChanges.h"
#include "StudioGeometry.h"
#include "StudioHealthMetrics.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The inputs of every composition of one tick, built once by the render pipeline.
// Images are ARGB32_Premultiplied frames with the origin at the top left.
struct CompositorFrameInputs {
    using Clock = std::chrono::steady_clock;

    StudioSize canvasSize;
    std::optional<QImage> displayFrame;           // already cursor-zoomed
    std::map<std::uint32_t, QImage> windowFrames; // by window id
    std::optional<QImage> veskCamFrame;
    CameraAdjustments veskCamAdjustments;         // default lower-third texts
    std::int64_t countdownRemainingSeconds = 0;
    StudioHealthMetrics healthMetrics;
    std::vector<std::string> activeKeystrokes;
    std::vector<BroadcastAlertEvent> activeAlerts; // in the order they were added
    std::vector<StudioCanvasAnnotation> annotations;
    std::optional<StudioPoint> spotlightNormalizedPoint;
    Clock::time_point now;                        // the frame's time: every age and fade
    bool screenFramesOpaque = false;              // the source vouches every display/window pixel is opaque
    StudioFrameHistory displayHistory{};          // the display source's recent frames and changed rows
};
