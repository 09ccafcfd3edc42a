// The panel's frame: the accent look, the tool bar, the view area with its pointer, animation,
// status and modification clocks, the keys, and the viewport's drawing.
#include "image_tools/viewer/panel.h"

#include "base/paths.h"
#include "base/unicode.h"
#include "image_tools/viewer/paths.h"
#include "image_tools/viewer/viewport.h"
#include "panels/accent.h"
#include "panels/confirm/save.h"
#include "panels/confirm/session_question.h"
#include "platform/gui/typing.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include <fmt/format.h>

#include <algorithm>

namespace viewer {

namespace panel {

namespace {
namespace keys = editor_panels::shortcuts;
// One row per binding, and a command may have several: Redo answers to both Ctrl+Shift+Z and
// Ctrl+Y. The toolbar tips read the same rows through `keys_of`, so a changed row changes the key
// and its tip together. The arrow keys are not here because they pan for as long as they are held;
// `keyboard_input` reads them itself.
constexpr keys::Binding<Command> command_keys_table[] = {
    {keys::plain(gui::Key::PageDown), Command::Next, "Next image"},
    {keys::plain(gui::Key::PageUp), Command::Previous, "Previous image"},
    {keys::plain(gui::Key::Home), Command::First, "First image"},
    {keys::plain(gui::Key::End), Command::Last, "Last image"},
    {keys::plain(gui::Key::Num0), Command::Fit, "Fit to window"},
    {keys::plain(gui::Key::Num1), Command::ActualSize, "Actual size"},
    {{gui::Key::R, false, true}, Command::Rotate, "Rotate 90\u00B0 clockwise"},
    {keys::plain(gui::Key::H), Command::Mirror, "Mirror horizontally"},
    {keys::ctrl(gui::Key::C), Command::CopyPath, "Copy the image's path"},
    {keys::ctrl(gui::Key::O), Command::Open, "Open an image and its folder"},
    {keys::ctrl(gui::Key::Z), Command::Undo, "Undo"},
    {keys::ctrl_shift(gui::Key::Z), Command::Redo, "Redo"},
    {keys::ctrl(gui::Key::Y), Command::Redo, "Redo"},
};
} // namespace

std::span<const keys::Binding<Command>> command_keys() { return command_keys_table; }

std::string keys_of(Command c) { return keys::keys_for(command_keys(), c); }

bool tool(gui::Ui& ui, std::string_view label, std::string_view tip, std::string_view shortcut) {
    const bool clicked = ui.button(label);
    // ImGui's hover test is about the item submitted last, so nothing may be drawn between the
    // button and this line.
    if (ImGui::IsItemHovered()) ui.tooltip(fmt::format("{} ({})", tip, shortcut));
    return clicked;
}

} // namespace panel

namespace editor {

// Each click acts at once, while the bar is still being laid out. The percentage and the status
// text come after the buttons that can change them and so show the new value in the same frame;
// the save indicator is drawn first and shows a turn made here one frame later.
void Editor::toolbar_ui(gui::Ui& ui) {
    using editor_panels::save::SaveAction;
    const auto action = editor_panels::save::save_indicator(ui, is_modified());
    if (action == SaveAction::Save) save_current();
    if (action == SaveAction::SaveAs) save_current_as();
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    if (panel::tool(ui, "\U0001F5C1", "Open an image and its folder", panel::keys_of(panel::Command::Open))) open_picked();
    ImGui::SameLine();
    if (panel::tool(ui, "\u23F4", "Previous image", panel::keys_of(panel::Command::Previous))) previous();
    ImGui::SameLine();
    if (panel::tool(ui, "\u23F5", "Next image", panel::keys_of(panel::Command::Next))) next();
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    if (panel::tool(ui, "\u26F6", "Fit to window", panel::keys_of(panel::Command::Fit))) fit();
    ImGui::SameLine();
    if (panel::tool(ui, "1:1", "Actual size", panel::keys_of(panel::Command::ActualSize))) actual_size();
    ImGui::SameLine();
    ui.label_disabled(fmt::format("{}%", zoom_percent()));
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    if (panel::tool(ui, "\u27F3", "Rotate 90\u00B0 clockwise", panel::keys_of(panel::Command::Rotate))) rotate();
    ImGui::SameLine();
    if (panel::tool(ui, "\u2B0C", "Mirror horizontally", panel::keys_of(panel::Command::Mirror))) mirror();
    if (status) {
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::SameLine();
        ui.label_disabled(status->text);
    }
}

void Editor::copy_current_path() {
    if (!has_current()) return;
    std::error_code ec;
    // The error code keeps a missing or unreadable file from throwing; the listing's own path is
    // then copied as it stands. Otherwise the copied path is absolute, with links resolved.
    const auto canonical = std::filesystem::canonical(paths[index], ec);
    const std::string text = ec ? paths[index] : base::to_utf8_lossy(canonical.native());
    ImGui::SetClipboardText(text.c_str());
    set_status("Path copied", 2.0f);
}

void Editor::keyboard_input(gui::Ui& ui, float dt) {
    gui::Input& input = ui.input();
    // 1 while held and 0 otherwise, so opposite arrows held together cancel out.
    auto held = [&](gui::Key key) { return input.key_down(key) ? 1.0f : 0.0f; };
    // The speed is 1024 units of pan a second whatever the frame rate: a frame of 0.016 s moves
    // about 16. The caller caps `dt` at 0.1, so one slow frame moves at most about 102.
    pan[0] += (held(gui::Key::ArrowLeft) - held(gui::Key::ArrowRight)) * 1024 * dt;
    pan[1] += (held(gui::Key::ArrowUp) - held(gui::Key::ArrowDown)) * 1024 * dt;
    for (panel::Command c : editor_panels::shortcuts::taken(input, panel::command_keys())) {
        switch (c) {
        case panel::Command::Next: next(); break;
        case panel::Command::Previous: previous(); break;
        case panel::Command::First: first(); break;
        case panel::Command::Last: last(); break;
        case panel::Command::Fit: fit(); break;
        case panel::Command::ActualSize: actual_size(); break;
        case panel::Command::Rotate: rotate(); break;
        case panel::Command::Mirror: mirror(); break;
        case panel::Command::CopyPath: copy_current_path(); break;
        case panel::Command::Open: open_picked(); break;
        case panel::Command::Undo: undo(); break;
        case panel::Command::Redo: redo(); break;
        }
    }
}

void Editor::panel_ui(gui::Ui& ui) {
    // Comes before the toolbar, so a save that has just ended is settled before the modified mark
    // and the notice are drawn.
    finish_saving();
    auto look = editor_panels::accent::apply(ui, editor_panels::accent::Hue::Violet,
                                             accent_dark_base ? editor_panels::accent::Base::Dark
                                                              : editor_panels::accent::Base::Light,
                                             vividness);
    const gui::Rect area = editor_panels::top(ui, "toolbar").show([&](gui::Ui& bar) { toolbar_ui(bar); });
    const bool active = editor_panels::is_active(ui);
    // The empty view's prompt is laid out before the view area, so a press on its button is the
    // button's, and drawn on a channel above the view.
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImDrawListSplitter layers;
    layers.Split(list, 2);
    layers.SetCurrentChannel(list, 1);
    if (!has_current()) empty_prompt(ui, area);
    else
        problem_notice(ui, area);
    // From here on drawing goes to the lower channel, the viewport's picture included.
    layers.SetCurrentChannel(list, 0);
    gui::Response response{};
    ui.scope("view", area, [&](gui::Ui& view) {
        response = view.interact(area, view.make_id("view_area"), gui::Sense::ClickAndDrag);
    });
    const ImGuiIO& io = ImGui::GetIO();
    // A scale of zero or less counts as 1, so the view size and pointer positions never collapse
    // to zero through it.
    const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    // Set before anything below that depends on the view's size. An area 800 points wide at a
    // scale of 2 gives 1600 pixels.
    view_size = {area.width() * ppp, area.height() * ppp};
    // After a stall of 2 s, the animation, the status countdown and arrow panning advance by 0.1 s
    // only, not by a jump.
    const float dt = std::min(io.DeltaTime, 0.1f);
    animate(dt);
    tick(dt);
    check_disk();
    // Asked after the three clocks above have moved, so the wait is counted from their new state.
    if (auto t = next_timed_change()) ui.context().wake_after(*t);
    // The question every tool asks about an outside change under unsaved edits.
    if (session) {
        using editor_panels::confirm::ConflictChoice;
        // Empty until the user answers. Every answer other than Reload writes over the outside
        // version, so a new kind of choice needs its own branch here.
        if (const auto choice = editor_panels::confirm::session_choice(ui.context(), *session)) {
            if (*choice == ConflictChoice::Reload)
                take_outside();
            else
                overwrite_outside();
        }
    }

    PointerFrame pointer;
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        const ImVec2 centre = area.center();
        // With the centre at (400, 300), the mouse at (450, 280) and a scale of 2, this gives
        // (100, -40).
        pointer.pointer = std::array{(io.MousePos.x - centre.x) * ppp, (io.MousePos.y - centre.y) * ppp};
    }
    if (response.dragged) pointer.drag = std::array{io.MouseDelta.x * ppp, io.MouseDelta.y * ppp};
    pointer.hovered = response.hovered;
    if (response.hovered) {
        for (const gui::Event& e : ui.input().events())
            if (const auto* s = std::get_if<gui::ScrollEvent>(&e)) {
                // Several wheel events in one frame add up. The sum stays in points, unlike the
                // pointer and the drag, which are scaled to pixels.
                pointer.scroll[0] += s->dx * gui::points_per_wheel_step;
                pointer.scroll[1] += s->dy * gui::points_per_wheel_step;
            }
    }
    pointer.command = ui.input().modifiers().command();
    pointer.shift = ui.input().modifiers().shift;
    pointer_navigation(pointer);

    // Many bindings are plain keys such as H or 0, so they must not act while a text field takes
    // typing or another panel is active.
    if (active && !gui::text_field_typing()) keyboard_input(ui, dt);

    if (viewport) {
        // The editor's `viewport` is null while `show` runs, so code reached from there must not
        // go through that member, and a viewport set meanwhile would be replaced by the line
        // after.
        auto held = std::move(viewport);
        ui.scope("picture", area, [&](gui::Ui& view) { held->show(*this, view, area); });
        viewport = std::move(held);
    }
    // Joins the channels in order, putting the prompt or notice over the picture although it was
    // submitted first. It has to follow the viewport's drawing, and an early return above would
    // skip it.
    layers.Merge(list);
}

void Editor::empty_prompt(gui::Ui& ui, const gui::Rect& area) {
    const char* label = "\U0001F5C1 Open Image\u2026";
    const char* hint = "No image open";
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const float button_width = ImGui::CalcTextSize(label).x + 2 * padding.x;
    const float hint_width = ImGui::CalcTextSize(hint).x;
    const float width = std::max(button_width, hint_width);
    const float height = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeight();
    const ImVec2 centre = area.center();
    // The box is as wide as the wider of the two rows; each row is then centred on its own.
    const gui::Rect box = gui::Rect::from_min_size({centre.x - width / 2, centre.y - height / 2}, {width, height});
    ui.scope("open_prompt", box, [&](gui::Ui& inner) {
        ImGui::SetCursorScreenPos({centre.x - hint_width / 2, box.min.y});
        inner.label_disabled(hint);
        ImGui::SetCursorScreenPos({centre.x - button_width / 2, box.min.y + ImGui::GetTextLineHeightWithSpacing()});
        if (inner.button(label)) open_picked();
    });
}

void Editor::problem_notice(gui::Ui& ui, const gui::Rect& area) {
    // A failed load hides a refused drawing. Below, opening comes before saving, and both come
    // before any problem, so an old error does not show while work is under way.
    const auto& problem = load_problem ? load_problem : draw_problem;
    std::string note;
    if (opening) note = fmt::format("Opening {}\u2026", base::display(std::filesystem::path(*opening).filename()));
    else if (saving)
        note = fmt::format("Saving {}\u2026", base::display(saving->target.filename()));
    else if (problem)
        note = *problem;
    else
        return;
    // Leaves 8 points free on each side: in an area 300 wide, a text of 500 wraps at 284 and
    // starts 8 from the left edge.
    const float width = std::min(ImGui::CalcTextSize(note.c_str()).x, area.width() - 16);
    const ImVec2 centre = area.center();
    ImGui::SetCursorScreenPos({std::max(area.min.x + 8, centre.x - width / 2), area.min.y + 12});
    // The wrap position is relative to the window, not the screen, so it is taken from the cursor
    // after it was placed.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    // Dark text: the view's background is light grey whatever the workspace's look.
    ui.label_colored(opening || saving ? IM_COL32(60, 60, 60, 255) : IM_COL32(200, 30, 30, 255), note);
    ImGui::PopTextWrapPos();
}

} // namespace editor

} // namespace viewer
