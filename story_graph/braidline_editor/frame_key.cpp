/*
 * Writes the drawing calls of a frame into one flat byte buffer, which is compared whole with that
 * of another frame. `begin` empties the buffer and must come first; each drawing call then appends
 * its tag and arguments, and `help` adds the panel's state. The order of the calls is part of the
 * key, so the same shapes drawn in another order give another key.
 */
#include "story_graph/braidline_editor/frame_key.h"

#include <cstring>

namespace braidline_editor::renderer {

namespace core = braidline_editor_core::renderer;

namespace {

// Each call starts with its own tag, so two different call sequences never write the same bytes.
enum class Call : std::uint8_t { Clear, Event, Value, Edge, SearchBar, SelectionBox, Help };

} // namespace

// The size test keeps a null pointer, which an empty text may carry, away from `memcpy`.
void FrameKey::put_bytes(const void* data, std::size_t size) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + size);
    if (size > 0) std::memcpy(bytes_.data() + at, data, size);
}

// The length goes first so that neighbouring texts cannot run together: "ab", "c" writes lengths 2
// and 1, "a", "bc" writes 1 and 2.
void FrameKey::put_text(std::string_view text) {
    put(text.size());
    put_bytes(text.data(), text.size());
}

// A missing line and an empty one write the same bytes, a zero length.
void FrameKey::put_line(const line_editing::TextLine* line) {
    put_text(line ? std::string_view(line->text()) : std::string_view());
}

void FrameKey::begin(std::array<std::uint32_t, 2> size) {
    bytes_.clear();
    put(size);
}

void FrameKey::clear() {
    put(Call::Clear);
}

void FrameKey::draw_event(Point position, const core::EventDrawInfo& info, bool selected,
                          std::uint8_t sim_status, float zoom) {
    put(Call::Event);
    put(position);
    put(info.edit);
    put(info.cursor);
    put_line(info.name);
    put_line(info.owner);
    put_line(info.dialog);
    put(selected);
    put(sim_status);
    put(zoom);
}

void FrameKey::draw_value(Point position, const core::ValueDrawInfo& info, bool selected, float zoom) {
    put(Call::Value);
    put(position);
    // The flag keeps a missing cursor apart from a cursor at 0.
    put(info.cursor.has_value());
    put(info.cursor.value_or(0));
    put_line(info.aspect);
    put_line(info.value);
    put(info.colored);
    put(info.state);
    put(selected);
    put(zoom);
}

void FrameKey::draw_search_bar(std::array<float, 2> size, std::string_view query,
                               std::optional<std::pair<std::uint64_t, std::uint64_t>> results) {
    put(Call::SearchBar);
    put(size);
    put_text(query);
    put(results.has_value());
    if (results) {
        put(results->first);
        put(results->second);
    }
}

void FrameKey::draw_selection_box(Point a, Point b) {
    put(Call::SelectionBox);
    put(a);
    put(b);
}

void FrameKey::draw_edge(const core::Endpoint& from, const core::Endpoint& to, const core::EdgeStyle& style) {
    put(Call::Edge);
    for (const core::Endpoint* end : {&from, &to}) {
        put(end->shape);
        put(end->radius);
        put(end->width);
        put(end->height);
        put(end->center);
    }
    put(style.arrow);
    put(style.arrow_size);
    put(style.color);
    put(style.width);
    put(style.bend);
}

void FrameKey::help(const GraphRenderer& renderer, const braidline_editor_core::editor::Editor& editor) {
    put(Call::Help);
    put(editor.viewport);
    const auto rows = help_rows(editor, renderer.strings, renderer.help_visible);
    const HelpLayout layout = help_layout(editor, rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        put_text(rows[i].label);
        put_text(rows[i].glyph);
        put(rows[i].active);
        // Only the hover state goes in, so a pointer moving within one row adds no difference
        // here.
        put(layout.hovers(i));
    }
}

} // namespace braidline_editor::renderer
