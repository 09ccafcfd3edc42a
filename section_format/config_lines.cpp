/*
 * Reads two line-based text formats into maps, from a text loaded whole. parse_config follows the
 * open headers and stores each content line under their joined names in a Config, which pairs a
 * vector in file order with a hash index of positions. file_to_key_value_map knows no headers and
 * fills an unordered map. Both refuse invalid UTF-8 and repeated keys, and a failure discards all
 * entries read so far: the line callback records it in a local, which becomes the result after the
 * walk.
 */
#include "section_format/config_lines.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "section_format/header_lines.h"
#include "section_format/line_file.h"

namespace config_lines {

std::string Error::message() const {
    switch (kind_) {
    case Kind::FileOpen: return "Failed to open the configuration file";
    case Kind::SubheaderWithoutHeader: return "Subheader found without a corresponding header";
    case Kind::MultipleValues: return fmt::format("Multiple values found for key: {}", key_);
    case Kind::InputIssues: return "Input issues";
    }
    return {};
}

std::optional<std::string_view> Config::get(std::string_view key) const {
    auto it = index_.find(std::string(key));
    if (it == index_.end()) return std::nullopt;
    // The view points into entries_, so a later insert that moves the strings can leave it
    // dangling.
    return std::string_view(entries_[it->second].second);
}

bool Config::insert(std::string key, std::string value) {
    if (index_.contains(key)) return false;
    // The size before the append is the new entry's position, so this runs first; it copies the
    // key because the next line moves it away.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    return true;
}

std::expected<Config, Error> parse_config(const std::filesystem::path& path) {
    using section_format::detail::FileFailure;
    auto text = section_format::detail::read_text_file(path, max_file_bytes);
    if (!text) {
        return std::unexpected(Error(text.error() == FileFailure::Open ? Error::Kind::FileOpen
                                                                       : Error::Kind::InputIssues));
    }
    Config config;
    header_lines::Parser parser;
    std::string prefix;
    std::optional<Error> failure;
    section_format::detail::for_each_line(*text, [&](std::string_view line) {
        if (!base::is_valid_utf8(line)) {
            failure = Error(Error::Kind::InputIssues);
            return false;
        }
        auto kind = parser.line(line);
        if (!kind) {
            failure = Error(Error::Kind::SubheaderWithoutHeader);
            return false;
        }
        if (std::holds_alternative<header_lines::Header>(*kind)) {
            // Rebuilt rather than extended, since a new header may also close earlier ones. Before
            // any header the prefix is empty and keys are stored bare.
            prefix.clear();
            for (const auto& name : parser.path) {
                prefix += name;
                prefix += ':';
            }
            return true;
        }
        std::string_view content = base::trim(line);
        if (content.empty()) return true;
        auto [key, value] = base::split_first_white_space(content);
        std::string full = prefix;
        full += key;
        // Checked ahead of insert, which would consume the key the error has to carry.
        if (config.contains(full)) {
            failure = Error(Error::Kind::MultipleValues, std::move(full));
            return false;
        }
        config.insert(std::move(full), std::string(value));
        return true;
    });
    if (failure) return std::unexpected(std::move(*failure));
    return config;
}

} // namespace config_lines

namespace key_values {

std::expected<std::unordered_map<std::string, std::string>, Error>
file_to_key_value_map(const std::filesystem::path& path) {
    using section_format::detail::FileFailure;
    auto text = section_format::detail::read_text_file(path, config_lines::max_file_bytes);
    if (!text) return std::unexpected(Error{text.error() == FileFailure::Open ? Error::Kind::Open : Error::Kind::Read, {}});
    std::unordered_map<std::string, std::string> map;
    std::optional<Error> failure;
    section_format::detail::for_each_line(*text, [&](std::string_view line) {
        if (!base::is_valid_utf8(line)) {
            failure = Error{Error::Kind::Read, {}};
            return false;
        }
        if (base::trim(line).empty()) return true;
        std::size_t pos = 0;
        while (pos < line.size()) {
            std::size_t at = pos;
            char32_t c = *base::next_char(line, pos);
            // The character starts at `at` and `pos` is already past it, so white space of several
            // bytes is cut out whole. In "a  b c" the cut is at 1: key "a", value "b c" after
            // trimming the second space.
            if (!base::is_white_space(c)) continue;
            std::string key(base::trim(line.substr(0, at)));
            if (map.contains(key)) {
                failure = Error{Error::Kind::DuplicateKey, std::move(key)};
                return false;
            }
            map.emplace(std::move(key), std::string(base::trim(line.substr(pos))));
            return true;
        }
        return true; // no white space: no entry, no error
    });
    if (failure) return std::unexpected(std::move(*failure));
    return map;
}

} // namespace key_values
