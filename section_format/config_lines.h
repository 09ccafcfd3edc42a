// Reader of configuration files whose "#" header lines group keys: a key under the headers A and
// B is stored as "A:B:key". Keys keep the order of the file.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace config_lines {

class Error {
public:
    enum class Kind {
        FileOpen,               // "Failed to open the configuration file"
        SubheaderWithoutHeader, // "Subheader found without a corresponding header"
        MultipleValues,         // "Multiple values found for key: {}"
        InputIssues,            // "Input issues"
    };
    explicit Error(Kind kind, std::string key = {}) : kind_(kind), key_(std::move(key)) {}
    [[nodiscard]] Kind kind() const { return kind_; }
    // The full key of MultipleValues; empty otherwise.
    [[nodiscard]] const std::string& key() const { return key_; }
    [[nodiscard]] std::string message() const;

private:
    Kind kind_;
    std::string key_;
};

// An insertion-ordered map from full key to value.
class Config {
public:
    using Entry = std::pair<std::string, std::string>;

    [[nodiscard]] std::optional<std::string_view> get(std::string_view key) const;
    [[nodiscard]] bool contains(std::string_view key) const { return get(key).has_value(); }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] auto begin() const { return entries_.begin(); }
    [[nodiscard]] auto end() const { return entries_.end(); }
    [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

    // False (nothing changed) when the key is present already.
    bool insert(std::string key, std::string value);

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Largest file either reader accepts; a longer one is an input issue.
inline constexpr std::size_t max_file_bytes = std::size_t{64} << 20;

[[nodiscard]] std::expected<Config, Error> parse_config(const std::filesystem::path& path);

} // namespace config_lines

namespace key_values {

// No display texts of its own.
struct Error {
    enum class Kind { Open, Read, DuplicateKey };
    Kind kind;
    std::string key; // the repeated key of DuplicateKey
};

[[nodiscard]] std::expected<std::unordered_map<std::string, std::string>, Error>
file_to_key_value_map(const std::filesystem::path& path);

} // namespace key_values
