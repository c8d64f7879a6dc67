// Zerv text: parsing into prompt parts and rendering the two prompts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovali {

struct PromptPart {
    std::string text;  // noun text for a noun part, the joined words for a text part
    bool is_noun = false;

    bool operator==(const PromptPart&) const = default;
};

// Cuts a Zerv text into text parts and noun parts, in input order. Never fails.
std::vector<PromptPart> parse_input(std::string_view input);

// The preview prompt: nouns carry the marker " (NOUN)".
std::string generate_prompt(const std::vector<PromptPart>& parts);

// The raw prompt sent to AI providers: every part as its text.
std::string generate_prompt_raw(const std::vector<PromptPart>& parts);

}  // namespace tovali
