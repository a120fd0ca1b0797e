/*
 * Decodes an LZFSE stream into a std::string block by block until the end marker. decompress reads
 * each block's magic, checks the block's declared output against maxOutputBytes, and appends the
 * block. Raw blocks are copied and LZVN blocks go through decodeLZVN. For v1 and v2 FSE blocks,
 * the header is parsed into a BlockHeader; decodeFSEBlock then builds the literal and L/M/D tables
 * from its frequencies, reads symbols backwards with BackwardBits and replays literals and matches
 * into Output. Output grows the string for each block up front, so matches can copy from earlier
 * blocks, and any malformed input ends in fail, which throws VeskLZFSEError.
 */
#include "VeskLZFSE.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t magicEnd = 0x24787662;           // "bvx$"
constexpr std::uint32_t magicUncompressed = 0x2d787662;  // "bvx-"
constexpr std::uint32_t magicV1 = 0x31787662;            // "bvx1"
constexpr std::uint32_t magicV2 = 0x32787662;            // "bvx2"
constexpr std::uint32_t magicLZVN = 0x6e787662;          // "bvxn"

// Symbol and state counts per alphabet; a block's frequencies for an alphabet must add up exactly
// to its state count, which buildTable checks.
constexpr int lSymbols = 20, mSymbols = 20, dSymbols = 64, literalSymbols = 256;
constexpr int lStates = 64, mStates = 64, dStates = 256, literalStates = 1024;

// The v1 header is a C struct of 770 bytes of fields padded to 4-byte alignment.
constexpr std::size_t v1HeaderSize = 772;
constexpr std::size_t v2FixedHeaderSize = 32;

// Extra bits read after each L, M or D symbol. With the bases below, L symbol 19 covers 60 to 315
// and D symbol 63 covers 229372 to 262139.
constexpr std::array<std::uint8_t, lSymbols> lExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::array<std::uint8_t, mSymbols> mExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::uint8_t, dSymbols> dExtraBits{
    0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7,
    8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};

// Each symbol covers the values [base, base + 2^extra); bases follow one another.
template <std::size_t N>
constexpr std::array<std::int32_t, N> baseValues(const std::array<std::uint8_t, N>& extra) {
    std::array<std::int32_t, N> base{};
    std::int32_t next = 0;
    for (std::size_t i = 0; i < N; ++i) {
        // Example: lExtraBits starts with sixteen zeros, so symbols 0 to 15 are the values 0 to
        // 15; symbol 16 (2 extra bits) then starts at 16, symbol 17 at 20, symbol 18 at 28 and
        // symbol 19 at 60.
        base[i] = next;
        next += std::int32_t{1} << extra[i];
    }
    return base;
}
constexpr auto lBaseValue = baseValues(lExtraBits);
constexpr auto mBaseValue = baseValues(mExtraBits);
constexpr auto dBaseValue = baseValues(dExtraBits);
static_assert(lBaseValue[19] == 60 && mBaseValue[19] == 312 && dBaseValue[63] == 229372);

[[noreturn]] void fail(const char* what) { throw VeskLZFSEError(std::string("LZFSE: ") + what); }

// The readers assemble values byte by byte, so alignment and host byte order do not matter; leN
// packs up to 8 bytes.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint64_t leN(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}
// count must stay below 64, because shifting a 64-bit one by 64 is undefined; callers here use at
// most 32.
std::uint64_t bitField(std::uint64_t word, int offset, int count) {
    return (word >> offset) & ((std::uint64_t{1} << count) - 1);
}

// Holds the fields of a v1 or v2 header once decoded. literalBits and lmdBits are the start
// offsets of the two backward streams, which BackwardBits accepts only in -8..0.
struct BlockHeader {
    std::uint32_t nRawBytes = 0;
    std::uint32_t nLiterals = 0;
    std::uint32_t nMatches = 0;
    std::uint32_t nLiteralPayloadBytes = 0;
    std::uint32_t nLmdPayloadBytes = 0;
    std::int32_t literalBits = 0;
    std::array<std::uint32_t, 4> literalState{};
    std::int32_t lmdBits = 0;
    std::uint32_t lState = 0, mState = 0, dState = 0;
    std::array<std::uint16_t, lSymbols> lFreq{};
    std::array<std::uint16_t, mSymbols> mFreq{};
    std::array<std::uint16_t, dSymbols> dFreq{};
    std::array<std::uint16_t, literalSymbols> literalFreq{};
};

// One frequency of a v2 header: a prefix code of 2 to 14 bits, read LSB first.
std::uint16_t frequencyValue(std::uint32_t bits, int& nbits) {
    static constexpr std::int8_t nbitsTable[32] = {2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14,
                                                   2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
    static constexpr std::int8_t valueTable[32] = {0, 2, 1, 4, 0, 3, 1, -1, 0, 2, 1, 5, 0, 3, 1, -1,
                                                   0, 2, 1, 6, 0, 3, 1, -1, 0, 2, 1, 7, 0, 3, 1, -1};
    // The low five bits select a code length and a value from the two tables. For the 8- and
    // 14-bit codes, the value instead comes from the 4 or 10 bits above the low four, plus 8 or
    // 24.
    const std::uint32_t b = bits & 31;
    nbits = nbitsTable[b];
    if (nbits == 8) return std::uint16_t(8 + ((bits >> 4) & 0xf));
    if (nbits == 14) return std::uint16_t(24 + ((bits >> 4) & 0x3ff));
    return std::uint16_t(valueTable[b]);
}

// Reads a v2 header (the fixed 32 bytes and the coded frequency tables); returns
// the header's size in bytes.
std::size_t readV2Header(const std::uint8_t* p, std::size_t available, BlockHeader& h) {
    if (available < v2FixedHeaderSize) fail("truncated block header");
    h.nRawBytes = le32(p + 4);
    // The fixed part packs its fields into three little-endian 64-bit words; the two bit offsets
    // are stored plus 7, so a stored 0..7 becomes -7..0.
    const std::uint64_t f0 = leN(p + 8, 8), f1 = leN(p + 16, 8), f2 = leN(p + 24, 8);
    h.nLiterals = std::uint32_t(bitField(f0, 0, 20));
    h.nLiteralPayloadBytes = std::uint32_t(bitField(f0, 20, 20));
    h.nMatches = std::uint32_t(bitField(f0, 40, 20));
    h.literalBits = int(bitField(f0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i) h.literalState[i] = std::uint32_t(bitField(f1, 10 * i, 10));
    h.nLmdPayloadBytes = std::uint32_t(bitField(f1, 40, 20));
    h.lmdBits = int(bitField(f1, 60, 3)) - 7;
    // headerSize counts the fixed 32 bytes and the coded tables, so the tables run from p + 32 up
    // to p + headerSize.
    const std::uint64_t headerSize = bitField(f2, 0, 32);
    h.lState = std::uint32_t(bitField(f2, 32, 10));
    h.mState = std::uint32_t(bitField(f2, 42, 10));
    h.dState = std::uint32_t(bitField(f2, 52, 10));
    if (headerSize < v2FixedHeaderSize) fail("bad block header size");
    if (headerSize > available) fail("truncated block header");

    std::array<std::uint16_t*, 4> tables{h.lFreq.data(), h.mFreq.data(), h.dFreq.data(), h.literalFreq.data()};
    std::array<int, 4> sizes{lSymbols, mSymbols, dSymbols, literalSymbols};
    const std::uint8_t* src = p + v2FixedHeaderSize;
    const std::uint8_t* srcEnd = p + headerSize;
    // A header of exactly 32 bytes leaves every frequency zero, and buildTable will then refuse
    // any table the block actually uses.
    if (src == srcEnd) return headerSize;   // no tables: every frequency is zero
    std::uint32_t accum = 0;
    int accumBits = 0;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < sizes[t]; ++i) {
            // Whole bytes are added while at least 8 bits of room remain, holding up to 32 bits,
            // so a 14-bit code is complete whenever input is left.
            while (src < srcEnd && accumBits + 8 <= 32) {
                accum |= std::uint32_t(*src++) << accumBits;
                accumBits += 8;
            }
            int nbits = 0;
            tables[t][i] = frequencyValue(accum, nbits);
            // Near the end of input the accumulator can hold fewer bits than the code claims; that
            // counts as a truncated table.
            if (nbits > accumBits) fail("truncated frequency table");
            accum >>= nbits;
            accumBits -= nbits;
        }
    }
    // After the 360 values at most 7 padding bits may be left, and every header byte must have
    // been used.
    if (accumBits >= 8 || src != srcEnd) fail("bad frequency table length");
    return headerSize;
}

std::size_t readV1Header(const std::uint8_t* p, std::size_t available, BlockHeader& h) {
    // v1 keeps each field as a plain little-endian integer at a fixed offset, and the four tables
    // as 360 consecutive 16-bit values from offset 50.
    if (available < v1HeaderSize) fail("truncated block header");
    h.nRawBytes = le32(p + 4);
    h.nLiterals = le32(p + 12);
    h.nMatches = le32(p + 16);
    h.nLiteralPayloadBytes = le32(p + 20);
    h.nLmdPayloadBytes = le32(p + 24);
    h.literalBits = std::int32_t(le32(p + 28));
    for (int i = 0; i < 4; ++i) h.literalState[i] = le16(p + 32 + 2 * i);
    h.lmdBits = std::int32_t(le32(p + 40));
    h.lState = le16(p + 44);
    h.mState = le16(p + 46);
    h.dState = le16(p + 48);
    const std::uint8_t* f = p + 50;
    for (auto& v : h.lFreq) v = le16(f), f += 2;
    for (auto& v : h.mFreq) v = le16(f), f += 2;
    for (auto& v : h.dFreq) v = le16(f), f += 2;
    for (auto& v : h.literalFreq) v = le16(f), f += 2;
    return v1HeaderSize;
}

// FSE bits are read backwards from the end of their payload; the accumulator
// keeps 56..63 bits after each refill. Near the start of a payload a refill may
// want bytes that lie before it (the reference decoder reads the header there);
// we shift in zero bits instead and refuse any pull that would consume them.
class BackwardBits {
public:
    // start is the first payload byte and end is one past the last; pos_ moves down from end
    // towards start as bytes are loaded.
    BackwardBits(const std::uint8_t* start, const std::uint8_t* end, std::int32_t initialBits) : start_(start), pos_(end) {
        if (initialBits < -8 || initialBits > 0) fail("bad bit count");
        // A non-zero offset loads 8 bytes and drops -initialBits unused top bits. For example, -3
        // keeps 61 valid bits, while 0 loads 7 bytes for 56.
        const int bytes = initialBits != 0 ? 8 : 7;
        accum_ = load(bytes);
        bits_ = initialBits + bytes * 8;
        // Bits above bits_ must be zero; a set bit there means the start offset does not fit the
        // data.
        if (bits_ < 56 || bits_ >= 64 || (accum_ >> bits_) != 0) fail("bad bit stream start");
        if (bits_ < padding_) fail("truncated bit stream");
    }

    void refill() {
        // Only whole bytes are added: (63 - bits_) & -8 rounds the free room down to a multiple of
        // 8. From 57 bits it adds 0 and from 40 bits it adds 16, keeping bits_ within 56..63.
        const int add = (63 - bits_) & -8;
        if (add == 0) return;
        accum_ = (accum_ << add) | load(add >> 3);
        bits_ += add;
    }

    std::uint64_t pull(int n) {
        // A pull that would reach into padding_ is refused, so zero bits invented by load are
        // never read as payload; the top n valid bits are returned and cleared.
        if (n > bits_ - padding_) fail("truncated bit stream");
        bits_ -= n;
        const std::uint64_t result = accum_ >> bits_;
        accum_ &= (std::uint64_t{1} << bits_) - 1;
        return result;
    }

private:
    // The `bytes` bytes just before pos_, little-endian; missing ones read as zero.
    std::uint64_t load(int bytes) {
        // Only bytes between start_ and pos_ are read; the rest become zero bits at the bottom of
        // the result and are added to padding_.
        const int real = int(std::min<std::ptrdiff_t>(bytes, pos_ - start_));
        pos_ -= real;
        const int missing = bytes - real;
        padding_ += 8 * missing;
        // The case of all 8 bytes missing is separated because a 64-bit shift by 64 is undefined.
        return missing == 8 ? 0 : leN(pos_, real) << (8 * missing);
    }

    const std::uint8_t* start_;
    const std::uint8_t* pos_;
    std::uint64_t accum_ = 0;
    int bits_ = 0;
    int padding_ = 0;   // zero bits at the bottom of accum_ that no payload byte backs
};

// One literal state: pull k bits, emit symbol, and add delta to the pulled bits to get the next
// state.
struct LiteralEntry {
    std::uint8_t k = 0;
    std::uint8_t symbol = 0;
    std::int16_t delta = 0;
};

// One L, M or D state: totalBits bits are pulled at once; the low valueBits are added to base, and
// the rest plus delta give the next state.
struct ValueEntry {
    std::uint8_t totalBits = 0;
    std::uint8_t valueBits = 0;
    std::int16_t delta = 0;
    std::int32_t base = 0;
};

// Spreads the states of each symbol the way the encoder does. A table whose
// frequencies do not add up to the state count exactly would leave states
// undefined, so it is refused.
template <class Fill>
void buildTable(int nstates, const std::uint16_t* freq, int nsymbols, Fill fill) {
    int sum = 0;
    for (int i = 0; i < nsymbols; ++i) sum += freq[i];
    if (sum != nstates) fail("bad frequency table");
    // A symbol's k is how many more leading zeros its frequency has than nstates, so rarer symbols
    // read more state bits.
    const int nClz = __builtin_clz(unsigned(nstates));
    int state = 0;
    for (int i = 0; i < nsymbols; ++i) {
        const int f = freq[i];
        if (f == 0) continue;
        const int k = __builtin_clz(unsigned(f)) - nClz;
        // States go to symbols in index order, and each symbol's first j0 states read k bits while
        // the rest read k - 1. Example with nstates 64 and f 5: k is 4 and j0 is 3. The first
        // three states get deltas 16, 32 and 48, and the last two get 0 and 8, so together the
        // next states cover all 64.
        const int j0 = ((2 * nstates) >> k) - f;
        for (int j = 0; j < f; ++j, ++state) {
            if (j < j0) fill(state, i, k, ((f + j) << k) - nstates);
            else fill(state, i, k - 1, (j - j0) << (k - 1));
        }
    }
}

std::vector<LiteralEntry> literalTable(const BlockHeader& h) {
    // All 1024 states are filled, because buildTable fails unless the literal frequencies sum to
    // 1024.
    std::vector<LiteralEntry> t(literalStates);
    buildTable(literalStates, h.literalFreq.data(), literalSymbols, [&](int s, int sym, int k, int delta) {
        t[s] = LiteralEntry{std::uint8_t(k), std::uint8_t(sym), std::int16_t(delta)};
    });
    return t;
}

template <std::size_t N>
std::vector<ValueEntry> valueTable(int nstates, const std::array<std::uint16_t, N>& freq,
                                   const std::array<std::uint8_t, N>& extra, const std::array<std::int32_t, N>& base) {
    std::vector<ValueEntry> t(nstates);
    buildTable(nstates, freq.data(), int(N), [&](int s, int sym, int k, int delta) {
        // totalBits joins the state bits and the symbol's extra bits into a single pull.
        t[s] = ValueEntry{std::uint8_t(k + extra[sym]), extra[sym], std::int16_t(delta), base[sym]};
    });
    return t;
}

std::int32_t decodeValue(std::uint32_t& state, const std::vector<ValueEntry>& table, BackwardBits& in) {
    const ValueEntry& e = table[state];
    // Example: an entry for L symbol 17 with k 2 pulls 5 bits. If they are 10110, the value is 20
    // + 6 = 26 and the next state is delta + 2.
    const std::uint64_t bits = in.pull(e.totalBits);
    state = std::uint32_t(e.delta + std::int32_t(bits >> e.valueBits));
    return e.base + std::int32_t(bits & ((std::uint64_t{1} << e.valueBits) - 1));
}

// Output of one block: a window [blockBegin, blockEnd) of the whole result, with
// matches allowed to reach back into earlier blocks.
class Output {
public:
    // The string grows by the block's raw size at once and pos_ starts at the old end; a block
    // that stops early leaves finished() false.
    Output(std::string& out, std::size_t blockBytes) : out_(out), pos_(out.size()) {
        out_.resize(out_.size() + blockBytes);
        end_ = out_.size();
    }
    std::size_t remaining() const { return end_ - pos_; }
    bool finished() const { return pos_ == end_; }

    void literals(const std::uint8_t* src, std::size_t n) {
        if (n > remaining()) fail("block overflows its size");
        std::memcpy(out_.data() + pos_, src, n);
        pos_ += n;
    }

    void match(std::size_t distance, std::size_t length) {
        // A match may reach back past this block into earlier output but not before the first
        // byte, and its length is capped by what is left of the block.
        if (distance == 0 || distance > pos_) fail("match distance out of range");
        if (length > remaining()) fail("block overflows its size");
        char* d = out_.data() + pos_;
        const char* s = d - distance;
        // When source and destination overlap, the copy goes byte by byte so short distances
        // repeat: distance 1 and length 4 after "a" writes "aaaa".
        if (distance >= length) {
            std::memcpy(d, s, length);
        } else {
            for (std::size_t i = 0; i < length; ++i) d[i] = s[i];   // overlapping run
        }
        pos_ += length;
    }

private:
    std::string& out_;
    std::size_t pos_;
    std::size_t end_ = 0;
};

void decodeFSEBlock(const BlockHeader& h, const std::uint8_t* payload, std::size_t available, Output& out) {
    // The literal and L/M/D payloads lie back to back after the header, and both must fit in the
    // remaining input.
    const std::uint64_t payloadBytes = std::uint64_t(h.nLiteralPayloadBytes) + h.nLmdPayloadBytes;
    if (payloadBytes > available) fail("truncated block payload");
    // Literals beyond the block's size (plus the encoder's padding to four) or one
    // command per output byte are impossible; bounding them keeps hostile headers
    // from making us allocate or loop without reading input.
    if (h.nLiterals > std::uint64_t(h.nRawBytes) + 4) fail("too many literals");
    if (h.nMatches > std::uint64_t(h.nRawBytes) + 16) fail("too many matches");
    // The initial states index the decoding tables, so each must be below its table's state count.
    for (auto s : h.literalState)
        if (s >= std::uint32_t(literalStates)) fail("bad literal state");
    if (h.lState >= std::uint32_t(lStates) || h.mState >= std::uint32_t(mStates) || h.dState >= std::uint32_t(dStates))
        fail("bad match state");

    // Literals are decoded four at a time from four interleaved states, so the count is rounded up
    // to a multiple of four: for 5 literals 8 are decoded and only 5 are used.
    std::vector<std::uint8_t> literals((h.nLiterals + 3) & ~std::uint32_t(3));
    if (!literals.empty()) {
        const auto table = literalTable(h);
        BackwardBits in(payload, payload + h.nLiteralPayloadBytes, h.literalBits);
        std::array<std::uint32_t, 4> state = h.literalState;
        for (std::size_t i = 0; i < literals.size(); i += 4) {
            // One refill per group of four is enough: with 1024 states a pull is at most 10 bits,
            // and 40 bits fit in the 56 a refill guarantees.
            in.refill();
            for (int j = 0; j < 4; ++j) {
                const LiteralEntry& e = table[state[j]];
                state[j] = std::uint32_t(e.delta + std::int32_t(in.pull(e.k)));
                literals[i + j] = e.symbol;
            }
        }
    }

    // With no matches the literals are never copied, so such a block only finishes if its raw size
    // is 0.
    if (h.nMatches > 0) {
        const auto lTable = valueTable(lStates, h.lFreq, lExtraBits, lBaseValue);
        const auto mTable = valueTable(mStates, h.mFreq, mExtraBits, mBaseValue);
        const auto dTable = valueTable(dStates, h.dFreq, dExtraBits, dBaseValue);
        // The L/M/D stream starts right after the literal payload and is read backwards from its
        // own end.
        const std::uint8_t* lmd = payload + h.nLiteralPayloadBytes;
        BackwardBits in(lmd, lmd + h.nLmdPayloadBytes, h.lmdBits);
        std::uint32_t lState = h.lState, mState = h.mState, dState = h.dState;
        std::size_t literalPos = 0;
        std::size_t distance = 0;
        for (std::uint32_t i = 0; i < h.nMatches; ++i) {
            // One refill covers the three pulls: their longest sum is 14 + 17 + 23 = 54 bits,
            // within the 56 a refill guarantees.
            in.refill();
            const std::size_t l = std::size_t(decodeValue(lState, lTable, in));
            const std::size_t m = std::size_t(decodeValue(mState, mTable, in));
            const std::size_t d = std::size_t(decodeValue(dState, dTable, in));
            if (d != 0) distance = d;   // 0 repeats the previous distance
            // Each command's literal run must come from literals not yet used, and it is written
            // before that command's match.
            if (l > h.nLiterals - literalPos) fail("literal run past the literals");
            out.literals(literals.data() + literalPos, l);
            literalPos += l;
            // A command with m 0 only emits literals; a non-zero d it carried still becomes the
            // distance that later commands reuse.
            if (m > 0) out.match(distance, m);
        }
    }
    // The commands must fill the block exactly; Output has already refused any overshoot.
    if (!out.finished()) fail("block shorter than its size");
}

void decodeLZVN(const std::uint8_t* src, const std::uint8_t* end, Output& out) {
    // previousDistance starts at 0, so a first command that reuses it fails in Output::match.
    std::size_t previousDistance = 0;
    // need checks that at least n bytes remain from src before any of them are read.
    auto need = [&](std::ptrdiff_t n) {
        if (end - src < n) fail("truncated LZVN instruction");
    };
    while (true) {
        need(1);
        const std::uint8_t op = src[0];
        std::size_t l = 0, m = 0, d = previousDistance;
        // End needs the opcode plus seven more bytes to be present; after it, the block must
        // already be full.
        if (op == 0x06) {                                  // end of stream, padded to 8 bytes
            need(8);
            break;
        } else if (op == 0x0e || op == 0x16) {             // no-op
            src += 1;
            continue;
        } else if (op >= 0xf0) {                           // match at the previous distance
            if (op == 0xf0) {
                need(2);
                m = std::size_t(src[1]) + 16;
                src += 2;
            } else {
                m = op & 0x0f;
                src += 1;
            }
        } else if (op >= 0xe0) {                           // literals only
            if (op == 0xe0) {
                need(2);
                l = std::size_t(src[1]) + 16;
                src += 2;
            } else {
                l = op & 0x0f;
                src += 1;
            }
        } else if ((op >= 0x70 && op <= 0x7f) || (op >= 0xd0 && op <= 0xdf)) {
            fail("undefined LZVN opcode");
        } else if (op >= 0xa0 && op <= 0xbf) {             // medium distance
            need(3);
            // Medium: the match length's top 3 bits come from the opcode and its low 2 from the
            // 16-bit word that follows; the word's upper 14 bits are the distance.
            const std::uint32_t w = le16(src + 1);
            l = (op >> 3) & 3;
            m = (((op & 7u) << 2) | (w & 3u)) + 3;
            d = w >> 2;
            src += 3;
        } else if ((op & 7) == 7) {                        // large distance
            need(3);
            l = op >> 6;
            m = ((op >> 3) & 7u) + 3;
            d = le16(src + 1);
            src += 3;
        } else if ((op & 7) == 6) {                        // previous distance
            // Below 0x40, opcodes ending in 6 that were not handled above are refused.
            if (op < 0x40) fail("undefined LZVN opcode");
            l = op >> 6;
            m = ((op >> 3) & 7u) + 3;
            src += 1;
        } else {                                           // small distance
            need(2);
            l = op >> 6;
            m = ((op >> 3) & 7u) + 3;
            // Small: an 11-bit distance, its top 3 bits from the opcode's low three and its low 8
            // from the next byte. Example: op 0x4a and byte 0x10 give l 1, m 4 and d 0x210.
            d = (std::size_t(op & 7u) << 8) | src[1];
            src += 2;
        }
        // Literals are copied before the match, the order in which each instruction lists them.
        if (l > 0) {
            need(std::ptrdiff_t(l));
            out.literals(src, l);
            src += l;
        }
        if (m > 0) {
            out.match(d, m);
            // Only an instruction that copied a match updates the distance that later instructions
            // reuse.
            previousDistance = d;
        }
    }
    if (!out.finished()) fail("block shorter than its size");
}

} // namespace

namespace VeskLZFSE {

std::string decompress(std::string_view compressed, std::size_t maxOutputBytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(compressed.data());
    const auto* end = p + compressed.size();
    std::string out;
    // claim rejects a block that would push the total past maxOutputBytes before anything is
    // allocated, and grows capacity at least by doubling, so many small blocks do not reallocate
    // each time.
    auto claim = [&](std::uint32_t bytes) {
        if (bytes > maxOutputBytes - out.size()) fail("decoded size exceeds the limit");
        if (out.capacity() < out.size() + bytes) out.reserve(std::max(out.capacity() * 2, out.size() + bytes));
    };
    while (true) {
        // Running out of input before the end block is an error, even when everything decoded so
        // far was valid.
        if (end - p < 4) fail("missing end of stream");
        const std::uint32_t magic = le32(p);
        const std::size_t available = std::size_t(end - p);
        switch (magic) {
        case magicEnd:
            return out;
        case magicUncompressed: {
            if (available < 8) fail("truncated block header");
            const std::uint32_t n = le32(p + 4);
            if (n > available - 8) fail("truncated block payload");
            claim(n);
            out.append(reinterpret_cast<const char*>(p + 8), n);
            // The cursor skips the 8-byte header and the n copied bytes.
            p += 8 + std::size_t(n);
            break;
        }
        case magicLZVN: {
            if (available < 12) fail("truncated block header");
            const std::uint32_t raw = le32(p + 4);
            const std::uint32_t payload = le32(p + 8);
            if (payload > available - 12) fail("truncated block payload");
            claim(raw);
            Output o(out, raw);
            decodeLZVN(p + 12, p + 12 + payload, o);
            p += 12 + std::size_t(payload);
            break;
        }
        case magicV1:
        case magicV2: {
            BlockHeader h;
            const std::size_t headerSize = magic == magicV1 ? readV1Header(p, available, h) : readV2Header(p, available, h);
            claim(h.nRawBytes);
            Output o(out, h.nRawBytes);
            decodeFSEBlock(h, p + headerSize, available - headerSize, o);
            // The next block starts after the header and both declared payloads, not wherever
            // decoding stopped.
            p += headerSize + std::size_t(h.nLiteralPayloadBytes) + h.nLmdPayloadBytes;
            break;
        }
        default:
            // Any other four bytes stop decoding with an error.
            fail("unknown block");
        }
    }
}

} // namespace VeskLZFSE
