// The "# Meta" block of a section document: "@title" and "@author" directives and the "## Tags"
// and "## Description" subsections.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "section_format/grammar.h"
#include "section_format/parse_error.h"

namespace section_format::meta {

class MetaError {
public:
    enum class Kind {
        EmptyValue,        // "meta '@{}' needs a value"
        UnknownDirective,  // "unknown meta directive '@{}'"
        NotADirective,     // "expected a '@directive value' line, got '{}'"
        UnknownSubsection, // "unknown meta subsection '## {}'"
    };

    MetaError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] std::string message() const;

private:
    Kind kind_;
    std::string text_;
};

struct Meta {
    std::optional<std::string> title;
    std::optional<std::string> author;
    // The "## Description" lines joined with LF; present (maybe empty) whenever the block was read.
    std::optional<std::string> description;
    std::vector<std::string> tags;

    [[nodiscard]] bool empty() const { return !title && !author && !description && tags.empty(); }

    // Errors are MetaError values wrapped in ParseError::InSection (no line number).
    [[nodiscard]] static std::expected<Meta, ParseError> from_block(std::span<const std::string_view> lines,
                                                                    std::span<const Instance> children);

    // Appends the block, or nothing when the meta is empty.
    void serialize(std::string& out) const;

    friend bool operator==(const Meta&, const Meta&) = default;
};

} // namespace section_format::meta
