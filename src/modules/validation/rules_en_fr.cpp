// The English and French grammar rules: articles, prepositions, the full stop, the polite
// marker and the missing verb. The two languages differ only in their word lists and texts.
#include "modules/validation/rules.h"

namespace tovali::modules::validation {

namespace {

bool is_one_of(TokenType type, std::initializer_list<TokenType> types) {
    for (TokenType t : types) {
        if (t == type) return true;
    }
    return false;
}

void check_word(const std::vector<ClassifiedToken>& tokens, std::size_t i,
                const WesternRuleTable& rules, ValidationResult& result) {
    const ClassifiedToken& token = tokens[i];
    TokenType c = token.token_type;
    bool is_last = i + 1 == tokens.size();

    if (i > 0) {
        const ClassifiedToken& previous = tokens[i - 1];
        TokenType p = previous.token_type;
        // E1 / E2: an article followed by a noun or an Other word is accepted.
        if (p == TokenType::Article &&
            is_one_of(c, {TokenType::Verb, TokenType::Punctuation, TokenType::Article,
                          TokenType::Preposition, TokenType::Please})) {
            add_rule_finding(result, rules[E1], i - 1, previous.word, i - 1);
            if (c == TokenType::Article) add_rule_finding(result, rules[E2], i, token.word, i);
        }
        // E3
        if (p == TokenType::Preposition &&
            !is_one_of(c, {TokenType::Noun, TokenType::Article, TokenType::Other})) {
            add_rule_finding(result, rules[E3], i - 1, previous.word, i - 1);
        }
    }
    // E4
    if (c == TokenType::Punctuation && token.word == "." && !is_last) {
        add_rule_finding(result, rules[E4], i, token.word, i);
    }
    // E5
    if (c == TokenType::Please && i != 0 &&
        (is_last || tokens[i + 1].token_type != TokenType::Verb)) {
        add_rule_finding(result, rules[E5], i, token.word, i);
    }
}

}  // namespace

void apply_western_rules(const std::vector<ClassifiedToken>& tokens, const WesternRuleTable& rules,
                         ValidationResult& result) {
    bool has_verb = false;
    bool has_content = false;  // a noun, an article or an Other word
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        check_word(tokens, i, rules, result);
        TokenType type = tokens[i].token_type;
        has_verb = has_verb || type == TokenType::Verb;
        has_content =
            has_content || is_one_of(type, {TokenType::Noun, TokenType::Article, TokenType::Other});
    }
    // E6
    if (!has_verb && has_content) add_rule_finding(result, rules[E6], 0, {}, 0);
    // E7
    if (!tokens.empty() && tokens.back().token_type == TokenType::Article) {
        std::size_t last = tokens.size() - 1;
        add_rule_finding(result, rules[E7], last, tokens.back().word, last);
    }
}

}  // namespace tovali::modules::validation
