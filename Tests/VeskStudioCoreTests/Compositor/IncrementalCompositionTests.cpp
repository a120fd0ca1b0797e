// A compositor that draws only what changed must give exactly the pixels of one that
// draws every frame whole, whatever is edited between frames and whichever pooled
// canvas (showing which earlier frame) the frame lands in.

#include "CompositorTestSupport.h"
#include "FrameChangeTesting.h"
#include "SceneCompositorEngine.h"
#include "StudioRowScaler.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>

using namespace CompositorTest;
using namespace std::chrono_literals;

namespace {

constexpr double W = 640, H = 360;

NormalizedLayerRect rect(double x, double y, double w, double h) {
    NormalizedLayerRect r(0, 0, 1, 1);
    r.x = x / W, r.y = y / H, r.width = w / W, r.height = h / H;
    return r;
}

// An opaque picture with detail everywhere, different for every seed.
QImage picture(int w, int h, int seed) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) row[x] = qRgb((x * 3 + seed * 29) & 255, (y * 5 + seed * 11) & 255, (x + y + seed * 7) & 255);
    }
    return image;
}

StudioCanvasAnnotation stroke(const std::string& id, double y, Clock::time_point at) {
    return StudioCanvasAnnotation(id, PresentationOverlayMode::freehandPen, {{0.1, y}, {0.5, y + 0.1}, {0.8, y}}, 0xFFB84D,
                                  5, std::nullopt, at);
}

int differingRows(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return a.height() + 1;
    int rows = 0;
    for (int y = 0; y < a.height(); ++y) {
        const bool differs = std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(4 * a.width())) != 0;
        rows += differs;
    }
    return rows;
}

struct State {
    StudioScene scene;
    CompositorFrameInputs in;
};

StudioScene personaLikeScene() {
    return scene({
        layer(StudioSourceKind::gradientBackdrop, rect(0, 0, W, H)),
        layer(StudioSourceKind::displayCapture, rect(20, 15, 600, 330), [](auto& l) {
            l.cornerRadius = 12;
            l.borderWidth = 2;
            l.borderColorHex = 0x5CC4FF;
            l.shadowEnabled = true;
            l.fitMode = LayerFitMode::aspectFit;
        }),
        layer(StudioSourceKind::veskCam, rect(470, 200, 140, 140), [](auto& l) {
            l.cameraMaskShape = CameraMaskShape::circle;
            l.borderWidth = 4;
            l.borderColorHex = 0xF472D0;
            l.shadowEnabled = true;
        }),
        layer(StudioSourceKind::lowerThird, rect(20, 280, 280, 50), [](auto& l) { l.primaryText = "Ilka Varden"; }),
        layer(StudioSourceKind::telemetryHUD, rect(440, 12, 180, 40)),
        layer(StudioSourceKind::keystrokeHUD, rect(20, 12, 200, 36)),
    });
}

// Its screen and camera pictures, the screen vouched opaque as the capture does.
CompositorFrameInputs personaLikeInputs() {
    auto in = inputs(W, H);
    in.displayFrame = picture(1280, 720, 1);
    in.veskCamFrame = picture(320, 240, 2);
    in.screenFramesOpaque = true;
    return in;
}

StudioSourceLayer& find(StudioScene& s, StudioSourceKind kind) {
    for (auto& l : s.layers)
        if (l.kind == kind) return l;
    throw std::logic_error("no such layer");
}

} // namespace

TEST(IncrementalComposition, MatchesWholeFramesOverAnEditTable) {
    const auto t0 = Clock::time_point{} + 1h;
    State st{personaLikeScene(), inputs(W, H, t0)};
    st.in.displayFrame = picture(1280, 720, 1);
    st.in.veskCamFrame = picture(320, 240, 2);
    st.in.screenFramesOpaque = true;

    int seed = 10;
    // A new display frame that differs from the last one in `parts` only, with the
    // history a capture reports (`told`: whether it says so at all).
    struct Part {
        int first = 0, last = 0, left = 0, right = StudioRowSpans::allColumns;
    };
    auto changeDisplayRows = [&](State& s, std::vector<Part> parts, bool told = true,
                                 std::optional<Part> reported = std::nullopt) {
        QImage next = s.in.displayFrame->copy();
        for (const auto& p : parts)
            for (int y = p.first; y < p.last; ++y) {
                auto* row = reinterpret_cast<QRgb*>(next.scanLine(y));
                for (int x = p.left; x < std::min(p.right, next.width()); ++x)
                    row[x] = qRgb((x + seed * 31) & 255, (y * 7) & 255, seed & 255);
            }
        ++seed;
        StudioRowSpans rows;
        for (const auto& p : parts) rows.add(p.first, p.last, p.left, p.right);
        if (reported) rows = StudioRowSpans(), rows.add(reported->first, reported->last, reported->left, reported->right);
        if (!told) s.in.displayHistory.clear();
        s.in.displayHistory.push_back({next.cacheKey(), rows});
        s.in.displayFrame = next;
    };
    struct Edit {
        const char* what;
        std::function<void(State&)> apply;
    };
    const std::vector<Edit> edits = {
        {"nothing", [](State&) {}},
        {"new display frame", [&](State& s) { s.in.displayFrame = picture(1280, 720, ++seed); }},
        {"new camera frame", [&](State& s) { s.in.veskCamFrame = picture(320, 240, ++seed); }},
        {"display rows changed", [&](State& s) { changeDisplayRows(s, {{100, 140}}); }},
        {"display rows changed in two bands", [&](State& s) { changeDisplayRows(s, {{0, 12}, {600, 720}}); }},
        {"a part of display rows changed", [&](State& s) { changeDisplayRows(s, {{100, 140, 200, 420}}); }},
        {"display parts changed at two edges",
         [&](State& s) { changeDisplayRows(s, {{0, 12, 0, 50}, {600, 720, 1100, 1280}}); }},
        {"display parts changed in one band, far apart",
         [&](State& s) { changeDisplayRows(s, {{300, 330, 10, 40}, {310, 340, 900, 960}}); }},
        {"display rows changed, unreported", [&](State& s) { changeDisplayRows(s, {{300, 420}}, false); }},
        {"display rows changed twice between frames", [&](State& s) {
             changeDisplayRows(s, {{200, 230}});
             changeDisplayRows(s, {{500, 510}});
         }},
        {"display frame of another size", [&](State& s) { s.in.displayFrame = picture(800, 600, ++seed); }},
        {"display frame of the layer's own size", [&](State& s) { s.in.displayFrame = picture(600, 330, ++seed); }},
        {"camera moved", [](State& s) { find(s.scene, StudioSourceKind::veskCam).rect = rect(40, 180, 150, 150); }},
        {"display faded", [](State& s) { find(s.scene, StudioSourceKind::displayCapture).opacity = 0.6; }},
        {"faded display, new frame", [&](State& s) { s.in.displayFrame = picture(1280, 720, ++seed); }},
        {"display opaque again", [](State& s) { find(s.scene, StudioSourceKind::displayCapture).opacity = 1; }},
        {"lower third hidden", [](State& s) { find(s.scene, StudioSourceKind::lowerThird).isVisible = false; }},
        {"lower third shown", [](State& s) { find(s.scene, StudioSourceKind::lowerThird).isVisible = true; }},
        {"lower third text", [](State& s) { find(s.scene, StudioSourceKind::lowerThird).primaryText = "Ada Varden"; }},
        {"health figures", [](State& s) {
             s.in.healthMetrics = StudioHealthMetrics(30.1, 9.9, 0.5, 7, 80, 70, 61.0, 2500, 3, 8, true, false);
         }},
        {"keys held", [](State& s) { s.in.activeKeystrokes = {"Ctrl+Shift+P"}; }},
        {"keys released", [](State& s) { s.in.activeKeystrokes.clear(); }},
        {"strokes drawn", [&](State& s) { s.in.annotations = {stroke("S1", 0.2, t0), stroke("S2", 0.5, t0)}; }},
        {"spotlight", [](State& s) { s.in.spotlightNormalizedPoint = StudioPoint{0.3, 0.6}; }},
        {"strokes and spotlight gone", [](State& s) {
             s.in.annotations.clear();
             s.in.spotlightNormalizedPoint.reset();
         }},
        {"alert starts", [&](State& s) {
             s.in.activeAlerts = {BroadcastAlertEvent("A1", AlertStyleKind::subscriber, "New subscriber", "Thanks!", t0, 4)};
             s.in.now = t0 + 100ms;
         }},
        {"alert later", [&](State& s) { s.in.now = t0 + 900ms; }},
        {"alert over", [&](State& s) { s.in.now = t0 + 5s; }},
        {"layers reordered", [](State& s) { std::swap(s.scene.layers[2], s.scene.layers[3]); }},
        {"border colour and radius", [](State& s) {
             auto& d = find(s.scene, StudioSourceKind::displayCapture);
             d.borderColorHex = 0xFF647C;
             d.cornerRadius = 30;
         }},
        {"shadow off", [](State& s) { find(s.scene, StudioSourceKind::displayCapture).shadowEnabled = false; }},
        {"display frame not opaque", [&](State& s) {
             QImage frame = picture(1280, 720, ++seed);
             QPainter p(&frame);
             p.setCompositionMode(QPainter::CompositionMode_Source);
             p.fillRect(100, 100, 500, 300, QColor(200, 40, 40, 90));
             p.end();
             s.in.displayFrame = frame;
             s.in.screenFramesOpaque = false;
         }},
        {"camera keyed", [](State& s) {
             find(s.scene, StudioSourceKind::veskCam).chromaKey = ChromaKeyConfig(true, 0.2, 0.8, 0.3, 0.3, 0.1, 0.4);
         }},
        {"window layer added", [&](State& s) {
             s.scene.layers.push_back(layer(StudioSourceKind::windowCapture, rect(300, 60, 200, 150), [](auto& l) {
                 l.windowID = 77;
             }));
             s.in.windowFrames[77] = picture(400, 300, ++seed);
         }},
        {"display removed", [](State& s) {
             std::erase_if(s.scene.layers, [](const auto& l) { return l.kind == StudioSourceKind::displayCapture; });
         }},
        {"camera off screen edge", [](State& s) { find(s.scene, StudioSourceKind::veskCam).rect = rect(560, 300, 150, 150); }},
        {"display alone over the whole canvas", [&](State& s) {
             s.scene = scene({layer(StudioSourceKind::displayCapture, NormalizedLayerRect::fullCanvas)});
             s.in.displayFrame = picture(640, 360, ++seed);
             s.in.screenFramesOpaque = true;
         }},
        {"full-canvas display rows changed", [&](State& s) { changeDisplayRows(s, {{40, 90}}); }},
        {"a part of full-canvas display rows changed", [&](State& s) { changeDisplayRows(s, {{40, 90, 300, 333}}); }},
        // A grab can read rows afresh before the screen reports them changed: the
        // picture handed on as it is differs in more rows than its history names.
        {"full-canvas display rows changed beyond those reported",
         [&](State& s) { changeDisplayRows(s, {{100, 160}}, true, Part{100, 110, 0, 64}); }},
        {"and a caption over it", [&](State& s) {
             s.scene.layers.push_back(layer(StudioSourceKind::textBanner, rect(40, 40, 300, 60), [](auto& l) {
                 l.primaryText = "Live";
             }));
             changeDisplayRows(s, {{30, 70}});
         }},
        {"rows under the caption changed", [&](State& s) { changeDisplayRows(s, {{50, 60}, {200, 210}}); }},
        {"a part under the caption changed", [&](State& s) { changeDisplayRows(s, {{50, 60, 120, 260}}); }},
        {"larger canvas", [&](State& s) {
             s.in.canvasSize = {800, 450};
             s.in.displayFrame = picture(1280, 720, ++seed);
         }},
    };

    SceneCompositorEngine changesOnly, whole;
    whole.setDrawsOnlyChanges(false);
    std::vector<QImage> held;   // consumers holding frames send later ones to other buffers
    QImage previous;
    int frame = 0;
    for (const auto& edit : edits) {
        edit.apply(st);
        // Several frames per edit, some held, so each edit lands on canvases showing
        // different earlier frames.
        for (int repeat = 0; repeat < 3; ++repeat, ++frame) {
            const QImage expected = whole.compose(st.scene, st.in);
            const QImage actual = changesOnly.compose(st.scene, st.in);
            ASSERT_FALSE(expected.isNull()) << edit.what;
            EXPECT_EQ(differingRows(actual, expected), 0) << "after \"" << edit.what << "\", frame " << frame;
            // The history handed to the encoders names every pixel that differs from the
            // frame before.
            if (!previous.isNull() && previous.size() == actual.size()) {
                ASSERT_TRUE(changesOnly.outputHistory());
                const auto told = studioChangesBetween(*changesOnly.outputHistory(), previous.cacheKey(), actual.cacheKey());
                ASSERT_TRUE(told) << "after \"" << edit.what << "\", frame " << frame;
                StudioRowSpans missed;
                const int w = actual.width();
                for (int y = 0; y < actual.height(); ++y) {
                    // The columns named in this row: [left, right).
                    int left = 0, right = 0;
                    for (std::size_t i = 0; i < told->spans().size(); ++i)
                        if (y >= told->spans()[i].first && y < told->spans()[i].second)
                            std::tie(left, right) = told->columnsIn(i, w);
                    const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
                    const auto* b = reinterpret_cast<const QRgb*>(previous.constScanLine(y));
                    for (int x = 0; x < w; ++x)
                        if (a[x] != b[x] && (x < left || x >= right)) {
                            missed.add(y, y + 1, x, x + 1);
                            break;
                        }
                }
                EXPECT_TRUE(missed.empty()) << "after \"" << edit.what << "\", frame " << frame << ": "
                                            << missed.rowCount() << " rows with changed pixels not named, from row "
                                            << missed.spans().front().first << " column "
                                            << missed.columns().front().first;
            }
            previous = actual;
            if ((frame % 4) == 1) held.push_back(actual);
            if (held.size() > 5) held.erase(held.begin());
        }
    }
}

TEST(IncrementalComposition, DrawsOnlyWhatChanged) {
    StudioScene sc = personaLikeScene();
    auto in = personaLikeInputs();
    SceneCompositorEngine compositor;
    const long long canvas = static_cast<long long>(W * H);

    compositor.compose(sc, in);   // released at once: the next compose reuses its buffer
    EXPECT_EQ(compositor.lastDrawnPixels(), canvas) << "a fresh canvas is drawn whole";
    compositor.compose(sc, in);
    EXPECT_EQ(compositor.lastDrawnPixels(), 0) << "nothing changed";

    // A new camera frame: the bubble with its shadow, nothing else.
    in.veskCamFrame = picture(320, 240, 3);
    compositor.compose(sc, in);
    EXPECT_GT(compositor.lastDrawnPixels(), 140 * 140 / 2);
    EXPECT_LE(compositor.lastDrawnPixels(), 140LL * 140);

    // A new display frame: the display's own area.
    in.displayFrame = picture(1280, 720, 4);
    compositor.compose(sc, in);
    EXPECT_GE(compositor.lastDrawnPixels(), 580LL * 320);
    EXPECT_LE(compositor.lastDrawnPixels(), 600LL * 330);

    // Rows of the display picture changed, and the source says which: those rows only
    // (scaled, with the filter's margin), across the display's width.
    {
        QImage next = in.displayFrame->copy();
        for (int y = 360; y < 380; ++y) std::memset(next.scanLine(y), 0x7F, static_cast<std::size_t>(next.bytesPerLine()));
        in.displayHistory = {{in.displayFrame->cacheKey(), {}}, {next.cacheKey(), {}}};
        in.displayHistory.back().changedRows.add(360, 380);
        in.displayFrame = next;
    }
    const qint64 frame = compositor.compose(sc, in).cacheKey();   // let go at once
    EXPECT_GT(compositor.lastDrawnPixels(), 0);
    EXPECT_LE(compositor.lastDrawnPixels(), 600LL * 16) << "20 source rows at 0.46 and a margin";
    // The encoders are told as much.
    ASSERT_TRUE(compositor.outputHistory());
    EXPECT_EQ(compositor.outputHistory()->back().key, frame);
    EXPECT_GT(compositor.outputHistory()->back().changedRows.rowCount(), 0);
    EXPECT_LE(compositor.outputHistory()->back().changedRows.rowCount(), 16);

    // The lower third moves: its old and new places.
    find(sc, StudioSourceKind::lowerThird).rect = rect(40, 200, 280, 50);
    compositor.compose(sc, in);
    EXPECT_GT(compositor.lastDrawnPixels(), 0);
    EXPECT_LE(compositor.lastDrawnPixels(), 2LL * 280 * 50);
}

// When a consumer held a frame for a while, several canvases are free; the one showing
// the newest frame needs the least drawing.
TEST(IncrementalComposition, TheFreeCanvasShowingTheNewestFrameIsDrawnOn) {
    StudioScene sc = personaLikeScene();
    auto in = personaLikeInputs();
    SceneCompositorEngine compositor;

    QImage held = compositor.compose(sc, in);   // frame 1, held by a slow consumer
    in.displayFrame = picture(1280, 720, 3);
    compositor.compose(sc, in);                 // frame 2 on another canvas, let go at once
    held = QImage();                            // both canvases are free now
    // Frame 3 changes only the camera: drawn on frame 2's canvas, that is the bubble
    // alone, not the display that changed since frame 1 as well.
    in.veskCamFrame = picture(320, 240, 4);
    compositor.compose(sc, in);
    EXPECT_GT(compositor.lastDrawnPixels(), 140 * 140 / 2);
    EXPECT_LE(compositor.lastDrawnPixels(), 140LL * 140);
}

// A display shown alone over the whole canvas is the frame itself: nothing is drawn
// or copied. Anything over it, or a picture that may not be opaque, is drawn.
TEST(IncrementalComposition, AFullScreenDisplayAloneIsHandedOnAsItIs) {
    SceneCompositorEngine compositor;
    StudioScene sc = scene({layer(StudioSourceKind::displayCapture, NormalizedLayerRect::fullCanvas)});
    auto in = inputs(W, H);
    in.displayFrame = picture(640, 360, 1);
    in.screenFramesOpaque = true;
    EXPECT_EQ(compositor.compose(sc, in).constBits(), in.displayFrame->constBits());
    EXPECT_EQ(compositor.lastDrawnPixels(), 0);

    // Not vouched for and not opaque: blended over the backdrop.
    QImage translucent = picture(640, 360, 2);
    translucent.setPixel(10, 10, qRgba(40, 10, 10, 60));
    in.displayFrame = translucent;
    in.screenFramesOpaque = false;
    EXPECT_NE(compositor.compose(sc, in).constBits(), in.displayFrame->constBits());
    in.displayFrame = picture(640, 360, 3);
    in.screenFramesOpaque = true;
    sc.layers.push_back(layer(StudioSourceKind::textBanner, rect(40, 40, 300, 60)));
    EXPECT_NE(compositor.compose(sc, in).constBits(), in.displayFrame->constBits());
}

TEST(IncrementalComposition, SteadyFramesMakeNoNewCanvas) {
    StudioScene sc = personaLikeScene();
    auto in = inputs(W, H);
    in.screenFramesOpaque = true;
    SceneCompositorEngine compositor;
    std::vector<QImage> held;
    // Consumers that keep the last three frames, as the recorder, the publisher and
    // the JPEG encoder do.
    for (int i = 0; i < 8; ++i) {
        in.displayFrame = picture(1280, 720, i);
        held.push_back(compositor.compose(sc, in));
        if (held.size() > 3) held.erase(held.begin());
    }
    const std::size_t warm = compositor.canvasAllocations();
    for (int i = 0; i < 60; ++i) {
        in.displayFrame = picture(1280, 720, 100 + i);
        held.push_back(compositor.compose(sc, in));
        if (held.size() > 3) held.erase(held.begin());
    }
    EXPECT_EQ(compositor.canvasAllocations(), warm);
}

// Enough differently shaped layers to fill the shape cache several times within one
// frame: a shadow built while the cache empties itself must not read a freed mask.
TEST(IncrementalComposition, ManyShapesFillTheShapeCacheSafely) {
    std::vector<StudioSourceLayer> layers;
    for (int i = 0; i < 40; ++i)
        layers.push_back(layer(StudioSourceKind::veskCam, rect(10 + 14 * i, 20 + (i % 5) * 50, 60 + i, 50 + i), [&](auto& l) {
            l.cameraMaskShape = i % 2 ? CameraMaskShape::roundedRect : CameraMaskShape::squircle;
            l.cornerRadius = 8 + i;
            l.shadowEnabled = true;
            l.borderWidth = 3;
        }));
    const StudioScene sc = scene(layers);
    auto in = inputs(W, H);
    in.veskCamFrame = picture(320, 240, 5);
    SceneCompositorEngine changesOnly, whole;
    whole.setDrawsOnlyChanges(false);
    for (int frame = 0; frame < 3; ++frame) {
        in.veskCamFrame = picture(320, 240, 5 + frame);
        EXPECT_EQ(differingRows(changesOnly.compose(sc, in), whole.compose(sc, in)), 0) << "frame " << frame;
    }
}

TEST(IncrementalComposition, AnUnchangedFrameIsTheSamePictureAgain) {
    StudioScene sc = personaLikeScene();
    auto in = personaLikeInputs();
    SceneCompositorEngine compositor;
    // Held, as the window and the encoders hold the frame they were given.
    const QImage first = compositor.compose(sc, in);
    const QImage firstPixels = first.copy();
    const QImage again = compositor.compose(sc, in);
    EXPECT_EQ(again.cacheKey(), first.cacheKey()) << "nothing changed: the same picture, not a redrawn copy";
    EXPECT_EQ(compositor.lastDrawnPixels(), 0);
    ASSERT_TRUE(compositor.outputHistory());
    EXPECT_EQ(compositor.outputHistory()->back().key, first.cacheKey());

    // A change is a new picture with the new content; the one held is left as it was.
    in.veskCamFrame = picture(320, 240, 3);
    const QImage changed = compositor.compose(sc, in);
    EXPECT_NE(changed.cacheKey(), first.cacheKey());
    EXPECT_EQ(first, firstPixels);
    SceneCompositorEngine fresh;
    EXPECT_EQ(changed, fresh.compose(sc, in));
    // The same again after the change: that newest picture.
    EXPECT_EQ(compositor.compose(sc, in).cacheKey(), changed.cacheKey());
}

// Changed parts merge where their rows meet, joining their columns; whole rows stay
// whole; a scaled copy's parts cover every pixel the filter reads from them.
TEST(StudioRowSpans, PartsMergeWhereRowsMeetAndScaleWithTheirColumns) {
    using Part = std::tuple<int, int, int, int>;   // first, last, left, right
    const auto parts = [](const StudioRowSpans& r, int width) {
        std::vector<Part> out;
        for (std::size_t i = 0; i < r.spans().size(); ++i) {
            const auto [left, right] = r.columnsIn(i, width);
            out.emplace_back(r.spans()[i].first, r.spans()[i].second, left, right);
        }
        return out;
    };
    struct Case {
        const char* what;
        std::vector<Part> added;   // right -1: whole rows
        std::vector<Part> expected;   // in a picture 1000 wide
    };
    const std::vector<Case> cases = {
        {"apart", {{10, 20, 100, 200}, {40, 50, 600, 700}}, {{10, 20, 100, 200}, {40, 50, 600, 700}}},
        {"overlapping rows join their columns", {{10, 20, 100, 200}, {15, 30, 600, 700}}, {{10, 30, 100, 700}}},
        {"meeting rows join too", {{10, 20, 100, 200}, {20, 30, 600, 700}}, {{10, 30, 100, 700}}},
        {"whole rows swallow a part", {{10, 20, 100, 200}, {12, 14, 0, -1}}, {{10, 20, 0, 1000}}},
        {"an empty part is nothing", {{10, 20, 300, 300}, {30, 30, 0, 10}}, {}},
        {"a bridge merges three", {{0, 5, 0, 10}, {10, 15, 990, 1000}, {4, 11, 500, 501}}, {{0, 15, 0, 1000}}},
    };
    for (const auto& c : cases) {
        StudioRowSpans r;
        for (const auto& [first, last, left, right] : c.added)
            if (right < 0) r.add(first, last);
            else r.add(first, last, left, right);
        EXPECT_EQ(parts(r, 1000), c.expected) << c.what;
        StudioRowSpans copy;
        copy.add(r);
        EXPECT_EQ(copy, r) << c.what;
    }

    // Scaled by half from a source part at (100, 50).
    StudioRowSpans changed;
    changed.add(200, 240, 500, 530);
    changed.add(400, 401);
    const auto scaled = studioScaledParts(changed, 100, 50, 800, 600, 400, 300);
    EXPECT_EQ(parts(scaled, 400), (std::vector<Part>{{73, 97, 198, 217}, {173, 178, 0, 400}}));
    // Enlarged three times: the margin grows with the scale.
    StudioRowSpans one;
    one.add(10, 11, 10, 11);
    const auto enlarged = studioScaledParts(one, 0, 0, 100, 100, 300, 300);
    EXPECT_EQ(parts(enlarged, 300), (std::vector<Part>{{27, 36, 27, 36}}));
    // Outside the scaled part: nothing.
    StudioRowSpans outside;
    outside.add(0, 10, 0, 50);
    EXPECT_TRUE(studioScaledParts(outside, 100, 50, 800, 600, 400, 300).empty());

    // Against a real scale, shrinking and enlarging: every target pixel that differs
    // lies inside the scaled parts.
    struct Scale {
        int sw, sh, tw, th;
        Part change;
    };
    for (const Scale& c : std::vector<Scale>{{1920, 1080, 800, 450, {300, 340, 1000, 1300}},
                                             {1920, 1080, 1805, 994, {181, 339, 77, 333}},
                                             {1920, 1080, 1280, 720, {0, 7, 1913, 1920}},
                                             {100, 100, 300, 300, {10, 11, 10, 11}},
                                             {320, 240, 1920, 1080, {100, 101, 200, 203}}}) {
        const auto [first, last, left, right] = c.change;
        const QImage a = FrameChangeTesting::pattern(c.sw, c.sh, 0);
        const QImage b = FrameChangeTesting::withPartChanged(a, first, last, left, right, 77);
        QImage sa(c.tw, c.th, QImage::Format_ARGB32_Premultiplied), sb = sa.copy();
        ASSERT_TRUE(studioScaleChangedRows(a, a.cacheKey(), sa, 0, nullptr));
        ASSERT_TRUE(studioScaleChangedRows(b, b.cacheKey(), sb, 0, nullptr));
        StudioRowSpans told;
        told.add(first, last, left, right);
        const auto inside = parts(studioScaledParts(told, 0, 0, c.sw, c.sh, c.tw, c.th), c.tw);
        int outsideCount = 0;
        for (int y = 0; y < c.th; ++y)
            for (int x = 0; x < c.tw; ++x)
                if (sa.pixel(x, y) != sb.pixel(x, y) &&
                    std::none_of(inside.begin(), inside.end(), [&](const Part& p) {
                        return y >= std::get<0>(p) && y < std::get<1>(p) && x >= std::get<2>(p) && x < std::get<3>(p);
                    }))
                    ++outsideCount;
        EXPECT_EQ(outsideCount, 0) << c.sw << "x" << c.sh << " to " << c.tw << "x" << c.th;
    }
}
