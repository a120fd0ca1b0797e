#pragma once

#include "CamGeometry.h"

#include <QImage>

#include <filesystem>
#include <memory>
#include <optional>

// Finds the presenter's face in a frame with OpenCV's frontal-face Haar cascade (from
// opencv-data), run on a reduced grey copy. Not thread-safe: one per pipeline.
class CameraFaceDetector {
public:
    // Loads the cascade from `cascade`, or from the opencv-data install when none.
    explicit CameraFaceDetector(std::optional<std::filesystem::path> cascade = std::nullopt);
    ~CameraFaceDetector();
    CameraFaceDetector(const CameraFaceDetector&) = delete;
    CameraFaceDetector& operator=(const CameraFaceDetector&) = delete;

    // False when the cascade could not be loaded (detection then always fails).
    bool isUsable() const;

    // The largest face as a rectangle normalized to the frame (0...1, origin top
    // left); nullopt when there is none. `ok`, when given, tells whether detection
    // ran at all (false without a cascade or for a null frame), so that a caller can
    // keep its last face on failure.
    std::optional<CamRect> detect(const QImage& frame, bool* ok = nullptr);

    // Width of the reduced copy the cascade runs on.
    static constexpr int analysisWidth = 480;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
