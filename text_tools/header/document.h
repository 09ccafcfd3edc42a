// Header documents: UTF-8 text in which lines beginning with "#" open nested sections (one "#" per
// level) and every other non-blank line is a key and value split at its first space. The reader
// never fails; writing normalises the text (line feeds, one empty line after each header, one
// space after the hashes, blank lines dropped), so a read-write cycle is stable from the second
// round on. Nodes are addressed by index paths: the empty path is the document itself, [i] its
// i-th top-level section, [i, j] that section's j-th child, and so on.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "documents/shared_list.h"

namespace header_editor::document {

using IndexPath = std::vector<std::size_t>;

// Sections deeper than this are refused like a skipped level, so that no file can nest the tree
// deep enough to exhaust the stack of the recursive writer, copies and the tree view.
inline constexpr std::size_t max_depth = 256;

// A key and its value, held in one string (the key's bytes, then the value's): an entry of a dozen
// bytes of text then lives inside the string itself, where two strings took 64 bytes for it.
class Entry {
  public:
    Entry() = default;
    Entry(std::string_view key, std::string_view value) : text_(key), split_(key.size()) { text_ += value; }

    [[nodiscard]] std::string_view key() const { return std::string_view(text_).substr(0, split_); }
    [[nodiscard]] std::string_view value() const { return std::string_view(text_).substr(split_); }
    void set_key(std::string_view key) {
        text_.replace(0, split_, key);
        split_ = key.size();
    }
    void set_value(std::string_view value) { text_.replace(split_, std::string::npos, value); }

    friend bool operator==(const Entry&, const Entry&) = default;

  private:
    std::string text_;
    std::size_t split_ = 0;
};

// Sections are held in shared lists: a copy of a document (each undo step) shares every section
// with it, and an edit copies only the sections on the path to what it changes.
struct Section {
    std::string name;
    std::vector<Entry> entries;
    pellock::SharedList<Section> children;
    friend bool operator==(const Section&, const Section&) = default;
};

// The text given to `load` is not valid UTF-8.
struct Utf8Error {
    friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

struct Document {
    std::vector<Entry> entries;    // before the first header
    pellock::SharedList<Section> sections; // top level

    using Error = Utf8Error;
    // Saved in the line ending of the file it was read from.
    static constexpr bool keeps_line_ending = true;

    // Any text; rejected headers are reported on standard error and dropped.
    [[nodiscard]] static Document from_string(std::string_view text);
    // The written form.
    [[nodiscard]] std::string to_string() const;

    // pellock::FileFormat
    [[nodiscard]] static std::expected<Document, Utf8Error> load(std::string_view bytes,
                                                                 const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const { return to_string(); }
    [[nodiscard]] static std::optional<Document> merge(std::string_view base, std::string_view ours,
                                                       std::string_view theirs,
                                                       const std::optional<std::filesystem::path>& path);

    // The node's entries, or none when the path does not resolve (the empty path: the document's).
    [[nodiscard]] std::vector<Entry>* entries_at(std::span<const std::size_t> path);
    // The node's child sections (the empty path: the top level), or none.
    [[nodiscard]] pellock::SharedList<Section>* children_at(std::span<const std::size_t> path);
    [[nodiscard]] Section* section_at(std::span<const std::size_t> path);

    // Takes the section at `from` out and inserts it among the children of the node `target`
    // named before the move, at `index` (counted before the removal). Refused moves change nothing.
    void move_section(std::span<const std::size_t> from, std::span<const std::size_t> target, std::size_t index);
    // Exchanges two sections that are not on one line of descent.
    void swap_sections(std::span<const std::size_t> a, std::span<const std::size_t> b);
    // Removes the section; its children take its place and its entries join the parent's.
    void dissolve_section(std::span<const std::size_t> path);
    // Removes the section with its subtree; false when the path does not resolve or is empty.
    bool remove_section(std::span<const std::size_t> path);

    friend bool operator==(const Document&, const Document&) = default;
};

// Appends one section at `depth` (1 for the top level) with its subtree to `out`.
void write_section(std::string& out, const Section& section, std::size_t depth);

} // namespace header_editor::document

template <> struct fmt::formatter<header_editor::document::Utf8Error> : fmt::formatter<std::string_view> {
    template <class Ctx> auto format(const header_editor::document::Utf8Error&, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format("invalid UTF-8", ctx);
    }
};
