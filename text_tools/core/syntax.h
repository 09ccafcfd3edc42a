// Syntax colouring from per-user definition files ("<config>/brennic/syntax/*.brennic"): which
// extensions a definition covers, its comment and string delimiters, keywords and type names, and
// the one-pass tokenizer that turns a text into classified byte ranges. Nothing is built in.
#pragma once

#include "section_format/config_lines.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace brennic_core::syntax {

enum class Class : int { Comment = 0, String = 1, Keyword = 2, Type = 3, Number = 4 };

struct Block {
    std::string open;
    std::string close;
    bool nested = false;
};

struct Span {
    std::size_t start = 0; // bytes, half-open
    std::size_t end = 0;
    Class kind = Class::Comment;
    bool operator==(const Span&) const = default;
};

struct SyntaxError {
    struct Read {
        key_values::Error error;
    };
    struct Invalid {
        std::string key;
    };
    std::variant<Read, Invalid> error;
};

struct Syntax {
    std::vector<std::string> extensions;
    std::optional<std::string> line_comment; // never empty: an empty marker is dropped when loading
    std::optional<Block> block_comment;
    std::optional<char32_t> quote;
    std::optional<char32_t> escape;
    std::unordered_set<std::string> keywords;
    std::unordered_set<std::string> types;

    [[nodiscard]] static std::expected<Syntax, SyntaxError> load(const std::filesystem::path& path);
    // Ascending, non-overlapping spans of the whole text.
    [[nodiscard]] std::vector<Span> spans(std::string_view text) const;
};

// "<base>/brennic/syntax", the base being $XDG_CONFIG_HOME whenever set, else $HOME/.config.
[[nodiscard]] std::optional<std::filesystem::path> directory();
// The first definition in listing order whose extensions hold the path's extension exactly.
[[nodiscard]] std::optional<Syntax> for_path(const std::filesystem::path& path);

} // namespace brennic_core::syntax
