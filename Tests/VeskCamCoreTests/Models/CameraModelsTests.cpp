/*
 * Checks the JSON coding of the camera and teleprompter models and the words shown for their
 * enumerations. Decoding CameraAdjustments and TeleprompterSettings is tolerant: missing keys,
 * nulls and foreign keys keep the defaults, while a wrong type or an unknown raw value throws
 * VeskJSONError. Encoding writes every field, round-trips through VeskJSON::dump, and refuses
 * non-finite numbers. TeleprompterScript decoding is strict, and the fixed sample scripts,
 * enumeration raw values, labels and symbols, and device descriptor equality are checked in turn.
 */
#include "CameraAdjustments.h"
#include "CameraDeviceDescriptor.h"
#include "CameraLookPreset.h"
#include "PortraitBackgroundMode.h"
#include "PresentationOverlayMode.h"
#include "TeleprompterScript.h"
#include "TeleprompterSettings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <set>
#include <string>

using nlohmann::json;

namespace {

// One decoding case: the JSON text, whether fromJSON should succeed, and the value expected when
// it does; expected is not used by failing rows.
struct AdjustmentsCase {
    const char* name;
    const char* text;
    bool ok;
    CameraAdjustments expected;
};

// noir and partial are defaults with only the named fields changed, so each case shows that
// fromJSON touches nothing the text leaves out.
TEST(CameraAdjustments, TolerantDecoding) {
    CameraAdjustments noir;
    noir.lookPreset = CameraLookPreset::noirMono;
    CameraAdjustments partial;
    partial.isMirrored = false;
    partial.saturation = 2;
    partial.lowerThirdName = "Aylin";
    const AdjustmentsCase cases[] = {
        {"empty object is the default", "{}", true, {}},
        {"foreign keys are ignored", R"({"lookPreset":"noirMono","fontSize":30})", true, noir},
        {"null keeps the default", R"({"lookPreset":null,"saturation":null})", true, {}},
        {"only given fields change", R"({"isMirrored":false,"saturation":2,"lowerThirdName":"Aylin"})", true, partial},
        {"raw values are case-sensitive", R"({"lookPreset":"NoirMono"})", false, {}},
        {"misspelled look", R"({"lookPreset":"noir"})", false, {}},
        {"wrong type for a boolean", R"({"isMirrored":"yes"})", false, {}},
        {"wrong type for a number", R"({"exposureEV":"0.5"})", false, {}},
        {"bad background mode", R"({"portraitBackgroundMode":"blur"})", false, {}},
        {"not an object", "[]", false, {}},
        {"a bare string", R"("natural")", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // json::parse must succeed on every row, so only fromJSON is expected to fail.
        auto j = json::parse(c.text);
        if (c.ok) EXPECT_EQ(CameraAdjustments::fromJSON(j), c.expected);
        else EXPECT_THROW(CameraAdjustments::fromJSON(j), VeskJSONError);
    }
}

struct SettingsCase {
    const char* name;
    const char* text;
    bool ok;
    TeleprompterSettings expected;
};

TEST(TeleprompterSettings, TolerantDecoding) {
    TeleprompterSettings four;
    four.countdownSecondsBeforeStart = 4;
    TeleprompterSettings custom;
    custom.wordsPerMinute = 160;
    custom.remoteControlPort = 9000;
    custom.voicePacingEnabled = true;
    // The countdown is checked by value: 4.0 decodes as 4, while 2.5 and the string "3" fail. The
    // lookPreset key in the custom row belongs to camera adjustments and is ignored here like any
    // foreign key.
    const SettingsCase cases[] = {
        {"empty object is the default", "{}", true, {}},
        {"countdown as a string fails", R"({"countdownSecondsBeforeStart":"3"})", false, {}},
        {"countdown with a fraction fails", R"({"countdownSecondsBeforeStart":2.5})", false, {}},
        {"integral float is an integer", R"({"countdownSecondsBeforeStart":4.0})", true, four},
        {"given fields change, missing keep defaults",
         R"({"wordsPerMinute":160,"remoteControlPort":9000,"voicePacingEnabled":true,"lookPreset":"x"})", true, custom},
        {"port as a boolean fails", R"({"remoteControlPort":true})", false, {}},
        {"null is ignored", R"({"hideFromScreenShare":null})", true, {}},
        {"not an object", "42", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto j = json::parse(c.text);
        if (c.ok) EXPECT_EQ(TeleprompterSettings::fromJSON(j), c.expected);
        else EXPECT_THROW(TeleprompterSettings::fromJSON(j), VeskJSONError);
    }
    // With only a foreign key, the three booleans show their defaults: true for
    // hideFromScreenShare and false for the other two.
    auto missing = TeleprompterSettings::fromJSON(json::parse(R"({"fontSize":30})"));
    EXPECT_TRUE(missing.hideFromScreenShare);
    EXPECT_FALSE(missing.mirrorTextHorizontally);
    EXPECT_FALSE(missing.voicePacingEnabled);
}

TEST(CameraSettingsModels, EncodingWritesEveryKeyAndRoundTrips) {
    // Designated initializers must name the fields in declaration order, so this list follows the
    // struct's layout.
    CameraAdjustments a{.lookPreset = CameraLookPreset::deepSeaCinema,
                        .portraitBackgroundMode = PortraitBackgroundMode::studioDim,
                        .isMirrored = false,
                        .autoFaceFraming = false,
                        .showFramingGrid = true,
                        .showLowerThird = true,
                        .lowerThirdName = "Zeynep \"Z\" Kaya",
                        .lowerThirdTitle = "Çok / Özel",
                        .exposureEV = -1.25,
                        .warmthShift = 0.3,
                        .saturation = 0.1,
                        .contrast = 1.7,
                        .vignetteIntensity = 0,
                        .digitalZoom = 2.5,
                        .revealRecordingInFinder = true};
    json ja = a.toJSON();
    // Fifteen keys, matching the fifteen fields named above, so no field is left out of the
    // encoding.
    EXPECT_EQ(ja.size(), 15u);
    EXPECT_EQ(ja["lookPreset"], "deepSeaCinema");
    EXPECT_EQ(ja["portraitBackgroundMode"], "studioDim");
    // Round-trips through dumped text rather than the json value alone, so numbers and escaped
    // strings must survive serialisation.
    EXPECT_EQ(CameraAdjustments::fromJSON(json::parse(VeskJSON::dump(ja))), a);
    EXPECT_EQ(CameraAdjustments::fromJSON(CameraAdjustments{}.toJSON()), CameraAdjustments{});

    TeleprompterSettings s{.wordsPerMinute = 97.5, .fontSize = 31, .panelWidth = 700, .panelHeight = 180,
                           .panelOpacity = 0.5, .mirrorTextHorizontally = true, .hideFromScreenShare = false,
                           .voicePacingEnabled = true, .voiceThresholdRMS = 0.02,
                           .countdownSecondsBeforeStart = 0, .remoteControlPort = 18791};
    json js = s.toJSON();
    EXPECT_EQ(js.size(), 11u);
    // Countdown and port must be written as JSON integers, not doubles, even though wordsPerMinute
    // in the same struct holds 97.5.
    EXPECT_TRUE(js["countdownSecondsBeforeStart"].is_number_integer());
    EXPECT_TRUE(js["remoteControlPort"].is_number_integer());
    EXPECT_EQ(TeleprompterSettings::fromJSON(json::parse(VeskJSON::dump(js))), s);
}

// NaN and infinity have no JSON form, so toJSON throws instead of writing them.
TEST(CameraSettingsModels, NonFiniteNumbersAreNeverWritten) {
    CameraAdjustments a;
    a.exposureEV = std::nan("");
    EXPECT_THROW(a.toJSON(), VeskJSONError);
    TeleprompterSettings s;
    s.wordsPerMinute = INFINITY;
    EXPECT_THROW(s.toJSON(), VeskJSONError);
}

template <class E>
void expectEnumCoding(const std::vector<std::string>& rawValues) {
    auto cases = VeskJSON::allCases<E>();
    ASSERT_EQ(cases.size(), rawValues.size());
    std::set<std::string> labelsEN, labelsTR;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(rawValues[i]);
        EXPECT_EQ(VeskJSON::rawValue(cases[i]), rawValues[i]);
        EXPECT_EQ(VeskJSON::decode<E>(VeskJSON::encode(cases[i])), cases[i]);
        labelsEN.insert(labelEN(cases[i]));
        labelsTR.insert(labelTR(cases[i]));
        // Raw values are case-sensitive.
        std::string upper = rawValues[i];
        // Only the first character is upper-cased; every raw value listed begins with a lower-case
        // letter, so this always gives a different string.
        upper[0] = static_cast<char>(std::toupper(upper[0]));
        EXPECT_FALSE(VeskJSON::fromRawValue<E>(upper).has_value());
    }
    // Every case has its own label in both languages.
    EXPECT_EQ(labelsEN.size(), cases.size());
    EXPECT_EQ(labelsTR.size(), cases.size());
    EXPECT_EQ(labelsEN.count(""), 0u);
}

// fromRawValue gives an empty optional while decode throws for the same kind of unknown text.
TEST(CameraVocabulary, RawValuesInDeclarationOrder) {
    expectEnumCoding<CameraLookPreset>({"natural", "deepSeaCinema", "warmStudio", "crispDaylight", "noirMono"});
    expectEnumCoding<PortraitBackgroundMode>({"off", "softBlur", "strongBlur", "studioDim"});
    expectEnumCoding<PresentationOverlayMode>(
        {"fadingLaser", "freehandPen", "arrowTool", "highlightBox", "numberedStamp", "cursorSpotlight"});
    EXPECT_FALSE(VeskJSON::fromRawValue<PortraitBackgroundMode>("Off").has_value());
    EXPECT_THROW(VeskJSON::decode<PresentationOverlayMode>(json("laser")), VeskJSONError);
}

// Every background mode needs both short labels and a symbol, and every overlay mode a symbol; two
// exact labels are pinned, one with punctuation and one with Turkish letters.
TEST(CameraVocabulary, SymbolsAndShortLabelsAreFilled) {
    for (auto m : VeskJSON::allCases<PortraitBackgroundMode>()) {
        SCOPED_TRACE(VeskJSON::rawValue(m));
        EXPECT_STRNE(shortLabelEN(m), "");
        EXPECT_STRNE(shortLabelTR(m), "");
        EXPECT_STRNE(symbolName(m), "");
    }
    for (auto m : VeskJSON::allCases<PresentationOverlayMode>()) {
        SCOPED_TRACE(VeskJSON::rawValue(m));
        EXPECT_STRNE(symbolName(m), "");
    }
    EXPECT_STREQ(labelEN(PresentationOverlayMode::numberedStamp), "Step Stamp (1,2,3)");
    EXPECT_STREQ(labelTR(CameraLookPreset::crispDaylight), "Net Gün Işığı");
}

struct ScriptCase {
    const char* name;
    const char* text;
    bool ok;
};

// A script needs all four keys with the right types: the id must be a UUID in either letter case,
// and updatedAt must be an ISO-8601 string, not a number.
TEST(TeleprompterScript, StrictDecoding) {
    const ScriptCase cases[] = {
        {"complete", R"({"id":"A1B2C3D4-0000-4000-8000-000000000001","title":"T","body":"B","updatedAt":"2025-03-01T09:30:00Z"})", true},
        {"lower-case id", R"({"id":"a1b2c3d4-0000-4000-8000-000000000001","title":"T","body":"B","updatedAt":"2025-03-01T09:30:00Z"})", true},
        {"no updatedAt", R"({"id":"A1B2C3D4-0000-4000-8000-000000000001","title":"T","body":"B"})", false},
        {"null title", R"({"id":"A1B2C3D4-0000-4000-8000-000000000001","title":null,"body":"B","updatedAt":"2025-03-01T09:30:00Z"})", false},
        {"not a UUID", R"({"id":"script-1","title":"T","body":"B","updatedAt":"2025-03-01T09:30:00Z"})", false},
        {"date not ISO-8601", R"({"id":"A1B2C3D4-0000-4000-8000-000000000001","title":"T","body":"B","updatedAt":"yesterday"})", false},
        {"date as a number", R"({"id":"A1B2C3D4-0000-4000-8000-000000000001","title":"T","body":"B","updatedAt":762514200})", false},
        {"body as a number", R"({"id":"A1B2C3D4-0000-4000-8000-000000000001","title":"T","body":7,"updatedAt":"2025-03-01T09:30:00Z"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto j = json::parse(c.text);
        if (c.ok) {
            auto s = TeleprompterScript::fromJSON(j);
            // Both successful rows, the lower-case one included, must yield the upper-case id.
            EXPECT_EQ(s.id, "A1B2C3D4-0000-4000-8000-000000000001");
            EXPECT_EQ(VeskISO8601::format(s.updatedAt), "2025-03-01T09:30:00Z");
            EXPECT_EQ(TeleprompterScript::fromJSON(s.toJSON()), s);
        } else {
            EXPECT_THROW(TeleprompterScript::fromJSON(j), VeskJSONError);
        }
    }
    // One bad element fails the whole list.
    auto list = json::parse(R"([
        {"id":"A1B2C3D4-0000-4000-8000-000000000001","title":"T","body":"B","updatedAt":"2025-03-01T09:30:00Z"},
        {"id":"A1B2C3D4-0000-4000-8000-000000000002","title":"T","body":"B"}])");
    // Decoding a vector has no tolerance for bad elements: the second script lacks updatedAt, so
    // the whole list throws.
    EXPECT_THROW(VeskJSON::decode<std::vector<TeleprompterScript>>(list), VeskJSONError);
}

TEST(TeleprompterScript, SampleScriptsKeepTheirIdentity) {
    // sampleScripts returns a reference to a fixed list of two. Ids and titles are pinned, and
    // each body must begin with its greeting.
    const auto& samples = TeleprompterScript::sampleScripts();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].id, "22222222-2222-4222-8222-222222222201");
    EXPECT_EQ(samples[0].title, "Product Demo Intro");
    // rfind from position 0 returning 0 means the body begins with that text.
    EXPECT_EQ(samples[0].body.rfind("Welcome everyone!", 0), 0u);
    EXPECT_EQ(samples[1].id, "22222222-2222-4222-8222-222222222202");
    EXPECT_EQ(samples[1].title, "Türkçe Sunum Açılışı");
    EXPECT_EQ(samples[1].body.rfind("Herkese merhaba!", 0), 0u);
    for (const auto& s : samples) {
        SCOPED_TRACE(s.title);
        // Three paragraphs separated by blank lines.
        size_t first = s.body.find("\n\n");
        ASSERT_NE(first, std::string::npos);
        size_t second = s.body.find("\n\n", first + 2);
        ASSERT_NE(second, std::string::npos);
        // Exactly two blank-line separators make three paragraphs, so a third search after the
        // second one must find nothing.
        EXPECT_EQ(s.body.find("\n\n", second + 2), std::string::npos);
        // The sample dates must lie within ten minutes before the time of this check.
        EXPECT_LT(std::chrono::system_clock::now() - s.updatedAt, std::chrono::minutes(10));
    }
    // Built once: the same dates on every call.
    EXPECT_EQ(TeleprompterScript::sampleScripts()[0].updatedAt, samples[0].updatedAt);
}

TEST(CameraDeviceDescriptor, EqualityCoversBothFields) {
    // Two descriptors that differ only in the second field must compare unequal, so equality takes
    // both fields into account.
    EXPECT_NE((CameraDeviceDescriptor{"usb-cam", "Front"}), (CameraDeviceDescriptor{"usb-cam", "Back"}));
    EXPECT_EQ((CameraDeviceDescriptor{"usb-cam", "Front"}), (CameraDeviceDescriptor{"usb-cam", "Front"}));
}

} // namespace
