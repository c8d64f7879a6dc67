// The dispatcher's argument reading on any argument text, for every command that touches
// neither files nor windows: "<command name>\n<argument text>".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "host/null_platform.h"
#include "main/dispatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kCommands[] = {
        "generate_prompt_from_text", "generate_raw_prompt_from_text",
        "validate_dsl_sequence",     "get_patterns",
        "analyze_dsl_patterns",      "greet",
        "create_new_project",        "update_project_timestamp"};
    if (size == 0) return 0;
    const std::string_view name = kCommands[data[0] % (sizeof kCommands / sizeof *kCommands)];
    const std::string args(reinterpret_cast<const char*>(data) + 1, size - 1);

    static tovali::commands::AppState state = tovali::commands::make_app_state();
    static tovali::NullPlatform platform;
    tovali::DispatchContext context{&state, &platform, nullptr};
    int answers = 0;
    tovali::command_dispatcher(context, std::string(name), args,
                               [&answers](tovali::Reply) { ++answers; });
    if (answers != 1) std::abort();  // every call is answered exactly once
    return 0;
}
