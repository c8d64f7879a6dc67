/*
 * Passes sequence validation and pattern queries to the validation module and hands the results
 * back as JSON. Each function settles the locale through one shared helper, so an absent locale
 * means the same to all of them. Validation returns finished text, while the pattern functions
 * fill an array in the module's order.
 */
#include "commands/validation_commands.h"

#include "modules/validation/patterns.h"
#include "modules/validation/validator.h"

namespace tovali::commands {

namespace validation = modules::validation;

namespace {
// The view points into the caller's string, so it must not outlive `locale`. An empty locale is
// passed on as it is, not replaced.
std::string_view locale_or_default(const std::optional<std::string>& locale) {
    return locale ? std::string_view(*locale) : std::string_view("ja");
}
}  // namespace

std::string validate_dsl_sequence(const std::string& input,
                                  const std::optional<std::string>& locale) {
    return validation::to_json_text(
        validation::validate_sequence_with_locale(input, locale_or_default(locale)));
}

Json get_patterns(const std::optional<std::string>& locale) {
    Json json = Json::array();
    for (const auto& pattern :
         validation::get_pattern_templates_by_locale(locale_or_default(locale))) {
        json.push_back(validation::to_json(pattern));
    }
    return json;
}

Json analyze_dsl_patterns(const std::string& input, const std::optional<std::string>& locale) {
    Json json = Json::array();
    for (const auto& result :
         validation::analyze_patterns_with_locale(input, locale_or_default(locale))) {
        json.push_back(validation::to_json(result));
    }
    return json;
}

}  // namespace tovali::commands
