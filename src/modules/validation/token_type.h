// Word classes of a Zerv text and the three per-language classifiers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "modules/validation/language.h"

namespace tovali::modules::validation {

// The order is also the numbering 0 to 7.
enum class TokenType { Noun, Particle, Verb, Punctuation, Article, Preposition, Please, Other };

// Japanese rules: exact bytes, no case folding; never Article, Preposition or Please.
TokenType classify(std::string_view word);
// English rules: the word is lower-cased before the lists are consulted; never Particle.
TokenType classify_en(std::string_view word);
// French rules, like English with French lists.
TokenType classify_fr(std::string_view word);

// The classifier of `language`.
TokenType classify_in(Language language, std::string_view word);

// Name of the variant ("Noun", "Particle", ...), for messages and test output.
std::string_view token_type_name(TokenType type);

// One word of a text with its place and class.
struct ClassifiedToken {
    std::string word;  // exactly as in the text, markers included
    std::size_t index = 0;
    TokenType token_type = TokenType::Other;
};

// Cuts `input` into words at White_Space runs and classifies each in `language`.
std::vector<ClassifiedToken> classify_words(std::string_view input, Language language);

}  // namespace tovali::modules::validation
