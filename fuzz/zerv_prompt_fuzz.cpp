// The Zerv parser and both prompt renderings on any text the page could send (UTF-8, as
// every JSON string is).
#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/prompt_commands.h"
#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (!tovali::is_valid_utf8(input)) return 0;
    tovali::commands::generate_prompt_from_text(input);
    tovali::commands::generate_raw_prompt_from_text(input);
    return 0;
}
