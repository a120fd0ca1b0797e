/*
 * Checks the overlay renderer's image cache through its drawing calls, cacheKeys and hitRate. Each
 * call forms a text key from what its pixels depend on. It either reuses the stored image or draws
 * and stores a new one, counting a hit or a miss. The store keeps at most 96 keys and drops them
 * in the order first stored, whatever was hit since. The tests pin the key formats, separator
 * escaping, the hit-rate arithmetic, and that concurrent callers keep the bound and unique keys.
 */
#include "OverlayTestSupport.h"
#include "StudioOverlayRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

const StudioRect card{0, 0, 320, 90};

bool hasKey(const StudioOverlayRenderer& r, const std::string& key) {
    const auto keys = r.cacheKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TEST(OverlayCache, HitRateStartsAtOneAndCountsHitsAndMissesAcrossClears) {
    StudioOverlayRenderer renderer;
    // With no lookups yet, the rate is 1.0.
    EXPECT_DOUBLE_EQ(renderer.hitRate(), 1.0);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(renderer.lowerThird("Ada", "Host", 0xFF647C, card));
    // Four identical calls make one miss and three hits: 3 / 4 = 0.75.
    EXPECT_DOUBLE_EQ(renderer.hitRate(), 0.75);

    renderer.clearCache();
    EXPECT_TRUE(renderer.cacheKeys().empty());
    // Clearing drops the images but keeps the counters, so the redraw adds a miss: 3 / 5 = 0.6.
    EXPECT_DOUBLE_EQ(renderer.hitRate(), 0.75);
    // After a clear the same overlay is drawn again: a miss.
    ASSERT_TRUE(renderer.lowerThird("Ada", "Host", 0xFF647C, card));
    EXPECT_DOUBLE_EQ(renderer.hitRate(), 0.6);
}

TEST(OverlayCache, EvictsInFirstStoredOrderEvenWhenTheOldestKeyWasJustHit) {
    StudioOverlayRenderer renderer;
    // Widths 10 through 105 fill all 96 slots with distinct keys.
    for (int i = 0; i < 96; ++i) ASSERT_TRUE(renderer.shapeMask({10.0 + i, 10}, CameraMaskShape::circle, 0));
    const std::string first = "mask|circle|10x10|0";
    ASSERT_TRUE(hasKey(renderer, first));
    ASSERT_TRUE(renderer.shapeMask({10, 10}, CameraMaskShape::circle, 0));   // a hit, does not refresh its place
    ASSERT_TRUE(renderer.shapeMask({500, 10}, CameraMaskShape::circle, 0));  // the 97th key

    const auto keys = renderer.cacheKeys();
    EXPECT_EQ(keys.size(), 96u);
    EXPECT_FALSE(hasKey(renderer, first));
    // The 97th key pushed out the width-10 key even though it had just been hit. That leaves width
    // 11 at the front and the new key at the back, so eviction is first in, first out.
    EXPECT_EQ(keys.front(), "mask|circle|11x10|0");
    EXPECT_EQ(keys.back(), "mask|circle|500x10|0");
}

struct KeyCase {
    const char* what;
    std::function<void(StudioOverlayRenderer&)> draw;
    std::string key;
};

TEST(OverlayCache, KeysHoldWhatThePixelsDependOn) {
    const auto t0 = BroadcastAlertEvent::Clock::now();
    // Sizes round half away from zero, with a 2x2 minimum. A mask radius rounds, while border
    // radius and width are cut toward zero. Colours appear in decimal, so 0xFF0000 becomes
    // 16711680. The placeholder names a size only when given a height. The alert key holds id and
    // size but not time. Text separators are escaped with a backslash.
    const std::vector<KeyCase> cases = {
        {"backdrop", [](auto& r) { r.gradientBackdrop(StudioBackdropTheme::deepViolet, {0, 0, 1920, 1080}); },
         "bg|deepViolet|1920x1080"},
        {"tiny destination becomes 2x2",
         [](auto& r) { r.gradientBackdrop(StudioBackdropTheme::pitchBlack, {5, 5, 0.4, 0.4}); }, "bg|pitchBlack|2x2"},
        {"sizes round halves away from zero",
         [](auto& r) { r.gradientBackdrop(StudioBackdropTheme::cyberNeon, {0, 0, 100.5, 99.49}); },
         "bg|cyberNeon|101x99"},
        {"mask radius rounds", [](auto& r) { r.shapeMask({100, 80}, CameraMaskShape::roundedRect, 12.5); },
         "mask|roundedRect|100x80|13"},
        {"border radius and width cut toward zero",
         [](auto& r) { r.borderOverlay({100, 80}, CameraMaskShape::hexagon, 12.9, 3.7, 0xFF0000); },
         "border|hexagon|100x80|12|3|16711680"},
        {"camera placeholder has no size", [](auto& r) { r.cameraPlaceholderBackdrop(0x5CC4FF); },
         "cam-ph-v2|6079743"},
        {"a taller camera placeholder names its size", [](auto& r) { r.cameraPlaceholderBackdrop(0x5CC4FF, 1391); },
         "cam-ph-v2|6079743|640x1391"},
        {"placeholder card",
         [](auto& r) { r.placeholderCard("Display", "Screen", 0x3EE6A8, {0, 0, 400, 225}, true); },
         "ph|Display|Screen|4122280|true|400x225"},
        {"timer keeps the label's case", [](auto& r) { r.timerCard("break", 59, 0xFFB84D, card); },
         "tm|break|00:59|16758861|320x90"},
        {"keystrokes: last four", [](auto& r) { r.keystrokeHUD({"A", "B", "C", "D", "E"}, 1, card); },
         "keys|B   C   D   E|1|320x90"},
        {"alert id fixes the banner",
         [t0](auto& r) {
             r.alertBanner(BroadcastAlertEvent("ID-1", AlertStyleKind::question, "Q", "S", t0, 4), {1920, 1080},
                           t0 + std::chrono::milliseconds(500));
         },
         "alert|ID-1|720x112"},
        {"separators inside texts are escaped", [](auto& r) { r.lowerThird("a|b", "c", 7, card); },
         "lt|a\\|b|c|7|320x90"},
    };
    for (const auto& c : cases) {
        // A fresh renderer per case makes its single key the one this call stored.
        StudioOverlayRenderer renderer;
        c.draw(renderer);
        const auto keys = renderer.cacheKeys();
        ASSERT_EQ(keys.size(), 1u) << c.what;
        EXPECT_EQ(keys.front(), c.key) << c.what;
    }
}

TEST(OverlayCache, TextsWithSeparatorsNeverShareAKey) {
    // ("a|b", "c") and ("a", "b|c") show different pictures; with plain joining they
    // would share "a|b|c" and the second card would show the first one's texts.
    struct Pair {
        std::string name1, sub1, name2, sub2;
    };
    // Each pair would join to the same text, but escaping the backslash as well as the bar keeps
    // them apart: two keys, two misses, and a hit rate of 0.
    for (const Pair& p : {Pair{"a|b", "c", "a", "b|c"}, Pair{"a\\", "|b", "a", "\\|b"}, Pair{"x|", "", "x", "|"}}) {
        StudioOverlayRenderer renderer;
        auto one = renderer.lowerThird(p.name1, p.sub1, 0xFFFFFF, card);
        auto two = renderer.lowerThird(p.name2, p.sub2, 0xFFFFFF, card);
        ASSERT_TRUE(one && two);
        EXPECT_EQ(renderer.cacheKeys().size(), 2u) << p.name1 << " / " << p.sub1;
        EXPECT_DOUBLE_EQ(renderer.hitRate(), 0.0);
        EXPECT_NE(one->image.cacheKey(), two->image.cacheKey());
    }
    StudioOverlayRenderer renderer;
    ASSERT_TRUE(renderer.textBanner("a|b", "c", 1, card));
    ASSERT_TRUE(renderer.textBanner("a", "b|c", 1, card));
    ASSERT_TRUE(renderer.placeholderCard("a|b", "c", 1, card, false));
    ASSERT_TRUE(renderer.placeholderCard("a", "b|c", 1, card, false));
    EXPECT_EQ(renderer.cacheKeys().size(), 4u);
}

TEST(OverlayCache, SameContentAtAnotherPlaceSharesOneImage) {
    StudioOverlayRenderer renderer;
    auto a = renderer.lowerThird("Ada", "Host", 0xFF647C, {10, 20, 320, 90});
    auto b = renderer.lowerThird("Ada", "Host", 0xFF647C, {700, 400, 320, 90});
    ASSERT_TRUE(a && b);
    // Position is not part of the key, so both calls share one image and only extent carries the
    // place.
    EXPECT_EQ(a->image.cacheKey(), b->image.cacheKey());
    EXPECT_EQ(a->extent, (StudioRect{10, 20, 320, 90}));
    EXPECT_EQ(b->extent, (StudioRect{700, 400, 320, 90}));
    EXPECT_EQ(renderer.cacheKeys().size(), 1u);
}

TEST(OverlayCache, ConcurrentCallersKeepTheBoundAndEveryKeyOnce) {
    StudioOverlayRenderer renderer;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&renderer, t] {
            for (int i = 0; i < 60; ++i) {
                // Widths 8 + (i + 7t) mod 120 give up to 120 distinct keys, more than 96, so some
                // threads evict while others insert. For example, t = 1 and i = 0 give width 15.
                renderer.shapeMask({8.0 + (i + t * 7) % 120, 8}, CameraMaskShape::roundedRect, 2);
                (void)renderer.hitRate();
            }
        });
    for (auto& t : threads) t.join();
    auto keys = renderer.cacheKeys();
    EXPECT_LE(keys.size(), 96u);
    std::sort(keys.begin(), keys.end());
    // After sorting, any duplicate key sits next to its twin, where adjacent_find would find it.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

} // namespace
