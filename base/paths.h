// Path helpers with the semantics the file formats assume: component-wise comparison, lexical
// normalisation to an absolute path, and the extension rule (after the last dot of the file
// name; a leading dot alone is no extension).
#pragma once

#include <filesystem>
#include <span>
#include <optional>
#include <string>
#include <string_view>

namespace base {

namespace fs = std::filesystem;

// Equal when their components are equal: "a/b/" == "a/b", "a//b" == "a/b", "a/./b" == "a/b".
[[nodiscard]] bool paths_equal(const fs::path& a, const fs::path& b);
// True when `path` lies under `base` component-wise (a path is under itself).
[[nodiscard]] bool path_starts_with(const fs::path& path, const fs::path& base);
// True when `folder`, with every link resolved, lies under one of `roots` (links resolved too).
// A folder or root that cannot be resolved (missing, unreadable) counts as lying nowhere.
[[nodiscard]] bool resolves_within(const fs::path& folder, std::span<const fs::path> roots);

// Made absolute against the working folder; "." components dropped, ".." removes the previous
// component lexically (never above the root); links are not resolved.
[[nodiscard]] fs::path normalised_absolute(const fs::path& path);

// The last component, unless it is ".." or the path ends in the root.
[[nodiscard]] std::optional<std::string> file_name(const fs::path& path);
// "a.tar.gz" -> "gz"; ".bashrc" -> none; "a." -> ""; "a" -> none.
[[nodiscard]] std::optional<std::string> extension(const fs::path& path);
// "a.tar.gz" -> "a.tar"; ".bashrc" -> ".bashrc".
[[nodiscard]] std::optional<std::string> file_stem(const fs::path& path);
// The path with its extension replaced (or added).
[[nodiscard]] fs::path with_extension(const fs::path& path, std::string_view ext);

// The path's bytes shown as text, invalid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string display(const fs::path& path);

// The path as the value of a settings line, which is read back trimmed of white space, naming the
// same folder: a path that ends in white space is followed by a separator, one that starts with it
// is led by "./"; none for a path that no line holds (a line feed in it, or bytes not UTF-8).
[[nodiscard]] std::optional<std::string> as_trimmed_line(const fs::path& path);

} // namespace base
