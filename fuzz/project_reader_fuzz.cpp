// The project file reader on any bytes: never crashes, and a document it reads is written
// into a file that reads back to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<tovali::commands::TovaliProject> project =
        tovali::commands::project_from_text(text);
    if (!project) return 0;
    const std::string file = tovali::commands::project_file_text(*project);
    std::optional<tovali::commands::TovaliProject> again =
        tovali::commands::project_from_text(file);
    if (!again || tovali::commands::project_file_text(*again) != file) std::abort();
    return 0;
}
