/*
 * Checks how a project's run command becomes an argument list and what launching reports. The
 * result of a launch has three outcomes: an error, true, or false when there was nothing to start.
 */
#include "shell/launch.h"
#include "shell/workspace.h"

#include <gtest/gtest.h>


namespace {

TEST(Launch, play_arguments_split_the_run_command_and_append_the_scene) {
    // Words split at spaces and tabs alone: quotes do not group, so "x y" in quotes becomes two
    // arguments that keep their quote marks.
    quorlin::Project with_run{"/p", std::string("  ./game  --fast\t\"x y\" ")};
    EXPECT_EQ(quorlin::play_arguments(with_run, std::nullopt),
              (std::vector<std::string>{"./game", "--fast", "\"x", "y\""}));
    // A scene is appended after a "--" separator.
    EXPECT_EQ(quorlin::play_arguments(with_run, std::filesystem::path("/p/scenes/a.mesh")),
              (std::vector<std::string>{"./game", "--fast", "\"x", "y\"", "--", "/p/scenes/a.mesh"}));
    // Without a run command the arguments fall back to cargo run.
    quorlin::Project cargo{"/p", std::nullopt};
    EXPECT_EQ(quorlin::play_arguments(cargo, std::filesystem::path("s.mesh")),
              (std::vector<std::string>{"cargo", "run", "--", "s.mesh"}));
}

TEST(Launch, a_run_command_without_words_starts_nothing_even_with_a_scene) {
    quorlin::Project blank{"/p", std::string(" \t ")};
    EXPECT_TRUE(quorlin::play_arguments(blank, std::filesystem::path("s.mesh")).empty());
    auto started = quorlin::launch_project(blank, std::filesystem::path("s.mesh"));
    // The launch succeeds as a call, yet its value is false because no words means no program.
    ASSERT_TRUE(started);
    EXPECT_FALSE(*started);
}

TEST(Launch, a_program_that_cannot_start_is_an_error) {
    const auto folder = std::filesystem::temp_directory_path();
    auto missing = quorlin::launch_project(quorlin::Project{folder, std::string("/no/such/game")}, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("failed to launch the project: ")) << missing.error();
}

} // namespace
