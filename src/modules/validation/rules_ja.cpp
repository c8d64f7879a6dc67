// Japanese grammar rules: particles, nouns, the comma "、" and full stop "。", verb placement.
#include <optional>
#include <string_view>

#include "modules/validation/rules.h"

namespace tovali::modules::validation {

namespace {

using Code = ValidationErrorCode;
constexpr auto kError = Severity::error;
constexpr auto kWarning = Severity::warning;
constexpr auto kBefore = AutoFixActionType::insert_before;

// Numbers the rows of kRules; the last enumerator is the row count and sizes the array.
enum JapaneseRule { J1, J2, J3, J4, J5, J6, J7, J8, J9, J10, kJapaneseRuleCount };

// The order must match JapaneseRule, since add uses the enumerator as index. J4 and J6 share a
// code, so only their texts tell a comma at the start from one after a word that is no particle.
constexpr std::array<RuleRow, kJapaneseRuleCount> kRules = {{
    {Code::ParticleWithoutNoun, kError, "助詞「{}」の前に名詞がありません",
     "名詞ブロックを追加してください", kBefore, "tovali_noun", "名詞を追加"},
    {Code::ConsecutiveParticles, kError, "助詞「{}」が連続しています",
     "間に名詞や動詞を追加してください", kBefore, "tovali_noun", "名詞を追加"},
    {Code::ConsecutiveNouns, kWarning, "名詞が連続しています",
     "間に助詞を追加することを検討してください", kBefore, "tovali_particle_to", "「と」を追加"},
    {Code::ToutenNotAfterParticle, kError, "読点「、」は文頭では使用できません",
     "読点を削除してください", kBefore, "", ""},
    {Code::ToutenAfterWo, kError, "「を」の後に読点「、」は使用できません",
     "読点を削除するか、別の助詞を使用してください", kBefore, "", ""},
    {Code::ToutenNotAfterParticle, kError, "読点「、」は助詞の後でのみ使用できます",
     "読点の前に助詞を追加してください", kBefore, "", ""},
    {Code::KutenNotAfterVerb, kError, "句点「。」は動詞の後でのみ使用できます",
     "句点の前に動詞を追加してください", kBefore, "", ""},
    {Code::VerbNotAtEnd, kWarning, "動詞が末尾にありません", "動詞を文末に移動してください",
     kBefore, "", ""},
    {Code::MissingSubject, kWarning, "主語がありません（「が」がありません）",
     "「名詞 が」を追加してください", kBefore, "tovali_particle_ga", "「が」を追加"},
    {Code::MissingObject, kWarning, "目的語がありません（「を」がありません）",
     "「名詞 を」を追加してください", kBefore, "tovali_particle_wo", "「を」を追加"},
}};

constexpr std::string_view kTouten = "、";
constexpr std::string_view kKuten = "。";

// The defaults suit rules whose message has no "{}" and whose row offers no autofix. A rule with
// an autofix should pass its target, or the fix points at word 0.
void add(ValidationResult& result, JapaneseRule rule, std::size_t position,
         std::string_view word = {}, std::size_t fix_target = 0) {
    add_rule_finding(result, kRules[rule], position, word, fix_target);
}

// Looks only at a word and the one before it, so it reports in text order and at most one finding
// per word.
void check_word(const std::vector<ClassifiedToken>& tokens, std::size_t i,
                ValidationResult& result) {
    const ClassifiedToken& token = tokens[i];
    const ClassifiedToken* previous = i > 0 ? &tokens[i - 1] : nullptr;
    // The null test makes this false for the first word, whatever type is asked for.
    auto previous_is = [&](TokenType type) { return previous && previous->token_type == type; };

    switch (token.token_type) {
        case TokenType::Noun:
            if (previous_is(TokenType::Noun)) add(result, J3, i, {}, i);
            break;
        case TokenType::Particle:
            // A particle is reported only after another particle or at the very start; after a
            // verb or an Other word it passes. For noun, が, を the finding is J2 at position 2, and
            // its fix puts a noun before を.
            if (previous_is(TokenType::Particle)) {
                add(result, J2, i, token.word, i);
            } else if (!previous) {
                add(result, J1, i, token.word, i);
            }
            break;
        case TokenType::Punctuation:
            if (token.word == kTouten) {
                if (!previous) {
                    // The order of these tests matters: を is normally a particle itself, so it
                    // must be caught before the general particle test would accept it. Noun, を, 、
                    // gives J5 at position 2, while noun, 、 gives J6 at position 1.
                    add(result, J4, 0);
                } else if (previous->word == "を") {
                    add(result, J5, i);
                } else if (!previous_is(TokenType::Particle)) {
                    add(result, J6, i);
                }
            } else if (token.word == kKuten) {
                // A full stop as the first word is reported too, because previous_is is false
                // there.
                if (!previous_is(TokenType::Verb)) add(result, J7, i);
            }
            break;
        default:
            break;
    }
}

bool has_word(const std::vector<ClassifiedToken>& tokens, std::string_view word) {
    for (const ClassifiedToken& token : tokens) {
        if (token.word == word) return true;
    }
    return false;
}

// Needs the whole text, unlike check_word. It relies on token.index being the token's position in
// the vector, as classify_words sets it, because it compares the index with a loop counter.
void check_verbs(const std::vector<ClassifiedToken>& tokens, ValidationResult& result) {
    // J8: a verb with a noun or another verb anywhere after it. Only the last such word
    // matters, so one backward scan finds it.
    std::size_t last_noun_or_verb = 0;
    bool found = false;
    // The test happens before the decrement, so the body sees size - 1 down to 0 and an empty
    // vector is skipped without the unsigned counter wrapping.
    for (std::size_t i = tokens.size(); i-- > 0;) {
        TokenType type = tokens[i].token_type;
        if (type == TokenType::Noun || type == TokenType::Verb) {
            last_noun_or_verb = i;
            found = true;
            break;
        }
    }
    std::optional<std::size_t> first_verb;
    for (const ClassifiedToken& token : tokens) {
        if (token.token_type != TokenType::Verb) continue;
        if (!first_verb) first_verb = token.index;
        // For verb, noun, を the last noun or verb is at 1, so the verb at 0 is reported. The last
        // verb of a text passes if no noun follows it.
        if (found && token.index < last_noun_or_verb) add(result, J8, token.index);
    }

    // J9 and J10 only for a text that has a verb; both point at its first verb.
    if (!first_verb) return;
    std::size_t v = *first_verb;
    // The words are compared whole and regardless of type. The fix for が targets the start of the
    // text and the one for を targets the verb, which puts を right before it.
    if (!has_word(tokens, "が")) add(result, J9, v, {}, 0);
    if (!has_word(tokens, "を")) add(result, J10, v, {}, v);
}

}  // namespace

// The word findings are added before those about verbs, so the order of calls to add_rule_finding
// is not purely by position.
void apply_japanese_rules(const std::vector<ClassifiedToken>& tokens, ValidationResult& result) {
    for (std::size_t i = 0; i < tokens.size(); ++i) check_word(tokens, i, result);
    check_verbs(tokens, result);
}

}  // namespace tovali::modules::validation
