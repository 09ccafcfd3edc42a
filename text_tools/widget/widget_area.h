// Private to the widget: the text area's state kept in the GUI memory under its id.
#pragma once

#include "text_tools/core/text_area.h"
#include "text_tools/widget/widget.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brennic_core::widget {

// One laid-out row with its byte range and width, in 32 bits as the row's characters.
struct AreaRow {
    text_area::Row chars;
    std::uint32_t byte_start = 0;
    std::uint32_t byte_end = 0;
    std::uint32_t line_start = 0; // the byte where the row's line starts
    float width = 0;
    bool shaped = false; // holds a character drawn wrong one at a time (fonts::needs_shaping)
    bool right_to_left = false; // of a line whose first strong character is right to left
};

// What a layout was made under besides the text: a change of any of these lays the whole text out
// again.
struct AreaView {
    float wrap_width = 0;
    ImFont* font = nullptr;
    std::uint64_t syntax_version = 0;
    std::uint64_t glyph_version = 0; // of the GUI context's atlas: new glyphs change the advances measured
    friend bool operator==(const AreaView&, const AreaView&) = default;
};

struct AreaState {
    text_area::Selection sel;
    float preferred_x = -1; // horizontal offset kept by vertical moves; -1 when none
    bool dragging = false;
    bool scroll_to_caret = false;
    float scroll_x = 0;     // sideways offset when lines do not wrap

    // Layout cache: of `text` under `laid_out`. Made whole when the view is another (`stale`); an
    // edit of the text under the same view lays out again only the lines it touched (and colours
    // again only as far as it has to).
    std::string text;
    std::optional<AreaView> laid_out;
    std::uint64_t whole_layouts = 0; // how many times the whole text was laid out
    // The characters of `text`: its own bytes while it is all ASCII, else decoded here.
    bool ascii = true;
    std::u32string decoded;
    std::vector<AreaRow> rows;
    std::vector<text_area::Row> plain_rows;
    std::vector<syntax::Span> spans; // empty without a syntax
    float content_width = 0;

    [[nodiscard]] Chars chars() const { return ascii ? Chars::ascii(text) : Chars(decoded); }
    [[nodiscard]] bool stale(const AreaView& view) const { return laid_out != view; }
};

AreaState& area_state(gui::Context& context, ImGuiID id);

// Brings the layout cache up to `text` under `view`: nothing when it is current, the edited lines
// when only the text changed since the last layout, the whole text otherwise.
void relayout(AreaState& st, const std::string& text, const std::optional<syntax::Syntax>& syntax,
              const AreaView& view, const text_area::Advance& advance);

} // namespace brennic_core::widget
