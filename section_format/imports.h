// "@import" lines of a section document's preamble and where they point. The generic resolution
// that reads and merges imported documents is `load_import` / `Document::resolve_imports_with_strictness`
// in document.h; this header holds the parts that need no section type.
#pragma once

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace section_format::imports {

struct Import {
    std::string path;                 // the first word after "@import ", as written
    std::optional<std::string> alias; // the word after the last "as"
    bool refresh = false;

    friend bool operator==(const Import&, const Import&) = default;
};

// The import records of the given preamble lines, in line order.
[[nodiscard]] std::vector<Import> parse_imports(std::span<const std::string> lines);

// True when the text contains "://".
[[nodiscard]] bool is_url(std::string_view text);

// Where an import points, given the folder or URL prefix of the document that names it.
[[nodiscard]] std::filesystem::path resolve_import_path(const std::optional<std::filesystem::path>& base,
                                                        std::string_view path);

// The key under which an import is remembered: a URL as written, else the canonical path
// (the path itself when it cannot be made canonical).
[[nodiscard]] std::filesystem::path cache_key(const std::filesystem::path& path);

// The base for the imports of an imported document: its path without the last component; the
// empty path for a bare name such as "std:drums"; nothing for the root or an empty path.
[[nodiscard]] std::optional<std::filesystem::path> nested_base(const std::filesystem::path& resolved);

// Where the document whose imports are resolved came from. A document read from a URL (or whose
// base is a URL) may import only URLs and built-in "std:" names; local paths, absolute or
// relative, are skipped without calling the loader, so a remote document never pulls in the
// user's files.
enum class Origin { Local, Remote };

// The resolved import may be loaded for a document of this origin.
[[nodiscard]] bool import_allowed(Origin origin, const std::filesystem::path& resolved);

// How many imports deep a document may sit below the one whose imports are resolved; a deeper
// one fails the resolution.
inline constexpr std::size_t max_depth = 64;

// Keys (native path text) of the documents met during one resolution.
using Visited = std::unordered_set<std::string>;

// A reference a document holds (an import, a geometry file, an image), written relative to the
// document's folder, rewritten for a copy of the document in another folder.
struct Rebased {
    enum class Kind {
        Kept,      // absolute, a URL or a built-in name, or it already names the file from there
        Rewritten, // `text` names the same file from the new folder
        Missing,   // no file of that name beside the document: it cannot be followed
    };
    Kind kind = Kind::Kept;
    std::string text;
};

// `written` as held by a document in the folder `from`, for the same document in `to`.
[[nodiscard]] Rebased rebase_reference(std::string_view written, const std::filesystem::path& from,
                                       const std::filesystem::path& to);

// Preamble lines (each ending in a line feed) with the path of every "@import" line rebased as
// above; the rest of each line stays as it is. `kept` are the paths that name no file from `from`,
// or whose new form would hold white space, which an import line cannot: they stay as written.
struct RebasedLines {
    std::string text;
    std::vector<std::string> kept;
};
[[nodiscard]] RebasedLines rebase_import_lines(std::string_view lines, const std::filesystem::path& from,
                                               const std::filesystem::path& to);

// The callable that reads one import: resolved path and refresh flag to the document's whole
// text, or nothing to skip the import.
template <class L>
concept Loader = requires(L& loader, const std::filesystem::path& path, bool refresh) {
    { loader(path, refresh) } -> std::convertible_to<std::optional<std::string>>;
};

} // namespace section_format::imports
