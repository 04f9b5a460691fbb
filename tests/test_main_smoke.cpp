/*
 * Checks that trim cuts whitespace at both ends and keeps inner blanks.
 */
#include <gtest/gtest.h>

#include "common/text.h"

TEST(Text, Trim) { EXPECT_EQ(taverdo::trim("  a b \n"), "a b"); }
