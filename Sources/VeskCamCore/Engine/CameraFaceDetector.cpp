/*
 * Loads a Haar cascade once at construction. Each detect() call shrinks the frame to at most
 * analysisWidth pixels wide, converts it to equalized grey and returns the largest detection as
 * fractions of the frame. Without a loaded cascade every call returns nullopt with ok left false.
 */
#include "CameraFaceDetector.h"

#include "VeskImageOps.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <vector>

struct CameraFaceDetector::Impl {
    cv::CascadeClassifier cascade;
    bool loaded = false;
};

CameraFaceDetector::CameraFaceDetector(std::optional<std::filesystem::path> cascade) : impl_(std::make_unique<Impl>()) {
    std::vector<std::filesystem::path> candidates;
    // A given path is the only candidate; the default install locations are tried only when none
    // is given.
    if (cascade) {
        candidates.push_back(*cascade);
    } else {
        candidates = {"/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
                      "/usr/local/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"};
    }
    for (const auto& path : candidates) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        try {
            if (impl_->cascade.load(path.string())) {
                impl_->loaded = true;
                break;
            }
        } catch (const cv::Exception&) {
            // A broken cascade file: keep looking.
        }
    }
}

CameraFaceDetector::~CameraFaceDetector() = default;

bool CameraFaceDetector::isUsable() const { return impl_->loaded; }

std::optional<CamRect> CameraFaceDetector::detect(const QImage& frame, bool* ok) {
    if (ok) *ok = false;
    if (!impl_->loaded || frame.isNull() || frame.width() < 8 || frame.height() < 8) return std::nullopt;
    const int w = std::min(analysisWidth, frame.width());
    // Keeps the aspect ratio with at least one row, multiplying in 64 bits. The frame is never
    // enlarged because w is at most its width.
    const int h = std::max(1, static_cast<int>(static_cast<long long>(frame.height()) * w / frame.width()));
    const QImage small = VeskImageOps::scaled(frame, w, h);
    if (small.isNull()) return std::nullopt;
    // Wraps the reduced image's bytes without copying, as four bytes per pixel in B, G, R, A
    // order, so small must outlive the wrap.
    cv::Mat bgra(h, w, CV_8UC4, const_cast<uchar*>(small.constBits()), static_cast<std::size_t>(small.bytesPerLine()));
    cv::Mat grey;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> faces;
    try {
        // The smallest face searched for is max(20, w / 20) pixels, which is 24 at the full width
        // of 480.
        impl_->cascade.detectMultiScale(grey, faces, 1.1, 4, 0, cv::Size(std::max(20, w / 20), std::max(20, w / 20)));
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    if (ok) *ok = true;
    // Detection ran, so ok stays true even when no face was found.
    if (faces.empty()) return std::nullopt;
    const auto largest = std::max_element(faces.begin(), faces.end(),
                                          [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
    return CamRect{double(largest->x) / w, double(largest->y) / h, double(largest->width) / w,
                   double(largest->height) / h};
}
