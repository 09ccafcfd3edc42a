/*
 * Reads a meta block into a Meta value and prints such a value back as text. from_block handles
 * the directive lines first and the nested blocks second, and stops at the first failure, which it
 * returns through fail as a MetaError wrapped in a ParseError. serialize appends to the caller's
 * string in a fixed order of title, author, description and tags, whatever order they were read
 * in.
 */
#include "section_format/meta.h"

#include "base/unicode.h"

namespace section_format::meta {

std::string MetaError::message() const {
    switch (kind_) {
    case Kind::EmptyValue: return fmt::format("meta '@{}' needs a value", text_);
    case Kind::UnknownDirective: return fmt::format("unknown meta directive '@{}'", text_);
    case Kind::NotADirective: return fmt::format("expected a '@directive value' line, got '{}'", text_);
    case Kind::UnknownSubsection: return fmt::format("unknown meta subsection '## {}'", text_);
    }
    // Each enumerator returns above, so this is reached only when kind_ holds a value outside the
    // enumeration.
    return {};
}

namespace {

// Copies the text, because the error outlives the line views it was cut from.
ParseError fail(MetaError::Kind kind, std::string_view text) {
    return ParseError::in_section(MetaError(kind, std::string(text)));
}

// The directive name runs to the first white-space character; the value is what follows that
// character with leading white space removed. No white space at all means no value.
struct Directive {
    // Both views point into the string given to split_directive and are valid only as long as it
    // is.
    std::string_view name;
    std::string_view value;
};

Directive split_directive(std::string_view body) {
    std::size_t pos = 0;
    while (pos < body.size()) {
        // Keeps the start of the character, since next_char moves pos past it. For "title My Doc"
        // the white space is at 5 and pos becomes 6, which gives "title" and "My Doc".
        std::size_t at = pos;
        char32_t c = *base::next_char(body, pos);
        if (base::is_white_space(c)) return {body.substr(0, at), base::trim_start(body.substr(pos))};
    }
    return {body, {}};
}

} // namespace

std::expected<Meta, ParseError> Meta::from_block(std::span<const std::string_view> lines,
                                                 std::span<const Instance> children) {
    Meta meta;
    for (const auto& raw : lines) {
        std::string_view line = base::trim(raw);
        if (line.empty()) continue;
        if (line.front() != '@') return std::unexpected(fail(MetaError::Kind::NotADirective, line));
        auto [name, value] = split_directive(line.substr(1));
        // Tested before the name, so an unknown directive without a value reports EmptyValue, and
        // so does a lone "@", with an empty name.
        if (value.empty()) return std::unexpected(fail(MetaError::Kind::EmptyValue, name));
        if (name == "title") {
            // A repeated directive replaces the earlier value.
            meta.title = std::string(value);
        } else if (name == "author") {
            meta.author = std::string(value);
        } else {
            return std::unexpected(fail(MetaError::Kind::UnknownDirective, name));
        }
    }
    for (const auto& child : children) {
        if (child.name == "Tags") {
            // A second Tags block replaces the tags of the first instead of adding to them.
            meta.tags.clear();
            for (const auto& line : child.lines) {
                std::string_view tag = base::trim(line);
                if (!tag.empty()) meta.tags.emplace_back(tag);
            }
        } else if (child.name == "Description") {
            std::string text;
            for (std::size_t i = 0; i < child.lines.size(); ++i) {
                // LF goes between lines and not after the last, so serialize can add the final one
                // itself. Lines are joined untrimmed, and a block without lines gives an empty but
                // present description.
                if (i) text += '\n';
                text += child.lines[i];
            }
            meta.description = std::move(text);
        } else {
            return std::unexpected(fail(MetaError::Kind::UnknownSubsection, child.name));
        }
    }
    return meta;
}

void Meta::serialize(std::string& out) const {
    if (empty()) return;
    separate(out);
    out += "# Meta\n";
    if (title || author) {
        out += '\n';
        if (title) out += fmt::format("@title {}\n", *title);
        if (author) out += fmt::format("@author {}\n", *author);
    }
    if (description) {
        separate(out);
        out += "## Description\n\n";
        std::string_view rest = *description;
        while (true) {
            std::size_t lf = rest.find('\n');
            // Without a further LF, lf is npos and substr takes all that is left. The loop tests
            // for the end after writing, so an empty description still prints one empty line.
            out += rest.substr(0, lf);
            out += '\n';
            if (lf == std::string_view::npos) break;
            rest.remove_prefix(lf + 1);
        }
    }
    if (!tags.empty()) {
        separate(out);
        out += "## Tags\n\n";
        for (const auto& tag : tags) {
            // Tags are read trimmed, so a blank before one that starts with "#" keeps it from
            // reading as a heading and costs nothing on reading.
            if (tag.starts_with('#')) out += ' ';
            out += tag;
            out += '\n';
        }
    }
}

} // namespace section_format::meta
