#include "audio/track/tokens.h"
#include <gtest/gtest.h>
TEST(Tokens, placeholder_build){ EXPECT_EQ(sulvane::format_number(120.0f), "120"); }
