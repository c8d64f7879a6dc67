// Grammar validation of a Zerv text in the interface language.
#pragma once

#include <string_view>

#include "modules/validation/validation_result.h"

namespace tovali::modules::validation {

// Checks the word order of `input` against the rules of the language that `locale`
// selects (exactly "en" or "fr"; anything else is Japanese). Never fails.
ValidationResult validate_sequence_with_locale(std::string_view input, std::string_view locale);

}  // namespace tovali::modules::validation
