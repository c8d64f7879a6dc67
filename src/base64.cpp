/*
 * Converts between raw bytes and padded base64 text, leaving the bit work to OpenSSL's block
 * functions. Decoding first puts the text through a strict check built on a compile-time lookup
 * table, and only a text that passes reaches OpenSSL; the bytes that stand for padding are cut off
 * afterwards. Encoding goes chunk by chunk and needs no check.
 */
#include "base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>

namespace tovali {

namespace {

// The value of each base64 character, -1 for every other byte.
constexpr std::array<signed char, 256> kSextets = [] {
    std::array<signed char, 256> values{};
    // Zero is the value of "A", so the unused entries need a negative mark.
    values.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return values;
}();

int sextet(unsigned char c) {
    return kSextets[c];
}

std::string invalid_symbol(unsigned char c, std::size_t offset) {
    return "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

// OpenSSL's decoder skips blanks and ignores left-over bits; these checks make it strict.
std::optional<std::string> canonical_form_error(std::string_view text) {
    // This comes first because the look at the second-last character below needs a non-empty text
    // to hold at least two.
    if (text.size() % 4 != 0) return "Invalid input length: " + std::to_string(text.size());
    std::size_t padding = 0;
    // At most two pads are counted, so in "A===" the "=" at offset 1 falls among the data and is
    // refused there.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t data_end = text.size() - padding;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (i < data_end ? sextet(c) < 0 : c != '=') return invalid_symbol(c, i);
    }
    // One pad leaves 2 unused bits in the last character, two pads leave 4.
    if (padding > 0) {
        // With a length of at least 4 and at most two pads, this cannot underflow. "QQ==" passes,
        // as Q is 16 and 16 & 15 is 0; "QR==" fails, as R is 17 and leaves 1.
        const std::size_t last = data_end - 1;
        const int unused_mask = padding == 1 ? 0x03 : 0x0F;
        const unsigned char c = static_cast<unsigned char>(text[last]);
        if ((sextet(c) & unused_mask) != 0) {
            return "Invalid last symbol " + std::to_string(c) + ", offset " + std::to_string(last) +
                   ".";
        }
    }
    return std::nullopt;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string text;
    // EVP_EncodeBlock takes an int length: encode in chunks of a multiple of 3 bytes.
    constexpr std::size_t kChunk = 3 * 1024 * 1024;
    text.reserve((bytes.size() + 2) / 3 * 4);
    // Only the last chunk can have a length that is not a multiple of 3, so padding appears only
    // at the end of the text.
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::size_t length = std::min(kChunk, bytes.size() - at);
        // The extra byte takes the terminating NUL that EVP_EncodeBlock writes but does not count.
        std::string piece((length + 2) / 3 * 4 + 1, '\0');
        int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(piece.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                      static_cast<int>(length));
        text.append(piece.data(), static_cast<std::size_t>(written));
    }
    return text;
}

std::optional<std::string> base64_decode(std::string_view text, std::string* error) {
    if (auto fault = canonical_form_error(text)) {
        *error = *fault;
        return std::nullopt;
    }
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        *error = "Invalid input length: " + std::to_string(text.size());
        return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (written < 0) {
        *error = "Invalid base64 text";
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the bytes of the padding characters too.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    // "QQ==" decodes to 3 bytes, of which 1 remains.
    bytes.resize(static_cast<std::size_t>(written) - padding);
    return bytes;
}

}  // namespace tovali
