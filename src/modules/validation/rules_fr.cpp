// Texts of the French grammar rules (the checks are those of English).
#include "modules/validation/rules.h"

namespace tovali::modules::validation {

namespace {
using Code = ValidationErrorCode;
// Only the MissingVerb row inserts before its target, which is position 0, so the verb lands in
// front of the sentence. The rows that add a noun use kAfter, to place it behind the article or
// preposition.
constexpr auto kError = Severity::error;
constexpr auto kWarning = Severity::warning;
constexpr auto kBefore = AutoFixActionType::insert_before;
constexpr auto kAfter = AutoFixActionType::insert_after;
}  // namespace

// Rows follow WesternRule, and codes, severities and fix block types match the English table row
// by row. One row too many fails to compile, but one too few would compile and leave an empty last
// row, so E7 would report a blank message. The full stop, "veuillez" and verb rows have no "{}",
// so the word passed for them does not appear in the message.
constinit const WesternRuleTable french_rules = {{
    {Code::ArticleNotBeforeNoun, kError, "L'article '{}' doit être suivi d'un nom",
     "Ajoutez un nom après l'article", kAfter, "tovali_noun", "Ajouter un nom"},
    {Code::ConsecutiveArticles, kError, "Articles consécutifs : '{}' suit un autre article",
     "Supprimez l'un des articles", kBefore, "", ""},
    {Code::PrepositionWithoutObject, kWarning, "La préposition '{}' doit être suivie d'un nom",
     "Ajoutez un nom après la préposition", kAfter, "tovali_noun", "Ajouter un nom"},
    {Code::PeriodNotAtEnd, kWarning, "Le point doit être à la fin de la phrase",
     "Déplacez le point à la fin", kBefore, "", ""},
    {Code::PleasePosition, kWarning,
     "'veuillez' doit être placé en début de phrase ou avant un verbe",
     "Déplacez 'veuillez' au début ou avant le verbe", kBefore, "", ""},
    {Code::MissingVerb, kWarning, "La phrase ne contient pas de verbe (action)",
     "Ajoutez un verbe pour préciser l'action", kBefore, "tovali_verb_analyze", "Ajouter un verbe"},
    {Code::ArticleNotBeforeNoun, kError, "L'article '{}' en fin de phrase nécessite un nom",
     "Ajoutez un nom après l'article", kAfter, "tovali_noun", "Ajouter un nom"},
}};

}  // namespace tovali::modules::validation
