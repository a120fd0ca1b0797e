/*
 * Opens an image file, looks at its first bytes and sends HEIF containers to libheif and
 * everything else to QImageReader. It either reads only the header (probe) or decodes to ARGB32
 * premultiplied (read). Both public calls go through load, which fills a Probe with format, size,
 * readability or an error as it goes, so a failed call still reports what was learned before the
 * failure. Decoder setup runs once per process before any file is opened. Header dimensions are
 * checked at four bytes per pixel against allocationLimitBytes before any pixels are decoded.
 */
#include "VeskImageFile.h"

#include "VeskRegularFile.h"

#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

// QImageReader takes its limit in MiB: 256 MiB of bytes gives 256.
constexpr int allocationLimitMiB = static_cast<int>(VeskImageFile::allocationLimitBytes / (1024 * 1024));
// Enough of the start of a file to tell a HEIF container ("....ftypheic...").
constexpr std::size_t leadingByteCount = 64;

void prepareDecoders() {
    static std::once_flag once;
    // call_once makes concurrent first loads set the Qt limit and initialise libheif only once.
    std::call_once(once, [] {
        QImageReader::setAllocationLimit(allocationLimitMiB);
        heif_init(nullptr);
    });
}

bool fitsAllocation(int width, int height) {
    // 64-bit products cannot overflow: 8192 x 8192 x 4 = 268,435,456 bytes, exactly the limit,
    // passes, while one more row fails. Zero or negative sizes fail.
    return width > 0 && height > 0 &&
           static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 <= VeskImageFile::allocationLimitBytes;
}

std::string tooLargeText(const std::filesystem::path& path, int width, int height) {
    return path.string() + ": " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels need more than " + VeskRegularFile::describeSize(VeskImageFile::allocationLimitBytes) + " decoded";
}

std::string leadingBytes(int fd) {
    std::string bytes(leadingByteCount, '\0');
    // pread reads at offset 0 without moving the descriptor's position, so the Qt reader later
    // starts at the beginning; a failed read yields no bytes and so no HEIF match.
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// ---- HEIF through libheif ----------------------------------------------------

struct HEIFContext {
    // heif_context_alloc may return null, which readHEIF checks before use.
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    ~HEIFContext() {
        if (image) heif_image_release(image);
        if (handle) heif_image_handle_release(handle);
        if (context) heif_context_free(context);
    }
};

// Opens the primary picture; its pixels are decoded only when `decode` is set.
std::optional<QImage> readHEIF(const std::filesystem::path& path, bool decode, VeskImageFile::Probe& probe) {
    // contents is declared before h, so the context, which reads the buffer without copying, is
    // freed before the bytes it points into.
    auto contents = VeskRegularFile::read(path, VeskImageFile::maxFileBytes);
    if (!contents) {
        probe.error = contents.error;
        return std::nullopt;
    }
    const std::string& bytes = *contents.bytes;
    HEIFContext h;
    if (!h.context) {
        probe.error = path.string() + ": out of memory";
        return std::nullopt;
    }
    heif_error err = heif_context_read_from_memory_without_copy(h.context, bytes.data(), bytes.size(), nullptr);
    // The handle is fetched only after a successful read, so one check covers both steps.
    if (err.code == heif_error_Ok) err = heif_context_get_primary_image_handle(h.context, &h.handle);
    if (err.code != heif_error_Ok) {
        probe.error = path.string() + ": " + (err.message ? err.message : "not a readable HEIF picture");
        return std::nullopt;
    }
    probe.width = heif_image_handle_get_width(h.handle);
    probe.height = heif_image_handle_get_height(h.handle);
    probe.format = "heic";
    // Dimensions come from the handle, so an oversized picture is refused before decoding.
    if (!fitsAllocation(probe.width, probe.height)) {
        probe.error = tooLargeText(path, probe.width, probe.height);
        return std::nullopt;
    }
    if (!decode) {
        probe.readable = true;
        return std::nullopt;
    }
    const bool alpha = heif_image_handle_has_alpha_channel(h.handle) != 0;
    // Alpha pictures decode to interleaved RGBA, others to RGB, matching the QImage formats used
    // below.
    err = heif_decode_image(h.handle, &h.image, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (err.code != heif_error_Ok) {
        probe.error = path.string() + ": " + (err.message ? err.message : "the picture could not be decoded");
        return std::nullopt;
    }
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(h.image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(h.image, heif_channel_interleaved);
    const int height = heif_image_get_height(h.image, heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0) {
        probe.error = path.string() + ": the picture could not be decoded";
        return std::nullopt;
    }
    // The wrapper borrows libheif's plane: convert (a copy) before the image goes.
    const QImage borrowed(plane, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // A null result from the conversion is reported as out of memory.
    QImage out = borrowed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) {
        probe.error = path.string() + ": out of memory";
        return std::nullopt;
    }
    probe.readable = true;
    return out;
}

// ---- everything else through Qt's readers ----------------------------------

std::optional<QImage> readWithQt(const VeskRegularFile::Handle& handle, const std::filesystem::path& path, bool decode,
                                 VeskImageFile::Probe& probe) {
    QFile file;
    // DontCloseHandle leaves closing the descriptor to the Handle that owns it.
    if (!file.open(handle.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        probe.error = path.string() + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    QImageReader reader(&file);
    // The format is chosen from the bytes, not from the file name.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        probe.error = path.string() + ": not a picture in a format this system reads";
        return std::nullopt;
    }
    probe.format = reader.format().toLower().toStdString();
    const QSize size = reader.size();
    probe.width = size.width();
    probe.height = size.height();
    // An invalid size is not refused here; the allocation limit set in prepareDecoders still
    // bounds a later decode.
    if (size.isValid() && !fitsAllocation(size.width(), size.height())) {
        probe.error = tooLargeText(path, size.width(), size.height());
        return std::nullopt;
    }
    if (!decode) {
        // Without decoding, a picture counts as readable only when its header gave a size.
        probe.readable = size.isValid();
        if (!probe.readable) probe.error = path.string() + ": the picture's size cannot be read";
        return std::nullopt;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        probe.error = path.string() + ": " + reader.errorString().toStdString();
        return std::nullopt;
    }
    // The decoded size replaces the header's, which may have been invalid.
    probe.width = image.width();
    probe.height = image.height();
    probe.readable = true;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::optional<QImage> load(const std::filesystem::path& path, bool decode, VeskImageFile::Probe& probe) {
    prepareDecoders();
    auto opened = VeskRegularFile::open(path, VeskImageFile::maxFileBytes);
    if (!opened) {
        probe.error = opened.error;
        return std::nullopt;
    }
    // opened stays alive until load returns, so the descriptor the Qt reader wraps remains open
    // throughout.
    if (VeskImageFile::looksLikeHEIF(leadingBytes(opened.handle->fd()))) return readHEIF(path, decode, probe);
    return readWithQt(*opened.handle, path, decode, probe);
}

} // namespace

namespace VeskImageFile {

bool looksLikeHEIF(const std::string& bytes) {
    // Fewer than 12 bytes cannot hold a box size, the ftyp type and a brand, so empty or tiny
    // files are not HEIF.
    if (bytes.size() < 12) return false;
    const auto kind = heif_check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          static_cast<int>(bytes.size()));
    // Unsupported HEIF variants still go to libheif, so its error is reported rather than Qt's.
    return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

Probe probe(const std::filesystem::path& path) {
    Probe result;
    // The returned image is ignored: with decode false no image is produced.
    load(path, false, result);
    return result;
}

std::optional<QImage> read(const std::filesystem::path& path, std::string* error) {
    Probe result;
    auto image = load(path, true, result);
    // error is written only when the read fails and a place was given.
    if (!image && error) *error = result.error;
    return image;
}

} // namespace VeskImageFile
