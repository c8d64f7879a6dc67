// Builds the built-in pattern tables.
#pragma once

#include <vector>

#include "modules/validation/language.h"
#include "modules/validation/patterns.h"

namespace tovali::modules::validation {

// The seven patterns of `language`, freshly built, in table order.
std::vector<PatternTemplate> build_pattern_templates(Language language);

}  // namespace tovali::modules::validation
