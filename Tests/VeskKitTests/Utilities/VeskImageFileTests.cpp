// Pictures from outside: the formats read, what is refused, and the decode limit.
#include "VeskImageFile.h"

#include "HostileFiles.h"
#include "TestImages.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cstring>

namespace fs = std::filesystem;

namespace {

// Bitwise CRC-32 in its reflected form, the checksum a PNG chunk carries. `0u - (crc & 1u)` is all
// ones when the low bit is set and zero otherwise, so the polynomial is XORed in only for odd
// values, with no branch.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims `width` × `height` pixels (the data after it is missing).
std::string pngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    const auto be32 = [](std::string& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    // IHDR length field: 4 bytes of width, 4 of height and 5 one-byte fields make 13. The length
    // covers only the data, not the type name.
    be32(bytes, 13);
    std::string chunk = "IHDR";
    be32(chunk, width);
    be32(chunk, height);
    chunk += std::string("\x08\x06\x00\x00\x00", 5);   // 8 bits, RGBA
    bytes += chunk;
    // The CRC covers the type name and the data but not the length, so it is taken over `chunk`
    // rather than over `bytes`.
    be32(bytes, crc32(chunk));
    // Each trailing chunk has length 0, so its CRC is taken over the four-letter type alone.
    for (const char* empty : {"IDAT", "IEND"}) {   // readers look up to the first data chunk
        be32(bytes, 0);
        bytes += empty;
        be32(bytes, crc32(empty));
    }
    return bytes;
}

} // namespace

// Each format is written at one known colour. It must then probe as readable, decode to
// premultiplied ARGB32 and match the size the probe reported.
TEST(VeskImageFile, ReadsEveryFormatADropMayBring) {
    const fs::path dir = VeskTest::makeTempDirectory("images");
    struct Case {
        const char* name;
        fs::path path;
        bool written;
    };
    // The writes run while the list is built. `written` keeps each result so the loop can name a
    // failed write, and the ASSERT there ends the whole test.
    const std::vector<Case> cases = {
        {"png", dir / "a.png", VeskTest::writeImage(dir / "a.png", "png", 40, 30, 0x3366CC)},
        {"jpeg", dir / "b.jpg", VeskTest::writeImage(dir / "b.jpg", "jpg", 40, 30, 0x3366CC)},
        {"webp", dir / "c.webp", VeskTest::writeImage(dir / "c.webp", "webp", 40, 30, 0x3366CC)},
        {"tiff", dir / "d.tiff", VeskTest::writeImage(dir / "d.tiff", "tiff", 40, 30, 0x3366CC)},
        {"heic", dir / "e.heic", VeskTest::writeHEIC(dir / "e.heic", 64, 48, 0x3366CC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.written) << "the test could not write its " << c.name << " file";
        const auto probe = VeskImageFile::probe(c.path);
        EXPECT_TRUE(probe.readable) << probe.error;
        std::string error;
        const auto image = VeskImageFile::read(c.path, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->format(), QImage::Format_ARGB32_Premultiplied);
        // Probe and read must agree on dimensions, so the decoded size is compared with the
        // probe's figures.
        EXPECT_EQ(image->size(), QSize(probe.width, probe.height));
        // Lossy formats stay near the colour.
        const QColor centre = image->pixelColor(image->width() / 2, image->height() / 2);
        // A tolerance of 12 per channel around 0x33, 0x66 and 0xCC leaves room for lossy formats
        // to shift the colour.
        EXPECT_NEAR(centre.red(), 0x33, 12);
        EXPECT_NEAR(centre.green(), 0x66, 12);
        EXPECT_NEAR(centre.blue(), 0xCC, 12);
    }
    EXPECT_EQ(VeskImageFile::probe(dir / "e.heic").format, "heic");
    EXPECT_EQ(VeskImageFile::probe(dir / "c.webp").format, "webp");
}

TEST(VeskImageFile, RefusesWhatIsNotAPicture) {
    const fs::path dir = VeskTest::makeTempDirectory("not-images");
    VeskTest::writeFile(dir / "doc.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << >>\n%%EOF\n");
    VeskTest::writeFile(dir / "fake.png", "this is text that only calls itself a PNG");
    // A real PNG cut short: the header reads, the pixels do not.
    ASSERT_TRUE(VeskTest::writeImage(dir / "whole.png", "png", 200, 200, 0x112233));
    std::string whole = VeskTest::readFile(dir / "whole.png");
    // Keeps the first 60 bytes. The 8-byte signature and the 33 bytes up to the end of IHDR fit
    // inside, so the dimensions still read while the pixel data is gone.
    VeskTest::writeFile(dir / "cut.png", whole.substr(0, 60));
    // A header that asks for 60,000 × 60,000 pixels: 14 GB decoded.
    VeskTest::writeFile(dir / "huge.png", pngHeaderClaiming(60000, 60000));
    VeskTest::HostileFiles::place(VeskTest::HostileFiles::Kind::fifo, dir / "pipe.png", 0);
    VeskTest::HostileFiles::place(VeskTest::HostileFiles::Kind::folder, dir / "folder.webp", 0);

    // missing.heic is never created. cut.png is not in this list: only read is required to fail
    // for it, below.
    for (const char* name : {"doc.pdf", "fake.png", "huge.png", "pipe.png", "folder.webp", "missing.heic"}) {
        SCOPED_TRACE(name);
        VeskImageFile::Probe probe;
        // Only the probe goes through the hang guard, which is also handed the FIFO's path. Each
        // name must still give a non-empty error from both probe and read.
        ASSERT_TRUE(VeskTest::HostileFiles::finishesWithoutHanging([&] { probe = VeskImageFile::probe(dir / name); },
                                                                   dir / "pipe.png"));
        EXPECT_FALSE(probe.readable);
        EXPECT_FALSE(probe.error.empty());
        std::string error;
        EXPECT_FALSE(VeskImageFile::read(dir / name, &error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_NE(VeskImageFile::probe(dir / "huge.png").error.find("60000x60000"), std::string::npos);

    std::string error;
    EXPECT_FALSE(VeskImageFile::read(dir / "cut.png", &error));
    EXPECT_FALSE(error.empty());
}

TEST(VeskImageFile, TellsHEIFContainersByTheirBytes) {
    const fs::path dir = VeskTest::makeTempDirectory("heif");
    ASSERT_TRUE(VeskTest::writeHEIC(dir / "photo.HEIC", 64, 64, 0xFF8800));
    // Only the first 64 bytes are passed, so detection works from a file's opening bytes. A PNG's
    // bytes and a five-byte string are both rejected.
    EXPECT_TRUE(VeskImageFile::looksLikeHEIF(VeskTest::readFile(dir / "photo.HEIC").substr(0, 64)));
    ASSERT_TRUE(VeskTest::writeImage(dir / "p.png", "png", 8, 8, 0));
    EXPECT_FALSE(VeskImageFile::looksLikeHEIF(VeskTest::readFile(dir / "p.png")));
    EXPECT_FALSE(VeskImageFile::looksLikeHEIF("short"));
    // A HEIC under a misleading name is still read as one.
    fs::copy_file(dir / "photo.HEIC", dir / "renamed.png");
    // The probe reports "heic" from the content despite the .png extension, and read is called
    // without an error pointer.
    EXPECT_EQ(VeskImageFile::probe(dir / "renamed.png").format, "heic");
    EXPECT_TRUE(VeskImageFile::read(dir / "renamed.png"));
}
