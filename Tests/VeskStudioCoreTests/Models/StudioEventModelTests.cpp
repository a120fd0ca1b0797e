/*
 * Tests the smaller event models. It covers the built-in sound pads and their strict JSON coding,
 * and the expiry rule of broadcast alerts. It also covers chapter markers, whose constructor and
 * decoder treat time differently, health readings with an optional GPU temperature, and the
 * equality and fixed fields of canvas annotations. Invalid JSON is made by editing one key of a
 * valid encoding with ModelTest::with, and each such case must throw VeskJSONError.
 */
#include "BroadcastAlertEvent.h"
#include "ChapterMarker.h"
#include "ModelTestSupport.h"
#include "SoundPadItem.h"
#include "StudioCanvasAnnotation.h"
#include "StudioHealthMetrics.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

namespace {

using ModelTest::with;
using namespace std::chrono_literals;

// ---- sound pads ------------------------------------------------------------

TEST(SoundPadItem, DefaultPads) {
    struct Row {
        const char* id;
        const char* en;
        const char* tr;
        const char* symbol;
        std::uint32_t colour;
        BuiltInSoundEffect effect;
    };
    const Row rows[] = {
        {"55555555-5555-4555-8555-555555555501", "GG Fanfare", "GG Zafer", "trophy.fill", 0xFFB84D,
         BuiltInSoundEffect::ggFanfare},
        {"55555555-5555-4555-8555-555555555502", "Hype Horn", "Hype Korna", "megaphone.fill", 0xFF647C,
         BuiltInSoundEffect::hypeHorn},
        {"55555555-5555-4555-8555-555555555503", "Level Up", "Seviye Atla", "sparkles", 0x3EE6A8,
         BuiltInSoundEffect::levelUp},
        {"55555555-5555-4555-8555-555555555504", "Quiz Ding", "Doğru Cevap", "checkmark.seal.fill", 0x5CC4FF,
         BuiltInSoundEffect::quizCorrect},
        {"55555555-5555-4555-8555-555555555505", "Buzzer", "Uyarı Sesi", "exclamationmark.triangle.fill", 0xF472D0,
         BuiltInSoundEffect::buzzer},
        {"55555555-5555-4555-8555-555555555506", "Scene Whoosh", "Geçiş Efekti", "wind", 0xA98BFF,
         BuiltInSoundEffect::whooshTransition},
    };
    // defaultPads returns a reference, and the address check below shows each call hands back the
    // same list. The loop checks six pads in a fixed order, none with a custom audio file.
    const auto& pads = SoundPadItem::defaultPads();
    ASSERT_EQ(pads.size(), std::size(rows));
    for (size_t i = 0; i < pads.size(); ++i) {
        EXPECT_EQ(pads[i], SoundPadItem(rows[i].id, rows[i].en, rows[i].tr, rows[i].symbol, rows[i].colour,
                                        rows[i].effect));
        EXPECT_FALSE(pads[i].customAudioPath.has_value());
    }
    EXPECT_EQ(&SoundPadItem::defaultPads(), &pads);

    auto json = pads[0].toJSON();
    // An absent optional is left out of the JSON rather than written as null.
    EXPECT_FALSE(json.contains("customAudioPath"));
    // Colours are written as plain integers: 0xFFB84D is 16758861.
    EXPECT_EQ(json["colorHex"], 16758861);
    EXPECT_EQ(json["id"], "55555555-5555-4555-8555-555555555501");
}

TEST(SoundPadItem, StrictCoding) {
    SoundPadItem custom("0a0b0c0d-1111-4222-8333-444455556666", "Applause", "Alkış", "hands.clap", 0x123456,
                        BuiltInSoundEffect::customFile, "/home/ada/Music/applause.wav");
    auto json = custom.toJSON();
    auto back = SoundPadItem::fromJSON(json);
    EXPECT_EQ(back, custom);
    // The id was given in lower case and comes back upper case, yet the pads still compare equal.
    EXPECT_EQ(back.id(), "0A0B0C0D-1111-4222-8333-444455556666");

    // A customFile pad may decode without a path; the effect and the path are not checked against
    // each other.
    auto noPath = SoundPadItem::fromJSON(with(json, "customAudioPath", std::nullopt));
    EXPECT_EQ(noPath.effect, BuiltInSoundEffect::customFile);
    EXPECT_FALSE(noPath.customAudioPath.has_value());

    const std::pair<const char*, VeskJSONValue> bad[] = {
        {"unknown effect", with(json, "effect", "airHorn")},
        {"id not a UUID", with(json, "id", "pad-1")},
        {"colour negative", with(json, "colorHex", -1)},
        {"colour past 32 bits", with(json, "colorHex", 4294967296LL)},
        {"colour as text", with(json, "colorHex", "0x123456")},
        {"missing Turkish title", with(json, "titleTR", std::nullopt)},
    };
    for (const auto& [why, j] : bad) {
        SCOPED_TRACE(why);
        EXPECT_THROW(SoundPadItem::fromJSON(j), VeskJSONError);
    }
}

// ---- alerts, chapters, health ------------------------------------------------

TEST(BroadcastAlertEvent, ExpiresStrictlyAfterItsDuration) {
    const auto t = BroadcastAlertEvent::Clock::now();
    struct Case {
        double duration;
        std::chrono::nanoseconds after;
        bool expired;
    };
    // Expiry needs elapsed time strictly greater than the duration: a 4 s alert is still live at 4
    // s but not at 4.001 s, and a time before creation never counts. A NaN duration behaves like
    // zero and expires 1 ms later, while an infinite one holds even after 1000 hours.
    const Case cases[] = {
        {4, 4s, false}, {4, 4001ms, true}, {4, 0s, false}, {4, -1s, false},
        {0, 0s, false}, {0, 1ns, true},    {0.5, 499ms, false},
        // A broken duration must not keep the banner up forever.
        {std::numeric_limits<double>::quiet_NaN(), 0s, false},
        {std::numeric_limits<double>::quiet_NaN(), 1ms, true},
        {std::numeric_limits<double>::infinity(), 1000h, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << "s after " << c.after.count() << "ns");
        BroadcastAlertEvent alert("5C0F6A52-0E55-4A39-9A4D-3D5F2A1B7C10", AlertStyleKind::subscriber, "New member",
                                  "Welcome!", t, c.duration);
        EXPECT_EQ(alert.isExpired(t + c.after), c.expired);
    }
    EXPECT_EQ(accentHex(AlertStyleKind::replaySaved), 0xFFB84Du);
    EXPECT_STREQ(symbolName(AlertStyleKind::question), "questionmark.bubble.fill");
}

TEST(ChapterMarker, ConstructorKeepsTimeNonNegativeButDecodingDoesNot) {
    const std::pair<double, double> cases[] = {
        {-3, 0}, {12.5, 12.5}, {0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [in, want] : cases) {
        ChapterMarker m("5C0F6A52-0E55-4A39-9A4D-3D5F2A1B7C10", in, "Intro", "Lesson", true);
        EXPECT_EQ(m.timestampSeconds, want) << in;
    }
    ChapterMarker m("5c0f6a52-0e55-4a39-9a4d-3d5f2a1b7c10", 61.25, "Q&A", "Just Chatting", false);
    auto json = m.toJSON();
    // The lower-case id given to the constructor is encoded in upper case.
    EXPECT_EQ(json["id"], "5C0F6A52-0E55-4A39-9A4D-3D5F2A1B7C10");
    EXPECT_EQ(ChapterMarker::fromJSON(json), m);
    EXPECT_EQ(ChapterMarker::fromJSON(with(json, "timestampSeconds", -4)).timestampSeconds, -4);

    const std::pair<const char*, VeskJSONValue> bad[] = {
        {"missing title", with(json, "title", std::nullopt)},
        {"id not a UUID", with(json, "id", "chapter-1")},
        {"time as text", with(json, "timestampSeconds", "61")},
        {"auto as number", with(json, "isAutoGenerated", 0)},
    };
    for (const auto& [why, j] : bad) {
        SCOPED_TRACE(why);
        EXPECT_THROW(ChapterMarker::fromJSON(j), VeskJSONError);
    }
}

TEST(StudioHealthMetrics, AbsentTemperatureDiffersFromZero) {
    // Only the GPU temperature varies between readings; an absent reading must compare unequal to
    // a reading of 0.
    auto reading = [](std::optional<double> gpu) {
        return StudioHealthMetrics(30, 8.5, 0.9, 0, 12, 55, gpu, 6000, 30, 120.5, true, false);
    };
    EXPECT_EQ(reading(std::nullopt), reading(std::nullopt));
    EXPECT_NE(reading(std::nullopt), reading(0.0));
    EXPECT_EQ(reading(61.0), reading(61.0));
}

// ---- annotations -------------------------------------------------------------

TEST(StudioCanvasAnnotation, EqualityAndValueSemantics) {
    const auto t = StudioCanvasAnnotation::Clock::now();
    StudioCanvasAnnotation a("5C0F6A52-0E55-4A39-9A4D-3D5F2A1B7C10", PresentationOverlayMode::freehandPen,
                             {{0.1, 0.2}, {0.3, 0.4}}, 0xFF647C, 4, std::nullopt, t);
    // Equality follows point order, point count, whether stepNumber is set at all (nullopt differs
    // from 0), and the creation time, which is moved by 1 ms below.
    auto swapped = a;
    std::swap(swapped.points[0], swapped.points[1]);
    EXPECT_NE(a, swapped);

    auto stamped = a;
    stamped.stepNumber = 0;
    EXPECT_NE(a, stamped);

    auto copy = a;
    copy.points.push_back({0.9, 0.9});
    // Each copy owns its point list, so growing one leaves the original at two points.
    EXPECT_EQ(a.points.size(), 2u);
    EXPECT_NE(a, copy);

    StudioCanvasAnnotation later(a.id(), a.mode(), a.points, a.colorHex, a.lineWidth, a.stepNumber, t + 1ms);
    EXPECT_NE(a, later);
    EXPECT_EQ(a, StudioCanvasAnnotation(a.id(), a.mode(), a.points, a.colorHex, a.lineWidth, a.stepNumber, t));

    // Tool, identity and start time are fixed once made.
    static_assert(!std::is_assignable_v<decltype((a.id())), std::string>);
    static_assert(std::is_same_v<decltype(a.mode()), PresentationOverlayMode>);
}

} // namespace
