#pragma once

#include <string>

namespace tovali {

// A random version-4 UUID from the operating system's random source, as 36 characters of
// lower-case hexadecimal digits in 8-4-4-4-12 groups.
std::string new_uuid_v4();

}  // namespace tovali
