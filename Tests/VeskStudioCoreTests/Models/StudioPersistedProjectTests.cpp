/*
 * Tests saving and loading the whole project. sampleProject moves many settings away from
 * defaults(), so a round trip would notice a dropped field. The decoder fills missing or null keys
 * from the defaults and skips an unknown key. Yet a present value of the wrong kind, even deep
 * inside a layer or pad, makes fromJSON throw VeskJSONError. Encoding likewise throws rather than
 * write non-finite numbers or scene ids that are not UUIDs, and only the constructor bounds the
 * countdown.
 */
#include "ModelTestSupport.h"
#include "StudioPersistedProject.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using ModelTest::with;

StudioPersistedProject sampleProject() {
    auto p = StudioPersistedProject::defaults();
    p.personaMode = StudioPersonaMode::hybrid;
    p.interfaceLayout = StudioInterfaceLayout::proWorkbench;
    p.performanceMode = StudioPerformanceMode::ultra60;
    p.recordingCountdownSeconds = 5;
    // Two scenes with distinct ids, so the active and preview ids can point at different scenes.
    p.scenes = {ModelTest::scene("71000000-0000-4000-8000-0000000000AA"),
                ModelTest::scene("71000000-0000-4000-8000-0000000000BB")};
    p.activeSceneID = "71000000-0000-4000-8000-0000000000AA";
    p.previewSceneID = "71000000-0000-4000-8000-0000000000BB";
    p.studioModeEnabled = true;
    p.transitionStyle = SceneTransitionStyle::zoom;
    p.transitionDurationSeconds = 0.8;
    p.output.codec = VideoCodecOption::hevc;
    p.audio.selectedMicDeviceID = "alsa_input.usb-Yeti";
    p.streamDestination.customIngestURL = "rtmp://live.example/app";
    // Appended after the six default pads, so the project holds seven.
    p.soundPads.push_back(SoundPadItem("0A0B0C0D-1111-4222-8333-444455556666", "Applause", "Alkış", "hands.clap",
                                       0x123456, BuiltInSoundEffect::customFile, "/home/ada/applause.wav"));
    p.veskCamAdjustments.lowerThirdName = "Ada";
    p.autoSyncVeskCam = false;
    p.autoChapterOnSceneSwitch = false;
    p.deckServerPort = 9100;
    return p;
}

TEST(StudioPersistedProject, EmptyObjectDecodesToTheDefaults) {
    // An empty object has no keys to read, so every field comes from defaults(): a countdown of 3,
    // a 0.35 s fade, deck port 8795 and the six default pads.
    auto p = StudioPersistedProject::fromJSON(VeskJSON::parse("{}"));
    EXPECT_EQ(p, StudioPersistedProject::defaults());
    EXPECT_EQ(p.personaMode, StudioPersonaMode::educator);
    EXPECT_EQ(p.interfaceLayout, StudioInterfaceLayout::easyFocus);
    EXPECT_EQ(p.performanceMode, StudioPerformanceMode::balanced);
    EXPECT_EQ(p.recordingCountdownSeconds, 3);
    EXPECT_TRUE(p.scenes.empty());
    EXPECT_FALSE(p.activeSceneID);
    EXPECT_FALSE(p.previewSceneID);
    EXPECT_FALSE(p.studioModeEnabled);
    EXPECT_EQ(p.transitionStyle, SceneTransitionStyle::fade);
    EXPECT_DOUBLE_EQ(p.transitionDurationSeconds, 0.35);
    EXPECT_EQ(p.output, BroadcastOutputSettings::studioDefaults());
    EXPECT_EQ(p.audio, AudioMixerSettings::studioDefaults());
    EXPECT_EQ(p.streamDestination, StreamDestinationConfig(StreamPlatformPreset::youtube, "", ""));
    EXPECT_EQ(p.soundPads, SoundPadItem::defaultPads());
    EXPECT_EQ(p.veskCamAdjustments, CameraAdjustments{});
    EXPECT_TRUE(p.autoSyncVeskCam);
    EXPECT_TRUE(p.autoChapterOnSceneSwitch);
    EXPECT_EQ(p.deckServerPort, 8795);
}

// Only deckServerPort differs from the defaults; an empty scenes list equals the default empty
// list.
TEST(StudioPersistedProject, MissingAndNullKeysKeepTheirDefaults) {
    auto p = StudioPersistedProject::fromJSON(VeskJSON::parse(R"({"deckServerPort":9000,"scenes":[]})"));
    auto want = StudioPersistedProject::defaults();
    want.deckServerPort = 9000;
    EXPECT_EQ(p, want);

    // null counts as missing even for nested objects such as output and veskCamAdjustments, and
    // the unknown futureKey is skipped.
    auto nulls = StudioPersistedProject::fromJSON(VeskJSON::parse(
        R"({"personaMode":null,"activeSceneID":null,"output":null,"soundPads":null,"veskCamAdjustments":null,)"
        R"("futureKey":{"anything":[1,2]}})"));
    EXPECT_EQ(nulls, StudioPersistedProject::defaults());
}

TEST(StudioPersistedProject, CameraSettingsInsideAreReadTolerantly) {
    // A partial camera object sets only the keys present and takes the rest from a default
    // CameraAdjustments.
    auto p = StudioPersistedProject::fromJSON(
        VeskJSON::parse(R"({"veskCamAdjustments":{"lowerThirdName":"Ada Lovelace"}})"));
    auto want = CameraAdjustments{};
    want.lowerThirdName = "Ada Lovelace";
    EXPECT_EQ(p.veskCamAdjustments, want);
}

TEST(StudioPersistedProject, AnyBadValueFailsTheWholeProject) {
    auto base = sampleProject().toJSON();
    auto layerWithoutOpacity = base;
    layerWithoutOpacity["scenes"][0]["layers"][0].erase("opacity");
    auto outputWithoutFps = base;
    outputWithoutFps["output"].erase("fps");
    auto padWithBadEffect = base;
    // Index 2 is one of the default pads, which every encoded sample project contains.
    padWithBadEffect["soundPads"][2]["effect"] = "airHorn";
    auto cameraWithBadLook = base;
    cameraWithBadLook["veskCamAdjustments"]["lookPreset"] = "sepia-ish";

    // The cases reach top-level enums, ids and numbers, a layer field two arrays deep, nested
    // settings objects, pads and camera looks. A fractional countdown fails, so integers are not
    // rounded, and text or numbers are never converted into booleans.
    const std::pair<const char*, VeskJSONValue> bad[] = {
        {"unknown persona", with(base, "personaMode", "teacher")},
        {"persona by label", with(base, "personaMode", "Educator")},
        {"layer without opacity", layerWithoutOpacity},
        {"scenes not a list", with(base, "scenes", VeskJSONValue::object())},
        {"active id not a UUID", with(base, "activeSceneID", "scene-1")},
        {"preview id as number", with(base, "previewSceneID", 3)},
        {"countdown as fraction", with(base, "recordingCountdownSeconds", 2.5)},
        {"port as text", with(base, "deckServerPort", "8795")},
        {"studio mode as number", with(base, "studioModeEnabled", 1)},
        {"duration as text", with(base, "transitionDurationSeconds", "0.35")},
        {"output without fps", outputWithoutFps},
        {"audio not an object", with(base, "audio", VeskJSONValue::array())},
        {"stream without platform", with(base, "streamDestination", VeskJSONValue::object())},
        {"pad with unknown effect", padWithBadEffect},
        {"camera with unknown look", cameraWithBadLook},
        {"camera settings as text", with(base, "veskCamAdjustments", "default")},
        {"top level not an object", VeskJSONValue::array()},
    };
    for (const auto& [why, json] : bad) {
        SCOPED_TRACE(why);
        EXPECT_THROW(StudioPersistedProject::fromJSON(json), VeskJSONError);
    }
}

TEST(StudioPersistedProject, CountdownIsBoundedOnlyByTheConstructor) {
    // Decoding keeps 9 even though the constructor would cap it.
    auto decoded = StudioPersistedProject::fromJSON(VeskJSON::parse(R"({"recordingCountdownSeconds":9})"));
    EXPECT_EQ(decoded.recordingCountdownSeconds, 9);

    auto make = [](std::int64_t countdown) {
        auto d = StudioPersistedProject::defaults();
        return StudioPersistedProject(d.personaMode, d.interfaceLayout, d.performanceMode, countdown, d.scenes,
                                      d.activeSceneID, d.previewSceneID, d.studioModeEnabled, d.transitionStyle,
                                      d.transitionDurationSeconds, d.output, d.audio, d.streamDestination,
                                      d.soundPads, d.veskCamAdjustments, d.autoSyncVeskCam,
                                      d.autoChapterOnSceneSwitch, d.deckServerPort)
            .recordingCountdownSeconds;
    };
    // The constructor clamps to the range 0 through 5: 9 becomes 5 and -2 becomes 0.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{9, 5}, {-2, 0}, {0, 0}, {5, 5}, {3, 3}};
    for (const auto& [in, want] : cases) EXPECT_EQ(make(in), want) << in;
}

TEST(StudioPersistedProject, RoundTripAndOptionalIds) {
    auto p = sampleProject();
    auto json = p.toJSON();
    // All 18 keys are written for this sample; dump with true, whose exact layout is not checked,
    // must still parse back to an equal project.
    EXPECT_EQ(json.size(), 18u);
    EXPECT_EQ(StudioPersistedProject::fromJSON(VeskJSON::parse(VeskJSON::dump(json, true))), p);

    auto noIds = p;
    noIds.activeSceneID.reset();
    noIds.previewSceneID.reset();
    auto noIdsJSON = noIds.toJSON();
    EXPECT_FALSE(noIdsJSON.contains("activeSceneID"));
    EXPECT_FALSE(noIdsJSON.contains("previewSceneID"));
    // Absent scene ids are omitted rather than written as null, leaving 16 keys.
    EXPECT_EQ(noIdsJSON.size(), 16u);
    EXPECT_EQ(StudioPersistedProject::fromJSON(noIdsJSON), noIds);

    // A lower-case scene id is accepted and stored in upper case.
    auto lower = StudioPersistedProject::fromJSON(with(json, "activeSceneID", "71000000-0000-4000-8000-0000000000aa"));
    EXPECT_EQ(lower.activeSceneID, "71000000-0000-4000-8000-0000000000AA");
}

TEST(StudioPersistedProject, RefusesToEncodeWhatCouldNotBeReadBack) {
    // Each case breaks one value at a different depth: a top-level duration, an audio gain, a
    // layer rectangle inside a scene, and an active id that is not a UUID.
    auto nanDuration = sampleProject();
    nanDuration.transitionDurationSeconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(nanDuration.toJSON(), VeskJSONError);

    auto infGain = sampleProject();
    infGain.audio.micGain = std::numeric_limits<double>::infinity();
    EXPECT_THROW(infGain.toJSON(), VeskJSONError);

    auto nanRect = sampleProject();
    nanRect.scenes[1].layers[0].rect.y = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(nanRect.toJSON(), VeskJSONError);

    auto badActive = sampleProject();
    badActive.activeSceneID = "program";
    EXPECT_THROW(badActive.toJSON(), VeskJSONError);
}

} // namespace
