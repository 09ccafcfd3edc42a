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
#include <vector>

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

// A line the toolkit would draw a character at a time, laid out as it would: a line of a field
// that needs no shaping, or the field's text in a frame where it stopped needing it.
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

// The field's text as lines: where each starts, in bytes.
struct Lines {
    std::string_view text;
    std::vector<std::uint32_t> starts{0};

    explicit Lines(std::string_view t) : text(t) {
        for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
            starts.push_back(static_cast<std::uint32_t>(at + 1));
    }
    [[nodiscard]] std::size_t count() const { return starts.size(); }
    [[nodiscard]] std::uint32_t end(std::size_t i) const {
        return i + 1 < starts.size() ? starts[i + 1] - 1 : static_cast<std::uint32_t>(text.size());
    }
    [[nodiscard]] std::string_view line(std::size_t i) const { return text.substr(starts[i], end(i) - starts[i]); }
    [[nodiscard]] std::size_t line_of_byte(std::uint32_t byte) const {
        return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), byte) - starts.begin()) - 1;
    }
};

// The sideways offset of a field being edited, kept so that the caret stays in view.
struct FieldScroll {
    float x = 0;
};

Context* current_context() { return static_cast<Context*>(ImGui::GetIO().UserData); }

ImGuiID scroll_id(ImGuiID field) { return field ^ ImHashStr("gui::shaped_field scroll"); }

// Left and Right by one cluster on screen (past a line's edge on screen, to the line before or
// after it), and Backspace and Delete over a whole cluster, for the field being edited; the arrows
// are taken from the toolkit, the deletions left to it over the cluster they now select.
void cluster_keys(ImGuiInputTextState& state, const std::string& text, bool read_only) {
    Context* context = current_context();
    if (context == nullptr) return;
    const Lines lines(text);
    const std::vector<Event> events(context->input().events().begin(), context->input().events().end());
    for (const Event& e : events) {
        const auto* k = std::get_if<KeyEvent>(&e);
        if (k == nullptr || !k->pressed || k->modifiers.ctrl || k->modifiers.alt || k->modifiers.super) continue;
        const std::uint32_t at = byte_of_char(text, state.Stb.cursor);
        const std::size_t l = lines.line_of_byte(at);
        const std::uint32_t start = lines.starts[l];
        const bool arrow = k->logical == Key::ArrowLeft || k->logical == Key::ArrowRight;
        const bool deletion = k->logical == Key::Backspace || k->logical == Key::Delete;
        if (!arrow && !deletion) continue;
        const ShownLine line = line_of(lines.line(l), ImGui::GetFont());
        if (arrow) {
            // A selection that collapses is the toolkit's.
            if (!k->modifiers.shift && state.HasSelection()) continue;
            const bool rightward = k->logical == Key::ArrowRight;
            std::uint32_t to = at;
            if (const auto step = fonts::visual_step(line.boxes, line.end, at - start, rightward)) {
                to = start + *step;
            } else {
                const bool forward = rightward != line.right_to_left;
                if (forward && l + 1 < lines.count()) to = lines.starts[l + 1];
                if (!forward && l > 0) to = lines.end(l - 1);
            }
            const int pos = char_of_byte(text, to);
            if (k->modifiers.shift) {
                if (!state.HasSelection()) state.Stb.select_start = state.Stb.cursor;
                state.Stb.select_end = state.Stb.cursor = pos;
            } else {
                state.Stb.select_start = state.Stb.select_end = state.Stb.cursor = pos;
            }
            state.Stb.has_preferred_x = 0;
            state.CursorAnimReset();
            state.CursorFollow = true;
            context->input().consume(*k);
        } else if (!read_only && !k->modifiers.shift && !state.HasSelection()) {
            const bool forward = k->logical == Key::Delete;
            for (const fonts::ClusterBox& box : line.boxes)
                if (forward ? box.start == at - start : box.end == at - start) {
                    state.Stb.select_start = char_of_byte(text, start + (forward ? box.end : box.start));
                    state.Stb.select_end = state.Stb.cursor;
                    break;
                }
        }
    }
}

} // namespace

ShapedField::ShapedField(const char* id, const std::string& text, bool shaped, bool multi_line,
                         ImGuiInputTextFlags flags)
    : id_(id), field_(ImGui::GetID(id)), drawn_here_(shaped), multi_line_(multi_line) {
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
    ImGuiWindow* window = ImGui::GetCurrentWindow();

    // Where the toolkit put the text: in the frame after its padding, or, for many lines, in the
    // scrolling child window it drew the field in (the last child of this window).
    ImDrawList* dl = window->DrawList;
    ImVec2 frame_min = ImGui::GetItemRectMin();
    ImVec2 frame_max(frame_min.x + width_, frame_min.y + font_size + style.FramePadding.y * 2.0f);
    ImVec2 top_left(frame_min.x + style.FramePadding.x, frame_min.y + style.FramePadding.y);
    ImRect clip(frame_min, frame_max);
    float inner = width_ - style.FramePadding.x * 2.0f;
    if (multi_line_) {
        ImGuiWindow* child = window->DC.ChildWindows.empty() ? nullptr : window->DC.ChildWindows.back();
        if (child == nullptr || child->ChildId != field_) return;
        dl = child->DrawList;
        frame_min = child->Pos;
        frame_max = ImVec2(child->Pos.x + child->Size.x, child->Pos.y + child->Size.y);
        top_left = child->DC.CursorStartPos;
        top_left.x += child->Scroll.x;
        clip = child->InnerClipRect;
        inner = child->InnerRect.GetWidth() - style.FramePadding.x * 2.0f;
    }
    const Lines lines(text);
    ImGuiInputTextState* state = ImGui::GetActiveID() == field_ ? ImGui::GetInputTextState(field_) : nullptr;
    Context* context = current_context();
    // A right-to-left paragraph ends at the field's right edge.
    auto base = [&](const ShownLine& line) { return line.right_to_left ? inner - line.width : 0.0f; };
    auto line_at_y = [&](float y) {
        const float row = std::floor((y - top_left.y) / font_size);
        return static_cast<std::size_t>(std::clamp(row, 0.0f, static_cast<float>(lines.count() - 1)));
    };

    float scroll = 0;
    if (state != nullptr) {
        // The pointer places the caret among the shaped glyphs (the toolkit placed it by its own
        // widths); a double click's select-all stays.
        const ImGuiIO& io = g.IO;
        const float kept_scroll = context != nullptr ? context->memory<FieldScroll>(scroll_id(field_)).x : 0.0f;
        auto pointed = [&] {
            const std::size_t l = line_at_y(io.MousePos.y);
            const ShownLine line = line_of(lines.line(l), font);
            const float x = io.MousePos.x - top_left.x - base(line) + kept_scroll;
            return char_of_byte(text, lines.starts[l] + fonts::position_at(line.boxes, line.end, x));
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
        const std::uint32_t at = byte_of_char(text, state->Stb.cursor);
        const std::size_t l = lines.line_of_byte(at);
        const ShownLine line = line_of(lines.line(l), font);
        const float caret = base(line) + fonts::caret_x(line.boxes, at - lines.starts[l]);
        float& kept = context != nullptr ? context->memory<FieldScroll>(scroll_id(field_)).x : scroll;
        if (caret - kept < 0) kept = caret;
        if (caret - kept > inner - 1.0f) kept = caret - inner + 1.0f;
        scroll = kept;
    } else if (context != nullptr) {
        context->forget(scroll_id(field_));
    }

    // Drawn after the child window ended, so with the atlas and the clip named again.
    dl->PushTextureID(ImGui::GetIO().Fonts->TexID);
    dl->PushClipRect(clip.Min, clip.Max, true);
    const int lo = state != nullptr ? std::min(state->Stb.select_start, state->Stb.select_end) : 0;
    const int hi = state != nullptr ? std::max(state->Stb.select_start, state->Stb.select_end) : 0;
    const std::uint32_t sel_a = byte_of_char(text, lo), sel_b = hi > lo ? byte_of_char(text, hi) : sel_a;
    const std::uint32_t caret_at = state != nullptr ? byte_of_char(text, state->Stb.cursor) : 0;
    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 selection_colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    for (std::size_t l = line_at_y(clip.Min.y); l < lines.count(); ++l) {
        const float y = top_left.y + static_cast<float>(l) * font_size;
        if (y > clip.Max.y) break;
        const ShownLine line = line_of(lines.line(l), font);
        const std::uint32_t start = lines.starts[l];
        const ImVec2 origin(top_left.x + base(line) - scroll, y);
        if (sel_b > sel_a && sel_a <= lines.end(l) && sel_b > start)
            for (const fonts::ClusterBox& box : line.boxes)
                if (start + box.start >= sel_a && start + box.start < sel_b && box.x1 > box.x0)
                    dl->AddRectFilled({origin.x + box.x0, y}, {origin.x + box.x1, y + font_size}, selection_colour);
        // Only the glyphs in view: the toolkit counts a text's vertices in 16 bits.
        std::string shown;
        float first_x = -1;
        for (const ShownGlyph& glyph : line.glyphs) {
            const float x = origin.x + glyph.x;
            if (x > clip.Max.x) break;
            if (x + font_size * 4.0f < clip.Min.x) continue;
            if (first_x < 0) first_x = glyph.x;
            base::append_utf8(shown, glyph.shown);
        }
        if (!shown.empty())
            dl->AddText(font, font_size, {origin.x + first_x, y}, text_colour, shown.data(), shown.data() + shown.size());
        if (state != nullptr && lines.line_of_byte(caret_at) == l) {
            const float x = std::round(origin.x + fonts::caret_x(line.boxes, caret_at - start));
            const bool blink_on = !g.IO.ConfigInputTextCursorBlink || state->CursorAnim <= 0.0f ||
                                  std::fmod(state->CursorAnim, 1.20f) <= 0.80f;
            if (blink_on) dl->AddLine({x, y + 0.5f}, {x, y + font_size - 1.5f}, text_colour);
            if (context != nullptr && (state->Flags & ImGuiInputTextFlags_ReadOnly) == 0)
                context->set_text_cursor(Rect::from_min_size({x, y}, {1.0f, font_size}));
        }
    }
    dl->PopClipRect();
    dl->PopTextureID();
    // The label after the field, in the colour the toolkit drew it unseen.
    if (ImGui::FindRenderedTextEnd(id_) != id_)
        ImGui::RenderText({frame_max.x + style.ItemInnerSpacing.x, frame_min.y + style.FramePadding.y}, id_);
}

} // namespace gui::detail
