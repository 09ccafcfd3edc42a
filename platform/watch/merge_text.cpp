/*
 * Runs libgit2's file merge through functions fetched from the library at run time. Both public
 * functions go through merged and differ only in the favour they pass. It checks the texts, opens
 * the library, hands over borrowed views and copies the result out before freeing it.
 */
#include "platform/watch/merge_text.h"

#include "platform/watch/git_library.h"
#include "base/unicode.h"

#include <git2/merge.h>

namespace pellock {
namespace {

// The library, or null when it cannot be opened.
void* git() { return git_library().value_or(nullptr); }

// The result borrows the text's bytes, so the text must outlive the merge.
git_merge_file_input input(std::string_view text) {
    // What GIT_MERGE_FILE_INPUT_INIT gives, without a brace list that leaves fields unnamed.
    git_merge_file_input in{};
    in.version = GIT_MERGE_FILE_INPUT_VERSION;
    in.ptr = text.data();
    in.size = text.size();
    return in;
}

} // namespace

namespace {

std::optional<std::string> merged(std::string_view base, std::string_view ours, std::string_view theirs,
                                  git_merge_file_favor_t favor) {
    // Checked before git(), so an invalid text is refused without loading the library.
    if (!base::is_valid_utf8(base) || !base::is_valid_utf8(ours) || !base::is_valid_utf8(theirs)) {
        return std::nullopt;
    }
    if (!git()) return std::nullopt;

    git_merge_file_input b = input(base), o = input(ours), t = input(theirs);
    git_merge_file_options options{};
    options.version = GIT_MERGE_FILE_OPTIONS_VERSION;
    options.favor = favor;
    git_merge_file_result result{};
    if (BASE_LOADED(git(), git_merge_file)(&result, &b, &o, &t, &options) != 0) return std::nullopt;
    std::optional<std::string> out;
    // The conflict-marked text of a failed merge is discarded.
    if (result.automergeable) out.emplace(result.ptr ? std::string(result.ptr, result.len) : std::string());
    // The merged bytes belong to libgit2; out has its own copy by now, and a conflicted result is
    // freed too.
    BASE_LOADED(git(), git_merge_file_result_free)(&result);
    return out;
}

} // namespace

std::optional<std::string> merge_text(std::string_view base, std::string_view ours, std::string_view theirs) {
    return merged(base, ours, theirs, GIT_MERGE_FILE_FAVOR_NORMAL);
}

std::optional<std::string> merge_text_favouring_ours(std::string_view base, std::string_view ours,
                                                     std::string_view theirs) {
    return merged(base, ours, theirs, GIT_MERGE_FILE_FAVOR_OURS);
}

} // namespace pellock
