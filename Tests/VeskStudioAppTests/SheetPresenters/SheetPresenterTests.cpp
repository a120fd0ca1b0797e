// What the sheets and the camera popover show, as tables over their presenters: no
// widgets, no controller.
#include "CameraPopoverPresenter.h"
#include "CompanionSheetPresenter.h"
#include "MediaLibraryPresenter.h"
#include "SettingsSheetPresenter.h"
#include "StreamDeckSheetPresenter.h"
#include "StudioDisplayText.h"
#include "StudioSheetText.h"
#include "StudioStageText.h"
#include "VeskGlassTokens.h"
#include "VeskPaths.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

// NaN and infinity feed the cases where a figure has no usable value and a dash is expected.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a VeskCam layer with a fresh id and the green-screen chroma key; between calls only the
// mask shape differs. Tests overwrite the radius, border, opacity and colour as they need.
StudioSourceLayer cameraLayer(CameraMaskShape shape) {
    return StudioSourceLayer(VeskUUID::make(), "VeskCam", StudioSourceKind::veskCam, NormalizedLayerRect(0.7, 0.6, 0.25, 0.3),
                             true, false, 1, 24, 3, 0xF472D0, true, LayerFitMode::aspectFill, std::nullopt,
                             std::nullopt, std::nullopt, shape, true, ChromaKeyConfig::greenScreen, "", "", 0xA98BFF,
                             StudioBackdropTheme::deepViolet, std::nullopt, 300);
}

// Builds a media item in a fixed videos folder. With chapters set, a sibling x.chapters.txt path
// is attached. The default size of 1,500,000 bytes is shown as 1.5 MB.
StudioMediaItem media(const std::string& name, bool clip, std::optional<double> duration, bool chapters,
                      std::int64_t bytes = 1'500'000) {
    const std::filesystem::path url = "/videos/VeskStudio/" + name;
    return StudioMediaItem(url, clip, bytes, std::chrono::system_clock::now(), duration,
                           chapters ? std::optional<std::filesystem::path>(url.parent_path() / "x.chapters.txt")
                                    : std::nullopt);
}

} // namespace

// ---- shared figures ---------------------------------------------------------

TEST(SheetFigures, WholeNumbersAndPercentsComeOnlyFromUsableValues) {
    // truncatedWithUnit drops the fraction: 3.99 gives 3px, 24.9 gives 24px, -0.4 gives 0px.
    // percent multiplies by 100 and rounds: 0.855 gives 86%, 0.845 gives 85%, 0.005 gives 1%. NaN,
    // infinity and 1e300 give a dash in both.
    struct Case {
        double value;
        std::string px, percent;
    };
    const Case cases[] = {
        {3.99, "3px", "399%"}, {24.9, "24px", "2490%"}, {0.857, "0px", "86%"}, {0.855, "0px", "86%"},
        {0.845, "0px", "85%"}, {-0.4, "0px", "-40%"},  {0.005, "0px", "1%"},   {kNaN, "—", "—"},
        {kInf, "—", "—"},     {1e300, "—", "—"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(StudioSheetText::truncatedWithUnit(c.value, "px"), c.px);
        EXPECT_EQ(StudioSheetText::percent(c.value), c.percent);
    }
    // formatted applies the printf-style format to the number, but NaN gives a dash instead.
    EXPECT_EQ(StudioDisplayText::formatted("%+.1f EV", 0), "+0.0 EV");
    EXPECT_EQ(StudioDisplayText::formatted("%+.1f EV", -1.5), "-1.5 EV");
    EXPECT_EQ(StudioDisplayText::formatted("%+.2f", 1), "+1.00");
    EXPECT_EQ(StudioDisplayText::formatted("%.2fx", 2), "2.00x");
    EXPECT_EQ(StudioDisplayText::formatted("%.2f", kNaN), "—");
}

// ---- camera popover ---------------------------------------------------------

TEST(CameraPopoverPresenter, TabsRoundTripTheirRawValuesAndMarkTheCurrentOne) {
    // Each tab's raw value reads back as the same tab. The capitalised "Shape" is rejected.
    for (const auto tab : {CameraPopoverTab::shape, CameraPopoverTab::image, CameraPopoverTab::chroma})
        EXPECT_EQ(VeskJSON::fromRawValue<CameraPopoverTab>(VeskJSON::rawValue(tab)), tab);
    EXPECT_FALSE(VeskJSON::fromRawValue<CameraPopoverTab>("Shape").has_value());
    // With image as the current tab there are three Turkish chips, and the second is the selected
    // one.
    const auto chips = CameraPopoverPresenter::tabChips(CameraPopoverTab::image, VeskLanguage::tr);
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].title, "Şekil & Stil");
    EXPECT_EQ(chips[2].title, "Yeşil Perde");
    EXPECT_EQ(chips[2].symbol, "checkerboard.rectangle");
    EXPECT_FALSE(chips[0].selected);
    EXPECT_TRUE(chips[1].selected);
    // The add button has a title while no VeskCam exists; with one present it has none.
    EXPECT_EQ(CameraPopoverPresenter::addButtonTitle(false, VeskLanguage::en), "+ Add VeskCam");
    EXPECT_FALSE(CameraPopoverPresenter::addButtonTitle(true, VeskLanguage::en).has_value());
}

TEST(CameraPopoverPresenter, ShapeAndStyleShowTheLayerWithinTheSliderLimits) {
    StudioSourceLayer layer = cameraLayer(CameraMaskShape::circle);
    // A circle hides the corner radius, and the 999 stored is shown as 80 and 80px, the slider's
    // limit.
    layer.cornerRadius = 999;   // what a circle leaves
    layer.borderWidth = 3.99;
    layer.opacity = 0.857;
    // A colour outside the palette leaves every swatch ring at 0.6. A matching colour, swatch 1
    // below, gets 2.5 while the others stay at 0.6.
    layer.borderColorHex = 0x123456;   // no swatch
    auto style = CameraPopoverPresenter::shapeStyle(layer);
    EXPECT_FALSE(style.showsCornerRadius);
    EXPECT_EQ(style.cornerRadius, 80);
    EXPECT_EQ(style.cornerRadiusText, "80px");
    EXPECT_EQ(style.borderText, "3px");
    EXPECT_EQ(style.opacityText, "86%");
    for (const auto& swatch : style.swatches) EXPECT_EQ(swatch.ringWidth, 0.6);

    layer.cameraMaskShape = CameraMaskShape::roundedRect;
    layer.cornerRadius = 24.9;
    layer.borderColorHex = 0x38E8FF;
    style = CameraPopoverPresenter::shapeStyle(layer);
    EXPECT_TRUE(style.showsCornerRadius);
    EXPECT_EQ(style.cornerRadiusText, "24px");
    ASSERT_EQ(style.swatches.size(), 7u);
    EXPECT_EQ(style.swatches[1].hex, 0x38E8FFu);
    EXPECT_EQ(style.swatches[1].ringWidth, 2.5);
    EXPECT_EQ(style.swatches[0].ringWidth, 0.6);

    // There are six shape tiles. Hexagon is index 4 and the one tile marked active.
    const auto tiles = CameraPopoverPresenter::shapeTiles(CameraMaskShape::hexagon, VeskLanguage::en);
    ASSERT_EQ(tiles.size(), 6u);
    EXPECT_EQ(tiles[4].title, "Hexagon Pro");
    EXPECT_TRUE(tiles[4].active);
    EXPECT_EQ(std::count_if(tiles.begin(), tiles.end(), [](const auto& t) { return t.active; }), 1);
}

TEST(CameraPopoverPresenter, FramePresetsCarryTheirGeometry) {
    // Index 1 is 4:3 and index 3 is 0.5625. Size index 2 takes 0.34 of the width, and index 3 is
    // the full-frame preset with anchor "full".
    const auto aspects = CameraPopoverPresenter::aspectPresets();
    ASSERT_EQ(aspects.size(), 4u);
    EXPECT_DOUBLE_EQ(*aspects[1].aspectRatio, 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(*aspects[3].aspectRatio, 0.5625);
    const auto sizes = CameraPopoverPresenter::sizePresets(VeskLanguage::tr);
    EXPECT_EQ(sizes[0].title, "Küçük");
    EXPECT_DOUBLE_EQ(*sizes[2].widthFraction, 0.34);
    EXPECT_TRUE(sizes[3].full);
    EXPECT_EQ(sizes[3].anchor, "full");
    const auto places = CameraPopoverPresenter::positionPresets(VeskLanguage::en);
    ASSERT_EQ(places.size(), 5u);
    EXPECT_EQ(places[3].anchor, "bottomRight");
    EXPECT_EQ(places[4].title, "Center");
}

TEST(CameraPopoverPresenter, ImageTabShowsStoredValuesEvenOutsideTheSliders) {
    CameraAdjustments look;
    look.exposureEV = -1.5;
    look.warmthShift = 1;
    look.digitalZoom = 2;
    look.vignetteIntensity = 1;
    // Stored values are shown as stored, not clamped to the slider: contrast 3.25 keeps both its
    // text and its value. Warmth 1 shows as +1.00, zoom 2 as 2.00x and vignette 1 as 100%.
    look.contrast = 3.25;   // from the companion store, beyond the slider
    const auto sliders = CameraPopoverPresenter::imageSliders(look, VeskLanguage::en);
    ASSERT_EQ(sliders.size(), 6u);
    EXPECT_EQ(sliders[0].valueText, "-1.5 EV");
    EXPECT_EQ(sliders[1].valueText, "+1.00");
    EXPECT_EQ(sliders[2].valueText, "3.25");
    EXPECT_EQ(sliders[2].value, 3.25);
    EXPECT_EQ(sliders[4].valueText, "2.00x");
    EXPECT_EQ(sliders[5].valueText, "100%");
    // setImageField writes the value into the named field of look.
    CameraPopoverPresenter::setImageField(look, CameraPopoverPresenter::ImageField::saturation, 0.4);
    EXPECT_EQ(look.saturation, 0.4);

    const std::vector<CameraDeviceDescriptor> cams{{"usb-a", "Cam A"}, {"usb-b", "Cam B"}};
    // With no cameras there is no picker. No stored id selects index 0, a known id selects its own
    // index, and an unknown id gives -1.
    EXPECT_FALSE(CameraPopoverPresenter::cameraPicker({}, std::nullopt).has_value());
    EXPECT_EQ(CameraPopoverPresenter::cameraPicker(cams, std::nullopt)->selectedIndex, 0);
    EXPECT_EQ(CameraPopoverPresenter::cameraPicker(cams, "usb-b")->selectedIndex, 1);
    EXPECT_EQ(CameraPopoverPresenter::cameraPicker(cams, "gone")->selectedIndex, -1);

    // With strong blur current, index 2 is its Turkish title and is active.
    const auto portrait = CameraPopoverPresenter::portraitButtons(PortraitBackgroundMode::strongBlur, VeskLanguage::tr);
    EXPECT_EQ(portrait[2].title, "Güçlü");
    EXPECT_TRUE(portrait[2].active);
    EXPECT_EQ(portrait[3].symbol, "light.recessed");
    EXPECT_EQ(CameraPopoverPresenter::lookEntries(VeskLanguage::tr)[4].title, "Siyah Beyaz");
}

TEST(CameraPopoverPresenter, ChromaSlidersReadTheKeyAndTagEachControlApart) {
    // The green-screen preset reads 0.28 for tolerance, 0.09 for smoothness and 45% for spill.
    // Spill set to 0 reads 0%.
    const auto sliders = CameraPopoverPresenter::chromaSliders(ChromaKeyConfig::greenScreen, VeskLanguage::en);
    ASSERT_EQ(sliders.size(), 3u);
    EXPECT_EQ(sliders[0].valueText, "0.28");
    EXPECT_EQ(sliders[1].valueText, "0.09");
    EXPECT_EQ(sliders[2].valueText, "45%");
    ChromaKeyConfig off = ChromaKeyConfig::greenScreen;
    off.spillSuppression = 0;
    EXPECT_EQ(CameraPopoverPresenter::chromaSliders(off, VeskLanguage::en)[2].valueText, "0%");
    std::set<std::string> tags;
    // Each of the three chroma fields gets its own undo control tag, so the set holds three.
    for (const auto f : {CameraPopoverPresenter::ChromaField::tolerance, CameraPopoverPresenter::ChromaField::smoothness,
                         CameraPopoverPresenter::ChromaField::spillSuppression})
        tags.insert(CameraPopoverPresenter::chromaUndoControl(f));
    EXPECT_EQ(tags.size(), 3u);
}

// ---- media library ----------------------------------------------------------

TEST(MediaLibraryPresenter, FiltersKeepTheOrderAndRowsCarryTheirBadges) {
    // Two clips and two recordings are interleaved. Each filter keeps the order of the input.
    const std::vector<StudioMediaItem> items{media("c.mp4", true, 12, false), media("r2.mp4", false, 3725, true),
                                             media("r1.mp4", false, std::nullopt, false), media("c0.mp4", true, 59.9, false)};
    const auto names = [](const std::vector<StudioMediaItem>& list) {
        std::vector<std::string> out;
        for (const auto& i : list) out.push_back(i.filename);
        return out;
    };
    EXPECT_EQ(names(MediaLibraryPresenter::filteredItems(items, MediaFilter::all)),
              (std::vector<std::string>{"c.mp4", "r2.mp4", "r1.mp4", "c0.mp4"}));
    EXPECT_EQ(names(MediaLibraryPresenter::filteredItems(items, MediaFilter::recordings)),
              (std::vector<std::string>{"r2.mp4", "r1.mp4"}));
    EXPECT_EQ(names(MediaLibraryPresenter::filteredItems(items, MediaFilter::clips)),
              (std::vector<std::string>{"c.mp4", "c0.mp4"}));

    const QColor accent(169, 139, 255);
    // A clip row in Turkish gets the clip badge and the warning colour. Its 59.9 s is shown
    // truncated as 00:59.
    const auto clip = MediaLibraryPresenter::row(items[3], accent, VeskLanguage::tr);
    EXPECT_EQ(clip.badge, "KLİP");
    EXPECT_EQ(clip.kindSymbol, "bolt.circle.fill");
    EXPECT_EQ(clip.kindColor, VeskGlassTokens::warning());
    EXPECT_EQ(clip.durationText, "00:59");
    EXPECT_FALSE(clip.hasChapters);
    // A recording row takes the accent colour. Its 3725 s is 1 h 2 min 5 s, shown as 1:02:05.
    const auto recording = MediaLibraryPresenter::row(items[1], accent, VeskLanguage::en);
    EXPECT_EQ(recording.badge, "REC");
    EXPECT_EQ(recording.kindSymbol, "film.fill");
    EXPECT_EQ(recording.kindColor, accent);
    EXPECT_EQ(recording.durationText, "1:02:05");
    EXPECT_TRUE(recording.hasChapters);
    EXPECT_EQ(recording.sizeText, "1.5 MB");
    // An item with no known duration has no duration text.
    EXPECT_FALSE(MediaLibraryPresenter::row(items[2], accent, VeskLanguage::en).durationText.has_value());
}

TEST(MediaLibraryPresenter, HeaderNamesTheRealFolderAndWarnsWhenSpaceRunsLow) {
    // The home folder's Videos/VeskStudio is written with a tilde, while other folders are written
    // as they are. 45 GB shows as a whole number and 2.5 GB with one decimal, and the low figure
    // turns the colour to warning.
    const auto folder = VeskPaths::homeDirectory() / "Videos" / "VeskStudio";
    const DiskSpaceStatus plenty(45'000'000'000), low(2'500'000'000);
    EXPECT_EQ(MediaLibraryPresenter::folderAndSpace(folder, plenty, VeskLanguage::en),
              "~/Videos/VeskStudio · Free Disk: 45 GB");
    EXPECT_EQ(MediaLibraryPresenter::folderAndSpace("/srv/rec", low, VeskLanguage::tr), "/srv/rec · Boş Disk: 2.5 GB");
    EXPECT_EQ(MediaLibraryPresenter::folderAndSpaceColor(low), VeskGlassTokens::warning());
    EXPECT_EQ(MediaLibraryPresenter::folderAndSpaceColor(plenty), VeskGlassTokens::textSecondary());
    // The empty hint must name both shortcuts.
    EXPECT_NE(MediaLibraryPresenter::emptyHint(VeskLanguage::en).find("(Ctrl+Shift+R)"), std::string::npos);
    EXPECT_NE(MediaLibraryPresenter::emptyHint(VeskLanguage::en).find("(Ctrl+Alt+R)"), std::string::npos);
}

TEST(MediaLibraryPresenter, DatesFollowTheInterfaceLanguage) {
    // The time is built as local time through mktime; tm_isdst set to -1 lets mktime decide
    // daylight saving. The Turkish text is checked whole, the English one only for the year, the
    // month's abbreviation and the absence of seconds.
    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_isdst = -1;
    const VeskDate when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    const std::string tr = MediaLibraryPresenter::dateText(when, VeskLanguage::tr);
    EXPECT_EQ(tr, "5 Mar 2025 14:07");
    const std::string en = MediaLibraryPresenter::dateText(when, VeskLanguage::en);
    EXPECT_NE(en.find("2025"), std::string::npos) << en;
    EXPECT_NE(en.find("Mar"), std::string::npos) << en;
    EXPECT_EQ(en.find(":00"), std::string::npos) << en;   // no seconds
}

// ---- companion sheet --------------------------------------------------------

TEST(CompanionSheetPresenter, ChipsFollowInstalledRunningStoreAndRemote) {
    // Each case lists three chips as ok flag and text. The first chip shows Running over
    // Installed, yet is still Not Installed when the app runs uninstalled. The second follows the
    // store file, and the third follows reachability and shows the port.
    struct Case {
        bool installed, running, store, reachable;
        std::uint16_t port;
        std::vector<std::pair<bool, std::string>> chips;
    };
    const Case cases[] = {
        {false, false, false, false, 8791, {{false, "Not Installed"}, {false, "Defaults"}, {false, "Built-in HUD Fallback"}}},
        {true, false, true, false, 8791, {{true, "Installed"}, {true, "veskcam-store.json"}, {false, "Built-in HUD Fallback"}}},
        {true, true, true, true, 8791, {{true, "Running"}, {true, "veskcam-store.json"}, {true, "127.0.0.1:8791"}}},
        {false, true, false, true, 1024, {{false, "Not Installed"}, {false, "Defaults"}, {true, "127.0.0.1:1024"}}},
    };
    for (const auto& c : cases) {
        VeskCamBridgeStatus s;
        s.isAppInstalled = c.installed;
        s.isAppRunning = c.running;
        s.storeFileExists = c.store;
        s.isRemoteReachable = c.reachable;
        s.remotePort = c.port;
        const auto chips = CompanionSheetPresenter::statusChips(s, VeskLanguage::en);
        ASSERT_EQ(chips.size(), 3u);
        EXPECT_EQ(chips[0].title, "VeskCam");
        EXPECT_EQ(chips[1].title, "Store JSON");
        EXPECT_EQ(chips[2].title, "LAN Remote");
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(chips[i].ok, c.chips[i].first) << i;
            EXPECT_EQ(chips[i].text, c.chips[i].second) << i;
        }
    }
    // A default status in Turkish shows the built-in HUD fallback text.
    VeskCamBridgeStatus none;
    EXPECT_EQ(CompanionSheetPresenter::statusChips(none, VeskLanguage::tr)[2].text, "Dahili HUD Aktif");
}

TEST(CompanionSheetPresenter, PaceIsTheStoresValueTruncatedAsTheInspectorShowsIt) {
    // paceText truncates toward zero and shows -0.5 as 0. Infinities, NaN and 1e300 give a dash.
    // Each case must also equal the stage's wordsPerMinuteText followed by " WPM".
    const std::pair<double, std::string> cases[] = {
        {135, "135 WPM"}, {134.9, "134 WPM"}, {310, "310 WPM"}, {10, "10 WPM"}, {-0.5, "0 WPM"},
        {1e300, "— WPM"}, {-kInf, "— WPM"},   {kNaN, "— WPM"},  {kInf, "— WPM"},
    };
    for (const auto& [wpm, text] : cases) {
        EXPECT_EQ(CompanionSheetPresenter::paceText(wpm), text) << wpm;
        EXPECT_EQ(CompanionSheetPresenter::paceText(wpm), StudioStageText::wordsPerMinuteText(wpm) + " WPM") << wpm;
    }
}

TEST(CompanionSheetPresenter, ScriptRowsCountWordsAndPreviewOnOneLine) {
    const std::string a = VeskUUID::make(), b = VeskUUID::make();
    // The preview joins lines with a space but keeps runs of spaces. Words are counted on
    // whitespace, so "one   two\nthree" is 3 and a blank script is 0. The row whose id is b is the
    // selected one.
    const std::vector<TeleprompterScript> scripts{{a, "Intro", "one   two\nthree", {}}, {b, "Empty", " \n ", {}}};
    const auto rows = CompanionSheetPresenter::scriptRows(scripts, b);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].preview, "one   two three");
    EXPECT_EQ(rows[0].wordCount, "3 w");
    EXPECT_FALSE(rows[0].selected);
    EXPECT_EQ(rows[1].wordCount, "0 w");
    EXPECT_TRUE(rows[1].selected);
    // remoteScriptID upper-cases the id.
    EXPECT_EQ(CompanionSheetPresenter::remoteScriptID("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // The notch button's title and active flag follow whether the HUD is shown.
    const auto notch = CompanionSheetPresenter::notchButton(true, VeskLanguage::en);
    EXPECT_TRUE(notch.active);
    EXPECT_EQ(notch.title, "Hide Built-in Top-Screen HUD");
    EXPECT_EQ(CompanionSheetPresenter::notchButton(false, VeskLanguage::en).title, "Launch Built-in Top-Screen HUD");
}

// ---- stream and deck sheet --------------------------------------------------

TEST(StreamDeckSheetPresenter, DeckCardFollowsTheServer) {
    // With the server off, the card offers Start, shows no browser button and a muted OFFLINE
    // caption. With it on, it offers Stop in Turkish, shows the button and a success-coloured LIVE
    // QR.
    const auto off = StreamDeckSheetPresenter::deckCard(false, "http://192.168.1.4:8795", VeskLanguage::en);
    EXPECT_EQ(off.startStopTitle, "Start VeskDeck Server");
    EXPECT_EQ(off.startStopSymbol, "play.fill");
    EXPECT_FALSE(off.showsOpenInBrowser);
    EXPECT_EQ(off.qrCaption, "OFFLINE");
    EXPECT_EQ(off.qrCaptionColor, VeskGlassTokens::textMuted());
    const auto on = StreamDeckSheetPresenter::deckCard(true, "http://192.168.1.4:8795/?token=abc", VeskLanguage::tr);
    EXPECT_EQ(on.startStopTitle, "VeskDeck Sunucusunu Durdur");
    EXPECT_TRUE(on.showsOpenInBrowser);
    EXPECT_EQ(on.qrCaption, "LIVE QR");
    EXPECT_EQ(on.qrCaptionColor, VeskGlassTokens::success());
    for (const char* bad : {"", "not a url", "ftp://host/", "http://", "javascript:alert(1)"})
        EXPECT_FALSE(StreamDeckSheetPresenter::deckCard(true, bad, VeskLanguage::en).showsOpenInBrowser) << bad;
}

TEST(StreamDeckSheetPresenter, KeyBitrateAndFFmpegRows) {
    // A key can be saved once it holds a character other than whitespace.
    EXPECT_FALSE(StreamDeckSheetPresenter::canSaveKey(""));
    EXPECT_FALSE(StreamDeckSheetPresenter::canSaveKey(" \n\t "));
    EXPECT_TRUE(StreamDeckSheetPresenter::canSaveKey("  live_abc \n"));
    // The table fits steps of 500 kbps from 2000, rounded and held to 0…26. 1500 gives 0, 2249
    // gives 0, 2250 gives 1, 6000 gives 8, and 15000 or more gives 26. Index 99 maps back to the
    // top, 15000.
    const std::pair<std::int64_t, int> positions[] = {{1500, 0}, {2000, 0}, {2249, 0}, {2250, 1},
                                                       {6000, 8}, {15000, 26}, {25000, 26}};
    for (const auto& [kbps, index] : positions) EXPECT_EQ(StreamDeckSheetPresenter::bitrateSliderIndex(kbps), index) << kbps;
    EXPECT_EQ(StreamDeckSheetPresenter::bitrateForSliderIndex(8), 6000);
    EXPECT_EQ(StreamDeckSheetPresenter::bitrateForSliderIndex(99), 15000);
    EXPECT_EQ(StreamDeckSheetPresenter::bitrateText(25000), "25000 kbps");
    EXPECT_EQ(StreamDeckSheetPresenter::ffmpegChip(true).text, "ffmpeg ✓");
    EXPECT_FALSE(StreamDeckSheetPresenter::ffmpegChip(true).showsTip);
    EXPECT_EQ(StreamDeckSheetPresenter::ffmpegChip(false).text, "ffmpeg missing");
    EXPECT_TRUE(StreamDeckSheetPresenter::ffmpegChip(false).showsTip);
    const auto& platforms = StreamDeckSheetPresenter::platformSegments();
    ASSERT_EQ(platforms.size(), 5u);
    EXPECT_EQ(platforms[4].title, "Custom RTMP / RTMPS");
    EXPECT_EQ(platforms[4].placeholder.rfind("rtmp://", 0), 0u);
    // The ffmpeg tip must not mention brew.
    EXPECT_EQ(StreamDeckSheetPresenter::texts(VeskLanguage::en).ffmpegTip.find("brew"), std::string::npos);
    EXPECT_EQ(StreamDeckSheetPresenter::liveButtonTitle(true, VeskLanguage::en), "Stop Live Stream");
}

// ---- settings sheet ---------------------------------------------------------

TEST(SettingsSheetPresenter, PickersShowTheStoredChoiceOrNone) {
    using namespace SettingsSheetPresenter;
    // The countdown segments put 5 seconds at index 2. The values 1, 2 and 4 are not offered and
    // give -1. 60 FPS is rate index 1.
    const auto countdown = countdownOptions(VeskLanguage::tr);
    EXPECT_EQ(countdown[0].title, "Kapalı");
    EXPECT_EQ(countdown[1].title, "3s");
    EXPECT_EQ(indexOf(countdown, std::int64_t{5}), 2);
    for (const std::int64_t odd : {1, 2, 4}) EXPECT_EQ(indexOf(countdown, odd), -1) << odd;
    EXPECT_EQ(indexOf(frameRateOptions(), std::int64_t{60}), 1);
    EXPECT_EQ(resolutionOptions()[3].title, "1080×1920 (Shorts 9:16)");
    EXPECT_EQ(performanceOptions(VeskLanguage::tr)[0].title, "Eco (Sessiz / Düşük CPU)");
    // The current profile names the rate the studio runs at; the others keep their own.
    struct RateCase {
        StudioPerformanceMode current;
        std::int64_t applied;
        VeskLanguage language;
        std::vector<std::string> titles;
    };
    // The current profile's title carries the applied rate. Eco has no rate in its own title, so "
    // · 60 FPS" is appended. The other profiles keep their own rates.
    for (const auto& c : std::vector<RateCase>{
             {StudioPerformanceMode::balanced, 30, VeskLanguage::en,
              {"Eco (Silent / Low CPU)", "Balanced (30 FPS)", "Ultra Turbo (60 FPS)"}},
             {StudioPerformanceMode::balanced, 60, VeskLanguage::en,
              {"Eco (Silent / Low CPU)", "Balanced (60 FPS)", "Ultra Turbo (60 FPS)"}},
             {StudioPerformanceMode::balanced, 60, VeskLanguage::tr,
              {"Eco (Sessiz / Düşük CPU)", "Dengeli (60 FPS)", "Ultra Turbo (60 FPS)"}},
             {StudioPerformanceMode::ecoLowCPU, 60, VeskLanguage::en,
              {"Eco (Silent / Low CPU) · 60 FPS", "Balanced (30 FPS)", "Ultra Turbo (60 FPS)"}},
         }) {
        std::vector<std::string> titles;
        for (const auto& o : performanceOptions(c.language, c.current, c.applied)) titles.push_back(o.title);
        EXPECT_EQ(titles, c.titles) << c.applied;
    }
    EXPECT_EQ(qualityOptions(VeskLanguage::en)[2].title, "Ultra Gamer (24–32 Mbps)");

    // System Default comes first, so a device's index is its list position plus one: the second
    // device is at 2. An unknown id gives -1.
    const std::vector<AudioInputDeviceDescriptor> mics{{"alsa_input.a", "Desk Mic"}, {"alsa_input.b", "Headset"}};
    const auto options = microphoneOptions(mics, VeskLanguage::en);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].title, "System Default");
    EXPECT_FALSE(options[0].value.has_value());
    EXPECT_EQ(microphoneIndex(mics, std::nullopt), 0);
    EXPECT_EQ(microphoneIndex(mics, "alsa_input.b"), 2);
    EXPECT_EQ(microphoneIndex(mics, "unplugged"), -1);
}

TEST(SettingsSheetPresenter, ReadOutsAndPermissionHelp) {
    using namespace SettingsSheetPresenter;
    // The gate text has three decimals, and ducking shows as a negative percent, 0.55 as -55%. NaN
    // gives a dash.
    EXPECT_EQ(gateText(0), "0.000");
    EXPECT_EQ(gateText(0.15), "0.150");
    EXPECT_EQ(gateText(0.25), "0.250");
    EXPECT_EQ(duckingText(0.55), "-55%");
    EXPECT_EQ(duckingText(0.2), "-20%");
    EXPECT_EQ(duckingText(0.85), "-85%");
    EXPECT_EQ(duckingText(kNaN), "—");
    // The granted flags follow the arguments in order. Each help body names the Linux point for
    // its permission.
    const auto buttons = permissionButtons(true, false, true, VeskLanguage::en);
    EXPECT_TRUE(buttons[0].granted);
    EXPECT_FALSE(buttons[1].granted);
    EXPECT_NE(permissionHelp(Permission::camera, false, VeskLanguage::en).body.find("\"video\" group"), std::string::npos);
    EXPECT_NE(permissionHelp(Permission::screenRecording, true, VeskLanguage::en).body.find("X11"), std::string::npos);
    EXPECT_NE(permissionHelp(Permission::microphone, false, VeskLanguage::tr).body.find("PulseAudio"), std::string::npos);
    // The Linux text for revealing a file after stopping must not mention Finder.
    EXPECT_EQ(texts(VeskLanguage::en).revealAfterStop.find("Finder"), std::string::npos);
}
