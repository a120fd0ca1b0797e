// What the shell, the docks, the bars and the tray show, as tables over the
// presenters: no widgets, no controller.
#include "StudioDocksPresenter.h"
#include "StudioEasyFocusPresenter.h"
#include "StudioShellPresenter.h"
#include "StudioShellText.h"
#include "StudioTelemetryPresenter.h"
#include "VeskGlassTokens.h"
#include "VeskPaths.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Unusable inputs that every formatter below must turn into a dash or an empty fill.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each call makes a new UUID, so scenes with the same name still differ by id; symbol and persona
// are fixed.
StudioScene scene(const std::string& name, std::vector<StudioSourceLayer> layers = {}) {
    return StudioScene(VeskUUID::make(), name, "rectangle.stack.fill", StudioPersonaMode::educator, std::move(layers));
}

// Every layer covers the whole canvas; only kind, name, visibility and lock change between calls.
StudioSourceLayer layer(StudioSourceKind kind, const std::string& name, bool visible = true, bool locked = false) {
    return StudioSourceLayer(VeskUUID::make(), name, kind, NormalizedLayerRect(0, 0, 1, 1), visible, locked, 1, 0, 0,
                             0, false, LayerFitMode::aspectFit, std::nullopt, std::nullopt, std::nullopt,
                             CameraMaskShape::roundedRect, true, ChromaKeyConfig::greenScreen, "", "", 0xA98BFF,
                             StudioBackdropTheme::deepViolet, std::nullopt, 300);
}

// Fills the metrics in the order fps, frame milliseconds, cache, cpu, ram, temperature and replay
// seconds, with zero or false elsewhere. The fourth argument, zero here, is the one the telemetry
// test later sets to 425 to show lost frames.
StudioHealthMetrics health(double fps, double ms, double cache, double cpu, double ram, std::optional<double> temp,
                           double replay) {
    return StudioHealthMetrics(fps, ms, cache, 0, cpu, ram, temp, 0, replay, 0, false, false);
}

} // namespace

TEST(ShellFigures, RoundingIsHalfAwayFromZeroAndNeverFromAnUnusableValue) {
    struct Case {
        double value;
        std::string text;
    };
    // Half away from zero means 2.5 gives 3 and -2.5 gives -3, while -0.4 prints "0", not "-0".
    // The cases bracket the signed 64-bit limit of about 9.22e18: 9.2e18 prints in full and 1e19
    // shows the dash.
    const Case cases[] = {{2.5, "3"},    {-2.5, "-3"},   {0.49, "0"},   {29.5, "30"},          {-0.4, "0"},
                          {kNaN, "—"},   {kInf, "—"},    {-kInf, "—"},  {1e19, "—"},           {-1e19, "—"},
                          {9.2e18, "9200000000000000000"}};
    for (const auto& c : cases) EXPECT_EQ(StudioShellText::roundedText(c.value), c.text) << c.value;
    // oneDecimal does not follow the half-away rule of roundedText: 4.25 gives "4.2", not "4.3".
    EXPECT_EQ(StudioShellText::oneDecimal(4.25), "4.2");   // printf rounding of the binary value
    EXPECT_EQ(StudioShellText::oneDecimal(kNaN), "—");
    // Meter fill: 1.7 fills the bar exactly, -0.2 and NaN leave it empty.
    EXPECT_EQ(StudioShellText::meterFraction(1.7), 1.0);
    EXPECT_EQ(StudioShellText::meterFraction(1.0), 1.0);
    EXPECT_EQ(StudioShellText::meterFraction(0.25), 0.25);
    EXPECT_EQ(StudioShellText::meterFraction(-0.2), 0.0);
    EXPECT_EQ(StudioShellText::meterFraction(kNaN), 0.0);
    // The fill is clamped to 0…1, so +infinity fills the bar like 1.7 does.
    EXPECT_EQ(StudioShellText::meterFraction(kInf), 1.0);
}

TEST(ShellHeader, PillsSwitchesAndButtons) {
    using namespace StudioShellPresenter;
    // Seconds are cut, not rounded: 65.9 shows 01:05. Hours appear unpadded only past 3600 (3725
    // gives 1:02:05), and a negative time shows 00:00.
    EXPECT_EQ(recordingPillText(false, 65.9), "REC 01:05");
    EXPECT_EQ(recordingPillText(true, 65.9), "PAUSED 01:05");
    EXPECT_EQ(recordingPillText(false, 3725), "REC 1:02:05");
    EXPECT_EQ(recordingPillText(false, -3), "REC 00:00");
    EXPECT_EQ(livePillText("YouTube Live"), "LIVE · YouTube Live");
    EXPECT_EQ(connectingPillText("Twitch", VeskLanguage::en), "CONNECTING · Twitch…");
    EXPECT_EQ(connectingPillText("Twitch", VeskLanguage::tr), "BAĞLANIYOR · Twitch…");
    // The subtitle names no GPU API, in both languages.
    for (const auto language : {VeskLanguage::en, VeskLanguage::tr}) {
        EXPECT_EQ(subtitle(language).find("Metal"), std::string::npos);
        EXPECT_EQ(subtitle(language).find("GPU"), std::string::npos);
    }

    // The layout switch lists Easy first and Pro second; only the entry for the layout passed in
    // is current.
    const auto layouts = layoutSwitch(StudioInterfaceLayout::proWorkbench, VeskLanguage::tr);
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(layouts[0].label, "Kolay Mod");
    EXPECT_FALSE(layouts[0].isCurrent);
    EXPECT_EQ(layouts[1].label, "Pro Stüdyo");
    EXPECT_TRUE(layouts[1].isCurrent);
    const auto personas = personaSwitch(StudioPersonaMode::hybrid, VeskLanguage::en);
    ASSERT_EQ(personas.size(), 3u);
    EXPECT_EQ(personas[2].label, "Pro Studio");
    EXPECT_EQ(personas[2].symbol, "sparkles.tv.fill");
    EXPECT_TRUE(personas[2].isCurrent);
    EXPECT_EQ(inspectorTabForPersona(StudioPersonaMode::educator), StudioInspectorTab::educator);
    EXPECT_EQ(inspectorTabForPersona(StudioPersonaMode::gamer), StudioInspectorTab::gamer);
    // Hybrid has no inspector tab of its own, so the result is empty rather than a tab.
    EXPECT_FALSE(inspectorTabForPersona(StudioPersonaMode::hybrid));

    // The studio-mode button exists only in the workbench; deck is active for the
    // server or a live stream.
    struct Case {
        HeaderState state;
        bool studioShown, studioActive, deckActive, cameraActive;
    };
    // A default HeaderState is the easy layout with everything off. live copies pro, so it keeps
    // studio mode on.
    HeaderState easy;
    HeaderState pro;
    pro.layout = StudioInterfaceLayout::proWorkbench;
    pro.studioModeEnabled = true;
    HeaderState live = pro;
    live.isLive = true;
    HeaderState deck;
    deck.isDeckServerRunning = true;
    deck.isVeskCamLive = true;
    // Button order as the expectations use it: 0 floating pill, 1 studio mode, 2 VeskCam, 3
    // recordings, 4 deck, 5 settings. The deck case keeps the easy layout, so its studio button
    // stays hidden while deck and camera are active.
    const Case cases[] = {{easy, false, false, false, false},
                          {pro, true, true, false, false},
                          {live, true, true, true, false},
                          {deck, false, false, true, true}};
    for (const auto& c : cases) {
        const auto buttons = headerButtons(c.state, VeskLanguage::en);
        ASSERT_EQ(buttons.size(), 6u);
        EXPECT_EQ(buttons[1].isShown, c.studioShown);
        EXPECT_EQ(buttons[1].isActive, c.studioActive);
        EXPECT_EQ(buttons[4].isActive, c.deckActive);
        EXPECT_EQ(buttons[2].isActive, c.cameraActive);
        EXPECT_EQ(buttons[2].label, "VeskCam");
        // Icon-only buttons carry their name in the tooltip.
        EXPECT_EQ(buttons[5].label, "");
        EXPECT_EQ(buttons[5].tooltip, "Settings");
    }
    EXPECT_EQ(headerButtons(easy, VeskLanguage::en)[0].tooltip, "Floating Recording Pill (Ctrl+Alt+H)");
    EXPECT_EQ(headerButtons(easy, VeskLanguage::tr)[3].label, "Kayıtlar");

    // The dot is green when either argument is true and coral only when both are false.
    EXPECT_EQ(cameraDotColor(false, true), VeskGlassTokens::success());
    EXPECT_EQ(cameraDotColor(true, false), VeskGlassTokens::success());
    EXPECT_EQ(cameraDotColor(false, false), StudioShellText::coral());
}

TEST(ShellExportCard, RecordingClipAndChapters) {
    using namespace StudioShellPresenter;
    // The fourth field marks a clip and the fifth the chapters flag; fileName keeps only the last
    // path component.
    RecentExportBannerInfo recording{"1", "/v/VeskStudio-20250101-101010.mp4", "1:02:05", false, true};
    auto card = exportCard(recording, VeskLanguage::en);
    EXPECT_EQ(card.title, "Recording Saved (1:02:05)");
    EXPECT_EQ(card.fileName, "VeskStudio-20250101-101010.mp4");
    EXPECT_EQ(card.symbol, "checkmark.circle.fill");
    EXPECT_EQ(card.symbolColor, VeskGlassTokens::success());
    EXPECT_TRUE(card.showsChapters);
    EXPECT_EQ(exportCard(recording, VeskLanguage::tr).title, "Kayıt Tamamlandı (1:02:05)");
    recording.hasChapters = false;
    EXPECT_FALSE(exportCard(recording, VeskLanguage::en).showsChapters);

    // The clip sets the chapters flag too, yet its card hides the chapters button.
    RecentExportBannerInfo clip{"2", "/v/Clips/VeskStudio-Replay-1.mp4", "00:30", true, true};
    card = exportCard(clip, VeskLanguage::en);
    EXPECT_EQ(card.title, "Instant Replay Clip Saved (00:30)");
    EXPECT_EQ(card.symbol, "bolt.circle.fill");
    EXPECT_EQ(card.symbolColor, VeskGlassTokens::warning());
    EXPECT_FALSE(card.showsChapters);   // a clip never has a chapters button
    EXPECT_EQ(exportCard(clip, VeskLanguage::tr).title, "Anlık Klip Kaydedildi (00:30)");
}

TEST(ShellTray, StatusIconPopoverButtonAndScenes) {
    using namespace StudioShellPresenter;
    struct Case {
        bool recording, live;
        std::string symbol;
        std::optional<QColor> dot;
    };
    // The symbol follows live alone and the dot follows recording first: red whenever recording,
    // green when only live, none when neither.
    const Case cases[] = {{true, true, "dot.radiowaves.left.and.right", systemRed()},
                          {true, false, "play.tv.fill", systemRed()},
                          {false, true, "dot.radiowaves.left.and.right", systemGreen()},
                          {false, false, "play.tv.fill", std::nullopt}};
    for (const auto& c : cases) {
        const auto icon = statusIcon(c.recording, c.live);
        EXPECT_EQ(icon.symbol, c.symbol);
        EXPECT_EQ(icon.dot, c.dot);
    }
    EXPECT_EQ(popoverRecordButton(true, VeskLanguage::en).label, "Stop Rec");
    EXPECT_EQ(popoverRecordButton(true, VeskLanguage::tr).label, "Durdur");
    EXPECT_EQ(popoverRecordButton(true, VeskLanguage::en).tint, systemRed());
    EXPECT_EQ(popoverRecordButton(false, VeskLanguage::tr).label, "Kaydet");
    EXPECT_EQ(popoverRecordButton(false, VeskLanguage::en).tint, systemPurple());
    EXPECT_EQ(popoverTimer(true, 65), "REC 01:05");
    EXPECT_EQ(popoverTimer(true, 3723), "REC 1:02:03");
    // Not recording gives no timer at all, rather than an empty string.
    EXPECT_FALSE(popoverTimer(false, 65));

    std::vector<StudioScene> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(scene("S" + std::to_string(i)));
    // The popover lists at most five scenes. The active scene here is at index 5, outside those
    // rows, so none is marked.
    auto rows = popoverScenes(seven, seven[5].id());
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& row : rows) EXPECT_FALSE(row.isActive);   // the sixth is on air
    rows = popoverScenes(seven, seven[2].id());
    EXPECT_TRUE(rows[2].isActive);
    // With the active scene at index 2, exactly one row is active.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.isActive; }), 1);
    EXPECT_TRUE(popoverScenes({}, "").empty());
}

TEST(ShellTelemetry, TagsAndTheirConditions) {
    using namespace StudioTelemetryPresenter;
    Inputs in;
    // Traced: fps 29.5 gives 30 and 4.25 ms gives 4.2; cache 0.876 gives 88%; cpu 12.4 gives 12%
    // and ram 45.5 gives 46%. No temperature means four leading tags.
    in.health = health(29.5, 4.25, 0.876, 12.4, 45.5, std::nullopt, 11.6);
    // 12.4e9 bytes shows "12 GB" in the secondary colour. Later, 2.46e9 shows "2.5 GB" in warning,
    // which fixes a gigabyte at 1e9 bytes.
    in.disk = DiskSpaceStatus(12'400'000'000);
    auto b = bar(in, VeskLanguage::en);
    ASSERT_EQ(b.leading.size(), 4u);   // no temperature
    EXPECT_EQ(b.leading[0].label, "30 FPS · CPU 4.2ms");
    EXPECT_EQ(b.leading[0].color, VeskGlassTokens::success());
    EXPECT_EQ(b.leading[1].label, "Cache 88%");
    EXPECT_EQ(b.leading[2].label, "1920×1080 · H264");
    EXPECT_EQ(b.leading[3].label, "CPU 12% · RAM 46%");
    ASSERT_EQ(b.trailing.size(), 3u);
    EXPECT_EQ(b.trailing[0].label, "Clip 12s/30s");
    EXPECT_EQ(b.trailing[1].label, "Free 12 GB");
    EXPECT_EQ(b.trailing[1].color, VeskGlassTokens::textSecondary());
    EXPECT_EQ(b.trailing[2].label, "VeskCam Live-Sync ✓");

    // Every figure is unusable except temperature. 1e300 RAM shows a dash like NaN, and 71.5 °C
    // rounds to 72 and adds a fifth leading tag.
    in.health = health(kNaN, kInf, kNaN, -kInf, 1e300, 71.5, kNaN);
    in.output.resolution = CanvasResolutionPreset::verticalShorts1080;
    in.output.codec = VideoCodecOption::hevc;
    // With the replay buffer off the clip tag is dropped, leaving two trailing tags.
    in.output.replayBufferEnabled = false;
    in.disk = DiskSpaceStatus(2'460'000'000);
    in.autoSyncVeskCam = false;
    b = bar(in, VeskLanguage::tr);
    ASSERT_EQ(b.leading.size(), 5u);
    EXPECT_EQ(b.leading[0].label, "— FPS · CPU —ms");
    EXPECT_EQ(b.leading[1].label, "Önbellek —%");
    EXPECT_EQ(b.leading[2].label, "1080×1920 · HEVC");
    EXPECT_EQ(b.leading[3].label, "CPU —% · RAM —%");
    EXPECT_EQ(b.leading[4].label, "72°C");
    ASSERT_EQ(b.trailing.size(), 2u);   // no clip tag
    EXPECT_EQ(b.trailing[0].label, "Boş 2.5 GB");
    EXPECT_EQ(b.trailing[0].color, VeskGlassTokens::warning());
    EXPECT_EQ(b.trailing[1].label, "VeskCam Manual");
    // Turning the buffer back on restores the clip tag even though replay seconds are NaN; the
    // figure shows a dash.
    in.output.replayBufferEnabled = true;
    EXPECT_EQ(bar(in, VeskLanguage::tr).trailing[0].label, "Klip —sn/30sn");

    // Lost frames show once there are any, in the warning colour.
    in.health = StudioHealthMetrics(28.6, 4, 1, 425, 50, 50, std::nullopt, 0, 0, 0, false, false);
    // 28.6 fps shows 29, and a whole 4 ms still prints one decimal as 4.0.
    b = bar(in, VeskLanguage::en);
    ASSERT_EQ(b.leading.size(), 5u);
    EXPECT_EQ(b.leading[0].label, "29 FPS · CPU 4.0ms");
    EXPECT_EQ(b.leading[4].label, "Frames lost 425");
    EXPECT_EQ(b.leading[4].color, VeskGlassTokens::warning());
    EXPECT_EQ(bar(in, VeskLanguage::tr).leading[4].label, "Kayıp kare 425");

    const auto items = profileItems(StudioPerformanceMode::ultra60, VeskLanguage::tr);
    // Three profiles; ultra60 is the third and the only current one.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "Eco (Sessiz / Düşük CPU)");
    EXPECT_EQ(items[1].title, "Dengeli (30 FPS)");
    EXPECT_TRUE(items[2].isCurrent);
    EXPECT_FALSE(items[1].isCurrent);
}

TEST(ShellEasyFocus, OneClickPillsAndPersonaGroups) {
    using namespace StudioEasyFocusPresenter;
    EXPECT_EQ(oneClickButton(false, VeskLanguage::en).label, "1-Click Ready (Screen + Cam + Mic)");
    EXPECT_EQ(oneClickButton(false, VeskLanguage::en).symbol, "bolt.fill");
    EXPECT_EQ(oneClickButton(true, VeskLanguage::tr).label, "Stüdyo Hazır ✓");
    EXPECT_EQ(oneClickButton(true, VeskLanguage::en).symbol, "checkmark.seal.fill");

    // The AI Blur pill names the active effect; the shape pill is never drawn on. Its
    // spoken name keeps "AI Blur" and tells the mode as its description.
    struct Case {
        PortraitBackgroundMode mode;
        std::string label;
        bool on;
        std::string description;
    };
    const Case cases[] = {{PortraitBackgroundMode::off, "AI Blur", false, "Off"},
                          {PortraitBackgroundMode::softBlur, "Soft", true, "Soft"},
                          {PortraitBackgroundMode::strongBlur, "Strong", true, "Strong"},
                          {PortraitBackgroundMode::studioDim, "Dim", true, "Dim"}};
    // Only the pill at index 1 changes with the portrait mode; the other checked pills read the
    // same in all four cases.
    for (const auto& c : cases) {
        PillInputs in;
        in.portraitMode = c.mode;
        in.autoFaceFraming = true;
        in.chromaKeyEnabled = true;
        const auto pills = effectPills(in, VeskLanguage::en);
        ASSERT_EQ(pills.size(), 6u);
        EXPECT_EQ(pills[1].label, c.label);
        EXPECT_EQ(pills[1].isOn, c.on);
        EXPECT_EQ(pills[1].spokenName, "AI Blur");
        EXPECT_EQ(pills[1].spokenDescription, c.description);
        EXPECT_TRUE(pills[0].isOn);
        EXPECT_FALSE(pills[2].isOn);
        EXPECT_TRUE(pills[3].isOn);
        EXPECT_EQ(pills[3].tint, VeskGlassTokens::success());
        EXPECT_EQ(pills[4].tint, StudioShellText::cyan());
    }
    PillInputs soft;
    soft.portraitMode = PortraitBackgroundMode::softBlur;
    EXPECT_EQ(effectPills(soft, VeskLanguage::tr)[1].label, "Hafif");
    EXPECT_EQ(effectPills(soft, VeskLanguage::tr)[1].spokenName, "AI Bulanıklık");

    // With the flags true, the educator persona gives two fixed pills. Gamer and hybrid give the
    // first three pads, and with both flags false and no pads the group is empty.
    const auto& pads = SoundPadItem::defaultPads();
    const auto educator = personaPills(StudioPersonaMode::educator, true, false, pads, VeskLanguage::tr);
    ASSERT_EQ(educator.size(), 2u);
    EXPECT_EQ(educator[0].label, "Teleprompter");   // the same in Turkish
    EXPECT_TRUE(educator[0].isOn);
    EXPECT_EQ(educator[1].label, "Tuş HUD");
    EXPECT_EQ(educator[1].tint, StudioShellText::cobalt());
    for (const auto persona : {StudioPersonaMode::gamer, StudioPersonaMode::hybrid}) {
        const auto group = personaPills(persona, true, true, pads, VeskLanguage::en);
        ASSERT_EQ(group.size(), 3u);   // six pads, the first three shown
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(group[i].padID, pads[i].id());
            EXPECT_EQ(group[i].label, pads[i].titleEN);
            EXPECT_FALSE(group[i].isOn);
            EXPECT_EQ(group[i].tint, padColor(pads[i].colorHex));
        }
        EXPECT_TRUE(personaPills(persona, false, false, {}, VeskLanguage::en).empty());
    }
    // The hex splits into bytes: 0xFF is 255, 0xB8 is 184, 0x4D is 77.
    EXPECT_EQ(padColor(0xFFB84D), QColor(255, 184, 77));
}

TEST(ShellEasyFocus, SceneCardsDeckAndMeters) {
    using namespace StudioEasyFocusPresenter;
    std::vector<StudioScene> five;
    for (int i = 0; i < 5; ++i) five.push_back(scene("Scene " + std::to_string(i + 1)));
    // Only the first four cards get a Ctrl+Shift shortcut; the fifth has none.
    const auto cards = sceneCards(five, five[1].id());
    ASSERT_EQ(cards.size(), 5u);
    EXPECT_EQ(cards[0].shortcutHint, "Ctrl+Shift+1");
    EXPECT_EQ(cards[3].shortcutHint, "Ctrl+Shift+4");
    EXPECT_FALSE(cards[4].shortcutHint);
    EXPECT_TRUE(cards[1].isActive);
    EXPECT_FALSE(cards[0].isActive);
    EXPECT_TRUE(sceneCards({}, "").empty());
    EXPECT_EQ(stripTitle(VeskLanguage::en), "Scenes (Ctrl+Shift+1–4)");

    // The record button: countdown text wins; look follows the recording alone. A
    // screen reader hears a name that keeps still and the counting part apart.
    struct Case {
        std::int64_t countdown;
        bool recording;
        double elapsed;
        std::string label, symbol;
        QColor fill;
        std::string spokenName, spokenDescription;
    };
    const QColor white96 = QColor::fromRgbF(1, 1, 1, 0.96f);
    // A countdown above zero sets the label whatever else is true. The elapsed time is cut, so
    // 65.9 shows 01:05 and 66.2 shows 01:06. When idle, the spoken description is empty.
    const Case cases[] = {{3, false, 0, "3...", "record.circle.fill", white96, "Record MP4", "Starting in 3..."},
                          {1, false, 0, "1...", "record.circle.fill", white96, "Record MP4", "Starting in 1..."},
                          {0, true, 65.9, "Stop 01:05", "stop.fill", VeskGlassTokens::danger(), "Stop recording", "01:05"},
                          {0, true, 66.2, "Stop 01:06", "stop.fill", VeskGlassTokens::danger(), "Stop recording", "01:06"},
                          {0, false, 0, "Record MP4", "record.circle.fill", white96, "Record MP4", ""}};
    for (const auto& c : cases) {
        const auto look = deckRecordButton(c.countdown, c.recording, c.elapsed, VeskLanguage::en);
        EXPECT_EQ(look.label, c.label);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.spokenName, c.spokenName) << c.label;
        EXPECT_EQ(look.spokenDescription, c.spokenDescription) << c.label;
    }
    EXPECT_EQ(deckRecordButton(0, false, 0, VeskLanguage::tr).label, "Kayıt Başlat");
    // In Turkish, 3725 seconds again shows an unpadded hour, 1:02:05.
    const auto turkishStop = deckRecordButton(0, true, 3725, VeskLanguage::tr);
    EXPECT_EQ(turkishStop.label, "Durdur 1:02:05");
    EXPECT_EQ(turkishStop.spokenName, "Kaydı Durdur");
    EXPECT_EQ(turkishStop.spokenDescription, "1:02:05");

    // Replay seconds round half away, so 29.6 shows 30s; NaN shows a dash.
    EXPECT_EQ(replayLabel(29.6), "30s");
    EXPECT_EQ(replayLabel(0), "0s");
    EXPECT_EQ(replayLabel(kNaN), "—s");
    EXPECT_EQ(micButton(true).symbol, "mic.slash.fill");
    EXPECT_EQ(micButton(true).color, VeskGlassTokens::danger());
    EXPECT_EQ(micButton(false).label, "Mic");
    EXPECT_EQ(systemButton(false, VeskLanguage::tr).label, "Sis");
    EXPECT_EQ(systemButton(false, VeskLanguage::en).color, StudioShellText::cyan());
    // The shown level is clamped to 0…1 and is always zero when muted.
    EXPECT_EQ(shownLevel(false, 1.7), 1.0);
    EXPECT_EQ(shownLevel(false, -0.2), 0.0);
    EXPECT_EQ(shownLevel(true, 0.8), 0.0);   // muted: empty whatever the level
    EXPECT_EQ(shownLevel(false, 0.4), 0.4);
}

TEST(ShellScenesDock, ProgramAndPreviewBadges) {
    using namespace StudioDocksPresenter;
    std::vector<StudioScene> scenes;
    for (int i = 0; i < 5; ++i) scenes.push_back(scene("S" + std::to_string(i)));
    // Studio mode off: no PRV even when the preview id names a scene.
    auto rows = sceneRows(scenes, scenes[0].id(), scenes[2].id(), false);
    EXPECT_TRUE(rows[0].isProgram);
    EXPECT_FALSE(rows[2].isPreview);
    EXPECT_EQ(rows[0].symbolColor, VeskGlassTokens::success());
    EXPECT_EQ(rows[2].fill, VeskGlassTokens::surface1());
    EXPECT_EQ(rows[0].shortcut, "Ctrl+Shift+1");
    EXPECT_FALSE(rows[4].shortcut);
    // Studio mode on: the preview row gets the cobalt colours.
    rows = sceneRows(scenes, scenes[0].id(), scenes[2].id(), true);
    EXPECT_TRUE(rows[2].isPreview);
    EXPECT_EQ(rows[2].symbolColor, StudioShellText::cobalt());
    QColor cobalt = StudioShellText::cobalt();
    cobalt.setAlphaF(0.2f);
    EXPECT_EQ(rows[2].fill, cobalt);
    // Preview equal to program: PGM only, program colours.
    rows = sceneRows(scenes, scenes[1].id(), scenes[1].id(), true);
    EXPECT_TRUE(rows[1].isProgram);
    EXPECT_FALSE(rows[1].isPreview);
    QColor accent = StudioShellText::accent();
    accent.setAlphaF(0.28f);
    EXPECT_EQ(rows[1].fill, accent);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.isPreview; }), 0);

    const auto packs = packItems(VeskLanguage::tr);
    // Three packs; the third is the eight-scene hybrid pack.
    ASSERT_EQ(packs.size(), 3u);
    EXPECT_EQ(packs[2].title, "Tam Pro Paket (8 Sahne)");
    EXPECT_EQ(packs[2].persona, StudioPersonaMode::hybrid);
}

TEST(ShellSourcesDock, RowsTopFirstAndTransitionText) {
    using namespace StudioDocksPresenter;
    const auto backdrop = layer(StudioSourceKind::gradientBackdrop, "Backdrop", true, true);
    const auto screen = layer(StudioSourceKind::displayCapture, "Screen", false);
    const auto camera = layer(StudioSourceKind::veskCam, "Camera");
    // The scene lists layers bottom first: backdrop, screen, camera. The rows come back reversed,
    // so the camera is on top.
    const StudioScene s = scene("A", {backdrop, screen, camera});
    const auto rows = sourceRows(s, screen.id(), VeskLanguage::en);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "Camera");
    EXPECT_EQ(rows[1].name, "Screen");
    EXPECT_EQ(rows[2].name, "Backdrop");
    EXPECT_EQ(rows[0].symbolColor, StudioShellText::coral());
    EXPECT_EQ(rows[1].symbolColor, StudioShellText::accent());
    EXPECT_TRUE(rows[1].isSelected);
    EXPECT_EQ(rows[1].eyeSymbol, "eye.slash");
    EXPECT_EQ(rows[1].nameColor, VeskGlassTokens::textMuted());
    EXPECT_EQ(rows[2].lockSymbol, "lock.fill");
    EXPECT_EQ(rows[2].lockColor, VeskGlassTokens::warning());
    EXPECT_EQ(rows[0].lockSymbol, "lock.open");
    // The eye and lock switches say whose they are and whether they are on.
    EXPECT_EQ(rows[1].visibilityName, "Screen visible");
    EXPECT_FALSE(rows[1].isVisible);
    EXPECT_EQ(rows[2].lockName, "Backdrop locked");
    EXPECT_TRUE(rows[2].isLocked);
    EXPECT_FALSE(rows[0].isLocked);
    const auto turkish = sourceRows(s, screen.id(), VeskLanguage::tr);
    EXPECT_EQ(turkish[0].visibilityName, "Camera görünür");
    EXPECT_EQ(turkish[0].lockName, "Camera kilitli");
    // No scene gives no rows.
    EXPECT_TRUE(sourceRows(std::nullopt, std::nullopt, VeskLanguage::en).empty());
    EXPECT_EQ(inspectorTabForKind(StudioSourceKind::veskCam), StudioInspectorTab::veskCam);
    EXPECT_EQ(inspectorTabForKind(StudioSourceKind::lowerThird), StudioInspectorTab::source);

    const auto items = addSourceItems(VeskLanguage::en);
    // Ten add-source entries, backdrop first and keyboard last.
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0].kind, StudioSourceKind::gradientBackdrop);
    EXPECT_EQ(items[2].title, "Window / Game Capture");
    EXPECT_EQ(items[9].symbol, "keyboard");

    struct Case {
        double seconds;
        std::string text;
    };
    // Seconds become milliseconds rounded half away: 0.0005 s is 0.5 ms and shows 1ms, while
    // -0.0015 s shows -2ms. 25 s is not capped. NaN, 1e300 and -infinity show the dash.
    const Case cases[] = {{0.35, "350ms"}, {0.1, "100ms"}, {1.0, "1000ms"}, {0.0005, "1ms"}, {-0.0015, "-2ms"},
                          {25, "25000ms"}, {kNaN, "—"},    {1e300, "—"},    {-kInf, "—"}};
    for (const auto& c : cases) EXPECT_EQ(transitionDurationText(c.seconds), c.text) << c.seconds;
}

TEST(ShellMixerDock, ChannelsBadgesPercentsAndMeters) {
    using namespace StudioDocksPresenter;
    MixerInputs in;
    in.audio.micGain = 1.0;
    in.audio.systemAudioVolume = 0.125;
    in.audio.soundboardVolume = 0.5;
    // The mic, system and soundboard meters receive 1.3, -0.2 and NaN, as the fractions checked
    // below show. The system volume 0.125 is 12.5%, which rounds to 13%.
    in.meters = AudioMeterSnapshot(1.3, 0, true, -0.2, 0, kNaN, false, 1);
    in.isMicrophoneActive = true;
    in.isScreenCaptureActive = true;
    auto c = channels(in, VeskLanguage::en);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].badge, "OPEN");
    EXPECT_EQ(c[0].badgeColor, VeskGlassTokens::success());
    EXPECT_EQ(c[0].percent, "100%");
    EXPECT_EQ(c[0].meterFraction, 1.0);   // 1.3 fills the track
    // The microphone slider reaches 2.0 and the soundboard 1.5.
    EXPECT_EQ(c[0].maximum, 2.0);
    EXPECT_EQ(c[1].badge, "48kHz");
    EXPECT_EQ(c[1].badgeColor, StudioShellText::cyan());
    EXPECT_EQ(c[1].percent, "13%");
    EXPECT_EQ(c[1].meterFraction, 0.0);   // -0.2 leaves it empty
    EXPECT_EQ(c[2].badge, "SFX");
    EXPECT_EQ(c[2].meterFraction, 0.0);   // NaN
    EXPECT_FALSE(c[2].isMuted);
    EXPECT_EQ(c[2].maximum, 1.5);

    // Muted microphone: slashed red icon, grey title, empty meter; the gate decides
    // the badge colour; not captured reads OFF.
    in.audio.micMuted = true;
    in.meters = AudioMeterSnapshot(0.8, 0, false, 0.3, 0, 0.1, true, 1);
    in.isScreenCaptureActive = false;
    // Muted, the microphone meter is empty even though its level is 0.8. With screen capture off,
    // the system badge reads IDLE, and a microphone that is not active reads OFF.
    c = channels(in, VeskLanguage::tr);
    EXPECT_EQ(c[0].symbol, "mic.slash.fill");
    EXPECT_EQ(c[0].symbolColor, VeskGlassTokens::danger());
    EXPECT_EQ(c[0].titleColor, VeskGlassTokens::textMuted());
    EXPECT_EQ(c[0].meterFraction, 0.0);
    EXPECT_EQ(c[0].badge, "GATE");
    EXPECT_EQ(c[0].badgeColor, VeskGlassTokens::textMuted());
    EXPECT_EQ(c[0].title, "Mikrofon");
    EXPECT_EQ(c[1].badge, "IDLE");
    EXPECT_EQ(c[1].title, "Sistem / Oyun Sesi");
    in.isMicrophoneActive = false;
    EXPECT_EQ(channels(in, VeskLanguage::en)[0].badge, "OFF");

    // The soundboard's mute is its volume.
    EXPECT_EQ(soundboardVolumeAfterMute(0.5), 0.0);
    EXPECT_EQ(soundboardVolumeAfterMute(0.0), 0.9);
    EXPECT_EQ(soundboardVolumeAfterMute(0.005), 0.9);
    in.audio.soundboardVolume = 0.005;
    EXPECT_TRUE(channels(in, VeskLanguage::en)[2].isMuted);
    EXPECT_EQ(percentText(0), "0%");
    EXPECT_EQ(percentText(1.5), "150%");
    // percentText rounds like the others and shows a dash for NaN.
    EXPECT_EQ(percentText(kNaN), "—%");
}

TEST(ShellBroadcastDock, BadgeRecordTitleClipChapterFolder) {
    using namespace StudioDocksPresenter;
    // Recording and live: the time, not ON AIR.
    auto badge = statusBadge(true, 75, true);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text, "01:15");
    EXPECT_EQ(badge->color, VeskGlassTokens::danger());
    EXPECT_EQ(statusBadge(true, 3599.9, false)->text, "59:59");
    EXPECT_EQ(statusBadge(true, 3600, false)->text, "1:00:00");
    badge = statusBadge(false, 0, true);
    EXPECT_EQ(badge->text, "ON AIR");
    EXPECT_EQ(badge->color, VeskGlassTokens::success());
    EXPECT_FALSE(statusBadge(false, 12, false));

    struct Case {
        std::int64_t countdown;
        bool finalizing, recording;
        std::string en, tr;
    };
    // Priority, as the rows show: a countdown above zero wins, then finalizing, then recording.
    const Case cases[] = {{3, false, false, "Starting in 3...", "Başlıyor: 3..."},
                          {2, true, true, "Starting in 2...", "Başlıyor: 2..."},
                          {0, true, true, "Saving...", "Kaydediliyor..."},
                          {0, false, true, "Stop Rec", "Kaydı Durdur"},
                          {0, false, false, "Start Recording", "Kaydı Başlat"}};
    for (const auto& c : cases) {
        EXPECT_EQ(recordTitle(c.countdown, c.finalizing, c.recording, VeskLanguage::en), c.en);
        EXPECT_EQ(recordTitle(c.countdown, c.finalizing, c.recording, VeskLanguage::tr), c.tr);
    }
    EXPECT_EQ(recordLook(true).symbol, "stop.fill");
    EXPECT_EQ(recordLook(true).fill, VeskGlassTokens::danger());
    EXPECT_EQ(recordLook(false).symbol, "record.circle.fill");
    EXPECT_EQ(recordLook(false).symbolColor, VeskGlassTokens::danger());

    // Clip seconds round half away: 12.5 gives 13 and 12.49 gives 12. While a clip is being made
    // the label reads "Clipping..." instead.
    EXPECT_EQ(clipLabel(false, 12.5, VeskLanguage::en), "Clip (13s)");
    EXPECT_EQ(clipLabel(false, 12.49, VeskLanguage::en), "Clip (12s)");
    EXPECT_EQ(clipLabel(false, 0, VeskLanguage::tr), "Klip (0sn)");
    EXPECT_EQ(clipLabel(true, 12, VeskLanguage::en), "Clipping...");
    // Enabled only when the first argument is true and the second false.
    EXPECT_TRUE(clipEnabled(true, false));
    EXPECT_FALSE(clipEnabled(false, false));
    EXPECT_FALSE(clipEnabled(true, true));
    EXPECT_EQ(chapterLabel(0, VeskLanguage::en), "Mark Chapter (0)");
    EXPECT_EQ(chapterLabel(3, VeskLanguage::tr), "Bölüm Ekle (3)");
    EXPECT_EQ(liveLabel(true, VeskLanguage::en), "End Stream");
    EXPECT_EQ(liveLabel(false, VeskLanguage::tr), "Canlı Yayın");

    // The folder tooltip names the real folder, the home shown as "~".
    const auto home = VeskPaths::homeDirectory();
    EXPECT_EQ(folderTooltip(home / "Videos" / "VeskStudio", VeskLanguage::en), "Open ~/Videos/VeskStudio");
    EXPECT_EQ(folderTooltip(home / "Filmler" / "VeskStudio", VeskLanguage::tr), "~/Filmler/VeskStudio klasörünü aç");
    EXPECT_EQ(folderTooltip("/srv/media/VeskStudio", VeskLanguage::en), "Open /srv/media/VeskStudio");
    // The home is collapsed to "~" only for paths inside it. A sibling whose name merely starts
    // with the home path keeps its full text.
    EXPECT_EQ(folderTooltip(home.string() + "x/VeskStudio", VeskLanguage::en), "Open " + home.string() + "x/VeskStudio");
}
