/*
 * Pixel helpers for the overlay tests. They read one pixel of an ARGB32_Premultiplied image as
 * channel bytes and build the premultiplied bytes of a straight colour. They also compare pixels
 * within a tolerance, or whole images by content.
 */
#pragma once

#include <QImage>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>

// Pixel probes on ARGB32_Premultiplied bitmaps.
struct Probe {
    int r = 0, g = 0, b = 0, a = 0;
    friend std::ostream& operator<<(std::ostream& os, const Probe& p) {
        return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
    }
};

inline Probe probe(const QImage& image, int x, int y) {
    const std::uint8_t* px = image.constScanLine(y) + 4 * x;
    // The 32-bit pixel lies in memory as blue, green, red, alpha on little-endian machines; x and
    // y must lie inside the image.
    return {px[2], px[1], px[0], px[3]};
}

// Premultiplied bytes of a straight colour.
inline Probe premultiplied(double r, double g, double b, double a) {
    // For example, premultiplied(1, 0, 0, 0.96) gives (245, 0, 0, 245).
    auto q = [&](double v) { return static_cast<int>(std::lround(v * a * 255)); };
    return {q(r), q(g), q(b), static_cast<int>(std::lround(a * 255))};
}

inline bool near(const Probe& p, const Probe& q, int tolerance = 2) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance &&
           std::abs(p.a - q.a) <= tolerance;
}

inline bool sameImage(const QImage& a, const QImage& b) {
    return a.size() == b.size() && a.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
                                       b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
