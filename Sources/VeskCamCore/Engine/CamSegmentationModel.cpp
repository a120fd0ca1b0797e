/*
 * Compiles a parsed TFLite model into a fixed list of float steps and runs that list once per
 * frame. load reads the file within a size limit, and fromBytes parses it with CamModelFile and
 * hands it to Builder. Builder walks the operators in file order, rejects anything outside the
 * shapes and options the kernels support, folds float16 constants through DEQUANTIZE, reorders
 * weights and records one Step per computing operator. It then gives each activation a buffer,
 * reusing buffers whose value is no longer read. run copies the input into its buffer, calls one
 * kernel per step and copies the output buffer out.
 */
#include "CamSegmentationModel.h"

#include "CamSegmentationKernels.h"
#include "VeskRegularFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

namespace K = CamSegmentationKernels;

// One kernel call at run time. While building, a and b hold tensor indexes (or -1); allocate
// replaces them with buffer indexes and sets out.
struct CamSegmentationModel::Step {
    enum class Kind { conv, pointwise, depthwise, transposeConv, add, multiply, multiplyPerChannel, relu, hardSwish,
                      logistic, mean, resize };
    Kind kind = Kind::relu;
    int a = -1;     // buffer of the first operand
    int b = -1;     // buffer of the second operand (add, multiply)
    int out = -1;   // buffer of the result
    Shape shapeA;
    Shape shapeOut;
    K::ConvGeometry geometry;
    std::vector<float> weights;
    std::vector<float> bias;
    bool halfPixelCenters = false;
};

namespace {

using Shape = CamSegmentationModel::Shape;
using File = CamModelFile;

// Builtin options union tags and fields (TFLite schema) the checks below read.
enum OptionsType { conv2DOptions = 1, depthwiseOptions = 2, addOptions = 11, resizeBilinearOptions = 15,
                   mulOptions = 21, reducerOptions = 27 };
// The two padding values window accepts; any other value is rejected.
enum Padding { paddingSame = 0, paddingValid = 1 };

// No tensor of a small on-device network comes near this (64 MB of floats); a file
// that asks for more is refused instead of exhausting memory.
constexpr std::uint64_t maxActivationValues = std::uint64_t(1) << 24;

// Every refusal reads "operator N (name) why."; being noreturn lets callers go on without a return
// after it.
[[noreturn]] void reject(std::size_t opIndex, const std::string& opName, const std::string& why) {
    throw CamSegmentationError("The model cannot be run: operator " + std::to_string(opIndex) + " (" + opName +
                               ") " + why + ".");
}

// Converts an IEEE half to float. Exponent 0 is zero or subnormal and is scaled as mantissa *
// 2^-24. Exponent 31 keeps infinity or NaN. Other exponents are rebiased from 15 to 127 by adding
// 112. For example, 0x3C00 has exponent 15, which becomes 127 with mantissa 0, giving 1.0f.
float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1Fu;
    const std::uint32_t mantissa = h & 0x3FFu;
    if (exponent == 0) {
        const float v = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -v : v;
    }
    std::uint32_t bits;
    if (exponent == 31) bits = sign | 0x7F800000u | (mantissa << 13);
    else bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Multiplies the dimensions, returning 0 instead of wrapping when the product would overflow
// size_t. An empty shape gives 1, and any zero dimension gives 0.
std::size_t elementCount(const std::vector<int>& shape) {
    std::size_t n = 1;
    for (int d : shape) {
        if (d != 0 && n > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(d)) return 0;
        n *= static_cast<std::size_t>(d);
    }
    return n;
}

// What the builder knows about each tensor.
struct Value {
    // unknown until the tensor is found to hold data or an operator writes it.
    enum class Kind { unknown, constant, activation } kind = Kind::unknown;
    Shape shape;                      // activations
    std::vector<int> constantShape;   // constants
    std::vector<float> floats;        // float32 constants, and folded float16 ones
    std::vector<std::int32_t> ints;   // int32 constants
    bool float16 = false;             // an unfolded float16 constant
    std::vector<std::uint16_t> halves;
    int lastUse = -1;                 // index of the last step that reads it
    // Buffer index, -1 until allocate assigns one and -2 once it has been released.
    int buffer = -1;
    bool produced = false;
};

// Holds a reference to the parsed file, so the file must outlive the Builder; build is meant to
// run once.
class Builder {
public:
    explicit Builder(const File& file) : file_(file), values_(file.tensors.size()) {}

    void build(std::vector<CamSegmentationModel::Step>& steps, std::vector<std::vector<float>>& buffers,
               int& inputBuffer, int& outputBuffer, Shape& inputShape, Shape& outputShape, std::string& inputName,
               std::string& outputName) {
        if (file_.version != 3)
            throw CamSegmentationError("The model file has format version " + std::to_string(file_.version) +
                                       "; only version 3 is supported.");
        if (file_.subgraphCount != 1)
            throw CamSegmentationError("The model has " + std::to_string(file_.subgraphCount) +
                                       " graphs; only single-graph models are supported.");
        if (file_.inputs.size() != 1 || file_.outputs.size() != 1)
            throw CamSegmentationError("The model must have exactly one input and one output.");

        // Constants are loaded first so that every operator can tell weights from computed
        // tensors.
        loadConstants();

        const int input = file_.inputs[0];
        const File::Tensor& inTensor = file_.tensors[input];
        // A tensor carrying data cannot be the graph input, since its value would be fixed.
        if (values_[input].kind == Value::Kind::constant || inTensor.type != File::TensorType::float32 ||
            inTensor.quantized)
            throw CamSegmentationError("The model's input must be a float32 tensor.");
        auto inShape = activationShape(inTensor.shape);
        if (!inShape) throw CamSegmentationError("The model's input must have the shape [1, height, width, channels].");
        values_[input].kind = Value::Kind::activation;
        values_[input].shape = *inShape;
        values_[input].produced = true;

        // Operators are taken in file order. An operand must already be produced by an earlier
        // operator, so a file listing them out of order is rejected, not reordered.
        for (std::size_t i = 0; i < file_.operators.size(); ++i) addOperator(i);

        const int output = file_.outputs[0];
        if (values_[output].kind != Value::Kind::activation || !values_[output].produced)
            throw CamSegmentationError("The model's output is not computed by any operator.");
        // The input counts as produced, so the check above would let this case through.
        if (output == input) throw CamSegmentationError("The model's output is its input.");

        // Buffers can be assigned only now, when every step exists and each value's lastUse is
        // final.
        inputBuffer = allocate(input, output);
        steps = std::move(steps_);
        buffers.clear();
        // Each buffer is created zero-filled at the largest size any value placed in it needs.
        for (std::size_t size : bufferSizes_) buffers.emplace_back(size, 0.0f);
        outputBuffer = values_[output].buffer;
        inputShape = values_[input].shape;
        outputShape = values_[output].shape;
        inputName = inTensor.name;
        outputName = file_.tensors[output].name;
    }

private:
    void loadConstants() {
        for (std::size_t t = 0; t < file_.tensors.size(); ++t) {
            const File::Tensor& tensor = file_.tensors[t];
            // Tensors without data are the ones operators compute.
            if (tensor.data.empty()) continue;
            Value& v = values_[t];
            v.kind = Value::Kind::constant;
            v.constantShape = tensor.shape;
            const std::size_t n = elementCount(tensor.shape);
            auto sizeMustBe = [&](std::size_t width) {
                // n is also 0 when the shape has a zero dimension or its element count overflows,
                // so such data is refused as damaged.
                if (n == 0 || tensor.data.size() != n * width)
                    throw CamSegmentationError("The model file is damaged: the data of tensor \"" + tensor.name +
                                               "\" does not match its shape.");
            };
            switch (tensor.type) {
            case File::TensorType::float32:
                sizeMustBe(4);
                v.floats.resize(n);
                std::memcpy(v.floats.data(), tensor.data.data(), n * 4);
                break;
            case File::TensorType::float16:
                sizeMustBe(2);
                v.float16 = true;
                v.halves.resize(n);
                for (std::size_t i = 0; i < n; ++i)
                    v.halves[i] = static_cast<std::uint16_t>(tensor.data[2 * i] | (tensor.data[2 * i + 1] << 8));
                break;
            case File::TensorType::int32:
                sizeMustBe(4);
                v.ints.resize(n);
                std::memcpy(v.ints.data(), tensor.data.data(), n * 4);
                break;
            default:
                break;   // an unsupported type fails only if an operator reads it
            }
        }
    }

    static std::optional<Shape> activationShape(const std::vector<int>& dims) {
        // Only [1, height, width, channels] with every size positive counts as an activation.
        if (dims.size() != 4 || dims[0] != 1 || dims[1] <= 0 || dims[2] <= 0 || dims[3] <= 0) return std::nullopt;
        // The product is taken in 64 bits so that it cannot overflow before it is compared with
        // the limit.
        if (static_cast<std::uint64_t>(dims[1]) * dims[2] * dims[3] > maxActivationValues) return std::nullopt;
        return Shape{dims[1], dims[2], dims[3]};
    }

    std::string opName(const File::Operator& op) const {
        if (op.builtinCode == File::opCustom) return "custom \"" + op.customCode + "\"";
        return File::builtinName(op.builtinCode);
    }

    // An operand computed by an earlier operator (or the graph input).
    const Value& activation(std::size_t opIndex, const File::Operator& op, std::size_t slot) {
        // Setting lastUse to steps_.size() names the step about to be pushed by produce, so the
        // read is charged to this operator's step.
        if (slot >= op.inputs.size() || op.inputs[slot] < 0) reject(opIndex, opName(op), "lacks an input");
        const int t = op.inputs[slot];
        Value& v = values_[t];
        if (v.kind == Value::Kind::constant) reject(opIndex, opName(op), "takes a constant where a computed tensor is expected");
        if (!v.produced) reject(opIndex, opName(op), "reads a tensor that no earlier operator computes");
        v.lastUse = static_cast<int>(steps_.size());
        return v;
    }

    // A constant operand, float16 ones already folded by DEQUANTIZE.
    const Value& constant(std::size_t opIndex, const File::Operator& op, std::size_t slot) {
        if (slot >= op.inputs.size() || op.inputs[slot] < 0) reject(opIndex, opName(op), "lacks an input");
        const Value& v = values_[op.inputs[slot]];
        if (v.kind != Value::Kind::constant) reject(opIndex, opName(op), "needs a constant weight tensor");
        if (v.float16) reject(opIndex, opName(op), "reads float16 weights without a DEQUANTIZE");
        return v;
    }

    const std::vector<float>& floatConstant(std::size_t opIndex, const File::Operator& op, std::size_t slot,
                                            std::vector<int> expectedShape) {
        const Value& v = constant(opIndex, op, slot);
        if (v.floats.empty()) reject(opIndex, opName(op), "needs float weights");
        if (v.constantShape != expectedShape) reject(opIndex, opName(op), "has weights of an unexpected shape");
        for (float f : v.floats)
            if (!std::isfinite(f)) reject(opIndex, opName(op), "has weights that are not finite numbers");
        return v.floats;
    }

    std::vector<float> biasOrZeros(std::size_t opIndex, const File::Operator& op, std::size_t slot, int count) {
        // An absent bias slot, or index -1, gives zeros; count 16 gives sixteen zeros.
        if (slot >= op.inputs.size() || op.inputs[slot] < 0) return std::vector<float>(static_cast<std::size_t>(count), 0.0f);
        return floatConstant(opIndex, op, slot, {count});
    }

    void produce(std::size_t opIndex, const File::Operator& op, CamSegmentationModel::Step step, Shape shape) {
        if (op.outputs.size() != 1) reject(opIndex, opName(op), "must have exactly one output");
        const int t = op.outputs[0];
        const File::Tensor& tensor = file_.tensors[t];
        Value& v = values_[t];
        if (shape.height <= 0 || shape.width <= 0 || shape.channels <= 0 ||
            static_cast<std::uint64_t>(shape.height) * shape.width * shape.channels > maxActivationValues)
            reject(opIndex, opName(op), "computes a tensor that is empty or too large");
        // Each tensor is written once; a second writer, or a write to a constant, is refused.
        if (v.kind == Value::Kind::constant || v.produced)
            reject(opIndex, opName(op), "writes a tensor that already has a value");
        if (tensor.type != File::TensorType::float32 || tensor.quantized || tensor.sparse || tensor.isVariable)
            reject(opIndex, opName(op), "writes a tensor that is not plain float32");
        // A declared output shape is optional; when present it must match the computed one.
        if (!tensor.shape.empty()) {
            auto declared = activationShape(tensor.shape);
            if (!declared || !(*declared == shape))
                reject(opIndex, opName(op), "declares an output shape that differs from its computed shape");
        }
        v.kind = Value::Kind::activation;
        v.shape = shape;
        v.produced = true;
        step.shapeOut = shape;
        // stepOutputs_ and stepInputs_ run parallel to steps_. Activation operands are recorded in
        // slot order, so stepInputs_[s][0] is the first one read.
        stepOutputs_.push_back(t);
        stepInputs_.push_back({});
        for (int in : op.inputs)
            if (in >= 0 && values_[in].kind == Value::Kind::activation) stepInputs_.back().push_back(in);
        steps_.push_back(std::move(step));
    }

    void requireNoFusedActivation(std::size_t i, const File::Operator& op, int field) {
        // The fused-activation field must be 0; the steps have no activation stage of their own.
        if (op.optionByte(field, 0) != 0) reject(i, opName(op), "has a fused activation, which is not supported");
    }

    void requireOptions(std::size_t i, const File::Operator& op, int type, bool mayBeAbsent) {
        // Options of kinds that may be absent, such as add and mul, leave optionByte and
        // optionInt32 returning their fallbacks.
        if (op.optionsType == type || (mayBeAbsent && op.optionsType == 0)) return;
        reject(i, opName(op), "carries options of an unexpected kind");
    }

    // Output size and leading pad of a strided window, TFLite style: SAME gives
    // ceil(in / stride) with the odd pixel of padding at the bottom/right.
    static bool window(int in, int kernel, int stride, int padding, int& out, int& padBefore) {
        if (stride < 1 || kernel < 1) return false;
        if (padding == paddingSame) {
            out = (in + stride - 1) / stride;
            const int total = std::max((out - 1) * stride + kernel - in, 0);
            padBefore = total / 2;
            return true;
        }
        if (padding == paddingValid) {
            if (in < kernel) return false;
            out = (in - kernel) / stride + 1;
            padBefore = 0;
            return true;
        }
        return false;
    }

    void addOperator(std::size_t i) {
        const File::Operator& op = file_.operators[i];
        using Kind = CamSegmentationModel::Step::Kind;
        CamSegmentationModel::Step step;

        switch (op.builtinCode) {
        case File::opDequantize: {
            if (op.inputs.size() != 1 || op.inputs[0] < 0 || op.outputs.size() != 1)
                reject(i, opName(op), "must have one input and one output");
            const Value& in = values_[op.inputs[0]];
            const File::Tensor& inTensor = file_.tensors[op.inputs[0]];
            // Only float16 constants are folded here; a DEQUANTIZE of anything computed at run
            // time is refused.
            if (in.kind != Value::Kind::constant || !in.float16 || inTensor.quantized)
                reject(i, opName(op), "is supported only for float16 constants");
            const int t = op.outputs[0];
            const File::Tensor& outTensor = file_.tensors[t];
            Value& out = values_[t];
            // The target must still be unknown, so a DEQUANTIZE cannot overwrite a tensor that
            // already has a value.
            if (out.kind != Value::Kind::unknown || outTensor.type != File::TensorType::float32)
                reject(i, opName(op), "must write a new float32 tensor");
            if (!outTensor.shape.empty() && outTensor.shape != in.constantShape)
                reject(i, opName(op), "changes the shape of its tensor");
            out.kind = Value::Kind::constant;
            out.constantShape = in.constantShape;
            out.floats.resize(in.halves.size());
            std::transform(in.halves.begin(), in.halves.end(), out.floats.begin(), halfToFloat);
            return;   // folded: nothing runs per frame
        }
        case File::opConv2D: {
            requireOptions(i, op, conv2DOptions, false);
            // Conv options keep the fused activation in field 3 and dilation in fields 4 and 5;
            // absent dilation defaults to 1.
            requireNoFusedActivation(i, op, 3);
            if (op.optionInt32(4, 1) != 1 || op.optionInt32(5, 1) != 1) reject(i, opName(op), "uses dilation");
            const Shape in = activation(i, op, 0).shape;
            const Value& filter = constant(i, op, 1);
            // The filter is [O][kh][kw][I], so its last dimension must equal the input's channels.
            if (filter.constantShape.size() != 4 || filter.constantShape[3] != in.channels)
                reject(i, opName(op), "has a filter that does not match its input channels");
            const int outC = filter.constantShape[0], kh = filter.constantShape[1], kw = filter.constantShape[2];
            const auto& w = floatConstant(i, op, 1, filter.constantShape);
            // Padding comes from field 0, stride height from field 2 and stride width from field
            // 1. An absent stride gives 0, which window rejects.
            K::ConvGeometry g = geometry(i, op, in, kh, kw, op.optionByte(0, 0), op.optionInt32(2, 0),
                                         op.optionInt32(1, 0), outC);
            step.geometry = g;
            step.bias = biasOrZeros(i, op, 2, outC);
            // A 1x1 kernel with stride 1 and no padding maps pixel to pixel. The reordered
            // [1][1][I][O] weights are then the [inC][outC] matrix pointwiseConv expects.
            const bool pointwise = kh == 1 && kw == 1 && g.strideH == 1 && g.strideW == 1 && g.padTop == 0 &&
                                   g.padLeft == 0 && g.outH == in.height && g.outW == in.width;
            step.kind = pointwise ? Kind::pointwise : Kind::conv;
            // [O][kh][kw][I] -> [kh][kw][I][O]: output channels innermost.
            step.weights.resize(w.size());
            // For example, with kh = kw = 1, three input channels and outC 4, source weight o 2, c
            // 1 (index 7) moves to index 1 * 4 + 2 = 6.
            for (int o = 0; o < outC; ++o)
                for (int y = 0; y < kh; ++y)
                    for (int x = 0; x < kw; ++x)
                        for (int c = 0; c < in.channels; ++c)
                            step.weights[((static_cast<std::size_t>(y) * kw + x) * in.channels + c) * outC + o] =
                                w[((static_cast<std::size_t>(o) * kh + y) * kw + x) * in.channels + c];
            step.shapeA = in;
            produce(i, op, std::move(step), Shape{g.outH, g.outW, outC});
            return;
        }
        case File::opDepthwiseConv2D: {
            requireOptions(i, op, depthwiseOptions, false);
            requireNoFusedActivation(i, op, 4);
            // Depthwise options keep the fused activation in field 4, the multiplier in field 3
            // and dilation in fields 5 and 6.
            if (op.optionInt32(5, 1) != 1 || op.optionInt32(6, 1) != 1) reject(i, opName(op), "uses dilation");
            const int multiplier = op.optionInt32(3, 1);
            // A stored multiplier of 0 is accepted alongside 1.
            if (multiplier != 1 && multiplier != 0) reject(i, opName(op), "has a depth multiplier other than 1");
            const Shape in = activation(i, op, 0).shape;
            const Value& filter = constant(i, op, 1);
            // The depthwise filter must be [1][kh][kw][C] with C equal to the input channels.
            if (filter.constantShape.size() != 4 || filter.constantShape[0] != 1 ||
                filter.constantShape[3] != in.channels)
                reject(i, opName(op), "has a filter that does not match its input channels (multiplier 1 only)");
            const int kh = filter.constantShape[1], kw = filter.constantShape[2];
            step.weights = floatConstant(i, op, 1, filter.constantShape);   // [1][kh][kw][C] is already channel-innermost
            step.geometry = geometry(i, op, in, kh, kw, op.optionByte(0, 0), op.optionInt32(2, 0),
                                     op.optionInt32(1, 0), in.channels);
            step.bias = biasOrZeros(i, op, 2, in.channels);
            step.kind = Kind::depthwise;
            step.shapeA = in;
            const Shape outShape{step.geometry.outH, step.geometry.outW, in.channels};
            produce(i, op, std::move(step), outShape);
            return;
        }
        case File::opCustom: {
            // Only this one custom operator is recognised; any other custom name is refused.
            if (op.customCode != "Convolution2DTransposeBias")
                reject(i, opName(op), "is a custom operator this runner does not know");
            // Options: three little-endian int32: padding (1 = SAME, 2 = VALID), stride width, stride height.
            if (op.customOptions.size() != 12) reject(i, opName(op), "has options of an unexpected size");
            std::int32_t opt[3];
            std::memcpy(opt, op.customOptions.data(), sizeof opt);
            const Shape in = activation(i, op, 0).shape;
            const Value& filter = constant(i, op, 1);
            if (filter.constantShape.size() != 4 || filter.constantShape[3] != in.channels)
                reject(i, opName(op), "has a filter that does not match its input channels");
            const int outC = filter.constantShape[0], kh = filter.constantShape[1], kw = filter.constantShape[2];
            const auto& w = floatConstant(i, op, 1, filter.constantShape);
            const int strideW = opt[1], strideH = opt[2];
            // Strides are limited to 1 to 8 in each direction.
            if (strideW < 1 || strideH < 1 || strideW > 8 || strideH > 8) reject(i, opName(op), "has an unsupported stride");
            K::ConvGeometry g;
            g.inH = in.height; g.inW = in.width; g.inC = in.channels; g.outC = outC;
            g.kernelH = kh; g.kernelW = kw; g.strideH = strideH; g.strideW = strideW;
            if (opt[0] == 1) {
                // SAME: out = in * stride. Only non-overlapping taps leave no padding to place.
                if (kh > strideH || kw > strideW)
                    reject(i, opName(op), "overlaps its taps with SAME padding, which is not supported");
                // For example, input 32 with stride 2 and kernel 2 gives 64; each output pixel
                // gets exactly one tap and padTop and padLeft stay 0.
                g.outH = in.height * strideH;
                g.outW = in.width * strideW;
            } else if (opt[0] == 2) {
                // VALID keeps every tap; for example, input 32 with stride 2 and kernel 4 gives
                // (32 - 1) * 2 + 4 = 66.
                g.outH = (in.height - 1) * strideH + kh;
                g.outW = (in.width - 1) * strideW + kw;
            } else {
                reject(i, opName(op), "has an unknown padding");
            }
            step.kind = Kind::transposeConv;
            step.geometry = g;
            step.bias = biasOrZeros(i, op, 2, outC);
            // The same [O][kh][kw][I] to [kh][kw][I][O] reordering as for conv, the layout
            // transposeConv reads.
            step.weights.resize(w.size());
            for (int o = 0; o < outC; ++o)
                for (int y = 0; y < kh; ++y)
                    for (int x = 0; x < kw; ++x)
                        for (int c = 0; c < in.channels; ++c)
                            step.weights[((static_cast<std::size_t>(y) * kw + x) * in.channels + c) * outC + o] =
                                w[((static_cast<std::size_t>(o) * kh + y) * kw + x) * in.channels + c];
            step.shapeA = in;
            produce(i, op, std::move(step), Shape{g.outH, g.outW, outC});
            return;
        }
        case File::opAdd:
        case File::opMul: {
            const bool isAdd = op.builtinCode == File::opAdd;
            requireOptions(i, op, isAdd ? addOptions : mulOptions, true);
            // Add and mul options keep the fused activation in field 0.
            requireNoFusedActivation(i, op, 0);
            if (op.inputs.size() != 2) reject(i, opName(op), "must have two inputs");
            const Value& a = activation(i, op, 0);
            const Value& b = activation(i, op, 1);
            step.a = op.inputs[0];
            step.b = op.inputs[1];
            Shape outShape = a.shape;
            // Equal shapes combine element by element. A [1, 1, C] operand is broadcast across
            // every pixel for mul only. For example, [32, 32, 16] times [1, 1, 16] runs
            // multiplyPerChannel over 1024 pixels.
            if (a.shape == b.shape) {
                step.kind = isAdd ? Kind::add : Kind::multiply;
            } else if (!isAdd && b.shape == Shape{1, 1, a.shape.channels}) {
                step.kind = Kind::multiplyPerChannel;
            } else if (!isAdd && a.shape == Shape{1, 1, b.shape.channels}) {
                step.kind = Kind::multiplyPerChannel;
                // The kernel expects the full tensor first and the per-channel one second, so the
                // operands trade places and the output takes b's shape.
                std::swap(step.a, step.b);
                outShape = b.shape;
            } else {
                reject(i, opName(op), "combines shapes that it cannot broadcast");
            }
            step.shapeA = outShape;
            produce(i, op, std::move(step), outShape);
            return;
        }
        case File::opRelu:
        case File::opHardSwish:
        case File::opLogistic: {
            if (op.inputs.size() != 1) reject(i, opName(op), "must have one input");
            const Shape in = activation(i, op, 0).shape;
            step.kind = op.builtinCode == File::opRelu ? Kind::relu
                      : op.builtinCode == File::opHardSwish ? Kind::hardSwish : Kind::logistic;
            step.shapeA = in;
            produce(i, op, std::move(step), in);
            return;
        }
        case File::opMean: {
            requireOptions(i, op, reducerOptions, false);
            // keep_dims is field 0 and must be set, since the step writes a 4-D [1, 1, C] result.
            if (op.optionByte(0, 0) == 0) reject(i, opName(op), "drops the reduced dimensions (keep_dims off)");
            const Shape in = activation(i, op, 0).shape;
            const Value& axes = constant(i, op, 1);
            std::vector<int> normalized;
            // Axes must be an int32 constant, and negative ones count from the end: -3 becomes 1
            // and -2 becomes 2. After sorting, the list must be exactly {1, 2}, so duplicates such
            // as {1, 1, 2} are refused.
            for (std::int32_t axis : axes.ints) normalized.push_back(axis < 0 ? axis + 4 : axis);
            std::sort(normalized.begin(), normalized.end());
            if (normalized != std::vector<int>{1, 2}) reject(i, opName(op), "reduces axes other than height and width");
            step.kind = Kind::mean;
            step.shapeA = in;
            produce(i, op, std::move(step), Shape{1, 1, in.channels});
            return;
        }
        case File::opResizeBilinear: {
            requireOptions(i, op, resizeBilinearOptions, false);
            // align_corners is field 2 and must be off; half_pixel_centers, read below, is field
            // 3.
            if (op.optionByte(2, 0) != 0) reject(i, opName(op), "uses align_corners, which is not supported");
            const Shape in = activation(i, op, 0).shape;
            const Value& size = constant(i, op, 1);
            // The size is [height, width] as int32 and capped at 16384 each; produce also caps the
            // total element count.
            if (size.ints.size() != 2 || size.ints[0] <= 0 || size.ints[1] <= 0 || size.ints[0] > 16384 ||
                size.ints[1] > 16384)
                reject(i, opName(op), "needs a constant size of two positive numbers");
            step.kind = Kind::resize;
            step.halfPixelCenters = op.optionByte(3, 0) != 0;
            step.shapeA = in;
            produce(i, op, std::move(step), Shape{size.ints[0], size.ints[1], in.channels});
            return;
        }
        default:
            reject(i, opName(op), "is not supported by this runner");
        }
    }

    K::ConvGeometry geometry(std::size_t i, const File::Operator& op, Shape in, int kh, int kw, int padding,
                             int strideH, int strideW, int outC) {
        K::ConvGeometry g;
        g.inH = in.height; g.inW = in.width; g.inC = in.channels; g.outC = outC;
        g.kernelH = kh; g.kernelW = kw; g.strideH = strideH; g.strideW = strideW;
        // Kernels are capped at 15 in each direction.
        if (kh > 15 || kw > 15) reject(i, opName(op), "has a kernel larger than 15");
        if (!window(in.height, kh, strideH, padding, g.outH, g.padTop) ||
            !window(in.width, kw, strideW, padding, g.outW, g.padLeft))
            reject(i, opName(op), "has an unsupported padding or stride");
        return g;
    }

    // Gives every activation a buffer; a buffer is reused once its value has been read
    // for the last time, but never by the step that reads it.
    // Returns the input's buffer.
    int allocate(int input, int output) {
        // Best-fit allocation from a free list of released buffers; a new buffer is added only
        // when no free one is large enough.
        struct Free { int buffer; std::size_t size; };
        std::vector<Free> freeList;
        // Takes the smallest free buffer that fits. For example, with free sizes 4096 and 1024, a
        // request for 1000 takes the 1024 buffer.
        auto acquire = [&](std::size_t size) {
            auto best = freeList.end();
            for (auto it = freeList.begin(); it != freeList.end(); ++it)
                if (it->size >= size && (best == freeList.end() || it->size < best->size)) best = it;
            if (best != freeList.end()) {
                const int b = best->buffer;
                freeList.erase(best);
                return b;
            }
            bufferSizes_.push_back(size);
            return static_cast<int>(bufferSizes_.size() - 1);
        };
        const int inputBuffer = acquire(values_[input].shape.count());
        values_[input].buffer = inputBuffer;
        // Each step's output buffer is acquired before its inputs are released, which keeps a step
        // from writing into a buffer it reads.
        for (std::size_t s = 0; s < steps_.size(); ++s) {
            Value& out = values_[stepOutputs_[s]];
            out.buffer = acquire(out.shape.count());
            auto& step = steps_[s];
            step.out = out.buffer;
            // Steps that name operands by tensor (add, multiply) or by slot.
            if (step.a >= 0) step.a = values_[step.a].buffer;
            else step.a = values_[stepInputs_[s][0]].buffer;
            if (step.b >= 0) step.b = values_[step.b].buffer;
            for (int t : stepInputs_[s]) {
                Value& v = values_[t];
                // The output is never released. The buffer >= 0 test stops a tensor read twice by
                // one step (x * x) from being freed twice. A value no step reads never reaches
                // this test and keeps its buffer.
                if (v.lastUse == static_cast<int>(s) && t != output && v.buffer >= 0) {
                    freeList.push_back({v.buffer, bufferSizes_[static_cast<std::size_t>(v.buffer)]});
                    v.buffer = -2;   // released: no later step reads it
                }
            }
        }
        return inputBuffer;
    }

    const File& file_;
    std::vector<Value> values_;
    std::vector<CamSegmentationModel::Step> steps_;
    std::vector<int> stepOutputs_;
    std::vector<std::vector<int>> stepInputs_;
    std::vector<std::size_t> bufferSizes_;
};

} // namespace

CamSegmentationModel::CamSegmentationModel() = default;
CamSegmentationModel::~CamSegmentationModel() = default;

std::unique_ptr<CamSegmentationModel> CamSegmentationModel::load(const std::filesystem::path& path) {
    // The read is capped at maxFileBytes; on failure, contents.error explains why.
    auto contents = VeskRegularFile::read(path, maxFileBytes);
    if (!contents) throw CamSegmentationError("The segmentation model cannot be loaded: " + contents.error + ".");
    const std::vector<std::uint8_t> bytes(contents.bytes->begin(), contents.bytes->end());
    return fromBytes(bytes);
}

std::unique_ptr<CamSegmentationModel> CamSegmentationModel::fromBytes(const std::vector<std::uint8_t>& bytes) {
    const CamModelFile file = CamModelFile::parse(bytes);
    // If build throws, the unique_ptr frees the half-filled model and the exception reaches the
    // caller.
    std::unique_ptr<CamSegmentationModel> model(new CamSegmentationModel());
    Builder(file).build(model->steps_, model->buffers_, model->inputBuffer_, model->outputBuffer_,
                        model->inputShape_, model->outputShape_, model->inputName_, model->outputName_);
    return model;
}

void CamSegmentationModel::run(const float* input, float* output) {
    // input must hold inputShape_.count() floats and output must have room for
    // outputShape_.count().
    std::memcpy(buffers_[inputBuffer_].data(), input, sizeof(float) * inputShape_.count());
    for (const Step& s : steps_) {
        // Every step reads buffer a; b is looked up only by the kinds that take a second operand.
        const float* a = buffers_[s.a].data();
        float* out = buffers_[s.out].data();
        // n is the element count used by the element-wise kernels.
        const std::size_t n = s.shapeOut.count();
        switch (s.kind) {
        case Step::Kind::conv: K::conv2D(a, s.weights.data(), s.bias.data(), out, s.geometry); break;
        case Step::Kind::pointwise:
            K::pointwiseConv(a, static_cast<std::size_t>(s.shapeA.height) * s.shapeA.width, s.shapeA.channels,
                             s.weights.data(), s.bias.data(), s.shapeOut.channels, out);
            break;
        case Step::Kind::depthwise: K::depthwiseConv(a, s.weights.data(), s.bias.data(), out, s.geometry); break;
        case Step::Kind::transposeConv: K::transposeConv(a, s.weights.data(), s.bias.data(), out, s.geometry); break;
        case Step::Kind::add: K::add(a, buffers_[s.b].data(), out, n); break;
        case Step::Kind::multiply: K::multiply(a, buffers_[s.b].data(), out, n); break;
        case Step::Kind::multiplyPerChannel:
            K::multiplyPerChannel(a, buffers_[s.b].data(), out, static_cast<std::size_t>(s.shapeOut.height) * s.shapeOut.width,
                                  s.shapeOut.channels);
            break;
        case Step::Kind::relu: K::relu(a, out, n); break;
        case Step::Kind::hardSwish: K::hardSwish(a, out, n); break;
        case Step::Kind::logistic: K::logistic(a, out, n); break;
        case Step::Kind::mean:
            K::meanOverPixels(a, static_cast<std::size_t>(s.shapeA.height) * s.shapeA.width, s.shapeA.channels, out);
            break;
        case Step::Kind::resize:
            K::resizeBilinear(a, s.shapeA.height, s.shapeA.width, s.shapeA.channels, out, s.shapeOut.height,
                              s.shapeOut.width, s.halfPixelCenters);
            break;
        }
    }
    // The result is copied out so the caller's array stays valid while the internal buffers are
    // reused on the next run.
    std::memcpy(output, buffers_[outputBuffer_].data(), sizeof(float) * outputShape_.count());
}
