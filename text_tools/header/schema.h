// Value schemas: per file extension, what the values of a header document's keys mean (text, several
// lines, a number, a number in a range, a colour, a file path), so that the editor offers a fitting
// widget. A schema is itself a header document, "<ext>.schema" in the folder "header-editor" of the
// configuration base; its entries before the first header map keys to type descriptions
// ("fill color", "width slider 0 10", "texture path"). Nothing is cached: every lookup reads the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace header_editor::schema {

enum class ValueKind : std::uint8_t { Text, Multiline, Number, Slider, Color, Path };

struct ValueType {
    ValueKind kind = ValueKind::Text;
    float min = 0.0f; // Slider only
    float max = 0.0f;

    static ValueType text() { return {}; }
    static ValueType of(ValueKind kind) { return {kind, 0.0f, 0.0f}; }
    static ValueType slider(float min, float max) { return {ValueKind::Slider, min, max}; }
    bool operator==(const ValueType&) const = default;
};

// The configuration base: $XDG_CONFIG_HOME when set and valid UTF-8 (as it is), else $HOME/.config,
// else the relative folder ".config".
[[nodiscard]] std::filesystem::path config_base();
// "<base>/header-editor/<ext>.schema".
[[nodiscard]] std::filesystem::path schema_path(std::string_view ext);

// One type description; its first word decides, anything unknown is Text, a slider without two
// readable bounds is Number.
[[nodiscard]] ValueType parse_type(std::string_view description);

struct Schema {
    std::unordered_map<std::string, ValueType> types; // exact, case-sensitive keys

    // Text for a key the schema does not list.
    [[nodiscard]] ValueType value_type(std::string_view key) const;

    // The schema file of `ext`; empty when it is missing, unreadable or not UTF-8.
    [[nodiscard]] static Schema for_extension(std::string_view ext);
    // The schema of a document path; empty without a path or a UTF-8 extension.
    [[nodiscard]] static Schema for_file(const std::optional<std::filesystem::path>& path);
};

// The schema of a schema file's text: its entries before the first header, a later key winning.
[[nodiscard]] Schema parse(std::string_view text);

// Whether the path has a UTF-8 extension whose schema file exists as a regular file (links followed).
[[nodiscard]] bool handles(const std::filesystem::path& path);

} // namespace header_editor::schema
