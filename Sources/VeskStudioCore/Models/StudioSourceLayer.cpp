/*
 * Builds layers and converts them to and from JSON. The public constructor clamps opacity, corner
 * radius, border width and timer length, then hands everything to a private constructor tagged
 * Unbounded, which stores every value as given. fromJSON calls that private constructor directly,
 * so decoded values keep whatever the file held, including values outside those ranges. toJSON
 * writes every field back under the key that fromJSON reads.
 */
#include "StudioSourceLayer.h"

#include "StudioJSONCoding.h"

#include <utility>

namespace {

// Keeps opacity in 0.05...1: 0 or -2 become 0.05, 1.5 becomes 1, and 0.4 stays.
double boundedOpacity(double v) {
    if (!(v > 0.05)) v = 0.05;   // also turns NaN into the faintest usable value
    if (v > 1) v = 1;
    return v;
}

// Clamps negatives to 0, so -3 becomes 0 and 2.5 stays; NaN also becomes 0, because NaN >= 0 is
// false.
double nonNegative(double v) { return v >= 0 ? v : 0; }

} // namespace

// Stores all 24 values without any bound. The tag type is private, so only members such as the
// public constructor and fromJSON can reach this constructor. id_ is initialized last, from the
// text still held in the id parameter.
StudioSourceLayer::StudioSourceLayer(Unbounded, std::string id, std::string name, StudioSourceKind kind,
                                     NormalizedLayerRect rect, bool isVisible, bool isLocked, double opacity,
                                     double cornerRadius, double borderWidth, std::uint32_t borderColorHex,
                                     bool shadowEnabled, LayerFitMode fitMode, std::optional<std::uint32_t> displayID,
                                     std::optional<std::uint32_t> windowID, std::optional<std::string> windowTitleHint,
                                     CameraMaskShape cameraMaskShape, bool syncWithVeskCamStore,
                                     ChromaKeyConfig chromaKey, std::string primaryText, std::string secondaryText,
                                     std::uint32_t accentHex, StudioBackdropTheme backdropTheme,
                                     std::optional<std::string> mediaFilePath, std::int64_t timerDurationSeconds)
    : name(std::move(name)), kind(kind), rect(rect), isVisible(isVisible), isLocked(isLocked), opacity(opacity),
      cornerRadius(cornerRadius), borderWidth(borderWidth), borderColorHex(borderColorHex),
      shadowEnabled(shadowEnabled), fitMode(fitMode), displayID(displayID), windowID(windowID),
      windowTitleHint(std::move(windowTitleHint)), cameraMaskShape(cameraMaskShape),
      syncWithVeskCamStore(syncWithVeskCamStore), chromaKey(chromaKey), primaryText(std::move(primaryText)),
      secondaryText(std::move(secondaryText)), accentHex(accentHex), backdropTheme(backdropTheme),
      mediaFilePath(std::move(mediaFilePath)), timerDurationSeconds(timerDurationSeconds),
      id_(StudioJSONCoding::canonicalUUID(id)) {}

// Bounds four values on the way in and passes the rest, moving the strings, to the Unbounded
// constructor; for example, a timerDurationSeconds of 5 becomes 10 and 60 stays 60.
StudioSourceLayer::StudioSourceLayer(std::string id, std::string name, StudioSourceKind kind,
                                     NormalizedLayerRect rect, bool isVisible, bool isLocked, double opacity,
                                     double cornerRadius, double borderWidth, std::uint32_t borderColorHex,
                                     bool shadowEnabled, LayerFitMode fitMode, std::optional<std::uint32_t> displayID,
                                     std::optional<std::uint32_t> windowID, std::optional<std::string> windowTitleHint,
                                     CameraMaskShape cameraMaskShape, bool syncWithVeskCamStore,
                                     ChromaKeyConfig chromaKey, std::string primaryText, std::string secondaryText,
                                     std::uint32_t accentHex, StudioBackdropTheme backdropTheme,
                                     std::optional<std::string> mediaFilePath, std::int64_t timerDurationSeconds)
    : StudioSourceLayer(Unbounded{}, std::move(id), std::move(name), kind, rect, isVisible, isLocked,
                        boundedOpacity(opacity), nonNegative(cornerRadius), nonNegative(borderWidth), borderColorHex,
                        shadowEnabled, fitMode, displayID, windowID, std::move(windowTitleHint), cameraMaskShape,
                        syncWithVeskCamStore, chromaKey, std::move(primaryText), std::move(secondaryText), accentHex,
                        backdropTheme, std::move(mediaFilePath),
                        timerDurationSeconds > 10 ? timerDurationSeconds : 10) {}

// Reads the 24 keys in the order of the constructor's parameters. displayID, windowID,
// windowTitleHint and mediaFilePath are read with optional, so an absent key leaves them empty;
// every other key is read with require. Passing Unbounded skips the clamps, so an opacity of 0 in
// the file stays 0.
StudioSourceLayer StudioSourceLayer::fromJSON(const VeskJSONValue& json) {
    using namespace VeskJSON;
    requireObject(json);
    return StudioSourceLayer(
        Unbounded{}, StudioJSONCoding::requireUUID(json, "id"), require<std::string>(json, "name"),
        require<StudioSourceKind>(json, "kind"), require<NormalizedLayerRect>(json, "rect"),
        require<bool>(json, "isVisible"), require<bool>(json, "isLocked"), require<double>(json, "opacity"),
        require<double>(json, "cornerRadius"), require<double>(json, "borderWidth"),
        require<std::uint32_t>(json, "borderColorHex"), require<bool>(json, "shadowEnabled"),
        require<LayerFitMode>(json, "fitMode"), optional<std::uint32_t>(json, "displayID"),
        optional<std::uint32_t>(json, "windowID"), optional<std::string>(json, "windowTitleHint"),
        require<CameraMaskShape>(json, "cameraMaskShape"), require<bool>(json, "syncWithVeskCamStore"),
        require<ChromaKeyConfig>(json, "chromaKey"), require<std::string>(json, "primaryText"),
        require<std::string>(json, "secondaryText"), require<std::uint32_t>(json, "accentHex"),
        require<StudioBackdropTheme>(json, "backdropTheme"), optional<std::string>(json, "mediaFilePath"),
        require<std::int64_t>(json, "timerDurationSeconds"));
}

// Builds the object key by key; the 24 key names are the same ones fromJSON reads.
VeskJSONValue StudioSourceLayer::toJSON() const {
    using namespace VeskJSON;
    json j = json::object();
    j["id"] = StudioJSONCoding::encodeUUID(id_, "id");
    j["name"] = name;
    j["kind"] = encode(kind);
    j["rect"] = rect.toJSON();
    j["isVisible"] = isVisible;
    j["isLocked"] = isLocked;
    // The three doubles go through number with their key name, unlike the integer and bool fields,
    // which are assigned directly.
    j["opacity"] = number(opacity, "opacity");
    j["cornerRadius"] = number(cornerRadius, "cornerRadius");
    j["borderWidth"] = number(borderWidth, "borderWidth");
    j["borderColorHex"] = borderColorHex;
    j["shadowEnabled"] = shadowEnabled;
    j["fitMode"] = encode(fitMode);
    // The four optional fields go through putOptional, the counterpart of the optional reads in
    // fromJSON.
    putOptional(j, "displayID", displayID);
    putOptional(j, "windowID", windowID);
    putOptional(j, "windowTitleHint", windowTitleHint);
    j["cameraMaskShape"] = encode(cameraMaskShape);
    j["syncWithVeskCamStore"] = syncWithVeskCamStore;
    j["chromaKey"] = chromaKey.toJSON();
    j["primaryText"] = primaryText;
    j["secondaryText"] = secondaryText;
    j["accentHex"] = accentHex;
    j["backdropTheme"] = encode(backdropTheme);
    putOptional(j, "mediaFilePath", mediaFilePath);
    // The timer is written as stored, so a value below 10 that came in through fromJSON goes back
    // out unchanged.
    j["timerDurationSeconds"] = timerDurationSeconds;
    return j;
}
