/*
 * Converts the word to ICU's UTF-16 string and back, since ICU lower-cases whole strings there.
 */
#include "modules/validation/lower_case.h"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace tovali::modules::validation {

std::string to_lower(std::string_view word) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    // The root locale keeps the machine's settings out: "I" becomes "i" even on a Turkish system.
    text.toLower(icu::Locale::getRoot());
    std::string lowered;
    text.toUTF8String(lowered);
    return lowered;
}

}  // namespace tovali::modules::validation
