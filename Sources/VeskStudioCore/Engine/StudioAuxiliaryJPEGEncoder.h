#pragma once

#include "StudioFrameChanges.h"
#include "StudioGeometry.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

// The small JPEG of the program that the replay buffer and the phone preview share:
// at most 1280 pixels wide, even dimensions of at least 2, quality 0.72. Scaling is
// libyuv's, encoding TurboJPEG's. One encoder per thread (it keeps its codec handle).
class StudioAuxiliaryJPEGEncoder {
public:
    static constexpr double maximumWidth = 1280;
    static constexpr double quality = 0.72;

    struct Dimensions {
        int width = 0;
        int height = 0;
        friend bool operator==(const Dimensions&, const Dimensions&) = default;
    };

    // The scale for a canvas (1280 / W above 1280 wide, else 1) and the reported
    // dimensions: W·scale and H·scale cut to whole numbers, then down to even, and
    // 2 when that leaves 1 or less. None for a size that is not finite and positive.
    static double scaleFor(StudioSize canvas);
    static std::optional<Dimensions> reportedDimensions(StudioSize canvas);

    StudioAuxiliaryJPEGEncoder();
    ~StudioAuxiliaryJPEGEncoder();
    StudioAuxiliaryJPEGEncoder(const StudioAuxiliaryJPEGEncoder&) = delete;
    StudioAuxiliaryJPEGEncoder& operator=(const StudioAuxiliaryJPEGEncoder&) = delete;

    // The image scaled to exactly width × height (not scaled when it already has that
    // size) and encoded; empty on failure. The JPEG's own size is the reported size,
    // so consumers never see a picture one pixel off what they were told. With the
    // history of the pictures handed on, only the scaled pixels that read pixels
    // changed since the picture scaled last are scaled again.
    std::vector<std::uint8_t> encode(const QImage& image, Dimensions size, double jpegQuality = quality,
                                     const StudioFrameHistory* changes = nullptr);
    // Scaled pixels written so far, for tests and benchmarks.
    std::uint64_t scaledPixelCount() const { return scaledPixels_; }

private:
    void* handle_ = nullptr;
    QImage scratch_;
    std::int64_t scratchFrom_ = 0;   // key of the picture the scratch holds scaled, 0 when none
    std::uint64_t scaledPixels_ = 0;
    std::vector<unsigned char> output_;   // TurboJPEG's output, reused
};
