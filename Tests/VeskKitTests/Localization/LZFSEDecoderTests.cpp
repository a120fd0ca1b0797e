/*
 * Exercises VeskLZFSE::decompress against fixture streams from a reference encoder and against
 * hand-built ones. Helpers assemble blocks as a four-byte magic followed by little-endian 32-bit
 * fields: "bvx-" stored blocks, "bvxn" LZVN blocks and the "bvx$" end marker. Coverage spans exact
 * round trips, every truncation, scattered bit damage, the output size limit, a table of malformed
 * streams, single LZVN instructions and matches that reach into earlier blocks. It also covers v1
 * block headers rebuilt by withV1Headers from the fixtures' v2 ones.
 */
#include "VeskLZFSE.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::filesystem::path fixture(const std::string& name) { return VeskTest::sharedDirectory() / "fixtures" / "lzfse" / name; }

// Low byte first: 0x01020304 becomes 04 03 02 01.
std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * i)) & 0xff);
    return s;
}

// Values above 255 keep only their low byte.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(char(v));
    return s;
}

// Eight bytes appended after each hand-built LZVN payload; the "LZVN without its end" case shows
// that a payload lacking them is refused.
const std::string eos = bytes({0x06, 0, 0, 0, 0, 0, 0, 0});
const std::string endMarker = "bvx$";

// Layout: magic, the raw byte count the block must produce, the payload size, then the payload.
std::string lzvnBlock(std::uint32_t rawBytes, const std::string& payload) {
    return "bvxn" + le32(rawBytes) + le32(std::uint32_t(payload.size())) + payload;
}

// A stored block has only the magic, a length and the raw bytes.
std::string storedBlock(const std::string& raw) { return "bvx-" + le32(std::uint32_t(raw.size())) + raw; }

} // namespace

// Streams made by the reference encoder come back byte for byte.
TEST(LZFSEDecoder, ReproducesReferenceEncoderOutput) {
    // Size and content are compared separately; EXPECT_TRUE on == reports a content mismatch
    // without dumping the binary data.
    for (const char* name : {"de.json", "flat-tr.json", "tiny.txt", "big-pack.json", "random.bin"}) {
        SCOPED_TRACE(name);
        const std::string original = VeskTest::readFile(fixture(name));
        const std::string compressed = VeskTest::readFile(fixture(std::string(name) + ".lzfse"));
        ASSERT_FALSE(original.empty());
        std::string decoded;
        ASSERT_NO_THROW(decoded = VeskLZFSE::decompress(compressed));
        EXPECT_EQ(decoded.size(), original.size());
        EXPECT_TRUE(decoded == original);
    }
}

TEST(LZFSEDecoder, RejectsTheTruncatedFixture) {
    EXPECT_THROW(VeskLZFSE::decompress(VeskTest::readFile(fixture("truncated.json.lzfse"))), VeskLZFSEError);
}

// Every cut of a stream fails cleanly: never a crash, never a read past the end
// (the sanitizer build checks), never a silently short result.
TEST(LZFSEDecoder, EveryTruncationFailsCleanly) {
    struct Case {
        const char* name;
        std::size_t stride;
    };
    for (const Case& c : {Case{"de.json.lzfse", 1}, Case{"flat-tr.json.lzfse", 1}, Case{"tiny.txt.lzfse", 1},
                          Case{"random.bin.lzfse", 97}, Case{"big-pack.json.lzfse", 211}}) {
        SCOPED_TRACE(c.name);
        const std::string whole = VeskTest::readFile(fixture(c.name));
        // Cuts every stride bytes, so stride 1 tries every length of the small fixtures, plus each
        // of the last 40 lengths. Zero length is included, and n is always below the full size.
        // Every cut therefore lacks at least one byte and must throw.
        std::vector<std::size_t> cuts;
        for (std::size_t n = 0; n < whole.size(); n += c.stride) cuts.push_back(n);
        for (std::size_t n = whole.size() > 40 ? whole.size() - 40 : 0; n < whole.size(); ++n) cuts.push_back(n);
        for (std::size_t n : cuts) {
            // A private copy of exactly n bytes, so any over-read lands outside it.
            const std::string cut = whole.substr(0, n);
            EXPECT_THROW(VeskLZFSE::decompress(cut), VeskLZFSEError) << "cut at " << n;
        }
    }
}

// Damaged bytes anywhere in an FSE-coded stream either fail or decode to
// something within bounds; the sanitizer build turns any stray access into a failure.
TEST(LZFSEDecoder, SurvivesCorruptedBytes) {
    for (const char* name : {"big-pack.json.lzfse", "random.bin.lzfse", "de.json.lzfse"}) {
        SCOPED_TRACE(name);
        const std::string whole = VeskTest::readFile(fixture(name));
        // Starts at 4, past the first block magic, and steps by size/150 + 1, giving at most about
        // 150 positions per fixture, each damaged with three masks. A 1 MiB limit caps any output.
        // An exception of any type other than VeskLZFSEError escapes and fails the test.
        for (std::size_t at = 4; at < whole.size(); at += (whole.size() / 150) + 1) {
            for (int mask : {0x01, 0x80, 0xff}) {
                std::string damaged = whole;
                damaged[at] = char(damaged[at] ^ mask);
                try {
                    const auto out = VeskLZFSE::decompress(damaged, 1 << 20);
                    EXPECT_LE(out.size(), std::size_t{1} << 20);
                } catch (const VeskLZFSEError&) {
                }
            }
        }
    }
}

TEST(LZFSEDecoder, RefusesOutputBeyondTheLimit) {
    const std::string original = VeskTest::readFile(fixture("big-pack.json"));
    const std::string compressed = VeskTest::readFile(fixture("big-pack.json.lzfse"));
    // The limit is inclusive: one byte short of the real size throws, while the exact size
    // succeeds.
    EXPECT_THROW(VeskLZFSE::decompress(compressed, original.size() - 1), VeskLZFSEError);
    EXPECT_EQ(VeskLZFSE::decompress(compressed, original.size()), original);
}

TEST(LZFSEDecoder, RejectsMalformedStreams) {
    struct Case {
        const char* what;
        std::string stream;
    };
    // Each stream is minimal and breaks one rule. Most still end with a proper end marker, so the
    // failure must come from the named defect rather than a missing terminator.
    const Case cases[] = {
        {"empty input", ""},
        {"no end marker", storedBlock("hi")},
        {"unknown block", "bvxZ" + le32(2) + "hi" + endMarker},
        {"stored block longer than the input", "bvx-" + le32(0xffffffffu) + "hi" + endMarker},
        {"LZVN block claiming 4 GB", lzvnBlock(0xfffffff0u, bytes({0xe1, 'x'}) + eos) + endMarker},
        {"LZVN payload longer than the input", "bvxn" + le32(4) + le32(1000) + bytes({0xe1, 'x'})},
        {"LZVN without its end", lzvnBlock(1, bytes({0xe1, 'x'})) + endMarker},
        {"LZVN undefined opcode", lzvnBlock(2, bytes({0xe1, 'x', 0x70}) + eos) + endMarker},
        {"LZVN distance before the start", lzvnBlock(5, bytes({0xe1, 'x', 0x08, 0x05}) + eos) + endMarker},
        {"LZVN zero distance", lzvnBlock(5, bytes({0xe1, 'x', 0x08, 0x00}) + eos) + endMarker},
        {"LZVN previous distance never set", lzvnBlock(4, bytes({0xe1, 'x', 0xf3}) + eos) + endMarker},
        {"LZVN more output than declared", lzvnBlock(3, bytes({0xe1, 'x', 0x08, 0x01}) + eos) + endMarker},
        {"LZVN less output than declared", lzvnBlock(9, bytes({0xe1, 'x', 0x08, 0x01}) + eos) + endMarker},
        {"LZVN literals past the payload", lzvnBlock(9, bytes({0xe9, 'x'})) + endMarker},
        {"FSE header cut short", "bvx2" + le32(10) + std::string(10, '\0')},
        {"FSE header size below its fixed part", "bvx2" + le32(10) + std::string(24, '\0') + endMarker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(VeskLZFSE::decompress(c.stream), VeskLZFSEError);
    }
}

// Hand-assembled LZVN instructions, one of each kind, with the text they spell.
TEST(LZFSEDecoder, DecodesEveryLZVNInstruction) {
    struct Case {
        const char* what;
        std::string payload;
        std::string expected;
    };
    const std::string sixteen = "0123456789abcdef";
    const Case cases[] = {
        {"small literal run", bytes({0xe3, 'a', 'b', 'c'}), "abc"},
        {"large literal run", bytes({0xe0, 0x00}) + sixteen, sixteen},
        {"small distance, overlapping", bytes({0xe1, 'x', 0x30, 0x01}), std::string(10, 'x')},
        {"small distance with literals", bytes({0xe2, 'a', 'b', 0x40, 0x02, 'c'}), "abcbcb"},
        {"medium distance", bytes({0xe2, 'a', 'b', 0xa9, 0x0d, 0x00, 'q'}), "abqabqabqab"},
        {"large distance", bytes({0xe3, 'a', 'b', 'c', 0x07, 0x03, 0x00}), "abcabc"},
        {"previous distance with a literal", bytes({0xe2, 'a', 'b', 0x00, 0x02, 0x46, 'z'}), "ababazaza"},
        {"small match at the previous distance", bytes({0xe2, 'a', 'b', 0x00, 0x02, 0xf2}), "abababa"},
        {"large match at the previous distance", bytes({0xe1, 'y', 0x00, 0x01, 0xf0, 0x00}), std::string(20, 'y')},
        {"no-ops", bytes({0x0e, 0xe1, 'n', 0x16}), "n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The block declares exactly the expected length, so an instruction that emits too much or
        // too little must make the decode fail, not just the comparison.
        const std::string stream = lzvnBlock(std::uint32_t(c.expected.size()), c.payload + eos) + endMarker;
        std::string out;
        ASSERT_NO_THROW(out = VeskLZFSE::decompress(stream));
        EXPECT_EQ(out, c.expected);
    }
}

// Blocks follow one another, and a match may reach back into an earlier block.
TEST(LZFSEDecoder, JoinsBlocksAndMatchesAcrossThem) {
    const std::string de = VeskTest::readFile(fixture("de.json.lzfse"));
    ASSERT_GT(de.size(), 4u);
    // Dropping the last four bytes removes only "bvx$", leaving the fixture's own blocks to be
    // spliced between the new ones.
    const std::string deBlocks = de.substr(0, de.size() - 4);   // without its end marker
    const std::string stream = storedBlock("hello ") + deBlocks + lzvnBlock(5, bytes({0xf5}) + eos) + endMarker;
    // The last block repeats nothing without a distance of its own: it must fail.
    EXPECT_THROW(VeskLZFSE::decompress(stream), VeskLZFSEError);

    const std::string deText = VeskTest::readFile(fixture("de.json"));
    // The distance from the end of the output so far back to offset 0. "hello " is 6 bytes, so
    // with a 1000-byte text the output is 1006 bytes long and a distance of 1006 lands on the "h".
    const std::uint32_t back = std::uint32_t(deText.size() + 6);   // to the start of "hello "
    std::string reach = bytes({0x17, 0, 0});                       // large distance, no literals, match of 5
    // Only the low two bytes of back are stored, in little-endian order.
    reach[1] = char(back & 0xff);
    reach[2] = char((back >> 8) & 0xff);
    const std::string across = storedBlock("hello ") + deBlocks + lzvnBlock(5, reach + eos) + endMarker;
    std::string out;
    ASSERT_NO_THROW(out = VeskLZFSE::decompress(across));
    EXPECT_EQ(out, "hello " + deText + "hello");
}

namespace {

// Rewrites a stream of v2 blocks with v1 headers (the same tables as plain 16-bit
// numbers in a fixed 772-byte header); the payloads stay as they are.
std::string withV1Headers(const std::string& v2) {
    // Little-endian readers over the v2 bytes; field extracts bits [offset, offset + bits) of a
    // 64-bit word.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(v2[at])) | std::uint32_t(std::uint8_t(v2[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(v2[at + 2])) << 16 | std::uint32_t(std::uint8_t(v2[at + 3])) << 24;
    };
    auto u64 = [&](std::size_t at) { return std::uint64_t(u32(at)) | std::uint64_t(u32(at + 4)) << 32; };
    auto field = [](std::uint64_t w, int offset, int bits) { return std::uint32_t((w >> offset) & ((1ull << bits) - 1)); };
    auto put16 = [](std::string& s, std::uint32_t v) { s.push_back(char(v & 0xff)), s.push_back(char((v >> 8) & 0xff)); };

    std::string out;
    std::size_t p = 0;
    // Converts block by block until the next four bytes are not "bvx2"; whatever follows, normally
    // the end marker, is copied unchanged at the end.
    while (v2.compare(p, 4, "bvx2") == 0) {
        // The three 64-bit words after the magic and the first 32-bit field hold the packed
        // header; the header size sits in the low 32 bits of the third.
        const std::uint64_t f0 = u64(p + 8), f1 = u64(p + 16), f2 = u64(p + 24);
        const std::uint32_t headerSize = field(f2, 0, 32);
        const std::uint32_t literalPayload = field(f0, 20, 20), lmdPayload = field(f1, 40, 20);
        // The frequency tables: 360 values in a little-endian prefix code.
        std::vector<std::uint32_t> freq;
        std::uint64_t accum = 0;
        int bits = 0;
        std::size_t src = p + 32;
        // The bit reader refills a byte at a time while at most 56 bits are buffered and header
        // bytes remain, so a 14-bit code fits. The lowest bits select the code: two bits give 0 or
        // 1, three give 2 or 3, five give 4 to 7, eight give 8 to 23, and fourteen give 24 to
        // 1047. Example: low bits 0111 followed by 0011 form an 8-bit code for 8 + 3 = 11.
        while (freq.size() < 360) {
            while (src < p + headerSize && bits <= 56) accum |= std::uint64_t(std::uint8_t(v2[src++])) << bits, bits += 8;
            const std::uint32_t low = std::uint32_t(accum & 31);
            int n = 0;
            std::uint32_t value = 0;
            if ((low & 3) == 0) n = 2, value = 0;
            else if ((low & 3) == 2) n = 2, value = 1;
            else if ((low & 7) == 1) n = 3, value = 2;
            else if ((low & 7) == 5) n = 3, value = 3;
            else if ((low & 15) == 7) n = 8, value = 8 + std::uint32_t((accum >> 4) & 15);
            else if ((low & 15) == 15) n = 14, value = 24 + std::uint32_t((accum >> 4) & 1023);
            else n = 5, value = 4 + ((low >> 3) & 3);
            freq.push_back(value);
            accum >>= n;
            bits -= n;
        }
        // The v1 header is the magic, then seven 32-bit values ending with a 3-bit field minus 7,
        // which wraps when negative. Next come four 10-bit fields as 16-bit numbers, another 3-bit
        // field minus 7 as 32 bits, three more 16-bit fields and the 360 frequencies. That is 4 +
        // 28 + 8 + 4 + 6 + 720 = 770 bytes, padded with two zeros to 772.
        std::string h = "bvx1";
        for (std::uint32_t v : {u32(p + 4), literalPayload + lmdPayload, field(f0, 0, 20), field(f0, 40, 20), literalPayload,
                                lmdPayload, std::uint32_t(int(field(f0, 60, 3)) - 7)})
            h += le32(v);
        for (int i = 0; i < 4; ++i) put16(h, field(f1, 10 * i, 10));
        h += le32(std::uint32_t(int(field(f1, 60, 3)) - 7));
        for (int offset : {32, 42, 52}) put16(h, field(f2, offset, 10));
        for (std::uint32_t v : freq) put16(h, v);
        h.resize(772, '\0');
        // Payloads are copied untouched, and p moves past the header and both payloads to the next
        // block.
        out += h + v2.substr(p + headerSize, std::size_t(literalPayload) + lmdPayload);
        p += headerSize + literalPayload + lmdPayload;
    }
    return out + v2.substr(p);
}

} // namespace

TEST(LZFSEDecoder, DecodesVersionOneBlocks) {
    for (const char* name : {"random.bin", "big-pack.json"}) {
        SCOPED_TRACE(name);
        const std::string v1 = withV1Headers(VeskTest::readFile(fixture(std::string(name) + ".lzfse")));
        // Fails if the fixture did not start with a v2 block, since withV1Headers would then have
        // returned it unchanged.
        ASSERT_EQ(v1.compare(0, 4, "bvx1"), 0);
        std::string out;
        ASSERT_NO_THROW(out = VeskLZFSE::decompress(v1));
        EXPECT_TRUE(out == VeskTest::readFile(fixture(name)));
        // A v1 header states its states as 16-bit numbers: out-of-range ones are refused.
        std::string badState = v1;
        // Bytes 32 and 33 hold the first 16-bit value, taken from a 10-bit field of f1. Since
        // 0xffff exceeds any 10-bit value, decoding has to refuse it.
        badState[32] = char(0xff);
        badState[33] = char(0xff);
        EXPECT_THROW(VeskLZFSE::decompress(badState), VeskLZFSEError);
    }
}
