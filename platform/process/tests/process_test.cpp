#include "platform/process/process.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(Process, run_gives_the_exit_status_and_a_missing_program_an_error) {
    EXPECT_EQ(process::run({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(process::run({"true"}), 0);
    auto missing = process::run({"/nonexistent/program"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(process::run({}));
}

TEST(Process, arguments_are_passed_as_they_are_never_through_a_shell) {
    auto out = process::run_capture({"printf", "%s|", "a b", "$HOME", "; rm -rf x"});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_text, "a b|$HOME|; rm -rf x|");
}

TEST(Process, capture_runs_in_the_folder_and_caps_what_it_keeps) {
    auto out = process::run_capture({"pwd"}, std::filesystem::path("/tmp"));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_text, "/tmp\n");
    auto big = process::run_capture({"head", "-c", "100000", "/dev/zero"}, std::nullopt, 1000);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->stdout_text.size(), 1000u);
    EXPECT_EQ(big->status, 0);
    EXPECT_FALSE(process::run_capture({"pwd"}, std::filesystem::path("/nonexistent")));
}

TEST(Process, a_detached_child_runs_without_being_waited_for) {
    auto marker = std::filesystem::temp_directory_path() / ("quorlin-detached-" + std::to_string(::getpid()));
    std::filesystem::remove(marker);
    ASSERT_TRUE(process::spawn_detached({"touch", marker.string()}));
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);
}

} // namespace
