// Scoring a Zerv text against the patterns of its language.
#include <algorithm>
#include <string>

#include "modules/validation/lower_case.h"
#include "modules/validation/patterns.h"
#include "modules/validation/token_type.h"
#include "whitespace.h"

namespace tovali::modules::validation {

namespace {

// What the word tests need of one word, worked out once per call.
struct WordFacts {
    // A view into the caller's text, which must outlive these facts; only the lowered form is an
    // owned copy.
    std::string_view word;
    TokenType token_type;
    std::string lowered;
};

WordFacts facts_of(std::string_view word, Language language) {
    return WordFacts{word, classify_in(language, word), to_lower(word)};
}

// Nouns and verbs are judged by the word's class alone, the other kinds by comparing text. The
// lowered comparisons rely on the expected words being lower-case already.
bool matches(const ExpectedToken& expected, const WordFacts& word, Language language) {
    switch (expected.kind) {
        case ExpectedKind::Noun:
            return word.token_type == TokenType::Noun;
        case ExpectedKind::Verb:
            return word.token_type == TokenType::Verb;
        case ExpectedKind::Particle:
            if (expected.word.empty()) return true;
            // Japanese particles are compared as written: no case to fold.
            return language == Language::ja ? word.word == expected.word
                                            : word.lowered == expected.word;
        case ExpectedKind::Article:
            // Folded in every language, so "The" at the start of a sentence still matches "the".
            return word.lowered == expected.word;
        case ExpectedKind::Other:
            // Unlike a Particle, an Other token without a word rejects everything, and its
            // comparison is case-sensitive.
            return !expected.word.empty() && word.word == expected.word;
    }
    return false;
}

// Fills "{}" placeholders from left to right with `values`.
std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
    std::string filled;
    auto value = values.begin();
    std::size_t from = 0;
    // The search resumes in the template after each placeholder, so a "{}" inside an inserted
    // value is not filled. Once the values run out, remaining placeholders stay as they are.
    for (std::size_t at = text.find("{}"); at != std::string_view::npos && value != values.end();
         at = text.find("{}", from)) {
        filled.append(text.substr(from, at - from));
        filled.append(*value++);
        from = at + 2;
    }
    filled.append(text.substr(from));
    return filled;
}

// Position counts from 1; for position 2 and label X the English text is "Position 2: X required".
std::string mismatch_message(Language language, std::size_t position, std::string_view label) {
    std::string_view text = "位置{}: {} が必要";
    if (language == Language::en) text = "Position {}: {} required";
    if (language == Language::fr) text = "Position {} : {} requis";
    return fill(text, {std::to_string(position), label});
}

// Compares blocks and words pairwise from the start. With four blocks and two matching words as
// the whole text, the score is 2/4 = 0.5 and the last two labels are missing. If the second word
// mismatches instead, the score is 0, and the list holds a message for position 2 followed by the
// labels of blocks 3 and 4.
PatternMatchResult score_pattern(const PatternTemplate& pattern,
                                 const std::vector<WordFacts>& words, std::size_t word_count,
                                 Language language) {
    // `words` holds the facts of the first words only, as many as the longest pattern needs;
    // `word_count` is the number of words of the whole text.
    PatternMatchResult result;
    result.pattern_id = pattern.id;
    result.pattern_name = pattern.name;
    std::size_t n = pattern.blocks.size();
    std::size_t matched = 0;
    bool failed = false;
    for (std::size_t i = 0; i < n; ++i) {
        const PatternBlock& block = pattern.blocks[i];
        // After the text ends or a word has failed, the remaining blocks are only listed by label,
        // not tested.
        if (i >= word_count || failed) {
            result.missing_elements.push_back(block.label);
            continue;
        }
        // Here i is below both the text's word count and the longest pattern's length, so words[i]
        // exists.
        ExpectedToken expected = ExpectedToken::from_block_type(block.block_type, language);
        if (matches(expected, words[i], language)) {
            ++matched;
        } else {
            result.missing_elements.push_back(mismatch_message(language, i + 1, block.label));
            failed = true;
        }
    }
    // A single mismatch discards the partial score. Testing for zero matches also avoids 0/0 for a
    // pattern without blocks.
    result.match_score =
        failed || matched == 0 ? 0.0 : static_cast<double>(matched) / static_cast<double>(n);
    // Extra words prevent completeness but leave the score alone: three words on a fully matched
    // two-block pattern score 1.0 and are still not complete.
    result.is_complete = word_count == n && matched == n;
    return result;
}

}  // namespace

// Works out the facts for this one word on every call; the pattern analysis reuses them across
// patterns instead.
bool matches_expected(const ExpectedToken& expected, std::string_view word, Language language) {
    return matches(expected, facts_of(word, language), language);
}

std::vector<PatternMatchResult> analyze_patterns_with_locale(std::string_view input,
                                                             std::string_view locale) {
    Language language = language_from_locale(locale);
    const std::vector<PatternTemplate>& patterns = pattern_templates(language);

    // Words beyond the longest pattern are never looked at, so only those are classified.
    std::size_t longest = 0;
    for (const PatternTemplate& pattern : patterns) {
        longest = std::max(longest, pattern.blocks.size());
    }
    // The full split is kept because its size, not that of the shortened facts list, decides
    // whether a pattern is complete.
    std::vector<std::string_view> all_words = split_words(input);
    std::vector<WordFacts> words;
    words.reserve(std::min(longest, all_words.size()));
    for (std::size_t i = 0; i < all_words.size() && i < longest; ++i) {
        words.push_back(facts_of(all_words[i], language));
    }

    std::vector<PatternMatchResult> results;
    results.reserve(patterns.size());
    for (const PatternTemplate& pattern : patterns) {
        results.push_back(score_pattern(pattern, words, all_words.size(), language));
    }
    // Highest score first; the stable sort keeps patterns with equal scores, such as the many
    // possible zeros, in template order.
    std::stable_sort(results.begin(), results.end(),
                     [](const PatternMatchResult& a, const PatternMatchResult& b) {
                         return a.match_score > b.match_score;
                     });
    return results;
}

}  // namespace tovali::modules::validation
