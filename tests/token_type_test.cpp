/*
 * Pins how words are sorted into token types for Japanese, English and French. A table drives
 * classify_in, which takes the language as an argument and is given words with no whitespace
 * around them. The wrappers classify, classify_en and classify_fr are then called with padded
 * words, and classify_words with a whole text that it has to split first. The tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/validation/token_type.h"

namespace tovali::modules::validation {
namespace {

// One call of classify_in. The language is part of the row because the same bytes can have
// different answers: "the" is an Article in English and Other in Japanese and French.
struct ClassifyRow {
    Language language;
    std::string word;
    TokenType expected;
    const char* why;  // the fault the row would catch
};

TEST(TokenTypeTest, ClassifiesWordsByLanguage) {
    using T = TokenType;
    constexpr auto ja = Language::ja;
    constexpr auto en = Language::en;
    constexpr auto fr = Language::fr;
    // Rows are independent, so their order carries no meaning. The Japanese lengths are UTF-8
    // bytes, three for each kana or kanji: から is 6, 分析して is 12 and 読み込んで is 15, while aして is 1 + 6
    // = 7. Saving the source in another encoding would change these lengths and the results with
    // them. A new word or list entry needs a row here for each language it should, or should not,
    // match in.
    const std::vector<ClassifyRow> rows = {
        // Markers, read as written, in every language.
        {ja, "_N:", T::Noun, "bare noun marker is a noun"},
        {en, "_N:", T::Noun, "bare noun marker is a noun (en)"},
        {fr, "_V:", T::Verb, "bare verb marker is a verb (fr)"},
        {ja, "_V:", T::Verb, "bare verb marker is a verb"},
        {ja, "_n:x", T::Other, "marker test must be case-sensitive"},
        {en, "_n:x", T::Other, "lower-cased word must not match a marker afterwards"},
        {fr, "_v:x", T::Other, "lower-case verb marker is no marker"},
        {en, "_N:the", T::Noun, "marker wins over the article list"},
        {ja, "_N", T::Other, "two bytes are too short for a marker"},
        // Japanese by byte length.
        {ja, "が", T::Particle, "one-character particle"},
        {ja, "わ", T::Particle, "last particle of the list"},
        {ja, "から", T::Particle, "two-character particle"},
        {ja, "より", T::Particle, "two-character particle"},
        {ja, "、", T::Punctuation, "Japanese comma"},
        {ja, "？", T::Punctuation, "full-width question mark"},
        {ja, "。", T::Punctuation, "Japanese full stop"},
        {ja, ".", T::Other, "ASCII full stop is not Japanese punctuation"},
        {ja, "!", T::Other, "ASCII exclamation mark is not Japanese punctuation"},
        {ja, ",", T::Punctuation, "ASCII comma is punctuation"},
        {ja, "/", T::Punctuation, "solidus is punctuation"},
        {ja, "\"", T::Punctuation, "quotation mark is punctuation"},
        {ja, "x", T::Other, "other single byte"},
        {ja, "して", T::Verb, "verb ending alone is a verb"},
        {ja, "する", T::Verb, "verb ending alone is a verb"},
        {ja, "開始する", T::Verb, "any text ending in する"},
        {ja, "分析して", T::Verb, "listed 12-byte verb"},
        {ja, "読み込んで", T::Verb, "the one listed 15-byte verb (no verb ending)"},
        {ja, "読み込む", T::Other, "12 bytes, not listed, no verb ending"},
        {ja, "について", T::Other, "ends in て but not して"},
        {ja, "aして", T::Verb, "7 bytes go to the verb ending test"},
        {ja, "が、", T::Other, "particle with a trailing mark is compared as written"},
        {ja, "ab", T::Other, "two bytes are always Other"},
        {ja, "please", T::Other, "no English lists in Japanese"},
        {ja, "the", T::Other, "Japanese never yields Article"},
        {ja, "", T::Other, "empty word"},
        // English.
        {en, "the", T::Article, "article"},
        {en, "The", T::Article, "articles are compared lower-cased"},
        {en, "THOSE", T::Article, "last article of the list, upper case"},
        {en, "Please", T::Please, "polite marker lower-cased"},
        {en, "please,", T::Other, "polite marker with a trailing mark"},
        {en, "Analyze", T::Verb, "verb lower-cased"},
        {en, "edit", T::Verb, "last verb of the list"},
        {en, "analyse", T::Other, "British spelling is not listed"},
        {en, "without", T::Preposition, "last preposition of the list"},
        {en, "To", T::Preposition, "preposition lower-cased"},
        {en, ".", T::Punctuation, "full stop"},
        {en, ";", T::Punctuation, "semicolon"},
        {en, "...", T::Other, "only one-byte marks are punctuation"},
        {en, "-", T::Other, "hyphen is not in the list"},
        {en, "、", T::Other, "Japanese comma is not English punctuation"},
        {en, "が", T::Other, "English never yields Particle"},
        {en, "ΤΗΕ", T::Other, "Greek look-alike letters must not match the Latin article"},
        // French.
        {fr, "À", T::Preposition, "non-ASCII capital lower-cased by Unicode rules"},
        {fr, "Veuillez", T::Please, "polite marker lower-cased"},
        {fr, "jour", T::Other, "ordinary word"},
        {fr, "analyze", T::Other, "English verb is not French"},
        {fr, "ÉCRIRE", T::Verb, "accented capital at the start lower-cased"},
        {fr, "RÉSUMER", T::Verb, "accented capital inside the word lower-cased"},
        {fr, "modifier", T::Verb, "last verb of the list"},
        {fr, "Cette", T::Article, "last article of the list"},
        {fr, "entre", T::Preposition, "last preposition of the list"},
        {fr, "the", T::Other, "English article is not French"},
        {fr, "?", T::Punctuation, "same one-byte marks as English"},
    };
    // The check inside does not stop the test, so one run reports every row that fails.
    for (const ClassifyRow& row : rows) {
        // Comparing names instead of enum values makes a failure print readable type names, next
        // to the word and the reason.
        EXPECT_EQ(token_type_name(classify_in(row.language, row.word)),
                  token_type_name(row.expected))
            << "word '" << row.word << "': " << row.why;
    }
}

// The table passes bare words, so trimming is covered only here, once per language wrapper.
TEST(TokenTypeTest, ClassifiersTrimWhitespace) {
    // A word handed over with surrounding White_Space (ideographic space included).
    EXPECT_EQ(classify("\u3000が "), TokenType::Particle);
    EXPECT_EQ(classify_en("\tthe\n"), TokenType::Article);
    // With its space left on, the word would not begin with the marker; Noun shows that the
    // padding does not hide it.
    EXPECT_EQ(classify_fr(" _N:x"), TokenType::Noun);
}

TEST(TokenTypeTest, ClassifiedWordListKeepsWordsAndIndexes) {
    // The text starts and ends with whitespace, has an ideographic space between two words, a
    // newline followed by a space, and a double space. None of these may produce an empty word,
    // which leaves five.
    std::vector<ClassifiedToken> tokens =
        classify_words("\u3000_V:mettre à\u3000jour\n le  fichier ", Language::fr);
    // This has to stop the test on a mismatch, because the loop runs to tokens.size() and would
    // read past the five expected entries if there were more tokens.
    ASSERT_EQ(tokens.size(), 5u);
    const std::vector<std::pair<std::string, TokenType>> expected = {
        {"_V:mettre", TokenType::Verb}, {"à", TokenType::Preposition}, {"jour", TokenType::Other},
        {"le", TokenType::Article},     {"fichier", TokenType::Other},
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].word, expected[i].first);
        // The index counts words from 0, not bytes: "jour" is 2, whatever the width of the
        // separators before it.
        EXPECT_EQ(tokens[i].index, i);
        EXPECT_EQ(tokens[i].token_type, expected[i].second) << tokens[i].word;
    }
    // Whitespace alone gives an empty list, not one empty word of type Other.
    EXPECT_TRUE(classify_words(" \t\u3000\n", Language::ja).empty());
}

}  // namespace
}  // namespace tovali::modules::validation
