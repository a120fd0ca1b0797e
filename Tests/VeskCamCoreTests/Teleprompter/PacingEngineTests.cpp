/*
 * Checks TeleprompterPacingEngine's static helpers against fixed tables: word counting over
 * Unicode white space, reading time, scroll speed and progress with their clamps. It also drives
 * the voice gate step by step, where the hold time carries over from one call to the next.
 */
#include "TeleprompterPacingEngine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Engine = TeleprompterPacingEngine;

TEST(TeleprompterPacing, WordCount) {
    struct Case { const char* name; std::string text; long words; };
    const Case cases[] = {
        {"empty", "", 0},
        {"only white space", " \t\n\r\n  ", 0},
        {"runs of spaces, tabs and blank lines", "  hello \t\t\n\n\r\n  world \n", 2},
        {"no white space", "Merhaba,dünya!", 1},
        {"non-breaking and ideographic spaces separate", "a\u00A0b\u3000c\u2028d", 4},
        {"next line and paragraph separators", "one\u0085two\u2029three", 3},
        {"Turkish text", "Herkese merhaba! Bugün başlıyoruz.", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Engine::wordCount(c.text), c.words);
    }
}

// Gives n words, each followed by one space, so the expected count is exactly n.
std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "word ";
    return s;
}

TEST(TeleprompterPacing, ReadingTimeRaisesSlowPacesTo40) {
    // 270 words at 135 a minute take 2 minutes; at 20 the pace is raised to 40, giving 270 / 40 *
    // 60 = 405 seconds.
    EXPECT_DOUBLE_EQ(Engine::estimatedReadingSeconds(words(270), 135), 120);
    EXPECT_DOUBLE_EQ(Engine::estimatedReadingSeconds(words(270), 20), 405);
    EXPECT_DOUBLE_EQ(Engine::estimatedReadingSeconds("", 135), 0);
}

TEST(TeleprompterPacing, ScrollVelocity) {
    struct Case { const char* name; double wpm, font, panel, expected; };
    // line height * (wpm / 60) / words per line, with the clamps applied
    auto v = [](double wpm, double font, double usable) {
        double cpl = usable / (font * 0.54);
        double wpl = cpl >= 18 ? std::max(cpl / 5.6, 3.0) : 18.0 / 5.6;
        return font * 1.42 * (wpm / 60) / wpl;
    };
    const Case cases[] = {
        {"defaults", 135, 24, 560, 10.869},
        {"font below 14 uses 14", 135, 8, 560, v(135, 14, 512)},
        {"pace above 320 uses 320", 400, 24, 560, v(320, 24, 512)},
        {"pace below 50 uses 50", 10, 24, 560, v(50, 24, 512)},
        {"narrow panel uses 240 points", 135, 24, 100, v(135, 24, 240)},
        {"large font in a narrow panel", 135, 56, 200, 56 * 1.42 * (135.0 / 60) / 3.2142857142857144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Engine::scrollVelocityPointsPerSecond(c.wpm, c.font, c.panel), c.expected, 5e-4);
    }
}

TEST(TeleprompterPacing, Progress) {
    struct Case { const char* name; double offset; std::string text; double expected; };
    // This is the scroll distance of the whole 270-word script, its speed times its 120-second
    // reading time, so half of it should read as 0.5.
    const double total = Engine::scrollVelocityPointsPerSecond(135, 24, 560) * 120;   // 270 words
    const Case cases[] = {
        {"empty script: the offset itself", 0.4, "", 0.4},
        {"empty script, offset past one", 5, "", 1},
        {"negative offset", -3, words(270), 0},
        {"halfway", total / 2, words(270), 0.5},
        {"past the end", total * 2, words(270), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Engine::estimatedProgress(c.offset, c.text, 135, 24, 560), c.expected, 1e-12);
    }
}

TEST(TeleprompterPacing, VoiceGate) {
    // Each step: level, threshold, seconds since the previous step -> gate afterwards.
    struct Step { double level, threshold, dt; bool open; };
    struct Case { const char* name; std::vector<Step> steps; };
    const Case cases[] = {
        {"quiet never opens a closed gate", {{0.01, 0.045, 5, false}, {0.0, 0.045, 5, false}}},
        {"threshold below 0.005 uses 0.005", {{0.004, 0.001, 0, false}, {0.005, 0.001, 0, true}}},
        {"threshold above 0.5 uses 0.5", {{0.49, 0.8, 0, false}, {0.5, 0.8, 0, true}}},
        {"holds through short pauses, closes at 0.55 s",
         {{0.1, 0.045, 0, true}, {0.0, 0.045, 0.2, true}, {0.0, 0.045, 0.2, true}, {0.0, 0.045, 0.2, false}}},
        {"speech restarts the hold",
         {{0.1, 0.045, 0, true}, {0.0, 0.045, 0.4, true}, {0.2, 0.045, 0.1, true}, {0.0, 0.045, 0.4, true},
          {0.0, 0.045, 0.2, false}}},
        {"negative time adds nothing", {{0.1, 0.045, 0, true}, {0.0, 0.045, -10, true}, {0.0, 0.045, 0.5, true}}},
        {"closed gate accumulates nothing",
         {{0.0, 0.045, 10, false}, {0.1, 0.045, 0, true}, {0.0, 0.045, 0.5, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& s = c.steps[i];
            EXPECT_EQ(engine.evaluateVoiceGate(s.level, s.threshold, s.dt), s.open);
            EXPECT_EQ(engine.isVoiceGateOpen(), s.open);
        }
    }
    // After a hold has run 0.5 s, resetGate closes the gate, and a quiet step cannot reopen it.
    Engine engine;
    engine.evaluateVoiceGate(0.3, 0.045, 0);
    engine.evaluateVoiceGate(0.0, 0.045, 0.5);
    engine.resetGate();
    EXPECT_FALSE(engine.isVoiceGateOpen());
    EXPECT_FALSE(engine.evaluateVoiceGate(0.0, 0.045, 0.1));
}

} // namespace
