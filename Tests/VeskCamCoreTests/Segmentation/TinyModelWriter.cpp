/*
 * Builds a TensorFlow Lite model as a FlatBuffer in two passes. First, bytes() turns the
 * TinyModel's tensors, operators and graph lists into a tree of Node objects. Then write()
 * serializes that tree depth-first into one byte vector. Each table, vector and string becomes a
 * Node, and each field carries either an inline little-endian scalar or a child Node to point at.
 * Every child is written after its parent, so each stored offset is a positive distance forward
 * from its slot.
 */
#include "TinyModelWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct Node;
using NodeRef = std::shared_ptr<Node>;

// One table field: its vtable slot number, the bytes it takes inline, and either a scalar value or
// a child node to point at.
struct Field {
    int index = 0;
    int width = 4;            // inline width; references are 4
    std::uint64_t value = 0;
    NodeRef ref;              // set for references
};

// The kind decides which members write() reads: fields for tables, refs for reference vectors, and
// raw with count for byte vectors and strings.
struct Node {
    enum class Kind { table, refVector, rawVector, string } kind = Kind::table;
    std::vector<Field> fields;
    std::vector<NodeRef> refs;
    std::vector<std::uint8_t> raw;   // element bytes
    std::uint32_t count = 0;
};

NodeRef table(std::vector<Field> fields) {
    auto n = std::make_shared<Node>();
    n->fields = std::move(fields);
    return n;
}

NodeRef refVector(std::vector<NodeRef> refs) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::refVector;
    n->refs = std::move(refs);
    n->count = static_cast<std::uint32_t>(n->refs.size());
    return n;
}

// count is the element count stored before the data, not the byte count, so an int vector of 3
// stores 3 followed by 12 bytes.
NodeRef rawVector(const void* data, std::size_t count, std::size_t width) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::rawVector;
    n->raw.resize(count * width);
    if (count) std::memcpy(n->raw.data(), data, count * width);
    n->count = static_cast<std::uint32_t>(count);
    return n;
}

NodeRef intVector(const std::vector<int>& v) { return rawVector(v.data(), v.size(), 4); }

NodeRef string(const std::string& s) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::string;
    n->raw.assign(s.begin(), s.end());
    n->count = static_cast<std::uint32_t>(s.size());
    return n;
}

Field scalar(int index, int width, std::uint64_t value) { return Field{index, width, value, nullptr}; }
Field reference(int index, NodeRef ref) { return Field{index, 4, 0, std::move(ref)}; }

// Writes the low width bytes of value, least significant first; higher bits are dropped, so width
// 1 keeps only the low byte.
void put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Pads with zeros to a multiple of 4 before reserving, so every vtable, table and vector starts
// 4-byte aligned; the reserved bytes are zero.
std::size_t append(std::vector<std::uint8_t>& out, std::size_t bytes) {
    while (out.size() % 4) out.push_back(0);
    const std::size_t at = out.size();
    out.resize(out.size() + bytes, 0);
    return at;
}

// Writes the node and, after it, everything it refers to (offsets only point forward).
std::size_t write(const NodeRef& n, std::vector<std::uint8_t>& out) {
    switch (n->kind) {
    // The vtable goes first, then the table, with field slots in list order rather than sorted by
    // size. Example: index 0 width 4 and index 3 width 1 give fieldCount 4, vtableSize 4 + 8 = 12
    // and inlineSize 4 + 4 + 1 = 9.
    case Node::Kind::table: {
        int fieldCount = 0;
        std::size_t inlineSize = 4;
        for (const Field& f : n->fields) {
            fieldCount = std::max(fieldCount, f.index + 1);
            inlineSize += static_cast<std::size_t>(f.width);
        }
        // Slots for indices the field list skips stay zero from append, which marks those fields
        // absent.
        const std::size_t vtableSize = 4 + 2 * static_cast<std::size_t>(fieldCount);
        const std::size_t vtable = append(out, vtableSize);
        const std::size_t tablePos = append(out, inlineSize);
        put(out, vtable, vtableSize, 2);
        put(out, vtable + 2, inlineSize, 2);
        // The table begins with the distance back to its vtable, table position minus vtable
        // position.
        put(out, tablePos, static_cast<std::uint32_t>(tablePos - vtable), 4);
        std::size_t offset = 4;
        std::vector<std::pair<std::size_t, NodeRef>> pending;
        for (const Field& f : n->fields) {
            put(out, vtable + 4 + 2 * static_cast<std::size_t>(f.index), offset, 2);
            // A child's position is known only once it is written, so reference slots are filled
            // after the whole table is in place.
            if (f.ref) pending.emplace_back(tablePos + offset, f.ref);
            else put(out, tablePos + offset, f.value, f.width);
            offset += static_cast<std::size_t>(f.width);
        }
        for (auto& [at, child] : pending) {
            const std::size_t target = write(child, out);
            // Stores the distance from slot to child; for example, a slot at 40 and a child at 64
            // store 24.
            put(out, at, target - at, 4);
        }
        return tablePos;
    }
    case Node::Kind::refVector: {
        // All element slots are reserved before any element is written, so they stay contiguous
        // and every child lands after them.
        const std::size_t at = append(out, 4 + 4 * n->refs.size());
        put(out, at, n->count, 4);
        for (std::size_t i = 0; i < n->refs.size(); ++i) {
            const std::size_t slot = at + 4 + 4 * i;
            const std::size_t target = write(n->refs[i], out);
            put(out, slot, target - slot, 4);
        }
        return at;
    }
    case Node::Kind::rawVector:
    case Node::Kind::string: {
        // Strings get one extra byte, left zero by append, as a terminator that the stored length
        // does not count.
        const std::size_t extra = n->kind == Node::Kind::string ? 1 : 0;
        const std::size_t at = append(out, 4 + n->raw.size() + extra);
        put(out, at, n->count, 4);
        if (!n->raw.empty()) std::memcpy(out.data() + at + 4, n->raw.data(), n->raw.size());
        return at;
    }
    }
    return 0;
}

} // namespace

int TinyModel::add(Tensor tensor) {
    tensors.push_back(std::move(tensor));
    return static_cast<int>(tensors.size() - 1);
}

int TinyModel::activation(std::vector<int> shape, std::string name) {
    Tensor t;
    t.shape = std::move(shape);
    // An empty name becomes "t" plus the tensor's index, e.g. "t2" for the third tensor.
    t.name = name.empty() ? "t" + std::to_string(tensors.size()) : std::move(name);
    return add(std::move(t));
}

int TinyModel::floatConstant(std::vector<int> shape, const std::vector<float>& values) {
    Tensor t;
    t.shape = std::move(shape);
    t.data.resize(values.size() * 4);
    std::memcpy(t.data.data(), values.data(), t.data.size());
    t.name = "c" + std::to_string(tensors.size());
    return add(std::move(t));
}

int TinyModel::halfConstant(std::vector<int> shape, const std::vector<std::uint16_t>& values) {
    Tensor t;
    t.shape = std::move(shape);
    t.type = 1;
    t.data.resize(values.size() * 2);
    std::memcpy(t.data.data(), values.data(), t.data.size());
    t.name = "h" + std::to_string(tensors.size());
    return add(std::move(t));
}

int TinyModel::intConstant(std::vector<int> shape, const std::vector<std::int32_t>& values) {
    Tensor t;
    t.shape = std::move(shape);
    t.type = 2;
    t.data.resize(values.size() * 4);
    std::memcpy(t.data.data(), values.data(), t.data.size());
    t.name = "i" + std::to_string(tensors.size());
    return add(std::move(t));
}

std::vector<std::uint8_t> TinyModel::bytes() const {
    // Buffer 0 is the customary empty one; constants get their own.
    std::vector<NodeRef> buffers{table({})};
    std::vector<NodeRef> tensorNodes;
    for (const Tensor& t : tensors) {
        std::vector<Field> fields{reference(0, intVector(t.shape)), scalar(1, 1, static_cast<std::uint8_t>(t.type)),
                                  reference(3, string(t.name))};
        if (!t.data.empty()) {
            // This is the index of the buffer pushed on the next line: buffer 0 already exists, so
            // the first constant gets 1, the second 2.
            fields.push_back(scalar(2, 4, buffers.size()));
            buffers.push_back(table({reference(0, rawVector(t.data.data(), t.data.size(), 1))}));
        }
        // Quantized tensors get a parameters table holding a one-element float scale of 0.5 and a
        // one-element 64-bit zero point of 0.
        if (t.quantized) {
            const float scale = 0.5f;
            const std::int64_t zero = 0;
            fields.push_back(reference(4, table({reference(2, rawVector(&scale, 1, 4)),
                                                  reference(3, rawVector(&zero, 1, 8))})));
        }
        tensorNodes.push_back(table(std::move(fields)));
    }

    std::vector<NodeRef> codes;
    std::vector<NodeRef> operatorNodes;
    for (const Operator& op : operators) {
        // One code is made per operator, with no sharing, so an operator's code index equals its
        // own index.
        const std::uint32_t codeIndex = static_cast<std::uint32_t>(codes.size());
        // The byte field is capped at 127, while the 4-byte field keeps the full builtin value.
        std::vector<Field> codeFields{scalar(0, 1, static_cast<std::uint8_t>(std::min(op.builtin, 127))),
                                      scalar(2, 4, 1), scalar(3, 4, static_cast<std::uint32_t>(op.builtin))};
        if (!op.custom.empty()) codeFields.push_back(reference(1, string(op.custom)));
        codes.push_back(table(std::move(codeFields)));

        std::vector<Field> fields{scalar(0, 4, codeIndex), reference(1, intVector(op.inputs)),
                                  reference(2, intVector(op.outputs))};
        if (op.optionsType != 0) {
            fields.push_back(scalar(3, 1, static_cast<std::uint8_t>(op.optionsType)));
            std::vector<Field> optionFields;
            // Each option tuple becomes a scalar at its own slot and width; put truncates the
            // value to that width.
            for (const auto& [field, width, value] : op.options)
                optionFields.push_back(scalar(field, width, static_cast<std::uint64_t>(value)));
            fields.push_back(reference(4, table(std::move(optionFields))));
        }
        if (!op.customOptions.empty())
            fields.push_back(reference(5, rawVector(op.customOptions.data(), op.customOptions.size(), 1)));
        operatorNodes.push_back(table(std::move(fields)));
    }

    NodeRef graph = table({reference(0, refVector(tensorNodes)), reference(1, intVector(inputs)),
                           reference(2, intVector(outputs)), reference(3, refVector(operatorNodes))});
    // All entries share one graph node, but write() serializes it once per reference, so the file
    // holds subgraphCount identical copies.
    std::vector<NodeRef> graphs(static_cast<std::size_t>(subgraphCount), graph);
    NodeRef model = table({scalar(0, 4, version), reference(1, refVector(codes)), reference(2, refVector(graphs)),
                           reference(4, refVector(buffers))});

    // Bytes 0 to 3 receive the root offset once the model's position is known; bytes 4 to 7 hold
    // the identifier.
    std::vector<std::uint8_t> out(8, 0);
    std::memcpy(out.data() + 4, "TFL3", 4);
    const std::size_t root = write(model, out);
    put(out, 0, root, 4);
    return out;
}
