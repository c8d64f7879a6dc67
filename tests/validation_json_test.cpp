// The texts, autofix actions and JSON shape of validation findings in each language.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/validation_commands.h"
#include "modules/validation/validator.h"

namespace tovali::modules::validation {
namespace {

// One input and one of its findings. An input may break several rules at once, so the row says
// which finding it means and leaves the others unchecked.
struct FindingRow {
    const char* locale;
    const char* input;
    // Counts from 0 in the order the validator reports. "analyze The A report" uses 1, so that
    // input must yield at least two findings.
    std::size_t finding;   // index into the findings
    const char* expected;  // the finding's compact JSON
};

// Every rule once per language: catches a wrong text, suggestion, autofix or key order.
TEST(ValidationJsonTest, EveryRuleTextAndFix) {
    // Positions count words from 0: in "_N:x が を" the second particle is at 2. The position of a
    // finding and the targetPosition of its fix can differ: for "_N:A を _V:分析して" the missing
    // subject is reported at the verb, 2, but the fix inserts at 0. Some codes have two texts,
    // chosen by place, such as an article in mid-sentence and one at the end. English and French
    // messages quote the article or preposition as typed ('THE', 'À'), though it is matched
    // lower-cased. Findings without a fix have no autofix key.
    const std::vector<FindingRow>
        rows =
            {
                {"ja", "が _N:x", 0,
                 R"js({"code":"ParticleWithoutNoun","message":"助詞「が」の前に名詞がありません","position":0,"severity":"error","suggestion":"名詞ブロックを追加してください","autofix":{"actionType":"insert_before","blockType":"tovali_noun","targetPosition":0,"label":"名詞を追加"}})js"},
                {"ja", "_N:x が を", 0,
                 R"js({"code":"ConsecutiveParticles","message":"助詞「を」が連続しています","position":2,"severity":"error","suggestion":"間に名詞や動詞を追加してください","autofix":{"actionType":"insert_before","blockType":"tovali_noun","targetPosition":2,"label":"名詞を追加"}})js"},
                {"ja", "_N:A _N:B", 0,
                 R"js({"code":"ConsecutiveNouns","message":"名詞が連続しています","position":1,"severity":"warning","suggestion":"間に助詞を追加することを検討してください","autofix":{"actionType":"insert_before","blockType":"tovali_particle_to","targetPosition":1,"label":"「と」を追加"}})js"},
                {"ja", "、", 0,
                 R"js({"code":"ToutenNotAfterParticle","message":"読点「、」は文頭では使用できません","position":0,"severity":"error","suggestion":"読点を削除してください"})js"},
                {"ja", "_N:資料 を 、", 0,
                 R"js({"code":"ToutenAfterWo","message":"「を」の後に読点「、」は使用できません","position":2,"severity":"error","suggestion":"読点を削除するか、別の助詞を使用してください"})js"},
                {"ja", "_N:資料 、", 0,
                 R"js({"code":"ToutenNotAfterParticle","message":"読点「、」は助詞の後でのみ使用できます","position":1,"severity":"error","suggestion":"読点の前に助詞を追加してください"})js"},
                {"ja", "。", 0,
                 R"js({"code":"KutenNotAfterVerb","message":"句点「。」は動詞の後でのみ使用できます","position":0,"severity":"error","suggestion":"句点の前に動詞を追加してください"})js"},
                {"ja", "_V:分析して _N:資料 を", 0,
                 R"js({"code":"VerbNotAtEnd","message":"動詞が末尾にありません","position":0,"severity":"warning","suggestion":"動詞を文末に移動してください"})js"},
                {"ja", "_N:A を _V:分析して", 0,
                 R"js({"code":"MissingSubject","message":"主語がありません（「が」がありません）","position":2,"severity":"warning","suggestion":"「名詞 が」を追加してください","autofix":{"actionType":"insert_before","blockType":"tovali_particle_ga","targetPosition":0,"label":"「が」を追加"}})js"},
                {"ja", "_N:A が _V:分析して", 0,
                 R"js({"code":"MissingObject","message":"目的語がありません（「を」がありません）","position":2,"severity":"warning","suggestion":"「名詞 を」を追加してください","autofix":{"actionType":"insert_before","blockType":"tovali_particle_wo","targetPosition":2,"label":"「を」を追加"}})js"},

                {"en", "analyze the to", 0,
                 R"js({"code":"ArticleNotBeforeNoun","message":"Article 'the' should be followed by a noun","position":1,"severity":"error","suggestion":"Add a noun after the article","autofix":{"actionType":"insert_after","blockType":"tovali_noun","targetPosition":1,"label":"Add noun"}})js"},
                {"en", "analyze The A report", 1,
                 R"js({"code":"ConsecutiveArticles","message":"Consecutive articles: 'A' follows another article","position":2,"severity":"error","suggestion":"Remove one of the articles"})js"},
                {"en", "analyze data To .", 0,
                 R"js({"code":"PrepositionWithoutObject","message":"Preposition 'To' should be followed by a noun","position":2,"severity":"warning","suggestion":"Add a noun after the preposition","autofix":{"actionType":"insert_after","blockType":"tovali_noun","targetPosition":2,"label":"Add noun"}})js"},
                {"en", "analyze . data", 0,
                 R"js({"code":"PeriodNotAtEnd","message":"Period should be at the end of the sentence","position":1,"severity":"warning","suggestion":"Move the period to the end"})js"},
                {"en", "analyze please", 0,
                 R"js({"code":"PleasePosition","message":"'please' is typically placed at the start or before a verb","position":1,"severity":"warning","suggestion":"Move 'please' to the beginning or before the verb"})js"},
                {"en", "report", 0,
                 R"js({"code":"MissingVerb","message":"Sentence has no verb (action)","position":0,"severity":"warning","suggestion":"Add a verb to specify the action","autofix":{"actionType":"insert_before","blockType":"tovali_verb_analyze","targetPosition":0,"label":"Add verb"}})js"},
                {"en", "analyze data THE", 0,
                 R"js({"code":"ArticleNotBeforeNoun","message":"Article 'THE' at end of sentence needs a noun","position":2,"severity":"error","suggestion":"Add a noun after the article","autofix":{"actionType":"insert_after","blockType":"tovali_noun","targetPosition":2,"label":"Add noun"}})js"},

                {"fr", "analyser le à", 0,
                 R"js({"code":"ArticleNotBeforeNoun","message":"L'article 'le' doit être suivi d'un nom","position":1,"severity":"error","suggestion":"Ajoutez un nom après l'article","autofix":{"actionType":"insert_after","blockType":"tovali_noun","targetPosition":1,"label":"Ajouter un nom"}})js"},
                {"fr", "analyser le Une note", 1,
                 R"js({"code":"ConsecutiveArticles","message":"Articles consécutifs : 'Une' suit un autre article","position":2,"severity":"error","suggestion":"Supprimez l'un des articles"})js"},
                {"fr", "analyser texte À .", 0,
                 R"js({"code":"PrepositionWithoutObject","message":"La préposition 'À' doit être suivie d'un nom","position":2,"severity":"warning","suggestion":"Ajoutez un nom après la préposition","autofix":{"actionType":"insert_after","blockType":"tovali_noun","targetPosition":2,"label":"Ajouter un nom"}})js"},
                {"fr", "analyser . texte", 0,
                 R"js({"code":"PeriodNotAtEnd","message":"Le point doit être à la fin de la phrase","position":1,"severity":"warning","suggestion":"Déplacez le point à la fin"})js"},
                {"fr", "analyser veuillez", 0,
                 R"js({"code":"PleasePosition","message":"'veuillez' doit être placé en début de phrase ou avant un verbe","position":1,"severity":"warning","suggestion":"Déplacez 'veuillez' au début ou avant le verbe"})js"},
                {"fr", "rapport", 0,
                 R"js({"code":"MissingVerb","message":"La phrase ne contient pas de verbe (action)","position":0,"severity":"warning","suggestion":"Ajoutez un verbe pour préciser l'action","autofix":{"actionType":"insert_before","blockType":"tovali_verb_analyze","targetPosition":0,"label":"Ajouter un verbe"}})js"},
                {"fr", "résumer la", 0,
                 R"js({"code":"ArticleNotBeforeNoun","message":"L'article 'la' en fin de phrase nécessite un nom","position":1,"severity":"error","suggestion":"Ajoutez un nom après l'article","autofix":{"actionType":"insert_after","blockType":"tovali_noun","targetPosition":1,"label":"Ajouter un nom"}})js"},
            };
    for (const FindingRow& row : rows) {
        // The input goes in as one raw string, so each row also depends on the splitting and
        // classification of its words.
        ValidationResult result = validate_sequence_with_locale(row.input, row.locale);
        // Must come before the indexing below, which would otherwise read past the end when a rule
        // reports nothing. It ends the whole test, so later rows are not tried after such a
        // failure.
        ASSERT_LT(row.finding, result.errors.size()) << row.locale << " '" << row.input << "'";
        // Comparing the dumped text and not the tree makes the order of the keys count.
        EXPECT_EQ(to_json(result.errors[row.finding]).dump(), row.expected)
            << row.locale << " '" << row.input << "'";
        // The answer written straight to text is the tree's text, byte for byte.
        EXPECT_EQ(to_json_text(result), to_json_compact(to_json(result)))
            << row.locale << " '" << row.input << "'";
    }
}

// Builds findings by hand, because the texts of the rules do not contain the characters that are
// hard to escape.
TEST(ValidationJsonTest, TextFormEscapesLikeTheWriter) {
    ValidationResult result;
    ValidationError odd;
    odd.message = "quote \" backslash \\ line\n tab\t bell\x07 é 日本 \x7f";
    // Larger than 4294967295, so a writer that passed the position through a 32-bit integer would
    // print another number.
    odd.position = 12345678901;
    // Empty but present, which is a different case from the suggestion that is reset further down.
    odd.suggestion = "";
    // The texts inside the action need escaping as well, here a quotation mark in the block type
    // and a carriage return in the label.
    odd.autofix = AutoFixAction{AutoFixActionType::insert_after, "b\"t", 0, "\r"};
    add_finding(result, odd);
    // The same object is altered and added again, so the result holds a finding with both optional
    // fields and then one with neither. That also exercises the comma between two list entries and
    // the end of an object whose last keys are missing.
    odd.severity = Severity::warning;
    odd.suggestion.reset();
    odd.autofix.reset();
    add_finding(result, odd);
    // No literal is expected here: the test proves only that the two writers agree. The literals
    // in the other tests fix what the tree form itself must look like, so a change of format has
    // to be made in both writers.
    EXPECT_EQ(to_json_text(result), to_json_compact(to_json(result)));
    // A result without findings is the edge case for the brackets of the list.
    EXPECT_EQ(to_json_text(ValidationResult{}), to_json_compact(to_json(ValidationResult{})));
}

// Pins the outer object around the findings. The single finding has severity error, so errorCount
// is 1, warningCount is 0 and isValid is false; its position 1 is "the", the second of two words.
TEST(ValidationJsonTest, ResultShape) {
    // The documented example, whole.
    EXPECT_EQ(
        to_json(validate_sequence_with_locale("summarize the", "en")).dump(),
        R"js({"isValid":false,"errors":[{"code":"ArticleNotBeforeNoun","message":"Article 'the' at end of sentence needs a noun","position":1,"severity":"error","suggestion":"Add a noun after the article","autofix":{"actionType":"insert_after","blockType":"tovali_noun","targetPosition":1,"label":"Add noun"}}],"errorCount":1,"warningCount":0})js");
    // No words: an empty list, never null.
    for (const char* locale : {"ja", "en", "fr"}) {
        // Whitespace alone must not trigger the rules about what a sentence lacks: "report" draws
        // MissingVerb in English, but a text without words draws nothing and counts as valid.
        EXPECT_EQ(to_json(validate_sequence_with_locale(" \u3000\n", locale)).dump(),
                  R"js({"isValid":true,"errors":[],"errorCount":0,"warningCount":0})js");
    }
}

TEST(ValidationJsonTest, AbsentOptionalFieldsAreLeftOut) {
    // Suggestion and autofix are deliberately not set, while the other four fields are.
    ValidationError bare;
    bare.code = ValidationErrorCode::MissingVerb;
    bare.message = "m";
    bare.position = 3;
    bare.severity = Severity::warning;
    // A missing value means a missing key. Since the whole text is compared, an added
    // "suggestion":null would fail here.
    EXPECT_EQ(to_json(bare).dump(),
              R"js({"code":"MissingVerb","message":"m","position":3,"severity":"warning"})js");
}

TEST(ValidationJsonTest, CommandDefaultsToJapanese) {
    // Calls the command function directly, without the dispatcher, and parses its text, so the
    // comparisons below work on JSON values and not on strings.
    const auto answer = [](const std::string& input, std::optional<std::string> locale) {
        return parse_json(commands::validate_dsl_sequence(input, locale)).value();
    };
    // Chosen because the locale changes the outcome: no findings in Japanese, one in English for
    // the article at the end.
    const std::string input = "summarize the";
    // The explicit "ja" answer is the baseline for the fallback cases.
    Json japanese = answer(input, "ja");
    // Absent, upper-case and regional locales all mean Japanese; the word "the" is Other
    // there, and there is no verb, so nothing is found.
    EXPECT_EQ(answer(input, std::nullopt), japanese);
    // Locale names are matched exactly, case included, so "EN" does not select English.
    EXPECT_EQ(answer(input, "EN"), japanese);
    EXPECT_EQ(answer(input, "en-US"), japanese);
    // Anchors the baseline to a known count; the equalities above would also hold if all four
    // calls gave the same wrong answer.
    EXPECT_EQ(japanese["errorCount"], 0);
    // Same input, other count: this shows that the locale is really used and the fallback is not
    // simply applied to every call.
    EXPECT_EQ(answer(input, "en")["errorCount"], 1);
    // The message is in French, so "fr" must have selected both the French word lists and the
    // French texts.
    EXPECT_EQ(answer("résumer le", "fr")["errors"][0]["message"],
              "L'article 'le' en fin de phrase nécessite un nom");
}

}  // namespace
}  // namespace tovali::modules::validation
