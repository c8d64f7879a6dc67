// The receiver's checks of the data of an accepted offer.
#include "base64.h"
#include "json/json_reader.h"
#include "modules/lan_transfer/receiver.h"
#include "utf8.h"

namespace tovali::modules::lan_transfer {

namespace {

// Where the first invalid UTF-8 sequence starts, in the words of the standard decoder.
std::string utf8_fault(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        std::size_t length = utf8_sequence_length(bytes, i, bad);
        if (length > 0) {
            i += length;
            continue;
        }
        if (i + bad >= bytes.size())
            return "incomplete utf-8 byte sequence from index " + std::to_string(i);
        return "invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " +
               std::to_string(i);
    }
    return "invalid utf-8";
}

// The checks of the decoded bytes, in order; the failure text or empty.
std::string check_content(const std::string& bytes, const PendingOffer& offer) {
    if (bytes.size() != offer.file_size) {
        return "Size mismatch: the offer announced " + std::to_string(offer.file_size) +
               " bytes, " + std::to_string(bytes.size()) + " arrived";
    }
    if (!verify_sha256(bytes, offer.sha256)) return "SHA256 verification failed";
    if (!is_valid_utf8(bytes))
        return "Failed to decode transfer data as UTF-8: " + utf8_fault(bytes);
    // Checked by the strict reader without building the document.
    try {
        JsonReader reader(bytes);
        if (reader.skip_whitespace() != '{') {
            return "Received data is not a workspace: expected a JSON object";
        }
        reader.skip_value();
        reader.expect_end();
    } catch (const JsonReadError& e) {
        return std::string("Received data is not a workspace: ") + e.what();
    }
    return {};
}

}  // namespace

ReceivedText check_file_data(FileData data, const PendingOffer& offer) {
    std::string decode_error;
    std::optional<std::string> bytes = base64_decode(data.data, &decode_error);
    data.data = std::string();  // the base64 text is no longer needed
    if (!bytes) return {std::nullopt, "Base64 decode failed: " + decode_error};
    std::string failure = check_content(*bytes, offer);
    if (!failure.empty()) return {std::nullopt, std::move(failure)};
    return {std::move(bytes), {}};
}

}  // namespace tovali::modules::lan_transfer
