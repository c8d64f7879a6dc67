#include "modules/qr_share/qr_symbol.h"

// The decoder's text() changes type in its next release; only bytes() is used here.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "modules/qr_share/qr_segments.h"

namespace tovali::modules::qr_share {

namespace {

struct InputDeleter {
    void operator()(QRinput* input) const { QRinput_free(input); }
};
struct CodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

QRencodeMode library_mode(SegmentMode mode) {
    switch (mode) {
        case SegmentMode::numeric:
            return QR_MODE_NUM;
        case SegmentMode::alphanumeric:
            return QR_MODE_AN;
        case SegmentMode::byte:
            return QR_MODE_8;
    }
    return QR_MODE_8;
}

std::string errno_reason() {
    return errno == ERANGE ? "data too long" : std::strerror(errno);
}

std::string decoder_reason(const ZXing::Error& error) {
    std::string kind;
    switch (error.type()) {
        case ZXing::Error::Type::Format:
            kind = "format error";
            break;
        case ZXing::Error::Type::Checksum:
            kind = "checksum error (the symbol is damaged beyond its error correction)";
            break;
        case ZXing::Error::Type::Unsupported:
            kind = "unsupported symbol";
            break;
        default:
            kind = "unknown error";
    }
    return error.msg().empty() ? kind : kind + ": " + error.msg();
}

// True for a square picture of a symbol's size as `render_symbol` draws it.
bool has_own_geometry(const GrayImage& image) {
    if (image.width != image.height || image.width % kModulePixels != 0) return false;
    const int modules = static_cast<int>(image.width) / kModulePixels - 2 * kQuietZoneModules;
    return modules >= 21 && modules <= 177 && (modules - 17) % 4 == 0;
}

}  // namespace

std::optional<QrSymbol> encode_symbol(std::string_view text, std::string* error) {
    // 1. The segments and the smallest version that holds them.
    std::optional<SymbolPlan> plan = plan_symbol(text);
    if (!plan) {
        *error = "data too long";
        return std::nullopt;
    }

    // 2. The symbol at that version; the library picks the mask by its penalty score.
    std::unique_ptr<QRinput, InputDeleter> input(QRinput_new2(plan->version, QR_ECLEVEL_M));
    if (!input) {
        *error = errno_reason();
        return std::nullopt;
    }
    for (const Segment& segment : plan->segments) {
        const auto* data = reinterpret_cast<const unsigned char*>(text.data() + segment.begin);
        if (QRinput_append(input.get(), library_mode(segment.mode),
                           static_cast<int>(segment.length), data) != 0) {
            *error = errno_reason();
            return std::nullopt;
        }
    }
    std::unique_ptr<QRcode, CodeDeleter> code(QRcode_encodeInput(input.get()));
    if (!code) {
        *error = errno_reason();
        return std::nullopt;
    }

    QrSymbol symbol;
    symbol.version = code->version;
    symbol.width = code->width;
    const std::size_t count = static_cast<std::size_t>(code->width) * code->width;
    symbol.dark.resize(count);
    // Bit 0 of each module byte is its colour; the other bits are the library's notes.
    for (std::size_t i = 0; i < count; ++i) symbol.dark[i] = code->data[i] & 1;
    return symbol;
}

GrayImage render_symbol(const QrSymbol& symbol) {
    const int margin = kQuietZoneModules * kModulePixels;
    const int side = (symbol.width + 2 * kQuietZoneModules) * kModulePixels;
    GrayImage image;
    image.width = static_cast<std::uint32_t>(side);
    image.height = static_cast<std::uint32_t>(side);
    image.pixels.assign(static_cast<std::size_t>(side) * side, 255);
    for (int y = 0; y < symbol.width; ++y) {
        for (int x = 0; x < symbol.width; ++x) {
            if (!symbol.dark[static_cast<std::size_t>(y) * symbol.width + x]) continue;
            for (int row = 0; row < kModulePixels; ++row) {
                std::uint8_t* line =
                    image.pixels.data() +
                    static_cast<std::size_t>(margin + y * kModulePixels + row) * side + margin +
                    x * kModulePixels;
                std::memset(line, 0, kModulePixels);
            }
        }
    }
    return image;
}

SymbolContent read_first_symbol(const GrayImage& image) {
    ZXing::ImageView view(image.pixels.data(), static_cast<int>(image.width),
                          static_cast<int>(image.height), ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setReturnErrors(true);

    // 1. A picture that is one clean black-and-white symbol is read directly at a fixed
    // threshold (a tenth of the time of searching it); one drawn as this program draws its
    // own, at one sample from the middle of each module, so that the reader's working
    // copy of the picture is 64 times smaller.
    hints.setIsPure(true);
    hints.setBinarizer(ZXing::Binarizer::FixedThreshold);
    ZXing::Results results;
    if (has_own_geometry(image)) {
        const int half = kModulePixels / 2;
        ZXing::ImageView sampled(image.pixels.data() + half * image.width + half,
                                 static_cast<int>(image.width) / kModulePixels,
                                 static_cast<int>(image.height) / kModulePixels,
                                 ZXing::ImageFormat::Lum,
                                 static_cast<int>(image.width) * kModulePixels, kModulePixels);
        results = ZXing::ReadBarcodes(sampled, hints);
        if (!results.empty() && !results.front().isValid()) results.clear();
    }
    ZXing::Results pure;
    if (results.empty()) pure = ZXing::ReadBarcodes(view, hints);
    if (!pure.empty() && pure.front().isValid()) results = std::move(pure);

    // 2. Any other picture is searched, quickly and then thoroughly. The search passes over
    // symbols it cannot read.
    hints.setIsPure(false);
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    if (results.empty()) results = ZXing::ReadBarcodes(view, hints);
    if (results.empty()) {
        hints.setTryHarder(true);
        results = ZXing::ReadBarcodes(view, hints);
    }

    // 3. Nothing readable: a single symbol whose codewords were read but failed their check
    // is reported as damaged, not as missing. (Only a checksum failure counts, so that a
    // picture of something else is not taken for a symbol.)
    if (results.empty() && !pure.empty() &&
        pure.front().error().type() == ZXing::Error::Type::Checksum) {
        results = std::move(pure);
    }

    SymbolContent content;
    if (results.empty()) return content;
    const ZXing::Result& first = results.front();
    if (!first.isValid()) {
        content.outcome = SymbolSearch::unreadable;
        content.error = decoder_reason(first.error());
        return content;
    }
    content.outcome = SymbolSearch::found;
    const ZXing::ByteArray& bytes = first.bytes();
    content.bytes.assign(bytes.begin(), bytes.end());
    return content;
}

}  // namespace tovali::modules::qr_share
