// The Dialog tool's form of one dialog script: the file's lines, which are the only thing an edit
// changes and the only thing written back, and a structure rebuilt from them after every change:
// boxes of rows under a tree of header sections. Its own reading never fails, so any file can be
// shown and kept; the strict reader checks the saved file separately (`validate`).
#pragma once

#include "dialog/dialog_editor/line.h"
#include "documents/history.h"
#include "documents/store.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dialog_editor::document {

// Indices from the document root: [] the preamble, [i] top-level section i, [i, j] its child j.
using SectionPath = std::vector<std::size_t>;

struct BlockPart {
    enum Kind : std::uint8_t { Speaker, Content, Event };
    Kind kind;
    Line text; // the whole line, shared with the document's lines

    friend bool operator==(const BlockPart&, const BlockPart&) = default;
};

// Leading U+0020 spaces divided by two.
[[nodiscard]] std::size_t event_depth(std::string_view line);

struct Block {
    // The box's rows, held by the document in one list for all boxes: valid while the structure is.
    std::span<BlockPart> parts;
    std::size_t start = 0;
    // One past the box's last line: its rows are consecutive lines.
    [[nodiscard]] std::size_t end() const { return start + parts.size(); }

    [[nodiscard]] std::optional<std::string> speaker_name() const;
    [[nodiscard]] std::optional<std::string> row_text(std::size_t i) const;
    [[nodiscard]] std::size_t subtree_end(std::size_t i) const;
    [[nodiscard]] std::optional<std::string> event_path(std::size_t i) const;
    // The non-group event a row at `depth` inserted at row i would nest under: (line, row text).
    [[nodiscard]] std::optional<std::pair<std::size_t, std::string>> group_above(std::size_t i, std::size_t depth) const;
    [[nodiscard]] bool has_speaker_row() const { return !parts.empty() && parts[0].kind == BlockPart::Speaker; }
    [[nodiscard]] bool is_event(std::size_t i) const { return i < parts.size() && parts[i].kind == BlockPart::Event; }
    [[nodiscard]] std::size_t depth(std::size_t i) const { return i < parts.size() ? event_depth(parts[i].text) : 0; }

    friend bool operator==(const Block& a, const Block& b) {
        return a.start == b.start && std::ranges::equal(a.parts, b.parts);
    }
};

// The boxes of one place (the preamble or a section), held by the document in one list for all
// places in line order: valid while the structure is. Read as a list of boxes.
class Blocks {
  public:
    Blocks() = default;
    [[nodiscard]] std::size_t size() const { return all_.size(); }
    [[nodiscard]] bool empty() const { return all_.empty(); }
    [[nodiscard]] const Block& operator[](std::size_t i) const { return all_[i]; }
    [[nodiscard]] const Block& back() const { return all_.back(); }
    [[nodiscard]] auto begin() const { return std::span<const Block>(all_).begin(); }
    [[nodiscard]] auto end() const { return std::span<const Block>(all_).end(); }
    operator std::span<const Block>() const { return all_; }
    friend bool operator==(const Blocks& a, const Blocks& b) { return std::ranges::equal(a.all_, b.all_); }

  private:
    friend class Document;
    explicit Blocks(std::span<Block> all) : all_(all) {}
    std::span<Block> all_;
};

// A section's name: the part of its header line after the "#" characters, trimmed, kept as a
// place in that line, which it shares. (A header line of 4 GiB or more names a shorter part.)
class SectionName {
  public:
    SectionName() = default;
    SectionName(const Line& header, std::string_view name)
        : line_(header), from_(name.empty() ? 0 : static_cast<std::uint32_t>(name.data() - header.data())),
          size_(static_cast<std::uint32_t>(name.size())) {}
    [[nodiscard]] std::string_view view() const { return line_.view().substr(from_, size_); }
    operator std::string_view() const { return view(); }
    friend bool operator==(const SectionName& a, const SectionName& b) { return a.view() == b.view(); }
    template <class S>
        requires(std::convertible_to<const S&, std::string_view> && !std::same_as<S, SectionName>)
    friend bool operator==(const SectionName& a, const S& b) {
        return a.view() == std::string_view(b);
    }

  private:
    Line line_;
    std::uint32_t from_ = 0, size_ = 0;
};

struct Section {
    SectionName name;
    Blocks blocks;
    std::vector<Section> children;
    std::size_t line = 0;
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const Section&, const Section&) = default;
};

struct EventValue {
    struct Value {
        std::string text;
        friend bool operator==(const Value&, const Value&) = default;
    };
    struct Default {
        friend bool operator==(const Default&, const Default&) = default;
    };
    struct Colon {
        friend bool operator==(const Colon&, const Colon&) = default;
    };
    std::variant<Value, Default, Colon> kind;
    friend bool operator==(const EventValue&, const EventValue&) = default;
};

[[nodiscard]] std::string event_head(std::string_view text);
[[nodiscard]] std::string event_line(std::size_t depth, std::string_view text);
[[nodiscard]] std::string join_event(std::string_view name, const EventValue& value);
[[nodiscard]] std::pair<std::string, EventValue> split_event(std::string_view text);
[[nodiscard]] std::string content_line(std::string_view text);
void shift_headers(std::span<std::string> lines, std::int64_t delta);
[[nodiscard]] bool is_blank(std::string_view line);

// Where the edits since `track_edits` lie: the first `prefix` and the last `suffix` lines are as
// they were.
struct LineSpan {
    std::size_t prefix = 0, suffix = 0;
};

// The text of a file that is not UTF-8.
struct LoadError {
    std::string message;
};

class Document {
  public:
    using Error = LoadError;
    // Saved in the line ending of the file it was read from. A CRLF script is held without its
    // "\r"s, unless a line ends in one of its own: then its lines are held whole, and only the
    // lines typed since get theirs.
    static constexpr bool keeps_line_ending = true;
    static constexpr bool stores_line_ends = true;
    // The saved bytes are printed from the history when a disk check needs them, not kept.
    static constexpr bool saved_from_history = true;

    std::vector<Line> lines;
    Blocks blocks;
    std::vector<Section> sections;
    bool final_newline = false;

    Document() = default;
    // A copy's boxes refer to its own rows.
    Document(const Document& other);
    Document& operator=(const Document& other) { return *this = Document(other); }
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    [[nodiscard]] static Document from_source(std::string_view text);
    [[nodiscard]] static std::expected<Document, LoadError> load(std::string_view bytes,
                                                                 const std::optional<std::filesystem::path>& path);
    // Three-way, line by line: a change on one side only is taken; the sides conflict (none) where
    // they change the same lines differently.
    [[nodiscard]] static std::optional<Document> merge(std::string_view base, std::string_view ours,
                                                       std::string_view theirs,
                                                       const std::optional<std::filesystem::path>& path);
    // The lines joined with "\n", with the final "\n" the text had: printed only when a reader
    // needs the bytes (a save, another pane), so a keystroke changes its own line alone.
    [[nodiscard]] std::string store() const;
    // Changes whenever an event row may have changed (every rescan, every retyped event row), and
    // only then; a copy keeps it. What is derived from the event rows alone is still valid while
    // it stays the same.
    [[nodiscard]] std::uint64_t events_stamp() const { return events_stamp_; }
    // Builds the structure again after the lines were changed directly.
    void rescan();
    // The edits from now on note where they lie, for an undo step made from that place alone.
    void track_edits() {
        touched_.reset();
        untracked_ = false;
    }
    // Where the edits since `track_edits` lie; nothing when one of them changed lines directly
    // (then the whole document is compared).
    [[nodiscard]] std::optional<LineSpan> tracked() const {
        if (untracked_) return std::nullopt;
        return touched_.value_or(LineSpan{lines.size(), 0});
    }
    // The stored form's change since the store entry was given it (`published`), as the lines the
    // edits since then touched; nothing when the document does not know (a copy, a rescan) or the
    // change reaches the last line, whose line break is the final one.
    [[nodiscard]] std::optional<pellock::store::StoredChange> change_since_published() const;
    void published(std::size_t stored_size) {
        published_ = Published{};
        published_.known = true;
        published_.size = stored_size;
    }
    // The strict reader's first error on the file, as text; nothing when it is accepted.
    [[nodiscard]] static std::optional<std::string> validate(const std::filesystem::path& path);
    [[nodiscard]] std::vector<std::string> span(std::size_t start, std::size_t end) const;
    [[nodiscard]] std::vector<std::pair<std::string, std::size_t>> cast() const;

    // Addressing; null when the path or index does not fit.
    [[nodiscard]] const Blocks* blocks_at(std::span<const std::size_t> path) const;
    [[nodiscard]] const Section* section_at(std::span<const std::size_t> path) const;
    [[nodiscard]] const Block* block_at(std::span<const std::size_t> path, std::size_t box) const;

    // Edits (actions.cpp). An address that does not fit changes nothing and does not rescan.
    void insert_lines(std::size_t at, std::vector<std::string> new_lines);
    void open_group(const std::optional<std::pair<std::size_t, std::string>>& group, std::size_t depth);
    void set_speaker(std::span<const std::size_t> path, std::size_t box, std::string_view name);
    void set_content(std::span<const std::size_t> path, std::size_t box, std::size_t row, std::string_view text);
    void split_content_line(std::span<const std::size_t> path, std::size_t box, std::size_t row, std::size_t position);
    void join_content_line(std::span<const std::size_t> path, std::size_t box, std::size_t row);
    void insert_content_line(std::span<const std::size_t> path, std::size_t box, std::size_t row, std::string_view text);
    void remove_content_line(std::span<const std::size_t> path, std::size_t box, std::size_t row);
    void insert_event_line(std::span<const std::size_t> path, std::size_t box, std::size_t row, std::string_view text,
                           std::size_t depth);
    void set_event_depth(std::span<const std::size_t> path, std::size_t box, std::size_t row, std::size_t depth);
    void break_block(std::span<const std::size_t> path, std::size_t box, std::size_t row, std::string_view name);
    std::pair<bool, std::size_t> move_unit(std::span<const std::size_t> path, std::size_t box, std::size_t row,
                                           bool down);
    void move_block(std::span<const std::size_t> path, std::size_t box, bool down);
    void remove_block(std::span<const std::size_t> path, std::size_t box);
    bool merge_block(std::span<const std::size_t> path, std::size_t box);
    std::optional<std::size_t> insert_block(std::span<const std::size_t> path, std::size_t index,
                                            std::string_view name, std::string_view text);
    void insert_section(std::span<const std::size_t> parent, std::size_t index);
    void delete_section(std::span<const std::size_t> path);
    void dissolve_section(std::span<const std::size_t> path);
    void move_section(std::span<const std::size_t> path, std::span<const std::size_t> parent, std::size_t index);
    void swap_sections(std::span<const std::size_t> a, std::span<const std::size_t> b);
    void rename_section(std::span<const std::size_t> path, std::string_view name);

    friend bool operator==(const Document& a, const Document& b) {
        return a.lines == b.lines && a.final_newline == b.final_newline;
    }

    // Replaces lines from `start` by as many others when that leaves the structure as it was,
    // updating the rows in place; false (and nothing changed) otherwise.
    [[nodiscard]] bool retext(std::size_t start, std::span<const Line> with);

  private:
    friend struct pellock::history::Steps<Document>;
    void replace_lines(std::size_t start, std::size_t end, std::vector<std::string> with);
    // The lines changed within `here` (unchanged before `prefix` and in the last `suffix`), or
    // anywhere (`lines_changed`).
    void lines_changed_within(LineSpan here);
    void lines_changed();
    [[nodiscard]] BlockPart* part_at(std::size_t line);
    // The structure from the lines, which `rescan` builds for lines changed directly.
    void scan();

    // The rows of every box in line order, which the boxes' `parts` refer to, and the boxes of
    // every place in line order, which the places' `blocks` refer to.
    std::vector<BlockPart> rows_;
    std::vector<Block> boxes_;
    std::size_t scanned_lines_ = 0; // the line count of the last scan
    // The undo history's copy keeps the lines alone: the structure is built again when it becomes
    // the document (`Steps::restore`).
    bool lines_only_ = false;
    std::uint64_t events_stamp_ = 0;
    std::optional<LineSpan> touched_;
    bool untracked_ = false;
    // What the store entry was last given: its size, and where the lines changed since. A copy is
    // not the document that was published, so it does not know.
    struct Published {
        bool known = false;
        std::size_t size = 0;
        std::optional<LineSpan> changed;
        Published() = default;
        Published(const Published&) {}
        Published(Published&&) = default;
        Published& operator=(const Published&) { return *this = Published(); }
        Published& operator=(Published&&) = default;
    };
    Published published_;
};

// The do-nothing parameter and change types that make the strict reader check structure only.
struct EmptyContext {};
struct EmptyDialogParameter {
    [[nodiscard]] static std::optional<EmptyDialogParameter> create(std::string_view, EmptyContext&) { return std::nullopt; }
    friend bool operator==(const EmptyDialogParameter&, const EmptyDialogParameter&) = default;
};
struct EmptyDialogChange {
    [[nodiscard]] static EmptyDialogChange value_change(const EmptyDialogParameter&, std::string_view, EmptyContext&) {
        return {};
    }
};

// An undo step between two documents: the run of lines that differs, so that a keystroke in a
// large script costs its own line, not a copy of the script.
struct LineStep {
    std::size_t prefix = 0;
    std::vector<Line> removed;
    std::vector<Line> inserted;
    bool newline_before = false;
    bool newline_after = false;
};

} // namespace dialog_editor::document

template <> struct std::hash<dialog_editor::document::EmptyDialogParameter> {
    std::size_t operator()(const dialog_editor::document::EmptyDialogParameter&) const { return 0; }
};

template <> struct pellock::history::Steps<dialog_editor::document::Document> {
    using Step = dialog_editor::document::LineStep;
    using Hint = dialog_editor::document::LineSpan;
    static Step make(const dialog_editor::document::Document& from, const dialog_editor::document::Document& to);
    static Step make(const dialog_editor::document::Document& from, const dialog_editor::document::Document& to,
                     const Hint& hint);
    static bool widen(Hint& into, const Hint& more);
    static void forward(dialog_editor::document::Document& value, const Step& step);
    static void backward(dialog_editor::document::Document& value, const Step& step);
    static bool unchanged(const Step& step);
    static void keep_lean(dialog_editor::document::Document& snapshot);
    static void restore(dialog_editor::document::Document& value, const dialog_editor::document::Document& snapshot);

  private:
    static void swap_run(dialog_editor::document::Document& value, std::size_t prefix, std::size_t old_count,
                         const std::vector<dialog_editor::document::Line>& with, bool newline);
};
