// Running the git program in a working folder: argument vectors, standard input empty, both
// outputs captured (at most 64 MiB, past which the call fails), lossy UTF-8.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vastrel_core::git {

inline constexpr std::size_t output_cap = std::size_t{64} << 20;

// git -C folder args…: standard output, or the error (the start failure, or standard error trimmed).
[[nodiscard]] std::expected<std::string, std::string> run(const std::filesystem::path& folder,
                                                          const std::vector<std::string>& args);

// The whole outcome: for callers that look at the status themselves or feed standard input.
struct Outcome {
    bool success = false;
    std::string stdout_text;
    std::string stderr_text;
};
[[nodiscard]] std::expected<Outcome, std::string> run_raw(const std::filesystem::path& folder,
                                                          const std::vector<std::string>& args,
                                                          std::string_view input = {});
// Standard error as the error texts show it: lossy UTF-8, white space trimmed at both ends.
[[nodiscard]] std::string error_text(std::string_view stderr_bytes);

} // namespace vastrel_core::git
