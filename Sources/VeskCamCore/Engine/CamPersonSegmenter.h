#pragma once

#include "CamModelFile.h"

#include <QImage>

#include <filesystem>
#include <memory>
#include <optional>

class CamSegmentationModel;

// Finds the person in a camera frame. Not thread-safe: its owner serialises calls.
class CamPersonSegmenter {
public:
    virtual ~CamPersonSegmenter() = default;

    // A person mask (Format_Grayscale8, white where a person is) at the segmenter's
    // own resolution, or a null image when the frame yields no mask. Throws
    // CamSegmentationError when segmentation fails.
    virtual QImage personMask(const QImage& frame) = 0;

    // Forgets remembered failures, so that the next frame tries afresh.
    virtual void reset() {}
};

// The segmenter on our own runner and the bundled selfie-segmentation model. The
// model is loaded on the first frame; a load failure is remembered (and thrown for
// every frame) until reset(), so a missing file is not searched for 30 times a second.
// Each frame is scaled (box filter) to the model's input size without keeping its
// aspect ratio, as the model was trained, and the mask comes back at that size.
class CamModelPersonSegmenter : public CamPersonSegmenter {
public:
    // Models/selfie_segmentation_landscape.tflite below the resources folder.
    static std::filesystem::path defaultModelPath();

    explicit CamModelPersonSegmenter(std::optional<std::filesystem::path> modelPath = std::nullopt);
    ~CamModelPersonSegmenter() override;

    QImage personMask(const QImage& frame) override;
    void reset() override;

private:
    void ensureLoaded();

    std::filesystem::path modelPath_;
    std::unique_ptr<CamSegmentationModel> model_;
    std::optional<CamSegmentationError> loadError_;
    std::vector<float> input_;
    std::vector<float> output_;
};
