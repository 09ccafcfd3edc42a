#include "shell/launch.h"
#include "shell/workspace.h"

#include <gtest/gtest.h>


namespace {

TEST(Launch, play_arguments_split_the_run_command_and_append_the_scene) {
    quorlin::Project with_run{"/p", std::string("  ./game  --fast\t\"x y\" ")};
    EXPECT_EQ(quorlin::play_arguments(with_run, std::nullopt),
              (std::vector<std::string>{"./game", "--fast", "\"x", "y\""}));
    EXPECT_EQ(quorlin::play_arguments(with_run, std::filesystem::path("/p/scenes/a.mesh")),
              (std::vector<std::string>{"./game", "--fast", "\"x", "y\"", "--", "/p/scenes/a.mesh"}));
    quorlin::Project cargo{"/p", std::nullopt};
    EXPECT_EQ(quorlin::play_arguments(cargo, std::filesystem::path("s.mesh")),
              (std::vector<std::string>{"cargo", "run", "--", "s.mesh"}));
}

} // namespace
