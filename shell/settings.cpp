/*
 * Loads and stores small per-user text files: the look, the dock's split shares and the project
 * lists. Each group has its own path function built on config_file, and its store prints the value
 * and passes the text to store_file. Loading never reports an error: without a configuration
 * folder or a usable file the caller gets a default or empty value. Storing without a
 * configuration folder does nothing, while a failed write is reported on stderr.
 */
#include "shell/settings.h"

#include "base/files.h"
#include "base/numbers.h"
#include "base/unicode.h"
#include "documents/write_atomic.h"
#include "platform/dirs/dirs.h"
#include "section_format/config_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>

namespace quorlin {

namespace fs = std::filesystem;

namespace {

// Empty when there is no configuration home; load and store both take that as nothing to do.
std::optional<fs::path> config_file(const char* name) {
    auto home = dirs::config_home();
    if (!home) return std::nullopt;
    return *home / "quorlin" / name;
}

// Creates the file's folder and writes it atomically; a folder that cannot be made stays silent.
void store_file(const fs::path& file, std::string_view text, const char* failure) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return;
    if (auto r = pellock::write_atomic(file, text); !r) {
        // The format text arrives as a pointer at run time, hence fmt::runtime; it may use one
        // placeholder, for the error message.
        std::fputs(fmt::format(fmt::runtime(failure), r.error().message()).c_str(), stderr);
    }
}

// Keys that are absent keep the defaults of Look, and a theme other than "light" counts as dark.
settings::Look from_config(const config_lines::Config& config) {
    settings::Look look;
    if (auto t = config.get("theme")) look.theme = *t == "light" ? Theme::Light : Theme::Dark;
    if (auto v = config.get("vividness")) {
        // NaN is handled apart because clamp's comparisons are false for it and would let it
        // through. A value of 1.7 becomes 1.0, and text that is no number leaves the default.
        if (auto f = base::parse_f32(*v)) look.vividness = std::isnan(*f) ? 1.0f : std::clamp(*f, 0.0f, 1.0f);
    }
    return look;
}

} // namespace

namespace settings {

std::optional<fs::path> path() { return config_file("settings.cfg"); }

Look load() {
    auto p = path();
    if (!p) return {};
    auto config = config_lines::parse_config(*p);
    if (!config) return {};
    return from_config(*config);
}

std::string print(const Look& look) {
    // Vividness is kept to two decimals, so 0.333 comes back as 0.33 after a store and load.
    return fmt::format("theme {}\nvividness {:.2f}\n", look.theme == Theme::Light ? "light" : "dark", look.vividness);
}

void store(Theme theme, float vividness) {
    auto p = path();
    if (!p) return;
    store_file(*p, print({theme, vividness}), "Could not store settings: {}\n");
}

} // namespace settings

namespace dock_sizes {

std::optional<fs::path> path() {
    return config_file("layout.cfg");
}

// Shares of 0.25 and 0.75 give the line "split 0.25 0.75"; the plain {} prints enough digits for
// parse to recover the same float.
std::string print(const Shares& shares) {
    std::string out;
    for (const auto& split : shares) {
        out += "split";
        for (float s : split)
            out += fmt::format(" {}", s);
        out += '\n';
    }
    return out;
}

Shares parse(std::string_view text) {
    Shares out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto words = base::split_white_space(text.substr(start, end - start));
        // Moves on before the checks below, so `continue` cannot repeat a line; on a last line
        // without a newline it steps past the end and stops the loop.
        start = end + 1;
        if (words.size() < 2 || words.front() != "split") continue;
        std::vector<float> split;
        for (std::size_t i = 1; i < words.size(); ++i) {
            auto value = base::parse_f32(words[i]);
            if (!value || !std::isfinite(*value) || !(*value > 0)) break;
            split.push_back(*value);
        }
        // A line counts only if every word after "split" was accepted. "split 1 x 2" stops at x
        // with one share, and 1 + 1 is not 4, so the whole line is dropped.
        if (split.size() + 1 == words.size()) out.push_back(std::move(split));
    }
    return out;
}

Shares load() {
    auto p = path();
    if (!p) return {};
    auto text = base::read_file(*p, std::size_t{1} << 20);
    // Text that is not valid UTF-8 is treated like an unreadable file and never reaches parse.
    if (!text || !base::is_valid_utf8(*text)) return {};
    return parse(*text);
}

void store(const Shares& shares) {
    auto p = path();
    if (!p) return;
    store_file(*p, print(shares), "Could not store the dock's sizes: {}\n");
}

} // namespace dock_sizes

namespace projects {

std::optional<fs::path> path() { return config_file("projects.cfg"); }

Known load() {
    auto p = path();
    if (!p) return {};
    auto text = base::read_file(*p, std::size_t{16} << 20);
    if (!text || !base::is_valid_utf8(*text)) return {};
    return parse(*text);
}

void store(const Known& known) {
    auto p = path();
    if (!p) return;
    store_file(*p, print(known), "Could not store the project list: {}\n");
}

} // namespace projects
} // namespace quorlin
