// UTC timestamp texts of whole seconds, as the back end writes them into documents.
#pragma once

#include <cstdint>
#include <string>

namespace tovali::commands {

// The current time as "YYYY-MM-DDTHH:MM:SSZ" (UTC, whole seconds). Never fails.
std::string chrono_now();

// The same text for `seconds` since 1970-01-01T00:00:00Z; a time before that instant gives
// the epoch itself.
std::string timestamp_from_seconds(std::int64_t seconds);

}  // namespace tovali::commands
