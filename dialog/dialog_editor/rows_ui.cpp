// The Dialogue pane: the boxes of the selected section, each a speaker field and its rows, every
// row a text editor of its own (the document keeps the undo). Event rows carry a fold marker and
// the value kind; thin gaps between rows open event lines at the depth the pointer points at. Boxes
// outside the view take their height as last measured (or an estimate) instead of being laid
// out, so a long section costs what is on screen.
#include "dialog/dialog_editor/keys.h"
#include "dialog/dialog_editor/rows_ui.h"

#include "base/unicode.h"
#include "platform/gui/context.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"
#include "platform/gui/text_field.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include <array>
#include <cmath>
#include <functional>

namespace dialog_editor {

// The draft sits before the box at this index; an index equal to the number of boxes puts it after
// the last one. It starts without text, and since a new box is not an event line, no event depth
// is set.
Draft Draft::block(document::SectionPath path, std::size_t index, std::string speaker) {
    return Draft{DraftPlace{DraftPlace::Block{index}}, std::nullopt, std::move(path), std::move(speaker), {}};
}

// `event` holds the depth the new event line will have, so 0 is a top-level event while nullopt
// makes the draft a plain text line. The speaker stays empty because a line belongs to an existing
// box.
Draft Draft::line(document::SectionPath path, std::size_t box, std::size_t row, std::optional<std::uint64_t> event) {
    return Draft{DraftPlace{DraftPlace::Line{box, row}}, event, std::move(path), {}, {}};
}

// Flattens the boxes into the rows that can be seen, in document order. Rows folded away and parts
// without row text are left out, so an entry's position in the result is not its row index; the
// box, the row and the absolute line (`box.start + r`) are stored with it for that reason.
std::vector<Row> rows(std::span<const document::Block> boxes, const std::set<std::uint64_t>& folded) {
    std::vector<Row> out;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        const document::Block& box = boxes[b];
        const std::vector<bool> hidden = rows_ui::folded_rows(box, folded);
        for (std::size_t r = 0; r < box.parts.size(); ++r) {
            if (hidden[r]) continue;
            auto text = box.row_text(r);
            if (!text) continue;
            const bool event = box.is_event(r);
            out.push_back(Row{std::move(*text), b, r, box.start + r, event ? box.depth(r) : 0, event});
        }
    }
    return out;
}

// Finds or creates the editor for a document line, or for the draft under `draft_key`. The map is
// keyed by absolute line, so an editor's state belongs to the line number and not to the text that
// was there when it was created.
brennic_core::widget::TextEditor& row_editor(rows_ui::Editors& editors, std::uint64_t id_base, std::uint64_t key) {
    auto [it, inserted] = editors.try_emplace(key);
    if (inserted) {
        // Id and layout settings are given once, on creation, so the widget id stays the same from
        // frame to frame and the keyboard focus tied to it survives. The xor with one base keeps
        // different keys on different ids; the draft takes a fixed key of its own.
        it->second.id = id_base ^ (key == draft_key ? 0xffffffffull : key);
        it->second.rows = 1;
        it->second.wrap = true;
    }
    return it->second;
}

namespace rows_ui {

namespace {

using A = actions::Action;
using document::BlockPart;

// Pixels per nesting level. The event markers' indent and the gap's mapping from pointer to depth
// both use it, which keeps the plus signs in a gap in step with the columns the events are drawn
// in.
constexpr float depth_step = 16.0f;

// Theme entries the toolkit's style has no slot for.
ImU32 warning_color() { return IM_COL32(0xf0, 0xb7, 0x2f, 255); }
ImU32 error_color() { return IM_COL32(0xf8, 0x6a, 0x5c, 255); }
ImU32 hyperlink_color() { return IM_COL32(0x6c, 0xb6, 0xff, 255); }
ImU32 faint_background() { return ImGui::GetColorU32(ImGuiCol_FrameBg, 0.35f); }

// Alpha is multiplied along with red, green and blue, so a strength of 0.5 gives a colour both
// darker and more transparent, not just a faded one.
ImU32 scaled(ImU32 color, float strength) {
    ImVec4 c = ImGui::ColorConvertU32ToFloat4(color);
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.x * strength, c.y * strength, c.z * strength, c.w * strength));
}

bool blank(std::string_view text) { return base::trim(text).empty(); }

// Hover states are kept from the previous frame, as the frame is drawn before its rectangle is known.
bool& hover_memory(const gui::Ui& ui, ImGuiID id) { return ui.memory<bool>(id); }

// The alpha multiplies the style's current one, so a button inside an already dimmed area gets
// dimmer still. It is popped before the tooltip is made, which keeps the tooltip at normal
// strength.
bool small_hover_button(const char* label, const char* hover, float alpha) {
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * alpha);
    const bool clicked = ImGui::SmallButton(gui::display_text(label).c_str());
    ImGui::PopStyleVar();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

// Has to agree with the width SmallButton gives itself, text plus horizontal frame padding,
// because the buttons are positioned by this value before they are drawn.
float button_width(const char* label) {
    return ImGui::CalcTextSize(gui::display_text(label).c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

// Small buttons placed from `right` leftwards, vertically centred on the current line.
template <std::size_t N>
std::optional<std::size_t> right_buttons(float right, const std::array<std::pair<const char*, const char*>, N>& buttons,
                                         float alpha) {
    // Holds the index into `buttons`, whose first entry is the rightmost button. With `right` at
    // 500, widths of 20 and a spacing of 8, entry 0 starts at x 480 and entry 1 at 452.
    std::optional<std::size_t> clicked;
    float x = right;
    for (std::size_t i = 0; i < N; ++i) {
        x -= button_width(buttons[i].first);
        // Returns the cursor to the current line first; the next call changes x alone and reads y
        // back from the cursor, so without this each button would land one line lower.
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
        ImGui::PushID(static_cast<int>(i));
        if (small_hover_button(buttons[i].first, buttons[i].second, alpha)) clicked = i;
        ImGui::PopID();
        x -= ImGui::GetStyle().ItemSpacing.x;
    }
    return clicked;
}

// What the drawing functions share during one `blocks_ui` call. It holds references and a span
// into the caller's data, so it must not outlive that call, and the boxes must not change while it
// is in use; edits go into `items.actions` instead.
struct Pane {
    gui::Ui& ui;
    const SectionPath& path;
    std::span<const Block> boxes;
    Items& items;
    float inner_width = 0; // the width inside a box's frame
    ImGuiID focused_area = 0;
    // The line whose row editor holds the keyboard, and the rows' heights as last laid out, by line.
    std::optional<std::uint64_t> active_line;
    std::map<std::uint64_t, float>& row_heights;
    // Where the followed row was laid out, when it was.
    std::optional<ImRect> followed_row;
};

std::pair<gui::Response, bool> line_editor(gui::Ui& ui, std::uint64_t key, std::string& text, Items& items,
                                           float width) {
    // The width is set again on every call because the editor outlives the frame while the pane
    // can be resized. `text` is edited in place, and the returned flag tells the caller whether to
    // turn it into an action.
    auto& editor = row_editor(items.row_editors, items.id_base, key);
    editor.width = width;
    auto out = editor.show(ui, text);
    return {out.response, out.changed};
}

std::optional<std::string> speaker_field(gui::Ui& ui, std::uint64_t key, const std::string& current,
                                         const std::function<std::vector<std::string>()>& names) {
    // Works on a copy: the caller's name stays untouched and the new one is returned, either as
    // typed or as picked from the suggestions. Nullopt means nothing happened this frame.
    std::string name = current;
    const ImGuiID field = speaker_id(ui, key);
    // Read before the field is drawn, since a mouse press outside the field takes the keyboard
    // from it during that call. The suggestion list must still be drawn in that frame, or the
    // press on a suggestion would find no button.
    const bool had_focus = GImGui->ActiveId == field;
    const ImU32 link = hyperlink_color();
    ImGui::PushStyleColor(ImGuiCol_Text, link);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, scaled(link, 0.15f));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, scaled(link, 0.5f));
    ImGui::SetNextItemWidth(150);
    // The id pushed here and the "##name" label below must hash to the value `speaker_id`
    // computes. If they drift apart, the focus test above and the one that keeps the box laid out
    // would no longer recognise this field.
    ImGui::PushOverrideID(ImHashStr("dialog-editor-speaker", 0, ImHashData(&key, sizeof key, ui.id())));
    const bool changed = gui::input_text("##name", name, 0, "Narrator");
    ImGui::PopID();
    ImGui::PopStyleColor(3);
    const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    // A request left by `enter_name`. It waits until the field with that key is drawn and is then
    // cleared, so it moves the keyboard once. The -1 means the item just submitted, so no other
    // item may come between the field and this call.
    auto& wanted = ui.memory<std::optional<std::uint64_t>>(ui.make_id("dialog-editor-speaker-focus"));
    if (wanted && *wanted == key) {
        wanted.reset();
        ImGui::SetKeyboardFocusHere(-1);
    }
    std::optional<std::string> result;
    if (had_focus || ImGui::IsItemActive()) {
        // `names()` is called only inside this branch, so the list of names is not gathered for
        // the speaker fields that nobody is typing in.
        const auto suggestions = name_suggestions(names(), name);
        if (!suggestions.empty()) {
            // A window of its own that never takes the focus, so typing goes on in the field; a
            // suggestion answers the press, before the field loses the keyboard.
            ImGui::SetNextWindowPos(below);
            const std::string id = fmt::format("##names{:x}", field);
            ImGui::Begin(id.c_str(), nullptr,
                         ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoNav);
            ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
            ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
            for (std::size_t i = 0; i < suggestions.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                const std::string shown = gui::display_text(suggestions[i]);
                // The button shows the display form of the name but the original string is
                // returned. The index pushed as id keeps two suggestions that look alike apart.
                if (ImGui::ButtonEx(shown.c_str(), ImVec2(0, 0), ImGuiButtonFlags_PressedOnClick)) result = suggestions[i];
                ImGui::PopID();
            }
            ImGui::PopStyleColor();
            ImGui::End();
        }
    }
    // A picked suggestion wins over text typed in the same frame.
    if (result) return result;
    if (changed) return name;
    return std::nullopt;
}

// Leaf is an event without sub-events; it gets a bullet instead of a fold button. A draft event
// line is drawn as a leaf too.
enum class Marker { Open, Folded, Leaf };

// Draws the marker at the event's indent, 48 pixels for depth 3, in the error colour when the
// event is unknown. Returns true only when the fold button was clicked; the caller changes the
// fold state.
bool event_marker(std::size_t depth, Marker state, bool known) {
    const float indent = std::round(static_cast<float>(depth) * depth_step * 32.0f) / 32.0f;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
    const ImU32 color = known ? warning_color() : error_color();
    if (state == Marker::Leaf) {
        ImGui::PushStyleColor(ImGuiCol_Text, color);
        ImGui::TextUnformatted(gui::display_text("\u2022").c_str());
        ImGui::PopStyleColor();
        return false;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    const bool clicked = ImGui::SmallButton(gui::display_text(state == Marker::Open ? "\u23f7" : "\u23f5").c_str());
    ImGui::PopStyleColor(2);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip(state == Marker::Open ? "Fold the sub-events away" : "Show the sub-events");
    return clicked;
}

// The value kind of an event; true when another kind was picked.
bool event_fields(std::uint64_t line, document::EventValue& value, bool sub_events) {
    using V = document::EventValue;
    // The order matters in three places: `kind.index()` picks the label, the loop index is
    // compared with it, and the same index chooses the kind to build. A new or moved kind has to
    // be changed in all of them together.
    static constexpr const char* labels[] = {"value", "default", "group"};
    const std::size_t current = value.kind.index();
    bool changed = false;
    if (sub_events) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(80);
    ImGui::PushID(static_cast<int>(line));
    if (ImGui::BeginCombo("##event-value", labels[current])) {
        for (std::size_t i = 0; i < 3; ++i) {
            // Choosing the kind already set does nothing, which matters because a pick builds a
            // fresh value and would drop the text typed so far.
            if (ImGui::Selectable(labels[i], i == current) && i != current) {
                value = i == 0 ? V{V::Value{}} : i == 1 ? V{V::Default{}} : V{V::Colon{}};
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    if (sub_events) ImGui::EndDisabled();
    // The combo is disabled for an event with sub-events, and a disabled item does not normally
    // count as hovered. The flag lets the tooltip that explains the restriction appear.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip(sub_events ? "An event with sub-events stays a group"
                                     : "What the event does with the setting it names");
    return changed;
}

// The thin strip between two rows; hovering shows where an event line would go.
void event_gap(Pane& pane, std::size_t box, std::size_t row, std::size_t deepest) {
    // Takes two pixels of layout room but reacts to the pointer two pixels above and below as
    // well, so the target is six pixels tall without pushing the rows apart. `deepest` is the
    // largest depth the row above permits.
    gui::Ui& ui = pane.ui;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = pane.inner_width;
    ImGui::Dummy(ImVec2(width, 2));
    const gui::Rect strip = gui::Rect::from_min_size(at, {width, 2});
    const gui::Rect sense{{strip.min.x, strip.min.y - 2}, {strip.max.x, strip.max.y + 2}};
    const gui::Response r = ui.interact(sense, ImGui::GetID("gap"), gui::Sense::Click);
    if (!r.hovered) return;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const bool known = ImGui::IsMousePosValid(&pointer);
    // Turns a pointer position into a depth by 16-pixel columns, clamped to 0 and `deepest`. With
    // `deepest` 2, 40 pixels from the left gives floor(2.5) = 2, 100 pixels gives 6 and is cut to
    // 2, and a position left of the strip gives 0.
    auto depth_at = [&](float x) {
        const float d = std::floor((x - strip.min.x) / depth_step);
        // Written as a negated comparison so that NaN ends up here too. The cap of 1e9 below keeps
        // the conversion to an integer in range, as converting a float too large for the type is
        // undefined.
        if (!(d > 0)) return std::size_t{0};
        return std::min(deepest, static_cast<std::size_t>(std::min(d, 1e9f)));
    };
    const std::size_t chosen = known ? depth_at(pointer.x) : deepest;
    const ImU32 c = warning_color();
    const float mid = (strip.min.y + strip.max.y) / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(ImVec2(strip.min.x + depth_step * static_cast<float>(deepest) + 12, mid), ImVec2(strip.max.x - 2, mid),
                scaled(c, 0.5f), 2);
    const ImVec2 plus = ImGui::CalcTextSize("+");
    // One plus sign per depth that can be chosen, the one under the pointer in full colour and the
    // others dimmed.
    for (std::size_t i = 0; i <= deepest; ++i) {
        const ImVec2 centre(strip.min.x + depth_step * static_cast<float>(i) + 6, mid);
        dl->AddText(ImVec2(centre.x - plus.x / 2, centre.y - plus.y / 2), i == chosen ? c : scaled(c, 0.4f), "+");
    }
    if (deepest == 0) {
        ImGui::SetTooltip("Insert an event here (Ctrl+Enter)");
    } else {
        ImGui::SetTooltip("%s", fmt::format("Insert an event here (Ctrl+Enter) \u2014 further right nests it, up to {} in "
                                            "(Ctrl+Shift+Enter)",
                                            deepest)
                                    .c_str());
    }
    if (r.clicked && known) {
        // The depth comes from where the button went down, not from where the pointer is now, so a
        // small drift during the click does not change the nesting. A depth is passed even when it
        // is 0, which makes the draft an event line.
        pane.items.draft = Draft::line(pane.path, box, row, depth_at(ImGui::GetIO().MouseClickedPos[0].x));
        pane.items.focus = Focus{Focus::Draft{}};
    }
}

// Shows a line that is not in the document yet. The first change that leaves more than blanks in
// it queues an insert action, as an event line at the draft's depth or as plain text.
void draft_line_ui(Pane& pane, const DraftPlace::Line& at) {
    Items& items = pane.items;
    const std::optional<std::uint64_t> event = items.draft->event;
    ImGui::PushID("draft");
    if (event) {
        event_marker(*event, Marker::Leaf, true);
        ImGui::SameLine();
    }
    std::string text = items.draft->text;
    const float width = std::max(ImGui::GetContentRegionAvail().x - 84, 80.0f);
    const auto [response, changed] = line_editor(pane.ui, draft_key, text, items, width);
    ImGui::PopID();
    if (!changed) return;
    // Blanks alone do not create a line: they are stored in the draft, so the editor shows them
    // again next frame, and the document stays as it is.
    if (blank(text)) {
        items.draft->text = std::move(text);
        return;
    }
    const std::size_t m = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (event) {
        items.actions.push_back({A::InsertEventLine{pane.path, at.box, at.row, text, *event}});
    } else {
        items.actions.push_back({A::InsertContentLine{pane.path, at.box, at.row, text}});
    }
    items.draft.reset();
    keys::focus_row(items.focus, pane.path, at.box, at.row + m, Caret{Caret::End{}});
}

// A box's frame: the content is drawn first on the front layer, the frame behind it once its size
// is known.
void framed(gui::Ui& ui, float width, bool hovered, const std::function<void()>& body, ImGuiID hover_id) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImDrawListSplitter layers;
    // Channel 1 takes the body and channel 0 the frame. Merging puts channel 0 first, so the frame
    // lies behind content that was drawn before it.
    layers.Split(dl, 2);
    layers.SetCurrentChannel(dl, 1);
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + 10, top_left.y + 8));
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    const float height = ImGui::GetItemRectMax().y - top_left.y + 8;
    layers.SetCurrentChannel(dl, 0);
    const ImVec2 bottom_right(top_left.x + width, top_left.y + height);
    const ImGuiStyle& style = ImGui::GetStyle();
    dl->AddRectFilled(top_left, bottom_right, faint_background(), 8);
    dl->AddRect(top_left, bottom_right,
                ImGui::GetColorU32(hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Border), 8, 0,
                std::max(style.FrameBorderSize, 1.0f));
    layers.Merge(dl);
    ImGui::SetCursorScreenPos(top_left);
    // Going back to the corner and claiming the full size makes the whole box the last item.
    // `blocks_ui` reads that item's height right after `block_ui`, so nothing that submits an item
    // may follow this within the box.
    ImGui::Dummy(ImVec2(width, height));
    hover_memory(ui, hover_id) = ui.is_pointer_over(gui::Rect{top_left, bottom_right});
}

void new_block_ui(Pane& pane, std::size_t p) {
    Items& items = pane.items;
    const float width = ImGui::GetContentRegionAvail().x;
    pane.inner_width = width - 20;
    ImGui::PushID("draft-box");
    const ImGuiID hover_id = ImGui::GetID("block-hover");
    framed(pane.ui, width, false, [&] {
        // An item without height that holds the group at the full inner width, whatever the width
        // of the fields below it.
        ImGui::Dummy(ImVec2(pane.inner_width, 0));
        const std::string speaker = items.draft->speaker;
        // The name is stored in the draft as soon as it changes, without an action; it reaches the
        // document together with the first text.
        if (auto name = speaker_field(pane.ui, draft_key, speaker, items.names)) items.draft->speaker = *name;
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
        std::string text = items.draft->text;
        const auto [response, changed] = line_editor(pane.ui, draft_key, text, items, pane.inner_width);
        ImGui::PopStyleVar();
        if (!changed) return;
        std::vector<std::string> lines;
        // Splits at newlines and keeps empty pieces, because those mark where a new box begins:
        // "a\n\nb" becomes "a", "" and "b", and `split_blocks` makes two boxes of it.
        for (std::size_t from = 0;;) {
            const std::size_t cut = text.find('\n', from);
            lines.push_back(text.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
            if (cut == std::string::npos) break;
            from = cut + 1;
        }
        const auto groups = split_blocks(lines);
        // Nothing but blank lines so far, so the text stays in the draft and no box is inserted.
        if (groups.empty()) {
            items.draft->text = std::move(text);
            return;
        }
        const std::string name = items.draft->speaker;
        // Pasted text can make several boxes, inserted at p, p + 1 and so on; this counts on the
        // actions being applied in the order they are queued. Only the first box gets the
        // speaker's name.
        for (std::size_t i = 0; i < groups.size(); ++i)
            items.actions.push_back({A::InsertBlock{pane.path, p + i, i == 0 ? name : std::string(), groups[i]}});
        items.draft.reset();
        // The row is the largest possible number because the row count of the last box is not
        // known here; `take_focus_request` cuts it down to the box's last row.
        keys::focus_row(items.focus, pane.path, p + groups.size() - 1, std::numeric_limits<std::size_t>::max(),
                        Caret{Caret::End{}});
    }, hover_id);
    ImGui::PopID();
}

void insert_button(Pane& pane, std::size_t p) {
    const float w = button_width("+");
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - w) / 2, 0.0f));
    ImGui::PushID(static_cast<int>(p));
    // The new draft takes over the speaker of the box above it. At position 0 there is none, so
    // the name starts empty.
    if (small_hover_button("+", "Start a box here (Enter in an empty line)", 1.0f))
        pane.items.draft = Draft::block(pane.path, p, p == 0 ? std::string() : speaker_of(pane.boxes, p - 1));
    ImGui::PopID();
}

// Turns a row that became blank into a draft in its place, so the user keeps typing there.
void blank_row(Pane& pane, std::size_t p, std::size_t r) {
    // Four cases. A first row that carries the speaker is emptied but kept while other parts
    // follow, since removing it would take the speaker along. If it is the box's only part, or the
    // row is the only one with text, the whole box goes and a box draft takes its place. Any other
    // row is removed and a line draft put there.
    const Block& b = pane.boxes[p];
    Items& items = pane.items;
    const std::size_t k = b.has_speaker_row() ? 1 : 0;
    if (r == 0 && k == 1) {
        if (b.parts.size() == 1) {
            items.actions.push_back({A::RemoveBlock{pane.path, p}});
            // The speaker can still be read here because the removal is only queued; the boxes
            // keep their contents until the drawing is over.
            items.draft = Draft::block(pane.path, p, speaker_of(pane.boxes, p));
        } else {
            items.actions.push_back({A::SetContent{pane.path, p, 0, ""}});
            items.draft = Draft::line(pane.path, p, 1);
        }
    } else if (only_text_row(b)) {
        items.actions.push_back({A::RemoveBlock{pane.path, p}});
        items.draft = Draft::block(pane.path, p, speaker_of(pane.boxes, p));
    } else {
        items.actions.push_back({A::RemoveContentLine{pane.path, p, r}});
        // An event row leaves a draft of the same depth, so retyping the event puts it back at its
        // old nesting.
        items.draft = Draft::line(pane.path, p, r, b.is_event(r) ? std::optional<std::uint64_t>(b.depth(r)) : std::nullopt);
    }
    items.focus = Focus{Focus::Draft{}};
}

// The event row whose value field takes the keyboard after a blank was typed in its name, and
// the frame that happened in.
struct ValueFocus {
    // The defaults match no line and no frame, so a fresh record does not look like a move that
    // has just happened.
    std::uint64_t line = ~std::uint64_t{0};
    int frame = -10;
};

// An event's value field, right of its name. An event's name is one word: a blank typed in it
// goes on into the value, with the keyboard, so "music calm" typed in one go stays as typed.
bool event_value_ui(Pane& pane, std::uint64_t line, float right, std::string& name, bool name_changed,
                    document::EventValue::Value& v) {
    bool changed = false;
    // Kept between frames because the move takes two: one frame splits the name and asks for the
    // focus, the next one finds the value field active and completes it. The returned flag covers
    // the value field; the caller reports the split through `name_changed`.
    ValueFocus& moving = pane.ui.memory<ValueFocus>(pane.ui.make_id("event-value-focus"));
    bool focus_here = false;
    if (name_changed) {
        // Leading blanks are skipped so that they are not taken for the end of the name. "music
        // calm" leaves "music" as the name and puts "calm" before the existing value; with "loud"
        // already there the value becomes "calm loud". For "music " nothing moves over, but the
        // keyboard still does.
        const std::string_view typed = base::trim_start(name);
        const std::size_t blank = typed.find_first_of(" \t");
        if (blank != std::string_view::npos) {
            const std::string_view after = base::trim(typed.substr(blank));
            std::string moved(after);
            if (!moved.empty() && !v.text.empty()) moved += ' ';
            v.text = moved + v.text;
            name = std::string(typed.substr(0, blank));
            moving = ValueFocus{line, ImGui::GetFrameCount()};
            focus_here = true;
        }
    }
    ImGui::SameLine();
    const float rest = right - ImGui::GetCursorScreenPos().x;
    ImGui::SetNextItemWidth(std::max(rest - 84, 80.0f));
    ImGui::PushID(static_cast<int>(line));
    // The frame the field takes the keyboard it takes no typed text itself: it starts with it.
    const bool landing = moving.line == line && moving.frame + 1 == ImGui::GetFrameCount();
    if (landing) {
        // Characters typed in the landing frame are added by hand, as the field would otherwise
        // lose them; typing quickly across the blank depends on it.
        v.text += pane.ui.input().text();
        changed = true;
    }
    if (focus_here) ImGui::SetKeyboardFocusHere();
    // Runs on each callback but acts once, clearing the flag it was given. It puts the caret after
    // the text with nothing selected, so the next key adds to the value instead of replacing it.
    auto to_end = [](ImGuiInputTextCallbackData* data) {
        auto& place = *static_cast<bool*>(data->UserData);
        if (place) data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        place = false;
        return 0;
    };
    bool place_caret = landing;
    changed |= gui::input_text("##event-setting", v.text, ImGuiInputTextFlags_CallbackAlways, "value", to_end, &place_caret);
    ImGui::PopID();
    return changed;
}

// An event row: its fold marker, its name, its fields and its value; whether `text` changed.
bool event_row_ui(Pane& pane, const Block& b, std::size_t r, float right, std::string& text) {
    Items& items = pane.items;
    const std::uint64_t line = b.start + r;
    const std::size_t d = b.depth(r);
    // `subtree_end` is one past the last row nested under this event, so an event with nothing
    // under it ends at r + 1.
    const bool sub_events = r + 1 < b.subtree_end(r);
    const Marker state = !sub_events                         ? Marker::Leaf
                         : items.folded_lines.contains(line) ? Marker::Folded
                                                             : Marker::Open;
    if (event_marker(d, state, !items.unknown_event_lines.contains(line))) {
        // A toggle: erase returns 0 when the line was not folded, and then it is inserted. The
        // hidden rows of this box were worked out before its rows were drawn, so the change shows
        // in the next frame.
        if (!items.folded_lines.erase(line)) items.folded_lines.insert(line);
    }
    ImGui::SameLine();
    auto [name, value] = document::split_event(text);
    const float avail = right - ImGui::GetCursorScreenPos().x;
    // The name takes half of what remains after 164 pixels are set aside: 564 available pixels
    // give it 200. In a narrow pane it does not go below 40.
    const bool name_changed =
        line_editor(pane.ui, line, name, items, std::max(avail - 164, 80.0f) * 0.5f).second;
    bool changed = name_changed;
    ImGui::SameLine();
    changed |= event_fields(line, value, sub_events);
    // Only the value kind has text to edit; a default or a group shows nothing beyond the combo.
    // The kind may have changed just above, in which case the value field appears or goes in the
    // same frame.
    if (auto* v = std::get_if<document::EventValue::Value>(&value.kind))
        changed |= event_value_ui(pane, line, right, name, name_changed, *v);
    // The text is put together again only after a change, so drawing an event does not alter how
    // it is written in the document.
    if (changed) text = document::join_event(name, value);
    return changed;
}

// A text row's editor; what the user is typing in it stays as typed while the document holds the
// same words. Whether `text` changed.
bool text_row_ui(Pane& pane, std::size_t p, std::size_t r, const std::string& row_text, std::string& text) {
    Items& items = pane.items;
    const std::uint64_t line = pane.boxes[p].start + r;
    const bool typing = row_editor(items.row_editors, items.id_base, line).has_focus(pane.ui.context());
    std::optional<Typed>* typed = items.typed;
    // If "Hello " was typed and the document holds "Hello", the editor goes on showing the
    // trailing blank; otherwise it would vanish under the user's hands before the next word. Once
    // the words differ, as after an undo, the document's text is shown.
    if (typing && typed && *typed && (*typed)->line == line &&
        base::trim((*typed)->text) == base::trim(row_text))
        text = (*typed)->text;
    const bool changed =
        line_editor(pane.ui, line, text, items, std::max(pane.inner_width - 84, 80.0f)).second;
    if (changed && typed) {
        // Typing has moved to another row, so the earlier one is settled before its record is
        // overwritten. The paths must match because `pane.boxes` holds the boxes of this section
        // alone.
        if (*typed && (*typed)->line != line && (*typed)->path == pane.path) {
            if (auto done = settle(pane.boxes, **typed)) items.actions.push_back(std::move(*done));
        }
        *typed = Typed{pane.path, p, r, line, text};
    }
    return changed;
}

// The row's buttons at its right end: delete, move down, move up.
void row_buttons(Pane& pane, std::size_t p, std::size_t r, float right, bool hovered) {
    const Block& b = pane.boxes[p];
    Items& items = pane.items;
    const std::size_t k = b.has_speaker_row() ? 1 : 0;
    static constexpr std::array<std::pair<const char*, const char*>, 3> gizmos{
        {{"\u00d7", "Delete this line (Ctrl+D)"},
         {"\u2b07", "Move the line down (Alt+Down)"},
         {"\u2b06", "Move the line up (Alt+Up)"}}};
    // The buttons of a row not under the pointer stay visible but faint, and can still be clicked.
    if (auto clicked = right_buttons(right, gizmos, hovered ? 1.0f : 0.25f)) {
        // Deleting follows the cases of `blank_row` but leaves no draft behind: the last text row
        // takes its box with it, and a row that carries the speaker is emptied instead of removed.
        // The other two buttons move the row, with true meaning down.
        if (*clicked == 0) {
            if (only_text_row(b)) items.actions.push_back({A::RemoveBlock{pane.path, p}});
            else if (r == 0 && k == 1) items.actions.push_back({A::SetContent{pane.path, p, 0, ""}});
            else items.actions.push_back({A::RemoveContentLine{pane.path, p, r}});
        } else {
            items.actions.push_back({A::MoveUnit{pane.path, p, r, *clicked == 1}});
        }
    }
}

void row_ui(Pane& pane, std::size_t p, std::size_t r, const std::string& row_text) {
    // Depends on the row index the caller has pushed as an id; without it the rows of a box would
    // share one hover state.
    const ImGuiID hover_id = ImGui::GetID("row-hover");
    const bool hovered = hover_memory(pane.ui, hover_id);
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + pane.inner_width;
    std::string text = row_text;
    // The group makes the editor, fields and buttons one item, so the rectangle read after it
    // covers the full height of the row, wrapped lines included.
    ImGui::BeginGroup();
    const bool changed = pane.boxes[p].is_event(r) ? event_row_ui(pane, pane.boxes[p], r, right, text)
                                                   : text_row_ui(pane, p, r, row_text, text);
    row_buttons(pane, p, r, right, hovered);
    ImGui::EndGroup();
    hover_memory(pane.ui, hover_id) =
        pane.ui.is_pointer_over(gui::Rect{ImVec2(left, ImGui::GetItemRectMin().y), ImVec2(right, ImGui::GetItemRectMax().y)});
    if (!changed) return;
    // A blank text is not written as an empty row; `blank_row` replaces the row by a draft and
    // chooses the fitting action.
    if (!blank(text)) {
        pane.items.actions.push_back({A::SetContent{pane.path, p, r, text}});
    } else {
        blank_row(pane, p, r);
    }
}

void block_ui(Pane& pane, std::size_t p) {
    const Block& b = pane.boxes[p];
    Items& items = pane.items;
    const float width = ImGui::GetContentRegionAvail().x;
    pane.inner_width = width - 20;
    const ImGuiID hover_id = ImGui::GetID("block-hover");
    const bool hovered = hover_memory(pane.ui, hover_id);
    framed(pane.ui, width, hovered, [&] {
        ImGui::Dummy(ImVec2(pane.inner_width, 0));
        const float right = ImGui::GetCursorScreenPos().x + pane.inner_width;
        // The field is keyed by the box's first line, the same key `blocks_ui` passes to
        // `speaker_id` when it asks whether this box holds the keyboard.
        if (auto name = speaker_field(pane.ui, b.start, speaker_of(pane.boxes, p), items.names))
            items.actions.push_back({A::SetSpeaker{pane.path, p, *name}});
        static constexpr std::array<std::pair<const char*, const char*>, 3> buttons{
            {{"\u00d7", "Delete this box"},
             {"\u2b07", "Move the box down (Alt+Shift+Down)"},
             {"\u2b06", "Move the box up (Alt+Shift+Up)"}}};
        if (auto clicked = right_buttons(right, buttons, hovered ? 1.0f : 0.4f)) {
            if (*clicked == 0) items.actions.push_back({A::RemoveBlock{pane.path, p}});
            else items.actions.push_back({A::MoveBlock{pane.path, p, *clicked == 1}});
        }
        // Without vertical spacing, rows and placeholders stack exactly, so the measured heights
        // add up to the room the rows really take.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
        const std::size_t k = b.has_speaker_row() ? 1 : 0;
        const std::vector<bool> hidden = folded_rows(b, items.folded_lines);
        // Rows out of view take their height as last measured (or one text row) instead of being
        // laid out, as boxes do: a box of thousands of rows costs what is on screen. The row that
        // holds the keyboard, the followed one and a draft are always laid out.
        const gui::Rect view = pane.ui.clip_rect();
        const float one_row = ImGui::GetFontSize() + 2;
        float skipped = 0;
        // Turns the rows skipped so far into one placeholder. It must run before anything is
        // drawn, as the cursor does not yet include the skipped height.
        auto flush = [&] {
            if (skipped > 0) ImGui::Dummy(ImVec2(1, skipped));
            skipped = 0;
        };
        // Goes one past the last row on purpose: the extra slot holds the gap, or the draft, below
        // the last row. `hidden` has an entry for it.
        for (std::size_t r = 0; r <= b.parts.size(); ++r) {
            if (hidden[r]) continue;
            // Looked up anew for each row because drawing a row can start a draft, replace it or
            // turn it into a real line.
            const DraftPlace::Line* here = items.draft && items.draft->path == pane.path ? items.draft->as_line() : nullptr;
            const bool drafting = here && here->box == p && here->row == r;
            const std::uint64_t line = b.start + r;
            const bool kept = drafting || pane.active_line == line || items.follow_line == line;
            auto [height, fresh] = pane.row_heights.try_emplace(line, 0.0f);
            // The stored height covers the gap above the row as well as the row. With a font size
            // of 13 a row below the first text row is estimated at 2 + 15 = 17 pixels, and the
            // slot after the last row at 2.
            if (fresh) height->second = (r > k ? 2.0f : 0.0f) + (r < b.parts.size() ? one_row : 0.0f);
            const float y = ImGui::GetCursorScreenPos().y + skipped;
            if (!kept && (y + height->second < view.min.y || y > view.max.y)) {
                skipped += height->second;
                continue;
            }
            flush();
            const float top = ImGui::GetCursorScreenPos().y;
            if (drafting) {
                draft_line_ui(pane, *here);
            } else if (r > k) {
                // An event can go one level deeper than the event directly above it, so below
                // depth 2 the choices are 0 to 3. Below a text row only a top-level event fits.
                const std::size_t deepest = b.is_event(r - 1) ? b.depth(r - 1) + 1 : 0;
                ImGui::PushID(static_cast<int>(r));
                ImGui::PushID("gap");
                event_gap(pane, p, r, deepest);
                ImGui::PopID();
                ImGui::PopID();
            }
            if (auto text = b.row_text(r)) {
                ImGui::PushID(static_cast<int>(r));
                row_ui(pane, p, r, *text);
                ImGui::PopID();
            }
            // Measured from the cursor, so it takes in the gap or draft together with the row,
            // just as the estimate does. Later frames use it to skip this row.
            height->second = ImGui::GetCursorScreenPos().y - top;
            if (items.follow_line == line)
                pane.followed_row =
                    ImRect(ImVec2(ImGui::GetCursorScreenPos().x, top),
                           ImVec2(ImGui::GetCursorScreenPos().x + pane.inner_width, top + height->second));
        }
        flush();
        ImGui::PopStyleVar();
    }, hover_id);
}

// The height of a box of one-line rows, for boxes not measured yet.
float estimated_height(const Block& b, const std::set<std::uint64_t>& folded) {
    // Adds up the frame's padding of 8 above and below, one speaker field, and font size plus 2
    // for each visible row with text. Wrapped lines are not counted, so a box can turn out taller
    // once it is laid out.
    const ImFont* mono = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetFont();
    const float row = mono ? mono->FontSize : 13.0f;
    float rows = 0;
    const std::vector<bool> hidden = folded_rows(b, folded);
    for (std::size_t r = 0; r < b.parts.size(); ++r)
        if (!hidden[r] && b.row_text(r)) rows += row + 2;
    return 16 + ImGui::GetFrameHeight() + rows;
}

} // namespace

// Gives an empty string both for an index past the end and for a box without a speaker name, so
// callers need not check either.
std::string speaker_of(std::span<const Block> boxes, std::size_t box) {
    if (box >= boxes.size()) return {};
    return boxes[box].speaker_name().value_or("");
}

// Repeats the id nesting of `speaker_field` from the inside out: the key seeded with the pane's
// id, then the scope string, then the label. It has to be given the same pane the field is drawn
// in.
ImGuiID speaker_id(const gui::Ui& pane, std::uint64_t key) {
    return ImHashStr("##name", 0, ImHashStr("dialog-editor-speaker", 0, ImHashData(&key, sizeof key, pane.id())));
}

// Leaves a request that `speaker_field` picks up when it next draws this key. There is one slot
// per pane, so a later request replaces an earlier one.
void enter_name(const gui::Ui& pane, std::uint64_t key) {
    pane.memory<std::optional<std::uint64_t>>(pane.make_id("dialog-editor-speaker-focus")) = key;
}

// Up to six names that begin with what was typed, ignoring case, in the order given. A name
// identical to the typed text is left out: for "an", "Anna" is offered while "Hans" and "an" are
// not. An empty field matches every name.
std::vector<std::string> name_suggestions(const std::vector<std::string>& names, std::string_view typed) {
    const std::string prefix = base::to_lowercase(typed);
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (out.size() == 6) break;
        if (name == typed) continue;
        if (base::to_lowercase(name).starts_with(prefix)) out.push_back(name);
    }
    return out;
}

// Joins runs of lines that are not blank and starts a new group after one or more blank ones: "a",
// "b", "", "", "c" gives "a\nb" and "c". Blank lines at the start or end make no empty group.
std::vector<std::string> split_blocks(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::string run;
    bool open = false;
    for (const std::string& line : lines) {
        if (blank(line)) {
            if (open) out.push_back(std::move(run));
            // The string may just have been moved from, which leaves its contents unspecified, so
            // it is cleared before the next run is added.
            run.clear();
            open = false;
            continue;
        }
        if (open) run += '\n';
        run += line;
        open = true;
    }
    if (open) out.push_back(std::move(run));
    return out;
}

// Works out whether a row needs rewriting once typing in it has ended. This concerns only the
// first row of a box that carries the speaker, and only when its stored line ends in blanks. The
// start line is compared as well, since the box at that index may be another one by now.
std::optional<actions::Action> settle(std::span<const Block> boxes, const Typed& typed) {
    if (typed.box >= boxes.size()) return std::nullopt;
    const Block& b = boxes[typed.box];
    if (typed.row != 0 || !b.has_speaker_row() || b.start != typed.line) return std::nullopt;
    const std::string_view line = b.parts[0].text;
    if (base::trim_end(line).size() == line.size()) return std::nullopt;
    return actions::Action{A::SetContent{typed.path, typed.box, 0, b.row_text(0).value_or("")}};
}

// Stops counting at two, so a long box costs no more than finding its second text row.
bool only_text_row(const Block& box) {
    std::size_t count = 0;
    for (std::size_t r = 0; r < box.parts.size() && count < 2; ++r) count += box.row_text(r) ? 1 : 0;
    return count == 1;
}

// The answer of `folded_rows` for a single row. A folded event does not hide itself, only the rows
// after it up to the end of its subtree.
bool folded_away(const Block& box, std::size_t r, const std::set<std::uint64_t>& folded) {
    if (folded.empty()) return false;
    const std::size_t k = box.has_speaker_row() ? 1 : 0;
    for (std::size_t i = k; i < r && i < box.parts.size(); ++i) {
        if (box.is_event(i) && folded.contains(box.start + i) && r < box.subtree_end(i)) return true;
    }
    return false;
}

// A subtree nested in a folded one ends with it or before, so the first folded row of a stretch
// hides everything up to its own subtree's end.
std::vector<bool> folded_rows(const Block& box, const std::set<std::uint64_t>& folded) {
    // One entry more than there are parts, for the slot below the last row that `block_ui` visits;
    // that entry stays false.
    std::vector<bool> hidden(box.parts.size() + 1, false);
    if (folded.empty()) return hidden;
    std::size_t until = 0;
    for (std::size_t i = box.has_speaker_row() ? 1 : 0; i < box.parts.size(); ++i) {
        // If row 1 is folded and its subtree ends at 4, rows 2 and 3 are hidden and the search for
        // folded events resumes at 4.
        if (i < until) {
            hidden[i] = true;
        } else if (box.is_event(i) && folded.contains(box.start + i)) {
            until = box.subtree_end(i);
        }
    }
    return hidden;
}

void blocks_ui(gui::Ui& ui, const SectionPath& path, std::span<const Block> boxes, Items& items) {
    // A section without boxes has nothing to type into, so it gets a box draft. This replaces a
    // draft left in another section.
    if (boxes.empty() && (!items.draft || items.draft->path != path)) items.draft = Draft::block(path, 0, "");
    // Keys are handled before anything is drawn, so a draft changed here is already shown in this
    // frame.
    keys::navigate(ui, path, boxes, items);
    // The box holding the keyboard is always laid out, or its editor would lose the focus.
    const ImGuiID active = GImGui->ActiveId;
    std::optional<std::uint64_t> active_line;
    bool speaker_active = false;
    if (active != 0) {
        // Matches the active widget to the line of its editor. If no row editor owns it, it may be
        // a speaker field, which `holds_keyboard` then tests box by box through `speaker_id`.
        for (const auto& [key, editor] : items.row_editors)
            if (editor.area_id() == active) active_line = key;
        speaker_active = !active_line;
    }
    Pane pane{ui,          path,
              boxes,       items,
              0,           0,
              active_line, ui.memory<std::map<std::uint64_t, float>>(ui.make_id("dialog-row-heights")),
              std::nullopt};
    auto holds_keyboard = [&](const Block& b) {
        if (active_line) return *active_line >= b.start && *active_line < b.start + b.parts.size();
        return speaker_active && active == speaker_id(ui, b.start);
    };
    auto& heights = ui.memory<std::map<std::uint64_t, float>>(ui.make_id("dialog-box-heights"));
    std::optional<std::uint64_t>& follow = items.follow_line;
    const gui::Rect view = ui.clip_rect();
    const float margin = 0;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // What lies out of view is skipped as one stretch of room.
    float skipped = 0;
    auto flush = [&] {
        // The layout adds one item spacing after the placeholder, so one is taken off here. Two
        // boxes of 100 and 50 with a spacing of 4 add up to 158; the placeholder is 154 and the
        // cursor still moves by 158.
        if (skipped > 0) ImGui::Dummy(ImVec2(1, skipped - spacing));
        skipped = 0;
    };
    auto outside = [&](float top, float height) {
        return top + height < view.min.y - margin || top > view.max.y + margin;
    };
    // There is one more slot than boxes: a plus button or box draft comes before each box and
    // after the last.
    for (std::size_t p = 0; p <= boxes.size(); ++p) {
        const DraftPlace::Block* draft_box = items.draft && items.draft->path == path ? items.draft->as_block() : nullptr;
        if (draft_box && draft_box->index == p) {
            flush();
            new_block_ui(pane, p);
        } else if (outside(ImGui::GetCursorScreenPos().y + skipped, ImGui::GetFontSize())) {
            skipped += ImGui::GetFontSize() + spacing;
        } else {
            flush();
            insert_button(pane, p);
        }
        if (p == boxes.size()) break;
        const Block& b = boxes[p];
        const float y = ImGui::GetCursorScreenPos().y + skipped;
        auto [known, fresh] = heights.try_emplace(b.start, 0.0f);
        if (fresh) known->second = estimated_height(b, items.folded_lines);
        const bool followed = follow && *follow >= b.start && *follow < b.start + b.parts.size();
        const bool drafting = items.draft && items.draft->path == path && items.draft->as_line() &&
                              items.draft->as_line()->box == p;
        // A box never laid out takes an estimate, and one changed since it was measured keeps its
        // old height, until it comes into view: laying out a whole long section in one frame would
        // be slow and overflow the frame's vertex buffer.
        const float h = known->second;
        if (!followed && !drafting && outside(y, h) && !holds_keyboard(b)) {
            skipped += h + spacing;
            continue;
        }
        flush();
        // Ids inside the box hang on its first line, the key the height map uses too, and not on
        // its index.
        ImGui::PushID(static_cast<int>(b.start));
        block_ui(pane, p);
        ImGui::PopID();
        // The last item is the placeholder that `framed` submits for the whole box, so this is the
        // box's real height, replacing the estimate or an outdated measure.
        known->second = ImGui::GetItemRectSize().y;
        if (followed) {
            // A caret sent outside the view brings its row (else its box) into view.
            const ImRect box =
                pane.followed_row.value_or(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
            // Scrolls only if the row is not fully in view, so moving the caret among visible rows
            // leaves the pane still. The request is dropped either way, or it would hold the view
            // against the user's own scrolling.
            if (box.Min.y < view.min.y || box.Max.y > view.max.y) ImGui::ScrollToRect(ImGui::GetCurrentWindow(), box);
            follow.reset();
        }
    }
    flush();
}

void main_ui(gui::Ui& ui, const document::Document& doc, arborel::Selection& selection, Items& items) {
    const SectionPath* path = selection.primary ? &*selection.primary : nullptr;
    const document::Section* section = path && !path->empty() ? doc.section_at(*path) : nullptr;
    if (section) {
        gui::text(section->name);
        blocks_ui(ui, *path, section->blocks, items);
        return;
    }
    // Reached when nothing is selected or the selected section can no longer be found; the
    // selection is cleared and the document's own boxes are shown under an empty path.
    selection.clear();
    ImGui::TextUnformatted("Root");
    blocks_ui(ui, {}, doc.blocks, items);
}

} // namespace rows_ui

} // namespace dialog_editor

namespace dialog_editor {

void DialogEditor::take_focus_request(gui::Ui& ui) {
    if (!focus) return;
    // Taken out and cleared first, so a request is served once, and one whose box does not exist
    // is dropped instead of being tried again every frame.
    const Focus request = std::move(*focus);
    focus.reset();
    if (std::holds_alternative<Focus::Draft>(request.kind)) {
        // `row_editor` creates the editor if needed, so the focus can be asked for before the
        // draft has been drawn. The caret is counted in characters, not bytes, and goes to the
        // end.
        auto& editor = row_editor(row_editors, id_base_, draft_key);
        const std::size_t end = draft ? base::char_count(draft->text) : 0;
        editor.pending_selection = std::pair{end, end};
        editor.request_focus(ui.context());
        return;
    }
    const auto& wanted = std::get<Focus::Row>(request.kind);
    const document::Block* b = document.value().block_at(wanted.path, wanted.box);
    if (!b || b->parts.empty()) return;
    // Cuts the row to the last one in the box, which is what turns the huge row number from
    // `new_block_ui` into the last line of the inserted text.
    const std::size_t row = std::min(wanted.row, b->parts.size() - 1);
    const std::size_t length = base::char_count(b->row_text(row).value_or(""));
    const std::size_t caret = std::visit(
        [&](const auto& c) -> std::size_t {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Caret::Start>) return 0;
            else if constexpr (std::is_same_v<C, Caret::End>) return length;
            else return std::min(length, c.index);
        },
        wanted.caret.kind);
    auto& editor = row_editor(row_editors, id_base_, b->start + row);
    editor.pending_selection = std::pair{caret, caret};
    editor.request_focus(ui.context());
    // Makes the next frame lay this row out even if it lies outside the view, and scroll to it; a
    // row that was skipped could not take the keyboard.
    follow_line_ = b->start + row;
}

// Applies the rewrite `settle` asks for, if the section still exists. With `left` true the record
// of the typed row is dropped too, so its text as typed is no longer shown in place of the
// document's.
void DialogEditor::settle_typed_row(bool left) {
    if (!typed_row_) return;
    if (const auto* boxes = document.value().blocks_at(typed_row_->path)) {
        if (auto done = rows_ui::settle(*boxes, *typed_row_)) apply(std::move(*done));
    }
    if (left) typed_row_.reset();
}

void DialogEditor::dialog_rows_ui(gui::Ui& ui) {
    auto names = [this] {
        std::vector<std::string> out;
        for (auto& [name, count] : document.value().cast()) out.push_back(std::move(name));
        return out;
    };
    // Drawing works on spans into the document's blocks, so edits are collected here and applied
    // once the drawing has ended; applying them midway could pull the boxes away from under the
    // loops.
    std::vector<actions::Action> pending;
    rows_ui::Items items{row_editors, id_base_, folded_lines, unknown_event_lines, names, draft, focus, pending,
                         follow_line_, &typed_row_};
    ui.child("dialog-rows", ui.rect(),
             [&](gui::Ui& area) { rows_ui::main_ui(area, document.value(), section_selection, items); },
             {gui::Scroll::Vertical});
    for (actions::Action& action : pending) apply(std::move(action));
    if (typed_row_) {
        // Uses find and not `row_editor`, which would create an editor for a line that has none. A
        // missing editor or one without the keyboard both mean the user has left the row.
        auto it = row_editors.find(typed_row_->line);
        if (it == row_editors.end() || !it->second.has_focus(ui.context())) settle_typed_row(true);
    }
    // Comes last because focus requests name rows as they are after the edits; a line inserted in
    // this frame can be found only once its action has been applied.
    take_focus_request(ui);
}

} // namespace dialog_editor
