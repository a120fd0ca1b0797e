/*
 * Checks the source-layer, scene and chroma-key models from construction through JSON and back. A
 * helper builds a timer-widget layer in which only opacity, corner radius, border width and timer
 * length vary, so each constructor bound can be read one case at a time. Decoding tests start from
 * a valid encoding and change one key through `with`, so each failure comes from that key alone.
 * Encoding must throw rather than write what could not be decoded, and a scene decode fails as a
 * whole when any one of its layers fails.
 */
#include "ModelTestSupport.h"
#include "StudioScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ModelTest::with;

// Every argument except the four under test is fixed, so any difference in the built layer comes
// from those four.
StudioSourceLayer layerWith(double opacity, double corner, double border, std::int64_t timer) {
    return StudioSourceLayer("6F1C2D3E-4A5B-4C6D-8E7F-001122334455", "L", StudioSourceKind::timerWidget,
                             NormalizedLayerRect::centerTimer, true, false, opacity, corner, border, 0, false,
                             LayerFitMode::aspectFit, std::nullopt, std::nullopt, std::nullopt,
                             CameraMaskShape::roundedRect, true, ChromaKeyConfig::greenScreen, "", "", 0,
                             StudioBackdropTheme::deepViolet, std::nullopt, timer);
}

TEST(StudioSourceLayer, ConstructorBoundsFourNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double opacity, corner, border;
        std::int64_t timer;
        double wantOpacity, wantCorner, wantBorder;
        std::int64_t wantTimer;
    };
    // Each row is input, then expected. Opacity is held to 0.05 through 1, and NaN becomes 0.05.
    // Corner and border lose negatives and NaN to 0, but 999 stays. The timer is raised to at
    // least 10 seconds, so 5 and -100 both give 10, while 11 and 300 stay.
    const Case cases[] = {
        {0, -4, -1, 5, 0.05, 0, 0, 10},
        {1.7, 0, 0, 10, 1, 0, 0, 10},
        {0.05, 3, 2, 11, 0.05, 3, 2, 11},
        {0.5, nan, nan, -100, 0.5, 0, 0, 10},
        {nan, 999, 5, 300, 0.05, 999, 5, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opacity << " " << c.corner << " " << c.border << " " << c.timer);
        auto l = layerWith(c.opacity, c.corner, c.border, c.timer);
        EXPECT_DOUBLE_EQ(l.opacity, c.wantOpacity);
        EXPECT_DOUBLE_EQ(l.cornerRadius, c.wantCorner);
        EXPECT_DOUBLE_EQ(l.borderWidth, c.wantBorder);
        EXPECT_EQ(l.timerDurationSeconds, c.wantTimer);
    }
    // The bounds apply only in the constructor, so a later write of 0 stays below the 0.05 floor.
    auto l = layerWith(1, 0, 0, 300);
    l.opacity = 0;   // assignment is unbounded
    EXPECT_EQ(l.opacity, 0);
}

TEST(StudioSourceLayer, RoundTripsWithAndWithoutOptionals) {
    for (bool optionals : {true, false}) {
        SCOPED_TRACE(optionals);
        // The id is given in lower case, and id() reports it in upper case.
        auto l = ModelTest::layer("6f1c2d3e-4a5b-4c6d-8e7f-001122334455", optionals);
        EXPECT_EQ(l.id(), "6F1C2D3E-4A5B-4C6D-8E7F-001122334455");
        auto json = l.toJSON();
        // When the optionals are unset, their four keys are left out of the object rather than
        // written as null, so the key count drops from 24 to 20.
        for (const char* key : {"displayID", "windowID", "windowTitleHint", "mediaFilePath"}) {
            EXPECT_EQ(json.contains(key), optionals) << key;
            if (json.contains(key)) {
                EXPECT_FALSE(json[key].is_null());
            }
        }
        EXPECT_EQ(json.size(), optionals ? 24u : 20u);
        auto back = StudioSourceLayer::fromJSON(VeskJSON::parse(VeskJSON::dump(json)));
        EXPECT_EQ(back, l);
    }
}

TEST(StudioSourceLayer, DecodingStoresValuesAsRead) {
    auto base = ModelTest::layer().toJSON();
    // Decoding applies none of the constructor's bounds: opacity 0, a 3-second timer and a
    // negative corner come back exactly as written.
    auto faint = StudioSourceLayer::fromJSON(with(base, "opacity", 0));
    EXPECT_EQ(faint.opacity, 0);
    auto shortTimer = StudioSourceLayer::fromJSON(with(base, "timerDurationSeconds", 3));
    EXPECT_EQ(shortTimer.timerDurationSeconds, 3);
    auto negative = StudioSourceLayer::fromJSON(with(base, "cornerRadius", -2));
    EXPECT_EQ(negative.cornerRadius, -2);
    // A null value and a missing key both decode an optional to empty.
    auto nullDisplay = StudioSourceLayer::fromJSON(with(base, "displayID", nullptr));
    EXPECT_FALSE(nullDisplay.displayID.has_value());
    auto noPath = StudioSourceLayer::fromJSON(with(base, "mediaFilePath", std::nullopt));
    EXPECT_FALSE(noPath.mediaFilePath.has_value());
    // A float with no fractional part is accepted for the integer timer, while 2.5 is refused
    // below; unknown keys are ignored.
    auto wholeFloat = StudioSourceLayer::fromJSON(with(base, "timerDurationSeconds", 60.0));
    EXPECT_EQ(wholeFloat.timerDurationSeconds, 60);
    auto extra = StudioSourceLayer::fromJSON(with(base, "somethingNew", "ignored"));
    EXPECT_EQ(extra, ModelTest::layer());
}

TEST(StudioSourceLayer, StrictDecodingFailures) {
    auto base = ModelTest::layer().toJSON();
    struct Case {
        const char* why;
        VeskJSONValue json;
    };
    auto rectWithoutHeight = base["rect"];
    rectWithoutHeight.erase("height");
    auto chromaWithoutTolerance = base["chromaKey"];
    chromaWithoutTolerance.erase("tolerance");
    // Each row breaks one thing in an otherwise valid encoding. The breaks are missing or null
    // required keys, enums given by label or unknown name, wrong JSON types, fractions for
    // integers, 2^32 where 32 bits is the limit, a negative window, a non-UUID id, and a nested
    // rect or chroma object missing one field.
    const Case cases[] = {
        {"missing timer", with(base, "timerDurationSeconds", std::nullopt)},
        {"null timer", with(base, "timerDurationSeconds", nullptr)},
        {"unknown kind", with(base, "kind", "webcam")},
        {"kind by label", with(base, "kind", "Display Capture")},
        {"opacity as text", with(base, "opacity", "0.5")},
        {"fraction for an integer", with(base, "timerDurationSeconds", 2.5)},
        {"fraction for a display", with(base, "displayID", 2.5)},
        {"negative window", with(base, "windowID", -1)},
        {"colour past 32 bits", with(base, "borderColorHex", 4294967296LL)},
        {"display past 32 bits", with(base, "displayID", 4294967296LL)},
        {"boolean as number", with(base, "isVisible", 1)},
        {"id not a UUID", with(base, "id", "layer-1")},
        {"id as number", with(base, "id", 7)},
        {"missing name", with(base, "name", std::nullopt)},
        {"title hint as number", with(base, "windowTitleHint", 3)},
        {"rect without height", with(base, "rect", rectWithoutHeight)},
        {"chroma without tolerance", with(base, "chromaKey", chromaWithoutTolerance)},
        {"unknown mask", with(base, "cameraMaskShape", "star")},
        {"not an object", VeskJSONValue::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(StudioSourceLayer::fromJSON(c.json), VeskJSONError);
    }
}

TEST(StudioSourceLayer, RefusesToWriteWhatCouldNotBeReadBack) {
    // A NaN opacity, an infinite chroma tolerance or a non-UUID id makes toJSON throw instead of
    // producing JSON that fromJSON would refuse.
    auto nanOpacity = ModelTest::layer();
    nanOpacity.opacity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(nanOpacity.toJSON(), VeskJSONError);
    auto infChroma = ModelTest::layer();
    infChroma.chromaKey.tolerance = std::numeric_limits<double>::infinity();
    EXPECT_THROW(infChroma.toJSON(), VeskJSONError);
    auto badID = ModelTest::layer("not-a-uuid");
    EXPECT_THROW(badID.toJSON(), VeskJSONError);
}

TEST(StudioScene, EqualityFollowsLayerOrderAndEveryField) {
    auto a = ModelTest::scene();
    auto b = a;
    EXPECT_EQ(a, b);
    // Swapping two layers changes the scene, so layers are compared in order and not as a set.
    std::swap(b.layers[0], b.layers[1]);
    EXPECT_NE(a, b);

    auto c = a;
    c.layers[1].displayID = 0;   // absent differs from any value
    EXPECT_NE(a, c);
    auto d = a;
    d.personaTag = StudioPersonaMode::educator;
    EXPECT_NE(a, d);
}

TEST(StudioScene, RoundTripAndOneBadLayerFailsTheScene) {
    auto s = ModelTest::scene();
    auto json = s.toJSON();
    EXPECT_EQ(StudioScene::fromJSON(VeskJSON::parse(VeskJSON::dump(json))), s);

    auto badLayer = json;
    // Removing one key from the second layer is enough to make the whole scene fail to decode.
    badLayer["layers"][1].erase("opacity");
    EXPECT_THROW(StudioScene::fromJSON(badLayer), VeskJSONError);
    EXPECT_THROW(StudioScene::fromJSON(with(json, "personaTag", "Gamer")), VeskJSONError);
    EXPECT_THROW(StudioScene::fromJSON(with(json, "layers", VeskJSONValue::object())), VeskJSONError);
    EXPECT_THROW(StudioScene::fromJSON(with(json, "iconSymbol", std::nullopt)), VeskJSONError);
    // An empty layers array is valid and yields no layers, while an object in its place throws.
    EXPECT_EQ(StudioScene::fromJSON(with(json, "layers", VeskJSONValue::array())).layers.size(), 0u);
}

TEST(ChromaKeyConfig, PresetsAndStrictCoding) {
    EXPECT_EQ(ChromaKeyConfig::greenScreen, ChromaKeyConfig(true, 0.08, 0.78, 0.22, 0.28, 0.09, 0.45));
    EXPECT_NE(ChromaKeyConfig::greenScreen, ChromaKeyConfig(false, 0.08, 0.78, 0.22, 0.28, 0.09, 0.45));
    EXPECT_EQ(ChromaKeyConfig::blueScreen, ChromaKeyConfig(true, 0.10, 0.28, 0.85, 0.28, 0.09, 0.45));
    auto json = ChromaKeyConfig::blueScreen.toJSON();
    EXPECT_EQ(ChromaKeyConfig::fromJSON(json), ChromaKeyConfig::blueScreen);
    EXPECT_THROW(ChromaKeyConfig::fromJSON(with(json, "enabled", "true")), VeskJSONError);
    EXPECT_THROW(ChromaKeyConfig::fromJSON(with(json, "spillSuppression", std::nullopt)), VeskJSONError);
}

} // namespace
