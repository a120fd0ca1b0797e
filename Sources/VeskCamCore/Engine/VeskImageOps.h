#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// The CPU image layer: colour filters, blur, masks, colour cubes and geometry on
// QImage frames in Format_ARGB32_Premultiplied (BGRA bytes in memory).
//
// Conventions shared by every operation:
// - Inputs of another format are converted to ARGB32_Premultiplied first; outputs are
//   always ARGB32_Premultiplied. A null or empty image passes through unchanged.
// - Coordinates have their origin at the top-left pixel, y growing downwards.
// - Colour maths that needs straight colour unpremultiplies, works in float and
//   premultiplies again; fully opaque pixels (the camera's case) skip that step.
// - Exposure, temperature/tint and vignette work on linear light (the sRGB transfer
//   removed); colour controls and colour cubes work on sRGB-encoded values, where
//   "mid grey" is 0.5. Values are kept in float through a fused pass and clamped to
//   0...1 only when written back.
// - Work is split into row bands over VeskThreadPool::shared(). A
//   VeskImageSingleThreadScope on the calling thread keeps every operation on that
//   thread (for callers that already run in parallel, and for one-core measurements).
namespace VeskImageOps {

// A pixel rectangle; the image layer's own type so that no other Qt type crosses it.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// One fused colour pass: exposure, colour controls, temperature/tint and vignette,
// applied in this order in a single read and write of the frame.
struct ColorPass {
    // Linear values are multiplied by 2^exposureEV.
    double exposureEV = 0;

    // Colour controls on encoded values: the colour is mixed with its luma
    // (Rec. 709 weights 0.2125, 0.7154, 0.0721) by `saturation` (0 = grey), then
    // `brightness` is added, then (v - 0.5) * contrast + 0.5.
    bool colorControls = false;
    double saturation = 1;
    double brightness = 0;
    double contrast = 1;

    // White balance: colours are adapted (Bradford, linear sRGB) from the white of
    // the target (temperature in kelvin, tint) to the white of the neutral; raising the
    // target temperature warms the picture. Tint shifts the white point across the
    // Planckian locus (positive = towards magenta), in units of 1/3000 in CIE 1960 uv.
    bool temperature = false;
    std::array<double, 2> neutral{6500, 0};
    std::array<double, 2> targetNeutral{6500, 0};

    // Vignette: linear values are scaled by 1 - intensity * smoothstep(0, 1, d * radius / 2),
    // with d the distance from the centre divided by half the diagonal (1 in the
    // corners). Intensity may be negative (brightens the edges).
    double vignetteIntensity = 0;
    double vignetteRadius = 1;

    // True when the pass would leave every pixel as it is.
    bool isIdentity() const;
};

// Applies the pass in place.
void applyColorPass(QImage& image, const ColorPass& pass);

// Single filters (each one pass); equivalent to a ColorPass with only that step.
void applyExposure(QImage& image, double ev);
void applyColorControls(QImage& image, double saturation, double brightness, double contrast);
void applyTemperatureAndTint(QImage& image, std::array<double, 2> neutral, std::array<double, 2> targetNeutral);
void applyVignette(QImage& image, double intensity, double radius);

// The 3x3 matrix (row-major, linear sRGB) that the temperature step applies.
std::array<float, 9> temperatureMatrix(std::array<double, 2> neutral, std::array<double, 2> targetNeutral);

// CIE 1931 xy chromaticity of a white of the given temperature (kelvin, clamped to
// 1667...25000) and tint.
std::array<double, 2> whitePointChromaticity(double kelvin, double tint);

// Gaussian blur with standard deviation `radius` pixels; the edges are extended
// (clamped), so the picture does not fade at its border and keeps its size.
enum class BlurQuality {
    exact,     // at full size: a separable kernel for small radii, three box passes above
    reduced,   // large radii blur a downscaled copy and scale it back up (default)
};
QImage gaussianBlurred(const QImage& image, double radius, BlurQuality quality = BlurQuality::reduced);

// result = foreground * m + background * (1 - m), per pixel, on premultiplied values.
// The mask is read as 8-bit coverage: Format_Grayscale8 / Alpha8 directly, other
// formats by their grey value; a mask of another size is scaled (bilinear) to the
// foreground's size. Background is scaled likewise when its size differs.
QImage blendedWithMask(const QImage& foreground, const QImage& background, const QImage& mask);

// A colour cube: `dimension`^3 entries of straight RGBA floats in 0...1, red varying
// fastest, then green, then blue. Lookup uses the sRGB-encoded colour with trilinear
// interpolation; the output alpha is the entry's alpha times the pixel's alpha.
struct ColorCube {
    int dimension = 0;
    std::vector<float> data;

    // An error text when the cube is malformed (dimension outside 2...128, wrong data
    // size, non-finite entries), nothing when it is usable.
    std::optional<std::string> validationError() const;
    // The cube that maps every colour to itself.
    static ColorCube identity(int dimension);
};
// Applies a valid cube in place; returns false (image untouched) for an invalid one.
bool applyColorCube(QImage& image, const ColorCube& cube);

// Geometry (libyuv). Rectangles are clipped to the image; an empty clip gives a null image.
QImage cropped(const QImage& image, PixelRect rect);
// Bilinear scaling to a new size (box filtering when shrinking a lot).
QImage scaled(const QImage& image, int width, int height);
// The part `rect` of the image scaled to width x height in one step.
QImage croppedAndScaled(const QImage& image, PixelRect rect, int width, int height);
// The same, flipped left to right, in one pass.
QImage croppedScaledAndMirrored(const QImage& image, PixelRect rect, int width, int height, bool mirror);
// The whole image scaled into `target` at target's size, reusing its pixels when no one
// else holds them (a fresh buffer otherwise). False, target untouched, when either has
// no area.
bool resizeInto(const QImage& image, QImage& target);
// Flips left to right in place.
void mirrorHorizontally(QImage& image);
// A copy flipped left to right (one pass; for frames shared with someone else).
QImage mirrored(const QImage& image);

// Camera buffer conversion: YUYV (YUY2, BT.601 limited range) to a new frame.
// Returns a null image when the buffer is too short or the size is not positive/even.
QImage fromYUYV(const std::uint8_t* data, std::size_t size, int width, int height, int stride = 0);

// A JPEG (MJPEG frame) decoded to a frame; a null image for undecodable data.
QImage fromJPEG(const std::uint8_t* data, std::size_t size);

// The image as ARGB32_Premultiplied (a shallow copy when it already is).
QImage toFrameFormat(const QImage& image);

// 4:2:0 planes to convert into (BT.601 limited range, as libyuv's ARGBToI420).
struct I420Planes {
    std::uint8_t* y = nullptr;
    int yStride = 0;
    std::uint8_t* u = nullptr;
    int uStride = 0;
    std::uint8_t* v = nullptr;
    int vStride = 0;
};
// Rows [first, last), columns [left, right) of the first `width` × `height` pixels of a
// 32-bit RGB image into the planes, widened to whole pairs of rows and columns (each
// chroma sample covers two by two).
void convertRowsToI420(const QImage& image, int width, int height, const I420Planes& planes, int first, int last,
                       int left = 0, int right = std::numeric_limits<int>::max());

} // namespace VeskImageOps

// While alive, image operations started on this thread run on this thread only.
class VeskImageSingleThreadScope {
public:
    VeskImageSingleThreadScope();
    ~VeskImageSingleThreadScope();
    VeskImageSingleThreadScope(const VeskImageSingleThreadScope&) = delete;
    VeskImageSingleThreadScope& operator=(const VeskImageSingleThreadScope&) = delete;

    static bool isActive();

private:
    bool previous_;
};
