/*
 * Finds the value schema for a document path and answers which type a key's values have.
 * Schema::for_file reduces the path to its extension, for_extension reads the file that
 * schema_path builds from it, and parse sends the text through the header document reader and each
 * entry's value through parse_type. A path, extension or file that cannot be used ends in an empty
 * schema, under which value_type answers Text for any key.
 */
#include "text_tools/header/schema.h"

#include "text_tools/header/document.h"

#include "base/files.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/unicode.h"

#include <cstdlib>
#include <system_error>

namespace header_editor::schema {

namespace {

// Schema files are a few lines; anything near this is not one.
constexpr std::size_t schema_read_cap = std::size_t{16} << 20;

std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !base::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> utf8_extension(const std::filesystem::path& path) {
    std::optional<std::string> ext = base::extension(path);
    if (!ext || !base::is_valid_utf8(*ext)) return std::nullopt;
    return ext;
}

} // namespace

std::filesystem::path config_base() {
    if (auto xdg = utf8_env("XDG_CONFIG_HOME")) return std::filesystem::path(*xdg);
    if (auto home = utf8_env("HOME")) return std::filesystem::path(*home) / ".config";
    return ".config";
}

std::filesystem::path schema_path(std::string_view ext) {
    return config_base() / "header-editor" / (std::string(ext) + ".schema");
}

ValueType parse_type(std::string_view description) {
    const std::vector<std::string_view> words = base::split_white_space(description);
    if (words.empty()) return ValueType::text();
    const std::string_view first = words[0];
    if (first == "path") return ValueType::of(ValueKind::Path);
    if (first == "color") return ValueType::of(ValueKind::Color);
    if (first == "number") return ValueType::of(ValueKind::Number);
    if (first == "multiline") return ValueType::of(ValueKind::Multiline);
    if (first == "slider") {
        // For "slider 0 10" the bounds are words 1 and 2, giving 0 and 10. "slider 5" has no third
        // word, so max stays none and the type falls back to Number.
        std::optional<float> min = words.size() > 1 ? base::parse_f32(words[1]) : std::nullopt;
        std::optional<float> max = words.size() > 2 ? base::parse_f32(words[2]) : std::nullopt;
        if (!min || !max) return ValueType::of(ValueKind::Number);
        return ValueType::slider(*min, *max);
    }
    return ValueType::text();
}

Schema parse(std::string_view text) {
    Schema schema;
    // The document reader splits "width slider 0 10" at its first space, so the key is "width" and
    // parse_type gets "slider 0 10".
    for (const document::Entry& entry : document::Document::from_string(text).entries) {
        schema.types.insert_or_assign(std::string(entry.key()), parse_type(entry.value()));
    }
    return schema;
}

ValueType Schema::value_type(std::string_view key) const {
    // The map hashes std::string keys only, so the view is copied for the lookup.
    auto found = types.find(std::string(key));
    return found == types.end() ? ValueType::text() : found->second;
}

Schema Schema::for_extension(std::string_view ext) {
    auto text = base::read_file(schema_path(ext), schema_read_cap);
    if (!text || !base::is_valid_utf8(*text)) return {};
    return parse(*text);
}

Schema Schema::for_file(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    std::optional<std::string> ext = utf8_extension(*path);
    if (!ext) return {};
    return for_extension(*ext);
}

bool handles(const std::filesystem::path& path) {
    std::optional<std::string> ext = utf8_extension(path);
    if (!ext) return false;
    // With an error code the check does not throw; a status that cannot be read counts as no
    // schema.
    std::error_code ec;
    return std::filesystem::is_regular_file(schema_path(*ext), ec);
}

} // namespace header_editor::schema
