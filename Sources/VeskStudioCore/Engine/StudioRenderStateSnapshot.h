#pragma once

#include "BroadcastAlertEvent.h"
#include "CameraAdjustments.h"
#include "SceneTransitionStyle.h"
#include "StudioCanvasAnnotation.h"
#include "StudioGeometry.h"
#include "StudioHealthMetrics.h"
#include "StudioPerformanceMode.h"
#include "StudioScene.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything one frame is drawn from; the controller pushes a complete copy after
// every change. Times are monotonic instants: a transition or an alert is an age,
// and a wall-clock step must not end or freeze it.
struct StudioRenderStateSnapshot {
    using Clock = std::chrono::steady_clock;

    StudioScene programScene;
    std::optional<StudioScene> previewScene;
    std::optional<StudioScene> outgoingTransitionScene;
    SceneTransitionStyle transitionStyle = SceneTransitionStyle::cut;
    std::optional<Clock::time_point> transitionStartedAt;
    double transitionDurationSeconds = 0;
    bool studioModeEnabled = false;
    StudioSize canvasSize;
    StudioPerformanceMode performanceMode = StudioPerformanceMode::balanced;
    bool replayBufferEnabled = false;
    bool deckServerRunning = false;
    CameraAdjustments veskCamAdjustments;
    std::int64_t countdownRemainingSeconds = 0;
    StudioHealthMetrics healthMetrics;
    std::vector<std::string> activeKeystrokes;
    std::vector<BroadcastAlertEvent> activeAlerts;
    std::vector<StudioCanvasAnnotation> annotations;
    std::optional<StudioPoint> spotlightNormalizedPoint;
};
