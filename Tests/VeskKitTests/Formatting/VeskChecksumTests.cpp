/*
 * Checks VeskChecksum against the system sha256sum tool. It covers whole-file digests over many
 * file and chunk sizes, and filesystem_error carrying the path for unreadable files. It also
 * checks partialFingerprint, which is the SHA-256 of an 8-byte little-endian size followed by the
 * file's first and last sample bytes. The fingerprint's reference input is built here byte by byte
 * and hashed by the tool, so the two sides are computed independently.
 */
#include "VeskChecksum.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The same seed always gives the same bytes, so a failing case reproduces; each rng() output is
// cut to its low byte.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

// The digest as the system's sha256sum tool computes it.
std::string sha256sum(const fs::path& file) {
    // The path is single-quoted for the shell. Only the first 64 characters are read, which is the
    // hex digest before the file name. A popen failure or short output yields a string whose
    // length is not 64, and the caller's size check catches that.
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    char buffer[128] = {};
    const std::size_t n = std::fread(buffer, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(buffer, n);
}

// Lowest byte first: 258 gives the bytes 02 01 followed by six zeros.
std::string littleEndian64(std::int64_t v) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * i));
    return out;
}

TEST(VeskChecksum, WholeFileDigestMatchesSha256sumForEveryChunkSize) {
    const fs::path dir = VeskTest::makeTempDirectory("sha");
    // Sizes sit at SHA-256 padding and chunk edges. 55 is the longest input whose padding fits in
    // one 64-byte block, and 4095 to 4097 straddle a 4096-byte chunk.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{64}, std::size_t{4095},
                             std::size_t{4096}, std::size_t{4097}, std::size_t{(3u << 20) + 7}}) {
        const fs::path file = dir / ("f" + std::to_string(size));
        VeskTest::writeFile(file, randomBytes(size, static_cast<unsigned>(size)));
        const std::string expected = sha256sum(file);
        ASSERT_EQ(expected.size(), 64u);
        // Zero and negative chunk sizes must still produce the correct digest.
        for (std::int64_t chunk : {std::int64_t{1}, std::int64_t{7}, std::int64_t{4096}, std::int64_t{1 << 20},
                                   VeskChecksum::defaultChunkSize, std::int64_t{0}, std::int64_t{-1}}) {
            if (chunk == 1 && size > 5000) continue;   // byte-by-byte reads of megabytes prove nothing more
            EXPECT_EQ(VeskChecksum::sha256(file, chunk), expected) << "size " << size << " chunk " << chunk;
        }
    }
    // Calls the overload without a chunk size and compares it with a fixed literal for the
    // zero-byte file f0.
    EXPECT_EQ(VeskChecksum::sha256(dir / "f0"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(VeskChecksum, FileErrorsAreThrownWithThePath) {
    const fs::path dir = VeskTest::makeTempDirectory("sha-err");
    struct Case { fs::path path; std::errc code; };
    const Case cases[] = {
        {dir / "missing.bin", std::errc::no_such_file_or_directory},
        {dir, std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        // which selects sha256 or partialFingerprint, so both must report the same error code and
        // the offending path in path1.
        for (int which = 0; which < 2; ++which) {
            try {
                if (which == 0) VeskChecksum::sha256(c.path);
                else VeskChecksum::partialFingerprint(c.path, 16);
                ADD_FAILURE() << "no throw for " << c.path;
            } catch (const fs::filesystem_error& e) {
                EXPECT_EQ(e.path1(), c.path);
                EXPECT_EQ(e.code(), std::make_error_code(c.code)) << e.what();
            }
        }
    }
    // With mode 0 the open must fail for ordinary users; root bypasses file permissions, so the
    // check is skipped there.
    if (::geteuid() != 0) {   // root reads everything
        const fs::path locked = dir / "locked.bin";
        VeskTest::writeFile(locked, "secret");
        ::chmod(locked.c_str(), 0);
        EXPECT_THROW(VeskChecksum::sha256(locked), fs::filesystem_error);
    }
}

TEST(VeskChecksum, FingerprintHashesSizeHeadAndTail) {
    const fs::path dir = VeskTest::makeTempDirectory("fp");
    struct Case { std::size_t size; std::int64_t sample; };
    const Case cases[] = {
        {0, 16}, {10, 16}, {16, 16}, {20, 16},   // shorter than the sample, equal, overlapping
        {100, 16}, {100, 50}, {100, 60}, {1 << 20, 4096}, {3 << 20, 1 << 20}, {(3 << 20) + 5, (2 << 20) + 1},
        {100, 0}, {100, -4},   // no sample: the size alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " sample " + std::to_string(c.sample));
        const std::string bytes = randomBytes(c.size, static_cast<unsigned>(c.size * 31 + 1));
        const fs::path file = dir / "data.bin";
        VeskTest::writeFile(file, bytes);
        // The same stream written out and hashed by sha256sum.
        const std::size_t sample = c.sample < 0 ? 0 : static_cast<std::size_t>(c.sample);
        std::string stream = littleEndian64(static_cast<std::int64_t>(c.size)) + bytes.substr(0, sample);
        if (sample < c.size) stream += bytes.substr(c.size - sample);
        const fs::path reference = dir / "stream.bin";
        VeskTest::writeFile(reference, stream);
        EXPECT_EQ(VeskChecksum::partialFingerprint(file, c.sample), sha256sum(reference));
    }
}

// A byte flipped at 5000 of 10000 lies outside both 1024-byte ends, so the fingerprints match
// while the full digests differ. An insertion in the middle changes only the size, and a flipped
// last byte changes only the tail; both must be detected.
TEST(VeskChecksum, FingerprintSeesSizeAndEndsButNotTheMiddle) {
    const fs::path dir = VeskTest::makeTempDirectory("fp2");
    std::string a = randomBytes(10'000, 7);
    std::string b = a;
    b[5000] ^= 0x5A;
    VeskTest::writeFile(dir / "a", a);
    VeskTest::writeFile(dir / "b", b);
    EXPECT_EQ(VeskChecksum::partialFingerprint(dir / "a", 1024), VeskChecksum::partialFingerprint(dir / "b", 1024));
    EXPECT_NE(VeskChecksum::sha256(dir / "a"), VeskChecksum::sha256(dir / "b"));

    // Same first and last 1024 bytes, different sizes.
    std::string longer = a.substr(0, 5000) + std::string(10, 'x') + a.substr(5000);
    VeskTest::writeFile(dir / "c", longer);
    EXPECT_NE(VeskChecksum::partialFingerprint(dir / "a", 1024), VeskChecksum::partialFingerprint(dir / "c", 1024));
    // A changed last byte is seen.
    std::string tail = a;
    tail.back() ^= 1;
    VeskTest::writeFile(dir / "d", tail);
    EXPECT_NE(VeskChecksum::partialFingerprint(dir / "a", 1024), VeskChecksum::partialFingerprint(dir / "d", 1024));
}

} // namespace
