#include <gtest/gtest.h>

#include "whitespace.h"

namespace tovali {
namespace {

TEST(WhiteSpace, ExactUnicodeSet) {
    const char32_t members[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                                0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                                0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : members)
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // Look-alikes that are not White_Space: a tokenizer that takes them would cut words.
    const char32_t others[] = {0x08, 0x0E, 0x1F, 0x200B, 0xFEFF, 0x180E, 0x2060, 0x3001, 0x21};
    for (char32_t c : others)
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(WhiteSpace, SplitWordsAtRunsOfAnyWhitespace) {
    auto words = split_words(
        " a\t\tb\xE3\x80\x80\xC2\x85"
        "c\xE2\x80\xA8 ");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], "a");
    EXPECT_EQ(words[1], "b");
    EXPECT_EQ(words[2], "c");
}

TEST(WhiteSpace, InvalidUtf8StaysInsideWords) {
    // A lone lead byte must not be taken for whitespace or swallow the next byte.
    auto words = split_words("a\xE3 b\xC2");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], "a\xE3");
    EXPECT_EQ(words[1], "b\xC2");
    EXPECT_EQ(trim("\xE3\x80\x80x\xE3\x80\x80"), "x");
    EXPECT_EQ(trim("\xE3\x80"), "\xE3\x80");
}

}  // namespace
}  // namespace tovali
