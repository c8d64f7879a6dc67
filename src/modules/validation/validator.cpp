/*
 * Resolves the locale once and uses that language both to classify the words and to choose the
 * rules, so the two cannot disagree. English and French share one rule function and differ in the
 * table passed.
 */
#include "modules/validation/validator.h"

#include "modules/validation/rules.h"
#include "modules/validation/token_type.h"

namespace tovali::modules::validation {

ValidationResult validate_sequence_with_locale(std::string_view input, std::string_view locale) {
    Language language = language_from_locale(locale);
    std::vector<ClassifiedToken> tokens = classify_words(input, language);
    ValidationResult result;
    // Text without words counts as valid, with zero findings, and the rule functions are not
    // called with an empty list.
    if (tokens.empty()) return result;
    switch (language) {
        case Language::en:
            apply_western_rules(tokens, english_rules, result);
            break;
        case Language::fr:
            apply_western_rules(tokens, french_rules, result);
            break;
        case Language::ja:
            apply_japanese_rules(tokens, result);
            break;
    }
    return result;
}

}  // namespace tovali::modules::validation
