#pragma once

#include <QImage>

#include <stdexcept>
#include <string>
#include <vector>

// A rectangle in fractions of an image, origin at the lower left (y grows upward).
struct VeskNormalizedRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const VeskNormalizedRect&) const = default;
};

// One recognized line of text.
struct VeskOCRLine {
    std::string text;
    VeskNormalizedRect boundingBox;
    float confidence = 0;   // 0 to 1
    bool operator==(const VeskOCRLine&) const = default;
};

struct VeskOCRResult {
    std::vector<VeskOCRLine> lines;   // in reading order
    // The lines' texts joined by "\n", no trailing break; empty without lines.
    std::string fullText() const;
    bool operator==(const VeskOCRResult&) const = default;
};

// A failure of the vision services, with a domain and a code.
class VeskVisionError : public std::runtime_error {
public:
    VeskVisionError(std::string domain, int code, const std::string& message)
        : std::runtime_error(message), domain_(std::move(domain)), code_(code) {}
    const std::string& domain() const { return domain_; }
    int code() const { return code_; }

private:
    std::string domain_;
    int code_;
};

// A compact description of what an image looks like: its coarse luminance layout,
// its edge directions and its colours. Similar images have a small distance.
struct VeskImageFeaturePrint {
    std::vector<float> elements;
    // 0 for identical prints; about 0.4 and up for unrelated pictures. Throws
    // std::invalid_argument when the prints have different lengths.
    float distance(const VeskImageFeaturePrint& other) const;
};

struct VeskImageTranslation {
    double dx = 0;   // pixels, to the right
    double dy = 0;   // pixels, upward
    bool operator==(const VeskImageTranslation&) const = default;
};

// Still-image services: text recognition with Tesseract, feature prints and
// translational registration with OpenCV. Synchronous, stateless, callable from any
// thread (preferably not the main thread).
namespace VeskVisionServices {

// Recognizes text lines. `languages` are locale tags in order of preference
// ("en-US", "tr"); tags without recognition data are skipped, and English is used
// when none is left. `accurate` reads at a larger scale, more slowly; when that
// attempt fails the fast level is tried before giving up. Throws VeskVisionError
// (domain "VeskVisionServices") when no attempt succeeds. An image without text
// gives a result without lines.
VeskOCRResult recognizeText(const QImage& image, const std::vector<std::string>& languages, bool accurate);

// The Tesseract language names that `recognizeText` would use for `languages`.
std::vector<std::string> recognitionLanguages(const std::vector<std::string>& languages);

// Throws VeskVisionError(domain "VeskVisionServices", code 1, "Could not compute
// image feature print.") for an empty image.
VeskImageFeaturePrint featurePrint(const QImage& image);

// The translation that aligns `to` onto `from` (phase correlation; `to` is scaled to
// the size of `from` first). Zero for identical images. Throws VeskVisionError for
// an empty image.
VeskImageTranslation translationalOffset(const QImage& from, const QImage& to);

} // namespace VeskVisionServices
