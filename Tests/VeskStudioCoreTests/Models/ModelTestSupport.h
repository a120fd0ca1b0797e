/*
 * Shared builders for the model tests. layer() makes a camera layer whose four optional fields are
 * either all set or all empty. scene() wraps two layers with distinct ids, one of each kind.
 * with() edits a copy of a JSON object, so a test can start from valid encoded data and break a
 * single key.
 */
#pragma once

#include "StudioScene.h"
#include "VeskJSON.h"

#include <optional>
#include <string>

namespace ModelTest {

// A camera layer with every optional present unless told otherwise.
inline StudioSourceLayer layer(std::string id = "6F1C2D3E-4A5B-4C6D-8E7F-001122334455", bool withOptionals = true) {
    return StudioSourceLayer(
        std::move(id), "Cam", StudioSourceKind::veskCam, NormalizedLayerRect(0.1, 0.2, 0.3, 0.4), true, false, 0.8, 12,
        3, 0x112233, true, LayerFitMode::aspectFill,
        withOptionals ? std::optional<std::uint32_t>(4294967295u) : std::nullopt,
        withOptionals ? std::optional<std::uint32_t>(7) : std::nullopt,
        withOptionals ? std::optional<std::string>("Terminal — zsh") : std::nullopt, CameraMaskShape::hexagon, true,
        ChromaKeyConfig::blueScreen, "Ada", "Teacher", 0xA98BFF, StudioBackdropTheme::cyberNeon,
        withOptionals ? std::optional<std::string>("/home/ada/Pictures/logo.png") : std::nullopt, 120);
}

inline StudioScene scene(std::string id = "71000000-0000-4000-8000-0000000000AA") {
    return StudioScene(std::move(id), "Lesson", "timer", StudioPersonaMode::gamer,
                       {layer("6F1C2D3E-4A5B-4C6D-8E7F-000000000001"),
                        layer("6F1C2D3E-4A5B-4C6D-8E7F-000000000002", false)});
}

// The JSON of `base` with `key` replaced (or removed when `value` is absent).
inline VeskJSONValue with(VeskJSONValue base, const std::string& key, std::optional<VeskJSONValue> value) {
    // base is taken by value, so the caller's JSON is never changed; an absent value erases the
    // key rather than writing null.
    if (value) base[key] = *value;
    else base.erase(key);
    return base;
}

} // namespace ModelTest
