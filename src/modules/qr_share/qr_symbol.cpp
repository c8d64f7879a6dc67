#include "modules/qr_share/qr_symbol.h"

// The decoder's text() changes type in its next release; only bytes() is used here.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "child_task.h"
#include "modules/qr_share/image_variants.h"
#include "modules/qr_share/qr_segments.h"
#include "modules/qr_share/zbar_reader.h"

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

// The longest side a rescaled copy of the searched picture may have.
constexpr double kMaxRetrySide = 2560;

ZXing::DecodeHints qr_hints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setReturnErrors(true);
    return hints;
}

ZXing::ImageView view_of(const GrayImage& image) {
    return ZXing::ImageView(image.pixels.data(), static_cast<int>(image.width),
                            static_cast<int>(image.height), ZXing::ImageFormat::Lum);
}

// The content of the first symbol that was read whole.
std::optional<std::string> first_valid(const ZXing::Results& results) {
    for (const ZXing::Result& result : results) {
        if (!result.isValid()) continue;
        const ZXing::ByteArray& bytes = result.bytes();
        return std::string(bytes.begin(), bytes.end());
    }
    return std::nullopt;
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

std::optional<SymbolContent> read_own_symbol(const GrayImage& image) {
    if (!has_own_geometry(image)) return std::nullopt;
    // A clean black-and-white symbol is read directly at a fixed threshold, at one sample
    // from the middle of each module, so that the reader's working copy of the picture is
    // 64 times smaller.
    const int half = kModulePixels / 2;
    ZXing::ImageView sampled(image.pixels.data() + half * image.width + half,
                             static_cast<int>(image.width) / kModulePixels,
                             static_cast<int>(image.height) / kModulePixels,
                             ZXing::ImageFormat::Lum, static_cast<int>(image.width) * kModulePixels,
                             kModulePixels);
    ZXing::DecodeHints hints = qr_hints();
    hints.setIsPure(true);
    hints.setBinarizer(ZXing::Binarizer::FixedThreshold);
    std::optional<std::string> bytes = first_valid(ZXing::ReadBarcodes(sampled, hints));
    if (!bytes) return std::nullopt;
    return SymbolContent{SymbolSearch::found, std::move(*bytes), {}};
}

SymbolContent search_symbol(const GrayImage& original) {
    // 1. A very large picture is searched at a size that still gives a module of a
    // photographed symbol a few pixels, and bounds the decoders' working copies.
    const GrayImage image = shrunk_to_fit(original, kMaxSearchSide);
    SymbolContent content;
    auto found = [&](std::optional<std::string> bytes) {
        if (!bytes) return false;
        content.outcome = SymbolSearch::found;
        content.bytes = std::move(*bytes);
        return true;
    };

    // 2. One clean symbol at a fixed threshold (a tenth of the time of searching for it).
    ZXing::DecodeHints hints = qr_hints();
    hints.setIsPure(true);
    hints.setBinarizer(ZXing::Binarizer::FixedThreshold);
    ZXing::Results pure = ZXing::ReadBarcodes(view_of(image), hints);
    if (found(first_valid(pure))) return content;

    // 3. A search of the picture; it passes over symbols it cannot read.
    hints.setIsPure(false);
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    hints.setTryHarder(true);
    ZXing::Results searched = ZXing::ReadBarcodes(view_of(image), hints);
    if (found(first_valid(searched))) return content;

    // 4. The detector misses symbols of two to four pixels a module and many turned ones;
    // at another size it often finds them. Then light-on-dark symbols, then the second
    // decoder, which finds turned and keystoned symbols the first one's detector misses.
    const std::uint32_t longest = std::max(image.width, image.height);
    for (double factor : {0.75, 1.25, 2.0}) {
        if (longest * factor > kMaxRetrySide) continue;
        const GrayImage copy = rescaled(image, factor);
        if (found(first_valid(ZXing::ReadBarcodes(view_of(copy), hints)))) return content;
    }
    const GrayImage light_on_dark = negated(image);
    if (found(first_valid(ZXing::ReadBarcodes(view_of(light_on_dark), hints)))) return content;
    if (found(read_with_zbar(image))) return content;

    // 5. Nothing readable: a symbol the search found but could not read, or a single one
    // whose codewords were read cleanly but failed their check, is reported as damaged, not
    // as missing. (Only a checksum failure of the clean read counts, so that a picture of
    // something else is not taken for a symbol.)
    const ZXing::Result* damaged = nullptr;
    if (!searched.empty()) {
        damaged = &searched.front();
    } else if (!pure.empty() && pure.front().error().type() == ZXing::Error::Type::Checksum) {
        damaged = &pure.front();
    }
    if (damaged) {
        content.outcome = SymbolSearch::unreadable;
        content.error = decoder_reason(damaged->error());
    }
    return content;
}

SymbolContent read_symbol_before(const GrayImage& image,
                                 std::chrono::steady_clock::time_point deadline,
                                 std::uint64_t memory_bytes) {
    if (std::optional<SymbolContent> own = read_own_symbol(image)) return std::move(*own);
    // The child answers with one letter for the outcome, then the bytes or the reason.
    ChildOutcome child = run_in_child(
        [&image] {
            SymbolContent content = search_symbol(image);
            switch (content.outcome) {
                case SymbolSearch::found:
                    return "f" + content.bytes;
                case SymbolSearch::unreadable:
                    return "u" + content.error;
                default:
                    return std::string("n");
            }
        },
        deadline, memory_bytes);
    SymbolContent content;
    if (child.status == ChildOutcome::Status::timed_out) {
        content.outcome = SymbolSearch::timed_out;
    } else if (child.status == ChildOutcome::Status::failed || child.output.empty()) {
        content.outcome = SymbolSearch::failed;
        content.error = child.status == ChildOutcome::Status::failed ? child.error
                                                                     : "the reader gave no answer";
    } else if (child.output[0] == 'f') {
        content.outcome = SymbolSearch::found;
        content.bytes = child.output.substr(1);
    } else if (child.output[0] == 'u') {
        content.outcome = SymbolSearch::unreadable;
        content.error = child.output.substr(1);
    }
    return content;
}

}  // namespace tovali::modules::qr_share
