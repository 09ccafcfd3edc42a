// The block grammar of section documents: a text is cut into a preamble (the lines before the
// first header) and top-level blocks, each with its own lines and a tree of nested blocks that
// remember the document line at which their content begins. Also the blank-line rules that every
// writer of the format shares.
#pragma once

#include <cstddef>
#include <expected>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "section_format/parse_error.h"

namespace section_format {

// The content lines of one block, read-only. A parse keeps one copy of the text and one view per
// line, shared by every block it makes, so a block's lines cost no allocation of their own; each
// block keeps that shared text alive, also when it is moved into another document or copied.
// Lines made from strings get a text of their own.
class BlockLines {
public:
    using value_type = std::string_view;
    using const_iterator = const std::string_view*;
    using iterator = const_iterator;
    using size_type = std::size_t;

    BlockLines() = default;
    BlockLines(std::initializer_list<std::string_view> lines)
        : BlockLines(std::span(lines.begin(), lines.size())) {}
    explicit BlockLines(std::span<const std::string_view> lines);
    explicit BlockLines(std::span<const std::string> lines);
    // Lines [first, first + count) of views that `keep` holds alive.
    BlockLines(std::shared_ptr<const void> keep, const std::string_view* first, std::size_t count)
        : keep_(std::move(keep)), first_(first), count_(count) {}

    [[nodiscard]] const_iterator begin() const { return first_; }
    [[nodiscard]] const_iterator end() const { return first_ + count_; }
    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    [[nodiscard]] std::string_view operator[](std::size_t i) const { return first_[i]; }
    [[nodiscard]] std::string_view front() const { return first_[0]; }
    [[nodiscard]] std::string_view back() const { return first_[count_ - 1]; }
    [[nodiscard]] const std::string_view* data() const { return first_; }
    [[nodiscard]] std::span<const std::string_view> view() const { return {first_, count_}; }
    operator std::span<const std::string_view>() const { return view(); }
    // Owned copies, for readers that keep the lines as strings.
    [[nodiscard]] std::vector<std::string> strings() const { return {begin(), end()}; }

    // Narrowing only: the text stays shared.
    void remove_prefix(std::size_t n) {
        first_ += n;
        count_ -= n;
    }
    void remove_suffix(std::size_t n) { count_ -= n; }
    void pop_back() { --count_; }

    friend bool operator==(const BlockLines& a, const BlockLines& b) { return same(a.view(), b.view()); }
    friend bool operator==(const BlockLines& a, const std::vector<std::string>& b) {
        return same(a.view(), b);
    }

private:
    template <class A, class B> static bool same(const A& a, const B& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::string_view(a[i]) != std::string_view(b[i])) return false;
        return true;
    }

    std::shared_ptr<const void> keep_;
    const std::string_view* first_ = nullptr;
    std::size_t count_ = 0;
};

// One nested block (level 2 and deeper).
struct Instance {
    std::string name;               // header text, trimmed
    BlockLines lines;               // own content lines, blank edges removed
    std::vector<Instance> children; // blocks one level deeper, in order
    std::size_t first_line = 0;     // 1-based document line of the first kept content line

    friend bool operator==(const Instance&, const Instance&) = default;
};

// One top-level block (level 1): what an unclaimed section keeps of itself.
struct TopLevelBlock {
    std::string name;
    BlockLines lines;
    std::vector<Instance> children;

    friend bool operator==(const TopLevelBlock&, const TopLevelBlock&) = default;
};
using UnknownSection = TopLevelBlock;

struct SplitDocument {
    std::vector<std::string> preamble; // exactly as read, blank lines included
    std::vector<TopLevelBlock> blocks;
};

// Lines cut at LF; a CR before the LF goes with it; a final piece without LF is a line.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

// True when nothing is left after trimming white space at both ends.
[[nodiscard]] bool is_blank(std::string_view line);

// Fails only with SubheaderWithoutHeader (a skipped level or a subheader before any header).
[[nodiscard]] std::expected<SplitDocument, ParseError> split_document(std::string_view text);

// Removes blank lines at both ends of the instance and all its descendants, adjusting first_line.
void trim_blank_edges(Instance& instance);

// The strict preamble rule: every non-blank line must begin with "@" after leading white space.
[[nodiscard]] std::expected<void, ParseError> reject_stray_meta(std::span<const std::string> preamble);

// Reserves room for about `bytes` of printed text; a large buffer asks for huge pages, as the
// parse's own copy of the text does.
void reserve_print(std::string& out, std::size_t bytes);

// Prepares `out` for a new block: one blank line after other text, nothing at the start.
void separate(std::string& out);

// Appends the instance and its descendants; depth 0 writes level-2 headers.
void serialize_instance(std::string& out, const Instance& instance, std::size_t depth);

} // namespace section_format
