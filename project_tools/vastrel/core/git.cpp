/*
 * Starts the git program in a folder and hands back what it wrote. run_raw does the work and
 * reports an error only when the process call itself fails; run builds on it and also turns an
 * unsuccessful exit into an error.
 */
#include "project_tools/vastrel/core/git.h"

#include "base/unicode.h"
#include "platform/process/process.h"

namespace vastrel_core::git {

std::string error_text(std::string_view stderr_bytes) {
    return std::string(base::trim(base::to_utf8_lossy(stderr_bytes)));
}

std::expected<Outcome, std::string> run_raw(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                            std::string_view input) {
    std::vector<std::string> argv{"git", "-C", folder.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto done = process::run_piped(argv, std::nullopt, input, output_cap);
    // A git that ran but exited with a failure is not an error here: it comes back with success
    // false and its standard error text.
    if (!done) return std::unexpected(done.error());
    return Outcome{done->status.success(), std::move(done->stdout_text), std::move(done->stderr_text)};
}

std::expected<std::string, std::string> run(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    auto out = run_raw(folder, args);
    if (!out) return std::unexpected(out.error());
    if (!out->success) return std::unexpected(error_text(out->stderr_text));
    return base::to_utf8_lossy(out->stdout_text);
}

} // namespace vastrel_core::git
