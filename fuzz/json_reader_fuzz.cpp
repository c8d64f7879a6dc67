// The strict JSON reader on any bytes: never crashes, and what it reads the writer writes
// back into a text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tovali::JsonError error;
    std::optional<tovali::Json> value = tovali::parse_json(text, &error);
    if (!value) return 0;
    const std::string compact = tovali::to_json_compact(*value);
    std::optional<tovali::Json> again = tovali::parse_json(compact);
    if (!again || tovali::to_json_compact(*again) != compact) std::abort();
    if (tovali::parse_json(tovali::to_json_pretty(*value)) != again) std::abort();
    return 0;
}
