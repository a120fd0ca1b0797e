/*
 * Parses a TensorFlow Lite model held in memory into a plain CamModelFile. The result holds the
 * version, the first graph's tensors (shape, type, flags, data bytes), that graph's inputs and
 * outputs, and each operator with its resolved code, tensor indexes and raw option fields. Reads
 * go through a Reader that checks positions against the byte count; any position beyond it ends
 * parsing with a CamSegmentationError. parse works top-down: operator codes first, because
 * operators name them by index, then buffers and tensors. Operators come last, and their tensor
 * indexes are checked against the tensors already read.
 */
#include "CamModelFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Bounds-checked access to FlatBuffer bytes. Layout facts used here: the root is a
// u32 offset at byte 0 and the file identifier sits in bytes 4..7; a table starts
// with an i32 whose subtraction from the table's position gives its vtable; a vtable
// holds u16 {vtable size, table size, field offsets...} with 0 for an absent field;
// offsets to tables, vectors and strings are u32 and relative to where they are
// stored; a vector (or string) is a u32 count followed by its elements.
class Reader {
public:
    // Holds only a pointer and a length, so the bytes must outlive the Reader; parse reads from
    // its argument vector for the whole call.
    Reader(const std::uint8_t* data, std::size_t size) : d_(data), n_(size) {}

    // A located table: its own position, its vtable's position, and the vtable's byte size, which
    // limits which field slots exist.
    struct Table {
        std::size_t pos = 0;
        std::size_t vtable = 0;
        std::size_t vtableSize = 0;
    };
    struct Span {
        std::size_t pos = 0;     // first element
        std::size_t count = 0;
    };

    [[noreturn]] static void fail(const std::string& what) {
        throw CamSegmentationError("The model file is damaged: " + what + ".");
    }

    // The check is written as length > n_ - pos after pos <= n_ so that pos + length cannot wrap.
    // With n_ = 100, pos 98 and length 4 fails, while pos 96 and length 4 passes.
    void need(std::size_t pos, std::size_t length, const char* what) const {
        if (pos > n_ || length > n_ - pos) fail(std::string(what) + " lies outside the file");
    }

    std::uint8_t u8(std::size_t pos) const { need(pos, 1, "a value"); return d_[pos]; }
    // load assembles multi-byte values little-endian, one byte at a time, so they read the same at
    // any alignment and on any host byte order.
    std::uint16_t u16(std::size_t pos) const { return static_cast<std::uint16_t>(load(pos, 2)); }
    std::uint32_t u32(std::size_t pos) const { return static_cast<std::uint32_t>(load(pos, 4)); }
    std::int32_t i32(std::size_t pos) const { return static_cast<std::int32_t>(u32(pos)); }
    std::uint64_t u64(std::size_t pos) const { return load(pos, 8); }

    Table table(std::size_t pos) const {
        need(pos, 4, "a table");
        // The stored i32 is signed, so the vtable may lie before or after the table; computing in
        // int64 keeps a negative result visible. A table at 40 storing 12 has its vtable at 28,
        // and storing -8 puts it at 48.
        const std::int64_t vt = static_cast<std::int64_t>(pos) - static_cast<std::int64_t>(i32(pos));
        if (vt < 0 || static_cast<std::uint64_t>(vt) > n_) fail("a table's layout lies outside the file");
        Table t;
        t.pos = pos;
        t.vtable = static_cast<std::size_t>(vt);
        need(t.vtable, 4, "a table layout");
        t.vtableSize = u16(t.vtable);
        // A vtable must hold at least its two u16 header words and be a whole number of u16 slots.
        if (t.vtableSize < 4 || t.vtableSize % 2 != 0) fail("a table layout has an impossible size");
        need(t.vtable, t.vtableSize, "a table layout");
        // The table's inline bytes, whose size is the vtable's second word, must also fit in the
        // file.
        need(pos, u16(t.vtable + 2), "a table");
        return t;
    }

    // The field's position in the file, or 0 when the field is absent.
    std::size_t field(const Table& t, int index) const {
        // Field i's slot is at byte 4 + 2i of the vtable, and a slot past vtableSize reads as
        // absent. With vtableSize 8, fields 0 and 1 have slots at 4 and 6, while field 2's slot at
        // 8 falls outside.
        const std::size_t slot = 4 + 2 * static_cast<std::size_t>(index);
        if (slot + 2 > t.vtableSize) return 0;
        const std::uint16_t offset = u16(t.vtable + slot);
        // A present field's offset is nonzero, so its position t.pos + offset is never 0, which
        // lets 0 mark absence.
        return offset == 0 ? 0 : t.pos + offset;
    }

    // For example, a vtableSize of 10 gives (10 − 4) / 2 = 3 field slots.
    std::size_t fieldCount(const Table& t) const { return (t.vtableSize - 4) / 2; }

    template <typename T>
    T scalar(const Table& t, int index, T fallback) const {
        const std::size_t at = field(t, index);
        if (at == 0) return fallback;
        return static_cast<T>(load(at, sizeof(T)));
    }

    std::optional<std::size_t> reference(const Table& t, int index) const {
        const std::size_t at = field(t, index);
        if (at == 0) return std::nullopt;
        // The stored offset is unsigned and relative to its own position, so the target lies at or
        // after `at`. Four bytes there are checked, enough for a count or a vtable offset.
        const std::size_t target = at + u32(at);
        need(target, 4, "a referenced value");
        return target;
    }

    std::optional<Table> subtable(const Table& t, int index) const {
        auto at = reference(t, index);
        if (!at) return std::nullopt;
        return table(*at);
    }

    Span vector(const Table& t, int index, std::size_t elementSize) const {
        auto at = reference(t, index);
        if (!at) return {};
        // The element count is the u32 at the referenced position, and elements start four bytes
        // after it; an absent field gives an empty span.
        Span s{*at + 4, u32(*at)};
        need(s.pos, s.count * elementSize, "a list");
        return s;
    }

    Table tableAt(const Span& s, std::size_t i) const {
        // Each element of a table vector is a u32 offset relative to its own slot. With s.pos 200,
        // element 2's slot is at 208, and a stored value of 64 puts the table at 272.
        const std::size_t at = s.pos + 4 * i;
        return table(at + u32(at));
    }

    // An absent string gives a count of 0 and so an empty std::string. The count excludes the
    // terminating zero FlatBuffers stores after string bytes.
    std::string string(const Table& t, int index) const {
        Span s = vector(t, index, 1);
        return std::string(reinterpret_cast<const char*>(d_ + s.pos), s.count);
    }

    std::vector<int> ints(const Table& t, int index) const {
        Span s = vector(t, index, 4);
        std::vector<int> out(s.count);
        for (std::size_t i = 0; i < s.count; ++i) out[i] = i32(s.pos + 4 * i);
        return out;
    }

    std::vector<std::uint8_t> bytes(std::size_t pos, std::size_t count) const {
        need(pos, count, "a data block");
        return std::vector<std::uint8_t>(d_ + pos, d_ + pos + count);
    }

    // Up to four bytes at pos, zero-filled past the end of the file.
    std::uint32_t upToFour(std::size_t pos) const {
        // Serves option fields whose width parse does not know; the caller has already checked the
        // first byte. Bytes past the end read as zero, so at n_ − 2 only the two remaining bytes
        // fill the low half.
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4 && pos + i < n_; ++i) v |= std::uint32_t(d_[pos + i]) << (8 * i);
        return v;
    }

    std::size_t size() const { return n_; }

private:
    std::uint64_t load(std::size_t pos, std::size_t width) const {
        need(pos, width, "a value");
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t(d_[pos + i]) << (8 * i);
        return v;
    }

    const std::uint8_t* d_;
    std::size_t n_;
};

// Field numbers of the TFLite schema tables read here.
namespace ModelField { enum { version = 0, operatorCodes = 1, subgraphs = 2, buffers = 4 }; }
namespace OpCodeField { enum { deprecatedBuiltin = 0, customCode = 1, builtin = 3 }; }
namespace SubgraphField { enum { tensors = 0, inputs = 1, outputs = 2, operators = 3 }; }
namespace TensorField { enum { shape = 0, type = 1, buffer = 2, name = 3, quantization = 4, isVariable = 5, sparsity = 6 }; }
namespace QuantField { enum { scale = 2, zeroPoint = 3, detailsType = 4 }; }
namespace OperatorField { enum { opcodeIndex = 0, inputs = 1, outputs = 2, optionsType = 3, options = 4, customOptions = 5 }; }
namespace BufferField { enum { data = 0, offset = 1, size = 2 }; }

// Tensors with more dimensions than this are rejected during parsing.
constexpr int maxRank = 8;

} // namespace

// Takes the low byte of the stored value as a signed int8, so 0xFF gives -1. A negative,
// out-of-range or absent field gives the fallback.
int CamModelFile::Operator::optionByte(int field, int fallback) const {
    if (field < 0 || static_cast<std::size_t>(field) >= optionFields.size() || !optionFields[field]) return fallback;
    return static_cast<std::int8_t>(*optionFields[field] & 0xFF);
}

// Takes all four stored bytes as a signed int32, with the same fallback rules as optionByte.
std::int32_t CamModelFile::Operator::optionInt32(int field, std::int32_t fallback) const {
    if (field < 0 || static_cast<std::size_t>(field) >= optionFields.size() || !optionFields[field]) return fallback;
    return static_cast<std::int32_t>(*optionFields[field]);
}

// Tells an absent option apart from one stored with a value equal to the caller's fallback.
bool CamModelFile::Operator::optionPresent(int field) const {
    return field >= 0 && static_cast<std::size_t>(field) < optionFields.size() && optionFields[field].has_value();
}

CamModelFile CamModelFile::parse(const std::vector<std::uint8_t>& bytes) {
    // These eight bytes hold the root offset and the four-byte identifier, both read before a
    // Reader exists to check bounds.
    if (bytes.size() < 8) Reader::fail("it is too short to be a model");
    if (std::memcmp(bytes.data() + 4, "TFL3", 4) != 0)
        throw CamSegmentationError("The file is not a TensorFlow Lite model (identifier \"TFL3\" missing).");

    Reader r(bytes.data(), bytes.size());
    CamModelFile file;
    // The root table's position is the u32 at byte 0.
    const Reader::Table model = r.table(r.u32(0));
    file.version = r.scalar<std::uint32_t>(model, ModelField::version, 0);

    // Operator codes.
    struct Code { int builtin; std::string custom; };
    std::vector<Code> codes;
    const Reader::Span codeList = r.vector(model, ModelField::operatorCodes, 4);
    for (std::size_t i = 0; i < codeList.count; ++i) {
        const Reader::Table c = r.tableAt(codeList, i);
        // Both codes are read as int and the larger one wins: a narrow 3 with an absent wide field
        // gives 3, and a narrow 127 with a wide 150 gives 150.
        const int deprecated = r.scalar<std::int8_t>(c, OpCodeField::deprecatedBuiltin, 0);
        const int builtin = r.scalar<std::int32_t>(c, OpCodeField::builtin, 0);
        // Files from before the wide code field keep the code in the narrow one.
        codes.push_back({std::max(deprecated, builtin), r.string(c, OpCodeField::customCode)});
    }

    // Buffers: data inline, or at an absolute offset beyond the FlatBuffer.
    const Reader::Span bufferList = r.vector(model, ModelField::buffers, 4);

    // Only the first graph is parsed; the total count is still recorded in subgraphCount.
    const Reader::Span subgraphs = r.vector(model, ModelField::subgraphs, 4);
    file.subgraphCount = static_cast<int>(subgraphs.count);
    if (subgraphs.count == 0) Reader::fail("it holds no graph");
    const Reader::Table graph = r.tableAt(subgraphs, 0);

    const Reader::Span tensorList = r.vector(graph, SubgraphField::tensors, 4);
    file.tensors.reserve(tensorList.count);
    for (std::size_t i = 0; i < tensorList.count; ++i) {
        const Reader::Table t = r.tableAt(tensorList, i);
        Tensor tensor;
        tensor.shape = r.ints(t, TensorField::shape);
        // The rank and sign checks run before any caller multiplies dimensions, so a shape here
        // has at most eight non-negative entries.
        if (tensor.shape.size() > maxRank) Reader::fail("a tensor has too many dimensions");
        for (int d : tensor.shape)
            if (d < 0) Reader::fail("a tensor has a negative dimension");
        // The raw code is kept alongside the mapped type; every code other than 0, 1 and 2 maps to
        // other.
        tensor.rawType = r.scalar<std::int8_t>(t, TensorField::type, 0);
        switch (tensor.rawType) {
        case 0: tensor.type = TensorType::float32; break;
        case 1: tensor.type = TensorType::float16; break;
        case 2: tensor.type = TensorType::int32; break;
        default: tensor.type = TensorType::other; break;
        }
        tensor.name = r.string(t, TensorField::name);
        tensor.isVariable = r.scalar<std::uint8_t>(t, TensorField::isVariable, 0) != 0;
        // Only the presence of sparsity is recorded; its contents are not read.
        tensor.sparse = r.field(t, TensorField::sparsity) != 0;
        if (auto q = r.subtable(t, TensorField::quantization)) {
            // A quantization table marks the tensor quantized only if it has a scale, a zero point
            // or a nonzero details type. An empty table leaves quantized false.
            tensor.quantized = r.vector(*q, QuantField::scale, 4).count > 0 ||
                               r.vector(*q, QuantField::zeroPoint, 8).count > 0 ||
                               r.scalar<std::uint8_t>(*q, QuantField::detailsType, 0) != 0;
        }
        const std::uint32_t bufferIndex = r.scalar<std::uint32_t>(t, TensorField::buffer, 0);
        // Buffer index 0 leaves the tensor's data empty.
        if (bufferIndex != 0) {
            if (bufferIndex >= bufferList.count) Reader::fail("a tensor names a missing data block");
            const Reader::Table b = r.tableAt(bufferList, bufferIndex);
            const std::uint64_t offset = r.scalar<std::uint64_t>(b, BufferField::offset, 0);
            // The two comparisons avoid overflowing offset + size. In a 1,000-byte file, offset
            // 900 with size 200 fails because 200 exceeds the 100 bytes left.
            if (offset > 1) {
                const std::uint64_t size = r.scalar<std::uint64_t>(b, BufferField::size, 0);
                if (offset > r.size() || size > r.size() - offset) Reader::fail("a data block lies outside the file");
                tensor.data = r.bytes(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
            } else {
                // Inline data; when the data field is absent, the span is empty and so is the
                // tensor's data.
                const Reader::Span data = r.vector(b, BufferField::data, 1);
                tensor.data = r.bytes(data.pos, data.count);
            }
        }
        file.tensors.push_back(std::move(tensor));
    }

    // Only operator inputs may use -1 for an omitted input. Indexes are checked against
    // file.tensors, so tensors must be parsed before this runs.
    auto checkIndexes = [&](const std::vector<int>& list, bool allowOmitted) {
        for (int index : list) {
            if (allowOmitted && index == -1) continue;
            if (index < 0 || static_cast<std::size_t>(index) >= file.tensors.size())
                Reader::fail("an operator names a missing tensor");
        }
    };

    file.inputs = r.ints(graph, SubgraphField::inputs);
    file.outputs = r.ints(graph, SubgraphField::outputs);
    checkIndexes(file.inputs, false);
    checkIndexes(file.outputs, false);

    const Reader::Span opList = r.vector(graph, SubgraphField::operators, 4);
    file.operators.reserve(opList.count);
    for (std::size_t i = 0; i < opList.count; ++i) {
        const Reader::Table o = r.tableAt(opList, i);
        Operator op;
        // An absent index reads as 0, so code 0 is used; any index must fall within the codes read
        // earlier.
        const std::uint32_t codeIndex = r.scalar<std::uint32_t>(o, OperatorField::opcodeIndex, 0);
        if (codeIndex >= codes.size()) Reader::fail("an operator names a missing operator code");
        op.builtinCode = codes[codeIndex].builtin;
        op.customCode = codes[codeIndex].custom;
        op.inputs = r.ints(o, OperatorField::inputs);
        op.outputs = r.ints(o, OperatorField::outputs);
        checkIndexes(op.inputs, true);
        checkIndexes(op.outputs, false);
        op.optionsType = r.scalar<std::uint8_t>(o, OperatorField::optionsType, 0);
        if (auto options = r.subtable(o, OperatorField::options)) {
            // At most 32 option fields are kept, and later ones are dropped. Each present field
            // must have its first byte inside the file and is stored as up to four bytes from
            // there, since its type is not known here.
            const std::size_t count = std::min<std::size_t>(r.fieldCount(*options), 32);
            op.optionFields.resize(count);
            for (std::size_t f = 0; f < count; ++f) {
                const std::size_t at = r.field(*options, static_cast<int>(f));
                if (at == 0) continue;
                r.need(at, 1, "an operator option");
                op.optionFields[f] = r.upToFour(at);
            }
        }
        // Absent custom options give an empty span at position 0, and bytes(0, 0) then yields an
        // empty vector.
        const Reader::Span custom = r.vector(o, OperatorField::customOptions, 1);
        op.customOptions = r.bytes(custom.pos, custom.count);
        file.operators.push_back(std::move(op));
    }
    return file;
}

// Returns fixed names for the listed operator codes. Any other code yields "builtin operator "
// plus its number, so 99 gives "builtin operator 99".
std::string CamModelFile::builtinName(int code) {
    switch (code) {
    case opAdd: return "ADD";
    case opConv2D: return "CONV_2D";
    case opDepthwiseConv2D: return "DEPTHWISE_CONV_2D";
    case opDequantize: return "DEQUANTIZE";
    case opLogistic: return "LOGISTIC";
    case opMul: return "MUL";
    case opRelu: return "RELU";
    case opResizeBilinear: return "RESIZE_BILINEAR";
    case opCustom: return "CUSTOM";
    case opMean: return "MEAN";
    case opHardSwish: return "HARD_SWISH";
    default: return "builtin operator " + std::to_string(code);
    }
}
