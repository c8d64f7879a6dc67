/*
 * Supplies the built-in sentence patterns and turns patterns, their blocks and match results into
 * JSON. The factory functions are the vocabulary in which the tables are written, and
 * build_pattern_templates uses them to produce one table per language. pattern_templates stores
 * those tables in function-local statics and lends them out by reference, while the locale variant
 * maps its text to a language first and returns a copy. The JSON functions only read their
 * argument, and the one for a pattern calls the one for a block.
 */
#include "modules/validation/patterns.h"

#include <utility>

#include "modules/validation/pattern_tables.h"

namespace tovali::modules::validation {

// Only this factory sets is_placeholder. The label is then a role such as "Object", not a word of
// the sentence.
PatternBlock PatternBlock::placeholder(std::string block_type, std::string label) {
    return PatternBlock{std::move(block_type), std::move(label), true, std::nullopt};
}

PatternBlock PatternBlock::fixed(std::string block_type, std::string label) {
    return PatternBlock{std::move(block_type), std::move(label), false, std::nullopt};
}

// Differs from fixed only in the default value, which may equal the label (について) or replace a role
// label (動詞 with 保存して).
PatternBlock PatternBlock::with_value(std::string block_type, std::string label,
                                      std::string value) {
    return PatternBlock{std::move(block_type), std::move(label), false, std::move(value)};
}

PatternTemplate PatternTemplate::make(std::string id, std::string name, std::string description,
                                      std::string structure, std::string example,
                                      std::vector<PatternBlock> blocks) {
    // The values go into the members by position, so this order must stay that of the struct. The
    // first five are all strings, and the compiler would not notice two of them swapped.
    return PatternTemplate{std::move(id),        std::move(name),    std::move(description),
                           std::move(structure), std::move(example), std::move(blocks)};
}

const std::vector<PatternTemplate>& pattern_templates(Language language) {
    // Built once per language: the tables are fixed and scoring runs on every edit.
    static const std::vector<PatternTemplate> ja = build_pattern_templates(Language::ja);
    // All three tables are built on the first call, whichever language it asks for. Initialization
    // of local statics is thread-safe, and the returned reference stays valid until the program's
    // static objects are destroyed.
    static const std::vector<PatternTemplate> en = build_pattern_templates(Language::en);
    static const std::vector<PatternTemplate> fr = build_pattern_templates(Language::fr);
    switch (language) {
        case Language::en:
            return en;
        case Language::fr:
            return fr;
        case Language::ja:
            break;
    }
    return ja;
}

// The return type makes this a deep copy of the shared table, so a caller may change its result
// without affecting others.
std::vector<PatternTemplate> get_pattern_templates_by_locale(std::string_view locale) {
    return pattern_templates(language_from_locale(locale));
}

Json to_json(const PatternBlock& block) {
    Json json = json_record(4);
    json["blockType"] = block.block_type;
    json["label"] = block.label;
    json["isPlaceholder"] = block.is_placeholder;
    // Tests whether a value is present, not whether it is empty, so an empty default string would
    // still be written.
    if (block.default_value) json["defaultValue"] = *block.default_value;
    return json;
}

Json to_json(const PatternTemplate& pattern) {
    Json blocks = Json::array();
    for (const PatternBlock& block : pattern.blocks) blocks.push_back(to_json(block));
    Json json = json_record(6);
    json["id"] = pattern.id;
    json["name"] = pattern.name;
    json["description"] = pattern.description;
    json["structure"] = pattern.structure;
    json["example"] = pattern.example;
    json["blocks"] = std::move(blocks);
    return json;
}

Json to_json(const PatternMatchResult& result) {
    Json json = json_record(5);
    json["patternId"] = result.pattern_id;
    json["patternName"] = result.pattern_name;
    json["matchScore"] = result.match_score;
    json["missingElements"] = result.missing_elements;
    json["isComplete"] = result.is_complete;
    return json;
}

}  // namespace tovali::modules::validation
