/*
 * Turns a camera frame into a one-channel person mask using CamSegmentationModel. personMask first
 * calls ensureLoaded, which loads and checks the model once and remembers a failure. It then
 * scales the frame to the model's input size and converts it into the float tensor input_. It runs
 * the model into output_ and writes each output row into a grayscale image. input_ and output_ are
 * sized when the model loads and are reused for every frame.
 */
#include "CamPersonSegmenter.h"

#include "CamSegmentationKernels.h"
#include "CamSegmentationModel.h"
#include "VeskImageOps.h"
#include "VeskPaths.h"

#include <libyuv/scale_argb.h>

#include <system_error>

std::filesystem::path CamModelPersonSegmenter::defaultModelPath() {
    return VeskPaths::resourcesDirectory() / "Models" / "selfie_segmentation_landscape.tflite";
}

CamModelPersonSegmenter::CamModelPersonSegmenter(std::optional<std::filesystem::path> modelPath)
    : modelPath_(modelPath ? *modelPath : defaultModelPath()) {}

CamModelPersonSegmenter::~CamModelPersonSegmenter() = default;

void CamModelPersonSegmenter::reset() {
    loadError_.reset();
}

void CamModelPersonSegmenter::ensureLoaded() {
    if (model_) return;
    // A remembered failure is rethrown without touching the file system; only reset() clears it.
    if (loadError_) throw *loadError_;
    try {
        std::error_code ec;
        if (!std::filesystem::exists(modelPath_, ec))
            throw CamSegmentationError("The person-segmentation model is missing at \"" + modelPath_.string() +
                                       "\" (scripts/fetch-model.sh installs it); the background stays as it is.");
        auto model = CamSegmentationModel::load(modelPath_);
        const auto in = model->inputShape();
        const auto out = model->outputShape();
        // The mask loop below reads output_ as one float per pixel at the input's width and
        // height, so any other output shape is refused here.
        if (in.channels != 3 || out.channels != 1 || out.height != in.height || out.width != in.width)
            throw CamSegmentationError("The model at \"" + modelPath_.string() +
                                       "\" does not map an RGB picture to a one-channel mask of the same size.");
        input_.assign(in.count(), 0.0f);
        output_.assign(out.count(), 0.0f);
        // model_ is set only after every check has passed, so a rejected model leaves model_ empty
        // and later calls go through loadError_.
        model_ = std::move(model);
    } catch (const CamSegmentationError& e) {
        // Only CamSegmentationError is remembered; any other exception passes through unrecorded,
        // and the next frame tries the load again.
        loadError_ = e;
        throw;
    }
}

QImage CamModelPersonSegmenter::personMask(const QImage& frameIn) {
    ensureLoaded();
    const QImage frame = VeskImageOps::toFrameFormat(frameIn);
    // A frame that is still null or empty after conversion yields a null image, which the
    // interface treats as "no mask".
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0) return {};

    const auto shape = model_->inputShape();
    QImage small(shape.width, shape.height, QImage::Format_ARGB32_Premultiplied);
    if (small.isNull()) throw CamSegmentationError("Out of memory while preparing a frame for segmentation.");
    // Both images are addressed through their own bytesPerLine, so padded rows are stepped over
    // correctly.
    libyuv::ARGBScale(frame.constBits(), static_cast<int>(frame.bytesPerLine()), frame.width(), frame.height(),
                      small.bits(), static_cast<int>(small.bytesPerLine()), shape.width, shape.height,
                      libyuv::kFilterBox);
    CamSegmentationKernels::bgraToRGBFloat(small.constBits(), static_cast<std::size_t>(small.bytesPerLine()),
                                           shape.width, shape.height, input_.data());
    model_->run(input_.data(), output_.data());

    QImage mask(shape.width, shape.height, QImage::Format_Grayscale8);
    if (mask.isNull()) throw CamSegmentationError("Out of memory while storing a person mask.");
    // output_ is row-major, height by width. It is copied one row per scanline because mask
    // scanlines may be longer than width bytes.
    for (int y = 0; y < shape.height; ++y)
        CamSegmentationKernels::probabilitiesToBytes(output_.data() + static_cast<std::size_t>(y) * shape.width,
                                                     mask.scanLine(y), static_cast<std::size_t>(shape.width));
    return mask;
}
