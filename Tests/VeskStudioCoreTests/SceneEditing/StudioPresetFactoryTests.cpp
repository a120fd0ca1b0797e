/*
 * Tests for the scene packs built by StudioPresetFactory. They check which scenes each persona
 * gets and in what order, how many layers each scene has and which persona tag it carries, which
 * texts follow the language and which come from the speaker, the default values shared by every
 * layer, and the rectangle and labels of each quick layout snap. Every test builds its scenes
 * fresh, so no state is shared between tests.
 */
#include "StudioPresetFactory.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using StudioPresetFactory::QuickLayoutSnap;

// Returns the first layer whose name matches exactly, or nullptr. The pointer points into
// scene.layers, so it stays valid only while that scene lives and its layers are left unchanged.
const StudioSourceLayer* findLayer(const StudioScene& scene, const std::string& name) {
    for (const auto& l : scene.layers)
        if (l.name == name) return &l;
    return nullptr;
}

// Each row lists the scene ids expected in order and the layer count of each scene. Hybrid is the
// educator pack followed by the gamer pack, so it has eight scenes with counts 5, 2, 4, 3, 4, 3,
// 3, 2.
TEST(StudioPresetFactory, PersonaPacks) {
    struct Row {
        StudioPersonaMode persona;
        std::vector<std::string> ids;
        std::vector<size_t> layerCounts;
    };
    const std::vector<std::string> educator = {
        "71000000-0000-4000-8000-000000000001", "71000000-0000-4000-8000-000000000002",
        "71000000-0000-4000-8000-000000000003", "71000000-0000-4000-8000-000000000004"};
    const std::vector<std::string> gamer = {
        "72000000-0000-4000-8000-000000000001", "72000000-0000-4000-8000-000000000002",
        "72000000-0000-4000-8000-000000000003", "72000000-0000-4000-8000-000000000004"};
    std::vector<std::string> both = educator;
    both.insert(both.end(), gamer.begin(), gamer.end());
    const Row rows[] = {
        {StudioPersonaMode::educator, educator, {5, 2, 4, 3}},
        {StudioPersonaMode::gamer, gamer, {4, 3, 3, 2}},
        {StudioPersonaMode::hybrid, both, {5, 2, 4, 3, 4, 3, 3, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(VeskJSON::rawValue(row.persona));
        auto scenes = StudioPresetFactory::defaultScenes(row.persona, VeskLanguage::en, "Ada", "Teacher");
        ASSERT_EQ(scenes.size(), row.ids.size());
        for (size_t i = 0; i < scenes.size(); ++i) {
            EXPECT_EQ(scenes[i].id(), row.ids[i]);
            EXPECT_EQ(scenes[i].layers.size(), row.layerCounts[i]);
            // The tag is read from the id's second character: "71…" means educator and "72…" means
            // gamer. This means hybrid scenes keep the tag of the pack they came from.
            EXPECT_EQ(scenes[i].personaTag,
                      row.ids[i][1] == '1' ? StudioPersonaMode::educator : StudioPersonaMode::gamer);
        }
    }
}

// Scene ids are fixed strings, while layer ids are made anew on every call. The set's size equals
// the count only if no layer id repeats within a call or across the two calls.
TEST(StudioPresetFactory, RepeatedCallsShareSceneIdsButNotLayerIds) {
    auto a = StudioPresetFactory::defaultScenes(StudioPersonaMode::hybrid, VeskLanguage::en, "Ada", "Teacher");
    auto b = StudioPresetFactory::defaultScenes(StudioPersonaMode::hybrid, VeskLanguage::en, "Ada", "Teacher");
    std::set<std::string> layerIDs;
    size_t layers = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].id(), b[i].id());
        EXPECT_EQ(a[i].name, b[i].name);
        for (size_t j = 0; j < a[i].layers.size(); ++j) {
            EXPECT_NE(a[i].layers[j].id(), b[i].layers[j].id());
            layerIDs.insert(a[i].layers[j].id());
            layerIDs.insert(b[i].layers[j].id());
            layers += 2;
        }
    }
    // Hybrid has 14 + 12 = 26 layers per call, so 52 distinct ids are expected here.
    EXPECT_EQ(layerIDs.size(), layers);
}

TEST(StudioPresetFactory, TextsFollowTheLanguageButSingleNamesAndSpeakerDoNot) {
    // With the Turkish language, scene and layer names are translated, but the speaker's name and
    // title reach the nameplate layer (index 4 of scene 0) unchanged.
    auto tr = StudioPresetFactory::educatorPack(VeskLanguage::tr, "Ayşe Yılmaz", "Fizik Öğretmeni");
    EXPECT_EQ(tr[0].name, "Ders Anlatımı + VeskCam");
    EXPECT_EQ(tr[0].layers[2].name, "VeskCam AI");
    EXPECT_EQ(tr[0].layers[4].name, "Eğitmen Alt Bandı");
    EXPECT_EQ(tr[0].layers[4].primaryText, "Ayşe Yılmaz");
    EXPECT_EQ(tr[0].layers[4].secondaryText, "Fizik Öğretmeni");
    EXPECT_EQ(tr[3].layers[1].primaryText, "DERS BİRAZDAN BAŞLIYOR");

    auto en = StudioPresetFactory::educatorPack(VeskLanguage::en, "Ada", "Teacher");
    EXPECT_EQ(en[0].name, "Lesson + VeskCam Bubble");
    EXPECT_EQ(en[3].layers[1].secondaryText, "Grab a coffee — slides & code are ready");

    // Empty speaker strings do not stop the gamer pack's own texts from being localized.
    auto gamerTR = StudioPresetFactory::gamerPack(VeskLanguage::tr, "", "");
    EXPECT_EQ(gamerTR[2].name, "Hemen Döneceğim (BRB)");
    EXPECT_EQ(gamerTR[1].layers[2].secondaryText, "Sohbet & Topluluk");
}

// In the hybrid list, indices 0 and 1 are educator scenes and 4 is the first gamer scene. Each
// nameplate found there must get both texts empty rather than placeholder text.
TEST(StudioPresetFactory, EmptySpeakerLeavesNameplatesEmpty) {
    auto scenes = StudioPresetFactory::defaultScenes(StudioPersonaMode::hybrid, VeskLanguage::en, "", "");
    const std::pair<size_t, const char*> nameplates[] = {
        {0, "Educator Nameplate"}, {1, "Educator Nameplate"}, {4, "Streamer Tag"}};
    for (const auto& [scene, name] : nameplates) {
        const auto* l = findLayer(scenes[scene], name);
        ASSERT_NE(l, nullptr) << name;
        EXPECT_EQ(l->primaryText, "");
        EXPECT_EQ(l->secondaryText, "");
    }
    const auto* streamer = findLayer(scenes[5], "Streamer Lower-Third");
    ASSERT_NE(streamer, nullptr);
    EXPECT_EQ(streamer->primaryText, "");
    // The lower-third's primary line comes from the empty speaker, while its secondary line is
    // fixed pack text and stays set.
    EXPECT_EQ(streamer->secondaryText, "Just Chatting · Q&A");
}

// Every layer of all eight hybrid scenes is checked against these shared defaults. Only
// gradientBackdrop layers are locked. Every layer carries a timer duration, 300 s unless it is
// named "BRB Countdown", which gets 180 s, even when the layer is not a timer.
TEST(StudioPresetFactory, LayerValues) {
    auto s = StudioPresetFactory::defaultScenes(StudioPersonaMode::hybrid, VeskLanguage::en, "Ada", "Teacher");
    int timers = 0;
    for (const auto& scene : s) {
        for (const auto& l : scene.layers) {
            SCOPED_TRACE(scene.name + " / " + l.name);
            EXPECT_EQ(l.isLocked, l.kind == StudioSourceKind::gradientBackdrop);
            EXPECT_EQ(l.opacity, 1.0);
            EXPECT_TRUE(l.syncWithVeskCamStore);
            EXPECT_FALSE(l.displayID || l.windowID || l.windowTitleHint || l.mediaFilePath);
            EXPECT_EQ(l.chromaKey, ChromaKeyConfig(false, 0.08, 0.78, 0.22, 0.28, 0.09, 0.45));
            EXPECT_EQ(l.timerDurationSeconds, l.name == "BRB Countdown" ? 180 : 300);
            // A rect that clampedToCanvas leaves unchanged already lies fully on the canvas.
            EXPECT_EQ(l.rect, l.rect.clampedToCanvas());   // every pack layer lies on the canvas
            if (l.kind == StudioSourceKind::timerWidget) ++timers;
        }
    }
    // Across the whole hybrid list exactly two layers are timer widgets.
    EXPECT_EQ(timers, 2);

    // A few rows in full.
    const auto& cam = s[0].layers[2];
    // Layer 2 of the first educator scene is the round camera bubble; the checks below fix its
    // look value by value.
    EXPECT_EQ(cam.kind, StudioSourceKind::veskCam);
    EXPECT_EQ(cam.rect, NormalizedLayerRect(0.77, 0.61, 0.2, 0.34));
    EXPECT_EQ(cam.cornerRadius, 999);
    EXPECT_EQ(cam.borderWidth, 5);
    EXPECT_EQ(cam.borderColorHex, 0xF472D0u);
    EXPECT_TRUE(cam.shadowEnabled);
    EXPECT_EQ(cam.fitMode, LayerFitMode::aspectFill);
    EXPECT_EQ(cam.cameraMaskShape, CameraMaskShape::circle);
    EXPECT_EQ(cam.accentHex, 0xA98BFFu);

    const auto& nameplate = s[0].layers[4];
    EXPECT_FALSE(nameplate.isVisible);
    EXPECT_EQ(nameplate.rect, NormalizedLayerRect(0.035, 0.04, 0.36, 0.1));

    // Scene 4 is the first gamer scene; its camera uses the shared bottomRightFacecam rect instead
    // of a literal one.
    const auto& facecam = s[4].layers[1];
    EXPECT_EQ(facecam.rect, NormalizedLayerRect::bottomRightFacecam);
    EXPECT_EQ(facecam.cameraMaskShape, CameraMaskShape::squircle);
    EXPECT_EQ(facecam.borderColorHex, 0x38E8FFu);

    EXPECT_EQ(s[0].layers[0].backdropTheme, StudioBackdropTheme::educatorSlate);
    EXPECT_EQ(s[3].layers[0].backdropTheme, StudioBackdropTheme::emeraldFocus);
    EXPECT_EQ(s[5].layers[0].backdropTheme, StudioBackdropTheme::cyberNeon);
    EXPECT_EQ(s[7].layers[1].rect, NormalizedLayerRect(0, 0.56, 1, 0.44));
    EXPECT_EQ(s[7].layers[1].borderWidth, 4);
    EXPECT_EQ(s[2].layers[1].borderColorHex, 0xA98BFFu);
    EXPECT_EQ(s[6].iconSymbol, "cup.and.saucer.fill");
}

TEST(StudioPresetFactory, QuickLayouts) {
    struct Row {
        const char* raw;
        double x, y, w, h;
        const char* en;
        const char* tr;
    };
    // The rows must follow the order of allCases, because index i is used to compare both the
    // parsed raw value and the enum list.
    const Row rows[] = {
        {"fullCanvas", 0, 0, 1, 1, "Full", "Tam Ekran"},
        {"paddedCenter", 0.03, 0.04, 0.94, 0.92, "Stage Pad", "Çerçeveli"},
        {"pipBottomRight", 0.74, 0.64, 0.23, 0.31, "PiP ↘", "Sağ Alt ↘"},
        {"pipBottomLeft", 0.03, 0.64, 0.23, 0.31, "PiP ↙", "Sol Alt ↙"},
        {"pipTopRight", 0.74, 0.04, 0.23, 0.31, "PiP ↗", "Sağ Üst ↗"},
        {"splitLeftMain", 0.025, 0.06, 0.68, 0.88, "Split Left", "Sol Bölme"},
        {"splitRightCam", 0.725, 0.06, 0.25, 0.88, "Split Right", "Sağ Kamera"},
        {"verticalTopGameplay", 0, 0, 1, 0.56, "9:16 Top", "9:16 Üst"},
        {"verticalBottomCam", 0, 0.56, 1, 0.44, "9:16 Bottom", "9:16 Alt"},
    };
    auto all = VeskJSON::allCases<QuickLayoutSnap>();
    ASSERT_EQ(all.size(), std::size(rows));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].raw);
        auto snap = VeskJSON::fromRawValue<QuickLayoutSnap>(rows[i].raw);
        ASSERT_TRUE(snap);
        EXPECT_EQ(*snap, all[i]);
        EXPECT_EQ(StudioPresetFactory::rect(*snap), NormalizedLayerRect(rows[i].x, rows[i].y, rows[i].w, rows[i].h));
        EXPECT_EQ(StudioPresetFactory::label(*snap, VeskLanguage::en), rows[i].en);
        EXPECT_EQ(StudioPresetFactory::label(*snap, VeskLanguage::tr), rows[i].tr);
    }
    // Parsing needs the exact raw name; a prefix such as "pip" yields no value.
    EXPECT_FALSE(VeskJSON::fromRawValue<QuickLayoutSnap>("pip"));
}

} // namespace
