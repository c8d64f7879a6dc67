#pragma once

#include <string>

namespace tovali::commands {

// The preview prompt of a Zerv text.
std::string generate_prompt_from_text(const std::string& input);
// The raw prompt of a Zerv text, as sent to AI providers.
std::string generate_raw_prompt_from_text(const std::string& input);

}  // namespace tovali::commands
