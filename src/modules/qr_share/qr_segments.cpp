#include "modules/qr_share/qr_segments.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace tovali::modules::qr_share {

namespace {

// Data codewords at level M, versions 1 to 40 (ISO/IEC 18004, table 7).
constexpr std::array<int, 40> kDataCodewordsM = {
    16,   28,   44,   64,   86,   108,  124,  154,  182,  216,  254,  290,  334,  365,
    415,  453,  507,  563,  627,  669,  714,  782,  860,  914,  1000, 1062, 1128, 1193,
    1267, 1373, 1455, 1541, 1631, 1725, 1812, 1914, 1992, 2102, 2216, 2334};

// Bits of the character count indicator of `mode` at `version`.
int count_bits(SegmentMode mode, int version) {
    const int size_class = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    switch (mode) {
        case SegmentMode::numeric:
            return std::array{10, 12, 14}[size_class];
        case SegmentMode::alphanumeric:
            return std::array{9, 11, 13}[size_class];
        case SegmentMode::byte:
            return std::array{8, 16, 16}[size_class];
    }
    return 16;
}

bool is_numeric(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool is_alphanumeric(unsigned char c) {
    return is_numeric(c) || (c >= 'A' && c <= 'Z') || c == ' ' || c == '$' || c == '%' ||
           c == '*' || c == '+' || c == '-' || c == '.' || c == '/' || c == ':';
}

// The states of the search: the mode of the open segment and how many of its characters
// are left over from the last full group (numeric digits go in threes, alphanumeric
// characters in pairs), which decides what the next character costs.
enum State : int { kNum0, kNum1, kNum2, kAlnum0, kAlnum1, kByte, kStateCount };

SegmentMode mode_of(int state) {
    if (state <= kNum2) return SegmentMode::numeric;
    if (state <= kAlnum1) return SegmentMode::alphanumeric;
    return SegmentMode::byte;
}

// Continuing a segment: the next state and the extra bits. A numeric group of 1, 2, 3
// digits takes 4, 7, 10 bits; an alphanumeric group of 1, 2 characters 6, 11 bits.
constexpr std::array<int, kStateCount> kNextState = {kNum1, kNum2, kNum0, kAlnum1, kAlnum0, kByte};
constexpr std::array<int, kStateCount> kExtraBits = {4, 3, 3, 6, 5, 8};

// Starting a segment: the state after its first character. That character costs what a
// character costs after a full group.
int first_state(SegmentMode mode) {
    if (mode == SegmentMode::numeric) return kNum1;
    return mode == SegmentMode::alphanumeric ? kAlnum1 : kByte;
}

int first_bits(SegmentMode mode) {
    if (mode == SegmentMode::numeric) return kExtraBits[kNum0];
    return mode == SegmentMode::alphanumeric ? kExtraBits[kAlnum0] : kExtraBits[kByte];
}

bool allowed(SegmentMode mode, unsigned char c) {
    if (mode == SegmentMode::numeric) return is_numeric(c);
    if (mode == SegmentMode::alphanumeric) return is_alphanumeric(c);
    return true;
}

constexpr std::array<SegmentMode, 3> kModes = {SegmentMode::numeric, SegmentMode::alphanumeric,
                                               SegmentMode::byte};

}  // namespace

int data_codewords_m(int version) {
    return kDataCodewordsM[static_cast<std::size_t>(version - 1)];
}

SymbolPlan plan_segments(std::string_view text, int version) {
    SymbolPlan plan;
    plan.version = version;
    const std::size_t n = text.size();
    if (n == 0) return plan;

    // A shortest path over (character, state): cost is the fewest bits for the characters
    // up to and including i with character i in that state; `starts` tells whether
    // character i opens a new segment, `previous` the state of character i - 1.
    constexpr std::size_t kUnreachable = std::numeric_limits<std::size_t>::max();
    std::vector<std::array<std::size_t, kStateCount>> cost(n);
    std::vector<std::array<bool, kStateCount>> starts(n);
    std::vector<std::array<int, kStateCount>> previous(n);

    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        auto& here = cost[i];
        here.fill(kUnreachable);
        // The cheapest ending of what comes before, for a segment that starts here.
        std::size_t best_before = 0;
        int best_state = -1;
        if (i > 0) {
            best_before = kUnreachable;
            for (int s = 0; s < kStateCount; ++s) {
                if (cost[i - 1][s] < best_before) {
                    best_before = cost[i - 1][s];
                    best_state = s;
                }
            }
            // The same segment goes on.
            for (int s = 0; s < kStateCount; ++s) {
                if (cost[i - 1][s] == kUnreachable || !allowed(mode_of(s), c)) continue;
                const int next = kNextState[s];
                const std::size_t bits = cost[i - 1][s] + kExtraBits[s];
                if (bits < here[next]) {
                    here[next] = bits;
                    starts[i][next] = false;
                    previous[i][next] = s;
                }
            }
        }
        // A new segment starts.
        for (SegmentMode mode : kModes) {
            if (!allowed(mode, c)) continue;
            const int next = first_state(mode);
            const std::size_t bits = best_before + 4 + count_bits(mode, version) + first_bits(mode);
            if (bits < here[next]) {
                here[next] = bits;
                starts[i][next] = true;
                previous[i][next] = best_state;
            }
        }
    }

    // Walk back from the cheapest final state, closing a segment at every start.
    int state = static_cast<int>(std::min_element(cost[n - 1].begin(), cost[n - 1].end()) -
                                 cost[n - 1].begin());
    plan.bits = cost[n - 1][state];
    std::size_t end = n;
    for (std::size_t i = n; i-- > 0;) {
        const bool start = starts[i][state];
        const int before = previous[i][state];
        if (start) {
            plan.segments.push_back({mode_of(state), i, end - i});
            end = i;
        }
        state = before;
    }
    std::reverse(plan.segments.begin(), plan.segments.end());
    return plan;
}

std::optional<SymbolPlan> plan_symbol(std::string_view text) {
    // The best split depends only on the count sizes, which change at versions 10 and 27.
    for (auto [first, last] : {std::pair{1, 9}, std::pair{10, 26}, std::pair{27, 40}}) {
        SymbolPlan plan = plan_segments(text, first);
        for (int version = first; version <= last; ++version) {
            if (plan.bits <= static_cast<std::size_t>(data_codewords_m(version)) * 8) {
                plan.version = version;
                return plan;
            }
        }
    }
    return std::nullopt;
}

}  // namespace tovali::modules::qr_share
