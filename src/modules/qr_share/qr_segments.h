// Splitting a text into QR segments (numeric, alphanumeric, byte) with the fewest encoded
// bits, and the smallest symbol version at error-correction level M that holds them. The
// QR encoder library splits by a heuristic sized for the smallest versions; this plan is
// exact for every version.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tovali::modules::qr_share {

enum class SegmentMode { numeric, alphanumeric, byte };

struct Segment {
    SegmentMode mode;
    std::size_t begin;   // byte offset in the text
    std::size_t length;  // bytes (characters for numeric and alphanumeric)
};

struct SymbolPlan {
    int version = 0;  // 1 to 40
    std::vector<Segment> segments;
    std::size_t bits = 0;  // mode indicators, counts and data, without terminator or padding
};

// Data codewords of a level-M symbol of `version` (1 to 40).
int data_codewords_m(int version);

// The segments of `text` with the fewest bits at `version`, and that bit count.
SymbolPlan plan_segments(std::string_view text, int version);

// The smallest version at level M whose data capacity holds the best segmentation of
// `text`, with that segmentation; nullopt when not even version 40 holds it.
std::optional<SymbolPlan> plan_symbol(std::string_view text);

}  // namespace tovali::modules::qr_share
