// A shapes document read from text, or an empty one with the test failed.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "shapes/model/shapes.h"

namespace shapes_test {

inline game_shapes::Shapes read(std::string_view text) {
    auto shapes = game_shapes::Shapes::from_str(text);
    EXPECT_TRUE(shapes) << shapes.error().message();
    return shapes ? std::move(*shapes) : game_shapes::Shapes{};
}

} // namespace shapes_test
