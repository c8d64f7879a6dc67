// Standard base64 (alphabet A-Z, a-z, 0-9, "+", "/"; padded with "=").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovali {

// The padded base64 text of `bytes`, without line breaks.
std::string base64_encode(std::string_view bytes);

// The bytes of a canonical base64 text: only the alphabet, "=" padding exactly where the
// length needs it, nothing else (no blanks or line breaks) and no non-zero bits left over
// in the last character. On failure nullopt, and `error` gets the reason.
std::optional<std::string> base64_decode(std::string_view text, std::string* error);

}  // namespace tovali
