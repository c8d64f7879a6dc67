// Full Unicode lower-casing of one word, as the English and French word tests need it.
#pragma once

#include <string>
#include <string_view>

namespace tovali::modules::validation {

// Lower-cases every character of the UTF-8 `word` by the locale-independent Unicode
// mapping ("À" becomes "à", "ΣΑ" becomes "σα"). Invalid bytes come back as U+FFFD.
std::string to_lower(std::string_view word);

}  // namespace tovali::modules::validation
