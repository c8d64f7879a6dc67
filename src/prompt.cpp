/*
 * Cuts marked-up text into a flat list of parts and joins such a list into one line of prompt
 * text. Input is split at line feeds, each line at double spaces and each piece word by word; all
 * three levels append to one vector, so parts keep their input order but the line breaks are lost.
 */
#include "prompt.h"

#include "whitespace.h"

namespace tovali {

namespace {

constexpr std::string_view kNounMarker = "_N:";
constexpr std::string_view kVerbMarker = "_V:";
constexpr std::string_view kPartSeparator = "  ";

// Words gather in `buffer` until a noun or the end of the piece flushes them: "_V:eat _N:apple
// now" gives text "eat", noun "apple", text "now".
void parse_piece(std::string_view piece, std::vector<PromptPart>& parts) {
    std::string buffer;
    bool at_start = true;
    for (std::string_view word : split_words(piece)) {
        if (word.starts_with(kNounMarker)) {
            if (!buffer.empty()) {
                // The trim matters after a bare "_V:", which adds nothing to the buffer but clears
                // `at_start`, so the next word arrives with a leading space.
                parts.push_back({std::string(trim(buffer)), false});
                buffer.clear();
                at_start = true;
            }
            parts.push_back({std::string(word.substr(kNounMarker.size())), true});
            continue;
        }
        if (word.starts_with(kVerbMarker)) word.remove_prefix(kVerbMarker.size());
        if (!at_start) buffer += ' ';
        buffer += word;
        at_start = false;
    }
    // Kept even when it trims to nothing ("_V: _V:" gives one empty text part).
    if (!buffer.empty()) parts.push_back({std::string(trim(buffer)), false});
}

void parse_line(std::string_view line, std::vector<PromptPart>& parts) {
    while (true) {
        std::size_t sep = line.find(kPartSeparator);
        std::string_view piece = trim(line.substr(0, sep));
        if (!piece.empty()) parse_piece(piece, parts);
        if (sep == std::string_view::npos) return;
        // Three spaces leave one at the front of the rest, which the trim removes; four leave an
        // empty piece, which is skipped.
        line.remove_prefix(sep + kPartSeparator.size());
    }
}

std::string render(const std::vector<PromptPart>& parts, bool with_marker) {
    std::string out;
    for (const PromptPart& part : parts) {
        if (!out.empty() && out.back() != '\n') out += ' ';
        out += part.text;
        if (with_marker && part.is_noun) out += " (NOUN)";
    }
    // An empty list stays an empty string, without a line feed.
    if (!out.empty()) out += '\n';
    return out;
}

}  // namespace

std::vector<PromptPart> parse_input(std::string_view input) {
    std::vector<PromptPart> parts;
    while (true) {
        std::size_t lf = input.find('\n');
        // Trimming the line also drops a carriage return before the line feed.
        std::string_view line = trim(input.substr(0, lf));
        if (!line.empty()) parse_line(line, parts);
        if (lf == std::string_view::npos) break;
        input.remove_prefix(lf + 1);
    }
    return parts;
}

std::string generate_prompt(const std::vector<PromptPart>& parts) {
    return render(parts, true);
}

std::string generate_prompt_raw(const std::vector<PromptPart>& parts) {
    return render(parts, false);
}

}  // namespace tovali
