// Private to the widget: the text area's state kept in the GUI memory under its id.
#pragma once

#include "text_tools/core/text_area.h"
#include "text_tools/widget/widget.h"

#include <cstdint>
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

struct AreaState {
    text_area::Selection sel;
    float preferred_x = -1; // horizontal offset kept by vertical moves; -1 when none
    bool dragging = false;
    bool scroll_to_caret = false;
    float scroll_x = 0;     // sideways offset when lines do not wrap

    // Layout cache, rebuilt when the width, the font or the syntax changes; an edit of the text
    // lays out again only the lines it touched (and colours again only as far as it has to).
    std::string text;
    float wrap_width = -2;
    ImFont* font = nullptr;
    std::uint64_t syntax_version = ~std::uint64_t{0};
    std::uint64_t glyph_version = 0; // of the GUI context's atlas when laid out
    bool valid = false;
    // The characters of `text`: its own bytes while it is all ASCII, else decoded here.
    bool ascii = true;
    std::u32string decoded;
    std::vector<AreaRow> rows;
    std::vector<text_area::Row> plain_rows;
    std::vector<syntax::Span> spans; // empty without a syntax
    float content_width = 0;

    [[nodiscard]] Chars chars() const { return ascii ? Chars::ascii(text) : Chars(decoded); }
};

AreaState& area_state(gui::Context& context, ImGuiID id);

// Brings the layout cache up to `text`: nothing when it is current, the edited lines when only the
// text changed since the last layout, the whole text otherwise.
void relayout(AreaState& st, const std::string& text, const std::optional<syntax::Syntax>& syntax,
              std::uint64_t syntax_version, float wrap_width, ImFont* font, const text_area::Advance& advance);

} // namespace brennic_core::widget
