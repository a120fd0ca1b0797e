#pragma once

#include <QImage>

// White (person) inside [x0, x1) x [y0, y1), black elsewhere.
inline QImage boxMask(int w, int h, int x0, int y0, int x1, int y1) {
    QImage mask(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask.scanLine(y)[x] = (x >= x0 && x < x1 && y >= y0 && y < y1) ? 255 : 0;
    return mask;
}
