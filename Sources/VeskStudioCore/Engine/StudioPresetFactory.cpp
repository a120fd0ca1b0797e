/*
 * Builds the persona starter scene packs and the quick-layout rectangles and labels from constant
 * tables. Each pack is a static table of PackScene rows whose PackLayer rows list only what
 * differs from the shared defaults. buildPack turns every row into a StudioScene, and buildLayer
 * turns each layer row into a StudioSourceLayer with a fresh UUID. Texts are resolved through a
 * Context that carries the language and references to the caller's speaker strings. Scene ids come
 * from the tables and are the same on every call, while layer ids differ on every call.
 */
#include "StudioPresetFactory.h"

#include "VeskText.h"
#include "VeskUUID.h"

#include <cstdint>

namespace {

// A text of a pack layer: none, a fixed literal, an English/Turkish pair resolved
// for the language, or the speaker's name or title passed in unchanged.
struct PackText {
    // none yields an empty string and pair uses en and tr. The two speaker sources ignore en and
    // tr and take the Context's strings instead.
    enum Source { none, pair, speakerName, speakerTitle };
    Source source = none;
    const char* en = "";
    const char* tr = "";
};

// The only way a row gets a translated pair. nameOfSpeaker and titleOfSpeaker leave en and tr
// empty, and resolve never reads them for those sources.
PackText text(const char* en, const char* tr) { return {PackText::pair, en, tr}; }
constexpr PackText nameOfSpeaker{PackText::speakerName};
constexpr PackText titleOfSpeaker{PackText::speakerTitle};

// One row of a pack's layer table; defaults are the values every pack layer shares.
struct PackLayer {
    const char* nameEN;
    const char* nameTR;   // the same literal in every language when equal to nameEN
    StudioSourceKind kind;
    // These have no shared default, so every row states all four as canvas fractions, the way
    // NormalizedLayerRect takes them.
    double x, y, width, height;
    bool isVisible = true;
    bool isLocked = false;
    double cornerRadius = 0;
    double borderWidth = 0;
    std::uint32_t borderColorHex = 0xA98BFF;
    bool shadowEnabled = false;
    LayerFitMode fitMode = LayerFitMode::aspectFit;
    CameraMaskShape cameraMaskShape = CameraMaskShape::roundedRect;
    // The default {} has source none, so a layer without a primary or secondary text gets an empty
    // string.
    PackText primary = {};
    PackText secondary = {};
    std::uint32_t accentHex = 0xA98BFF;
    StudioBackdropTheme backdropTheme = StudioBackdropTheme::deepViolet;
    // buildLayer passes this to every layer, not only to timer layers, so non-timer layers also
    // carry 300.
    std::int64_t timerDurationSeconds = 300;
};

// One scene row: a fixed id, a bilingual name, an icon symbol name and its layers, which buildPack
// keeps in table order.
struct PackScene {
    const char* id;
    const char* nameEN;
    const char* nameTR;
    const char* iconSymbol;
    std::vector<PackLayer> layers;
};

// Holds references, not copies. The packs build it as a temporary inside one full expression, so
// the caller's strings outlive it.
struct Context {
    VeskLanguage language;
    const std::string& speakerName;
    const std::string& speakerTitle;

    std::string resolve(const char* en, const char* tr) const {
        // Identical English and Turkish text skips veskText and returns the literal, e.g. "VeskCam
        // AI" comes back unchanged in either language.
        if (std::string_view(en) == tr) return en;
        return veskText(en, tr, std::nullopt, language);
    }

    std::string resolve(const PackText& t) const {
        switch (t.source) {
        case PackText::none: return {};
        case PackText::pair: return resolve(t.en, t.tr);
        case PackText::speakerName: return speakerName;
        case PackText::speakerTitle: return speakerTitle;
        }
        // Reached only for a value outside the four enumerators, and gives an empty string.
        return {};
    }
};

StudioSourceLayer buildLayer(const PackLayer& l, const Context& ctx) {
    // Every pack layer gets the green-screen key colour, tolerance, smoothness and spill values,
    // with false as the leading constructor argument.
    const ChromaKeyConfig& green = ChromaKeyConfig::greenScreen;
    ChromaKeyConfig chroma(false, green.keyRed, green.keyGreen, green.keyBlue, green.tolerance, green.smoothness,
                           green.spillSuppression);
    // VeskUUID::make runs once per layer per call, so two builds of the same pack share scene ids
    // but not layer ids. The literal arguments (1.0, true and the std::nullopt slots) are the same
    // for every pack layer.
    return StudioSourceLayer(VeskUUID::make(), ctx.resolve(l.nameEN, l.nameTR), l.kind,
                             NormalizedLayerRect(l.x, l.y, l.width, l.height), l.isVisible, l.isLocked, 1.0,
                             l.cornerRadius, l.borderWidth, l.borderColorHex, l.shadowEnabled, l.fitMode,
                             std::nullopt, std::nullopt, std::nullopt, l.cameraMaskShape, true, chroma,
                             ctx.resolve(l.primary), ctx.resolve(l.secondary), l.accentHex, l.backdropTheme,
                             std::nullopt, l.timerDurationSeconds);
}

// Every scene of one pack gets the same persona tag. Names and texts are resolved here into plain
// strings, so a later language change does not alter scenes already built.
std::vector<StudioScene> buildPack(const std::vector<PackScene>& scenes, StudioPersonaMode persona,
                                   const Context& ctx) {
    std::vector<StudioScene> out;
    out.reserve(scenes.size());
    for (const auto& s : scenes) {
        std::string name = ctx.resolve(s.nameEN, s.nameTR);
        std::vector<StudioSourceLayer> layers;
        layers.reserve(s.layers.size());
        for (const auto& l : s.layers) layers.push_back(buildLayer(l, ctx));
        out.emplace_back(s.id, std::move(name), s.iconSymbol, persona, std::move(layers));
    }
    return out;
}

using K = StudioSourceKind;
using M = CameraMaskShape;
using T = StudioBackdropTheme;
// Short aliases keep each table row compact; fill overrides the PackLayer default of aspectFit.
constexpr auto fill = LayerFitMode::aspectFill;

// A function-local static: the table is initialised once, on the first call, even with concurrent
// callers. Every later call returns a reference to the same vector.
const std::vector<PackScene>& educatorScenes() {
    // Designated initialisers must name PackLayer members in declaration order, or the row does
    // not compile. Members left out take the PackLayer defaults, e.g. the first backdrop row keeps
    // isVisible true and fitMode aspectFit.
    static const std::vector<PackScene> scenes = {
        {"71000000-0000-4000-8000-000000000001", "Lesson + VeskCam Bubble", "Ders Anlatımı + VeskCam",
         "display.and.arrow.down",
         {
             {.nameEN = "Studio Backdrop", .nameTR = "Stüdyo Zemin", .kind = K::gradientBackdrop,
              .x = 0, .y = 0, .width = 1, .height = 1, .isLocked = true, .backdropTheme = T::educatorSlate},
             {.nameEN = "Lesson Display", .nameTR = "Ders Ekranı", .kind = K::displayCapture,
              .x = 0.03, .y = 0.04, .width = 0.94, .height = 0.92, .cornerRadius = 22, .borderWidth = 2,
              .borderColorHex = 0x5CC4FF, .shadowEnabled = true},
             {.nameEN = "VeskCam AI", .nameTR = "VeskCam AI", .kind = K::veskCam,
              .x = 0.77, .y = 0.61, .width = 0.2, .height = 0.34, .cornerRadius = 999, .borderWidth = 5,
              .borderColorHex = 0xF472D0, .shadowEnabled = true, .fitMode = fill, .cameraMaskShape = M::circle},
             {.nameEN = "Keystroke HUD", .nameTR = "Kısayol HUD", .kind = K::keystrokeHUD,
              .x = 0.04, .y = 0.86, .width = 0.32, .height = 0.09, .accentHex = 0x5CC4FF},
             {.nameEN = "Educator Nameplate", .nameTR = "Eğitmen Alt Bandı", .kind = K::lowerThird,
              .x = 0.035, .y = 0.04, .width = 0.36, .height = 0.1, .isVisible = false,
              .primary = nameOfSpeaker, .secondary = titleOfSpeaker, .accentHex = 0x5CC4FF},
         }},
        {"71000000-0000-4000-8000-000000000002", "Instructor Full Cam", "Sadece Eğitmen (Giriş)",
         "person.crop.rectangle.fill",
         {
             {.nameEN = "VeskCam Full", .nameTR = "VeskCam Full", .kind = K::veskCam,
              .x = 0, .y = 0, .width = 1, .height = 1, .fitMode = fill, .cameraMaskShape = M::fullFrame},
             {.nameEN = "Educator Nameplate", .nameTR = "Eğitmen Alt Bandı", .kind = K::lowerThird,
              .x = 0.04, .y = 0.82, .width = 0.44, .height = 0.12,
              .primary = nameOfSpeaker, .secondary = titleOfSpeaker, .accentHex = 0xF472D0},
         }},
        {"71000000-0000-4000-8000-000000000003", "Code / Slides Split Stage", "Kod & Slayt Yan Yana",
         "rectangle.split.2x1.fill",
         {
             {.nameEN = "Deep Violet Backdrop", .nameTR = "Derin Deniz Zemini", .kind = K::gradientBackdrop,
              .x = 0, .y = 0, .width = 1, .height = 1, .isLocked = true, .backdropTheme = T::deepViolet},
             {.nameEN = "Code / Slide Screen", .nameTR = "Kod / Slayt Ekranı", .kind = K::displayCapture,
              .x = 0.025, .y = 0.06, .width = 0.68, .height = 0.88, .cornerRadius = 20, .borderWidth = 2,
              .shadowEnabled = true},
             {.nameEN = "VeskCam Side", .nameTR = "VeskCam Side", .kind = K::veskCam,
              .x = 0.725, .y = 0.06, .width = 0.25, .height = 0.88, .cornerRadius = 24, .borderWidth = 3,
              .borderColorHex = 0xF472D0, .shadowEnabled = true, .fitMode = fill},
             {.nameEN = "Lesson Topic Badge", .nameTR = "Ders Konu Başlığı", .kind = K::textBanner,
              .x = 0.725, .y = 0.06, .width = 0.25, .height = 0.09,
              .primary = text("LIVE WORKSHOP", "CANLI DERS"),
              .secondary = text("Interactive Coding Session", "Uygulamalı Anlatım"), .accentHex = 0x3EE6A8},
         }},
        {"71000000-0000-4000-8000-000000000004", "Class Starting / Break", "Ders Başlıyor / Mola", "timer",
         {
             {.nameEN = "Calm Studio Backdrop", .nameTR = "Stüdyo Arka Planı", .kind = K::gradientBackdrop,
              .x = 0, .y = 0, .width = 1, .height = 1, .isLocked = true, .backdropTheme = T::emeraldFocus},
             {.nameEN = "Lesson Banner", .nameTR = "Ders Duyuru Bandı", .kind = K::textBanner,
              .x = 0.18, .y = 0.14, .width = 0.64, .height = 0.15,
              .primary = text("SESSION STARTING SOON", "DERS BİRAZDAN BAŞLIYOR"),
              .secondary = text("Grab a coffee — slides & code are ready",
                                "Kahvenizi alın — slaytlar ve canlı kod hazır"),
              .accentHex = 0x3EE6A8},
             {.nameEN = "Countdown Timer", .nameTR = "Geri Sayım Sayacı", .kind = K::timerWidget,
              .x = 0.27, .y = 0.34, .width = 0.46, .height = 0.3, .primary = text("STARTS IN", "BAŞLAMASINA"),
              .accentHex = 0x3EE6A8, .timerDurationSeconds = 300},
         }},
    };
    return scenes;
}

const std::vector<PackScene>& gamerScenes() {
    static const std::vector<PackScene> scenes = {
        {"72000000-0000-4000-8000-000000000001", "Gameplay + Neon VeskCam", "Oyun Yayını + Neon VeskCam",
         "gamecontroller.fill",
         {
             {.nameEN = "Game Display", .nameTR = "Oyun Ekranı", .kind = K::displayCapture,
              .x = 0, .y = 0, .width = 1, .height = 1, .fitMode = fill},
             {.nameEN = "VeskCam Facecam", .nameTR = "VeskCam Facecam", .kind = K::veskCam,
              .x = 0.74, .y = 0.68, .width = 0.23, .height = 0.28, .cornerRadius = 22, .borderWidth = 5,
              .borderColorHex = 0x38E8FF, .shadowEnabled = true, .fitMode = fill, .cameraMaskShape = M::squircle},
             {.nameEN = "Gamer Telemetry HUD", .nameTR = "FPS / Donanım HUD", .kind = K::telemetryHUD,
              .x = 0.025, .y = 0.03, .width = 0.28, .height = 0.11, .accentHex = 0x38E8FF},
             {.nameEN = "Streamer Tag", .nameTR = "Yayıncı Etiketi", .kind = K::lowerThird,
              .x = 0.025, .y = 0.85, .width = 0.34, .height = 0.1, .isVisible = false,
              .primary = nameOfSpeaker, .secondary = titleOfSpeaker, .accentHex = 0xFF647C},
         }},
        {"72000000-0000-4000-8000-000000000002", "Just Chatting (VeskCam)", "Sohbet / Just Chatting",
         "bubble.left.and.bubble.right.fill",
         {
             {.nameEN = "Cyber Neon Backdrop", .nameTR = "Siber Neon Zemin", .kind = K::gradientBackdrop,
              .x = 0, .y = 0, .width = 1, .height = 1, .isLocked = true, .backdropTheme = T::cyberNeon},
             {.nameEN = "VeskCam Cinema", .nameTR = "VeskCam Cinema", .kind = K::veskCam,
              .x = 0.03, .y = 0.04, .width = 0.94, .height = 0.92, .cornerRadius = 26, .borderWidth = 3,
              .borderColorHex = 0xF472D0, .shadowEnabled = true, .fitMode = fill},
             {.nameEN = "Streamer Lower-Third", .nameTR = "Yayıncı Alt Bandı", .kind = K::lowerThird,
              .x = 0.04, .y = 0.82, .width = 0.44, .height = 0.12, .primary = nameOfSpeaker,
              .secondary = text("Just Chatting · Q&A", "Sohbet & Topluluk"), .accentHex = 0xF472D0},
         }},
        {"72000000-0000-4000-8000-000000000003", "Be Right Back (BRB)", "Hemen Döneceğim (BRB)",
         "cup.and.saucer.fill",
         {
             {.nameEN = "Cyber Neon Backdrop", .nameTR = "Siber Neon Zemin", .kind = K::gradientBackdrop,
              .x = 0, .y = 0, .width = 1, .height = 1, .isLocked = true, .backdropTheme = T::cyberNeon},
             {.nameEN = "BRB Banner", .nameTR = "BRB Başlık", .kind = K::textBanner,
              .x = 0.2, .y = 0.14, .width = 0.6, .height = 0.15,
              .primary = text("BE RIGHT BACK", "HEMEN DÖNECEĞİM"),
              .secondary = text("Next match queues up shortly!", "Sıradaki maç birazdan başlıyor!"),
              .accentHex = 0xFF647C},
             {.nameEN = "BRB Countdown", .nameTR = "Mola Sayacı", .kind = K::timerWidget,
              .x = 0.27, .y = 0.34, .width = 0.46, .height = 0.3, .primary = text("BACK IN", "DÖNÜŞ"),
              .accentHex = 0xFF647C, .timerDurationSeconds = 180},
         }},
        {"72000000-0000-4000-8000-000000000004", "Shorts / Reels Clip (9:16)", "Dikey Klip / Shorts (9:16)",
         "iphone.gen3",
         {
             {.nameEN = "Gameplay Top", .nameTR = "Oyun Üst Kadraj", .kind = K::displayCapture,
              .x = 0, .y = 0, .width = 1, .height = 0.56, .fitMode = fill},
             {.nameEN = "VeskCam Bottom", .nameTR = "VeskCam Bottom", .kind = K::veskCam,
              .x = 0, .y = 0.56, .width = 1, .height = 0.44, .borderWidth = 4, .fitMode = fill,
              .cameraMaskShape = M::fullFrame},
         }},
    };
    return scenes;
}

} // namespace

namespace StudioPresetFactory {

std::vector<StudioScene> educatorPack(VeskLanguage language, const std::string& speakerName,
                                      const std::string& speakerTitle) {
    // Tags all four scenes educator. The Context temporary lives until buildPack returns.
    return buildPack(educatorScenes(), StudioPersonaMode::educator, Context{language, speakerName, speakerTitle});
}

std::vector<StudioScene> gamerPack(VeskLanguage language, const std::string& speakerName,
                                   const std::string& speakerTitle) {
    return buildPack(gamerScenes(), StudioPersonaMode::gamer, Context{language, speakerName, speakerTitle});
}

std::vector<StudioScene> defaultScenes(StudioPersonaMode persona, VeskLanguage language,
                                       const std::string& speakerName, const std::string& speakerTitle) {
    switch (persona) {
    case StudioPersonaMode::educator: return educatorPack(language, speakerName, speakerTitle);
    case StudioPersonaMode::gamer: return gamerPack(language, speakerName, speakerTitle);
    // Educator scenes come first, then the gamer scenes are moved onto the end. Each keeps the
    // persona its pack gave it, so the result holds eight scenes with two different tags.
    case StudioPersonaMode::hybrid: {
        auto scenes = educatorPack(language, speakerName, speakerTitle);
        auto gamer = gamerPack(language, speakerName, speakerTitle);
        scenes.insert(scenes.end(), std::make_move_iterator(gamer.begin()), std::make_move_iterator(gamer.end()));
        return scenes;
    }
    }
    // Used only for a persona value outside the three cases; it falls back to the educator pack.
    return educatorPack(language, speakerName, speakerTitle);
}

NormalizedLayerRect rect(QuickLayoutSnap snap) {
    // One table of four columns, indexed by the case's position.
    static constexpr double xs[] = {0, 0.03, 0.74, 0.03, 0.74, 0.025, 0.725, 0, 0};
    static constexpr double ys[] = {0, 0.04, 0.64, 0.64, 0.04, 0.06, 0.06, 0, 0.56};
    static constexpr double widths[] = {1, 0.94, 0.23, 0.23, 0.23, 0.68, 0.25, 1, 1};
    static constexpr double heights[] = {1, 0.92, 0.31, 0.31, 0.31, 0.88, 0.88, 0.56, 0.44};
    // For example, pipBottomRight is position 2 and gives (0.74, 0.64, 0.23, 0.31). A new
    // enumerator needs an entry at the same position in all four arrays.
    const auto i = static_cast<std::size_t>(snap);
    return NormalizedLayerRect(xs[i], ys[i], widths[i], heights[i]);
}

// Returns a string literal for each layout; the arrows show the picture-in-picture corner. Returns
// "" only for an out-of-range value.
const char* labelEN(QuickLayoutSnap snap) {
    switch (snap) {
    case QuickLayoutSnap::fullCanvas: return "Full";
    case QuickLayoutSnap::paddedCenter: return "Stage Pad";
    case QuickLayoutSnap::pipBottomRight: return "PiP ↘";
    case QuickLayoutSnap::pipBottomLeft: return "PiP ↙";
    case QuickLayoutSnap::pipTopRight: return "PiP ↗";
    case QuickLayoutSnap::splitLeftMain: return "Split Left";
    case QuickLayoutSnap::splitRightCam: return "Split Right";
    case QuickLayoutSnap::verticalTopGameplay: return "9:16 Top";
    case QuickLayoutSnap::verticalBottomCam: return "9:16 Bottom";
    }
    return "";
}

// The Turkish counterpart. A new layout needs a case in both switches, or its label falls back to
// an empty string.
const char* labelTR(QuickLayoutSnap snap) {
    switch (snap) {
    case QuickLayoutSnap::fullCanvas: return "Tam Ekran";
    case QuickLayoutSnap::paddedCenter: return "Çerçeveli";
    case QuickLayoutSnap::pipBottomRight: return "Sağ Alt ↘";
    case QuickLayoutSnap::pipBottomLeft: return "Sol Alt ↙";
    case QuickLayoutSnap::pipTopRight: return "Sağ Üst ↗";
    case QuickLayoutSnap::splitLeftMain: return "Sol Bölme";
    case QuickLayoutSnap::splitRightCam: return "Sağ Kamera";
    case QuickLayoutSnap::verticalTopGameplay: return "9:16 Üst";
    case QuickLayoutSnap::verticalBottomCam: return "9:16 Alt";
    }
    return "";
}

// Reads both tables on every call and returns a new std::string built by veskText for the
// language.
std::string label(QuickLayoutSnap snap, VeskLanguage language) {
    return veskText(labelEN(snap), labelTR(snap), std::nullopt, language);
}

} // namespace StudioPresetFactory
