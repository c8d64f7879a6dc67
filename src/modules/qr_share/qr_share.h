// Sharing work by QR code: the payload record (name, workspace state, locale) travels as
// compact JSON, compressed with raw DEFLATE, written as base64 and stored in one QR symbol
// at level M, drawn as an 8-bit grayscale PNG. The module keeps nothing between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "modules/qr_share/deflate.h"

namespace tovali::modules::qr_share {

// The payload record. Keys in this order in its JSON form; absent optional fields are left
// out.
struct QrPromptData {
    std::uint8_t v = 2;              // payload version; this program writes 2
    std::string name;                // name of the shared work
    std::optional<std::string> dsl;  // Zerv text of the older payload form; never written
    std::optional<std::string> ws;   // the block editor's workspace state as one JSON text
    std::string locale;              // interface language when the payload was made
};

// The result of generating or saving an image; failures are reported here.
struct QrGenerateResult {
    bool success = false;
    std::optional<std::string> image_data;  // "data:image/png;base64,…" (generate only)
    std::optional<std::string> error;       // set exactly when not successful
    std::uint64_t data_size = 0;            // compressed payload bytes; 0 before compression
};

// The result of reading an image.
struct QrDecodeResult {
    bool success = false;
    std::optional<QrPromptData> data;  // set exactly on success
    std::optional<std::string> error;  // set exactly on failure
};

Json to_json(const QrPromptData& data);
Json to_json(const QrGenerateResult& result);
Json to_json(const QrDecodeResult& result);

// The compressed payload size that the size test lets through (larger fails at once).
inline constexpr std::uint64_t kMaxCompressedPayload = 2953;

// The record as one JSON value filling `text` (whitespace around it allowed): an object
// with the keys above (unknown keys skipped) or an array in key order. On failure nullopt,
// and `error` gets the reader's message with its line and column.
std::optional<QrPromptData> prompt_data_from_text(std::string_view text, JsonError* error);

// The PNG data URL of the work's QR code.
QrGenerateResult generate_qr_from_prompt(const std::string& name,
                                         const std::string& workspace_state,
                                         const std::string& locale);

// Writes the work's QR code as PNG to `path` (extension png or apng, in any letter case).
QrGenerateResult save_qr_to_file(const std::string& name, const std::string& workspace_state,
                                 const std::string& locale, const std::string& path);

// The time one reading of an image may take, from its bytes to the record: a crafted
// picture can keep the decoder's search busy for hours, and a user waits.
inline constexpr std::chrono::milliseconds kDecodeBudget{2000};

// The failure when that time runs out (the page shows it in its language).
inline constexpr std::string_view kDecodeTimeoutText = "The picture could not be read in time";

// Reads the payload record from the QR code in the PNG file at `path`, within `budget`.
QrDecodeResult decode_qr_from_file(const std::string& path,
                                   std::chrono::milliseconds budget = kDecodeBudget);

}  // namespace tovali::modules::qr_share
