// One frame of the Shape tool's pane: the idle commit, the side panel, the canvas's pointer input
// and keys, the canvas view and the unsaved-changes question.
#include "shapes/shape_tool/main.h"

#include "platform/gui/toolkit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "base/paths.h"
#include "panels/confirm/session_question.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gui/context.h"
#include "platform/gui/text_field.h"
#include "platform/gui/typing.h"
#include "shapes/shape_tool/gui_panel.h"
#include "shapes/shape_tool/viewport.h"

namespace shape_editor {

namespace dialog_provider {

namespace {
dialogs::Filter shapes_filter() { return {"shapes", {"shapes"}}; }
std::optional<std::filesystem::path> folder_of(const std::filesystem::path& start) {
    if (start.empty()) return std::nullopt;
    return start;
}
} // namespace

std::optional<std::filesystem::path> HostDialogs::pick_open(const std::filesystem::path& start_folder) {
    return dialogs::open_file(folder_of(start_folder), {shapes_filter()});
}

std::optional<std::filesystem::path> HostDialogs::pick_save(const std::filesystem::path& start_folder,
                                                            const std::string& file_name) {
    return dialogs::save_file({folder_of(start_folder), file_name, shapes_filter()});
}

void HostDialogs::report_failure(const std::filesystem::path& path, bool loading) {
    std::fputs(failure_line(path, loading).c_str(), stderr);
}

} // namespace dialog_provider

namespace editor {

namespace {

using gui::Key;

const char* question(FileAction action) {
    switch (action) {
    case FileAction::New: return "Discard changes and start a new document?";
    case FileAction::Open: return "Discard changes and open another file?";
    case FileAction::Reload: return "Discard changes and reload from disk?";
    }
    return "";
}

namespace keys = editor_panels::shortcuts;

// Every row pressed runs, in this order, and its presses are taken, so no later widget sees them.
constexpr keys::Binding<Shortcut> command_keys_table[] = {
    {keys::loose(Key::Space), Shortcut::SwitchMode, "Switch mode"},
    {keys::loose(Key::Home), Shortcut::ResetView, "Reset the view"},
    {keys::loose(Key::Delete), Shortcut::DeleteSelection, "Delete the selection"},
    {keys::loose(Key::Backspace), Shortcut::DeleteSelection, "Delete the selection"},
    {keys::ctrl(Key::A), Shortcut::AddFrame, "Add frame"},
    {keys::ctrl(Key::R), Shortcut::ReplaceFrame, "Replace frame"},
    {keys::ctrl(Key::C), Shortcut::ClearAnimation, "Clear animation"},
    {keys::ctrl(Key::D), Shortcut::DeleteFrame, "Delete frame"},
    {keys::ctrl(Key::N), Shortcut::New, "New"},
    {keys::ctrl(Key::M), Shortcut::Mirror, "Mirror"},
    {keys::ctrl_shift(Key::Z), Shortcut::Redo, "Redo"},
    {keys::ctrl(Key::Y), Shortcut::Redo, "Redo"},
    {keys::ctrl(Key::Z), Shortcut::Undo, "Undo"},
    {keys::ctrl(Key::S), Shortcut::Save, "Save"},
    {keys::ctrl_shift(Key::S), Shortcut::SaveAs, "Save As"},
    {keys::ctrl(Key::O), Shortcut::Open, "Open"},
    {keys::ctrl_shift(Key::O), Shortcut::Reload, "Reload"},
};

void shortcuts(Editor& editor, gui::Input& input) {
    for (Shortcut s : keys::taken(input, command_keys())) editor.shortcut(s);
}

// Whether a button pressed on the canvas is still held, kept per canvas.
struct CanvasHold {
    bool held = false;
};

CanvasInput read_canvas_input(gui::Ui& ui, const gui::Rect& rect, const gui::Response& response, CanvasHold& hold) {
    const ImGuiIO& io = ImGui::GetIO();
    const float k = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    CanvasInput in;
    in.over = response.hovered;
    const gui::Modifiers held = ui.input().modifiers();
    in.ctrl = held.command();
    in.shift = held.shift;
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        const ImVec2 c = rect.center();
        in.pointer = Vector{(io.MousePos.x - c.x) * k, -(io.MousePos.y - c.y) * k};
    }
    constexpr ImGuiMouseButton buttons[] = {ImGuiMouseButton_Left, ImGuiMouseButton_Right};
    for (std::size_t b = 0; b < 2; ++b) {
        in.pressed[b] = ImGui::IsMouseClicked(buttons[b]);
        in.released[b] = ImGui::IsMouseReleased(buttons[b]);
    }
    if (in.over && (in.pressed[0] || in.pressed[1])) hold.held = true;
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsMouseDown(ImGuiMouseButton_Right) &&
        !in.released[0] && !in.released[1])
        hold.held = false;
    in.held = hold.held;
    if (in.over) {
        // The wheel: Ctrl turns it into the zoom factor, otherwise it scrolls by points.
        float dx = 0, dy = 0;
        for (const gui::Event& event : ui.input().events())
            if (const auto* s = std::get_if<gui::ScrollEvent>(&event)) {
                dx += s->dx;
                dy += s->dy;
            }
        if (in.ctrl && dy != 0) in.zoom_factor = std::pow(zoom_per_notch, dy);
        else in.scroll = {dx * gui::points_per_wheel_step, dy * gui::points_per_wheel_step};
    }
    return in;
}

} // namespace

std::span<const keys::Binding<Shortcut>> command_keys() { return command_keys_table; }

std::vector<gui_panel::PanelAction> Editor::editor_ui(gui::Ui& ui) {
    // A file read on the worker is taken in one frame and drawn from the next: taking it writes its
    // whole text for the other panes, and that with a first picture of thousands of paths would not
    // fit one frame.
    const bool taken = poll_open();
    if (opening || taken) {
        const std::filesystem::path shown = opening ? opening->path : document.path().value_or("");
        ui.note_centered(fmt::format("Opening {}…", base::display(shown.filename())));
        return {};
    }
    const bool active = editor_panels::is_active(ui);
    // Only a pending edit is committed: a commit offers the document's text to the other panes.
    if (document.document().pending_edit && !ImGui::IsAnyMouseDown() && !gui::text_field_typing())
        document.commit();
    check_disk();
    refresh_pose();

    gui::Rect canvas = ui.rect();
    gui_panel::Actions actions = gui_panel::panel_ui(ui, panel_view(), canvas);

    const ImGuiIO& io = ImGui::GetIO();
    const float k = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    const gui::Response response = ui.interact(canvas, ui.make_id("shape canvas"), gui::Sense::ClickAndDrag);
    canvas_size = {canvas.width() * k, canvas.height() * k};

    if (!confirm) {
        CanvasHold& hold = ui.context().memory<CanvasHold>(ui.make_id("shape canvas hold"));
        canvas_input(read_canvas_input(ui, canvas, response, hold));
        if (active && !gui::text_field_typing()) shortcuts(*this, ui.input());
    }

    if (viewport) {
        // The view reads the editor while it draws, so it is taken out for the call.
        auto view = std::move(viewport);
        view->show(*this, ui, canvas);
        viewport = std::move(view);
    }
    if (!open_message.empty()) {
        // Over the canvas's foot, clear of the panel's reopen button at its head.
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const float wrap = std::max(canvas.width() - 16.0f, 40.0f);
        const ImVec2 extent = gui::wrapped_text_size(open_message, wrap);
        const ImVec2 at{canvas.min.x + 8, std::max(canvas.min.y + 8, canvas.max.y - 8 - extent.y)};
        draw->AddRectFilled({at.x - 4, at.y - 2}, {at.x + extent.x + 4, at.y + extent.y + 2}, IM_COL32(60, 16, 16, 255));
        gui::paint_text_wrapped(*draw, at, IM_COL32(255, 150, 140, 255), open_message, wrap);
    }

    if (confirm) {
        if (auto answer = editor_panels::confirm::confirm_unsaved(ui.context(), question(*confirm))) {
            const FileAction pending = *std::exchange(confirm, std::nullopt);
            using editor_panels::confirm::UnsavedChoice;
            if (*answer == UnsavedChoice::Discard) {
                perform(pending);
            } else if (*answer == UnsavedChoice::Save) {
                save();
                if (!is_modified()) perform(pending);
            }
        }
    }
    switch (editor_panels::confirm::ask_session(ui.context(), document)) {
    case editor_panels::confirm::Answered::Reloaded:
        adopt_animation();
        refresh_pose();
        break;
    case editor_panels::confirm::Answered::KeptMine:
        save();
        break;
    case editor_panels::confirm::Answered::ReloadFailed:
        if (document.path()) dialogs->report_failure(*document.path(), true);
        break;
    case editor_panels::confirm::Answered::Nothing:
        break;
    }
    return actions;
}

void Main::ui(gui::Ui& ui) {
    // What is typed into the panel's fields belongs to the document shown.
    const gui::DocumentFields fields(editor_.document.serial());
    for (gui_panel::PanelAction& action : editor_.editor_ui(ui)) editor_.apply_action(std::move(action));
}

} // namespace editor

} // namespace shape_editor
