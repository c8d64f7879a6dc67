#include <gtest/gtest.h>

#include "prompt.h"

namespace tovali {
namespace {

using Parts = std::vector<PromptPart>;
PromptPart noun(std::string t) {
    return {std::move(t), true};
}
PromptPart text(std::string t) {
    return {std::move(t), false};
}

struct ParseCase {
    const char* name;
    std::string input;
    Parts parts;
    std::string preview;
    std::string raw;
};

// Keeps test names readable in CTest's list.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseAndRender : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseAndRender, GivesPartsAndBothRenderings) {
    const ParseCase& c = GetParam();
    Parts parts = parse_input(c.input);
    EXPECT_EQ(parts, c.parts);
    EXPECT_EQ(generate_prompt(parts), c.preview);
    EXPECT_EQ(generate_prompt_raw(parts), c.raw);
}

INSTANTIATE_TEST_SUITE_P(
    Zerv, ParseAndRender,
    testing::Values(
        ParseCase{"Empty", "", {}, "", ""},
        // Every kind of whitespace, the ideographic space and line feeds included.
        ParseCase{"WhitespaceOnly", " \t\xE3\x80\x80\n \r\n", {}, "", ""},
        ParseCase{"OneNoun", "_N:User", {noun("User")}, "User (NOUN)\n", "User\n"},
        ParseCase{"Japanese",
                  "_N:ユーザー が _N:注文 を 作成",
                  {noun("ユーザー"), text("が"), noun("注文"), text("を 作成")},
                  "ユーザー (NOUN) が 注文 (NOUN) を 作成\n",
                  "ユーザー が 注文 を 作成\n"},
        // The verb marker is dropped and the verb joins the running text part.
        ParseCase{"VerbMarker",
                  "_V:analyze the _N:report",
                  {text("analyze the"), noun("report")},
                  "analyze the report (NOUN)\n",
                  "analyze the report\n"},
        ParseCase{"LineFeedSeparates", "a\nb", {text("a"), text("b")}, "a b\n", "a b\n"},
        ParseCase{"CrLfIsALineEnd", "a\r\nb", {text("a"), text("b")}, "a b\n", "a b\n"},
        ParseCase{"TwoSpacesSeparate", "a  b", {text("a"), text("b")}, "a b\n", "a b\n"},
        // Three spaces: one separator, then a piece that starts with a space.
        ParseCase{"ThreeSpaces", "a   b", {text("a"), text("b")}, "a b\n", "a b\n"},
        // A tab or an ideographic space only separates words, never parts.
        ParseCase{"TabJoins", "a\tb", {text("a b")}, "a b\n", "a b\n"},
        ParseCase{"IdeographicSpaceJoins",
                  "a\xE3\x80\x80"
                  "b",
                  {text("a b")},
                  "a b\n",
                  "a b\n"},
        // U+200B and U+FEFF are not whitespace: they stay inside the word.
        ParseCase{"ZeroWidthSpaceIsNotWhitespace",
                  "a\xE2\x80\x8B"
                  "b",
                  {text("a\xE2\x80\x8B"
                        "b")},
                  "a\xE2\x80\x8B"
                  "b\n",
                  "a\xE2\x80\x8B"
                  "b\n"},
        ParseCase{
            "EmptyNoun", "x _N: y", {text("x"), noun(""), text("y")}, "x  (NOUN) y\n", "x  y\n"},
        ParseCase{"EmptyVerbWord", "x _V: y", {text("x  y")}, "x  y\n", "x  y\n"},
        ParseCase{"OnlyEmptyVerbs", "_V: _V:", {text("")}, "", ""},
        // Markers are case-sensitive and need the underscore.
        ParseCase{
            "LowerCaseMarkerIsPlain", "_n:x N:y", {text("_n:x N:y")}, "_n:x N:y\n", "_n:x N:y\n"},
        ParseCase{"NounTextIsOneWord",
                  "_N:big data",
                  {noun("big"), text("data")},
                  "big (NOUN) data\n",
                  "big data\n"},
        // A part separator always ends the running text part.
        ParseCase{"SeparatorEndsTextPart",
                  "a b  c _N:d",
                  {text("a b"), text("c"), noun("d")},
                  "a b c d (NOUN)\n",
                  "a b c d\n"},
        // Non-breaking spaces (U+00A0) and U+3000 at both ends are trimmed.
        ParseCase{"TrimsUnicodeWhitespace",
                  "\xC2\xA0_N:x\xE3\x80\x80",
                  {noun("x")},
                  "x (NOUN)\n",
                  "x\n"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(Render, EmptyTextPartAtFrontAddsNoSpace) {
    Parts parts = {text(""), text("y")};
    EXPECT_EQ(generate_prompt(parts), "y\n");
    EXPECT_EQ(generate_prompt_raw(parts), "y\n");
}

TEST(Render, RawIgnoresNounFlag) {
    Parts parts = {noun("a"), text("b")};
    EXPECT_EQ(generate_prompt_raw(parts), "a b\n");
    EXPECT_EQ(generate_prompt(parts), "a (NOUN) b\n");
}

}  // namespace
}  // namespace tovali
