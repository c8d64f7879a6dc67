// Built-in sentence patterns of each language and scoring a Zerv text against them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "modules/validation/language.h"

namespace tovali::modules::validation {

// One block of a pattern: a placeholder the user fills in, or a fixed word.
struct PatternBlock {
    std::string block_type;  // block type id of the editor, e.g. "tovali_particle_ga"
    std::string label;       // a role ("主語", "Object") or the fixed word itself
    bool is_placeholder = false;
    std::optional<std::string> default_value;  // put into the block's text field when built

    static PatternBlock placeholder(std::string block_type, std::string label);
    static PatternBlock fixed(std::string block_type, std::string label);
    static PatternBlock with_value(std::string block_type, std::string label, std::string value);
};

struct PatternTemplate {
    std::string id;  // the same for corresponding English and French patterns
    std::string name;
    std::string description;
    std::string structure;  // the shape as words, e.g. "Verb Noun Prep Noun"
    std::string example;
    std::vector<PatternBlock> blocks;  // in sentence order

    // ("new" in the pattern tables' own terms; a keyword in C++.)
    static PatternTemplate make(std::string id, std::string name, std::string description,
                                std::string structure, std::string example,
                                std::vector<PatternBlock> blocks);
};

// How far a text follows one pattern from its first word on.
struct PatternMatchResult {
    std::string pattern_id;
    std::string pattern_name;
    double match_score = 0.0;  // 0.0 to 1.0
    std::vector<std::string> missing_elements;
    bool is_complete = false;
};

// What one pattern block demands of the word at its position.
enum class ExpectedKind { Noun, Particle, Verb, Article, Other };

struct ExpectedToken {
    ExpectedKind kind = ExpectedKind::Other;
    // The expected word of Particle, Article and Other. An empty Particle word accepts any
    // word; an empty Other word accepts none.
    std::string_view word;

    static ExpectedToken from_block_type_with_locale(std::string_view block_type,
                                                     std::string_view locale);
    static ExpectedToken from_block_type(std::string_view block_type, Language language);
};

// True when `word` satisfies `expected` under `language`.
bool matches_expected(const ExpectedToken& expected, std::string_view word, Language language);

// The seven patterns of the language that `locale` selects, in table order.
std::vector<PatternTemplate> get_pattern_templates_by_locale(std::string_view locale);

// The same patterns, built once and shared (read-only).
const std::vector<PatternTemplate>& pattern_templates(Language language);

// One result per pattern, highest score first; equal scores keep the table order.
std::vector<PatternMatchResult> analyze_patterns_with_locale(std::string_view input,
                                                             std::string_view locale);

// JSON objects with the keys in field order; an absent "defaultValue" is left out.
Json to_json(const PatternBlock& block);
Json to_json(const PatternTemplate& pattern);
Json to_json(const PatternMatchResult& result);

}  // namespace tovali::modules::validation
