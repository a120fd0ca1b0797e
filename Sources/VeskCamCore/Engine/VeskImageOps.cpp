/*
 * Implements the header's CPU frame operations on ARGB32_Premultiplied QImages: colour passes,
 * blur, mask blending, colour cubes, cropping, scaling, mirroring, and YUYV, JPEG and I420
 * conversion. Each public entry point converts the input to frame format and returns early for
 * null or empty frames. It then hands row or column bands to VeskImageKernels through forBands.
 * forBands spreads work over VeskThreadPool::shared() unless the thread-local singleThread flag,
 * set by VeskImageSingleThreadScope, or a small row count keeps it inline. Blur and scaling choose
 * a path by size, and per-thread Scratch slots keep large temporary buffers mapped between calls.
 */
#include "VeskImageOps.h"

#include "VeskImageKernels.h"
#include "VeskThreadPool.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Per-thread flag read by forBands; only VeskImageSingleThreadScope changes it, so a scope on one
// thread never affects work started on another.
thread_local bool singleThread = false;

// Splits rows [0, count) into bands on the shared pool (or runs them here).
void forBands(int count, const std::function<void(int, int)>& body, int minChunk = 32) {
    // Zero or negative counts do nothing, so callers need not guard empty frames.
    if (count <= 0) return;
    // Fewer than two minimum chunks run inline: with the default 32, a 63-row image never touches
    // the pool, while 64 rows may be split into two bands.
    if (singleThread || count < 2 * minChunk) {
        body(0, count);
        return;
    }
    // Bands are half-open [begin, end) ranges. The adapter captures `body` by reference, so every
    // band must finish before forBands returns, and `body` must accept concurrent calls on
    // disjoint ranges.
    VeskThreadPool::shared().parallelFor(
        static_cast<std::size_t>(count),
        [&](std::size_t b, std::size_t e) { body(static_cast<int>(b), static_cast<int>(e)); },
        static_cast<std::size_t>(minChunk));
}

// Every public operation checks this before taking pointers to the pixels.
bool isUsable(const QImage& image) { return !image.isNull() && image.width() > 0 && image.height() > 0; }

// Makes `image` an unshared ARGB32_Premultiplied frame we may write to.
void makeWritableFrame(QImage& image) {
    // Conversion makes a new image; the detach that follows makes a buffer shared with other
    // QImage copies private before callers write through raw pointers.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.detach();
}

// Scratch memory that stays mapped between calls on this thread: touching fresh pages
// costs more than the pass that fills them. A slot above the keep limit is given back
// after use, so a rare huge frame does not pin its memory.
class Scratch {
public:
    // One buffer per slot per thread. boxBlur3 needs padded and other at the same time, and
    // gaussianExact uses floatRows. slotCount only sizes the array.
    enum Slot { padded, other, floatRows, slotCount };

    // Grows the slot only when it is smaller than asked, rounding up to a multiple of 64 as
    // aligned_alloc requires (100 bytes become 128). A smaller request reuses the block already
    // held.
    Scratch(Slot slot, std::size_t bytes) : slot_(slot) {
        Buffer& b = buffers()[slot];
        if (b.size < bytes) {
            // The old block is freed before the new one is allocated, so both are never held at
            // once. On failure, size stays 0, data() is null and the next request retries.
            b.memory.reset();
            b.size = 0;
            const std::size_t rounded = (bytes + 63) / 64 * 64;
            b.memory.reset(static_cast<std::byte*>(std::aligned_alloc(64, rounded)));
            if (b.memory) b.size = rounded;
        }
    }
    // Only slots above keepLimit (48 MiB) are released; a padded 1920x1080 frame of about 8 MB
    // stays mapped for the next call.
    ~Scratch() {
        Buffer& b = buffers()[slot_];
        if (b.size > keepLimit) {
            b.memory.reset();
            b.size = 0;
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Null when the memory could not be had.
    std::byte* data() const { return buffers()[slot_].memory.get(); }

private:
    static constexpr std::size_t keepLimit = std::size_t{48} << 20;
    // Deleter matching aligned_alloc, whose blocks are released with std::free rather than
    // delete[].
    struct Free {
        void operator()(std::byte* p) const { std::free(p); }
    };
    struct Buffer {
        std::unique_ptr<std::byte[], Free> memory;
        std::size_t size = 0;
    };
    // The function-local thread_local array gives each thread its own slots, so a slot should have
    // only one live Scratch per thread at a time.
    static Buffer* buffers() {
        thread_local Buffer held[slotCount];
        return held;
    }
    Slot slot_;
};

using Mat3 = std::array<double, 9>;

// Row-major 3x3 product: r[i][j] is row i of a dotted with column j of b.
Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return r;
}

// Inverse by cofactors: A, B and C, the first-row cofactors, give both the determinant and the
// first column of the result.
Mat3 inverse(const Mat3& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    return {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
            B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
            C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
}

// Row-major like every Mat3 here; it maps XYZ to cone responses for the white adaptation in
// temperatureMatrix.
constexpr Mat3 bradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
// Row-major linear-sRGB to XYZ; its inverse brings adapted XYZ back to linear sRGB.
constexpr Mat3 srgbToXYZ{0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};

// Kim et al. cubic approximation of the Planckian locus, CIE 1931 xy.
std::array<double, 2> planckian(double t) {
    // The clamp keeps t inside the fitted range. Callers clamp too, so 1667 and 25000 are the
    // extremes ever evaluated.
    t = std::clamp(t, 1667.0, 25000.0);
    const double t2 = t * t, t3 = t2 * t;
    // x uses one cubic in 1/t up to 4000 K and another above it; y then uses a cubic in x with
    // breaks at 2222 K and 4000 K, so 6500 K takes the upper branch of each.
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    double y;
    if (t <= 2222) y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000) y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    return {x, y};
}

// Converts CIE 1931 xy to CIE 1960 uv, where tint offsets are measured; uvToXY is its exact
// inverse.
std::array<double, 2> xyToUV(std::array<double, 2> xy) {
    const double d = -2 * xy[0] + 12 * xy[1] + 3;
    return {4 * xy[0] / d, 6 * xy[1] / d};
}

std::array<double, 2> uvToXY(std::array<double, 2> uv) {
    const double d = 2 * uv[0] - 8 * uv[1] + 4;
    return {3 * uv[0] / d, 2 * uv[1] / d};
}

// NaN and infinities fail, and the parameter checks then treat the step as switched off.
bool isFiniteValue(double v) { return std::isfinite(v); }

// Turns a ColorPass into kernel parameters. Each step is switched on only when its inputs are
// finite and would change something. Per-frame values the kernel needs are precomputed here: the
// exposure gain, the temperature matrix, and the vignette scale and centre. A step with unusable
// inputs is left off instead of failing the whole pass.
VeskImageKernels::ColorPassParams kernelParams(const VeskImageOps::ColorPass& pass, int width, int height) {
    VeskImageKernels::ColorPassParams p;
    if (isFiniteValue(pass.exposureEV) && pass.exposureEV != 0) {
        p.exposure = true;
        // EV is clamped to ±20, so the gain stays within 2^-20...2^20; +1 EV gives 2 and -2 EV
        // gives 0.25.
        p.gain = static_cast<float>(std::exp2(std::clamp(pass.exposureEV, -20.0, 20.0)));
    }
    // All three controls must be finite, otherwise the whole control step is skipped, not just the
    // bad value.
    if (pass.colorControls && isFiniteValue(pass.saturation) && isFiniteValue(pass.brightness) && isFiniteValue(pass.contrast)) {
        p.controls = true;
        p.saturation = static_cast<float>(pass.saturation);
        p.brightness = static_cast<float>(pass.brightness);
        p.contrast = static_cast<float>(pass.contrast);
    }
    if (pass.temperature) {
        const auto m = VeskImageOps::temperatureMatrix(pass.neutral, pass.targetNeutral);
        bool usable = true;
        // A matrix with any non-finite entry disables the temperature step rather than writing NaN
        // into pixels.
        for (float v : m) usable = usable && std::isfinite(v);
        if (usable) {
            p.temperature = true;
            std::copy(m.begin(), m.end(), p.matrix);
        }
    }
    if (isFiniteValue(pass.vignetteIntensity) && isFiniteValue(pass.vignetteRadius) && pass.vignetteIntensity != 0) {
        p.vignette = true;
        // vignetteScale folds radius / 2 and the division by half the diagonal into one factor.
        // For 1920x1080, half the diagonal is about 1101.4, so radius 1 gives a scale near
        // 0.000454 per pixel of distance.
        const double halfDiagonal = 0.5 * std::hypot(width, height);
        p.vignetteIntensity = static_cast<float>(pass.vignetteIntensity);
        // Negative radii count as 0.
        p.vignetteScale = static_cast<float>(std::max(0.0, pass.vignetteRadius) / 2.0 / halfDiagonal);
        // Centre in pixel coordinates, e.g. 960, 540 for 1920x1080.
        p.centerX = static_cast<float>(width / 2.0);
        p.centerY = static_cast<float>(height / 2.0);
    }
    return p;
}

// Gaussian taps for sigma, radius ceil(3 sigma).
std::vector<float> gaussianTaps(double sigma, int& r) {
    // The radius is at least 1: sigma 1.2 gives r = 4 and 9 taps, and sigma 3 gives 19 taps.
    r = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> taps(2 * r + 1);
    double sum = 0;
    // Raw weights are summed as they are stored. Dividing by that sum makes the truncated kernel
    // add up to 1, so flat areas keep their brightness.
    for (int k = -r; k <= r; ++k) sum += taps[k + r] = static_cast<float>(std::exp(-0.5 * k * k / (sigma * sigma)));
    for (float& t : taps) t = static_cast<float>(t / sum);
    return taps;
}

// Separable Gaussian in two banded passes. gaussianRowsH filters rows horizontally into a float
// buffer of four floats per pixel, then gaussianRowsV filters those columns back into the image.
// The first forBands must finish before the second starts, since vertical bands read rows written
// by other bands. Without the float buffer, the image stays unblurred.
void gaussianExact(QImage& image, double sigma) {
    const int w = image.width(), h = image.height();
    int r = 0;
    const std::vector<float> taps = gaussianTaps(sigma, r);
    // w*4*h floats: 1920x1080 needs about 33 MB, under the keep limit, so the block stays mapped.
    const Scratch rowMemory(Scratch::floatRows, static_cast<std::size_t>(w) * 4 * h * sizeof(float));
    if (!rowMemory.data()) return;
    auto* rows = reinterpret_cast<float*>(rowMemory.data());
    uchar* bits = image.bits();
    const std::ptrdiff_t stride = image.bytesPerLine();
    forBands(h, [&](int y0, int y1) {
        // Each band allocates its own row scratch with r pixels of margin on both sides, so bands
        // never share it.
        std::vector<float> scratch(static_cast<std::size_t>(w + 2 * r) * 4);
        VeskImageKernels::gaussianRowsH(bits, stride, rows, w, y0, y1, taps.data(), r, scratch.data());
    });
    forBands(h, [&](int y0, int y1) {
        VeskImageKernels::gaussianRowsV(rows, w, h, bits, stride, y0, y1, taps.data(), r);
    });
}

// Three box passes whose combined variance matches sigma^2 (box widths after Kovesi).
void boxBlur3(QImage& image, double sigma) {
    // The three widths are the odd values wl and wl + 2 around the ideal width. m passes use wl
    // and the rest use wu, so the summed box variances, (w² - 1)/12 each, come closest to sigma².
    const int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
    // Example sigma 5: ideal = sqrt(101) ≈ 10.05, so wl becomes 9 and wu 11. mIdeal = -60 / -40 =
    // 1.5, which rounds to 2, so the radii are 4, 4, 5.
    const int m = static_cast<int>(std::lround(mIdeal));
    int radii[n];
    for (int i = 0; i < n; ++i) radii[i] = ((i < m ? wl : wu) - 1) / 2;

    // Each pass must see the original picture extended past the edges (as the Gaussian
    // does), not the previous pass clamped: blur a copy padded by the passes' reach.
    const int pad = radii[0] + radii[1] + radii[2];
    // With radii 4, 4, 5, pad is 13, so a 100x100 image is blurred as 126x126.
    const int iw = image.width(), ih = image.height();
    const int w = iw + 2 * pad, h = ih + 2 * pad;
    const std::size_t frameBytes = static_cast<std::size_t>(w) * 4 * h;
    // Both buffers are taken before any work; if either is missing, the image is returned
    // unblurred.
    const Scratch paddedMemory(Scratch::padded, frameBytes), otherMemory(Scratch::other, frameBytes);
    if (!paddedMemory.data() || !otherMemory.data()) return;
    // This QImage wraps the scratch memory without owning it, so it must not outlive paddedMemory,
    // which lives until the function returns.
    QImage padded(reinterpret_cast<uchar*>(paddedMemory.data()), w, h, static_cast<qsizetype>(w) * 4,
                  QImage::Format_ARGB32_Premultiplied);
    forBands(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // Rows above and below repeat the first and last rows, and the fills repeat the edge
            // pixels sideways, extending the picture by clamping.
            const auto* from = reinterpret_cast<const std::uint32_t*>(image.constScanLine(std::clamp(y - pad, 0, ih - 1)));
            auto* to = reinterpret_cast<std::uint32_t*>(padded.scanLine(y));
            std::fill(to, to + pad, from[0]);
            std::copy(from, from + iw, to + pad);
            std::fill(to + pad + iw, to + w, from[iw - 1]);
        }
    });
    uchar* bits = padded.bits();
    const std::ptrdiff_t stride = padded.bytesPerLine();
    forBands(h, [&](int y0, int y1) {
        // The radii ascend, so radii[n-1] sizes the scratch for the widest pass. All three
        // horizontal passes run on a band's rows before the next band, since rows are independent.
        std::vector<std::uint32_t> scratch(static_cast<std::size_t>(w + 2 * radii[n - 1] + 1) * 4 + 8);
        for (int i = 0; i < n; ++i) VeskImageKernels::boxRowsH(bits, stride, w, y0, y1, radii[i], scratch.data());
    });
    // The column passes ping-pong between two buffers of one stride.
    uchar* tmp = reinterpret_cast<uchar*>(otherMemory.data());
    // The horizontal result is in the padded buffer. Each vertical pass writes the other buffer
    // and the roles swap, so after three passes `from` points at otherMemory.
    uchar* from = bits;
    uchar* to = tmp;
    for (int i = 0; i < n; ++i) {
        // Column bands of at least 16, each with its own accumulator of four sums per column.
        // forBands finishes before the swap, so no pass reads a buffer still being written.
        forBands(
            w,
            [&](int x0, int x1) {
                std::vector<std::uint32_t> acc(static_cast<std::size_t>(x1 - x0) * 4);
                VeskImageKernels::boxColumnsV(from, to, stride, h, x0, x1, radii[i], acc.data());
            },
            16);
        std::swap(from, to);
    }
    // Back into the frame itself (its own, unshared pixels).
    libyuv::ARGBCopy(from + static_cast<std::ptrdiff_t>(pad) * stride + 4 * pad, static_cast<int>(stride), image.bits(),
                     static_cast<int>(image.bytesPerLine()), iw, ih);
}

// Sigma up to 3 uses exact taps (at most 19); larger sigmas use the three box passes.
void blurAtFullSize(QImage& image, double sigma) {
    if (sigma <= 3.0) gaussianExact(image, sigma);
    else boxBlur3(image, sigma);
}

// Averages k x k blocks: a ceil(w/k) x ceil(h/k) image.
QImage boxShrink(const uchar* from, std::ptrdiff_t fromStride, int w, int h, int k) {
    // Sizes round up: w 10 with k 4 gives 3 columns, the last covering only the two leftover
    // source columns.
    const int sw = (w + k - 1) / k, sh = (h + k - 1) / k;
    QImage out(sw, sh, QImage::Format_ARGB32_Premultiplied);
    // Bands of at least 8 output rows, each with its own accumulator of w pixels × 4 channels.
    forBands(sh, [&](int y0, int y1) {
        std::vector<std::uint32_t> acc(static_cast<std::size_t>(w) * 4);
        VeskImageKernels::boxShrinkRows(from, fromStride, w, h, k, out.bits(), out.bytesPerLine(), y0, y1, acc.data());
    }, 8);
    return out;
}

// Bilinear from a w x h source into all of `dst`, `sx`/`sy` source pixels per output
// pixel; `mirror` flips the result left to right in the same pass.
void bilinearInto(const uchar* from, std::ptrdiff_t fromStride, int w, int h, QImage& dst, double sx, double sy,
                  bool mirror = false) {
    const int dw = dst.width();
    std::vector<int> xi(dw);
    std::vector<std::uint16_t> xw(static_cast<std::size_t>(dw) * 8);
    for (int i = 0; i < dw; ++i) {
        // Output centre i + 0.5 maps to source (i + 0.5) * sx - 0.5, clamped to the first and last
        // columns; with sx 2, output 0 samples 0.5, halfway between source 0 and 1.
        const double f = std::clamp((i + 0.5) * sx - 0.5, 0.0, static_cast<double>(w - 1));
        // For a mirrored result, the tap for output i is stored at column dw-1-i, so the row
        // kernel flips without extra work.
        const int column = mirror ? dw - 1 - i : i;
        xi[column] = static_cast<int>(f);
        // Weights are 8-bit fixed point summing to 256, each repeated for the four channels;
        // fraction 0.5 gives 128 and 128.
        const auto weight = static_cast<std::uint16_t>((f - xi[column]) * 256 + 0.5);
        std::fill_n(xw.begin() + 8 * column, 4, static_cast<std::uint16_t>(256 - weight));
        std::fill_n(xw.begin() + 8 * column + 4, 4, weight);
    }
    uchar* to = dst.bits();
    const std::ptrdiff_t toStride = dst.bytesPerLine();
    forBands(dst.height(), [&](int y0, int y1) {
        // Per-band temporary of w + 1 pixels of four 16-bit channels; the vertical mapping is left
        // to the kernel through sy.
        std::vector<std::uint16_t> tmp(static_cast<std::size_t>(w + 1) * 4);
        VeskImageKernels::bilinearRows(from, fromStride, w, h, to, toStride, dw, sy, y0, y1, xi.data(), xw.data(),
                                       tmp.data());
    });
}

// Scales the part (x, y, w, h) of `src` into the whole of `dst` (flipped left to right
// when `mirror`): an integer box shrink first when shrinking by 2 or more (so every
// source pixel counts), then bilinear.
void scaleInto(const QImage& src, int x, int y, int w, int h, QImage& dst, bool mirror = false) {
    // Start of the source rectangle; every caller passes a rectangle already inside src, either
    // clipped or the whole image.
    const uchar* from = src.constBits() + static_cast<std::ptrdiff_t>(y) * src.bytesPerLine() + 4 * x;
    const std::ptrdiff_t fromStride = src.bytesPerLine();
    const int dw = dst.width(), dh = dst.height();
    // Same size: a plain or mirrored copy with no filtering.
    if (w == dw && h == dh) {
        if (mirror)
            libyuv::ARGBMirror(from, static_cast<int>(fromStride), dst.bits(), static_cast<int>(dst.bytesPerLine()), dw, dh);
        else
            libyuv::ARGBCopy(from, static_cast<int>(fromStride), dst.bits(), static_cast<int>(dst.bytesPerLine()), dw, dh);
        return;
    }
    // k is the integer shrink both axes allow: 1920x1080 into 640x360 gives 3, while 1920x1080
    // into 1280x720 gives 1 and goes straight to bilinear.
    const int k = std::min(w / dw, h / dh);
    // The remaining bilinear step is w / dw / k: 3840 to 1280 with k 3 gives sx 1, so each output
    // pixel reads one box average with zero fractional weight.
    if (k >= 2) {
        // The shrunk copy keeps the geometry: its pixel i covers source [i*k, i*k + k).
        const QImage shrunk = boxShrink(from, fromStride, w, h, k);
        bilinearInto(shrunk.constBits(), shrunk.bytesPerLine(), shrunk.width(), shrunk.height(), dst,
                     static_cast<double>(w) / dw / k, static_cast<double>(h) / dh / k, mirror);
        return;
    }
    bilinearInto(from, fromStride, w, h, dst, static_cast<double>(w) / dw, static_cast<double>(h) / dh, mirror);
}

} // namespace

// Saves the thread's current flag before setting it, so nested scopes unwind correctly when
// destroyed in reverse order.
VeskImageSingleThreadScope::VeskImageSingleThreadScope() : previous_(singleThread) { singleThread = true; }
// Restores the saved value instead of clearing it, so an outer scope stays active after an inner
// one ends.
VeskImageSingleThreadScope::~VeskImageSingleThreadScope() { singleThread = previous_; }
bool VeskImageSingleThreadScope::isActive() { return singleThread; }

namespace VeskImageOps {

// Null and frame-format images come back as the same QImage sharing its data; other formats get a
// converted copy.
QImage toFrameFormat(const QImage& image) {
    if (image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied) return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Each step counts as absent when it is switched off or holds values that change nothing, e.g.
// saturation 1, brightness 0 and contrast 1. Exposure and vignette also count as absent when
// non-finite, as kernelParams ignores them then; temperature is absent when both white pairs
// compare equal.
bool ColorPass::isIdentity() const {
    const bool noExposure = !isFiniteValue(exposureEV) || exposureEV == 0;
    const bool noControls = !colorControls || (saturation == 1 && brightness == 0 && contrast == 1);
    const bool noTemperature = !temperature || neutral == targetNeutral;
    const bool noVignette = !isFiniteValue(vignetteIntensity) || vignetteIntensity == 0;
    return noExposure && noControls && noTemperature && noVignette;
}

// Builds the kernel parameters once and runs colorPassRows over row bands on a private
// frame-format image. An identity pass or unusable image returns before any conversion or detach.
void applyColorPass(QImage& image, const ColorPass& pass) {
    if (!isUsable(image) || pass.isIdentity()) return;
    makeWritableFrame(image);
    const auto params = kernelParams(pass, image.width(), image.height());
    uchar* bits = image.bits();
    const std::ptrdiff_t stride = image.bytesPerLine();
    const int width = image.width();
    forBands(image.height(), [&](int y0, int y1) {
        VeskImageKernels::colorPassRows(bits, stride, width, y0, y1, params);
    });
}

// Each single filter fills one step of a default ColorPass, so it takes the same identity check
// and fused path as applyColorPass.
void applyExposure(QImage& image, double ev) {
    ColorPass pass;
    pass.exposureEV = ev;
    applyColorPass(image, pass);
}

void applyColorControls(QImage& image, double saturation, double brightness, double contrast) {
    ColorPass pass;
    pass.colorControls = true;
    pass.saturation = saturation;
    pass.brightness = brightness;
    pass.contrast = contrast;
    applyColorPass(image, pass);
}

// Both arguments are (kelvin, tint) pairs; equal pairs make the pass an identity, leaving the
// image untouched.
void applyTemperatureAndTint(QImage& image, std::array<double, 2> neutral, std::array<double, 2> targetNeutral) {
    ColorPass pass;
    pass.temperature = true;
    pass.neutral = neutral;
    pass.targetNeutral = targetNeutral;
    applyColorPass(image, pass);
}

// Only intensity decides whether isIdentity sees a vignette; the radius is not checked there.
void applyVignette(QImage& image, double intensity, double radius) {
    ColorPass pass;
    pass.vignetteIntensity = intensity;
    pass.vignetteRadius = radius;
    applyColorPass(image, pass);
}

// Finds the white's xy. It starts from the Planckian point for the clamped temperature and, for a
// nonzero tint, steps tint/3000 along the locus normal in CIE 1960 uv. Non-finite inputs fall back
// to 6500 K and no tint.
std::array<double, 2> whitePointChromaticity(double kelvin, double tint) {
    if (!isFiniteValue(kelvin)) kelvin = 6500;
    if (!isFiniteValue(tint)) tint = 0;
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const auto uv = xyToUV(planckian(t));
    if (tint == 0) return uvToXY(uv);
    // Normal to the locus at t, pointing away from green (towards smaller v).
    const auto a = xyToUV(planckian(std::max(1667.0, t - 10)));
    const auto b = xyToUV(planckian(std::min(25000.0, t + 10)));
    double nu = b[1] - a[1], nv = -(b[0] - a[0]);
    const double len = std::hypot(nu, nv);
    nu /= len;
    nv /= len;
    // The normal is flipped to have non-positive v, so positive tint always lowers v.
    if (nv > 0) {
        nu = -nu;
        nv = -nv;
    }
    // Tint 30 moves the point 0.01 in uv.
    const double d = tint / 3000.0;
    return uvToXY({uv[0] + nu * d, uv[1] + nv * d});
}

// Builds the white-balance matrix in linear sRGB. It goes from sRGB to XYZ and then to Bradford
// cone space, scales each cone by the neutral's response over the target's, and returns through
// both inverses. Equal whites give an identity matrix up to rounding.
std::array<float, 9> temperatureMatrix(std::array<double, 2> neutral, std::array<double, 2> targetNeutral) {
    auto lms = [](std::array<double, 2> white) {
        const auto xy = whitePointChromaticity(white[0], white[1]);
        // The white is normalised to Y = 1, with X = x/y and Z = (1 - x - y)/y, then taken through
        // the Bradford matrix.
        const double X = xy[0] / xy[1], Y = 1, Z = (1 - xy[0] - xy[1]) / xy[1];
        return std::array<double, 3>{bradford[0] * X + bradford[1] * Y + bradford[2] * Z,
                                     bradford[3] * X + bradford[4] * Y + bradford[5] * Z,
                                     bradford[6] * X + bradford[7] * Y + bradford[8] * Z};
    };
    // Adapt from the target's white to the neutral's white.
    const auto from = lms(targetNeutral);
    const auto to = lms(neutral);
    // Diagonal gains in cone space; the product below is M⁻¹ · scale · M on column vectors.
    const Mat3 scale{to[0] / from[0], 0, 0, 0, to[1] / from[1], 0, 0, 0, to[2] / from[2]};
    const Mat3 adapt = multiply(inverse(bradford), multiply(scale, bradford));
    const Mat3 m = multiply(inverse(srgbToXYZ), multiply(adapt, srgbToXYZ));
    std::array<float, 9> out{};
    for (int i = 0; i < 9; ++i) out[i] = static_cast<float>(m[i]);
    return out;
}

// Returns a blurred image of the same size and leaves the input untouched. Radii below 0.05 or
// non-finite return the frame-format image unblurred, and sigma is capped at the larger side. With
// reduced quality and sigma above 6, the frame is box-shrunk by 2, 4 or 8, blurred small and
// enlarged bilinearly; otherwise blurAtFullSize works on a detached copy.
QImage gaussianBlurred(const QImage& input, double radius, BlurQuality quality) {
    QImage image = toFrameFormat(input);
    if (!isUsable(image) || !isFiniteValue(radius) || radius < 0.05) return image;
    const int w = image.width(), h = image.height();
    // Beyond the frame's own size more blur changes next to nothing.
    const double sigma = std::min(radius, static_cast<double>(std::max(w, h)));
    if (quality == BlurQuality::reduced && sigma > 6) {
        int k = 2;
        while (k < 8 && sigma / (k * 2) >= 3) k *= 2;
        const int sw = std::max(1, (w + k - 1) / k), sh = std::max(1, (h + k - 1) / k);
        QImage small = boxShrink(image.constBits(), image.bytesPerLine(), w, h, k);
        // The box downscale already spreads each pixel by about k/sqrt(12).
        const double boxSpread = k / std::sqrt(12.0);
        // Variances add, so the remaining blur is sqrt(sigma² - spread²) over k, at least 0.5/k;
        // sigma 20 with k 4 has spread 1.155 and a small sigma of about 4.99.
        const double smallSigma = std::sqrt(std::max(0.25, sigma * sigma - boxSpread * boxSpread)) / k;
        blurAtFullSize(small, smallSigma);
        QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
        // Scale 1/k maps output i to small coordinate (i + 0.5)/k - 0.5, which lands exactly on
        // the centres of boxShrink's blocks.
        bilinearInto(small.constBits(), small.bytesPerLine(), sw, sh, out, 1.0 / k, 1.0 / k);
        return out;
    }
    // The blur writes in place, so pixels shared with the input must be detached first.
    image.detach();
    blurAtFullSize(image, sigma);
    return image;
}

// Scales the background to the foreground's size through scaleInto and the mask through Qt, then
// blends in row bands. A missing or empty background or mask returns the foreground, in frame
// format, unblended.
QImage blendedWithMask(const QImage& foregroundIn, const QImage& backgroundIn, const QImage& maskIn) {
    QImage fg = toFrameFormat(foregroundIn);
    if (!isUsable(fg)) return fg;
    const int w = fg.width(), h = fg.height();
    QImage bg = toFrameFormat(backgroundIn);
    if (!isUsable(bg)) return fg;
    if (bg.width() != w || bg.height() != h) {
        QImage resized(w, h, QImage::Format_ARGB32_Premultiplied);
        scaleInto(bg, 0, 0, bg.width(), bg.height(), resized);
        bg = resized;
    }
    QImage mask;
    // 8-bit masks are used as they are; anything else becomes Grayscale8, so the blend always
    // reads one byte per pixel.
    if (maskIn.format() == QImage::Format_Grayscale8 || maskIn.format() == QImage::Format_Alpha8) {
        mask = maskIn;
    } else if (!maskIn.isNull()) {
        mask = maskIn.convertToFormat(QImage::Format_Grayscale8);
    }
    if (!isUsable(mask)) return fg;
    if (mask.width() != w || mask.height() != h) {
        // Qt keeps Alpha8/Grayscale8 when scaling smoothly.
        mask = mask.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    forBands(h, [&](int y0, int y1) {
        VeskImageKernels::blendMaskRows(fg.constBits(), fg.bytesPerLine(), bg.constBits(), bg.bytesPerLine(),
                                        mask.constBits(), mask.bytesPerLine(), out.bits(), out.bytesPerLine(), w,
                                        y0, y1);
    });
    return out;
}

// Checks the dimension range, then the exact size of dimension³ × 4, then that every value is
// finite, returning the first failure's message. A 33-cube needs 143,748 floats.
std::optional<std::string> ColorCube::validationError() const {
    if (dimension < 2 || dimension > 128) return "Colour cube dimension must be between 2 and 128.";
    const std::size_t expected = static_cast<std::size_t>(dimension) * dimension * dimension * 4;
    if (data.size() != expected) return "Colour cube data does not hold dimension^3 RGBA entries.";
    for (float v : data)
        if (!std::isfinite(v)) return "Colour cube data holds a non-finite value.";
    return std::nullopt;
}

// Entries step evenly from 0 to 1 with red fastest, so dimension 3 gives 0, 0.5 and 1 per channel;
// the max(1, ...) only keeps dimension 1 from dividing by zero.
ColorCube ColorCube::identity(int dimension) {
    ColorCube cube;
    cube.dimension = dimension;
    cube.data.reserve(static_cast<std::size_t>(dimension) * dimension * dimension * 4);
    const float step = 1.0f / static_cast<float>(std::max(1, dimension - 1));
    for (int b = 0; b < dimension; ++b)
        for (int g = 0; g < dimension; ++g)
            for (int r = 0; r < dimension; ++r) cube.data.insert(cube.data.end(), {r * step, g * step, b * step, 1.0f});
    return cube;
}

// Validation comes first, so a malformed cube returns false before the image is converted; an
// unusable image counts as success with nothing to do.
bool applyColorCube(QImage& image, const ColorCube& cube) {
    if (cube.validationError()) return false;
    if (!isUsable(image)) return true;
    makeWritableFrame(image);
    uchar* bits = image.bits();
    const std::ptrdiff_t stride = image.bytesPerLine();
    const int width = image.width();
    forBands(image.height(), [&](int y0, int y1) {
        VeskImageKernels::colorCubeRows(bits, stride, width, y0, y1, cube.data.data(), cube.dimension);
    });
    return true;
}

namespace {
// Intersects in 64-bit so x + width cannot overflow int, with negative sizes counting as 0; {-10,
// 5, 50, 20} on a 30x30 image gives {0, 5, 30, 20}.
std::optional<PixelRect> clip(const QImage& image, PixelRect r) {
    const long long x0 = std::max<long long>(0, r.x), y0 = std::max<long long>(0, r.y);
    const long long x1 = std::min<long long>(image.width(), static_cast<long long>(r.x) + std::max(0, r.width));
    const long long y1 = std::min<long long>(image.height(), static_cast<long long>(r.y) + std::max(0, r.height));
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return PixelRect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}
} // namespace

// Unlike most operations, a null or empty input gives a default null QImage, as does an empty
// intersection.
QImage cropped(const QImage& input, PixelRect rect) {
    const QImage image = toFrameFormat(input);
    if (!isUsable(image)) return QImage();
    const auto c = clip(image, rect);
    if (!c) return QImage();
    QImage out(c->width, c->height, QImage::Format_ARGB32_Premultiplied);
    libyuv::ARGBCopy(image.constBits() + static_cast<std::ptrdiff_t>(c->y) * image.bytesPerLine() + 4 * c->x,
                     static_cast<int>(image.bytesPerLine()), out.bits(), static_cast<int>(out.bytesPerLine()),
                     c->width, c->height);
    return out;
}

QImage scaled(const QImage& image, int width, int height) {
    return croppedAndScaled(image, PixelRect{0, 0, image.width(), image.height()}, width, height);
}

QImage croppedAndScaled(const QImage& input, PixelRect rect, int width, int height) {
    return croppedScaledAndMirrored(input, rect, width, height, false);
}

// Shared path of scaled, croppedAndScaled and mirrored. It clips the rectangle, allocates the
// output and lets scaleInto choose copy, box shrink plus bilinear, or bilinear alone. Non-positive
// sizes, empty clips and failed allocations give a null image.
QImage croppedScaledAndMirrored(const QImage& input, PixelRect rect, int width, int height, bool mirror) {
    const QImage image = toFrameFormat(input);
    if (!isUsable(image) || width <= 0 || height <= 0) return QImage();
    const auto c = clip(image, rect);
    if (!c) return QImage();
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return QImage();
    scaleInto(image, c->x, c->y, c->width, c->height, out, mirror);
    return out;
}

// Keeps target's pixels only when it is already in frame format and detached; otherwise a fresh
// image of the same size replaces it, and a failed allocation returns false.
bool resizeInto(const QImage& input, QImage& target) {
    const QImage image = toFrameFormat(input);
    if (!isUsable(image) || !isUsable(target)) return false;
    if (target.format() != QImage::Format_ARGB32_Premultiplied || !target.isDetached())
        target = QImage(target.width(), target.height(), QImage::Format_ARGB32_Premultiplied);
    if (target.isNull()) return false;
    scaleInto(image, 0, 0, image.width(), image.height(), target);
    return true;
}

// Passing the converted image on makes the callee's own conversion a shallow copy, and equal sizes
// make scaleInto use ARGBMirror.
QImage mirrored(const QImage& input) {
    const QImage image = toFrameFormat(input);
    if (!isUsable(image)) return image;
    return croppedScaledAndMirrored(image, PixelRect{0, 0, image.width(), image.height()}, image.width(),
                                    image.height(), true);
}

// Converts and detaches the frame only when needed, then mirrorRows reverses each row band in
// place.
void mirrorHorizontally(QImage& image) {
    if (!isUsable(image)) return;
    makeWritableFrame(image);   // in place: no new frame per call
    uchar* bits = image.bits();
    const std::ptrdiff_t stride = image.bytesPerLine();
    const int width = image.width();
    forBands(image.height(), [&](int y0, int y1) { VeskImageKernels::mirrorRows(bits, stride, width, y0, y1); });
}

// Width must be even, because two pixels share one U and V, and neither side may exceed 16384;
// stride 0 means tightly packed at 2 bytes per pixel. The buffer needs stride × (height - 1) plus
// one final row, so the last row need not be padded: 640x480 packed needs 614,400 bytes.
QImage fromYUYV(const std::uint8_t* data, std::size_t size, int width, int height, int stride) {
    if (!data || width <= 0 || height <= 0 || width % 2 != 0 || width > 16384 || height > 16384) return QImage();
    if (stride == 0) stride = width * 2;
    if (stride < width * 2) return QImage();
    const std::size_t needed = static_cast<std::size_t>(stride) * (height - 1) + static_cast<std::size_t>(width) * 2;
    if (size < needed) return QImage();
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return QImage();
    // libyuv's ARGB is BGRA in memory, alpha 255: already a premultiplied frame.
    forBands(height, [&](int y0, int y1) {
        // Each band converts only its own rows, offsetting source and destination by y0 rows.
        libyuv::YUY2ToARGB(data + static_cast<std::size_t>(stride) * y0, stride,
                           out.bits() + static_cast<std::ptrdiff_t>(y0) * out.bytesPerLine(),
                           static_cast<int>(out.bytesPerLine()), width, y1 - y0);
    });
    return out;
}

// Converts the region, widened to even rows and columns, in one ARGBToI420 call. first and left
// round down, last and right round up, and right at or past the last column becomes width. Rows
// 3...6 become [2, 6), and columns 5...9 become [4, 10) when the image is wider than 10. Chroma
// offsets are half the even starts.
void convertRowsToI420(const QImage& image, int width, int height, const I420Planes& planes, int first, int last,
                       int left, int right) {
    first = std::clamp(first & ~1, 0, height);
    last = std::clamp((last + 1) & ~1, first, height);
    left = std::clamp(left & ~1, 0, std::max(0, width));
    right = right >= width - 1 ? width : std::clamp((right + 1) & ~1, left, width);
    // An empty region after clamping, e.g. first at or past height, returns without writing.
    if (last == first || right <= left) return;
    const auto at = [](std::uint8_t* plane, int stride, int row, int column) {
        return plane + std::ptrdiff_t(row) * stride + column;
    };
    libyuv::ARGBToI420(image.constScanLine(first) + 4 * std::ptrdiff_t(left), static_cast<int>(image.bytesPerLine()),
                       at(planes.y, planes.yStride, first, left), planes.yStride,
                       at(planes.u, planes.uStride, first / 2, left / 2), planes.uStride,
                       at(planes.v, planes.vStride, first / 2, left / 2), planes.vStride, right - left, last - first);
}

// Decodes with TurboJPEG straight into a new frame's bits as BGRA, the memory order of ARGB32. The
// header is read first to size the frame and to reject sides outside 1...16384. The Handle struct
// frees the decompressor on every return.
QImage fromJPEG(const std::uint8_t* data, std::size_t size) {
    // size must fit TurboJPEG's unsigned long length parameter.
    if (!data || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<unsigned long>::max())) return QImage();
    struct Handle {
        tjhandle h = tjInitDecompress();
        ~Handle() {
            if (h) tjDestroy(h);
        }
    } handle;
    if (!handle.h) return QImage();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto* bytes = const_cast<unsigned char*>(data);   // TurboJPEG's API is not const-correct
    if (tjDecompressHeader3(handle.h, bytes, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colorspace) != 0)
        return QImage();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return QImage();
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return QImage();
    if (tjDecompress2(handle.h, bytes, static_cast<unsigned long>(size), out.bits(), width,
                      static_cast<int>(out.bytesPerLine()), height, TJPF_BGRA, TJFLAG_FASTDCT) != 0) {
        // A warning (for example a truncated tail) still yields a picture.
        if (tjGetErrorCode(handle.h) != TJERR_WARNING) return QImage();
    }
    return out;
}

} // namespace VeskImageOps
