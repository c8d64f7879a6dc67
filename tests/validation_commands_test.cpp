// The language-engine commands as the page reaches them: through the dispatcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/dispatcher.h"

namespace tovali {
namespace {

// Synchronous commands answer inside the dispatch; no platform or workers are needed.
Reply dispatch(const std::string& name, const std::string& args) {
    // A default context is enough for the commands called in these tests.
    DispatchContext context;
    Reply reply;
    int answers = 0;
    // The callback writes to locals by reference, so it must have run before this function
    // returns. A command that answered later would write to variables that no longer exist, so
    // this helper fits synchronous commands only.
    bool known = command_dispatcher(context, name, args, [&](Reply r) {
        reply = std::move(r);
        ++answers;
    });
    EXPECT_TRUE(known) << name;
    // Exactly one answer is required: 0 means that nothing came back during the call, 2 that a
    // command replied twice and the second reply replaced the first.
    EXPECT_EQ(answers, 1) << name;
    return reply;
}

struct CallRow {
    const char* name;
    const char* args;
    // Tells whether the command itself succeeded, not whether the input was valid. A sentence with
    // errors is still a successful answer, so a row can have ok true and "isValid":false in its
    // body.
    bool ok;
    const char* body;  // compact JSON answer or failure text
    const char* why;   // the fault the row would catch
};

TEST(ValidationCommandsTest, AnswersThroughTheDispatcher) {
    // The first two rows send the same input, so only the locale can explain one error against
    // none. In the pattern row the scores agree with matched elements over all elements: verb and
    // noun give 2 of 2 = 1.0, 2 of 4 = 0.5 with two missing, and 2 of 6 = 0.333 with four missing.
    // The list runs from the highest score to the lowest.
    const std::vector<CallRow> rows = {
        {"validate_dsl_sequence", R"({"input":"summarize the","locale":"en"})", true,
         R"js({"isValid":false,"errors":[{"code":"ArticleNotBeforeNoun","message":"Article 'the' at end of sentence needs a noun","position":1,"severity":"error","suggestion":"Add a noun after the article","autofix":{"actionType":"insert_after","blockType":"tovali_noun","targetPosition":1,"label":"Add noun"}}],"errorCount":1,"warningCount":0})js",
         "locale read and passed on"},
        {"validate_dsl_sequence", R"({"input":"summarize the","locale":null})", true,
         R"({"isValid":true,"errors":[],"errorCount":0,"warningCount":0})",
         "a null locale means Japanese"},
        {"validate_dsl_sequence", R"({"input":"が"})", true,
         R"js({"isValid":false,"errors":[{"code":"ParticleWithoutNoun","message":"助詞「が」の前に名詞がありません","position":0,"severity":"error","suggestion":"名詞ブロックを追加してください","autofix":{"actionType":"insert_before","blockType":"tovali_noun","targetPosition":0,"label":"名詞を追加"}}],"errorCount":1,"warningCount":0})js",
         "an absent locale means Japanese"},
        {"analyze_dsl_patterns", R"({"input":"_V:analyze _N:document","locale":"en"})", true,
         R"js([{"patternId":"svo_basic","patternName":"Simple Command","matchScore":1.0,"missingElements":[],"isComplete":true},{"patternId":"svo_prep","patternName":"Command with Preposition","matchScore":0.5,"missingElements":["to","Target"],"isComplete":false},{"patternId":"with_modifier","patternName":"Command with Modifier","matchScore":0.5,"missingElements":["with","Tool/Method"],"isComplete":false},{"patternId":"from_to","patternName":"From-To Conversion","matchScore":0.3333333333333333,"missingElements":["from","Source","to","Target"],"isComplete":false},{"patternId":"svo_article","patternName":"Command with Article","matchScore":0.0,"missingElements":["Position 2: the required","Object"],"isComplete":false},{"patternId":"polite","patternName":"Polite Request","matchScore":0.0,"missingElements":["Position 1: please required","Action","this","Object"],"isComplete":false},{"patternId":"svo_article_prep","patternName":"Full Command","matchScore":0.0,"missingElements":["Position 2: the required","Object","to","Target"],"isComplete":false}])js",
         "scores, order and texts of the documented example"},
    };
    for (const CallRow& row : rows) {
        Reply reply = dispatch(row.name, row.args);
        EXPECT_EQ(reply.ok, row.ok) << row.name << " " << row.args << ": " << row.why;
        // Bodies are compared as text, so key order, spacing and number format (1.0, not 1) are
        // part of what is pinned.
        EXPECT_EQ(reply.body, row.body) << row.name << " " << row.args << ": " << row.why;
    }
}

TEST(ValidationCommandsTest, InputIsRequiredText) {
    // The argument reader's own wording follows the prefix; only the key and command matter here.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"validate_dsl_sequence", R"({"locale":"en"})"},
        {"analyze_dsl_patterns", R"({"input":5})"},
        {"analyze_dsl_patterns", R"({"input":null,"locale":"fr"})"},
    };
    // Covers a key that is absent, one of the wrong type and one that is null. Null is refused for
    // input, although it is accepted for locale.
    for (const auto& [name, args] : calls) {
        Reply reply = dispatch(name, args);
        EXPECT_FALSE(reply.ok) << name << " " << args;
        EXPECT_TRUE(reply.body.starts_with("invalid args `input` for command `" + name + "`: "))
            << reply.body;
    }
    // The locale may be left out, but a value of the wrong type is an error and does not fall back
    // to Japanese.
    Reply bad_locale = dispatch("get_patterns", R"({"locale":7})");
    EXPECT_FALSE(bad_locale.ok);
    EXPECT_TRUE(bad_locale.body.starts_with("invalid args `locale` for command `get_patterns`: "))
        << bad_locale.body;
}

TEST(ValidationCommandsTest, GetPatternsByLocale) {
    Reply ja = dispatch("get_patterns", "{}");
    // Stops here on failure, since this body is the baseline below: if each call failed with the
    // same text, the equality checks would still pass.
    ASSERT_TRUE(ja.ok);
    EXPECT_TRUE(
        ja.body.starts_with(R"js([{"id":"sov_basic","name":"基本文型（主語-目的語-動詞）",)js"));
    EXPECT_EQ(dispatch("get_patterns", R"({"locale":null})").body, ja.body);
    // An unknown locale string is not an error. The region suffix is not cut off either, so
    // "en-US" gives the Japanese list and not the English one.
    EXPECT_EQ(dispatch("get_patterns", R"({"locale":"en-US"})").body, ja.body);
    Reply fr = dispatch("get_patterns", R"({"locale":"fr"})");
    // The name is checked along with the id, because the English pattern list uses the id
    // svo_basic too.
    EXPECT_TRUE(fr.body.starts_with(R"js([{"id":"svo_basic","name":"Commande simple",)js"));
}

}  // namespace
}  // namespace tovali
