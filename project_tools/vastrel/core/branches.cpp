/*
 * Splits a repository's references into branches, remote branches and tags and finds the branch
 * HEAD points at, all through libgit2. load first looks at HEAD itself, then walks the reference
 * names once, sorting each into a list by its prefix, and orders the lists at the end. A failure
 * to read HEAD or to open the iterator ends the load with libgit2's error text, while a single
 * failing reference does not.
 */
#include "project_tools/vastrel/core/branches.h"

#include "base/unicode.h"
#include "project_tools/vastrel/core/libgit2.h"

#include <algorithm>

namespace vastrel_core::branches {

std::string short_name(std::string_view full) {
    // The order matters: "refs/" comes last because it also matches the three before it.
    // "refs/heads/main" gives "main" and "refs/notes/commits" gives "notes/commits". The size test
    // keeps a bare "refs/" from becoming an empty name.
    for (std::string_view prefix : {"refs/heads/", "refs/remotes/", "refs/tags/", "refs/"}) {
        if (full.starts_with(prefix) && full.size() > prefix.size()) return std::string(full.substr(prefix.size()));
    }
    return std::string(full);
}

std::expected<Branches, std::string> load(const Repository& repository) {
    git_repository* repo = repository.impl().repo;
    Branches out;
    git_reference* raw_head = nullptr;
    if (LG2(git_reference_lookup)(&raw_head, repo, "HEAD") != 0) return std::unexpected(lg2::error_text());
    lg2::Reference head(raw_head);
    // The symbolic target, so that a branch without commits yet still gives its name.
    if (LG2(git_reference_type)(raw_head) == GIT_REFERENCE_SYMBOLIC) {
        if (const char* target = LG2(git_reference_symbolic_target)(raw_head))
            out.current = base::to_utf8_lossy(short_name(target));
    }

    git_reference_iterator* raw_iter = nullptr;
    if (LG2(git_reference_iterator_new)(&raw_iter, repo) != 0) return std::unexpected(lg2::error_text());
    lg2::ReferenceIterator iter(raw_iter);
    // Broken references are skipped; the bound keeps a reader that fails in place from looping.
    for (std::size_t failures = 0; failures < (std::size_t{1} << 20);) {
        const char* name = nullptr;
        const int rc = LG2(git_reference_next_name)(&name, raw_iter);
        if (rc == GIT_ITEROVER) break;
        if (rc != 0 || !name) {
            ++failures;
            continue;
        }
        const std::string_view full(name);
        // Stays null for names outside the three folders, such as refs/stash, and those are
        // dropped.
        std::vector<std::string>* list = nullptr;
        std::string_view prefix;
        if (full.starts_with("refs/heads/")) list = &out.local, prefix = "refs/heads/";
        else if (full.starts_with("refs/remotes/")) list = &out.remote, prefix = "refs/remotes/";
        else if (full.starts_with("refs/tags/")) list = &out.tags, prefix = "refs/tags/";
        if (list) list->push_back(base::to_utf8_lossy(full.substr(prefix.size())));
    }
    for (auto* list : {&out.local, &out.remote, &out.tags}) std::stable_sort(list->begin(), list->end());
    return out;
}

} // namespace vastrel_core::branches
