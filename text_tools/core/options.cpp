/*
 * Finds the per-user options file and turns its text into settings and back. Loading goes from
 * path to size-limited read to UTF-8 check to parse, and a failure at any of these steps gives the
 * defaults. Saving creates the directory first and then writes the same two lines that parse
 * understands; unlike loading, it reports failure to the caller.
 */
#include "text_tools/core/options.h"

#include "base/files.h"
#include "base/numbers.h"
#include "base/unicode.h"
#include "documents/write_atomic.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <system_error>

namespace brennic_core::options {

namespace {
// Far more than two option lines ever need.
constexpr std::size_t max_options_bytes = std::size_t{1} << 20;
} // namespace

std::optional<std::filesystem::path> Options::path() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative value falls through to HOME.
    if (xdg && std::filesystem::path(xdg).is_absolute())
        base = xdg;
    else if (const char* home = std::getenv("HOME"))
        base = std::filesystem::path(home) / ".config";
    else
        return std::nullopt;
    return base / "brennic" / "options.conf";
}

Options Options::parse(std::string_view text) {
    Options o;
    std::size_t start = 0;
    // A missing line feed sets `lf` to the text's size, so `start` becomes size + 1 and the loop
    // ends.
    while (start <= text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(start, lf - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        start = lf + 1;
        const auto words = base::split_white_space(line);
        if (words.size() < 2) continue;
        if (words[0] == "wrap") {
            // Any second word other than "true" turns wrapping off. When an option is repeated,
            // its last usable line wins.
            o.wrap = words[1] == "true";
        } else if (words[0] == "tab-width") {
            // Numbers out of range are clamped, not skipped: 0 gives 1 and 40 gives 16.
            if (auto n = base::parse_u64(words[1])) o.tab_width = static_cast<std::size_t>(std::clamp<std::uint64_t>(*n, 1, 16));
        }
    }
    return o;
}

Options Options::load() {
    const auto p = path();
    if (!p) return {};
    auto bytes = base::read_file(*p, max_options_bytes);
    if (!bytes || !base::is_valid_utf8(*bytes)) return {};
    return parse(*bytes);
}

std::string Options::to_text() const { return fmt::format("wrap {}\ntab-width {}\n", wrap ? "true" : "false", tab_width); }

std::expected<void, std::string> Options::save() const {
    const auto p = path();
    if (!p) return std::unexpected(std::string("no config directory"));
    std::error_code ec;
    std::filesystem::create_directories(p->parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    if (auto written = pellock::write_atomic(*p, to_text()); !written) return std::unexpected(written.error().message());
    return {};
}

} // namespace brennic_core::options
