// Private to vastrel_core: owning wrappers over the libgit2 objects the reader uses, and its error
// text. No public header of the library includes this. libgit2 (with the TLS, SSH and Kerberos
// libraries it brings) is opened at the first repository, so a run without one never maps it: every
// call goes through `LG2(git_name)(...)`.
#pragma once

#include "project_tools/vastrel/core/repository.h"

#include "base/loaded_library.h"

#include <git2.h>

#include <memory>
#include <string>

namespace vastrel_core::lg2 {
// The opened and initialised library; null when it cannot be opened (then `why_not` says why).
[[nodiscard]] void* library();
[[nodiscard]] const std::string& why_not();
} // namespace vastrel_core::lg2

#define LG2(name) BASE_LOADED(::vastrel_core::lg2::library(), name)

namespace vastrel_core {

struct Repository::Impl {
    git_repository* repo = nullptr;
    ~Impl() {
        if (repo) LG2(git_repository_free)(repo);
    }
};

namespace lg2 {

#define VASTREL_LG2_OWNED(Name, type, free)                                                              \
    struct Name##Free {                                                                                  \
        void operator()(type* p) const { LG2(free)(p); }                                                 \
    };                                                                                                   \
    using Name = std::unique_ptr<type, Name##Free>
VASTREL_LG2_OWNED(Object, git_object, git_object_free);
VASTREL_LG2_OWNED(Commit, git_commit, git_commit_free);
VASTREL_LG2_OWNED(Tree, git_tree, git_tree_free);
VASTREL_LG2_OWNED(TreeEntry, git_tree_entry, git_tree_entry_free);
VASTREL_LG2_OWNED(Blob, git_blob, git_blob_free);
VASTREL_LG2_OWNED(Diff, git_diff, git_diff_free);
VASTREL_LG2_OWNED(Reference, git_reference, git_reference_free);
VASTREL_LG2_OWNED(ReferenceIterator, git_reference_iterator, git_reference_iterator_free);
#undef VASTREL_LG2_OWNED

// The reader's message for the last failure on this thread.
[[nodiscard]] std::string error_text();

[[nodiscard]] inline Oid to_oid(const git_oid& id) {
    Oid out;
    std::copy(std::begin(id.id), std::end(id.id), out.bytes.begin());
    return out;
}
[[nodiscard]] inline git_oid to_git(const Oid& id) {
    git_oid out;
    std::copy(id.bytes.begin(), id.bytes.end(), out.id);
    return out;
}

} // namespace lg2
} // namespace vastrel_core
