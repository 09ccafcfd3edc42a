// libgit2, opened at its first use instead of linked, so that a run which neither merges nor opens
// a repository does not map it and the TLS, SSH and Kerberos libraries it brings. A target that
// includes this compiles against libgit2's headers (`quorlin_libgit2_headers`), which name the
// library to open.
#pragma once

#include "base/loaded_library.h"

#include <git2/global.h>

#include <expected>
#include <string>

namespace pellock {

// The opened and initialised library, the same for the whole run; why not, when it cannot be.
[[nodiscard]] inline const std::expected<void*, std::string>& git_library() {
    static const std::expected<void*, std::string> once = []() -> std::expected<void*, std::string> {
        auto opened = base::open_library(QUORLIN_LIBGIT2_SONAME);
        if (!opened) return std::unexpected("libgit2 could not be loaded: " + opened.error());
        if (base::required_function<decltype(git_libgit2_init)>(*opened, "git_libgit2_init")() <= 0)
            return std::unexpected(std::string("libgit2 could not be initialised"));
        return *opened;
    }();
    return once;
}

} // namespace pellock
