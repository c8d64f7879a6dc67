// Making the QR code of a piece of work, and reading the work back from such an image.
#include <filesystem>
#include <semaphore>

#include "base64.h"
#include "io/file_io.h"
#include "modules/qr_share/png_image.h"
#include "modules/qr_share/qr_share.h"
#include "modules/qr_share/qr_symbol.h"
#include "modules/validation/lower_case.h"
#include "utf8.h"

namespace tovali::modules::qr_share {

namespace {

// The most bytes one QR symbol can carry (7,089 digits: version 40 at level L), and so the
// most compressed bytes its base64 text can give. DEFLATE expands at most 1,032 to 1, which
// bounds what one symbol can inflate to.
constexpr std::size_t kMaxSymbolBytes = 7089;
constexpr std::size_t kMaxInflatedBytes = kMaxSymbolBytes / 4 * 3 * 1032;

// True when the file name's extension is png or apng, in any letter case: the image format
// is decided by the name alone.
bool has_png_extension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    extension = validation::to_lower(extension);
    return extension == ".png" || extension == ".apng";
}

const char* const kExtensionReason = "the file extension must be png or apng";

// The reading of a picture keeps a core busy for up to its budget, in the search's child
// process: at most two run at once, so that the window and the other commands keep cores of
// their own; the others wait for a turn, each then with its whole budget.
constexpr std::ptrdiff_t kReadingsAtOnce = 2;
std::counting_semaphore<kReadingsAtOnce> reading_turns(kReadingsAtOnce);

struct ReadingTurn {
    ReadingTurn() { reading_turns.acquire(); }
    ~ReadingTurn() { reading_turns.release(); }
    ReadingTurn(const ReadingTurn&) = delete;
    ReadingTurn& operator=(const ReadingTurn&) = delete;
};

// "invalid utf-8 sequence of {n} bytes from index {i}" for the first fault, or nullopt.
std::optional<std::string> utf8_fault(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t bad = 0;
        std::size_t length = utf8_sequence_length(text, i, bad);
        if (length > 0) {
            i += length;
            continue;
        }
        if (i + bad == text.size() && static_cast<unsigned char>(text[i]) >= 0xC2) {
            return "incomplete utf-8 byte sequence from index " + std::to_string(i);
        }
        return "invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " +
               std::to_string(i);
    }
    return std::nullopt;
}

QrGenerateResult failure(std::string text, std::uint64_t data_size) {
    QrGenerateResult result;
    result.error = std::move(text);
    result.data_size = data_size;
    return result;
}

// Steps shared by generating and saving: the record, its compressed form, the size test,
// base64, the symbol, the picture and its PNG. On success `png` holds the file's bytes and
// the result `success` and `dataSize`; otherwise the result holds the failure.
QrGenerateResult encode_work(const std::string& name, const std::string& workspace_state,
                             const std::string& locale, const std::string& too_large_suffix,
                             std::string* png) {
    // 1. The record; the workspace state is carried as text, not parsed.
    QrPromptData data;
    data.v = 2;
    data.name = name;
    data.ws = workspace_state;
    data.locale = locale;

    // 2. Compact JSON. Values read from the bridge are valid UTF-8, so the writer does not
    // fail in practice; its failure is still reported.
    std::string json;
    try {
        json = to_json_compact(to_json(data));
    } catch (const std::exception& e) {
        return failure(std::string("Failed to serialize data: ") + e.what(), 0);
    }

    // 3. Raw DEFLATE at the strongest level.
    std::string compression_error;
    std::optional<std::string> compressed = compress_data(json, &compression_error);
    if (!compressed) return failure(compression_error, 0);

    // 4. The size test.
    const std::uint64_t size = compressed->size();
    if (size > kMaxCompressedPayload) {
        return failure("Data too large for QR code: " + std::to_string(size) + " bytes (max: " +
                           std::to_string(kMaxCompressedPayload) + " bytes)" + too_large_suffix,
                       size);
    }

    // 5. The text the symbol holds.
    const std::string text = base64_encode(*compressed);

    // 6. One symbol at level M in its smallest version.
    std::string symbol_error;
    std::optional<QrSymbol> symbol = encode_symbol(text, &symbol_error);
    if (!symbol) return failure("QR generation failed: " + symbol_error, size);

    // 7.-8. The picture and its PNG.
    std::string png_error;
    std::optional<std::string> bytes = encode_png(render_symbol(*symbol), &png_error);
    if (!bytes) return failure("PNG encoding failed: " + png_error, size);
    *png = std::move(*bytes);

    QrGenerateResult result;
    result.success = true;
    result.data_size = size;
    return result;
}

QrDecodeResult decode_failure(std::string text) {
    QrDecodeResult result;
    result.error = std::move(text);
    return result;
}

}  // namespace

QrGenerateResult generate_qr_from_prompt(const std::string& name,
                                         const std::string& workspace_state,
                                         const std::string& locale) {
    std::string png;
    QrGenerateResult result =
        encode_work(name, workspace_state, locale, ". Simplify your prompt.", &png);
    if (result.success) result.image_data = "data:image/png;base64," + base64_encode(png);
    return result;
}

QrGenerateResult save_qr_to_file(const std::string& name, const std::string& workspace_state,
                                 const std::string& locale, const std::string& path) {
    std::string png;
    QrGenerateResult result = encode_work(name, workspace_state, locale, "", &png);
    if (!result.success) return result;

    // 8. Only a PNG name is written; the file is replaced whole or not at all.
    if (!has_png_extension(path)) {
        return failure(std::string("Failed to save PNG: ") + kExtensionReason, result.data_size);
    }
    if (auto error = commands::write_file_atomically(path, png)) {
        return failure("Failed to save PNG: " + *error, result.data_size);
    }
    return result;
}

QrDecodeResult decode_qr_from_file(const std::string& path, std::chrono::milliseconds budget) {
    // 1. The image: a PNG by its name, read within the shared size bound; its picture
    // within the pixel bound, converted to gray (2.).
    if (!has_png_extension(path)) {
        return decode_failure(std::string("Failed to open image: ") + kExtensionReason);
    }
    std::string error;
    std::optional<std::string> file = commands::read_file_bytes(path, &error);
    if (!file) return decode_failure("Failed to open image: " + error);
    // The file is read before the turn is taken: one on a share that does not answer holds
    // no turn of the others.
    const ReadingTurn turn;
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::optional<GrayImage> image = decode_png(*file, &error);
    if (!image) return decode_failure("Failed to open image: " + error);
    file.reset();

    // 3.-4. The first symbol found, as text; the search of an outside picture is stopped
    // when the time is up.
    SymbolContent symbol = read_symbol_before(*image, deadline);
    image.reset();
    switch (symbol.outcome) {
        case SymbolSearch::found:
            break;
        case SymbolSearch::none:
            return decode_failure("No QR code found in image");
        case SymbolSearch::timed_out:
            return decode_failure(std::string(kDecodeTimeoutText));
        case SymbolSearch::unreadable:
        case SymbolSearch::failed:
            return decode_failure("QR decode failed: " + symbol.error);
    }
    if (!is_valid_utf8(symbol.bytes)) {
        return decode_failure("QR decode failed: the content is not UTF-8 text");
    }
    if (symbol.bytes.size() > kMaxSymbolBytes) {
        return decode_failure("QR decode failed: more content than one symbol can hold");
    }

    // 5. Base64.
    std::optional<std::string> compressed = base64_decode(symbol.bytes, &error);
    if (!compressed) return decode_failure("Base64 decode failed: " + error);

    // 6. Raw DEFLATE, bounded by what one symbol can inflate to.
    std::optional<std::string> json = inflate_data(*compressed, kMaxInflatedBytes, &error);
    if (!json) return decode_failure("Decompression failed: " + error);

    // 7. UTF-8 text.
    if (auto fault = utf8_fault(*json)) return decode_failure("Invalid UTF-8: " + *fault);

    // 8. The record.
    JsonError json_error;
    std::optional<QrPromptData> data = prompt_data_from_text(*json, &json_error);
    if (!data) return decode_failure("Invalid QR data format: " + json_error.message);

    // 9. Any version and any combination of the optional fields is handed on.
    QrDecodeResult result;
    result.success = true;
    result.data = std::move(data);
    return result;
}

}  // namespace tovali::modules::qr_share
