// Private to vastrel_core: owning wrappers over the libgit2 objects the reader uses, and its error
// text. No public header of the library includes this.
#pragma once

#include "project_tools/vastrel/core/repository.h"

#include <git2.h>

#include <memory>
#include <string>

namespace vastrel_core {

struct Repository::Impl {
    git_repository* repo = nullptr;
    ~Impl() { git_repository_free(repo); }
};

namespace lg2 {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using Object = Owned<git_object, git_object_free>;
using Commit = Owned<git_commit, git_commit_free>;
using Tree = Owned<git_tree, git_tree_free>;
using TreeEntry = Owned<git_tree_entry, git_tree_entry_free>;
using Blob = Owned<git_blob, git_blob_free>;
using Diff = Owned<git_diff, git_diff_free>;
using Reference = Owned<git_reference, git_reference_free>;
using ReferenceIterator = Owned<git_reference_iterator, git_reference_iterator_free>;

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
