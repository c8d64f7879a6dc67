// Texts of the English grammar rules.
#include "modules/validation/rules.h"

namespace tovali::modules::validation {

namespace {
using Code = ValidationErrorCode;
// These short names keep each table row readable. They are local to this file, so the French table
// can define the same four.
constexpr auto kError = Severity::error;
constexpr auto kWarning = Severity::warning;
constexpr auto kBefore = AutoFixActionType::insert_before;
constexpr auto kAfter = AutoFixActionType::insert_after;
}  // namespace

// The shared checks pick a row by number, as in rules[E1], so the rows must stand in the order of
// WesternRule: moving one would attach its text to another check. E1 and E7 have the same code but
// different texts. For "the" as the last word, E7 gives "Article 'the' at end of sentence needs a
// noun". Rows with an empty block type carry kBefore only to fill the field.
constinit const WesternRuleTable english_rules = {{
    {Code::ArticleNotBeforeNoun, kError, "Article '{}' should be followed by a noun",
     "Add a noun after the article", kAfter, "tovali_noun", "Add noun"},
    {Code::ConsecutiveArticles, kError, "Consecutive articles: '{}' follows another article",
     "Remove one of the articles", kBefore, "", ""},
    {Code::PrepositionWithoutObject, kWarning, "Preposition '{}' should be followed by a noun",
     "Add a noun after the preposition", kAfter, "tovali_noun", "Add noun"},
    {Code::PeriodNotAtEnd, kWarning, "Period should be at the end of the sentence",
     "Move the period to the end", kBefore, "", ""},
    {Code::PleasePosition, kWarning, "'please' is typically placed at the start or before a verb",
     "Move 'please' to the beginning or before the verb", kBefore, "", ""},
    {Code::MissingVerb, kWarning, "Sentence has no verb (action)",
     "Add a verb to specify the action", kBefore, "tovali_verb_analyze", "Add verb"},
    {Code::ArticleNotBeforeNoun, kError, "Article '{}' at end of sentence needs a noun",
     "Add a noun after the article", kAfter, "tovali_noun", "Add noun"},
}};

}  // namespace tovali::modules::validation
