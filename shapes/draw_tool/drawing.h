// The Draw tool's document: a list of finished strokes, stored as a shapes text in which every
// stroke is one path through generated points, followed by a "Strokes" section with what the
// shape model cannot hold (pressures, average pressure, passes). Other tools' sections of the
// file are kept and written back after the drawing. Its undo history is kept in steps: the span of
// strokes an edit replaced (strokes are shared, so a step holds pointers) and the foreign text only
// when it changed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "documents/history.h"
#include "section_format/document.h"
#include "section_format/section.h"
#include "shapes/draw_tool/stroke.h"

namespace vector_draw::stroke {

struct BadStroke {
    enum class Kind { Line, Missing } kind;
    std::string text; // the whole trimmed line, or the missing key
    [[nodiscard]] std::string message() const;
    [[nodiscard]] std::string debug() const; // Line("...") or Missing("...")
};

// One item of the "Strokes" section.
struct StrokeData {
    static constexpr std::string_view TITLE = "Strokes";
    std::vector<float> pressures;
    float average = 0.0f;
    std::uint32_t passes = 0;

    [[nodiscard]] static std::expected<StrokeData, section_format::ParseError>
    parse(std::span<const std::string> lines);
    void serialize(std::string& out) const;
};

struct DrawingSections {
    section_format::SectionList<StrokeData> strokes;

    [[nodiscard]] std::expected<bool, section_format::ParseError>
    try_parse_into(std::string_view name, std::vector<std::string>& lines,
                   std::vector<section_format::Instance>& children);
    void serialize(std::string& out) const { strokes.serialize(out); }
};

// A stroke of a document value. Strokes never change once shared: an edit replaces the pointer, so
// undo snapshots share every stroke they have in common and a pointer identifies a stroke's content.
using SharedStroke = std::shared_ptr<const FinishedStroke>;
[[nodiscard]] std::vector<SharedStroke> share(std::vector<FinishedStroke> strokes);

// The drawing text of the strokes (without foreign sections); the empty text for no strokes.
[[nodiscard]] std::string to_text(std::span<const FinishedStroke> strokes);
[[nodiscard]] std::string to_text(std::span<const SharedStroke> strokes);
// The reader's error when the text is not a drawing.
[[nodiscard]] std::expected<std::vector<FinishedStroke>, std::string> from_text(std::string_view text);
// The top-level sections a drawing keeps verbatim: all but Strokes, Points, Paths and Animations.
[[nodiscard]] std::string foreign_sections(std::string_view text);
// Which tool's document a shapes text holds, told from its lines without building either
// document, so that the workspace picks a tool for a large file at once. For every text the shapes
// reader accepts it answers as the readers would: Drawing when `from_text` gives strokes or the
// text defines no point (an empty drawing), Shapes otherwise. A text the shapes reader refuses is
// told by its look alone (Shapes when it has points and no strokes).
enum class Holds { Drawing, Shapes };
[[nodiscard]] Holds sniff(std::string_view text);
// White-space separated f32 numbers; none when one does not read.
[[nodiscard]] std::optional<std::vector<float>> numbers(std::string_view text);

// One stroke's share of a drawing text under its final name: its point lines, its path block and
// its "Strokes" item, exactly as the shapes writer and the section list write them.
struct StrokeText {
    std::string name;
    std::string points;
    std::string path;
    std::string item;
};

// The stored text of a document's values, for the strokes and foreign text it was last asked for,
// with where each stroke's share of it lies. Every copy of a value shares its cache, so a commit's
// publish writes the drawing's text once, and writing it again after one stroke changed renders
// only that stroke and copies the rest from the text held: the cache holds one text, not a copy of
// every stroke's share beside it.
class StoreCache {
  public:
    // The drawing text of the strokes, then, when `foreign` is not empty, a newline and `foreign`.
    [[nodiscard]] const std::string& text_of(std::span<const SharedStroke> strokes, std::string_view foreign = {});

  private:
    struct Span {
        std::size_t at = 0, size = 0;
    };
    struct Share {
        std::uint32_t hash = 0;             // of the points: the name before any suffix
        std::optional<std::size_t> suffix;  // the position its name was suffixed with
        Span points, path, item;            // in `text_`
        std::uint64_t used = 0;
    };
    bool held_ = false;
    std::vector<SharedStroke> strokes_; // what `text_` holds; keeps the shares' keys alive
    std::string foreign_;
    std::string text_;
    std::unordered_map<const FinishedStroke*, Share> shares_;
    std::uint64_t generation_ = 0;
};

struct Drawing {
    std::vector<SharedStroke> strokes;
    std::string foreign;
    std::shared_ptr<StoreCache> cache = std::make_shared<StoreCache>();

    // Saved in the line ending of the file it was read from.
    static constexpr bool keeps_line_ending = true;
    // The saved bytes are written from the history when a disk check needs them, not kept beside it.
    static constexpr bool saved_from_history = true;

    struct Error {
        std::string text = "not a drawing";
        [[nodiscard]] std::string message() const { return text; }
    };
    [[nodiscard]] static std::expected<Drawing, Error> load(std::string_view bytes,
                                                            const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const;
    // store() == other.store(), without writing either text when both hold the same foreign text:
    // the strokes are then compared stroke by stroke.
    [[nodiscard]] bool same_stored(const Drawing& other) const;
    // Stroke by stroke content and the foreign text; the cache takes no part.
    friend bool operator==(const Drawing& a, const Drawing& b);
};

// The drawing a shared or opened text holds: the reader's error when the text is not UTF-8, is not
// a drawing, or reads as an empty drawing while it holds points, paths or animations (a shape
// document, whose content a stroke and a save would otherwise replace).
[[nodiscard]] std::expected<Drawing, std::string> read_drawing(std::string_view text);

// Where an edit of a drawing lies, as the editor knows it: its first `prefix` and last `suffix`
// strokes left as they were (the foreign text is compared whatever the hint).
struct DrawingHint {
    std::size_t prefix = 0, suffix = 0;
};

// The step between two drawings (see the top of this file).
struct DrawingStep {
    pellock::history::ListStep<SharedStroke> strokes;
    pellock::history::PartStep<std::string> foreign;
    bool unchanged = false; // the two sides store the same bytes
};

} // namespace vector_draw::stroke

template <> struct pellock::history::Steps<vector_draw::stroke::Drawing> {
    using Drawing = vector_draw::stroke::Drawing;
    using Step = vector_draw::stroke::DrawingStep;
    using Hint = vector_draw::stroke::DrawingHint;
    static Step make(const Drawing& from, const Drawing& to);
    static Step make(const Drawing& from, const Drawing& to, const Hint& hint);
    static bool widen(Hint& into, const Hint& more);
    static void forward(Drawing& value, const Step& step);
    static void backward(Drawing& value, const Step& step);
    static bool unchanged(const Step& step) { return step.unchanged; }
};
