// Grammar validation and pattern matching on any text the page could send; the first byte
// picks the locale (ja, en, fr, or one the engine does not know).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/validation_commands.h"
#include "json/json.h"
#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kLocales[] = {"ja", "en", "fr", "de"};
    const std::optional<std::string> locale =
        data[0] % 5 == 4 ? std::nullopt : std::optional<std::string>(kLocales[data[0] % 5]);
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!tovali::is_valid_utf8(input)) return 0;
    tovali::commands::validate_dsl_sequence(input, locale);
    tovali::to_json_compact(tovali::commands::analyze_dsl_patterns(input, locale));
    return 0;
}
