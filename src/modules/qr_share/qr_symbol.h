// One QR symbol at error-correction level M: made from a text (the encoder library does the
// codewords, error correction and mask choice from our segment plan), drawn as a picture,
// and found and read back in a picture (the decoder library).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/qr_share/gray_image.h"

namespace tovali::modules::qr_share {

// Pixels per module, and the light margin in modules around the symbol.
inline constexpr int kModulePixels = 8;
inline constexpr int kQuietZoneModules = 4;

struct QrSymbol {
    int version = 0;
    int width = 0;                   // modules a side: 17 + 4 * version
    std::vector<std::uint8_t> dark;  // width * width, 1 for a dark module
};

// The symbol of `text` in its smallest version. On failure nullopt, and `error` gets the
// reason ("data too long" when no version holds the text).
std::optional<QrSymbol> encode_symbol(std::string_view text, std::string* error);

// The symbol drawn with 8 x 8 pixels a module inside a 4-module quiet zone: dark modules 0,
// light ones and the margin 255.
GrayImage render_symbol(const QrSymbol& symbol);

// What looking for a symbol in a picture found.
enum class SymbolSearch { found, none, unreadable, timed_out, failed };

struct SymbolContent {
    SymbolSearch outcome = SymbolSearch::none;
    std::string bytes;  // the content of the first symbol found, when `found`
    std::string error;  // the decoder's reason, when `unreadable` or `failed`
};

// The fast path for a picture drawn by `render_symbol` and left untouched: the symbol read
// at one sample a module. Nullopt for any other picture, or when that read fails. Its work
// is bounded by the largest symbol's size.
std::optional<SymbolContent> read_own_symbol(const GrayImage& image);

// The longest side the full search works on: a larger picture is shrunk to it first.
inline constexpr std::uint32_t kMaxSearchSide = 2048;

// The full search, which tries hard to read what a user would expect to be read: the
// picture shrunk when very large, then as it is, rescaled, negated, and by a second
// decoder. Reads the first readable symbol found; others are ignored. A picture that holds
// one symbol which cannot be read gives `unreadable`. Its time has no useful bound on a
// crafted picture (it grows with the cube of the number of finder-like marks): run it
// through `read_symbol_before`.
SymbolContent search_symbol(const GrayImage& image);

// How much more address space than it starts with the search's child may map: 16 times
// what the search of the largest picture maps (about 16 MiB: working copies of at most
// 2560 x 2560 pixels and the decoders' own). Only a picture that drives a decoder into a
// runaway needs more.
inline constexpr std::uint64_t kSearchMemoryBytes = std::uint64_t{256} << 20;

// The fast path, then the full search in a child process that is stopped at `deadline`
// (`timed_out`) and may map `memory_bytes` more than it starts with. A child that ends
// without an answer, for want of memory too, gives `failed` with its reason.
SymbolContent read_symbol_before(const GrayImage& image,
                                 std::chrono::steady_clock::time_point deadline,
                                 std::uint64_t memory_bytes = kSearchMemoryBytes);

}  // namespace tovali::modules::qr_share
