// The block grammar of section documents: a text is cut into a preamble (the lines before the
// first header) and top-level blocks, each with its own lines and a tree of nested blocks that
// remember the document line at which their content begins. Also the blank-line rules that every
// writer of the format shares.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "section_format/parse_error.h"

namespace section_format {

// One nested block (level 2 and deeper).
struct Instance {
    std::string name;               // header text, trimmed
    std::vector<std::string> lines; // own content lines, blank edges removed
    std::vector<Instance> children; // blocks one level deeper, in order
    std::size_t first_line = 0;     // 1-based document line of the first kept content line

    friend bool operator==(const Instance&, const Instance&) = default;
};

// One top-level block (level 1): what an unclaimed section keeps of itself.
struct TopLevelBlock {
    std::string name;
    std::vector<std::string> lines;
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

// Prepares `out` for a new block: one blank line after other text, nothing at the start.
void separate(std::string& out);

// Appends the instance and its descendants; depth 0 writes level-2 headers.
void serialize_instance(std::string& out, const Instance& instance, std::size_t depth);

} // namespace section_format
