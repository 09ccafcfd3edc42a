/*
 * Works on paths as text cut at '/'. each_name does the cutting for both components and
 * normalised_absolute; the comparisons and file_name rest on components, and extension, file_stem
 * and with_extension rest on file_name. Only resolves_within and, for a relative path,
 * normalised_absolute ask the file system. The pieces are views into the path's own string, which
 * must stay alive and unchanged while they are used.
 */
#include "base/paths.h"

#include "base/unicode.h"

#include <string_view>
#include <vector>

namespace base {
namespace {

// Calls `f` with each name between separators, in order; repeated, leading and trailing
// separators give none.
template <class F> void each_name(std::string_view v, F&& f) {
    std::size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && v[i] == '/') ++i;
        std::size_t j = i;
        while (j < v.size() && v[j] != '/') ++j;
        // Empty only when trailing separators ran to the end: "a//b/" gives "a", "b" and nothing
        // more.
        if (j > i) f(v.substr(i, j - i));
        i = j;
    }
}

// The components of a path with "." dropped except in front, and repeated or trailing
// separators ignored: the comparison rule of the formats' paths.
std::vector<std::string_view> components(const std::string& s) {
    std::vector<std::string_view> out;
    std::string_view v(s);
    // The root counts as a component of its own, which keeps "/a" apart from "a".
    if (!v.empty() && v[0] == '/') out.push_back("/");
    bool first = true;
    each_name(v, [&](std::string_view c) {
        // "./a" keeps its ".", but "/./a" drops it, since the root is already in the list.
        bool leading = first && out.empty();
        if (c != "." || leading) out.push_back(c);
        first = false;
    });
    return out;
}

} // namespace

bool paths_equal(const fs::path& a, const fs::path& b) { return components(a.native()) == components(b.native()); }

bool path_starts_with(const fs::path& path, const fs::path& base) {
    auto p = components(path.native());
    auto b = components(base.native());
    // Without this the loop would read past the end of the shorter list.
    if (b.size() > p.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (p[i] != b[i]) return false;
    }
    return true;
}

bool resolves_within(const fs::path& folder, std::span<const fs::path> roots) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(folder, ec);
    if (ec) return false;
    for (const fs::path& root : roots) {
        std::error_code root_error;
        const fs::path real_root = fs::canonical(root, root_error);
        // A failed canonical gives an empty path, which has no components and so would count as
        // the start of every path; the error has to be tested first. One bad root does not end the
        // search.
        if (!root_error && path_starts_with(resolved, real_root)) return true;
    }
    return false;
}

fs::path normalised_absolute(const fs::path& path) {
    fs::path abs = path;
    if (!abs.is_absolute()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        abs = (ec ? fs::path("/") : cwd) / path;
    }
    std::vector<std::string_view> parts;
    each_name(abs.native(), [&](std::string_view c) {
        if (c == "..") {
            // At the root there is nothing to remove, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (c != ".") {
            parts.push_back(c);
        }
    });
    std::string out;
    for (auto c : parts) {
        out += '/';
        out += c;
    }
    // The root itself leaves no parts.
    if (out.empty()) out = "/";
    return fs::path(out);
}

std::optional<std::string> file_name(const fs::path& path) {
    auto c = components(path.native());
    if (c.empty()) return std::nullopt;
    std::string_view last = c.back();
    if (last == "/" || last == ".." || last == ".") return std::nullopt;
    return std::string(last);
}

std::optional<std::string> extension(const fs::path& path) {
    auto name = file_name(path);
    if (!name) return std::nullopt;
    auto dot = name->rfind('.');
    // A dot at 0 only marks a hidden name; for "a." the substr starts at the end and gives "".
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

std::optional<std::string> file_stem(const fs::path& path) {
    auto name = file_name(path);
    if (!name) return std::nullopt;
    auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name->substr(0, dot);
}

fs::path with_extension(const fs::path& path, std::string_view ext) {
    auto stem = file_stem(path);
    if (!stem) return path;
    fs::path out = path.parent_path() / *stem;
    // += joins the text directly, where /= would put a separator before the dot.
    if (!ext.empty()) out += "." + std::string(ext);
    return out;
}

std::string display(const fs::path& path) { return to_utf8_lossy(path.native()); }

std::optional<std::string> as_trimmed_line(const fs::path& path) {
    const std::string& text = path.native();
    if (text.find('\n') != std::string::npos || !is_valid_utf8(text)) return std::nullopt;
    std::string out;
    // Text that starts with white space is relative, so " a" can become "./ a" and still name the
    // same folder.
    if (trim_start(text).size() != text.size()) out = "./";
    out += text;
    if (trim_end(text).size() != text.size()) out += '/';
    return out;
}

} // namespace base
