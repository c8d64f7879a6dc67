// Which grammar rules fire, where, and in what order, for each language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/validation/validator.h"

namespace tovali::modules::validation {
namespace {

// "Code@position" of every finding, in order, separated by spaces.
std::string summary(const ValidationResult& result) {
    // Findings are joined in the order the validator returned them, without sorting, so a row
    // checks the order as well as the content. A text with no findings gives the empty string,
    // which is what the clean rows expect.
    std::string text;
    for (const ValidationError& e : result.errors) {
        // The space goes in front of every finding but the first, so there is no trailing space to
        // upset the exact comparison.
        if (!text.empty()) text += ' ';
        // The position is a word index counted from 0, not a byte offset: in "_N:x が を" the second
        // particle is the third word and is reported as @2. Severity is left out here, so
        // CountsAndValidity has to check it.
        text += std::string(validation_error_code_name(e.code)) + "@" + std::to_string(e.position);
    }
    return text;
}

// One line of a rule table. The fields are plain pointers, which is enough because the tables fill
// them with string literals that live as long as the program.
struct RuleRow {
    // Handed to the validator as it stands, so rows can try the empty string, upper case and
    // regional forms.
    const char* locale;
    const char* input;
    const char* expected;  // summary of the findings
    const char* why;       // the fault the row would catch
};

// Runs one table. EXPECT_EQ does not stop the test, so one run shows every failing row, each with
// its locale, input and reason.
void check_rows(const std::vector<RuleRow>& rows) {
    for (const RuleRow& row : rows) {
        // The call takes the text first and the locale second, the reverse of their order in
        // RuleRow. Both are C strings, so the compiler would not notice a swap.
        EXPECT_EQ(summary(validate_sequence_with_locale(row.input, row.locale)), row.expected)
            << "[" << row.locale << "] '" << row.input << "': " << row.why;
    }
}

// The `_N:` and `_V:` markers fix a word's class, which lets a row use words the validator has no
// list for. Positions need not rise within a row: "_V:a _V:b _N:x が を" gives
// ConsecutiveParticles@4 first, from the pass over the words, and then VerbNotAtEnd@0 and @1 from
// the checks made afterwards. Since が and を are both present there, J9 and J10 stay silent.
TEST(ValidationRulesTest, Japanese) {
    check_rows({
        // J1 / J2
        {"ja", "が _N:x", "ParticleWithoutNoun@0", "J1: particle as first word"},
        {"ja", "_N:x が", "", "J1 only for the first word"},
        {"ja", "_N:x が を", "ConsecutiveParticles@2", "J2: two particles in a row"},
        {"ja", "_N:x が _N:y を", "", "J2 needs adjacent particles"},
        {"ja", "が を _N:User", "ParticleWithoutNoun@0 ConsecutiveParticles@1",
         "J1 then J2; no verb, so no J9/J10"},
        // J3
        {"ja", "_N:A _N:B", "ConsecutiveNouns@1", "J3: two nouns in a row"},
        {"ja", "_N:A と _N:B", "", "J3 needs adjacent nouns"},
        // J4 / J5 / J6
        {"ja", "、 _N:x", "ToutenNotAfterParticle@0", "J4: comma as first word"},
        {"ja", "_N:資料 を 、", "ToutenAfterWo@2", "J5: comma after を"},
        {"ja", "_N:資料 、", "ToutenNotAfterParticle@1", "J6: comma after a noun"},
        {"ja", "_N:資料 が 、", "", "comma after a particle other than を is fine"},
        {"ja", "_N:資料 , x", "", "the ASCII comma is not checked as 、"},
        // J7
        {"ja", "。", "KutenNotAfterVerb@0", "J7: full stop as first word"},
        {"ja", "_N:x 。", "KutenNotAfterVerb@1", "J7: full stop after a noun"},
        {"ja", "_N:x が _N:y を 分析して 。", "", "full stop after a listed verb"},
        // J8
        {"ja", "_V:分析して _N:資料 を", "VerbNotAtEnd@0 MissingSubject@0",
         "J8 for a verb followed by a noun; を present so no J10"},
        {"ja", "_N:x が _N:y を _V:分析して 。 が", "",
         "particles and punctuation after the verb do not count for J8"},
        {"ja", "_V:a _V:b _N:x が を", "ConsecutiveParticles@4 VerbNotAtEnd@0 VerbNotAtEnd@1",
         "J8 once per verb, word pass before final checks"},
        // J9 / J10
        {"ja", "_N:A _N:B を _V:分析して", "ConsecutiveNouns@1 MissingSubject@3",
         "J9 points at the first verb"},
        {"ja", "_V:分析して 。", "MissingSubject@0 MissingObject@0", "J9 then J10"},
        {"ja", "_N:x が _V:分析して", "MissingObject@2", "J10 alone when が is present"},
        {"ja", "_N:x が _N:y を _V:分析して", "", "the clean sentence"},
        {"ja", "_N:が _N:y を 開始する", "ConsecutiveNouns@1 MissingSubject@3",
         "J9 looks for the exact word が, not a noun holding it; する ends a verb"},
        {"ja", "_N:x を", "", "no verb: neither J9 nor J10"},
        // Locale rule
        {"EN", "report", "", "EN (upper case) selects Japanese rules"},
        {"en-US", "the", "", "regional form selects Japanese rules"},
        {"", "が", "ParticleWithoutNoun@0", "empty locale selects Japanese"},
        {"ja", "", "", "empty text"},
        {"ja", " \t\u3000\n", "", "whitespace only"},
    });
}

// A finding about a pair of words points at the word that breaks the rule, so two rules can fire
// on neighbours: in "analyze the a report", E1 blames the article at 1 and E2 the one at 2. E6
// needs a noun, an article or an Other word and no verb anywhere, which is why "the analyze"
// yields E1 alone while "the" yields E6 and then E7, both at 0.
TEST(ValidationRulesTest, English) {
    check_rows({
        // E1 / E2
        {"en", "the analyze", "ArticleNotBeforeNoun@0", "E1: article before a verb; no E6"},
        {"en", "analyze the report", "", "article before an Other word is accepted"},
        {"en", "analyze the _N:x", "", "article before a noun is accepted"},
        {"en", "analyze the a report", "ArticleNotBeforeNoun@1 ConsecutiveArticles@2",
         "E1 for the first article, then E2 for the second"},
        {"en", "analyze the . data", "ArticleNotBeforeNoun@1 PeriodNotAtEnd@2",
         "E1 before punctuation, then E4 for the same word"},
        {"en", "analyze the please data", "ArticleNotBeforeNoun@1 PleasePosition@2",
         "E1 before please, then E5"},
        {"en", "analyze the to data", "ArticleNotBeforeNoun@1",
         "E1 before a preposition; preposition then Other is fine"},
        // E3
        {"en", "translate text to .", "PrepositionWithoutObject@2", "E3: preposition then mark"},
        {"en", "translate text to", "", "a preposition at the end is not looked at"},
        {"en", "translate text to the file", "", "preposition then article is accepted"},
        {"en", "translate to _N:x", "", "preposition then noun is accepted"},
        {"en", "translate to analyze", "PrepositionWithoutObject@1", "E3: preposition then verb"},
        {"en", "translate to with data", "PrepositionWithoutObject@1",
         "E3: preposition then preposition"},
        // E4
        {"en", "analyze . data", "PeriodNotAtEnd@1", "E4: full stop inside"},
        {"en", "analyze data .", "", "full stop at the end"},
        {"en", "analyze , data", "", "only the full stop is checked"},
        // E5
        {"en", "analyze please", "PleasePosition@1", "E5: please at the end"},
        {"en", "analyze please data", "PleasePosition@1", "E5: please before a non-verb"},
        {"en", "data please analyze", "", "please before a verb"},
        {"en", "please analyze data", "", "please at the start"},
        {"en", "please", "", "please alone: position 0 and nothing for E6"},
        // E6
        {"en", "report", "MissingVerb@0", "E6 for an Other word"},
        {"en", "_N:report", "MissingVerb@0", "E6 for a noun"},
        {"en", "to . please", "PrepositionWithoutObject@0 PeriodNotAtEnd@1 PleasePosition@2",
         "no noun, article or Other word: no E6"},
        {"en", "_V:foo data", "", "the verb marker counts as a verb"},
        // E7
        {"en", "summarize the", "ArticleNotBeforeNoun@1", "E7: article at the end"},
        {"en", "the", "MissingVerb@0 ArticleNotBeforeNoun@0", "E6 before E7"},
        {"en", "", "", "empty text"},
    });
}

// The codes and their order match the English table, and only the word lists differ. "analyze the
// report" shows this: none of its words is known in French, so "the" raises no article finding and
// only MissingVerb@0 remains. A row meant to prove the locale rule needs a text on which the
// languages disagree, as "rapport" does: a finding under "fr", none under "FR".
TEST(ValidationRulesTest, French) {
    check_rows({
        {"fr", "le analyser", "ArticleNotBeforeNoun@0", "E1 with French lists"},
        {"fr", "analyser le un rapport", "ArticleNotBeforeNoun@1 ConsecutiveArticles@2",
         "E1 then E2"},
        {"fr", "traduire texte à .", "PrepositionWithoutObject@2", "E3"},
        {"fr", "traduire texte À", "", "a preposition at the end is not looked at"},
        {"fr", "analyser . données", "PeriodNotAtEnd@1", "E4"},
        {"fr", "analyser veuillez", "PleasePosition@1", "E5 with veuillez"},
        {"fr", "Veuillez analyser ce document", "", "polite start"},
        {"fr", "rapport", "MissingVerb@0", "E6"},
        {"fr", "analyze the report", "MissingVerb@0", "English words are Other in French"},
        {"fr", "résumer le", "ArticleNotBeforeNoun@1", "E7"},
        {"fr", "_V:mettre à jour le fichier", "", "à followed by the Other word jour"},
        {"FR", "rapport", "", "FR (upper case) selects Japanese rules"},
    });
}

// Checks the severities that the summaries above leave out. An error makes the text invalid,
// however many warnings stand beside it.
TEST(ValidationRulesTest, CountsAndValidity) {
    // Warnings alone keep the text valid.
    ValidationResult warned = validate_sequence_with_locale("_N:A _N:B を _V:分析して", "ja");
    // The Japanese table lists this text's findings as ConsecutiveNouns@1 and MissingSubject@3, so
    // both codes must count as warnings.
    EXPECT_TRUE(warned.is_valid);
    EXPECT_EQ(warned.error_count, 0u);
    EXPECT_EQ(warned.warning_count, 2u);

    ValidationResult failed = validate_sequence_with_locale("が を _N:User", "ja");
    // ParticleWithoutNoun and ConsecutiveParticles both count as errors here. Turning either into
    // a warning would change the two counts below.
    EXPECT_FALSE(failed.is_valid);
    EXPECT_EQ(failed.error_count, 2u);
    EXPECT_EQ(failed.warning_count, 0u);

    ValidationResult mixed = validate_sequence_with_locale("the", "en");
    // The two findings, MissingVerb and ArticleNotBeforeNoun, differ in severity, and the single
    // error is enough to make the text invalid.
    EXPECT_FALSE(mixed.is_valid);
    EXPECT_EQ(mixed.error_count, 1u);
    EXPECT_EQ(mixed.warning_count, 1u);
}

}  // namespace
}  // namespace tovali::modules::validation
