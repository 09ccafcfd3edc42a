/*
 * Reads "@import" lines and works out where their paths point, for loading and for copying a
 * document to another folder. Parsing and rebasing both take the first word after the keyword as
 * the path. Rebasing resolves that path with resolve_import_path, then looks for a relative path
 * naming the same file from the new folder. Rebasing and cache_key query the file system; the
 * other functions work on text alone.
 */
#include "section_format/imports.h"

#include <system_error>

#include "base/paths.h"
#include "base/unicode.h"

namespace section_format::imports {

namespace fs = std::filesystem;

std::vector<Import> parse_imports(std::span<const std::string> lines) {
    std::vector<Import> records;
    constexpr std::string_view keyword = "@import ";
    for (const auto& line : lines) {
        // The keyword must open the line and end in a space, so an indented "@import" is passed
        // over without an error.
        if (!std::string_view(line).starts_with(keyword)) continue;
        auto words = base::split_white_space(std::string_view(line).substr(keyword.size()));
        if (words.empty()) continue;
        Import record{std::string(words[0]), std::nullopt, false};
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "as") {
                if (i + 1 < words.size()) {
                    record.alias = std::string(words[i + 1]);
                    ++i; // the alias itself is not examined as a keyword
                } else {
                    // A trailing "as" also clears an earlier alias: "x as a as" ends with none.
                    record.alias.reset();
                }
            } else if (words[i] == "refresh") {
                record.refresh = true;
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

bool is_url(std::string_view text) { return text.find("://") != std::string_view::npos; }

fs::path resolve_import_path(const std::optional<fs::path>& base, std::string_view path) {
    const std::string_view first_segment = path.substr(0, path.find('/'));
    // A colon before the first slash, as in "std:drums" or a URL, makes the path complete without
    // the base; "a/b:c" is still relative.
    if (first_segment.find(':') != std::string_view::npos) return fs::path(path);
    if (path.starts_with('/') || !base) return fs::path(path);
    const std::string& base_text = base->native();
    if (base::is_valid_utf8(base_text) && is_url(base_text)) {
        // Trailing slashes of the base go first, so the join holds exactly one slash between the
        // two parts.
        std::string_view trimmed = base_text;
        while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
        std::string joined;
        joined.reserve(trimmed.size() + 1 + path.size());
        joined += trimmed;
        joined += '/';
        joined += path;
        return fs::path(std::move(joined));
    }
    if (base_text.empty()) return fs::path(path);
    return *base / fs::path(path);
}

Rebased rebase_reference(std::string_view written, const fs::path& from, const fs::path& to) {
    Rebased kept{Rebased::Kind::Kept, std::string(written)};
    const std::string_view first_segment = written.substr(0, written.find('/'));
    if (written.empty() || written.starts_with('/') || first_segment.find(':') != std::string_view::npos)
        return kept;
    const fs::path file = resolve_import_path(from, written);
    std::error_code ec;
    // A failed query also gives false here, so a file that cannot be examined counts as Missing.
    if (!fs::exists(file, ec)) return {Rebased::Kind::Missing, std::string(written)};
    // Made from the normal absolute forms, and checked: a folder linked elsewhere makes ".." of the
    // lexical form name another file, and the canonical forms are tried then.
    std::error_code to_ec;
    const bool to_exists = fs::is_directory(to, to_ec);
    auto names_file = [&](const fs::path& relative) {
        std::error_code same_ec;
        // Without an existing target folder there is nothing to compare, so any non-empty relative
        // path is accepted. An empty one means that no relative form was found.
        return !relative.empty() && (!to_exists || fs::equivalent(to / relative, file, same_ec));
    };
    fs::path relative = base::normalised_absolute(file).lexically_relative(base::normalised_absolute(to));
    if (!names_file(relative)) {
        std::error_code a, b;
        // The file must exist for canonical, while weakly_canonical accepts a target folder that
        // is not there yet.
        const fs::path real_file = fs::canonical(file, a), real_to = fs::weakly_canonical(to, b);
        relative = a || b ? fs::path() : real_file.lexically_relative(real_to);
        if (!names_file(relative)) return {Rebased::Kind::Missing, std::string(written)};
    }
    // For "../lib" held in /a/b, a copy in /a gets "lib" and is Rewritten; a copy in /a/c gets
    // "../lib" again and is Kept.
    std::string text = relative.generic_string();
    if (text == written || (to_exists && names_file(fs::path(written)))) return kept;
    return {Rebased::Kind::Rewritten, std::move(text)};
}

RebasedLines rebase_import_lines(std::string_view lines, const fs::path& from, const fs::path& to) {
    RebasedLines out;
    constexpr std::string_view keyword = "@import ";
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        // The line keeps its line feed, so lines appended unchanged reproduce the input byte for
        // byte.
        const std::string_view line = lines.substr(0, end == std::string_view::npos ? lines.size() : end + 1);
        lines.remove_prefix(line.size());
        const auto words = line.starts_with(keyword) ? base::split_white_space(line.substr(keyword.size()))
                                                     : std::vector<std::string_view>{};
        if (words.empty()) {
            out.text += line;
            continue;
        }
        const std::string_view written = words[0];
        Rebased r = rebase_reference(written, from, to);
        if (r.kind == Rebased::Kind::Rewritten && base::split_white_space(r.text).size() != 1)
            r.kind = Rebased::Kind::Missing;
        if (r.kind == Rebased::Kind::Missing) out.kept.emplace_back(written);
        if (r.kind != Rebased::Kind::Rewritten) {
            out.text += line;
            continue;
        }
        // The subtraction needs the words to be views into `line`, not copies. In "@import  a as
        // b", with two spaces, the path starts at 9, and everything around it is copied as it
        // stands.
        const std::size_t at = static_cast<std::size_t>(written.data() - line.data());
        out.text += line.substr(0, at);
        out.text += r.text;
        out.text += line.substr(at + written.size());
    }
    return out;
}

fs::path cache_key(const fs::path& path) {
    // URLs leave before the file system is asked, since canonical would look for them as local
    // files. For files it resolves links and dots, so different spellings of one file share a key.
    if (is_url(base::to_utf8_lossy(path.native()))) return path;
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return path;
    return canonical;
}

std::optional<fs::path> nested_base(const fs::path& resolved) {
    std::string_view text = resolved.native();
    while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
    if (text.empty() || text == "/") return std::nullopt;
    std::size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) return fs::path();
    // Repeated slashes are dropped here too: "/a//b/" gives "/a". For "/b" nothing remains before
    // the slash, and the root is returned below.
    std::string_view parent = text.substr(0, slash);
    while (parent.size() > 1 && parent.ends_with('/')) parent.remove_suffix(1);
    if (parent.empty()) return fs::path("/");
    return fs::path(parent);
}

bool import_allowed(Origin origin, const fs::path& resolved) {
    if (origin == Origin::Local) return true;
    const std::string& text = resolved.native();
    // The test is on the resolved path, so a relative import joined to a URL base passes.
    return text.starts_with("std:") || is_url(base::to_utf8_lossy(text));
}

} // namespace section_format::imports
