/*
 * Tests CamSegmentationModel, a reader and interpreter for TensorFlow Lite model bytes. The
 * installed model is run against stored float fixtures, damaged and truncated copies of its bytes
 * are fed in, and small graphs built with TinyModel are checked against outputs worked out by
 * hand. Each hand-built graph adds tensors through the activation and constant helpers, pushes
 * operators with their codes, operand indices and option fields, and names the graph's inputs and
 * outputs. It is then serialised with bytes() and loaded through fromBytes. runModel compares the
 * input length with the declared input shape, sizes the output from outputShape and runs once.
 */
#include "CamSegmentationModel.h"
#include "TinyModelWriter.h"
#include "VeskPaths.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Reads size / 4 floats in host byte order; trailing bytes that do not fill a float are dropped.
std::vector<float> readFloats(const std::filesystem::path& path) {
    const std::string bytes = VeskTest::readFile(path);
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// ADD_FAILURE records the failure but lets the test continue, so callers must check for the empty
// path that comes back.
std::filesystem::path modelPathOrFail() {
    auto path = VeskPaths::resource("Models/selfie_segmentation_landscape.tflite");
    if (!path) {
        ADD_FAILURE() << "The segmentation model is not installed in " << VeskPaths::resourcesDirectory()
                      << "/Models: run scripts/fetch-model.sh first.";
        return {};
    }
    return *path;
}

// Returns an empty vector when the model is absent, which DamagedFilesFailCleanly asserts against.
std::vector<std::uint8_t> modelBytes() {
    const auto path = modelPathOrFail();
    if (path.empty()) return {};
    const std::string bytes = VeskTest::readFile(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<float> runModel(const TinyModel& description, const std::vector<float>& input) {
    // A load error throws out of the helper, and an uncaught exception fails the calling test.
    auto model = CamSegmentationModel::fromBytes(description.bytes());
    EXPECT_EQ(model->inputShape().count(), input.size());
    std::vector<float> out(model->outputShape().count());
    model->run(input.data(), out.data());
    return out;
}

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance = 1e-5f) {
    // The ASSERT leaves only this helper; the calling test continues.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

} // namespace

// The real model on the reference picture must give the reference mask.
TEST(SegmentationModel, ReproducesTheReferenceMask) {
    const auto path = modelPathOrFail();
    ASSERT_FALSE(path.empty());
    auto model = CamSegmentationModel::load(path);
    // Shapes are height, width, channels: a 256x144 RGB picture in and one mask value per pixel
    // out.
    EXPECT_EQ(model->inputShape(), (CamSegmentationModel::Shape{144, 256, 3}));
    EXPECT_EQ(model->outputShape(), (CamSegmentationModel::Shape{144, 256, 1}));

    const auto fixtures = VeskTest::sharedDirectory() / "fixtures" / "segmentation";
    const std::vector<float> input = readFloats(fixtures / "astronaut_256x144_rgb_f32.raw");
    const std::vector<float> reference = readFloats(fixtures / "astronaut_256x144_mask_f32.raw");
    ASSERT_EQ(input.size(), model->inputShape().count());
    ASSERT_EQ(reference.size(), model->outputShape().count());

    std::vector<float> mask(reference.size());
    // Twice: buffers reused between runs must not leak state from the first.
    for (int pass = 0; pass < 2; ++pass) {
        model->run(input.data(), mask.data());
        // Tracks the worst absolute difference with its index, the cells whose 0.5 threshold
        // decision differs from the reference, and the number of reference person cells.
        double worst = 0;
        std::size_t worstAt = 0, crossings = 0, person = 0;
        for (std::size_t i = 0; i < mask.size(); ++i) {
            const double d = std::fabs(double(mask[i]) - reference[i]);
            if (d > worst) worst = d, worstAt = i;
            if ((mask[i] > 0.5f) != (reference[i] > 0.5f)) ++crossings;
            if (reference[i] > 0.5f) ++person;
        }
        EXPECT_LE(worst, 1e-4) << "largest difference at pixel " << worstAt;
        EXPECT_EQ(crossings, 0u);
        // More than a tenth of the cells must be person, so a mask that is empty everywhere cannot
        // pass by matching an empty reference.
        EXPECT_GT(person, mask.size() / 10) << "the reference should show a person";
    }
}

// Damaged files must fail with a clear error, never read out of bounds (the test
// build runs under AddressSanitizer) and never crash.
TEST(SegmentationModel, DamagedFilesFailCleanly) {
    const std::vector<std::uint8_t> good = modelBytes();
    ASSERT_FALSE(good.empty());

    // These short cuts and the quarter and half cuts must throw; merely surviving is not enough.
    for (std::size_t length : {std::size_t(0), std::size_t(3), std::size_t(8), std::size_t(16), std::size_t(100),
                               good.size() / 4, good.size() / 2}) {
        SCOPED_TRACE("truncated to " + std::to_string(length));
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(CamSegmentationModel::fromBytes(cut), CamSegmentationError);
    }

    // Every cut and a spread of overwritten words: an error or a model that runs.
    auto survives = [](const std::vector<std::uint8_t>& bytes) {
        try {
            auto model = CamSegmentationModel::fromBytes(bytes);
            std::vector<float> in(model->inputShape().count(), 0.5f), out(model->outputShape().count());
            model->run(in.data(), out.data());
        } catch (const CamSegmentationError& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    };
    // Cuts start at 8 bytes and step by a 23rd of the file, giving about 23 lengths.
    for (std::size_t length = 8; length < good.size(); length += good.size() / 23) {
        SCOPED_TRACE("truncated to " + std::to_string(length));
        survives(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
    }
    const std::uint32_t patterns[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x00010000u};
    // Overwrites one word every 36 bytes across the first 4096 bytes, cycling the patterns: offset
    // 0 gets 0xFFFFFFFF, offset 36 gets 0x7FFFFFFF, offset 72 gets 0x80000000, and offset 108 gets
    // 0x00010000.
    for (std::size_t at = 0; at + 4 <= 4096 && at + 4 <= good.size(); at += 36) {
        SCOPED_TRACE("overwritten at " + std::to_string(at));
        std::vector<std::uint8_t> bad = good;
        std::memcpy(bad.data() + at, &patterns[(at / 36) % 4], 4);
        survives(bad);
    }

    std::vector<std::uint8_t> wrongIdentifier = good;
    // Bytes 4 to 7 of a TensorFlow Lite file hold its file identifier, and the error text must
    // name the expected "TFL3".
    std::memcpy(wrongIdentifier.data() + 4, "XXXX", 4);
    try {
        CamSegmentationModel::fromBytes(wrongIdentifier);
        ADD_FAILURE() << "a file without the TFLite identifier was accepted";
    } catch (const CamSegmentationError& e) {
        EXPECT_NE(std::string(e.what()).find("TFL3"), std::string::npos) << e.what();
    }

    const auto missing = VeskTest::makeTempDirectory() / "absent.tflite";
    // A path that does not exist must fail through the same error type as bad bytes.
    EXPECT_THROW(CamSegmentationModel::load(missing), CamSegmentationError);
}

// TFLite SAME padding puts the odd pixel of padding at the bottom/right. Each of the
// nine channels has a single tap of the 3x3 window set to 1, so it reads exactly one
// input pixel: pad top 0 and pad left 1 for a 4x5 input with stride 2.
TEST(SegmentationModel, DepthwiseSamePaddingWithOddSizes) {
    const int h = 4, w = 5, c = 9;
    TinyModel m;
    const int in = m.activation({1, h, w, c});
    std::vector<float> weights(3 * 3 * c, 0.0f);
    // The filter is laid out [1, 3, 3, c] at index (ky * 3 + kx) * c + ch, so index ch * c + ch is
    // tap (ch / 3, ch % 3) of channel ch; for example, channel 4 uses index 40, the centre tap.
    for (int ch = 0; ch < c; ++ch) weights[static_cast<std::size_t>(ch) * c + ch] = 1.0f;   // tap (ch / 3, ch % 3)
    const int filter = m.floatConstant({1, 3, 3, c}, weights);
    // A bias of 0.5 makes a padded read show as 0.5 instead of vanishing into a zero input.
    const int bias = m.floatConstant({c}, std::vector<float>(c, 0.5f));
    // The output is ceil(4 / 2) = 2 by ceil(5 / 2) = 3. Rows need (2 - 1) * 2 + 3 - 4 = 1 pad,
    // placed at the bottom, and columns need (3 - 1) * 2 + 3 - 5 = 2 pads, one on each side.
    const int out = m.activation({1, 2, 3, c});
    m.operators.push_back({4, "", {in, filter, bias}, {out}, 2, {{0, 1, 0}, {1, 4, 2}, {2, 4, 2}, {3, 4, 1}}, {}});
    m.inputs = {in};
    m.outputs = {out};

    std::vector<float> input(static_cast<std::size_t>(h) * w * c);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < c; ++ch) input[(static_cast<std::size_t>(y) * w + x) * c + ch] = 10.0f * y + x + 1;
    const std::vector<float> result = runModel(m, input);

    auto at = [&](int oy, int ox, int ch) { return result[(static_cast<std::size_t>(oy) * 3 + ox) * c + ch]; };
    // Hand-worked probes: channel 0 (top-left tap) reads input (2*oy, 2*ox - 1).
    EXPECT_FLOAT_EQ(at(0, 0, 0), 0.5f);   // column -1 is padding
    EXPECT_FLOAT_EQ(at(0, 1, 0), 2.5f);   // input (0, 1) = 2
    EXPECT_FLOAT_EQ(at(1, 2, 0), 24.5f);  // input (2, 3) = 24
    // Channel 8 (bottom-right tap) reads (2*oy + 2, 2*ox + 1): row 4 and column 5 are padding.
    EXPECT_FLOAT_EQ(at(0, 0, 8), 22.5f);
    EXPECT_FLOAT_EQ(at(0, 1, 8), 24.5f);
    EXPECT_FLOAT_EQ(at(0, 2, 8), 0.5f);
    EXPECT_FLOAT_EQ(at(1, 1, 8), 0.5f);
    // Every channel against the rule with pad top 0, pad left 1.
    for (int oy = 0; oy < 2; ++oy)
        for (int ox = 0; ox < 3; ++ox)
            for (int ch = 0; ch < c; ++ch) {
                // Row pad 0 and column pad 1 give input row 2 * oy + ky and column 2 * ox + kx -
                // 1; reads outside the input count as 0.
                const int y = 2 * oy + ch / 3, x = 2 * ox + ch % 3 - 1;
                const float v = (y < h && x >= 0 && x < w) ? 10.0f * y + x + 1 : 0.0f;
                EXPECT_FLOAT_EQ(at(oy, ox, ch), v + 0.5f) << oy << "," << ox << "," << ch;
            }
}

TEST(SegmentationModel, BilinearResizeSampling) {
    struct Case {
        const char* name;
        bool halfPixelCenters;
        std::vector<float> expected;
    };
    const std::vector<Case> cases{
        // Samples at o/2 - 1/4, clamped at both ends.
        {"half-pixel centres", true, {1, 1.25f, 1.75f, 2, 1.5f, 1.75f, 2.25f, 2.5f, 2.5f, 2.75f, 3.25f, 3.5f, 3, 3.25f, 3.75f, 4}},
        // Samples at o/2.
        {"corner-aligned grid", false, {1, 1.5f, 2, 2, 2, 2.5f, 3, 3, 3, 3.5f, 4, 4, 3, 3.5f, 4, 4}},
    };
    // The input is [[1, 2], [3, 4]]. For row 0 with half-pixel centres, columns sample at -0.25,
    // 0.25, 0.75 and 1.25; the end samples clamp, giving 1, 1.25, 1.75 and 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyModel m;
        const int in = m.activation({1, 2, 2, 1});
        const int size = m.intConstant({2}, {4, 4});
        const int out = m.activation({1, 4, 4, 1});
        m.operators.push_back({23, "", {in, size}, {out}, 15, {{2, 1, 0}, {3, 1, c.halfPixelCenters ? 1 : 0}}, {}});
        m.inputs = {in};
        m.outputs = {out};
        expectNear(runModel(m, {1, 2, 3, 4}), c.expected);
    }
}

// The decoder's last block: float16 weights folded through DEQUANTIZE, then the 2x2
// stride-2 transposed convolution with bias.
TEST(SegmentationModel, TransposedConvolutionBlock) {
    TinyModel m;
    // The input is one row of two pixels with two channels each. Stride 2 with a 2x2 kernel turns
    // it into a 2x4 single-channel output.
    const int in = m.activation({1, 1, 2, 2});
    // OHWI: (0,0) [1, 0], (0,1) [0, 1], (1,0) [1, 1], (1,1) [2, -1], as float16.
    const int halves = m.halfConstant({1, 2, 2, 2}, {0x3C00, 0x0000, 0x0000, 0x3C00, 0x3C00, 0x3C00, 0x4000, 0xBC00});
    const int weights = m.activation({1, 2, 2, 2});
    const int bias = m.floatConstant({1}, {0.5f});
    const int out = m.activation({1, 2, 4, 1});
    m.operators.push_back({6, "", {halves}, {weights}, 0, {}, {}});
    m.operators.push_back({32, "Convolution2DTransposeBias", {in, weights, bias}, {out}, 0, {},
                           {1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}});
    m.inputs = {in};
    m.outputs = {out};
    // Pixel 0 = [1, 2], pixel 1 = [3, 4]; each spreads over its own 2x2 block.
    expectNear(runModel(m, {1, 2, 3, 4}), {1.5f, 2.5f, 3.5f, 4.5f, 3.5f, 0.5f, 7.5f, 2.5f});
}

// A small chain through the remaining operators, worked by hand.
TEST(SegmentationModel, SqueezeAndExciteChain) {
    TinyModel m;
    const int in = m.activation({1, 1, 2, 2});
    // 1x1 convolution: out0 = x0 - x1, out1 = 2 * x1 - 4.
    const int w = m.floatConstant({2, 1, 1, 2}, {1, -1, 0, 2});
    const int b = m.floatConstant({2}, {0, -4});
    const int conv = m.activation({1, 1, 2, 2});
    const int swish = m.activation({1, 1, 2, 2});
    const int axes = m.intConstant({2}, {1, 2});
    const int mean = m.activation({1, 1, 1, 2});
    const int gate = m.activation({1, 1, 1, 2});
    const int scaled = m.activation({1, 1, 2, 2});
    const int relu = m.activation({1, 1, 2, 2});
    const int sum = m.activation({1, 1, 2, 2});
    m.operators.push_back({3, "", {in, w, b}, {conv}, 1, {{0, 1, 1}, {1, 4, 1}, {2, 4, 1}}, {}});
    m.operators.push_back({117, "", {conv}, {swish}, 0, {}, {}});
    m.operators.push_back({40, "", {swish, axes}, {mean}, 27, {{0, 1, 1}}, {}});
    m.operators.push_back({14, "", {mean}, {gate}, 0, {}, {}});
    m.operators.push_back({18, "", {gate, conv}, {scaled}, 21, {}, {}});   // broadcast on the left
    m.operators.push_back({19, "", {scaled}, {relu}, 0, {}, {}});
    m.operators.push_back({0, "", {relu, swish}, {sum}, 11, {}, {}});
    m.inputs = {in};
    m.outputs = {sum};

    // Pixels [4, 1] and [0, 3] -> conv [3, -2] and [-3, 2]; hard swish x * relu6(x + 3) / 6
    // -> [3, -1/3] and [0, 5/3]; mean [1.5, 2/3]; gate = logistic of the mean.
    const float g0 = 1.0f / (1.0f + std::exp(-1.5f)), g1 = 1.0f / (1.0f + std::exp(-2.0f / 3.0f));
    // Each output is relu(gate * conv) plus swish. The first value is about 3 * 0.818 + 3 = 5.45.
    // The second value's product is negative, so only swish, -1/3, remains.
    const std::vector<float> expected{std::max(3 * g0, 0.0f) + 3, std::max(-2 * g1, 0.0f) - 1.0f / 3,
                                      std::max(-3 * g0, 0.0f) + 0, std::max(2 * g1, 0.0f) + 5.0f / 3};
    expectNear(runModel(m, {4, 1, 0, 3}), expected);
}

// Anything outside the supported operator set or options is refused at load with a
// text that says what.
TEST(SegmentationModel, RefusesWhatItCannotRun) {
    // A valid base: a 1x1 convolution of a [1, 2, 2, 2] input.
    auto base = [] {
        // Tensor 3 is the base graph's output; the cases below reuse it by that index as an
        // operand or change its declared type and shape.
        TinyModel m;
        const int in = m.activation({1, 2, 2, 2});
        const int w = m.floatConstant({2, 1, 1, 2}, {1, 0, 0, 1});
        const int b = m.floatConstant({2}, {0, 0});
        const int out = m.activation({1, 2, 2, 2});
        m.operators.push_back({3, "", {in, w, b}, {out}, 1, {{0, 1, 1}, {1, 4, 1}, {2, 4, 1}}, {}});
        m.inputs = {in};
        m.outputs = {out};
        return m;
    };
    struct Case {
        const char* name;
        std::function<void(TinyModel&)> change;
        const char* expected;
    };
    // Each case changes one thing in a base that loads, and the error text must contain the listed
    // word, so a refusal cannot come from a different check.
    const std::vector<Case> cases{
        {"unknown builtin", [](TinyModel& m) { m.operators[0].builtin = 25; m.operators[0].optionsType = 0; },
         "builtin operator 25"},
        {"fused activation", [](TinyModel& m) { m.operators[0].options.push_back({3, 1, 1}); }, "fused activation"},
        {"dilation", [](TinyModel& m) { m.operators[0].options.push_back({4, 4, 2}); }, "dilation"},
        {"options of another operator", [](TinyModel& m) { m.operators[0].optionsType = 2; }, "options"},
        {"unknown custom operator", [](TinyModel& m) { m.operators[0].builtin = 32; m.operators[0].custom = "MaxPoolingWithArgmax2D"; },
         "MaxPoolingWithArgmax2D"},
        {"transposed convolution options",
         [](TinyModel& m) { m.operators[0].builtin = 32; m.operators[0].custom = "Convolution2DTransposeBias";
                            m.operators[0].customOptions = {1, 0, 0, 0, 2, 0, 0, 0}; },
         "unexpected size"},
        {"quantised output", [](TinyModel& m) { m.tensors[3].quantized = true; }, "float32"},
        {"weights computed at run time", [](TinyModel& m) { m.operators[0].inputs[1] = 0; }, "constant"},
        {"declared shape differs", [](TinyModel& m) { m.tensors[3].shape = {1, 2, 2, 3}; }, "shape"},
        {"format version", [](TinyModel& m) { m.version = 2; }, "version"},
        {"two graphs", [](TinyModel& m) { m.subgraphCount = 2; }, "graphs"},
        {"uncomputed operand",
         [](TinyModel& m) { const int later = m.activation({1, 2, 2, 2});
                            m.operators[0].inputs[0] = later; },
         "no earlier operator"},
        {"per-channel add",
         [](TinyModel& m) { const int axes = m.intConstant({2}, {1, 2}); const int mean = m.activation({1, 1, 1, 2});
                            const int sum = m.activation({1, 2, 2, 2});
                            m.operators.push_back({40, "", {3, axes}, {mean}, 27, {{0, 1, 1}}, {}});
                            m.operators.push_back({0, "", {3, mean}, {sum}, 11, {}, {}});
                            m.outputs = {sum}; },
         "broadcast"},
        {"mean without keep_dims",
         [](TinyModel& m) { const int axes = m.intConstant({2}, {1, 2}); const int mean = m.activation({1, 1, 1, 2});
                            m.operators.push_back({40, "", {3, axes}, {mean}, 27, {{0, 1, 0}}, {}});
                            m.outputs = {mean}; },
         "keep_dims"},
        {"mean over channels",
         [](TinyModel& m) { const int axes = m.intConstant({1}, {3}); const int mean = m.activation({1, 2, 2, 1});
                            m.operators.push_back({40, "", {3, axes}, {mean}, 27, {{0, 1, 1}}, {}});
                            m.outputs = {mean}; },
         "axes"},
        {"resize with aligned corners",
         [](TinyModel& m) { const int size = m.intConstant({2}, {4, 4}); const int big = m.activation({1, 4, 4, 2});
                            m.operators.push_back({23, "", {3, size}, {big}, 15, {{2, 1, 1}}, {}});
                            m.outputs = {big}; },
         "align_corners"},
        {"resize to an enormous size",
         [](TinyModel& m) { const int size = m.intConstant({2}, {16384, 16384}); const int big = m.activation({});
                            m.operators.push_back({23, "", {3, size}, {big}, 15, {{3, 1, 1}}, {}});
                            m.outputs = {big}; },
         "too large"},
        {"depth multiplier",
         [](TinyModel& m) { const int f = m.floatConstant({1, 3, 3, 4}, std::vector<float>(36, 1.0f));
                            const int out = m.activation({1, 2, 2, 4});
                            m.operators.push_back({4, "", {3, f}, {out}, 2, {{0, 1, 0}, {1, 4, 1}, {2, 4, 1}, {3, 4, 2}}, {}});
                            m.outputs = {out}; },
         "multiplier"},
        {"dequantize of int8",
         [](TinyModel& m) { TinyModel::Tensor q; q.shape = {2}; q.type = 9; q.data = {1, 2}; q.quantized = true;
                            const int qi = m.add(q); const int f = m.activation({2});
                            m.operators.insert(m.operators.begin(), {6, "", {qi}, {f}, 0, {}, {}}); },
         "float16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinyModel m = base();
        // The base must load before the change, so the expected refusal comes from the change
        // alone.
        ASSERT_NO_THROW(CamSegmentationModel::fromBytes(m.bytes()));
        c.change(m);
        try {
            CamSegmentationModel::fromBytes(m.bytes());
            ADD_FAILURE() << "the model was accepted";
        } catch (const CamSegmentationError& e) {
            // Only the presence of the expected substring is checked, so the error text can carry
            // more detail.
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}
