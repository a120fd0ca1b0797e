#pragma once

#include "VeskJSON.h"

// aspectFit shows the whole source inside the rectangle; aspectFill covers the
// rectangle and crops the source.
enum class LayerFitMode { aspectFit, aspectFill };

template <>
struct VeskEnumNames<LayerFitMode> {
    static constexpr std::array values{std::pair{LayerFitMode::aspectFit, "aspectFit"},
                                       std::pair{LayerFitMode::aspectFill, "aspectFill"}};
};
