/*
 * Computes SHA-256 digests of files through OpenSSL's EVP interface. ReadOnlyFile opens through
 * VeskRegularFile and turns open, read and seek errors into filesystem_error; Hasher owns the
 * digest context and renders the result as lower-case hex. sha256() streams the whole file through
 * one reusable buffer, while partialFingerprint() hashes the size and then up to two samples
 * through feed().
 */
#include "VeskChecksum.h"

#include "VeskRegularFile.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The errno value becomes a generic_category error code, so callers can compare it with std::errc
// values.
[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// Regular files only (a FIFO would never end); closes on every path.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const fs::path& path) : path_(path) {
        auto opened = VeskRegularFile::open(path, VeskRegularFile::noSizeLimit);
        if (!opened) fail("cannot open file", path, opened.errorNumber);
        // The handle is kept as a member so the descriptor lives as long as this object.
        handle_.emplace(std::move(*opened.handle));
        fd_ = handle_->fd();
    }

    int fd() const { return fd_; }
    std::int64_t size() const { return static_cast<std::int64_t>(handle_->size()); }

    // Reads up to `size` bytes; 0 only at the end of the file.
    std::size_t read(unsigned char* buffer, std::size_t size) {
        // Retries only when a signal interrupted the read; any other error throws with the path.
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) fail("cannot read file", path_, errno);
        }
    }

    void seek(std::int64_t offset) {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail("cannot seek in file", path_, errno);
    }

private:
    fs::path path_;
    std::optional<VeskRegularFile::Handle> handle_;
    int fd_ = -1;
};

class Hasher {
public:
    Hasher() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is unavailable");
    }
    void update(const void* data, std::size_t size) {
        if (size > 0 && EVP_DigestUpdate(ctx_.get(), data, size) != 1) throw std::runtime_error("SHA-256 failed");
    }
    std::string hexDigest() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1) throw std::runtime_error("SHA-256 failed");
        // Each byte gives two digits, high nibble first: 0xA7 becomes "a7".
        static const char hex[] = "0123456789abcdef";
        std::string out;
        out.reserve(length * 2);
        for (unsigned i = 0; i < length; ++i) {
            out.push_back(hex[digest[i] >> 4]);
            out.push_back(hex[digest[i] & 0x0F]);
        }
        return out;
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

// Feeds up to `count` bytes from the current position; stops early at the end.
void feed(ReadOnlyFile& file, Hasher& hasher, std::int64_t count, std::vector<unsigned char>& buffer) {
    while (count > 0) {
        // Never asks for more than the buffer holds or than remains of count.
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
        const std::size_t got = file.read(buffer.data(), want);
        if (got == 0) return;
        hasher.update(buffer.data(), got);
        count -= static_cast<std::int64_t>(got);
    }
}

} // namespace

namespace VeskChecksum {

std::string sha256(const fs::path& path, std::int64_t chunkSize) {
    if (chunkSize < 1) chunkSize = defaultChunkSize;
    ReadOnlyFile file(path);
    ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Hasher hasher;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(chunkSize));
    for (;;) {
        const std::size_t got = file.read(buffer.data(), buffer.size());
        if (got == 0) break;
        hasher.update(buffer.data(), got);
    }
    return hasher.hexDigest();
}

std::string partialFingerprint(const fs::path& path, std::int64_t sampleBytes) {
    if (sampleBytes < 0) sampleBytes = 0;
    ReadOnlyFile file(path);
    const std::int64_t size = file.size();
    Hasher hasher;
    unsigned char sizeBytes[8];
    // Writes the size least significant byte first, so 1000 (0x3E8) gives E8 03 00 00 00 00 00 00
    // whatever the host's byte order.
    for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(size) >> (8 * i));
    hasher.update(sizeBytes, sizeof sizeBytes);
    // The buffer is capped near 1 MiB however large the sample; feed() loops over it.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(sampleBytes, 1 << 20)) + 1);
    feed(file, hasher, sampleBytes, buffer);
    // When the file is no longer than the sample, the first pass already read all of it, so no
    // tail is hashed; size 10 with sample 4 hashes bytes 0–3 then 6–9, while size 3 with sample 4
    // hashes bytes 0–2 only.
    if (sampleBytes < size) {
        file.seek(size - sampleBytes);
        feed(file, hasher, sampleBytes, buffer);
    }
    return hasher.hexDigest();
}

} // namespace VeskChecksum
