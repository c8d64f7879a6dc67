// What each pattern block expects of a word, per language.
#include <array>

#include "modules/validation/patterns.h"

namespace tovali::modules::validation {

namespace {

// One table row: the text compared with the block type, and the word expected in each language.
// The views point at string literals, so a token built from a row stays valid for the whole run.
struct ExpectedRow {
    std::string_view block_type;
    ExpectedKind kind;
    std::string_view ja;
    std::string_view en;
    std::string_view fr;
};

// Block types matched whole. An empty Particle word accepts any word.
constexpr std::array<ExpectedRow, 16> kExactRows = {{
    {"tovali_particle_ga", ExpectedKind::Particle, "が", "", ""},
    {"tovali_particle_wo", ExpectedKind::Particle, "を", "", ""},
    {"tovali_particle_ni", ExpectedKind::Particle, "に", "to", "à"},
    {"tovali_particle_de", ExpectedKind::Particle, "で", "with", "avec"},
    {"tovali_particle_to", ExpectedKind::Particle, "と", "and", "et"},
    {"tovali_particle_he", ExpectedKind::Particle, "へ", "toward", "vers"},
    {"tovali_particle_kara", ExpectedKind::Particle, "から", "from", "de"},
    {"tovali_particle_made", ExpectedKind::Particle, "まで", "until", "jusqu'à"},
    {"tovali_particle_yori", ExpectedKind::Particle, "より", "than", "que"},
    {"tovali_article_a", ExpectedKind::Article, "a", "a", "un"},
    {"tovali_article_an", ExpectedKind::Article, "an", "an", "une"},
    {"tovali_article_the", ExpectedKind::Article, "the", "the", "le"},
    {"tovali_article_this", ExpectedKind::Article, "this", "this", "ce"},
    {"tovali_article_that", ExpectedKind::Article, "that", "that", "cette"},
    {"tovali_article_please", ExpectedKind::Article, "please", "please", "veuillez"},
    {"tovali_other", ExpectedKind::Other, "について", "about", "concernant"},
}};

// Block types matched by prefix when no whole type matched; the prefixes do not overlap.
constexpr std::array<ExpectedRow, 4> kPrefixRows = {{
    {"tovali_noun", ExpectedKind::Noun, "", "", ""},
    {"tovali_verb", ExpectedKind::Verb, "", "", ""},
    {"tovali_particle", ExpectedKind::Particle, "が", "", ""},
    {"tovali_article", ExpectedKind::Article, "the", "the", "le"},
}};

ExpectedToken expected_of(const ExpectedRow& row, Language language) {
    switch (language) {
        case Language::en:
            return {row.kind, row.en};
        case Language::fr:
            return {row.kind, row.fr};
        case Language::ja:
            break;
    }
    // Japanese leaves the switch and returns here, so every path yields a value.
    return {row.kind, row.ja};
}

}  // namespace

// Exact rows go first because a prefix row would also match most of them and lose the specific
// word: "tovali_particle_kara" in English gives "from", while the prefix row would give an empty
// word that accepts anything.
ExpectedToken ExpectedToken::from_block_type(std::string_view block_type, Language language) {
    for (const ExpectedRow& row : kExactRows) {
        if (block_type == row.block_type) return expected_of(row, language);
    }
    // An unlisted variant gets the default of its family: "tovali_article_x" in French becomes an
    // Article expecting "le", and "tovali_noun_x" a Noun, which is judged by token type and not by
    // its empty word.
    for (const ExpectedRow& row : kPrefixRows) {
        if (block_type.starts_with(row.block_type)) return expected_of(row, language);
    }
    // An Other token with an empty word matches nothing, so an unknown block type fails its
    // pattern at that block. "tovali_other_x" ends here too, since Other has no prefix row.
    return {ExpectedKind::Other, ""};
}

ExpectedToken ExpectedToken::from_block_type_with_locale(std::string_view block_type,
                                                         std::string_view locale) {
    return from_block_type(block_type, language_from_locale(locale));
}

}  // namespace tovali::modules::validation
