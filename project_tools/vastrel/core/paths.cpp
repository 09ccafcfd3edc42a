/*
 * Turns given paths into prefixes relative to the working folder, then tests labels against them.
 * The folder and existing paths are resolved through symbolic links first, so the comparison can
 * be purely textual.
 */
#include "project_tools/vastrel/core/paths.h"

#include "base/unicode.h"

namespace vastrel_core::paths {

namespace fs = std::filesystem;

Paths::Paths(const std::vector<fs::path>& given, const std::optional<fs::path>& workdir) {
    if (!workdir) return;
    std::error_code ec;
    const fs::path root = fs::canonical(*workdir, ec);
    if (ec) return;
    for (const fs::path& p : given) {
        fs::path full = fs::canonical(p, ec);
        if (ec) full = (root / p).lexically_normal(); // a deleted file still names its place
        const fs::path below = full.lexically_relative(root);
        // A path outside the root comes out starting with "..": /w/a against /w/b gives ../a.
        if (below.empty() || below == "." || *below.begin() == "..") continue;
        const std::string text = below.generic_string();
        if (!base::is_valid_utf8(text)) continue;
        prefixes.push_back(text);
    }
}

bool Paths::matches(std::string_view label) const {
    if (prefixes.empty()) return true;
    constexpr std::string_view arrow = " \u2192 ";
    auto piece_matches = [&](std::string_view piece) {
        for (const std::string& prefix : prefixes) {
            if (piece == prefix) return true;
            // The slash check keeps to whole components: prefix src takes src/a.c but not
            // srcs/a.c.
            if (piece.size() > prefix.size() && piece.starts_with(prefix) && piece[prefix.size()] == '/') return true;
        }
        return false;
    };
    for (;;) {
        const std::size_t at = label.find(arrow);
        // Without an arrow, at is npos and substr yields the whole rest, so the last piece is
        // tested before giving up.
        if (piece_matches(label.substr(0, at))) return true;
        if (at == std::string_view::npos) return false;
        label.remove_prefix(at + arrow.size());
    }
}

} // namespace vastrel_core::paths
