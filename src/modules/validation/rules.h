// The grammar rules of the three languages, each a fixed row of texts plus a check.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "modules/validation/token_type.h"
#include "modules/validation/validation_result.h"

namespace tovali::modules::validation {

// Everything fixed about one rule. `message` may hold one "{}" for the word it is about.
// An empty `fix_block_type` means the rule offers no autofix.
struct RuleRow {
    ValidationErrorCode code;
    Severity severity;
    std::string_view message;
    std::string_view suggestion;
    AutoFixActionType fix_action;
    std::string_view fix_block_type;
    std::string_view fix_label;
};

// Appends the finding of `rule` at `position`; `word` fills the message's "{}" and
// `fix_target` is the autofix's target position.
void add_rule_finding(ValidationResult& result, const RuleRow& rule, std::size_t position,
                      std::string_view word, std::size_t fix_target);

// The English and French rules share their checks; only the texts differ.
enum WesternRule { E1, E2, E3, E4, E5, E6, E7, kWesternRuleCount };
using WesternRuleTable = std::array<RuleRow, kWesternRuleCount>;

extern const WesternRuleTable english_rules;
extern const WesternRuleTable french_rules;

// Runs the word pass and the final checks of a language over its classified words.
void apply_japanese_rules(const std::vector<ClassifiedToken>& tokens, ValidationResult& result);
void apply_western_rules(const std::vector<ClassifiedToken>& tokens, const WesternRuleTable& rules,
                         ValidationResult& result);

}  // namespace tovali::modules::validation
