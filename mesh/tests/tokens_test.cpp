#include <gtest/gtest.h>
#include "mesh/names.h"
TEST(Tokens, placeholder) { EXPECT_EQ(game_mesh::parser::names::split_tokens("a b").size(), 2u); }
