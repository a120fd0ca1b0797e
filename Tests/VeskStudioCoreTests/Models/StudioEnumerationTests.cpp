/*
 * Pins the stored and shown forms of the studio enumerations. expectRawValues runs each enum
 * through the VeskJSON helpers allCases, rawValue, encode, decode and fromRawValue. The other
 * tests compare each case's English and Turkish labels, symbol names and derived numbers against
 * literal tables. Several tables are walked by index against allCases, so the declaration order of
 * the cases is itself part of what is tested.
 */
#include "AlertStyleKind.h"
#include "AudioProfilePreset.h"
#include "BuiltInSoundEffect.h"
#include "CameraMaskShape.h"
#include "CanvasResolutionPreset.h"
#include "LayerFitMode.h"
#include "RecordingQualityPreset.h"
#include "SceneTransitionStyle.h"
#include "StreamPlatformPreset.h"
#include "StudioBackdropTheme.h"
#include "StudioInterfaceLayout.h"
#include "StudioPerformanceMode.h"
#include "StudioPersonaMode.h"
#include "StudioSourceKind.h"
#include "VideoCodecOption.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Raw values are the JSON form: each case must code to its own name and back, and
// the names must be distinct, or a saved project would load as another choice.
template <class E>
void expectRawValues(const std::vector<std::string>& names) {
    // The names list is given in declaration order, so entry i must match cases[i]; ASSERT_EQ
    // stops before the loop when the counts differ, which keeps the indexing in range.
    auto cases = VeskJSON::allCases<E>();
    ASSERT_EQ(cases.size(), names.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(VeskJSON::rawValue(cases[i]), names[i]);
        EXPECT_EQ(VeskJSON::encode(cases[i]), VeskJSONValue(names[i]));
        EXPECT_EQ(VeskJSON::decode<E>(VeskJSONValue(names[i])), cases[i]);
        // insert returns false for a name already seen, catching two cases that share a raw value.
        EXPECT_TRUE(seen.insert(names[i]).second);
        // Upper-casing only the first letter, e.g. gamer to Gamer, must not decode, so raw-value
        // lookup is case-sensitive and rejects label-like spellings.
        std::string upper = names[i];
        upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
        EXPECT_FALSE(VeskJSON::fromRawValue<E>(upper).has_value());
    }
    // Decoding throws VeskJSONError both for a string that names no case and for a value that is
    // not a string.
    EXPECT_THROW(VeskJSON::decode<E>(VeskJSONValue("")), VeskJSONError);
    EXPECT_THROW(VeskJSON::decode<E>(VeskJSONValue(0)), VeskJSONError);
}

TEST(StudioEnumerations, RawValuesInDeclarationOrder) {
    expectRawValues<StudioPersonaMode>({"educator", "gamer", "hybrid"});
    expectRawValues<StudioInterfaceLayout>({"easyFocus", "proWorkbench"});
    expectRawValues<StudioPerformanceMode>({"ecoLowCPU", "balanced", "ultra60"});
    expectRawValues<AudioProfilePreset>({"educatorVoice", "gamerBalanced", "podcastClean"});
    expectRawValues<CanvasResolutionPreset>({"hd720", "fullHD1080", "qhd1440", "verticalShorts1080"});
    expectRawValues<VideoCodecOption>({"h264", "hevc"});
    expectRawValues<SceneTransitionStyle>({"cut", "fade", "slideLeft", "zoom"});
    expectRawValues<StudioSourceKind>({"gradientBackdrop", "displayCapture", "windowCapture", "veskCam",
                                       "imageOverlay", "lowerThird", "textBanner", "timerWidget", "telemetryHUD",
                                       "keystrokeHUD"});
    expectRawValues<CameraMaskShape>({"fullFrame", "roundedRect", "circle", "squircle", "hexagon", "portraitPill"});
    expectRawValues<StudioBackdropTheme>(
        {"deepViolet", "cyberNeon", "educatorSlate", "deepCoral", "emeraldFocus", "pitchBlack"});
    expectRawValues<LayerFitMode>({"aspectFit", "aspectFill"});
    expectRawValues<RecordingQualityPreset>({"balanced", "high", "ultra"});
    expectRawValues<StreamPlatformPreset>({"youtube", "twitch", "kick", "facebook", "custom"});
    expectRawValues<BuiltInSoundEffect>(
        {"ggFanfare", "hypeHorn", "levelUp", "quizCorrect", "buzzer", "whooshTransition", "customFile"});
    expectRawValues<AlertStyleKind>({"subscriber", "question", "milestone", "replaySaved"});
}

// Labels such as Educator or Crossfade are display text only; the decoder accepts nothing but the
// raw value.
TEST(StudioEnumerations, LabelTextsAreDecodedOnlyByRawValue) {
    EXPECT_FALSE(VeskJSON::fromRawValue<StudioPersonaMode>("Educator").has_value());
    EXPECT_EQ(VeskJSON::decode<SceneTransitionStyle>(VeskJSONValue("fade")), SceneTransitionStyle::fade);
    EXPECT_THROW(VeskJSON::decode<SceneTransitionStyle>(VeskJSONValue("Crossfade")), VeskJSONError);
    EXPECT_FALSE(VeskJSON::fromRawValue<AlertStyleKind>("ReplaySaved").has_value());
}

TEST(StudioEnumerations, PersonaLayoutAndTransitionLabels) {
    struct Row {
        std::string en, tr, symbol, gotEN, gotTR, gotSymbol;
    };
    // Each row holds the expected texts plus, in the got fields, the values actually returned, and
    // the loop compares them pairwise. The Turkish label is the same text for hybrid and for
    // proWorkbench, so labels need not be distinct.
    const Row rows[] = {
        {"Educator", "Eğitimci", "graduationcap.fill", labelEN(StudioPersonaMode::educator),
         labelTR(StudioPersonaMode::educator), symbolName(StudioPersonaMode::educator)},
        {"Gamer", "Oyuncu", "gamecontroller.fill", labelEN(StudioPersonaMode::gamer), labelTR(StudioPersonaMode::gamer),
         symbolName(StudioPersonaMode::gamer)},
        {"Pro Studio", "Pro Stüdyo", "sparkles.tv.fill", labelEN(StudioPersonaMode::hybrid),
         labelTR(StudioPersonaMode::hybrid), symbolName(StudioPersonaMode::hybrid)},
        {"Easy Mode", "Kolay Mod", "sparkles", labelEN(StudioInterfaceLayout::easyFocus),
         labelTR(StudioInterfaceLayout::easyFocus), symbolName(StudioInterfaceLayout::easyFocus)},
        {"Pro Workbench", "Pro Stüdyo", "square.grid.2x2", labelEN(StudioInterfaceLayout::proWorkbench),
         labelTR(StudioInterfaceLayout::proWorkbench), symbolName(StudioInterfaceLayout::proWorkbench)},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.gotEN, r.en);
        EXPECT_EQ(r.gotTR, r.tr);
        EXPECT_EQ(r.gotSymbol, r.symbol);
    }
    // Indexed in the declaration order of SceneTransitionStyle (cut, fade, slideLeft, zoom), so
    // Cut, Crossfade, Slide and Zoom Dip belong to those cases in turn.
    const std::pair<std::string, std::string> transitions[] = {
        {"Cut", "Kesme (Cut)"}, {"Crossfade", "Yumuşak Geçiş"}, {"Slide", "Kaydır"}, {"Zoom Dip", "Yakınlaş"}};
    auto all = VeskJSON::allCases<SceneTransitionStyle>();
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(labelEN(all[i]), transitions[i].first);
        EXPECT_EQ(labelTR(all[i]), transitions[i].second);
    }
    // Likewise paired by index with educatorVoice, gamerBalanced and podcastClean.
    const std::pair<std::string, std::string> profiles[] = {
        {"Educator Clarity", "Eğitimci Net"}, {"Gamer Mix", "Oyuncu Denge"}, {"Podcast Solo", "Podcast Tek"}};
    auto allProfiles = VeskJSON::allCases<AudioProfilePreset>();
    for (size_t i = 0; i < allProfiles.size(); ++i) {
        EXPECT_EQ(labelEN(allProfiles[i]), profiles[i].first);
        EXPECT_EQ(labelTR(allProfiles[i]), profiles[i].second);
    }
}

TEST(StudioEnumerations, PerformanceModes) {
    struct Row {
        StudioPerformanceMode mode;
        std::int64_t fps;
        double interval;
        const char* en;
        const char* tr;
    };
    // ecoLowCPU keeps a 30 FPS render target but previews only every 0.05 s, that is 20 times a
    // second, while the other two modes preview once per rendered frame.
    const Row rows[] = {
        {StudioPerformanceMode::ecoLowCPU, 30, 0.05, "Eco (Silent / Low CPU)", "Eco (Sessiz / Düşük CPU)"},
        {StudioPerformanceMode::balanced, 30, 1.0 / 30, "Balanced (30 FPS)", "Dengeli (30 FPS)"},
        {StudioPerformanceMode::ultra60, 60, 1.0 / 60, "Ultra Turbo (60 FPS)", "Ultra Turbo (60 FPS)"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(targetRenderFPS(r.mode), r.fps);
        EXPECT_EQ(previewIntervalSeconds(r.mode), r.interval);   // exact as doubles
        EXPECT_STREQ(labelEN(r.mode), r.en);
        EXPECT_STREQ(labelTR(r.mode), r.tr);
    }
    // fromRawValue returns an optional, dereferenced here because ultra60 is a known raw value.
    EXPECT_EQ(targetRenderFPS(*VeskJSON::fromRawValue<StudioPerformanceMode>("ultra60")), 60);
}

TEST(StudioEnumerations, CanvasResolutionsAndCodecs) {
    struct Row {
        CanvasResolutionPreset preset;
        std::int64_t w, h;
        const char* label;
        bool vertical;
    };
    // Width and height are integers. pixelSize gives the same pair as doubles, and aspectRatio is
    // width over height, which drops below 1 only for the vertical preset.
    const Row rows[] = {
        {CanvasResolutionPreset::hd720, 1280, 720, "1280×720 (HD 16:9)", false},
        {CanvasResolutionPreset::fullHD1080, 1920, 1080, "1920×1080 (FHD 16:9)", false},
        {CanvasResolutionPreset::qhd1440, 2560, 1440, "2560×1440 (QHD 16:9)", false},
        {CanvasResolutionPreset::verticalShorts1080, 1080, 1920, "1080×1920 (Shorts 9:16)", true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(width(r.preset), r.w);
        EXPECT_EQ(height(r.preset), r.h);
        EXPECT_EQ(pixelSize(r.preset), (StudioSize{double(r.w), double(r.h)}));
        EXPECT_DOUBLE_EQ(aspectRatio(r.preset), double(r.w) / double(r.h));
        EXPECT_STREQ(label(r.preset), r.label);
        EXPECT_EQ(isVertical(r.preset), r.vertical);
    }
    // 1080 / 1920 = 0.5625 for the 9:16 Shorts canvas.
    EXPECT_DOUBLE_EQ(aspectRatio(CanvasResolutionPreset::verticalShorts1080), 0.5625);
    EXPECT_STREQ(displayName(VideoCodecOption::h264), "H.264 (AVC · Max Compatibility)");
    EXPECT_STREQ(displayName(VideoCodecOption::hevc), "HEVC (H.265 · Smaller Files)");
}

TEST(StudioEnumerations, LayerVocabulary) {
    // Only hexagon and circle prefer a square frame; the loop checks the other four shapes and
    // prints the raw value on failure.
    EXPECT_TRUE(prefersSquareFrame(CameraMaskShape::hexagon));
    EXPECT_TRUE(prefersSquareFrame(CameraMaskShape::circle));
    for (auto s : {CameraMaskShape::fullFrame, CameraMaskShape::roundedRect, CameraMaskShape::squircle,
                   CameraMaskShape::portraitPill})
        EXPECT_FALSE(prefersSquareFrame(s)) << VeskJSON::rawValue(s);

    // gradientRGB gives a top and a bottom colour as channel fractions; for cyberNeon the bottom
    // has more red, 0.31 against 0.08.
    auto neon = gradientRGB(StudioBackdropTheme::cyberNeon);
    EXPECT_EQ(neon.top, (StudioRGB{0.08, 0.11, 0.28}));
    EXPECT_EQ(neon.bottom, (StudioRGB{0.31, 0.07, 0.29}));
    EXPECT_GT(neon.bottom.red, neon.top.red);

    struct KindRow {
        StudioSourceKind kind;
        const char* en;
        const char* tr;
        const char* symbol;
    };
    // One row per StudioSourceKind in declaration order, covering all ten cases listed in the
    // raw-value test.
    const KindRow kinds[] = {
        {StudioSourceKind::gradientBackdrop, "Studio Backdrop", "Stüdyo Arka Planı", "sparkles.rectangle.stack"},
        {StudioSourceKind::displayCapture, "Display Capture", "Ekran Yakalama", "display"},
        {StudioSourceKind::windowCapture, "Window / Game Capture", "Pencere / Oyun Yakalama", "macwindow"},
        {StudioSourceKind::veskCam, "VeskCam AI Camera", "VeskCam AI Kamera", "camera.aperture"},
        {StudioSourceKind::imageOverlay, "Image / Logo", "Görsel / Logo", "photo.on.rectangle"},
        {StudioSourceKind::lowerThird, "Lower-Third Nameplate", "Alt Bant (Lower-Third)", "person.text.rectangle"},
        {StudioSourceKind::textBanner, "Text / Lesson Badge", "Metin / Ders Rozeti", "textformat.alt"},
        {StudioSourceKind::timerWidget, "Countdown / Lesson Timer", "Geri Sayım / Ders Saati", "timer"},
        {StudioSourceKind::telemetryHUD, "Gamer Telemetry HUD", "Oyuncu Telemetri HUD",
         "gauge.with.dots.needle.67percent"},
        {StudioSourceKind::keystrokeHUD, "Keystroke Shortcut HUD", "Kısayol Tuş HUD", "keyboard"},
    };
    for (const auto& k : kinds) {
        EXPECT_STREQ(labelEN(k.kind), k.en);
        EXPECT_STREQ(labelTR(k.kind), k.tr);
        EXPECT_STREQ(symbolName(k.kind), k.symbol);
    }
}

} // namespace
