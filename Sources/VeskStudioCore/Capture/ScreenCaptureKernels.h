#pragma once

#include <cstdint>

// The pointer image as the X server gives it: premultiplied ARGB words.
struct ScreenCursorImage {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int x = 0;   // top-left corner in frame coordinates
    int y = 0;
};

// Draws the cursor over a BGRX/BGRA frame (source-over) and makes every pixel opaque.
void screenBlendCursor(std::uint8_t* frame, int stride, int width, int height, const ScreenCursorImage& cursor);
// Gives every pixel full alpha in place (X visuals of depth 24 leave that byte
// undefined). Runs of pixels that are opaque already are only read.
void screenForceOpaque(std::uint8_t* frame, int stride, int width, int height);
