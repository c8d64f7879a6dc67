#include "modules/qr_share/png_image.h"

#include <png.h>
#include <zlib.h>

#include <vector>

namespace tovali::modules::qr_share {

namespace {

// The libpng write state of one encoding; libpng reports errors by a long jump back into
// `write_rows`, after which this owner releases everything.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string* out = nullptr;
    std::string error;

    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void on_error(png_structp png, png_const_charp message) {
    auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
    writer->error = message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    writer->out->append(reinterpret_cast<const char*>(data), length);
}

void on_flush(png_structp) {}

// Only objects without destructors live in this frame, so the long jump skips nothing.
bool write_rows(PngWriter& writer, const GrayImage& image, png_bytepp rows) {
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_set_write_fn(writer.png, &writer, on_write, on_flush);
    png_set_IHDR(writer.png, writer.info, image.width, image.height, 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The fastest compression, with each row's filter chosen adaptively. A QR picture's
    // rows come in runs of 8 equal ones, where "up" (all zeros) or "none" does best:
    // choosing between those two takes about 40 % less time than trying all five filters,
    // for slightly smaller files.
    png_set_compression_level(writer.png, Z_BEST_SPEED);
    png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_UP);
    png_write_info(writer.png, writer.info);
    png_write_image(writer.png, rows);
    png_write_end(writer.png, nullptr);
    return true;
}

}  // namespace

std::optional<std::string> encode_png(const GrayImage& image, std::string* error) {
    std::string out;
    PngWriter writer;
    writer.out = &out;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, on_error, on_warning);
    if (writer.png) writer.info = png_create_info_struct(writer.png);
    if (!writer.png || !writer.info) {
        *error = "cannot create the PNG encoder";
        return std::nullopt;
    }
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        rows[y] =
            const_cast<png_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * image.width);
    }
    if (!write_rows(writer, image, rows.data())) {
        *error = writer.error;
        return std::nullopt;
    }
    return out;
}

std::optional<GrayImage> decode_png(std::string_view bytes, std::string* error) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    // 1. The header alone: the picture's size is known before anything is allocated.
    if (!png_image_begin_read_from_memory(&reader, bytes.data(), bytes.size())) {
        *error = reader.message;
        png_image_free(&reader);
        return std::nullopt;
    }
    const std::uint64_t pixels = std::uint64_t{reader.width} * reader.height;
    if (pixels > kMaxPngPixels) {
        *error = "the picture is " + std::to_string(reader.width) + " x " +
                 std::to_string(reader.height) + " pixels, more than " +
                 std::to_string(kMaxPngPixels / (1024 * 1024)) + " megapixels";
        png_image_free(&reader);
        return std::nullopt;
    }

    // 2. The pixels, converted to 8-bit gray over a white background.
    reader.format = PNG_FORMAT_GRAY;
    GrayImage image;
    image.width = reader.width;
    image.height = reader.height;
    image.pixels.resize(PNG_IMAGE_SIZE(reader));
    const png_color white = {255, 255, 255};
    if (!png_image_finish_read(&reader, &white, image.pixels.data(), 0, nullptr)) {
        *error = reader.message;
        png_image_free(&reader);
        return std::nullopt;
    }
    png_image_free(&reader);
    return image;
}

}  // namespace tovali::modules::qr_share
