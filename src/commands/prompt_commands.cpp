/*
 * Parses the input text and builds a prompt from the result, as a preview or raw.
 */
#include "commands/prompt_commands.h"

#include "prompt.h"

namespace tovali::commands {

std::string generate_prompt_from_text(const std::string& input) {
    return generate_prompt(parse_input(input));
}

std::string generate_raw_prompt_from_text(const std::string& input) {
    return generate_prompt_raw(parse_input(input));
}

}  // namespace tovali::commands
