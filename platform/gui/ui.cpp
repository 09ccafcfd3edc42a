#include "platform/gui/ui.h"

#include "platform/gui/context.h"
#include "platform/fonts/fonts.h"

#include <epoxy/gl.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace gui {

Rect Rect::intersect(const Rect& other) const {
    Rect r{{std::max(min.x, other.min.x), std::max(min.y, other.min.y)},
           {std::min(max.x, other.max.x), std::min(max.y, other.max.y)}};
    r.max.x = std::max(r.max.x, r.min.x);
    r.max.y = std::max(r.max.y, r.min.y);
    return r;
}

bool Rect::operator==(const Rect& other) const {
    return min.x == other.min.x && min.y == other.min.y && max.x == other.max.x && max.y == other.max.y;
}

Ui::Ui(Context& context, ImGuiWindow* window, ImGuiID id, Rect rect, Rect clip)
    : context_(&context), window_(window), id_(id), rect_(rect), clip_(clip) {}

ImDrawList* Ui::painter() const { return window_->DrawList; }

Input& Ui::input() const { return context_->input(); }

ImGuiID Ui::make_id(std::string_view source) const {
    // ImHashStr reads up to a NUL when given no length.
    if (source.empty())
        return ImHashStr("", 0, id_);
    return ImHashStr(source.data(), source.size(), id_);
}

ImGuiID Ui::make_id(std::uint64_t source) const { return ImHashData(&source, sizeof source, id_); }

bool Ui::is_pointer_over() const { return is_pointer_over(rect_); }

bool Ui::is_pointer_over(const Rect& area) const {
    ImGuiContext& g = *GImGui;
    if (!area.intersect(clip_).contains(g.IO.MousePos))
        return false;
    ImGuiWindow* hovered = g.HoveredWindow;
    if (hovered == nullptr || hovered->RootWindow != window_->RootWindow)
        return false;
    // A modal window above blocks everything outside it, wherever the pointer is.
    ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    return modal == nullptr || ImGui::IsWindowChildOf(window_, modal, true);
}

Response Ui::interact(const Rect& area, ImGuiID id, Sense sense) {
    ImGuiContext& g = *GImGui;
    ImGuiIO& io = g.IO;
    Response response;
    response.id = id;
    response.rect = area;

    ImRect bb(area.min, area.max);
    ImGui::ItemAdd(bb, id);
    response.hovered = ImGui::ItemHoverable(bb, id) && is_pointer_over(area);
    if (sense == Sense::Hover)
        return response;
    bool clicks = sense == Sense::Click || sense == Sense::ClickAndDrag;
    bool drags = sense == Sense::Drag || sense == Sense::ClickAndDrag;

    Interaction& held = context_->interaction();
    if (held.id != id || g.ActiveId != id) {
        if (held.id == id)
            held = {};
        if (response.hovered && g.ActiveId != id) {
            for (int button = 0; button < 3; ++button) {
                if (!io.MouseClicked[button])
                    continue;
                ImGui::SetActiveID(id, window_);
                ImGui::SetFocusID(id, window_);
                held = Interaction{.id = id, .button = button, .press = io.MouseClickedPos[button]};
                if (button == 0 && io.MouseDoubleClicked[0] && clicks)
                    response.double_clicked = true;
                break;
            }
        }
    }
    if (held.id != id || g.ActiveId != id)
        return response;

    ImGui::KeepAliveID(id);
    response.drag_button = static_cast<PointerButton>(held.button);
    ImVec2 delta{io.MousePos.x - held.press.x, io.MousePos.y - held.press.y};
    if (io.MouseDown[held.button]) {
        if (drags && !held.dragging && delta.x * delta.x + delta.y * delta.y >= io.MouseDragThreshold * io.MouseDragThreshold) {
            held.dragging = true;
            response.drag_started = true;
        }
        if (held.dragging) {
            response.dragged = true;
            response.drag_delta = delta;
        }
        return response;
    }
    // The button went up.
    if (held.dragging) {
        response.drag_stopped = true;
        response.drag_delta = delta;
    } else if (clicks && area.intersect(clip_).contains(io.MousePos)) {
        response.clicked = held.button == 0;
        response.secondary_clicked = held.button == 1;
        response.middle_clicked = held.button == 2;
    }
    held = {};
    ImGui::ClearActiveID();
    return response;
}

void Ui::child(std::string_view id_source, const Rect& area, const std::function<void(Ui&)>& body,
               ChildOptions options) {
    child(make_id(id_source), area, body, options);
}

void Ui::child(ImGuiID id, const Rect& area, const std::function<void(Ui&)>& body, ChildOptions options) {
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
    if (!options.background)
        flags |= ImGuiWindowFlags_NoBackground;
    switch (options.scroll) {
    case Scroll::None:
        flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
        break;
    case Scroll::Vertical:
        break;
    case Scroll::Horizontal:
        flags |= ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollbar;
        break;
    case Scroll::Both:
        flags |= ImGuiWindowFlags_HorizontalScrollbar;
        break;
    }
    // The parent's layout cursor is left where it was: regions are placed, not laid out.
    ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(area.min);
    // ImGui reads a zero size as "fill the rest".
    ImVec2 size{std::max(area.width(), 1.0f), std::max(area.height(), 1.0f)};
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild(id, size, false, flags);
    ImGui::PopStyleVar();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::PushOverrideID(id);
    Rect clip = Rect{window->ClipRect.Min, window->ClipRect.Max}.intersect(clip_).intersect(area);
    Ui inner(*context_, window, id, area, clip);
    body(inner);
    ImGui::PopID();
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(cursor);
}

void Ui::scope(std::string_view id_source, const Rect& area, const std::function<void(Ui&)>& body) {
    scope(make_id(id_source), area, body);
}

void Ui::scope(ImGuiID id, const Rect& area, const std::function<void(Ui&)>& body) {
    ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(area.min);
    Rect clip = area.intersect(clip_);
    ImGui::PushClipRect(clip.min, clip.max, true);
    ImGui::PushOverrideID(id);
    ImGui::BeginGroup();
    Ui inner(*context_, window_, id, area, clip);
    body(inner);
    ImGui::EndGroup();
    ImGui::PopID();
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(cursor);
}

namespace {

// Which lines of `utf8` start right to left (their first strong character is): they run and align
// from the right of their space. Empty when none does, as for any text without a byte of U+0580
// and above.
std::vector<bool> right_to_left_lines(std::string_view utf8) {
    std::vector<bool> lines;
    if (std::none_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xD6; }))
        return lines;
    bool any = false;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(utf8.find('\n', start), utf8.size());
        lines.push_back(fonts::starts_right_to_left(utf8.substr(start, end - start)));
        any = any || lines.back();
        if (end == utf8.size()) break;
        start = end + 1;
    }
    if (!any) lines.clear();
    return lines;
}

// Whether ImGui's cursor is where a new row of the current window (or group) starts: a label there
// is a paragraph of its own, with the row's room to align in. One placed beside another widget, or
// centred by its caller, is not.
bool at_row_start() {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return std::abs(window->DC.CursorPos.x - (window->Pos.x + window->DC.Indent.x + window->DC.ColumnsOffset.x)) < 0.5f;
}

bool starts_right_to_left(const std::vector<bool>& lines, std::size_t line) {
    return line < lines.size() && lines[line];
}

// Whether every line of `shown` fits in `width`, measured only as far as the width.
bool fits_width(std::string_view shown, float width) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(shown.find('\n', start), shown.size());
        const char* stop = shown.data() + end;
        const char* rest = shown.data() + start;
        font->CalcTextSizeA(size, width, 0.0f, rest, stop, &rest);
        if (rest != stop) return false;
        if (end == shown.size()) return true;
        start = end + 1;
    }
}

// `shown` with each line too wide for `width` cut, "…" in its end.
std::string cut_to_width(std::string_view shown, float width) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const std::string ellipsis = display_text("\u2026");
    const float ellipsis_width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, ellipsis.c_str()).x;
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(shown.find('\n', start), shown.size());
        const char* begin = shown.data() + start;
        const char* stop = shown.data() + end;
        // Measured only as far as the width: a long line costs what shows of it.
        const char* rest = begin;
        font->CalcTextSizeA(size, width, 0.0f, begin, stop, &rest);
        if (rest == stop) {
            out.append(begin, stop);
        } else {
            font->CalcTextSizeA(size, std::max(width - ellipsis_width, 0.0f), 0.0f, begin, stop, &rest);
            out.append(begin, rest);
            out += ellipsis;
        }
        if (end == shown.size()) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

} // namespace

namespace {

// One line of logical text as it draws, cut in reading order to `width`: what fits of its start,
// then "…", ordered as the whole line is (so a right-to-left line keeps its start on the right).
std::string fit_line(std::string_view line, float width) {
    const std::string whole = display_line(line, fonts::BaseDirection::FirstStrong);
    if (fits_width(whole, width)) return whole;
    ImFont* font = ImGui::GetFont();
    std::optional<ShownLine> shaped = shape_line(line, font);
    if (!shaped) return cut_to_width(whole, width);
    const float scale = ImGui::GetFontSize() / font->FontSize;
    const std::string ellipsis = display_text("\u2026");
    const float room = width - ImGui::CalcTextSize(ellipsis.c_str()).x;
    float used = 0;
    std::uint32_t cut = 0;
    for (const fonts::ClusterBox& box : shaped->boxes) {
        used += (box.x1 - box.x0) * scale;
        if (used > room) break;
        cut = box.end;
    }
    return display_line(std::string(line.substr(0, cut)) + "\u2026",
                        shaped->right_to_left ? fonts::BaseDirection::RightToLeft : fonts::BaseDirection::LeftToRight);
}

} // namespace

std::string fit_width(std::string_view utf8, float width) {
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(utf8.find('\n', start), utf8.size());
        out += fit_line(utf8.substr(start, end - start), width);
        if (end == utf8.size()) break;
        out.push_back('\n');
        start = end + 1;
    }
    return out;
}

namespace {

// Draws `utf8` wrapped at `wrap_width` from `at` into `draw` in the current font, as ImGui wraps,
// each line by itself and only those inside `clip`; without a list it only measures. Gives the
// size of the whole text.
ImVec2 wrapped(ImDrawList* draw, ImVec2 at, ImU32 color, std::string_view utf8, float wrap_width, const ImVec4& clip,
              bool align = false) {
    const std::string text = bounded_lines(utf8);
    // With `align`, rows of a line that starts right to left end at the wrap width, when there is one.
    align = align && draw != nullptr && wrap_width < 1e5f;
    const std::vector<bool> right_to_left = align ? right_to_left_lines(text) : std::vector<bool>();
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize(), scale = size / font->FontSize;
    float y = at.y, width = 0.0f;
    auto row = [&](const char* from, const char* to, float row_width, bool from_right) {
        const float x = from_right ? std::max(0.0f, wrap_width - row_width) : 0.0f;
        if (draw != nullptr && y + size > clip.y && y < clip.w) draw->AddText(font, size, {at.x + x, y}, color, from, to);
        // A row aligned to the right takes the room up to where it ends.
        width = std::max(width, x + row_width);
        y += size;
    };
    for (std::size_t start = 0, line = 0;; ++line) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view logical = std::string_view(text).substr(start, end - start);
        if (std::optional<WrappedLine> rows = wrap_line(logical, font, wrap_width / scale)) {
            // Broken in reading order, each row then ordered by itself.
            for (const ShownRow& r : rows->rows)
                row(r.shown.data(), r.shown.data() + r.shown.size(), r.width * scale, align && rows->right_to_left);
        } else {
            const std::string shown = character_text(logical);
            const char* from = shown.data();
            const char* const line_end = from + shown.size();
            do {
                const char* eol = font->CalcWordWrapPositionA(scale, from, line_end, wrap_width);
                if (eol == from && from < line_end) {
                    // Too narrow for anything: one character a line, as ImGui does.
                    unsigned int c = 0;
                    eol = from + std::max(ImTextCharFromUtf8(&c, from, line_end), 1);
                }
                row(from, eol, font->CalcTextSizeA(size, FLT_MAX, 0.0f, from, eol).x,
                    starts_right_to_left(right_to_left, line));
                from = eol;
                // The blanks a wrap falls on start no line.
                while (from < line_end && (*from == ' ' || *from == '\t')) ++from;
            } while (from < line_end);
        }
        // A last line break starts no line, as ImGui measures it.
        if (end == text.size() || end + 1 == text.size()) break;
        start = end + 1;
    }
    return {std::floor(width + 0.99999f), y - at.y};
}

} // namespace

void text_wrapped(std::string_view utf8) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const float wrap_pos = window->DC.TextWrapPos;
    const float wrap_width = ImGui::CalcWrapWidthForPos(window->DC.CursorPos, wrap_pos < 0.0f ? 0.0f : wrap_pos);
    const ImRect clip = window->ClipRect;
    const ImVec2 size = wrapped(window->DrawList, pos, ImGui::GetColorU32(ImGuiCol_Text), utf8, wrap_width,
                                ImVec4(clip.Min.x, clip.Min.y, clip.Max.x, clip.Max.y), at_row_start());
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, 0.0f);
    ImGui::ItemAdd(bb, 0);
}

ImVec2 wrapped_text_size(std::string_view utf8, float wrap_width) {
    return wrapped(nullptr, {0, 0}, 0, utf8, wrap_width, {});
}

void status_lines(std::string_view utf8, int lines) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float room = static_cast<float>(lines) * ImGui::GetTextLineHeight();
    auto fits = [&](std::string_view text) { return wrapped_text_size(text, width).y <= room + 0.5f; };
    bool cut = false;
    if (!utf8.empty()) {
        std::string shown(utf8);
        if (!fits(utf8)) {
            // The longest start, on a character boundary, that fits with the ellipsis after it.
            std::size_t lo = 0, hi = utf8.size();
            while (lo < hi) {
                std::size_t mid = (lo + hi + 1) / 2;
                while (mid > lo && (static_cast<unsigned char>(utf8[mid - 1]) & 0xC0) == 0x80) --mid;
                while (mid > lo && mid < utf8.size() && (static_cast<unsigned char>(utf8[mid]) & 0xC0) == 0x80) --mid;
                if (mid == lo) break;
                if (fits(std::string(utf8.substr(0, mid)) + "\u2026")) lo = mid;
                else hi = mid - 1;
            }
            shown = std::string(utf8.substr(0, lo)) + "\u2026";
            cut = true;
        }
        text_wrapped(shown);
    }
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy({width, room});
    if (cut && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", bounded_text(utf8).c_str());
}

void fitted_line(std::string_view utf8) {
    const std::string shown = display_text(utf8);
    const float room = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const std::string fitted = fit_width(utf8, room);
    if (at_row_start() && utf8.find('\n') == std::string_view::npos && fonts::starts_right_to_left(utf8))
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, room - ImGui::CalcTextSize(fitted.c_str()).x));
    ImGui::TextUnformatted(fitted.c_str());
    if (fitted != shown && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown.c_str());
}

void paint_text_wrapped(ImDrawList& draw, ImVec2 at, ImU32 color, std::string_view utf8, float wrap_width) {
    const ImVec2 min = draw.GetClipRectMin(), max = draw.GetClipRectMax();
    wrapped(&draw, at, color, utf8, wrap_width, ImVec4(min.x, min.y, max.x, max.y), true);
}

namespace {

// A label as it can show: cut to the longest line drawn, and no line wider than the display (nor,
// in a window of fixed size that does not scroll sideways, than what is left of its visible part).
std::string shown_label(std::string_view text, bool to_clip = false) {
    const std::string logical = bounded_lines(text);
    std::string bounded = display_text(logical);
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    float width = ImGui::GetIO().DisplaySize.x;
    if (to_clip && (window->Flags & (ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_HorizontalScrollbar)) == 0)
        width = std::min(width, window->ClipRect.Max.x - window->DC.CursorPos.x);
    // A label that fits, as most do, is handed on as it is.
    if (width <= 0.0f || fits_width(bounded, width)) return bounded;
    return fit_width(logical, width);
}

// The part of a widget's label that shows.
std::string_view visible_part(std::string_view label) { return label.substr(0, label.find("##")); }

// A label some of whose lines start right to left, laid out as ImGui lays out text, those lines
// against the right edge of the room left on the row.
void aligned_label(const std::string& shown, const std::vector<bool>& right_to_left) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const float room = ImGui::GetContentRegionAvail().x;
    const float size = ImGui::GetFontSize();
    const ImU32 color = ImGui::GetColorU32(ImGuiCol_Text);
    float y = pos.y, width = 0.0f;
    for (std::size_t start = 0, line = 0;; ++line) {
        const std::size_t end = std::min(shown.find('\n', start), shown.size());
        const char* begin = shown.data() + start;
        const char* stop = shown.data() + end;
        const float w = ImGui::CalcTextSize(begin, stop).x;
        const float x = starts_right_to_left(right_to_left, line) ? std::max(0.0f, room - w) : 0.0f;
        window->DrawList->AddText({pos.x + x, y}, color, begin, stop);
        width = std::max(width, x + w);
        y += size;
        if (end == shown.size()) break;
        start = end + 1;
    }
    const ImVec2 extent(width, y - pos.y);
    ImGui::ItemSize(extent, 0.0f);
    ImGui::ItemAdd(ImRect(pos, ImVec2(pos.x + extent.x, pos.y + extent.y)), 0);
}

} // namespace

std::string widget_label(std::string_view label) {
    const std::size_t id = label.find("##");
    if (id == std::string_view::npos) return shown_label(label);
    return shown_label(label.substr(0, id)) + std::string(label.substr(id));
}

void Ui::label(std::string_view text) { gui::text(text); }

void text(std::string_view text) {
    // Under a pushed wrap position it wraps, as ImGui's text does.
    if (ImGui::GetCurrentWindow()->DC.TextWrapPos >= 0.0f) {
        text_wrapped(text);
        return;
    }
    const std::string shown = shown_label(text, true);
    // A window that takes the size of its content has no room to align in.
    const std::vector<bool> right_to_left =
        (ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0 || !at_row_start()
            ? std::vector<bool>()
            : right_to_left_lines(text);
    if (right_to_left.empty())
        ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    else
        aligned_label(shown, right_to_left);
}

void text_colored(ImU32 color, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    gui::text(text);
    ImGui::PopStyleColor();
}

void text_disabled(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    gui::text(text);
    ImGui::PopStyleColor();
}

void Ui::label_colored(ImU32 color, std::string_view text) { text_colored(color, text); }

void Ui::label_disabled(std::string_view text) { text_disabled(text); }

void Ui::label_wrapped(std::string_view text) {
    const float right = std::min(rect_.max.x, clip_.max.x);
    ImGui::PushTextWrapPos(std::max(right - window_->Pos.x + window_->Scroll.x, 1.0f));
    text_wrapped(text);
    ImGui::PopTextWrapPos();
}

void Ui::note_centered(std::string_view text) {
    const std::string shown = shown_label(text);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::SetCursorPos({at.x + std::max(0.0f, (avail.x - size.x) / 2), at.y + std::max(0.0f, (avail.y - size.y) / 2)});
    label_disabled(text);
}

bool Ui::button(std::string_view label) { return ImGui::Button(widget_label(label).c_str()); }

bool Ui::small_button(std::string_view label) { return ImGui::SmallButton(widget_label(label).c_str()); }

bool Ui::selectable(std::string_view label, bool selected) { return gui::selectable(label, selected); }

bool selectable(std::string_view label, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
    // A one-line label that starts right to left ends at the right of the row it spans.
    const bool from_right = label.find('\n') == std::string_view::npos && at_row_start() && !right_to_left_lines(visible_part(label)).empty();
    if (from_right) ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, {1.0f, ImGui::GetStyle().SelectableTextAlign.y});
    const bool clicked = ImGui::Selectable(widget_label(label).c_str(), selected, flags, size);
    if (from_right) ImGui::PopStyleVar();
    return clicked;
}

bool Ui::checkbox(std::string_view label, bool& value) { return ImGui::Checkbox(widget_label(label).c_str(), &value); }

bool Ui::radio(std::string_view label, bool active) { return ImGui::RadioButton(widget_label(label).c_str(), active); }

bool Ui::menu_item(std::string_view label, std::string_view shortcut, bool selected, bool enabled) {
    const std::string shown_shortcut = shown_label(shortcut);
    const char* shortcut_text = shortcut.empty() ? nullptr : shown_shortcut.c_str();
    // An item of one line that starts right to left ends where the menu's column of labels ends;
    // its shortcut and check mark stay in their columns.
    if (label.find('\n') == std::string_view::npos && ImGui::GetCurrentWindow()->DC.LayoutType == ImGuiLayoutType_Vertical &&
        !right_to_left_lines(visible_part(label)).empty()) {
        const std::string shown = widget_label(label);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float room = ImGui::GetContentRegionAvail().x;
        // The toolkit draws the label and the check mark in the text colour, the shortcut in the
        // disabled one: only the first two are hidden here and drawn in their places below.
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
        const bool clicked = ImGui::MenuItem(shown.c_str(), shortcut_text, selected, enabled);
        ImGui::PopStyleColor();
        const char* end = ImGui::FindRenderedTextEnd(shown.c_str()); // an id after "##" shows nothing
        const float width = ImGui::CalcTextSize(shown.c_str(), end).x;
        // The columns as the last frame laid them out; a shortcut column follows the labels' after
        // a spacing. Before they are known, the room left on the row.
        const ImGuiMenuColumns& columns = ImGui::GetCurrentWindow()->DC.MenuColumns;
        float label_end = room;
        if (columns.OffsetShortcut > columns.OffsetLabel)
            label_end = static_cast<float>(columns.OffsetShortcut) -
                        (columns.OffsetMark - columns.OffsetShortcut > columns.Spacing ? columns.Spacing : 0.0f);
        const ImU32 color = ImGui::GetColorU32(enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddText({at.x + std::max<float>(columns.OffsetLabel, label_end - width), at.y}, color, shown.c_str(), end);
        if (selected) {
            // Where the toolkit puts its check mark: the mark column, moved by what the menu is
            // wider than its columns.
            const float stretch = std::max(0.0f, room - static_cast<float>(std::max(columns.TotalWidth, columns.NextTotalWidth)));
            const float font_size = ImGui::GetFontSize();
            ImGui::RenderCheckMark(draw, {at.x + columns.OffsetMark + stretch + font_size * 0.40f, at.y + font_size * 0.134f * 0.5f},
                                   color, font_size * 0.866f);
        }
        return clicked;
    }
    return ImGui::MenuItem(widget_label(label).c_str(), shortcut_text, selected, enabled);
}

bool Ui::begin_menu(std::string_view label, bool enabled) {
    return ImGui::BeginMenu(widget_label(label).c_str(), enabled);
}

void Ui::tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    label(text);
    ImGui::EndTooltip();
}

void Ui::paint_text(ImVec2 pos, ImU32 color, std::string_view text) const {
    std::string shown = bounded_text(text);
    painter()->AddText(pos, color, shown.data(), shown.data() + shown.size());
}

ImVec2 Ui::text_size(std::string_view text) const {
    std::string shown = bounded_text(text);
    return ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
}

void Ui::image(std::uint32_t gl_texture, const Rect& area, ImVec2 uv0, ImVec2 uv1) {
    painter()->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gl_texture)), area.min, area.max,
                        uv0, uv1);
}

namespace {

void run_paint_callback(const ImDrawList*, const ImDrawCmd* command) {
    const auto* kept = static_cast<const Context::KeptPaint*>(command->UserCallbackData);
    const ImDrawData* data = ImGui::GetDrawData();
    if (kept == nullptr || data == nullptr || !kept->paint)
        return;
    ImVec2 scale = data->FramebufferScale;
    int fb_height = static_cast<int>(data->DisplaySize.y * scale.y);
    auto to_pixels = [&](ImVec2 min, ImVec2 max, int out[4]) {
        float x0 = (min.x - data->DisplayPos.x) * scale.x, y0 = (min.y - data->DisplayPos.y) * scale.y;
        float x1 = (max.x - data->DisplayPos.x) * scale.x, y1 = (max.y - data->DisplayPos.y) * scale.y;
        out[0] = static_cast<int>(x0);
        out[1] = fb_height - static_cast<int>(y1);
        out[2] = std::max(0, static_cast<int>(x1 - x0));
        out[3] = std::max(0, static_cast<int>(y1 - y0));
    };
    PaintInfo info;
    info.rect = kept->rect;
    info.framebuffer_height = fb_height;
    to_pixels(kept->rect.min, kept->rect.max, info.viewport);
    Rect clip = kept->rect.intersect(Rect{{command->ClipRect.x, command->ClipRect.y}, {command->ClipRect.z, command->ClipRect.w}});
    to_pixels(clip.min, clip.max, info.clip);

    // ImGui's own reset after the callback sets only the state it draws with; the framebuffer and
    // the rest a tool may touch come back from here.
    GLint draw_framebuffer = 0, read_framebuffer = 0, clip_origin = GL_LOWER_LEFT, clip_depth = GL_NEGATIVE_ONE_TO_ONE;
    GLint viewport[4] = {}, scissor[4] = {};
    GLboolean color_mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
    glGetIntegerv(GL_CLIP_ORIGIN, &clip_origin);
    glGetIntegerv(GL_CLIP_DEPTH_MODE, &clip_depth);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    glGetBooleanv(GL_COLOR_WRITEMASK, color_mask);
    GLboolean srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);

    kept->paint(info);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_framebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer));
    glClipControl(static_cast<GLenum>(clip_origin), static_cast<GLenum>(clip_depth));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    glColorMask(color_mask[0], color_mask[1], color_mask[2], color_mask[3]);
    if (srgb)
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
}

} // namespace

const Context::KeptPaint* Context::kept_paint(const ImDrawCmd& command) {
    if (command.UserCallback != run_paint_callback) return nullptr;
    return static_cast<const KeptPaint*>(command.UserCallbackData);
}

std::uint64_t new_paint_version() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void Ui::paint_callback(const Rect& area, PaintCallback paint, std::optional<std::uint64_t> version) {
    void* kept = context_->keep_paint_callback(std::move(paint), area, version);
    painter()->AddCallback(run_paint_callback, kept);
    painter()->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

PainterSlots::PainterSlots(ImDrawList* list) : list_(list) { splitter_.Split(list_, 1); }

PainterSlots::~PainterSlots() {
    if (splitter_._Count > 1)
        splitter_.Merge(list_);
}

PainterSlots::Slot PainterSlots::reserve() {
    // Channels are merged in index order, so appending (slot, content) keeps each slot between the
    // painting before and after its reservation.
    int count = splitter_._Count + 2;
    int old = splitter_._Channels.Size;
    if (old < count) {
        splitter_._Channels.resize(count);
        for (int i = old; i < count; ++i)
            IM_PLACEMENT_NEW(&splitter_._Channels[i]) ImDrawChannel();
    }
    for (int i = splitter_._Count; i < std::min(old, count); ++i) {
        splitter_._Channels[i]._CmdBuffer.resize(0);
        splitter_._Channels[i]._IdxBuffer.resize(0);
    }
    splitter_._Count = count;
    Slot slot = count - 2;
    content_ = count - 1;
    splitter_.SetCurrentChannel(list_, content_);
    return slot;
}

void PainterSlots::paint(Slot slot, const std::function<void(ImDrawList&)>& paint) {
    if (slot <= 0 || slot >= splitter_._Count)
        return;
    splitter_.SetCurrentChannel(list_, slot);
    paint(*list_);
    splitter_.SetCurrentChannel(list_, content_);
}

} // namespace gui
