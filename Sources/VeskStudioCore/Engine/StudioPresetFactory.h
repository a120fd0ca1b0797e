#pragma once

#include "NormalizedLayerRect.h"
#include "StudioPersonaMode.h"
#include "StudioScene.h"
#include "VeskJSON.h"
#include "VeskLanguage.h"

#include <string>
#include <vector>

// The ready-made content of a new studio: the persona starter scene packs and the
// one-click layer layouts. Holds no state and never fails; every call builds new
// values (fixed scene ids, fresh layer ids, texts resolved once for the language).
namespace StudioPresetFactory {

// educator: the four educator scenes; gamer: the four gamer scenes; hybrid: both
// sets, educator first, each scene keeping its own persona tag. The speaker name
// and title go into the nameplates exactly as passed.
std::vector<StudioScene> defaultScenes(StudioPersonaMode persona, VeskLanguage language,
                                       const std::string& speakerName, const std::string& speakerTitle);
std::vector<StudioScene> educatorPack(VeskLanguage language, const std::string& speakerName,
                                      const std::string& speakerTitle);
std::vector<StudioScene> gamerPack(VeskLanguage language, const std::string& speakerName,
                                   const std::string& speakerTitle);

// The nine one-click layouts the inspector offers.
enum class QuickLayoutSnap {
    fullCanvas,
    paddedCenter,
    pipBottomRight,
    pipBottomLeft,
    pipTopRight,
    splitLeftMain,
    splitRightCam,
    verticalTopGameplay,
    verticalBottomCam,
};

// The layout's rectangle, exactly as tabled (not clamped).
NormalizedLayerRect rect(QuickLayoutSnap snap);
const char* labelEN(QuickLayoutSnap snap);
const char* labelTR(QuickLayoutSnap snap);
// The label resolved for `language` through veskText.
std::string label(QuickLayoutSnap snap, VeskLanguage language);

} // namespace StudioPresetFactory

template <>
struct VeskEnumNames<StudioPresetFactory::QuickLayoutSnap> {
    using Q = StudioPresetFactory::QuickLayoutSnap;
    static constexpr std::array values{std::pair{Q::fullCanvas, "fullCanvas"},
                                       std::pair{Q::paddedCenter, "paddedCenter"},
                                       std::pair{Q::pipBottomRight, "pipBottomRight"},
                                       std::pair{Q::pipBottomLeft, "pipBottomLeft"},
                                       std::pair{Q::pipTopRight, "pipTopRight"},
                                       std::pair{Q::splitLeftMain, "splitLeftMain"},
                                       std::pair{Q::splitRightCam, "splitRightCam"},
                                       std::pair{Q::verticalTopGameplay, "verticalTopGameplay"},
                                       std::pair{Q::verticalBottomCam, "verticalBottomCam"}};
};
