/*
 * Holds one snapshot of the studio's health telemetry. All twelve values are handed to the
 * constructor at once and then read through getters. There are no setters, so a newer reading is a
 * new object, and two snapshots can be compared whole with ==.
 */
#pragma once

#include <cstdint>
#include <optional>

// One reading of the studio's health telemetry. Never written to a file.
class StudioHealthMetrics {
public:
    // Every argument is stored unchanged, with no range checks, so units and scales such as the
    // cache hit rate are whatever the producer passes.
    StudioHealthMetrics(double renderFPS, double frameRenderTimeMs, double overlayCacheHitRate,
                        std::int64_t droppedFrames, double cpuPercent, double memoryUsedPercent,
                        std::optional<double> gpuTempCelsius, std::int64_t bitrateKbps, double replayBufferedSeconds,
                        double replayBufferedMB, bool isVeskPulseLinked, bool isVeskRAMLinked)
        : renderFPS_(renderFPS), frameRenderTimeMs_(frameRenderTimeMs), overlayCacheHitRate_(overlayCacheHitRate),
          droppedFrames_(droppedFrames), cpuPercent_(cpuPercent), memoryUsedPercent_(memoryUsedPercent),
          gpuTempCelsius_(gpuTempCelsius), bitrateKbps_(bitrateKbps), replayBufferedSeconds_(replayBufferedSeconds),
          replayBufferedMB_(replayBufferedMB), isVeskPulseLinked_(isVeskPulseLinked),
          isVeskRAMLinked_(isVeskRAMLinked) {}

    double renderFPS() const { return renderFPS_; }
    double frameRenderTimeMs() const { return frameRenderTimeMs_; }
    double overlayCacheHitRate() const { return overlayCacheHitRate_; }
    std::int64_t droppedFrames() const { return droppedFrames_; }
    double cpuPercent() const { return cpuPercent_; }
    double memoryUsedPercent() const { return memoryUsedPercent_; }
    // The GPU temperature is optional, so readers must handle nullopt separately from a measured
    // value.
    std::optional<double> gpuTempCelsius() const { return gpuTempCelsius_; }
    std::int64_t bitrateKbps() const { return bitrateKbps_; }
    double replayBufferedSeconds() const { return replayBufferedSeconds_; }
    double replayBufferedMB() const { return replayBufferedMB_; }
    bool isVeskPulseLinked() const { return isVeskPulseLinked_; }
    bool isVeskRAMLinked() const { return isVeskRAMLinked_; }

    // Equality compares every field exactly, doubles included, so two readings differing only by
    // rounding are unequal.
    friend bool operator==(const StudioHealthMetrics&, const StudioHealthMetrics&) = default;

private:
    double renderFPS_;
    double frameRenderTimeMs_;
    double overlayCacheHitRate_;
    // Dropped frames and bitrate are whole-number counts, held as 64-bit integers.
    std::int64_t droppedFrames_;
    double cpuPercent_;
    double memoryUsedPercent_;
    std::optional<double> gpuTempCelsius_;
    std::int64_t bitrateKbps_;
    double replayBufferedSeconds_;
    double replayBufferedMB_;
    bool isVeskPulseLinked_;
    bool isVeskRAMLinked_;
};
