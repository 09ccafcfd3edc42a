#include "panels/confirm/confirm.h"
#include "panels/confirm/file_conflict.h"

#include "base/paths.h"
#include "platform/gui/context.h"

#include <fmt/format.h>
#include <imgui.h>

#include <string>

namespace editor_panels::confirm {

namespace {

// A press of `key` this frame with neither Ctrl, Alt nor Shift held.
bool plain_press(const gui::Input& input, gui::Key key) {
    for (const gui::Event& event : input.events()) {
        const auto* press = std::get_if<gui::KeyEvent>(&event);
        if (press && press->pressed && press->logical == key && !press->modifiers.ctrl &&
            !press->modifiers.alt && !press->modifiers.shift)
            return true;
    }
    return false;
}

constexpr ImGuiWindowFlags fixed = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings;

void label(std::string_view text) { ImGui::TextUnformatted(gui::display_text(text).c_str()); }

bool button_with_tip(const char* text, const char* tip) {
    const bool clicked = ImGui::Button(text);
    if (tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    return clicked;
}

} // namespace

std::optional<UnsavedChoice> confirm_unsaved(gui::Context& context, std::string_view message) {
    std::optional<UnsavedChoice> answer;
    const gui::Input& input = context.input();
    if (input.key_pressed(gui::Key::Escape)) answer = UnsavedChoice::Cancel;
    if (plain_press(input, gui::Key::S)) answer = UnsavedChoice::Save;
    if (plain_press(input, gui::Key::D)) answer = UnsavedChoice::Discard;

    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
    if (ImGui::Begin("Unsaved changes", nullptr, fixed)) {
        label(message);
        ImGui::Dummy({0.0f, 4.0f});
        if (ImGui::Button("Cancel (Esc)")) answer = UnsavedChoice::Cancel;
        ImGui::SameLine();
        if (ImGui::Button("Save (S)")) answer = UnsavedChoice::Save;
        ImGui::SameLine();
        if (ImGui::Button("Discard (D)")) answer = UnsavedChoice::Discard;
    }
    ImGui::End();
    return answer;
}

std::optional<bool> confirm_removal(gui::Context& context, std::string_view message) {
    std::optional<bool> answer;
    const gui::Input& input = context.input();
    if (input.key_pressed(gui::Key::Escape)) answer = false;
    if (plain_press(input, gui::Key::R)) answer = true;

    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
    if (ImGui::Begin("Remove", nullptr, fixed)) {
        label(message);
        ImGui::Dummy({0.0f, 4.0f});
        if (ImGui::Button("Cancel (Esc)")) answer = false;
        ImGui::SameLine();
        if (ImGui::Button("Remove (R)")) answer = true;
    }
    ImGui::End();
    return answer;
}

std::optional<ConflictChoice> resolve_conflict(gui::Context& context, std::string_view name) {
    return resolve_conflict_saying(
        context, fmt::format("{} was changed by another program while you have unsaved edits.", name),
        "Choose which version to keep.");
}

std::optional<ConflictChoice> resolve_conflict_saying(gui::Context& context, std::string_view changed,
                                                      std::string_view choose) {
    std::optional<ConflictChoice> answer;
    const gui::Input& input = context.input();
    if (plain_press(input, gui::Key::R)) answer = ConflictChoice::Reload;
    if (plain_press(input, gui::Key::O)) answer = ConflictChoice::Overwrite;

    const ImGuiViewport* screen = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos({screen->Pos.x + screen->Size.x * 0.5f, screen->Pos.y + 40.0f}, ImGuiCond_Always,
                            {0.5f, 0.0f});
    if (ImGui::Begin("File changed on disk", nullptr, fixed)) {
        label(changed);
        label(choose);
        ImGui::Dummy({0.0f, 4.0f});
        if (button_with_tip("Reload from disk (R)", "Discard your unsaved edits and load the version on disk"))
            answer = ConflictChoice::Reload;
        ImGui::SameLine();
        if (button_with_tip("Overwrite the file (O)", "Write your version over the change on disk"))
            answer = ConflictChoice::Overwrite;
    }
    ImGui::End();
    return answer;
}

std::optional<ConflictChoice> resolve_conflict_about(gui::Context& context, const std::filesystem::path& path) {
    return resolve_conflict(context, base::file_name(path).value_or(base::display(path)));
}

} // namespace editor_panels::confirm
