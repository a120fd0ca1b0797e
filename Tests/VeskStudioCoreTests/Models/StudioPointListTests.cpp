// The stroke's point list: a value whose copies never see each other's changes,
// while a copy and a longer stroke share everything they have in common.
#include "StudioCanvasAnnotation.h"
#include "StudioPointList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

StudioPointList pointsUpTo(std::size_t n) {
    StudioPointList list;
    for (std::size_t i = 0; i < n; ++i) list.push_back({static_cast<double>(i), -static_cast<double>(i)});
    return list;
}

bool holdsSequence(const StudioPointList& list, std::size_t n) {
    if (list.size() != n) return false;
    std::size_t i = 0;
    for (const StudioPoint& p : list) {
        if (p.x != static_cast<double>(i) || p.y != -static_cast<double>(i)) return false;
        ++i;
    }
    return i == n;
}

} // namespace

TEST(StudioPointList, ReadsLikeAVectorAcrossChunkEdges) {
    const std::size_t C = StudioPointList::chunkCapacity;
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, C - 1, C, C + 1, 3 * C + 7}) {
        SCOPED_TRACE(n);
        const StudioPointList list = pointsUpTo(n);
        EXPECT_TRUE(holdsSequence(list, n));
        EXPECT_EQ(list.empty(), n == 0);
        EXPECT_EQ(list.chunkCount(), (n + C - 1) / C);
        const auto v = list.toVector();
        ASSERT_EQ(v.size(), n);
        if (n > 0) {
            EXPECT_EQ(list.front(), v.front());
            EXPECT_EQ(list.back(), v.back());
            EXPECT_EQ(list[n / 2], v[n / 2]);
        }
        EXPECT_EQ(StudioPointList(v), list);
    }
    EXPECT_EQ((StudioPointList{{0.1, 0.2}, {0.3, 0.4}}).toVector(),
              (std::vector<StudioPoint>{{0.1, 0.2}, {0.3, 0.4}}));
}

TEST(StudioPointList, AppendingToACopySharesWhatCameBeforeAndChangesNoOtherCopy) {
    const std::size_t C = StudioPointList::chunkCapacity;
    const StudioPointList original = pointsUpTo(5000);
    StudioPointList longer = original;
    longer.push_back({5000, -5000});
    EXPECT_TRUE(holdsSequence(original, 5000));
    EXPECT_TRUE(holdsSequence(longer, 5001));
    // Every chunk is shared, the partly filled last one included: nothing was copied.
    for (std::size_t c = 0; c < original.chunkCount(); ++c) EXPECT_TRUE(longer.sharesChunkWith(original, c)) << c;

    // A second copy of the original appends where `longer` already did: it goes on in
    // a copy of that one chunk, and neither sees the other's point.
    StudioPointList other = original;
    other.push_back({-1, -1});
    EXPECT_EQ(other.back(), (StudioPoint{-1, -1}));
    EXPECT_EQ(longer.back(), (StudioPoint{5000, -5000}));
    EXPECT_TRUE(holdsSequence(original, 5000));
    const std::size_t last = original.chunkCount() - 1;
    EXPECT_FALSE(other.sharesChunkWith(original, last));
    EXPECT_TRUE(other.sharesChunkWith(original, last - 1));
    EXPECT_NE(other, longer);

    // Lists that start a fresh chunk share all the full ones before it.
    StudioPointList full = pointsUpTo(2 * C);
    StudioPointList next = full;
    next.push_back({1, 1});
    EXPECT_TRUE(next.sharesChunkWith(full, 0));
    EXPECT_TRUE(next.sharesChunkWith(full, 1));
    EXPECT_EQ(full.size(), 2 * C);
}

TEST(StudioPointList, WritingAnElementCopiesOnlyItsChunkWhenShared) {
    const StudioPointList original = pointsUpTo(300);
    StudioPointList edited = original;
    edited[1] = {9, 9};        // an arrow's moving end point
    edited.back() = {7, 7};
    EXPECT_TRUE(holdsSequence(original, 300));
    EXPECT_EQ(edited[1], (StudioPoint{9, 9}));
    EXPECT_EQ(edited[299], (StudioPoint{7, 7}));
    EXPECT_FALSE(edited.sharesChunkWith(original, 0));
    EXPECT_TRUE(edited.sharesChunkWith(original, 1));
    EXPECT_NE(edited, original);

    // A list nobody shares is written in place.
    StudioPointList alone = pointsUpTo(3);
    alone[0] = {5, 5};
    EXPECT_EQ(alone.front(), (StudioPoint{5, 5}));

    StudioPointList cleared = original;
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(original.size(), 300u);
}

TEST(StudioPointList, EqualityComparesPointsNotStorage) {
    StudioPointList a = pointsUpTo(200);
    StudioPointList b = pointsUpTo(200);   // same points, other chunks
    EXPECT_EQ(a, b);
    b[150] = {0, 0};
    EXPECT_NE(a, b);
    EXPECT_NE(pointsUpTo(10), pointsUpTo(11));
    EXPECT_EQ(StudioPointList(), StudioPointList(std::vector<StudioPoint>{}));
}

// The render thread reads its copy while the main thread goes on drawing: the copy
// must keep exactly what it had (ASan and the sanitizers watch the memory).
TEST(StudioPointList, ACopyOnAnotherThreadStaysWhatItWasWhileTheStrokeGrows) {
    StudioPointList stroke = pointsUpTo(1000);
    const StudioPointList snapshot = stroke;
    std::atomic<bool> drawing{true};
    std::atomic<bool> stable{true};
    std::thread reader([&] {
        while (drawing) {
            if (!holdsSequence(snapshot, 1000)) stable = false;
        }
    });
    for (std::size_t i = 1000; i < 5000; ++i) {
        StudioPointList next = stroke;   // the controller's copy-and-set
        next.push_back({static_cast<double>(i), -static_cast<double>(i)});
        stroke = std::move(next);
    }
    drawing = false;
    reader.join();
    EXPECT_TRUE(stable);
    EXPECT_TRUE(holdsSequence(stroke, 5000));
}

TEST(StudioPointList, AnnotationsCompareByTheirPoints) {
    const auto t = StudioCanvasAnnotation::Clock::now();
    StudioCanvasAnnotation a("A", PresentationOverlayMode::freehandPen, {{0.1, 0.1}, {0.2, 0.2}}, 0xFF0000, 5,
                             std::nullopt, t);
    StudioCanvasAnnotation b = a;
    EXPECT_EQ(a, b);
    b.points.push_back({0.3, 0.3});
    EXPECT_NE(a, b);
    EXPECT_EQ(a.points.size(), 2u);
}
