// The branch and tag lists of a repository, by short name, and the branch HEAD names.
#pragma once

#include "project_tools/vastrel/core/repository.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vastrel_core::branches {

struct Branches {
    std::optional<std::string> current; // none when HEAD is detached
    std::vector<std::string> local;     // below refs/heads/
    std::vector<std::string> remote;    // below refs/remotes/: "origin/main"
    std::vector<std::string> tags;      // below refs/tags/
    bool operator==(const Branches&) const = default;
};

// Each list in byte order; references that fail to load are skipped.
[[nodiscard]] std::expected<Branches, std::string> load(const Repository& repo);

// A full reference name without its refs/heads/, refs/remotes/, refs/tags/ or refs/ prefix.
[[nodiscard]] std::string short_name(std::string_view full);

} // namespace vastrel_core::branches
