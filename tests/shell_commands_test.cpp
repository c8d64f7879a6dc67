#include <gtest/gtest.h>

#include "commands/shell_commands.h"

namespace tovali {
namespace {

TEST(Greet, InsertsTheNameUnchanged) {
    EXPECT_EQ(greet("Ann"), "Hello, Ann! Welcome to Tovali.");
    EXPECT_EQ(greet(""), "Hello, ! Welcome to Tovali.");
    // Braces and percent signs are not format codes.
    EXPECT_EQ(greet("{} %s {0}"), "Hello, {} %s {0}! Welcome to Tovali.");
}

}  // namespace
}  // namespace tovali
