// The paths section: each path as a collapsible block with its name, its steps (kind, target and
// control pickers, reordering, removal), its fill and its stroke with caps and join.
#include "shapes/shape_tool/gui_panel.h"

#include "platform/gui/number_field.h"
#include "platform/gui/toolkit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "shapes/shape_tool/editor.h"

namespace shape_editor::gui_panel::paths {

namespace {

using game_shapes::Command;
using game_shapes::Shapes;

// Indexed by the value of Kind, so the entries must keep that enum's order.
constexpr const char* kind_names[] = {"Move", "Line", "Quad", "Cubic", "Close"};
// Cap and join names are looked up by the enum's numeric value, and a chosen index is cast
// straight back, so their order must match the enumerators.
constexpr const char* cap_names[] = {"butt", "round", "square"};
constexpr const char* join_names[] = {"miter", "round", "bevel"};
constexpr std::string_view both_needed = "A path needs a fill or a stroke";
// Used both to size the combo and to ask beside() for room; the two must agree or a row could run
// past the panel's edge.
constexpr float point_combo_width = 72.0f;

// Casts the variant's index, so the alternatives of Command's step must stand in the order of
// Kind: a Quad, at index 2, gives Kind::Quad.
Kind kind_of(const Command& command) { return static_cast<Kind>(command.step.index()); }

// A step of `kind` all of whose points are `p`.
Command step_of(Kind kind, std::size_t index) {
    const auto p = static_cast<game_shapes::PointIndex>(index);
    switch (kind) {
    case Kind::Move: return {Command::Move{p}};
    case Kind::Line: return {Command::Line{p}};
    case Kind::Quad: return {Command::Quad{p, p}};
    case Kind::Cubic: return {Command::Cubic{p, p, p}};
    case Kind::Close: return {Command::Close{}};
    }
    return {Command::Close{}};
}

// Takes the last point that command_points lists as the target. A command without points, such as
// Close, gives nullopt, so callers must test for it or rule Close out first.
std::optional<std::size_t> target_of(const Command& command) {
    const std::vector<std::size_t> points = editor::edits::command_points(command);
    if (points.empty()) return std::nullopt;
    return points.back();
}

// Builds ids that differ per path and step: "kind", 2, 0 becomes "kind#2#0". The same text is the
// label under which the item log finds the control.
std::string salt_id(std::string_view text, std::size_t a, std::size_t b) { return fmt::format("{}#{}#{}", text, a, b); }

ImVec4 to_imgui(const game_shapes::Color& c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }
// Clamps before scaling, so no channel can leave 0 to 255, and rounds rather than truncates, so an
// untouched channel survives the trip: 128 becomes about 0.502 and returns as 128.
game_shapes::Color from_imgui(const float c[4]) {
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {byte(c[0]), byte(c[1]), byte(c[2]), byte(c[3])};
}

// A colour button with its picker; the stored colour is straight alpha and comes back so.
std::optional<game_shapes::Color> color_button(gui::Ui& ui, const char* id, const game_shapes::Color& color) {
    const ImVec4 shown = to_imgui(color);
    float edited[4] = {shown.x, shown.y, shown.z, shown.w};
    const bool changed = ImGui::ColorEdit4(id, edited, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                                           ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf);
    log_item(ui, id);
    if (!changed) return std::nullopt;
    const game_shapes::Color back = from_imgui(edited);
    // A drag can move the float by less than one byte step: 0.503 * 255 is about 128.3, which is
    // still 128, so no action is sent.
    if (back == color) return std::nullopt;
    return back;
}

// Draws a combo over a fixed name table and returns the entry clicked this frame, even when it is
// the current one, so callers compare before acting. A width of 0 keeps the default item width.
template <std::size_t N>
std::optional<std::size_t> choose(gui::Ui& ui, const std::string& id, const std::string& face, const char* const (&names)[N],
                                  std::size_t current, float width) {
    std::optional<std::size_t> chosen;
    if (width > 0) ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo(("##" + id).c_str(), gui::display_text(face).c_str());
    // Logged before the entries are drawn, because log_item notes the last item and that must
    // still be the combo itself.
    log_item(ui, id);
    if (open) {
        for (std::size_t i = 0; i < N; ++i) {
            if (ImGui::Selectable(names[i], i == current)) chosen = i;
            log_item(ui, id + ":" + names[i]);
        }
        ImGui::EndCombo();
    }
    return chosen;
}

// Draws one step's row: kind picker, target picker, then the move and remove buttons. Requests are
// only queued and get applied after the panel is drawn, so i and s stay valid for the whole frame.
void commands_ui(gui::Ui& ui, const Shapes& shapes, std::size_t i, std::size_t s, Actions& actions) {
    const auto& commands = shapes.paths[i].commands;
    const Command step = commands[s]; // the row shows the step as the frame began
    const Kind kind = kind_of(step);
    if (auto chosen = choose(ui, salt_id("kind", i, s), kind_names[static_cast<int>(kind)], kind_names,
                             static_cast<std::size_t>(kind), 64.0f);
        chosen && static_cast<Kind>(*chosen) != kind) {
        // The points carry over from the old step's target, or the nearest earlier one for Close.
        std::optional<std::size_t> carried = target_of(step);
        // Walks back from s - 1 to 0 until a step has a target; testing k before the decrement
        // ends the loop without wrapping. For a Close at s = 3 it tries 2, 1, 0.
        for (std::size_t k = s; !carried && k-- > 0;) carried = target_of(commands[k]);
        // With no earlier target, point 0 is used. Only the target carries over: a Quad with
        // control 4 and target 7 turned into a Cubic has 7 for all three points.
        actions.push_back(action::SetStep{step_of(static_cast<Kind>(*chosen), carried.value_or(0)), i, s});
    }
    if (kind != Kind::Close) {
        beside(point_combo_width);
        // Dereferencing target_of relies on the test above, since Close is the one kind without
        // points.
        const auto [changed, index] = point_combo(ui, {"target", i, s}, shapes.points, *target_of(step));
        if (changed) actions.push_back(action::SetStep{step_of(kind, index), i, s});
    }
    // The three step buttons stay together: beside the pickers, or below them in a narrow panel.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Asks for the room of all three buttons and the two gaps between them at once, so the wrap is
    // decided for the group: widths of 20 and gaps of 8 need 76.
    beside(button_width("\u2191") + button_width("\u2193") + button_width("\u00D7") + 2 * spacing);
    // The button labels repeat on every row, so the step index keeps their ids apart; the pickers
    // carry i and s in their own ids.
    ImGui::PushID(static_cast<int>(s));
    if (button(ui, "\u2191", s > 0, "Draw this earlier")) actions.push_back(action::MoveStep{i, s, false});
    ImGui::SameLine();
    // Written as s + 1 < size, so the last step cannot move later; the flag in MoveStep is true
    // for later and false for earlier.
    if (button(ui, "\u2193", s + 1 < commands.size(), "Draw this later")) actions.push_back(action::MoveStep{i, s, true});
    ImGui::SameLine();
    if (button(ui, "\u00D7", true, "Remove this step")) actions.push_back(action::RemoveStep{i, s});
    ImGui::PopID();
}

// Adds the control point pickers under a Quad or Cubic and draws nothing for other kinds. Each
// picker queues a whole replacement step in which only its own point differs from the stored one.
void controls_ui(gui::Ui& ui, const Shapes& shapes, std::size_t i, std::size_t s, Actions& actions) {
    const Command& step = shapes.paths[i].commands[s];
    if (const auto* quad = std::get_if<Command::Quad>(&step.step)) {
        ui.label("via");
        ImGui::SameLine();
        const auto [changed, index] = point_combo(ui, {"control", i, s}, shapes.points, quad->control);
        if (changed) actions.push_back(action::SetStep{{Command::Quad{static_cast<game_shapes::PointIndex>(index), quad->to}}, i, s});
    } else if (const auto* cubic = std::get_if<Command::Cubic>(&step.step)) {
        ui.label("via");
        ImGui::SameLine();
        const auto [first, c1] = point_combo(ui, {"control", i, s}, shapes.points, cubic->control1);
        if (first) actions.push_back(action::SetStep{{Command::Cubic{static_cast<game_shapes::PointIndex>(c1), cubic->control2, cubic->to}}, i, s});
        beside(point_combo_width);
        // Needs a salt other than "control", or both combos of this step would share one id.
        const auto [second, c2] = point_combo(ui, {"control2", i, s}, shapes.points, cubic->control2);
        if (second) actions.push_back(action::SetStep{{Command::Cubic{cubic->control1, static_cast<game_shapes::PointIndex>(c2), cubic->to}}, i, s});
    }
}

// Keeps the rule that a path has a fill or a stroke: when only one is present, its checkbox is
// disabled so that it cannot be removed. Checkboxes edit local copies, and the path itself changes
// only through the queued actions.
void path_ui(gui::Ui& ui, const game_shapes::ShapePath& path, std::size_t i, Actions& actions) {
    const bool had_fill = path.fill.has_value();
    bool fill = had_fill;
    ImGui::BeginDisabled(had_fill && !path.stroke);
    const bool fill_toggled = ui.checkbox("Fill", fill);
    ImGui::EndDisabled();
    const bool fill_locked = had_fill && !path.stroke;
    // ImGui reports disabled items as not hovered unless asked otherwise, and the lock is just
    // when the tooltip is needed. The test reads the last item, so it must directly follow the
    // checkbox.
    if (fill_locked && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui.tooltip(both_needed);
    log_item(ui, "Fill", !fill_locked, fill_locked ? both_needed : "");
    // Ticking the box starts with an opaque mid grey; unticking sends nullopt, which stands for no
    // fill.
    if (fill_toggled && !fill_locked)
        actions.push_back(action::SetFill{i, fill ? std::optional(game_shapes::Color{128, 128, 128, 255}) : std::nullopt});
    if (had_fill) {
        ImGui::SameLine();
        if (auto edited = color_button(ui, "##fill-color", *path.fill)) actions.push_back(action::SetFill{i, *edited});
    }

    const bool had_stroke = path.stroke.has_value();
    bool stroke = had_stroke;
    // The fill's lock with the roles swapped, so the two boxes are never both locked.
    const bool stroke_locked = had_stroke && !path.fill;
    ImGui::BeginDisabled(stroke_locked);
    const bool stroke_toggled = ui.checkbox("Stroke", stroke);
    ImGui::EndDisabled();
    if (stroke_locked && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ui.tooltip(both_needed);
    log_item(ui, "Stroke", !stroke_locked, stroke_locked ? both_needed : "");
    if (stroke_toggled && !stroke_locked) {
        // Stays empty when the box was unticked, which asks for the stroke's removal.
        std::optional<game_shapes::Stroke> next;
        if (stroke)
            next = game_shapes::Stroke{{0, 0, 0, 0}, 1.0f, game_shapes::LineCap::Round, game_shapes::LineCap::Round,
                                       game_shapes::LineJoin::Round};
        actions.push_back(action::SetStroke{i, next});
    }
    // Tests the stored stroke, not the checkbox, so a stroke ticked in this frame gets its
    // controls only after the action has been applied.
    if (!path.stroke) return;

    // Colour and width are edited in one copy, so both travel in a single SetStroke.
    game_shapes::Stroke edited = *path.stroke;
    // A colour button without inputs or label is a square one frame high, hence the room asked
    // for.
    beside(ImGui::GetFrameHeight());
    bool changed = false;
    if (auto color = color_button(ui, "##stroke-color", edited.color)) {
        edited.color = *color;
        changed = true;
    }
    beside(80.0f);
    ImGui::SetNextItemWidth(80.0f);
    float width = edited.width;
    // The width is held to 0.1 to 64, and AlwaysClamp applies this to typed numbers too. Comparing
    // with the stored width drops edits that leave it the same.
    if (gui::drag_float("##width", &width, 0.1f, 0.1f, 64.0f, "%.1f", ImGuiSliderFlags_AlwaysClamp) &&
        width != edited.width) {
        edited.width = width;
        changed = true;
    }
    log_item(ui, "width");
    if (changed) actions.push_back(action::SetStroke{i, edited});

    // Caps and join: colour and width as stored.
    game_shapes::Stroke shape = *path.stroke;
    bool reshaped = false;
    // Shows one cap as, say, "Start: round" and writes the choice into the stroke copy through the
    // reference.
    auto cap_row = [&](std::string_view salt, const char* label, game_shapes::LineCap& cap) {
        if (auto chosen = choose(ui, fmt::format("{}#{}", salt, i), fmt::format("{}: {}", label, cap_names[static_cast<int>(cap)]),
                                 cap_names, static_cast<std::size_t>(cap), 0.0f)) {
            // The comparison must precede the assignment below, which would otherwise make the two
            // equal and hide the change.
            if (static_cast<game_shapes::LineCap>(*chosen) != cap) reshaped = true;
            cap = static_cast<game_shapes::LineCap>(*chosen);
        }
    };
    cap_row("cap-start", "Start", shape.cap_start);
    // The cap combos pass width 0 and so take the default item width, which is what must fit here.
    beside(ImGui::CalcItemWidth());
    cap_row("cap-end", "End", shape.cap_end);
    if (auto chosen = choose(ui, fmt::format("join#{}", i),
                             fmt::format("Join: {}", join_names[static_cast<int>(shape.join)]), join_names,
                             static_cast<std::size_t>(shape.join), 0.0f)) {
        if (static_cast<game_shapes::LineJoin>(*chosen) != shape.join) reshaped = true;
        shape.join = static_cast<game_shapes::LineJoin>(*chosen);
    }
    if (reshaped) actions.push_back(action::SetStroke{i, shape});
}

} // namespace

// Reports a change only when the entry picked differs from current. An index past the end shows
// "?", highlights no entry and is handed back as it came unless the user picks a point.
std::pair<bool, std::size_t> point_combo(gui::Ui& ui, std::tuple<std::string_view, std::size_t, std::size_t> salt,
                                         const game_shapes::OrderedMap<game_shapes::Name, ga2::vector::Vector>& points,
                                         std::size_t current) {
    const std::string id = salt_id(std::get<0>(salt), std::get<1>(salt), std::get<2>(salt));
    const std::string face = current < points.size() ? points.at(current).first.str() : "?";
    std::size_t chosen = current;
    ImGui::SetNextItemWidth(point_combo_width);
    const bool open = ImGui::BeginCombo(("##" + id).c_str(), gui::display_text(face).c_str());
    log_item(ui, id);
    if (open) {
        for (std::size_t k = 0; k < points.size(); ++k) {
            // Ids come from the index, so entries stay distinct even if two names display alike.
            ImGui::PushID(static_cast<int>(k));
            if (ImGui::Selectable(gui::display_text(points.at(k).first).c_str(), k == current)) chosen = k;
            log_item(ui, id + ":" + points.at(k).first);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return {chosen != current, chosen};
}

// Draws every path's block in order, with one header each, and queues requests without touching
// the shapes, so the references and indexes held here last through the loop.
void ui(gui::Ui& ui, const game_shapes::Shapes& shapes, Actions& actions) {
    ui.label(fmt::format("Paths: {}", shapes.paths.size()));
    beside(button_width("Add Path"));
    if (button(ui, "Add Path", !shapes.points.empty(), {}, "A path needs a point to start from"))
        actions.push_back(action::AddPath{});
    // A framed header is one frame high; the placeholder below uses the same height, so the scroll
    // range does not shift as headers come into view.
    const float header_height = ImGui::GetFrameHeight();
    for (std::size_t i = 0; i < shapes.paths.size(); ++i) {
        const game_shapes::ShapePath& path = shapes.paths[i];
        // Scopes labels such as "Fill" and "Add Step", which repeat in every path. It must precede
        // the open-state lookup, whose id depends on it, and each way out of the loop body needs
        // its PopID.
        ImGui::PushID(static_cast<int>(i));
        // A closed path out of view takes its header's room without a header: a drawing of
        // thousands of paths lays out only the ones that show.
        if (ImGui::GetStateStorage()->GetInt(ImGui::GetID("###path"), 0) == 0 &&
            !ImGui::IsRectVisible({1, header_height})) {
            ImGui::Dummy({ImGui::GetContentRegionAvail().x, header_height});
            // The log is tested first so that no label is formatted for each hidden path when
            // nothing is being logged.
            if (ItemLog::of(ui.context())) log_item(ui, fmt::format("path#{}", i));
            ImGui::PopID();
            continue;
        }
        // Only "###path" counts towards the id, so a renamed path stays open and the lookup above
        // finds the same stored state.
        const bool open = ImGui::CollapsingHeader(fmt::format("{}###path", path.name).c_str());
        log_item(ui, fmt::format("path#{}", i));
        if (open) {
            ui.label("Name");
            ImGui::SameLine();
            // The row keeps room for its button at the panel's usual widths.
            const float delete_width = button_width("Delete Path");
            // Takes the nearer of the content's edge and the visible edge. With 260 of room, a 90
            // wide button and a gap of 8, the field gets 162; it never drops below 60.
            const float room = std::min(ImGui::GetContentRegionAvail().x,
                                        ui.clip_rect().max.x - ImGui::GetCursorScreenPos().x);
            ImGui::PushItemWidth(std::max(60.0f, room - delete_width - ImGui::GetStyle().ItemSpacing.x));
            auto name = edited_name(ui, {"path-name", i}, path.name.str());
            ImGui::PopItemWidth();
            if (name) actions.push_back(action::RenamePath{i, std::move(*name)});
            beside(delete_width);
            // Only queued, so the rest of this block is still drawn from the path in this frame.
            if (button(ui, "Delete Path")) actions.push_back(action::DeletePath{i});
            std::string through;
            for (const Command& command : path.commands) {
                const std::optional<std::size_t> target = target_of(command);
                // Steps without a target and indexes outside the point list are left out: Move A,
                // Line B, Close reads "A → B".
                if (!target || *target >= shapes.points.size()) continue;
                if (!through.empty()) through += " \u2192 ";
                through += shapes.points.at(*target).first.view();
            }
            ui.label(fmt::format("Through {}", through));
            for (std::size_t s = 0; s < path.commands.size(); ++s) {
                commands_ui(ui, shapes, i, s, actions);
                controls_ui(ui, shapes, i, s, actions);
            }
            if (button(ui, "Add Step")) actions.push_back(action::AddStep{i});
            path_ui(ui, path, i, actions);
        }
        ImGui::PopID();
    }
}

} // namespace shape_editor::gui_panel::paths
