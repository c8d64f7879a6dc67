// Commands of the language engine: grammar validation and sentence patterns.
#pragma once

#include <optional>
#include <string>

#include "json/json.h"

namespace tovali::commands {

// The `ValidationResult` of `input` under `locale` ("ja" when absent), as compact JSON text.
std::string validate_dsl_sequence(const std::string& input,
                                  const std::optional<std::string>& locale);

// The seven `PatternTemplate`s of `locale` ("ja" when absent), in table order.
Json get_patterns(const std::optional<std::string>& locale);

// One `PatternMatchResult` per pattern of `locale` ("ja" when absent), best first.
Json analyze_dsl_patterns(const std::string& input, const std::optional<std::string>& locale);

}  // namespace tovali::commands
