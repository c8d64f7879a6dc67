/*
 * Sets up a scanner and wraps the caller's pixels in a library image for one call, then copies out
 * the first QR result. Owning pointers hold both library objects, so an early return releases them
 * too. No state survives the call.
 */
#include "modules/qr_share/zbar_reader.h"

#include <zbar.h>

#include <memory>

namespace tovali::modules::qr_share {

namespace {

struct ScannerDeleter {
    void operator()(zbar::zbar_image_scanner_t* scanner) const {
        zbar::zbar_image_scanner_destroy(scanner);
    }
};
struct ImageDeleter {
    void operator()(zbar::zbar_image_t* image) const { zbar::zbar_image_destroy(image); }
};

}  // namespace

std::optional<std::string> read_with_zbar(const GrayImage& image) {
    using namespace zbar;
    std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(zbar_image_scanner_create());
    std::unique_ptr<zbar_image_t, ImageDeleter> picture(zbar_image_create());
    if (!scanner || !picture || image.pixels.empty()) return std::nullopt;
    // QR codes only, their bytes as they are (not transcoded to text).
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    // Must follow the line that switches every symbology off, or that line would switch QR off
    // again.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_TEST_INVERTED, 1);
    // Y800 is one byte of gray per pixel, rows packed without padding, so the pixel buffer must
    // hold width times height bytes.
    zbar_image_set_format(picture.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(picture.get(), image.width, image.height);
    // The scanner only reads the pixels: no cleanup handler, they stay the caller's.
    zbar_image_set_data(picture.get(), image.pixels.data(), image.pixels.size(), nullptr);
    // Zero means no symbol, a negative value a scan error; both give nullopt.
    if (zbar_scan_image(scanner.get(), picture.get()) <= 0) return std::nullopt;
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(picture.get()); symbol;
         symbol = zbar_symbol_next(symbol)) {
        if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE) continue;
        // The explicit length keeps zero bytes inside binary content; the copy outlives the image
        // that owns the symbol data.
        return std::string(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    }
    return std::nullopt;
}

}  // namespace tovali::modules::qr_share
