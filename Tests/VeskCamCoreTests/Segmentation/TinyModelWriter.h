#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

// Writes small TensorFlow Lite model files for tests: just the tables and fields the
// runner reads, laid out as a FlatBuffer (vtables, forward offsets, "TFL3").
struct TinyModel {
    struct Tensor {
        std::vector<int> shape;
        int type = 0;                    // 0 float32, 1 float16, 2 int32, 9 int8
        std::vector<std::uint8_t> data;  // empty: computed
        std::string name;
        bool quantized = false;          // adds a scale and zero point
    };
    struct Operator {
        int builtin = 0;
        std::string custom;
        std::vector<int> inputs;
        std::vector<int> outputs;
        int optionsType = 0;
        // (field, width in bytes, value) of the options table.
        std::vector<std::tuple<int, int, std::int64_t>> options;
        std::vector<std::uint8_t> customOptions;
    };

    std::uint32_t version = 3;
    int subgraphCount = 1;
    std::vector<Tensor> tensors;
    std::vector<Operator> operators;
    std::vector<int> inputs;
    std::vector<int> outputs;

    // Adds a tensor and returns its index.
    int add(Tensor tensor);
    // Adds a computed float32 tensor of that shape.
    int activation(std::vector<int> shape, std::string name = {});
    int floatConstant(std::vector<int> shape, const std::vector<float>& values);
    int halfConstant(std::vector<int> shape, const std::vector<std::uint16_t>& values);
    int intConstant(std::vector<int> shape, const std::vector<std::int32_t>& values);

    std::vector<std::uint8_t> bytes() const;
};
