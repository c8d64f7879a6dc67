/*
 * Turns a fixed rule row plus the place and word it was triggered by into one finding and adds it
 * to the result. The language checks call add_rule_finding, which fills the word into the message
 * and attaches an autofix only if the row names a block type.
 */
#include "modules/validation/rules.h"

#include <string>

namespace tovali::modules::validation {

namespace {

// Puts `word` in place of the first "{}" of `text`, exactly as written.
std::string fill_placeholder(std::string_view text, std::string_view word) {
    std::string filled(text);
    std::size_t at = filled.find("{}");
    // Without the npos test, replace would throw std::out_of_range for a message with no "{}". The
    // 2 is the length of "{}", and a "{}" inside the inserted word is left alone because there is
    // no second search.
    if (at != std::string::npos) filled.replace(at, 2, word);
    return filled;
}

}  // namespace

void add_rule_finding(ValidationResult& result, const RuleRow& rule, std::size_t position,
                      std::string_view word, std::size_t fix_target) {
    ValidationError finding;
    finding.code = rule.code;
    finding.message = fill_placeholder(rule.message, word);
    finding.position = position;
    finding.severity = rule.severity;
    finding.suggestion = std::string(rule.suggestion);
    // For a row without a block type, its action and label are never read, and the fix_target
    // passed in has no effect.
    if (!rule.fix_block_type.empty()) {
        finding.autofix = AutoFixAction{rule.fix_action, std::string(rule.fix_block_type),
                                        fix_target, std::string(rule.fix_label)};
    }
    add_finding(result, std::move(finding));
}

}  // namespace tovali::modules::validation
