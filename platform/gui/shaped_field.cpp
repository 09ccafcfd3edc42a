#include "platform/gui/shaped_field.h"

#include "base/unicode.h"
#include "platform/fonts/line.h"
#include "platform/gui/context.h"
#include "platform/gui/text.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

namespace gui::detail {

namespace {

// The toolkit's field holds one 16-bit character for each of ours, so its positions are our
// character indices.
std::uint32_t byte_of_char(std::string_view text, int index) {
    std::size_t pos = 0;
    for (int i = 0; i < index && pos < text.size(); ++i) (void)base::next_char(text, pos);
    return static_cast<std::uint32_t>(pos);
}
int char_of_byte(std::string_view text, std::uint32_t byte) {
    return static_cast<int>(base::char_count(text.substr(0, std::min<std::size_t>(byte, text.size()))));
}

// A line the toolkit would draw a character at a time, laid out as it would: the field's text in a
// frame where it stopped needing shaping.
ShownLine plain_line(std::string_view line, ImFont* font) {
    ShownLine out;
    out.end = static_cast<std::uint32_t>(line.size());
    float x = 0;
    for (std::size_t pos = 0; pos < line.size();) {
        const auto at = static_cast<std::uint32_t>(pos);
        const char32_t c = base::next_char(line, pos).value_or(U'\uFFFD');
        const char32_t shown = c > 0xFFFF ? private_use_for(c).value_or(U'\uFFFD') : c;
        const float w = font->GetCharAdvance(static_cast<ImWchar>(shown));
        out.glyphs.push_back({shown, at, static_cast<std::uint32_t>(pos), x});
        out.boxes.push_back({at, static_cast<std::uint32_t>(pos), x, x + w, false});
        x += w;
    }
    out.width = x;
    return out;
}

ShownLine line_of(std::string_view text, ImFont* font) {
    if (std::optional<ShownLine> shaped = shape_line(text, font)) return std::move(*shaped);
    return plain_line(text, font);
}

// The sideways offset of a field being edited, kept so that the caret stays in view.
struct FieldScroll {
    float x = 0;
};

Context* current_context() { return static_cast<Context*>(ImGui::GetIO().UserData); }

ImGuiID scroll_id(ImGuiID field) { return field ^ ImHashStr("gui::shaped_field scroll"); }

// Left and Right by one cluster on screen, and Backspace and Delete over a whole cluster, for the
// field being edited; the arrows are taken from the toolkit, the deletions left to it over the
// cluster they now select.
void cluster_keys(ImGuiInputTextState& state, const std::string& text, bool read_only) {
    Context* context = current_context();
    if (context == nullptr) return;
    const ShownLine line = line_of(text, ImGui::GetFont());
    const std::vector<Event> events(context->input().events().begin(), context->input().events().end());
    for (const Event& e : events) {
        const auto* k = std::get_if<KeyEvent>(&e);
        if (k == nullptr || !k->pressed || k->modifiers.ctrl || k->modifiers.alt || k->modifiers.super) continue;
        const std::uint32_t at = byte_of_char(text, state.Stb.cursor);
        if (k->logical == Key::ArrowLeft || k->logical == Key::ArrowRight) {
            // A selection that collapses is the toolkit's.
            if (!k->modifiers.shift && state.HasSelection()) continue;
            const std::optional<std::uint32_t> step =
                fonts::visual_step(line.boxes, line.end, at, k->logical == Key::ArrowRight);
            const int to = step ? char_of_byte(text, *step) : state.Stb.cursor;
            if (k->modifiers.shift) {
                if (!state.HasSelection()) state.Stb.select_start = state.Stb.cursor;
                state.Stb.select_end = state.Stb.cursor = to;
            } else {
                state.Stb.select_start = state.Stb.select_end = state.Stb.cursor = to;
            }
            state.Stb.has_preferred_x = 0;
            state.CursorAnimReset();
            state.CursorFollow = true;
            context->input().consume(*k);
        } else if (!read_only && !k->modifiers.shift && !state.HasSelection() &&
                   (k->logical == Key::Backspace || k->logical == Key::Delete)) {
            const bool forward = k->logical == Key::Delete;
            for (const fonts::ClusterBox& box : line.boxes)
                if (forward ? box.start == at : box.end == at) {
                    state.Stb.select_start = char_of_byte(text, forward ? box.end : box.start);
                    state.Stb.select_end = state.Stb.cursor;
                    break;
                }
        }
    }
}

} // namespace

ShapedField::ShapedField(const char* id, const std::string& text, bool shaped, ImGuiInputTextFlags flags)
    : id_(id), field_(ImGui::GetID(id)), drawn_here_(shaped) {
    if (!drawn_here_) return;
    at_ = ImGui::GetCursorScreenPos();
    width_ = ImGui::CalcItemWidth();
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(field_); state != nullptr && ImGui::GetActiveID() == field_)
        cluster_keys(*state, text, (flags & ImGuiInputTextFlags_ReadOnly) != 0);
    // The toolkit draws its text, caret and selection in these colours: unseen.
    const ImVec4 text_colour = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(text_colour.x, text_colour.y, text_colour.z, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, ImVec4(0, 0, 0, 0));
    pushed_ = true;
}

ShapedField::~ShapedField() {
    if (pushed_) ImGui::PopStyleColor(2);
}

void ShapedField::finish(const std::string& text) {
    if (!drawn_here_) return;
    ImGui::PopStyleColor(2);
    pushed_ = false;
    ImGuiContext& g = *GImGui;
    const ImGuiStyle& style = g.Style;
    ImFont* font = ImGui::GetFont();
    const float font_size = ImGui::GetFontSize();
    const ShownLine line = line_of(text, font);
    const ImVec2 frame_min = ImGui::GetItemRectMin();
    const ImVec2 frame_max(frame_min.x + width_, frame_min.y + font_size + style.FramePadding.y * 2.0f);
    const float inner = width_ - style.FramePadding.x * 2.0f;
    // A right-to-left paragraph ends at the field's right edge.
    const float base = line.right_to_left ? inner - line.width : 0.0f;
    ImGuiInputTextState* state = ImGui::GetActiveID() == field_ ? ImGui::GetInputTextState(field_) : nullptr;
    Context* context = current_context();

    float scroll = 0;
    if (state != nullptr) {
        // The pointer places the caret among the shaped glyphs (the toolkit placed it by its own
        // widths); a double click's select-all stays.
        const ImGuiIO& io = g.IO;
        auto pointed = [&] {
            const float x = io.MousePos.x - frame_min.x - style.FramePadding.x - base +
                            (context != nullptr ? context->memory<FieldScroll>(scroll_id(field_)).x : 0.0f);
            return char_of_byte(text, fonts::position_at(line.boxes, line.end, x));
        };
        if (!state->SelectedAllMouseLock) {
            if (io.MouseClicked[0] && !io.MouseDoubleClicked[0] && ImGui::IsItemHovered()) {
                const int p = pointed();
                if (!io.KeyShift) state->Stb.select_start = p;
                state->Stb.select_end = state->Stb.cursor = p;
            } else if (io.MouseDown[0] && !io.MouseClicked[0] && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
                state->Stb.select_end = state->Stb.cursor = pointed();
            }
        }
        const float caret = base + fonts::caret_x(line.boxes, byte_of_char(text, state->Stb.cursor));
        float& kept = context != nullptr ? context->memory<FieldScroll>(scroll_id(field_)).x : scroll;
        if (caret - kept < 0) kept = caret;
        if (caret - kept > inner - 1.0f) kept = caret - inner + 1.0f;
        scroll = kept;
    } else if (context != nullptr) {
        context->forget(scroll_id(field_));
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(frame_min, frame_max, true);
    const ImVec2 origin(frame_min.x + style.FramePadding.x + base - scroll, frame_min.y + style.FramePadding.y);
    if (state != nullptr && state->HasSelection()) {
        const int lo = std::min(state->Stb.select_start, state->Stb.select_end);
        const int hi = std::max(state->Stb.select_start, state->Stb.select_end);
        const std::uint32_t a = byte_of_char(text, lo), b = byte_of_char(text, hi);
        const ImU32 colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
        for (const fonts::ClusterBox& box : line.boxes)
            if (box.start >= a && box.start < b && box.x1 > box.x0)
                dl->AddRectFilled({origin.x + box.x0, origin.y}, {origin.x + box.x1, origin.y + font_size}, colour);
    }
    // Only the glyphs in view: the toolkit counts a text's vertices in 16 bits.
    std::string shown;
    float first_x = -1;
    for (const ShownGlyph& glyph : line.glyphs) {
        const float x = origin.x + glyph.x;
        if (x > frame_max.x) break;
        if (x + font_size * 4.0f < frame_min.x) continue;
        if (first_x < 0) first_x = glyph.x;
        base::append_utf8(shown, glyph.shown);
    }
    if (!shown.empty())
        dl->AddText(font, font_size, {origin.x + first_x, origin.y}, ImGui::GetColorU32(ImGuiCol_Text), shown.data(),
                    shown.data() + shown.size());
    if (state != nullptr) {
        const float x = std::round(origin.x + fonts::caret_x(line.boxes, byte_of_char(text, state->Stb.cursor)));
        const bool blink_on = !g.IO.ConfigInputTextCursorBlink || state->CursorAnim <= 0.0f ||
                              std::fmod(state->CursorAnim, 1.20f) <= 0.80f;
        if (blink_on) dl->AddLine({x, origin.y + 0.5f}, {x, origin.y + font_size - 1.5f}, ImGui::GetColorU32(ImGuiCol_Text));
        if (context != nullptr && (state->Flags & ImGuiInputTextFlags_ReadOnly) == 0)
            context->set_text_cursor(Rect::from_min_size({x, origin.y}, {1.0f, font_size}));
    }
    dl->PopClipRect();
    // The label after the field, in the colour the toolkit drew it unseen.
    if (ImGui::FindRenderedTextEnd(id_) != id_)
        ImGui::RenderText({frame_max.x + style.ItemInnerSpacing.x, frame_min.y + style.FramePadding.y}, id_);
}

} // namespace gui::detail
