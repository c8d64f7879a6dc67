// The interface language that selects word lists, rules, texts and patterns.
#pragma once

#include <string_view>

namespace tovali::modules::validation {

enum class Language { ja, en, fr };

// Exactly "en" and "fr" select those languages; every other text ("EN", "en-US", "")
// selects Japanese, the default.
Language language_from_locale(std::string_view locale);

}  // namespace tovali::modules::validation
