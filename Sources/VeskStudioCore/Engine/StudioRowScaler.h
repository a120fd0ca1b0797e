#pragma once

#include "StudioFrameChanges.h"

#include <QImage>

#include <cstdint>
#include <optional>

// The bilinear scale shared by the consumers that keep a picture scaled from one frame
// to the next (the program and preview surfaces, the replay/deck JPEG): `source` into
// `target`, which has its final size and holds the picture keyed `targetFrom` scaled
// (0: nothing known). With a history linking that picture to `sourceKey`, only the
// target pixels that read pixels changed since then are scaled again; otherwise all of
// them. With `opaque`, their alpha is made full (the filter leaves it a little below in
// places). The parts written; none when the scale failed.
std::optional<StudioRowSpans> studioScaleChangedRows(const QImage& source, std::int64_t sourceKey, QImage& target,
                                                     std::int64_t targetFrom, const StudioFrameHistory* changes,
                                                     bool opaque = false);
