/*
 * Splits a text into words and gives each one a grammatical class, which the rule checks then work
 * on. classify_words is the entry for a whole text and sends each word through classify_in to the
 * classifier of its language. Every classifier trims the word and honours an editor marker before
 * it consults any list. Japanese then goes by byte length, short word lists and verb endings,
 * while English and French share one chain of list lookups on the lower-cased word. The first test
 * that matches decides, and a word that matches none is Other.
 */
#include "modules/validation/token_type.h"

#include <optional>

#include "modules/validation/lower_case.h"
#include "modules/validation/word_lists.h"
#include "whitespace.h"

namespace tovali::modules::validation {

namespace {

// The markers the block editor writes before a noun's text and a verb's word; read as
// written, so "_n:" is no marker.
std::optional<TokenType> marker_class(std::string_view word) {
    if (word.starts_with("_N:")) return TokenType::Noun;
    if (word.starts_with("_V:")) return TokenType::Verb;
    return std::nullopt;
}

// A word that consists of nothing but an ending counts as a verb too. The order of the endings
// does not matter, since any hit gives the same answer.
TokenType japanese_verb_ending(std::string_view word) {
    for (std::string_view ending : word_lists::ja_verb_endings) {
        if (word.ends_with(ending)) return TokenType::Verb;
    }
    return TokenType::Other;
}

// Tests 1 to 6 of English and French; `lowered` is the lower-cased word, `word` as written.
TokenType classify_western(std::string_view word, std::string_view lowered,
                           std::span<const std::string_view> articles, std::string_view please,
                           std::span<const std::string_view> verbs,
                           std::span<const std::string_view> prepositions) {
    // The order settles words that are in several lists: one listed as both verb and preposition
    // becomes a Verb.
    if (word_lists::contains(articles, lowered)) return TokenType::Article;
    if (lowered == please) return TokenType::Please;
    if (word_lists::contains(verbs, lowered)) return TokenType::Verb;
    if (word_lists::contains(prepositions, lowered)) return TokenType::Preposition;
    if (word_lists::contains(word_lists::western_punctuation, word)) return TokenType::Punctuation;
    return TokenType::Other;
}

}  // namespace

// Can return Noun only through the "_N:" marker; an unmarked Japanese noun comes out as Other
// unless a list or verb ending claims it. Article, Preposition and Please are never returned here.
TokenType classify(std::string_view word) {
    word = trim(word);
    if (auto marked = marker_class(word)) return *marked;
    // Japanese words are told apart by their byte length first: every kana and kanji is
    // three bytes in UTF-8.
    switch (word.size()) {
        case 1:
            return word_lists::contains(word_lists::ja_ascii_punctuation, word)
                       ? TokenType::Punctuation
                       : TokenType::Other;
        // These lengths cannot consist of kana and kanji alone, and they skip the verb endings.
        case 2:
        case 4:
        case 5:
            return TokenType::Other;
        case 3:
            if (word_lists::contains(word_lists::ja_particles_short, word)) {
                return TokenType::Particle;
            }
            return word_lists::contains(word_lists::ja_punctuation, word) ? TokenType::Punctuation
                                                                          : TokenType::Other;
        // Two kana or kanji, such as から. The particle list comes first, so a particle that also
        // ends like a verb stays a particle.
        case 6:
            if (word_lists::contains(word_lists::ja_particles_long, word)) {
                return TokenType::Particle;
            }
            return japanese_verb_ending(word);
        case 12:
            // Four characters, such as 分析して. The list catches verbs that none of the endings
            // would.
            if (word_lists::contains(word_lists::ja_verbs_12, word)) return TokenType::Verb;
            return japanese_verb_ending(word);
        case 15:
            if (word_lists::contains(word_lists::ja_verbs_15, word)) return TokenType::Verb;
            return japanese_verb_ending(word);
        default:  // 0, 7 to 11, 13, 14, 16 or more
            // Mixed words land here as well: "AIする" is 2 + 6 = 8 bytes and is tested by its
            // ending. The empty word is answered directly.
            return word.empty() ? TokenType::Other : japanese_verb_ending(word);
    }
}

TokenType classify_en(std::string_view word) {
    word = trim(word);
    if (auto marked = marker_class(word)) return *marked;
    // Lower-casing must follow the marker test, as "_N:" would become "_n:" and no longer match.
    // The string lives until the call returns, which is as long as the views of it are needed.
    std::string lowered = to_lower(word);
    return classify_western(word, lowered, word_lists::en_articles, word_lists::en_please,
                            word_lists::en_verbs, word_lists::en_prepositions);
}

TokenType classify_fr(std::string_view word) {
    word = trim(word);
    if (auto marked = marker_class(word)) return *marked;
    std::string lowered = to_lower(word);
    return classify_western(word, lowered, word_lists::fr_articles, word_lists::fr_please,
                            word_lists::fr_verbs, word_lists::fr_prepositions);
}

TokenType classify_in(Language language, std::string_view word) {
    switch (language) {
        case Language::en:
            return classify_en(word);
        case Language::fr:
            return classify_fr(word);
        case Language::ja:
            break;
    }
    return classify(word);
}

// The views refer to string literals, so they stay valid for the whole run.
std::string_view token_type_name(TokenType type) {
    switch (type) {
        case TokenType::Noun:
            return "Noun";
        case TokenType::Particle:
            return "Particle";
        case TokenType::Verb:
            return "Verb";
        case TokenType::Punctuation:
            return "Punctuation";
        case TokenType::Article:
            return "Article";
        case TokenType::Preposition:
            return "Preposition";
        case TokenType::Please:
            return "Please";
        case TokenType::Other:
            break;
    }
    return "Other";
}

// Yields one token per word in text order, with index equal to its place in the vector. The token
// owns a copy of the word as split, including any marker, so it does not depend on the input
// staying alive, and rules that compare words see the marker too.
std::vector<ClassifiedToken> classify_words(std::string_view input, Language language) {
    std::vector<std::string_view> words = split_words(input);
    std::vector<ClassifiedToken> tokens;
    tokens.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        tokens.push_back(
            ClassifiedToken{std::string(words[i]), i, classify_in(language, words[i])});
    }
    return tokens;
}

}  // namespace tovali::modules::validation
