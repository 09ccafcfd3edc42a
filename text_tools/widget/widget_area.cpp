// The widget's own text area: layout with soft wrapping, the pointer (click, shift-click, double
// click, drag), the keys of plain editing and the clipboard, keeping the caret in view, and the
// coloured drawing of the visible rows only.
#include "text_tools/widget/widget_area.h"

#include "base/unicode.h"
#include "platform/gui/context.h"
#include "platform/gui/text.h"
#include "text_tools/core/chars.h"
#include "text_tools/core/edits.h"

#include "platform/fonts/line.h"

#include "platform/gui/toolkit_internal.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brennic_core::widget {

AreaState& area_state(gui::Context& context, ImGuiID id) { return context.memory<AreaState>(id); }

namespace {

using text_area::Motion;

float advance(ImFont* font, char32_t c) {
    if (c == U'\r') return 0; // the font draws nothing for it
    // Controls show as their pictures.
    if (const std::optional<char32_t> picture = fonts::control_picture(c)) c = *picture;
    ImWchar shown = c <= 0xFFFF ? static_cast<ImWchar>(c) : static_cast<ImWchar>(gui::private_use_for(c).value_or(0xFFFD));
    return font->GetCharAdvance(shown);
}

// One frame of the text area in its region: where it stands, what the pointer and the keys do
// to the text and the selection, where the view scrolls, and what it draws, in that order.
struct Area {
    gui::Ui& ui;
    AreaState& st;
    std::string& text;
    TextEditor::AreaResult& result;
    ImGuiID id;
    ImFont* font;
    float row_h;
    const std::optional<syntax::Syntax>& syntax;
    std::uint64_t syntax_version;
    float wrap_width;
    text_area::Advance adv;
    gui::Rect rect;
    ImVec2 origin; // screen position of the first row's start

    // A row whose text draws wrong a character at a time (joined, reordered, emoji sequences,
    // controls) as the shaper lays it out; none for the others.
    // A row of a wrapped line is ordered by the levels of the whole line.
    std::optional<gui::ShownLine> shaped(const AreaRow& row) const {
        if (!row.shaped) return std::nullopt;
        std::string_view line = std::string_view(text).substr(row.line_start);
        line = line.substr(0, line.find('\n'));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return gui::shape_row(line, row.byte_start - row.line_start, row.byte_end - row.line_start, font);
    }
    // How far a row of a right-to-left line stands in from the left, so that it ends at the right
    // edge of the room rows have; 0 for the others.
    float indent(const gui::ShownLine& line) const {
        const float room = wrap_width > 0 ? wrap_width : rect.width() - 4.0f;
        return line.right_to_left ? std::max(0.0f, room - line.width) : 0.0f;
    }
    // Character position of byte `byte` of a row, counted from the row's start.
    std::size_t pos_of_byte(const AreaRow& row, std::size_t byte) const {
        return row.chars.start + base::char_count(std::string_view(text).substr(row.byte_start, byte));
    }
    std::uint32_t byte_in_row(const AreaRow& row, std::size_t pos) const {
        return static_cast<std::uint32_t>(byte_of(pos) - row.byte_start);
    }

    float x_of(std::size_t pos) const {
        const std::size_t r = text_area::row_of(st.plain_rows, pos);
        if (auto line = shaped(st.rows[r]))
            return indent(*line) + fonts::caret_x(line->boxes, byte_in_row(st.rows[r], pos));
        return text_area::x_of(st.chars(), st.plain_rows[r], pos, adv);
    }
    std::size_t pos_at_x(std::size_t r, float x) const {
        if (auto line = shaped(st.rows[r]))
            return on_row(r, *line, fonts::position_at(line->boxes, line->end, x - indent(*line)));
        return text_area::pos_at_x(st.chars(), st.plain_rows[r], x, adv);
    }
    // The caret position of byte `byte` of shaped row `r`: a soft-wrapped row's end is where the next
    // row starts, so on the row the caret stops before its last cluster, never inside it.
    std::size_t on_row(std::size_t r, const gui::ShownLine& line, std::uint32_t byte) const {
        const AreaRow& row = st.rows[r];
        const bool soft = row.chars.end < st.chars().size() && st.chars()[row.chars.end] != U'\n';
        if (soft && !line.boxes.empty() && byte >= line.boxes.back().start) byte = line.boxes.back().start;
        return pos_of_byte(row, byte);
    }
    // The byte where character position `pos` of the laid-out text starts: from its row's start.
    std::size_t byte_of(std::size_t pos) const {
        if (pos >= st.chars().size()) return text.size();
        auto row = std::upper_bound(st.rows.begin(), st.rows.end(), pos,
                                    [](std::size_t p, const AreaRow& r) { return p < r.chars.start; });
        if (row == st.rows.begin()) return 0;
        --row;
        std::size_t byte = row->byte_start;
        for (std::size_t c = row->chars.start; c < pos && byte < text.size(); ++c) (void)next_char(text, byte);
        return byte;
    }
    std::size_t hit(ImVec2 p) const {
        const long r = static_cast<long>(std::floor((p.y - origin.y) / row_h));
        const long last = static_cast<long>(st.plain_rows.size()) - 1;
        const std::size_t row = static_cast<std::size_t>(std::clamp(r, 0L, last));
        if (r > last) return st.chars().size();
        return pos_at_x(row, p.x - origin.x);
    }
    void lay_out() {
        relayout(st, text, syntax, {wrap_width, font, syntax_version, ui.context().glyph_version()}, adv);
    }

    // Lays the text out and takes the area's room on the line: the full height of the text, at
    // least `min_rows` rows.
    void place(float width, float min_rows, bool disabled) {
        lay_out();
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float height = std::max(min_rows, static_cast<float>(st.rows.size())) * row_h;
        ImGui::ItemSize(ImVec2(width, height));
        rect = gui::Rect::from_min_size(pos, {width, height});
        const ImRect bb(rect.min, rect.max);
        ImGui::ItemAdd(bb, id);
        const bool hovered = !disabled && ImGui::ItemHoverable(bb, id) && ui.is_pointer_over(rect);
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
        result.response.id = id;
        result.response.rect = rect;
        result.response.hovered = hovered;
        origin = {rect.min.x + 2.0f - st.scroll_x, rect.min.y};
    }

    // A press places the caret (with Shift it extends the selection, a double click selects the
    // word) and takes the keyboard; a press elsewhere gives the keyboard up; a drag extends.
    void pointer() {
        ImGuiContext& g = *GImGui;
        const ImGuiIO& io = g.IO;
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const bool hovered = result.response.hovered;
        if (hovered && io.MouseClicked[0]) {
            ImGui::SetActiveID(id, window);
            ImGui::SetFocusID(id, window);
            ImGui::FocusWindow(window);
            const std::size_t p = hit(io.MousePos);
            if (io.MouseDoubleClicked[0]) {
                st.sel = text_area::word_at(st.chars(), p);
                st.dragging = false;
                result.response.double_clicked = true;
            } else {
                st.sel.cursor = p;
                if (!io.KeyShift) st.sel.anchor = p;
                st.dragging = true;
            }
            st.preferred_x = -1;
            result.response.clicked = true;
        } else if (g.ActiveId == id && !hovered &&
                   (io.MouseClicked[0] || io.MouseClicked[1] || io.MouseClicked[2])) {
            // A press anywhere else, with any button, takes the keyboard away as it moves the active area.
            ImGui::ClearActiveID();
            st.dragging = false;
        }
        if (st.dragging) {
            if (io.MouseDown[0] && g.ActiveId == id) {
                st.sel.cursor = hit(io.MousePos);
                st.scroll_to_caret = true;
                result.response.dragged = true;
            } else {
                st.dragging = false;
            }
        }
    }

    // While the area is active it keeps the keyboard, and navigation leaves the keys to it.
    void hold_keyboard() const {
        ImGuiContext& g = *GImGui;
        ImGui::KeepAliveID(id);
        g.ActiveIdAllowOverlap = !g.IO.MouseDown[0];
        g.ActiveIdWindow = ImGui::GetCurrentWindow();
        g.ActiveIdUsingNavDirMask = ~ImU32{0};
        g.ActiveIdUsingNavInputMask = ~ImU32{0};
        g.ActiveIdUsingKeyInputMask = ~ImU64{0};
        g.WantTextInputNextFrame = 1;
    }

    // The layout cache holds the text as it stands before each edit; its characters move with each
    // relayout, so each edit takes them afresh.
    text_area::Decoded known() const {
        return text_area::Decoded{st.chars(), [this](std::size_t pos) { return byte_of(pos); }};
    }
    void edited() {
        result.changed = true;
        lay_out();
        st.preferred_x = -1;
        st.scroll_to_caret = true;
    }

    // This frame's typed text and keys, in the order they came; a key the area acts on is consumed.
    void keys() {
        const std::vector<gui::Event> events(ui.input().events().begin(), ui.input().events().end());
        for (const gui::Event& e : events) {
            if (const auto* typed = std::get_if<gui::TextEvent>(&e)) {
                if (typed->text.empty()) continue;
                const auto decoded = known();
                text_area::replace_selection(text, st.sel, typed->text, &decoded);
                edited();
                continue;
            }
            const auto* k = std::get_if<gui::KeyEvent>(&e);
            if (!k || !k->pressed || k->modifiers.alt || k->modifiers.super) continue;
            bool vertical = false;
            if (!key(*k, vertical)) continue;
            ui.input().consume(*k);
            if (!vertical) st.preferred_x = -1;
            st.scroll_to_caret = true;
        }
    }

    // What one key does; false when the area leaves it to others. `vertical` is set by the moves
    // that keep the caret's horizontal offset.
    bool key(const gui::KeyEvent& k, bool& vertical) {
        const bool ctrl = k.modifiers.ctrl, shift = k.modifiers.shift;
        auto move = [&](Motion motion) { text_area::move(st.chars(), st.plain_rows, st.sel, motion, shift); };
        auto rows_move = [&](long delta) {
            if (ctrl) return false;
            const float x = st.preferred_x >= 0 ? st.preferred_x : x_of(st.sel.cursor);
            const long target = static_cast<long>(text_area::row_of(st.plain_rows, st.sel.cursor)) + delta;
            text_area::move_rows(st.chars(), st.plain_rows, st.sel, delta, x, shift, adv);
            if (target >= 0 && target < static_cast<long>(st.rows.size())) {
                st.sel.cursor = pos_at_x(static_cast<std::size_t>(target), x);
                if (!shift) st.sel.anchor = st.sel.cursor;
            }
            st.preferred_x = x;
            vertical = true;
            return true;
        };
        const long page = std::max(1L, static_cast<long>(ui.clip_rect().height() / row_h) - 1);
        switch (k.logical) {
        case gui::Key::ArrowLeft:
            if (!ctrl && visual_move(false, shift)) return true;
            move(ctrl ? Motion::WordLeft : Motion::Left);
            return true;
        case gui::Key::ArrowRight:
            if (!ctrl && visual_move(true, shift)) return true;
            move(ctrl ? Motion::WordRight : Motion::Right);
            return true;
        case gui::Key::Home:
            move(ctrl ? Motion::TextStart : Motion::LineStart);
            return true;
        case gui::Key::End: {
            move(ctrl ? Motion::TextEnd : Motion::LineEnd);
            const std::size_t r = text_area::row_of(st.plain_rows, st.sel.cursor);
            if (!ctrl)
                if (const auto line = shaped(st.rows[r])) {
                    st.sel.cursor = on_row(r, *line, byte_in_row(st.rows[r], st.sel.cursor));
                    if (!shift) st.sel.anchor = st.sel.cursor;
                }
            return true;
        }
        case gui::Key::ArrowUp:
            return rows_move(-1);
        case gui::Key::ArrowDown:
            return rows_move(1);
        case gui::Key::PageUp:
            return rows_move(-page);
        case gui::Key::PageDown:
            return rows_move(page);
        case gui::Key::Backspace: {
            if (!ctrl) select_cluster(false);
            const auto decoded = known();
            if (text_area::erase_backward(text, st.sel, ctrl, &decoded)) edited();
            return true;
        }
        case gui::Key::Delete: {
            if (!ctrl) select_cluster(true);
            const auto decoded = known();
            if (text_area::erase_forward(text, st.sel, ctrl, &decoded)) edited();
            return true;
        }
        case gui::Key::A:
            if (!ctrl || shift) return false;
            text_area::select_all(text, st.sel);
            return true;
        case gui::Key::C:
        case gui::Key::X:
        case gui::Key::V:
            if (!ctrl || shift) return false;
            clipboard(k.logical);
            return true;
        default:
            return false;
        }
    }

    // Left and Right in a shaped row: one grapheme cluster on screen, so right-to-left text is
    // walked as it shows. At the row's edge on screen the caret goes on to the row before or after.
    // False for a row the plain moves serve, and for a selection that collapses.
    bool visual_move(bool rightward, bool extend) {
        if (!extend && !st.sel.empty()) return false;
        const std::size_t r = text_area::row_of(st.plain_rows, st.sel.cursor);
        const auto line = shaped(st.rows[r]);
        if (!line) return false;
        if (auto step = fonts::visual_step(line->boxes, line->end, byte_in_row(st.rows[r], st.sel.cursor), rightward))
            st.sel.cursor = pos_of_byte(st.rows[r], *step);
        else {
            // Past a right-to-left row's left edge lies the row after it.
            const bool forward = rightward != line->right_to_left;
            const std::size_t edge = text_area::motion_target(st.chars(), st.plain_rows, st.sel.cursor,
                                                              forward ? Motion::LineEnd : Motion::LineStart);
            const std::size_t beyond = text_area::motion_target(st.chars(), st.plain_rows, edge,
                                                                forward ? Motion::Right : Motion::Left);
            // The text's first or last row: the caret stays at its edge.
            if (beyond != edge) st.sel.cursor = beyond;
        }
        if (!extend) st.sel.anchor = st.sel.cursor;
        return true;
    }

    // Backspace and Delete take a whole grapheme cluster (a flag, a family, a letter with its
    // marks): with nothing selected, the cluster beside the caret becomes the selection.
    void select_cluster(bool forward) {
        if (!st.sel.empty()) return;
        const std::size_t r = text_area::row_of(st.plain_rows, st.sel.cursor);
        const auto line = shaped(st.rows[r]);
        if (!line) return;
        const std::uint32_t at = byte_in_row(st.rows[r], st.sel.cursor);
        for (const fonts::ClusterBox& box : line->boxes)
            if (forward ? box.start == at : box.end == at) {
                st.sel.anchor = pos_of_byte(st.rows[r], forward ? box.end : box.start);
                return;
            }
    }

    // Ctrl+C copies the selection, Ctrl+X cuts it, Ctrl+V replaces it with the clipboard's text.
    void clipboard(gui::Key key) {
        if (key == gui::Key::V) {
            const char* clip = ImGui::GetClipboardText();
            if (!clip || !*clip) return;
            const auto decoded = known();
            // Pasted lines take the document's line ending.
            const std::string pasted =
                edits::with_line_ending(base::to_utf8_lossy(clip), edits::line_ending(text));
            text_area::replace_selection(text, st.sel, pasted, &decoded);
            edited();
            return;
        }
        if (st.sel.empty()) return;
        ImGui::SetClipboardText(text_area::selected_text(text, st.sel).c_str());
        if (key == gui::Key::X) {
            const auto decoded = known();
            text_area::replace_selection(text, st.sel, {}, &decoded);
            edited();
        }
    }

    // Scrolls the region (when it scrolls) and the sideways offset (when lines do not wrap) so
    // that the caret's row and column are in view.
    void bring_into_view(std::size_t caret_row, float caret_x, float width, bool wrap, bool scrolled) {
        if (scrolled) {
            const float y = static_cast<float>(caret_row) * row_h;
            const float top = ImGui::GetScrollY();
            const float visible = ui.rect().height();
            if (y < top)
                ImGui::SetScrollY(y);
            else if (y + row_h > top + visible)
                ImGui::SetScrollY(y + row_h - visible);
        }
        if (!wrap) {
            const float view = width - 6.0f;
            if (caret_x < st.scroll_x)
                st.scroll_x = caret_x;
            else if (caret_x - st.scroll_x > view)
                st.scroll_x = caret_x - view;
        } else {
            st.scroll_x = 0;
        }
        origin.x = rect.min.x + 2.0f - st.scroll_x;
    }

    // One laid-out row at `y`: its part of the selection, then its bytes in pieces, the syntax
    // spans in their class colours and the gaps plain.
    ImU32 color_at(std::size_t byte, ImU32 text_color) const {
        auto it = std::upper_bound(st.spans.begin(), st.spans.end(), byte,
                                   [](std::size_t b, const syntax::Span& s) { return b < s.end; });
        return it != st.spans.end() && it->start <= byte ? ImGui::GetColorU32(class_color(it->kind)) : text_color;
    }

    // A shaped row: the selected clusters' boxes, then its glyphs in visual order, a piece of one
    // colour at a time.
    void draw_shaped_row(ImDrawList* dl, const AreaRow& row, const gui::ShownLine& line, float y, ImU32 text_color,
                         ImU32 selection_color) const {
        const float left = origin.x + indent(line);
        const std::size_t lo = st.sel.lo(), hi = st.sel.hi();
        if (hi > lo && hi > row.chars.start && lo <= row.chars.end) {
            const std::uint32_t a = lo <= row.chars.start ? 0 : byte_in_row(row, lo);
            const std::uint32_t b = hi >= row.chars.end ? line.end : byte_in_row(row, hi);
            for (const fonts::ClusterBox& box : line.boxes)
                if (box.start >= a && box.start < b && box.x1 > box.x0)
                    dl->AddRectFilled({left + box.x0, y}, {left + box.x1, y + row_h}, selection_color);
        }
        std::string piece;
        float piece_x = 0;
        ImU32 piece_color = 0;
        auto flush = [&] {
            if (!piece.empty())
                dl->AddText(font, font->FontSize, {left + piece_x, y}, piece_color, piece.data(),
                            piece.data() + piece.size());
            piece.clear();
        };
        for (const gui::ShownGlyph& glyph : line.glyphs) {
            const ImU32 color = color_at(row.byte_start + glyph.start, text_color);
            if (piece.empty() || color != piece_color) {
                flush();
                piece_x = glyph.x;
                piece_color = color;
            }
            base::append_utf8(piece, glyph.shown);
        }
        flush();
    }

    void draw_row(ImDrawList* dl, const AreaRow& row, float y, ImU32 text_color,
                  ImU32 selection_color) const {
        if (auto line = shaped(row)) {
            draw_shaped_row(dl, row, *line, y, text_color, selection_color);
            return;
        }
        const std::size_t lo = st.sel.lo(), hi = st.sel.hi();
        if (hi > lo && hi > row.chars.start && lo <= row.chars.end) {
            const std::size_t a = std::max<std::size_t>(lo, row.chars.start),
                              b = std::min<std::size_t>(hi, row.chars.end);
            float x0 = text_area::x_of(st.chars(), row.chars, a, adv);
            float x1 = text_area::x_of(st.chars(), row.chars, b, adv);
            if (hi > row.chars.end && row.chars.end < st.chars().size()) x1 += advance(font, U' ') * 0.5f;
            if (x1 > x0) dl->AddRectFilled({origin.x + x0, y}, {origin.x + x1, y + row_h}, selection_color);
        }
        std::size_t walk = row.byte_start;
        float x = 0;
        auto draw_piece = [&](std::size_t a, std::size_t b, ImU32 color) {
            if (b <= a) return;
            while (walk < a)
                x += advance(font, next_char(text, walk));
            const std::string_view piece = std::string_view(text).substr(a, b - a);
            // Only text beyond ASCII needs display_text: its astral characters are mapped and the
            // glyphs the atlas lacks are asked for.
            const bool plain = std::all_of(piece.begin(), piece.end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            const std::string shown = plain ? std::string() : gui::display_text(piece);
            const std::string_view drawn = plain ? piece : std::string_view(shown);
            dl->AddText(font, font->FontSize, {origin.x + x, y}, color, drawn.data(),
                        drawn.data() + drawn.size());
        };
        auto it = std::upper_bound(st.spans.begin(), st.spans.end(), row.byte_start,
                                   [](std::size_t b, const syntax::Span& s) { return b < s.end; });
        std::size_t plain_from = row.byte_start;
        for (; it != st.spans.end() && it->start < row.byte_end; ++it) {
            const std::size_t a = std::max<std::size_t>(it->start, row.byte_start),
                              b = std::min<std::size_t>(it->end, row.byte_end);
            draw_piece(plain_from, a, text_color);
            draw_piece(a, b, ImGui::GetColorU32(class_color(it->kind)));
            plain_from = b;
        }
        draw_piece(plain_from, row.byte_end, text_color);
    }

    // The visible rows, then the caret where the keyboard is.
    void draw(std::size_t caret_row, float caret_x, bool typing) {
        ImDrawList* dl = ui.painter();
        const gui::Rect clip = rect.intersect(ui.clip_rect());
        dl->PushClipRect(clip.min, clip.max, true);
        const ImU32 selection_color = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
        const ImU32 text_color = ImGui::GetColorU32(ImGuiCol_Text);
        const std::size_t first =
            static_cast<std::size_t>(std::max(0.0f, std::floor((clip.min.y - origin.y) / row_h)));
        const std::size_t last = std::min(
            st.rows.size(),
            static_cast<std::size_t>(std::max(0.0f, std::ceil((clip.max.y - origin.y) / row_h))) + 1);
        for (std::size_t r = first; r < last; ++r)
            draw_row(dl, st.rows[r], origin.y + static_cast<float>(r) * row_h, text_color, selection_color);
        const float caret_y = origin.y + static_cast<float>(caret_row) * row_h;
        result.caret_bottom_left = {origin.x + caret_x, caret_y + row_h};
        if (typing) {
            // The input method places its window at the caret.
            ui.context().set_text_cursor(
                gui::Rect::from_min_size({origin.x + caret_x, caret_y}, {1.0f, row_h}));
            dl->AddLine({origin.x + caret_x, caret_y}, {origin.x + caret_x, caret_y + row_h},
                        ImGui::GetColorU32(ImGuiCol_Text), 1.0f);
        }
        dl->PopClipRect();
    }
};

} // namespace

TextEditor::AreaResult TextEditor::draw_text(gui::Ui& ui, std::string& text) {
    const ImGuiID aid = area_id();
    AreaState& st = area_state(ui.context(), aid);
    ImFont* font = ui.context().font(gui::FontRole::Monospace);
    if (!font) font = ImGui::GetFont();
    const float row_h = font->FontSize;
    const bool disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    AreaResult result;

    auto run = [&](gui::Ui& region, float width, float min_rows, bool scrolled) {
        Area area{.ui = region,
                  .st = st,
                  .text = text,
                  .result = result,
                  .id = aid,
                  .font = font,
                  .row_h = row_h,
                  .syntax = syntax,
                  .syntax_version = syntax_version_,
                  .wrap_width = wrap ? std::max(width - 4.0f, 1.0f) : 0.0f,
                  .adv = [font](char32_t c) { return advance(font, c); },
                  .rect = {},
                  .origin = {}};
        area.place(width, min_rows, disabled);
        if (!disabled) area.pointer();
        const bool focused = GImGui->ActiveId == aid;
        if (focused) area.hold_keyboard();
        if (focused && !disabled) area.keys();

        // A click, a drag or a selection set from outside may have put an end between a carriage
        // return and its line feed.
        st.sel.cursor = text_area::off_line_ending(st.chars(), st.sel.cursor);
        st.sel.anchor = text_area::off_line_ending(st.chars(), st.sel.anchor);

        const std::size_t caret_row = text_area::row_of(st.plain_rows, st.sel.cursor);
        const float caret_x = area.x_of(st.sel.cursor);
        if (std::exchange(st.scroll_to_caret, false))
            area.bring_into_view(caret_row, caret_x, width, wrap, scrolled);
        area.draw(caret_row, caret_x, focused && !disabled);
        result.focused = focused;
        result.laid_out = true;
    };

    ImVec2 avail = ImGui::GetContentRegionAvail();
    if (width) avail.x = *width;
    if (rows) {
        run(ui, std::max(avail.x, 1.0f), static_cast<float>(*rows), false);
    } else {
        const gui::Rect outer = gui::Rect::from_min_size(ImGui::GetCursorScreenPos(),
                                                         {std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)});
        ui.child(ImHashStr("scroll", 0, aid), outer,
                 [&](gui::Ui& inner) {
                     const float visible_rows = std::max(std::floor(outer.height() / row_h), 1.0f);
                     run(inner, std::max(ImGui::GetContentRegionAvail().x, 1.0f), visible_rows, true);
                 },
                 {gui::Scroll::Vertical});
    }
    return result;
}

} // namespace brennic_core::widget
