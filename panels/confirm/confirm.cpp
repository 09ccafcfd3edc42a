#include "panels/confirm/confirm.h"
#include "panels/confirm/file_conflict.h"
#include "panels/confirm/question.h"

#include "base/paths.h"
#include "platform/gui/context.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"

#include <string>

namespace editor_panels::confirm {

namespace {

constexpr ImGuiWindowFlags fixed = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | QuestionKeys::window_flags;

// Wrapped, so a long reason (a reader's error, a list of names) stays inside the screen.
void label(std::string_view text) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 560.0f);
    gui::text_wrapped(text);
    ImGui::PopTextWrapPos();
}

bool button_with_tip(const char* text, const char* tip) {
    const bool clicked = ImGui::Button(text);
    if (tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    return clicked;
}

} // namespace

std::optional<UnsavedChoice> confirm_unsaved(gui::Context& context, std::string_view message) {
    std::optional<UnsavedChoice> answer;
    QuestionKeys keys(context, "Unsaved changes");
    if (keys.take(gui::Key::Escape, false)) answer = UnsavedChoice::Cancel;
    if (keys.take(gui::Key::S, true)) answer = UnsavedChoice::Save;
    if (keys.take(gui::Key::D, true)) answer = UnsavedChoice::Discard;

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
    QuestionKeys keys(context, "Remove");
    if (keys.take(gui::Key::Escape, false)) answer = false;
    if (keys.take(gui::Key::R, true)) answer = true;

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

std::optional<ConflictChoice> resolve_unreadable(gui::Context& context, std::string_view name,
                                                 std::string_view refusal) {
    return resolve_conflict_saying(
        context,
        fmt::format("{} was changed by another program into something that does not read: {}", name, refusal),
        "Reload it once it reads again, or overwrite it with your version.");
}

std::string removed_note(std::string_view name) {
    return fmt::format("{} was removed \u2014 save it under a new name to keep your edits", name);
}

std::optional<ConflictChoice> resolve_conflict_saying(gui::Context& context, std::string_view changed,
                                                      std::string_view choose) {
    std::optional<ConflictChoice> answer;
    QuestionKeys keys(context, "File changed on disk");
    if (keys.take(gui::Key::R, true)) answer = ConflictChoice::Reload;
    if (keys.take(gui::Key::O, true)) answer = ConflictChoice::Overwrite;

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

std::optional<ConflictChoice>
resolve_unreadable_about(gui::Context& context, const std::filesystem::path& path, std::string_view refusal) {
    return resolve_unreadable(context, base::file_name(path).value_or(base::display(path)), refusal);
}

} // namespace editor_panels::confirm
