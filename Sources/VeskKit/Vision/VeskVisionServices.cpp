/*
 * Wraps Tesseract text recognition and OpenCV image analysis for Qt images. recognizeText finds
 * the language data, maps language tags to model names, and runs recognizeOnce. recognizeOnce
 * returns each text line with a box in fractions of the image size, measured from the bottom-left,
 * and a confidence in 0..1. featurePrint reduces an image to a fixed-length vector of three
 * equally weighted parts (layout, edge directions and colours), which distance compares.
 * translationalOffset estimates the shift between two images by phase correlation.
 */
#include "VeskVisionServices.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace fs = std::filesystem;

namespace {

// This is the domain of every VeskVisionError thrown here. Codes 1 and 4 mark empty input, 2
// missing language data and 3 a failed recognition.
constexpr const char* kDomain = "VeskVisionServices";

// ---- text recognition ---------------------------------------------------------

std::optional<fs::path> tessdataDirectory() {
    std::vector<fs::path> candidates;
    // The environment variable is tried first, both as the directory itself and with a tessdata
    // subdirectory, then the standard install locations. A directory counts only if it holds the
    // English model, which recognitionLanguages falls back to.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
        candidates.emplace_back(prefix);
        candidates.emplace_back(fs::path(prefix) / "tessdata");
    }
    candidates.emplace_back("/usr/share/tesseract-ocr/5/tessdata");
    candidates.emplace_back("/usr/share/tesseract-ocr/4.00/tessdata");
    candidates.emplace_back("/usr/share/tessdata");
    for (const auto& c : candidates)
        if (fs::exists(c / "eng.traineddata")) return c;
    return std::nullopt;
}

std::string tesseractName(std::string tag) {
    // Tags are lower-cased and underscores become hyphens, so "zh_Hant_TW" and "zh-hant-tw" map
    // alike.
    for (auto& ch : tag) ch = ch == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Chinese is split by script or region: hant, tw, hk or mo choose traditional, and anything
    // else chooses simplified.
    if (tag.rfind("zh", 0) == 0) {
        bool traditional = tag.find("hant") != std::string::npos || tag.find("-tw") != std::string::npos ||
                           tag.find("-hk") != std::string::npos || tag.find("-mo") != std::string::npos;
        return traditional ? "chi_tra" : "chi_sim";
    }
    // Only the part before the first hyphen is looked up, so "pt-BR" gives "por". An unknown base
    // returns an empty name, which recognitionLanguages skips.
    std::string base = tag.substr(0, tag.find('-'));
    static const std::map<std::string, std::string> names{
        {"ar", "ara"}, {"az", "aze"}, {"bg", "bul"}, {"ca", "cat"}, {"cs", "ces"}, {"da", "dan"},
        {"de", "deu"}, {"el", "ell"}, {"en", "eng"}, {"es", "spa"}, {"fa", "fas"}, {"fi", "fin"},
        {"fr", "fra"}, {"he", "heb"}, {"iw", "heb"}, {"hi", "hin"}, {"hr", "hrv"}, {"hu", "hun"},
        {"id", "ind"}, {"in", "ind"}, {"it", "ita"}, {"ja", "jpn"}, {"ko", "kor"}, {"ms", "msa"},
        {"nb", "nor"}, {"no", "nor"}, {"nn", "nor"}, {"nl", "nld"}, {"pl", "pol"}, {"pt", "por"},
        {"ro", "ron"}, {"ru", "rus"}, {"sk", "slk"}, {"sv", "swe"}, {"th", "tha"}, {"tr", "tur"},
        {"uk", "ukr"}, {"vi", "vie"},
    };
    auto it = names.find(base);
    return it == names.end() ? std::string() : it->second;
}

// A grey copy for Tesseract, scaled by `scale`.
cv::Mat greyMat(const QImage& image, double scale) {
    // The conversion yields an 8-bit buffer that view only borrows. The clone or resize copies it
    // out before grey is destroyed at return.
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                 static_cast<std::size_t>(grey.bytesPerLine()));
    cv::Mat out;
    if (scale != 1.0) cv::resize(view, out, cv::Size(), scale, scale, cv::INTER_CUBIC);
    else out = view.clone();
    return out;
}

VeskOCRResult recognizeOnce(const QImage& image, const std::string& languages, const fs::path& data, bool accurate) {
    // The accurate level reads small text at twice the size.
    const int longSide = std::max(image.width(), image.height());
    // In accurate mode, images whose long side is under 2000 pixels are enlarged 2×; larger images
    // and fast mode keep their size.
    const double scale = accurate && longSide < 2000 ? 2.0 : 1.0;
    cv::Mat grey = greyMat(image, scale);

    tesseract::TessBaseAPI api;
    // Tesseract's debug output is sent to /dev/null.
    api.SetVariable("debug_file", "/dev/null");
    // Init fails when any named model cannot be loaded; this is reported with the same code as
    // absent data.
    if (api.Init(data.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        throw VeskVisionError(kDomain, 2, "Text recognition could not load the language data for " + languages + ".");
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(grey.data, grey.cols, grey.rows, 1, static_cast<int>(grey.step));
    // The resolution hint grows with the scale, so the enlarged text is described at a matching
    // resolution.
    api.SetSourceResolution(static_cast<int>(150 * scale));
    if (api.Recognize(nullptr) != 0) throw VeskVisionError(kDomain, 3, "Text recognition failed.");

    VeskOCRResult result;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return result;
    const double w = image.width(), h = image.height();
    do {
        // GetUTF8Text returns a new[] buffer, which unique_ptr<char[]> frees.
        std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        // In a do-while, continue jumps to the Next() test, so skipped lines still advance the
        // iterator.
        if (!raw) continue;
        std::string text(raw.get());
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        std::size_t lead = 0;
        while (lead < text.size() && std::isspace(static_cast<unsigned char>(text[lead]))) ++lead;
        text.erase(0, lead);
        if (text.empty()) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
        VeskOCRLine line;
        line.text = std::move(text);
        // Box pixels are divided by the scale and the image size, and y is flipped. On a 1000×500
        // image at scale 2, a box with left 200, top 100, right 600 and bottom 160 gives x 0.1, y
        // 1 − 0.16 = 0.84, width 0.2 and height 0.06.
        line.boundingBox = {left / scale / w, 1.0 - bottom / scale / h, (right - left) / scale / w,
                            (bottom - top) / scale / h};
        // Tesseract reports line confidence in percent; it is scaled to a fraction and clamped to
        // 0..1.
        line.confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
        result.lines.push_back(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return result;
}

// ---- feature prints -----------------------------------------------------------

cv::Mat bgrMat(const QImage& image) {
    QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                 static_cast<std::size_t>(rgb.bytesPerLine()));
    cv::Mat bgr;
    // OpenCV's colour conversions below expect BGR order, so the RGB bytes are swapped; unlike
    // view, bgr owns its pixels.
    cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

void normalizeInto(std::vector<float>& out, const std::vector<float>& part, float weight) {
    double norm = 0;
    for (float v : part) norm += double(v) * v;
    norm = std::sqrt(norm);
    // An all-zero part, such as a flat image's layout, stays zero instead of dividing by zero. Any
    // other part is scaled to length weight.
    for (float v : part) out.push_back(norm > 1e-9 ? static_cast<float>(v / norm * weight) : 0.0f);
}

cv::Mat greyFloat(const QImage& image, cv::Size size) {
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                 static_cast<std::size_t>(grey.bytesPerLine()));
    cv::Mat f;
    view.convertTo(f, CV_64F, 1.0 / 255.0);
    // INTER_AREA averages pixels when shrinking. Because the size is taken from `from`, only `to`
    // is ever resized.
    if (f.size() != size) cv::resize(f, f, size, 0, 0, cv::INTER_AREA);
    return f;
}

} // namespace

std::string VeskOCRResult::fullText() const {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines are joined by single newlines, with none after the last line.
        if (i) out += '\n';
        out += lines[i].text;
    }
    return out;
}

float VeskImageFeaturePrint::distance(const VeskImageFeaturePrint& other) const {
    // Prints of different lengths come from different layouts, so they are refused rather than
    // compared in part.
    if (elements.size() != other.elements.size())
        throw std::invalid_argument("feature prints of different kinds cannot be compared");
    double sum = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        double d = double(elements[i]) - other.elements[i];
        sum += d * d;
    }
    // Each print has length at most 1 (three parts of length 1/√3), so this Euclidean distance
    // lies in 0..2.
    return static_cast<float>(std::sqrt(sum));
}

namespace VeskVisionServices {

std::vector<std::string> recognitionLanguages(const std::vector<std::string>& languages) {
    std::vector<std::string> out;
    // The data directory is looked up once per call. Without it, no model counts as installed and
    // only the "eng" fallback remains.
    auto data = tessdataDirectory();
    for (const auto& tag : languages) {
        std::string name = tesseractName(tag);
        // Tags that map to nothing, or to a model already chosen, are skipped, so "en-US" and
        // "en-GB" add "eng" once. The caller's order is kept.
        if (name.empty() || std::find(out.begin(), out.end(), name) != out.end()) continue;
        if (data && fs::exists(*data / (name + ".traineddata"))) out.push_back(name);
    }
    // The list is never empty: when nothing requested is installed, English is used.
    if (out.empty()) out.push_back("eng");
    return out;
}

VeskOCRResult recognizeText(const QImage& image, const std::vector<std::string>& languages, bool accurate) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) return {};
    auto data = tessdataDirectory();
    if (!data) throw VeskVisionError(kDomain, 2, "Text recognition data is not installed (tesseract-ocr-eng).");
    std::string joined;
    // Tesseract takes several models as a plus-joined list, such as "deu+eng".
    for (const auto& name : recognitionLanguages(languages)) joined += (joined.empty() ? "" : "+") + name;

    // Tesseract has one compute path, so the requested level is tried and then,
    // when that was the accurate one, the fast level.
    std::vector<bool> attempts{accurate};
    // A failed accurate attempt is retried at the fast level; a fast request gets no retry.
    if (accurate) attempts.push_back(false);
    std::optional<VeskVisionError> last;
    for (bool level : attempts) {
        try {
            return recognizeOnce(image, joined, *data, level);
        } catch (const VeskVisionError& e) {
            last = e;
        }
    }
    // This is reached only when every attempt threw a VeskVisionError, so last holds the final
    // one. Other exceptions pass straight through.
    throw *last;
}

VeskImageFeaturePrint featurePrint(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        throw VeskVisionError(kDomain, 1, "Could not compute image feature print.");
    cv::Mat bgr = bgrMat(image);
    cv::Mat small;
    // Every image is reduced to 64×64, so every print has 256 + 128 + 72 = 456 elements. The
    // resize averages when shrinking and interpolates linearly when enlarging.
    cv::resize(bgr, small, cv::Size(64, 64), 0, 0, bgr.cols >= 64 && bgr.rows >= 64 ? cv::INTER_AREA : cv::INTER_LINEAR);

    VeskImageFeaturePrint print;
    // Weights make each part contribute equally to the distance.
    const float weight = 1.0f / std::sqrt(3.0f);

    // 1. Coarse luminance layout: 16×16, mean removed.
    cv::Mat grey, coarse;
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F, 1.0 / 255.0);
    cv::resize(grey, coarse, cv::Size(16, 16), 0, 0, cv::INTER_AREA);
    // Subtracting the mean makes the layout ignore overall brightness; a uniform image gives all
    // zeros.
    float mean = static_cast<float>(cv::mean(coarse)[0]);
    std::vector<float> layout;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) layout.push_back(coarse.at<float>(y, x) - mean);
    normalizeInto(print.elements, layout, weight);

    // 2. Edge directions: 4×4 cells, 8 orientation bins weighted by gradient strength.
    cv::Mat gx, gy;
    cv::Sobel(grey, gx, CV_32F, 1, 0);
    cv::Sobel(grey, gy, CV_32F, 0, 1);
    std::vector<float> edges(4 * 4 * 8, 0.0f);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            float dx = gx.at<float>(y, x), dy = gy.at<float>(y, x);
            float magnitude = std::sqrt(dx * dx + dy * dy);
            float angle = std::atan2(dy, dx);   // -pi..pi, folded to 0..pi (unsigned)
            if (angle < 0) angle += static_cast<float>(M_PI);
            // Each bin spans 22.5°: a gradient at 100° gives 4.44 and lands in bin 4. Exactly 180°
            // would give 8 and is clamped to 7.
            int bin = std::min(7, static_cast<int>(angle / static_cast<float>(M_PI) * 8));
            // y / 16 and x / 16 choose one of the 4×4 cells, each 16×16 pixels.
            edges[((y / 16) * 4 + x / 16) * 8 + bin] += magnitude;
        }
    normalizeInto(print.elements, edges, weight);

    // 3. Colours: hue × saturation × value histogram, square-rooted.
    cv::Mat hsv;
    cv::cvtColor(small, hsv, cv::COLOR_BGR2HSV);
    std::vector<float> colours(8 * 3 * 3, 0.0f);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            auto p = hsv.at<cv::Vec3b>(y, x);
            // OpenCV's 8-bit hue runs 0..179, hence the 180, while saturation and value span
            // 0..255 in thirds. For example, hue 90, saturation 200 and value 40 fall in bins 4, 2
            // and 0.
            int h = std::min(7, p[0] * 8 / 180), s = std::min(2, p[1] * 3 / 256), v = std::min(2, p[2] * 3 / 256);
            colours[(h * 3 + s) * 3 + v] += 1.0f;
        }
    // Square roots damp large single-colour areas, so small colour regions still count.
    for (auto& c : colours) c = std::sqrt(c);
    normalizeInto(print.elements, colours, weight);
    return print;
}

VeskImageTranslation translationalOffset(const QImage& from, const QImage& to) {
    if (from.isNull() || to.isNull() || from.width() < 2 || from.height() < 2)
        throw VeskVisionError(kDomain, 4, "Could not register images: an image is empty.");
    // Both images are sampled at the size of `from`, because phaseCorrelate needs equal sizes.
    cv::Size size(from.width(), from.height());
    cv::Mat a = greyFloat(from, size), b = greyFloat(to, size);
    // Identical images return a zero offset without correlating.
    if (cv::norm(a, b, cv::NORM_INF) == 0) return {};
    cv::Mat window;
    // The Hanning window tapers the borders, so the image edges do not dominate the correlation.
    cv::createHanningWindow(window, size, CV_64F);
    cv::Point2d shift = cv::phaseCorrelate(a, b, window);
    // `to` shows the content of `from` moved by `shift` (y down); aligning it back
    // moves it the other way, and up is positive here.
    VeskImageTranslation t{-shift.x, shift.y};
    // Values this small are set to exactly 0, which also turns −0 into 0.
    if (std::abs(t.dx) < 1e-9) t.dx = 0;
    if (std::abs(t.dy) < 1e-9) t.dy = 0;
    return t;
}

} // namespace VeskVisionServices
