/*
 * Defines three rendering profiles. Each has a JSON name and labels in two languages. It also
 * fixes two numbers: the frame rate asked of the render pipeline, and the shortest interval
 * between frames sent to on-screen surfaces.
 */
#pragma once

#include "VeskJSON.h"

#include <cstdint>

// The rendering profile: the frame rate asked of the render pipeline and the
// shortest time between two frames handed to the on-screen surfaces.
enum class StudioPerformanceMode { ecoLowCPU, balanced, ultra60 };

template <>
struct VeskEnumNames<StudioPerformanceMode> {
    static constexpr std::array values{std::pair{StudioPerformanceMode::ecoLowCPU, "ecoLowCPU"},
                                       std::pair{StudioPerformanceMode::balanced, "balanced"},
                                       std::pair{StudioPerformanceMode::ultra60, "ultra60"}};
};

inline const char* labelEN(StudioPerformanceMode m) {
    switch (m) {
    case StudioPerformanceMode::ecoLowCPU: return "Eco (Silent / Low CPU)";
    case StudioPerformanceMode::balanced: return "Balanced (30 FPS)";
    case StudioPerformanceMode::ultra60: return "Ultra Turbo (60 FPS)";
    }
    return "";
}

inline const char* labelTR(StudioPerformanceMode m) {
    switch (m) {
    case StudioPerformanceMode::ecoLowCPU: return "Eco (Sessiz / Düşük CPU)";
    case StudioPerformanceMode::balanced: return "Dengeli (30 FPS)";
    case StudioPerformanceMode::ultra60: return "Ultra Turbo (60 FPS)";
    }
    return "";
}

inline std::int64_t targetRenderFPS(StudioPerformanceMode m) {
    // ecoLowCPU and balanced both ask the pipeline for 30 FPS; eco differs only in the preview
    // interval below.
    return m == StudioPerformanceMode::ultra60 ? 60 : 30;
}

inline double previewIntervalSeconds(StudioPerformanceMode m) {
    switch (m) {
    // 0.05 s allows at most 20 preview frames a second, against 30 for balanced and 60 for
    // ultra60.
    case StudioPerformanceMode::ecoLowCPU: return 0.05;
    case StudioPerformanceMode::balanced: return 1.0 / 30;
    case StudioPerformanceMode::ultra60: return 1.0 / 60;
    }
    // An out-of-range value is treated as balanced.
    return 1.0 / 30;
}
