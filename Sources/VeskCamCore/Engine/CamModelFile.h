#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A failure to read or accept a segmentation model; the text is English, for logs.
class CamSegmentationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parts of a TensorFlow Lite model file (a FlatBuffer with identifier "TFL3")
// that a plain float inference runner needs, read directly from the bytes. Every
// offset is bounds-checked: a damaged or hostile file throws CamSegmentationError
// and never reads outside the bytes it was given.
struct CamModelFile {
    enum class TensorType : int { float32 = 0, float16 = 1, int32 = 2, other = -1 };

    struct Tensor {
        std::vector<int> shape;
        TensorType type = TensorType::other;
        int rawType = 0;
        std::string name;
        // The constant contents (empty when the tensor is computed); copied out of the file.
        std::vector<std::uint8_t> data;
        bool quantized = false;   // carries quantisation scales
        bool sparse = false;
        bool isVariable = false;
    };

    struct Operator {
        int builtinCode = 0;         // the TFLite builtin operator number
        std::string customCode;      // for builtinCode 32 (CUSTOM)
        std::vector<int> inputs;     // tensor indexes; -1 for an omitted optional input
        std::vector<int> outputs;
        int optionsType = 0;         // the BuiltinOptions union tag (0 = none)
        std::vector<std::uint8_t> customOptions;

        // Scalar fields of the options table by field number, `fallback` when absent
        // (the caller knows each field's width from the schema).
        int optionByte(int field, int fallback) const;
        std::int32_t optionInt32(int field, std::int32_t fallback) const;
        bool optionPresent(int field) const;

        // The options table's scalar fields: up to four little-endian bytes each.
        std::vector<std::optional<std::uint32_t>> optionFields;
    };

    std::uint32_t version = 0;
    int subgraphCount = 0;
    std::vector<Tensor> tensors;
    std::vector<int> inputs;
    std::vector<int> outputs;
    std::vector<Operator> operators;

    // Parses a whole model file. Throws CamSegmentationError.
    static CamModelFile parse(const std::vector<std::uint8_t>& bytes);

    // TFLite builtin operator numbers the runner knows by name.
    enum Builtin : int {
        opAdd = 0,
        opConv2D = 3,
        opDepthwiseConv2D = 4,
        opDequantize = 6,
        opLogistic = 14,
        opMul = 18,
        opRelu = 19,
        opResizeBilinear = 23,
        opCustom = 32,
        opMean = 40,
        opHardSwish = 117,
    };

    // A readable name for an operator number, for error texts.
    static std::string builtinName(int code);
};
