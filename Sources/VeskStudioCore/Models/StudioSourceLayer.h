#pragma once

#include "CameraMaskShape.h"
#include "ChromaKeyConfig.h"
#include "LayerFitMode.h"
#include "NormalizedLayerRect.h"
#include "StudioBackdropTheme.h"
#include "StudioSourceKind.h"
#include "VeskJSON.h"

#include <cstdint>
#include <optional>
#include <string>

// One layer of a scene: what is drawn (kind), where (rect) and how. Every field
// exists on every layer whatever its kind; a layer ignores what its kind does not use.
class StudioSourceLayer {
public:
    // All 24 values are passed. opacity is bounded to 0.05...1, cornerRadius and
    // borderWidth to at least 0, timerDurationSeconds to at least 10; the rest is
    // stored as given. `id` is a UUID text, kept in canonical upper case.
    StudioSourceLayer(std::string id, std::string name, StudioSourceKind kind, NormalizedLayerRect rect,
                      bool isVisible, bool isLocked, double opacity, double cornerRadius, double borderWidth,
                      std::uint32_t borderColorHex, bool shadowEnabled, LayerFitMode fitMode,
                      std::optional<std::uint32_t> displayID, std::optional<std::uint32_t> windowID,
                      std::optional<std::string> windowTitleHint, CameraMaskShape cameraMaskShape,
                      bool syncWithVeskCamStore, ChromaKeyConfig chromaKey, std::string primaryText,
                      std::string secondaryText, std::uint32_t accentHex, StudioBackdropTheme backdropTheme,
                      std::optional<std::string> mediaFilePath, std::int64_t timerDurationSeconds);

    const std::string& id() const { return id_; }

    std::string name;
    StudioSourceKind kind;
    NormalizedLayerRect rect;
    bool isVisible;
    bool isLocked;
    double opacity;
    double cornerRadius;
    double borderWidth;
    std::uint32_t borderColorHex;   // 0xRRGGBB
    bool shadowEnabled;
    LayerFitMode fitMode;
    std::optional<std::uint32_t> displayID;
    std::optional<std::uint32_t> windowID;
    std::optional<std::string> windowTitleHint;
    CameraMaskShape cameraMaskShape;
    bool syncWithVeskCamStore;
    ChromaKeyConfig chromaKey;
    std::string primaryText;
    std::string secondaryText;
    std::uint32_t accentHex;        // 0xRRGGBB
    StudioBackdropTheme backdropTheme;
    std::optional<std::string> mediaFilePath;
    std::int64_t timerDurationSeconds;

    // Strict: every non-optional key is required; values are stored as read.
    static StudioSourceLayer fromJSON(const VeskJSONValue& json);
    VeskJSONValue toJSON() const;

    friend bool operator==(const StudioSourceLayer&, const StudioSourceLayer&) = default;

private:
    struct Unbounded {};
    StudioSourceLayer(Unbounded, std::string id, std::string name, StudioSourceKind kind, NormalizedLayerRect rect,
                      bool isVisible, bool isLocked, double opacity, double cornerRadius, double borderWidth,
                      std::uint32_t borderColorHex, bool shadowEnabled, LayerFitMode fitMode,
                      std::optional<std::uint32_t> displayID, std::optional<std::uint32_t> windowID,
                      std::optional<std::string> windowTitleHint, CameraMaskShape cameraMaskShape,
                      bool syncWithVeskCamStore, ChromaKeyConfig chromaKey, std::string primaryText,
                      std::string secondaryText, std::uint32_t accentHex, StudioBackdropTheme backdropTheme,
                      std::optional<std::string> mediaFilePath, std::int64_t timerDurationSeconds);

    std::string id_;
};
