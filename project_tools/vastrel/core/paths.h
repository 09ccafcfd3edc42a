// The path filter that narrows the working-tree status, the history and a commit's files to some
// files and folders of the working tree. An empty filter lets everything through.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vastrel_core::paths {

class Paths {
  public:
    Paths() = default;
    // Each path that lies inside the working folder becomes a prefix relative to it; the folder
    // itself, paths outside it, and every path of a bare repository (no folder) are dropped.
    Paths(const std::vector<std::filesystem::path>& given, const std::optional<std::filesystem::path>& workdir);

    // A plain path, or both sides of "source → path", equal to a prefix or below it.
    [[nodiscard]] bool matches(std::string_view label) const;

    std::vector<std::string> prefixes; // "/" between components, none empty
};

} // namespace vastrel_core::paths
