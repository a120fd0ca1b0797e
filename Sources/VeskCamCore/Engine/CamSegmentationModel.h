#pragma once

#include "CamModelFile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A small float network loaded from a TensorFlow Lite file and run on the CPU with
// our own kernels. It accepts exactly the operators a MobileNet-style person
// segmentation model needs: CONV_2D, DEPTHWISE_CONV_2D (multiplier 1), ADD, MUL
// (same shape or per-channel), RELU, HARD_SWISH, LOGISTIC, MEAN over height and
// width, RESIZE_BILINEAR (align_corners off), DEQUANTIZE of float16 constants (folded
// into float32 weights at load) and the custom "Convolution2DTransposeBias". Anything
// else, a fused activation, dilation or a quantised tensor fails the load with a
// CamSegmentationError that names it: the runner never computes a silently wrong
// result.
//
// Not thread-safe: run() uses buffers owned by the model. One model per caller.
class CamSegmentationModel {
public:
    struct Shape {
        int height = 0;
        int width = 0;
        int channels = 0;
        std::size_t count() const { return static_cast<std::size_t>(height) * width * channels; }
        bool operator==(const Shape&) const = default;
    };

    // A larger file (or a FIFO, device or folder in its place) is refused.
    static constexpr std::size_t maxFileBytes = 64u * 1024u * 1024u;

    // Loads and checks a model. Throws CamSegmentationError.
    static std::unique_ptr<CamSegmentationModel> load(const std::filesystem::path& path);
    static std::unique_ptr<CamSegmentationModel> fromBytes(const std::vector<std::uint8_t>& bytes);

    ~CamSegmentationModel();
    CamSegmentationModel(const CamSegmentationModel&) = delete;
    CamSegmentationModel& operator=(const CamSegmentationModel&) = delete;

    Shape inputShape() const { return inputShape_; }
    Shape outputShape() const { return outputShape_; }
    const std::string& inputName() const { return inputName_; }
    const std::string& outputName() const { return outputName_; }

    // Runs the network on inputShape().count() floats (rows of pixels, channels
    // innermost) and writes outputShape().count() floats.
    void run(const float* input, float* output);

    struct Step;

private:
    CamSegmentationModel();

    std::vector<Step> steps_;
    std::vector<std::vector<float>> buffers_;   // activation buffers, reused once a value is dead
    int inputBuffer_ = -1;
    int outputBuffer_ = -1;
    Shape inputShape_;
    Shape outputShape_;
    std::string inputName_;
    std::string outputName_;
};
