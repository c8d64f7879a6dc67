// The result of grammar validation: findings (errors and warnings) with one-click fixes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace tovali::modules::validation {

enum class Severity { error, warning };

enum class AutoFixActionType { insert_before, insert_after };

// The rule behind a finding; written in JSON as the variant name.
enum class ValidationErrorCode {
    ParticleWithoutNoun,
    ConsecutiveParticles,
    VerbNotAtEnd,
    ConsecutiveNouns,
    MissingSubject,
    MissingObject,
    ToutenAfterWo,
    ToutenNotAfterParticle,
    KutenNotAfterVerb,
    ArticleNotBeforeNoun,
    ConsecutiveArticles,
    PrepositionWithoutObject,
    PleasePosition,
    PeriodNotAtEnd,
    MissingVerb,
};

// Insert a block of `block_type` before or after the word at `target_position`.
struct AutoFixAction {
    AutoFixActionType action_type = AutoFixActionType::insert_before;
    std::string block_type;
    std::size_t target_position = 0;
    std::string label;  // the button text
};

// One finding, error or warning. `position` is a word index counted from 0.
struct ValidationError {
    ValidationErrorCode code = ValidationErrorCode::ParticleWithoutNoun;
    std::string message;
    std::size_t position = 0;
    Severity severity = Severity::error;
    std::optional<std::string> suggestion;
    std::optional<AutoFixAction> autofix;
};

struct ValidationResult {
    bool is_valid = true;                 // no finding of severity error; warnings do not count
    std::vector<ValidationError> errors;  // errors and warnings in the order found
    std::size_t error_count = 0;
    std::size_t warning_count = 0;
};

// Appends `finding` and keeps the counts and the valid flag in step with it.
void add_finding(ValidationResult& result, ValidationError finding);

std::string_view severity_name(Severity severity);
std::string_view autofix_action_type_name(AutoFixActionType type);
std::string_view validation_error_code_name(ValidationErrorCode code);

// JSON objects with the keys in field order; absent optional fields are left out.
Json to_json(const AutoFixAction& action);
Json to_json(const ValidationError& error);
Json to_json(const ValidationResult& result);

// The same as the compact text of to_json(result), byte for byte, written without the tree:
// a validation answer goes to the page on every edit.
std::string to_json_text(const ValidationResult& result);

}  // namespace tovali::modules::validation
