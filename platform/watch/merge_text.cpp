#include "platform/watch/merge_text.h"

#include "base/loaded_library.h"
#include "base/unicode.h"

#include <git2/global.h>
#include <git2/merge.h>

namespace pellock {
namespace {

// libgit2 is opened at the first merge, so a run that never merges does not map it and the libraries
// it brings; null when it cannot be opened or initialised.
void* git_library() {
    static void* const library = []() -> void* {
        auto opened = base::open_library(QUORLIN_LIBGIT2_SONAME);
        if (!opened) return nullptr;
        auto init = base::required_function<decltype(git_libgit2_init)>(*opened, "git_libgit2_init");
        return init() > 0 ? *opened : nullptr;
    }();
    return library;
}

git_merge_file_input input(std::string_view text) {
    git_merge_file_input in = GIT_MERGE_FILE_INPUT_INIT;
    in.ptr = text.data();
    in.size = text.size();
    return in;
}

} // namespace

std::optional<std::string> merge_text(std::string_view base, std::string_view ours, std::string_view theirs) {
    if (!base::is_valid_utf8(base) || !base::is_valid_utf8(ours) || !base::is_valid_utf8(theirs)) {
        return std::nullopt;
    }
    if (!git_library()) return std::nullopt;

    git_merge_file_input b = input(base), o = input(ours), t = input(theirs);
    git_merge_file_options options = GIT_MERGE_FILE_OPTIONS_INIT;
    git_merge_file_result result{};
    if (BASE_LOADED(git_library(), git_merge_file)(&result, &b, &o, &t, &options) != 0) return std::nullopt;
    std::optional<std::string> merged;
    // The conflict-marked text of a failed merge is discarded.
    if (result.automergeable)
        merged.emplace(result.ptr ? std::string(result.ptr, result.len) : std::string());
    BASE_LOADED(git_library(), git_merge_file_result_free)(&result);
    return merged;
}

} // namespace pellock
