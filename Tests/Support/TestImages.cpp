/*
 * Writes solid-colour test pictures. writeHEIC goes through libheif's HEVC encoder; writeImage
 * goes through the Qt image writer chosen by format name.
 */
#include "TestImages.h"

#include <QColor>
#include <QImage>
#include <QImageWriter>

#include <libheif/heif.h>

namespace VeskTest {

// Each step runs only if the step before it succeeded; the context is freed on every path, and the
// image and encoder are released whenever they were created.
bool writeHEIC(const std::filesystem::path& path, int width, int height, std::uint32_t rgb) {
    heif_init(nullptr);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
              heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
                  heif_error_Ok &&
              heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        // Rows are stride bytes apart, which may be more than width × 3, so each pixel sits at y *
        // stride + x * 3.
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* px = plane + y * stride + x * 3;
                // rgb is read as 0xRRGGBB: for example, 0x336699 gives red 0x33, green 0x66 and
                // blue 0x99.
                px[0] = static_cast<std::uint8_t>(rgb >> 16);
                px[1] = static_cast<std::uint8_t>(rgb >> 8);
                px[2] = static_cast<std::uint8_t>(rgb);
            }
        heif_encoder_set_lossy_quality(encoder, 90);
        ok = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    }
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

bool writeImage(const std::filesystem::path& path, const char* format, int width, int height, std::uint32_t rgb) {
    QImage image(width, height, QImage::Format_RGB32);
    // Uses the same 0xRRGGBB layout as writeHEIC; write returns false when Qt has no writer for
    // the format or the file cannot be written.
    image.fill(QColor::fromRgb(rgb));
    QImageWriter writer(QString::fromStdString(path.string()), format);
    return writer.write(image);
}

} // namespace VeskTest
