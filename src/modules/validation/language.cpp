/*
 * Picks the language by whole-text, case-sensitive comparison, so "fr-CA" falls through to
 * Japanese.
 */
#include "modules/validation/language.h"

namespace tovali::modules::validation {

Language language_from_locale(std::string_view locale) {
    if (locale == "en") return Language::en;
    if (locale == "fr") return Language::fr;
    return Language::ja;
}

}  // namespace tovali::modules::validation
