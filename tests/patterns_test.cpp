// Built-in sentence patterns: the word tests, scoring, ordering, texts and JSON shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/validation_commands.h"
#include "modules/validation/patterns.h"

namespace tovali::modules::validation {
namespace {

// Keeps the order of the results, so comparing with a list of ids checks the sorting as well as
// the set of patterns.
std::vector<std::string> ids_of(const std::vector<PatternMatchResult>& results) {
    std::vector<std::string> ids;
    for (const auto& r : results) ids.push_back(r.pattern_id);
    return ids;
}

// Returns a reference into the given vector. A caller may pass a temporary only if it uses the
// result within the same expression, as some tests below do. An unknown id throws and so fails the
// test with the id in its message.
const PatternMatchResult& find(const std::vector<PatternMatchResult>& results,
                               const std::string& id) {
    for (const auto& r : results) {
        if (r.pattern_id == id) return r;
    }
    throw std::runtime_error("no result " + id);
}

TEST(PatternScoringTest, JapaneseWorkedExample) {
    auto results = analyze_patterns_with_locale("_N:ドキュメント を", "ja");
    EXPECT_EQ(ids_of(results),
              (std::vector<std::string>{"ov_simple", "osv_emphasis", "sov_basic", "topic_about",
                                        "means_de", "parallel_to", "source_dest"}));
    // ov_simple has three blocks: object, を and verb. The noun and the particle fill two of them,
    // which gives 2/3, and the verb is what is missing.
    EXPECT_DOUBLE_EQ(results[0].match_score, 2.0 / 3.0);
    EXPECT_EQ(results[0].missing_elements, std::vector<std::string>{"動詞"});
    EXPECT_FALSE(results[0].is_complete);
    // Two of five blocks: the noun and を fill the first two, and the three labels below are left.
    EXPECT_DOUBLE_EQ(results[1].match_score, 0.4);
    EXPECT_EQ(results[1].missing_elements, (std::vector<std::string>{"主語", "が", "動詞"}));
    // A wrong word costs the whole score. The noun fits the first block, but the second word is を
    // where が is expected, so the score is 0 and not 1/5. The missing list then starts with the
    // position of the clash and goes on with the plain labels of the blocks after it.
    const auto& sov = find(results, "sov_basic");
    EXPECT_EQ(sov.match_score, 0.0);
    EXPECT_EQ(sov.missing_elements,
              (std::vector<std::string>{"位置2: が が必要", "目的語", "を", "動詞"}));
    EXPECT_EQ(find(results, "topic_about").missing_elements.front(), "位置2: について が必要");
}

TEST(PatternScoringTest, EnglishWorkedExample) {
    auto results = analyze_patterns_with_locale("_V:analyze _N:document", "en");
    // svo_prep before with_modifier (both 0.5) and the three zeros in table order.
    EXPECT_EQ(ids_of(results),
              (std::vector<std::string>{"svo_basic", "svo_prep", "with_modifier", "from_to",
                                        "svo_article", "polite", "svo_article_prep"}));
    // Both blocks of svo_basic are filled. The next patterns start with the same verb and noun but
    // are longer, so the same two words give 2 of 4 and then 2 of 6.
    EXPECT_EQ(results[0].match_score, 1.0);
    EXPECT_TRUE(results[0].is_complete);
    EXPECT_TRUE(results[0].missing_elements.empty());
    EXPECT_EQ(results[1].match_score, 0.5);
    EXPECT_EQ(results[2].match_score, 0.5);
    EXPECT_DOUBLE_EQ(results[3].match_score, 2.0 / 6.0);
    EXPECT_EQ(
        find(results, "polite").missing_elements,
        (std::vector<std::string>{"Position 1: please required", "Action", "this", "Object"}));
    // The verb fits the first block and is not listed; the clash is at position 2, where the noun
    // stands in place of the article.
    EXPECT_EQ(find(results, "svo_article").missing_elements,
              (std::vector<std::string>{"Position 2: the required", "Object"}));
}

// The score counts filled blocks, here 2 of 2, so a surplus third word does not lower it. Being
// complete also needs the number of words to fit, which is why is_complete can be false with a
// score of 1 and nothing missing.
TEST(PatternScoringTest, WordsBeyondThePatternMakeItIncomplete) {
    auto results = analyze_patterns_with_locale("_V:analyze _N:document _N:extra", "en");
    const auto& basic = find(results, "svo_basic");
    EXPECT_EQ(basic.match_score, 1.0);
    EXPECT_FALSE(basic.is_complete);
    EXPECT_TRUE(basic.missing_elements.empty());
}

TEST(PatternScoringTest, EmptyInputListsEveryLabel) {
    for (const char* locale : {"ja", "en", "fr"}) {
        // The second input has the ideographic space U+3000 between ASCII blanks. It has to
        // separate words too, or it would count as a word and turn the first label into a mismatch
        // message.
        for (const char* input : {"", " \t\u3000\n"}) {
            auto results = analyze_patterns_with_locale(input, locale);
            const auto& patterns = get_pattern_templates_by_locale(locale);
            ASSERT_EQ(results.size(), 7u);
            for (std::size_t i = 0; i < results.size(); ++i) {
                // All scores are 0 here, so the results have to come out in the order of the
                // table: sorting must not reorder equal scores.
                EXPECT_EQ(results[i].pattern_id, patterns[i].id) << locale;
                EXPECT_EQ(results[i].match_score, 0.0);
                EXPECT_FALSE(results[i].is_complete);
                std::vector<std::string> labels;
                for (const auto& b : patterns[i].blocks) labels.push_back(b.label);
                // With no word to clash, the list has the plain labels from the first block on,
                // without a position.
                EXPECT_EQ(results[i].missing_elements, labels);
            }
        }
    }
}

TEST(PatternScoringTest, MismatchTextAndLocaleRule) {
    // French wording, with its space before the colon.
    EXPECT_EQ(find(analyze_patterns_with_locale("_N:x", "fr"), "svo_basic").missing_elements,
              (std::vector<std::string>{"Position 1 : Action requis", "Objet"}));
    // Anything but exactly "en" or "fr" is Japanese: patterns and message.
    for (const char* locale : {"EN", "en-US", "", "de", "Fr"}) {
        // A plain word without a marker is no noun, so it clashes with the first block of
        // sov_basic. The Japanese message shows that the locale was compared exactly, with no
        // folding of case and no cutting at the hyphen.
        auto results = analyze_patterns_with_locale("x", locale);
        EXPECT_EQ(find(results, "sov_basic").missing_elements.front(), "位置1: 主語 が必要")
            << locale;
    }
}

// Builds the Zerv text a user gets by building `pattern` and filling every placeholder.
std::string zerv_of(const PatternTemplate& pattern) {
    std::string text;
    for (const PatternBlock& block : pattern.blocks) {
        std::string word;
        // Compared by prefix, so that variants such as tovali_noun_custom get a marker too.
        if (block.block_type.starts_with("tovali_noun")) {
            word = "_N:x";
        } else if (block.block_type.starts_with("tovali_verb")) {
            word = "_V:" + block.default_value.value_or("x");
        } else {
            // A fixed block without a default value shows its label, so the label goes into the
            // text. This is what exposes a label that differs from the expected word.
            word = block.default_value.value_or(block.label);
        }
        // Leaves a space at the end of the text, which must not count as another word; is_complete
        // would be false otherwise.
        text += word + " ";
    }
    return text;
}

// Catches a fixed block whose label is not the word its block type expects.
TEST(PatternScoringTest, EveryBuiltPatternCompletesItself) {
    for (const char* locale : {"ja", "en", "fr"}) {
        for (const PatternTemplate& pattern : get_pattern_templates_by_locale(locale)) {
            auto results = analyze_patterns_with_locale(zerv_of(pattern), locale);
            // Looked up by id, because another pattern may reach the full score with the same
            // text. For the same reason only the score of the first result is checked below, not
            // its id.
            const auto& own = find(results, pattern.id);
            EXPECT_EQ(own.match_score, 1.0) << locale << " " << pattern.id;
            EXPECT_TRUE(own.is_complete) << locale << " " << pattern.id;
            EXPECT_EQ(results.front().match_score, 1.0);
        }
    }
}

struct WordTestRow {
    const char* locale;
    const char* block_type;
    const char* word;
    bool matches;
    const char* why;  // the fault the row would catch
};

TEST(PatternWordTest, ExpectedTokenOfEachBlock) {
    // Articles are compared in lower case in every language, particles only in English and French,
    // Japanese particles and Other words as written. An empty expected word has two meanings: as a
    // particle it accepts any word, as an Other word it does not match even an empty one. A verb
    // passes either by its marker, in any language, or by being listed for the language of the
    // row.
    const std::vector<WordTestRow> rows = {
        {"en", "tovali_article_the", "The", true, "articles compare lower-cased"},
        {"en", "tovali_article_the", "THE", true, "articles compare lower-cased"},
        {"ja", "tovali_article_the", "The", true, "articles compare lower-cased in Japanese too"},
        {"fr", "tovali_article_the", "Le", true, "French word of the article"},
        {"fr", "tovali_article_the", "the", false, "English word under French"},
        {"fr", "tovali_article_xyz", "LE", true, "other article types expect the default"},
        {"en", "tovali_article_please", "Please", true, "please is an article block"},
        {"en", "tovali_particle_ni", "To", true, "English particles compare lower-cased"},
        {"fr", "tovali_particle_ni", "À", true, "French particle lower-cased by Unicode rules"},
        {"fr", "tovali_particle_made", "Jusqu'à", true, "multi-character French particle"},
        {"ja", "tovali_particle_ni", "に", true, "Japanese particle as written"},
        {"ja", "tovali_particle_ni", "ニ", false, "a different form is no match"},
        {"ja", "tovali_particle_kara", "から", true, "two-character particle"},
        {"ja", "tovali_particle_zzz", "が", true, "other particle types expect が in Japanese"},
        {"ja", "tovali_particle_zzz", "を", false, "and nothing else"},
        {"en", "tovali_particle_ga", "anything", true, "empty particle word accepts any word"},
        {"fr", "tovali_particle_wo", "_N:x", true, "empty particle word accepts any word"},
        {"en", "tovali_particle_zzz", "x", true, "other particle types accept any word"},
        {"ja", "tovali_other", "について", true, "the topic word"},
        {"ja", "tovali_other", "x", false, "any other word fails the topic block"},
        {"en", "tovali_other", "about", true, "English topic word"},
        {"en", "tovali_other", "About", false, "Other compares as written"},
        {"fr", "tovali_other", "concernant", true, "French topic word"},
        {"ja", "tovali_other_x", "", false, "unknown type expects an empty Other word"},
        {"ja", "tovali_punct_period", "。", false, "punctuation blocks are never satisfied"},
        {"en", "tovali_punct_period", ".", false, "punctuation blocks are never satisfied"},
        {"ja", "tovali_noun", "_N:x", true, "noun marker"},
        {"ja", "tovali_noun", "x", false, "plain word is no noun"},
        {"en", "tovali_noun_custom", "_N:", true, "noun prefix, bare marker"},
        {"ja", "tovali_verb_custom", "分析して", true, "Japanese listed verb without marker"},
        {"en", "tovali_verb_analyze", "Analyze", true, "English listed verb without marker"},
        {"fr", "tovali_verb_analyze", "analyze", false, "English verb under French"},
        {"fr", "tovali_verb_analyze", "_V:analyze", true, "verb marker in any language"},
    };
    for (const WordTestRow& row : rows) {
        // The locale enters twice: it picks the expected word here, and the language passed to the
        // comparison decides how case is treated and which verbs are listed. Both come from the
        // same row, so they cannot disagree.
        ExpectedToken expected =
            ExpectedToken::from_block_type_with_locale(row.block_type, row.locale);
        EXPECT_EQ(matches_expected(expected, row.word, language_from_locale(row.locale)),
                  row.matches)
            << row.locale << " " << row.block_type << " '" << row.word << "': " << row.why;
    }
}

TEST(PatternJsonTest, TemplateShape) {
    Json patterns = commands::get_patterns("ja");
    ASSERT_EQ(patterns.size(), 7u);
    // Key order, and "defaultValue" only on the block that has one.
    EXPECT_EQ(
        patterns[2].dump(),
        R"js({"id":"topic_about","name":"トピック文型（について）","description":"「〇〇について」でトピックを指定","structure":"名詞 について 動詞","example":"データ について 分析して","blocks":[{"blockType":"tovali_noun","label":"トピック","isPlaceholder":true},{"blockType":"tovali_other","label":"について","isPlaceholder":false,"defaultValue":"について"},{"blockType":"tovali_verb_analyze","label":"動詞","isPlaceholder":true}]})js");
    // A verb block can also be fixed: it is no placeholder and brings its own word, so here the
    // defaultValue key is present.
    EXPECT_EQ(
        patterns[4]["blocks"][4].dump(),
        R"js({"blockType":"tovali_verb_custom","label":"動詞","isPlaceholder":false,"defaultValue":"保存して"})js");
    // No locale and an unknown one both give the Japanese table. "EN" is unknown because only the
    // lower-case code counts.
    EXPECT_EQ(commands::get_patterns(std::nullopt), patterns);
    EXPECT_EQ(commands::get_patterns("EN"), patterns);
}

TEST(PatternJsonTest, EnglishAndFrenchShareIdsAndBlockTypes) {
    Json en = commands::get_patterns("en");
    Json fr = commands::get_patterns("fr");
    ASSERT_EQ(en.size(), 7u);
    ASSERT_EQ(fr.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(en[i]["id"], fr[i]["id"]);
        // An ASSERT, since the inner loop indexes both block lists by the length of the English
        // one.
        ASSERT_EQ(en[i]["blocks"].size(), fr[i]["blocks"].size());
        for (std::size_t j = 0; j < en[i]["blocks"].size(); ++j) {
            EXPECT_EQ(en[i]["blocks"][j]["blockType"], fr[i]["blocks"][j]["blockType"]);
        }
    }
    // The ids and block types above are equal in both tables, so these two lines check that the
    // texts really are in their own language.
    EXPECT_EQ(en[6]["name"], "Command with Modifier");
    EXPECT_EQ(fr[6]["blocks"][3]["label"], "Outil/Méthode");
}

TEST(PatternJsonTest, MatchResultShape) {
    Json results = commands::analyze_dsl_patterns("_V:analyze _N:document", "en");
    ASSERT_EQ(results.size(), 7u);
    EXPECT_EQ(
        results[0].dump(),
        R"js({"patternId":"svo_basic","patternName":"Simple Command","matchScore":1.0,"missingElements":[],"isComplete":true})js");
    // The last result has a score of 0 and must still be written as 0.0. A whole number there
    // would change the type that a reader of the JSON sees.
    EXPECT_TRUE(results[6]["matchScore"].is_number_float());
    // Leaving out the locale has to give the same result as asking for Japanese, here for the
    // analysis as above for the table.
    EXPECT_EQ(commands::analyze_dsl_patterns("_N:x を", std::nullopt),
              commands::analyze_dsl_patterns("_N:x を", "ja"));
}

}  // namespace
}  // namespace tovali::modules::validation
