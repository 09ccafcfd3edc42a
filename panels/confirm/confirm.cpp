/*
 * Draws the question windows for unsaved edits, a removal and a file changed on disk. Each call
 * draws one frame and returns an empty optional until the user answers, so the caller repeats it
 * every frame. The pattern is the same throughout: name the window, take the keys, place the
 * window, then draw the text and buttons. The conflict questions differ only in their wording and
 * in whether a merge is offered; they all end in conflict_window.
 */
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

// The window sizes itself to its text, so the user cannot resize it, and its position is not
// written to the settings file.
constexpr ImGuiWindowFlags fixed = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | QuestionKeys::window_flags;

// Wrapped, so a long reason (a reader's error, a list of names) stays inside the screen.
void label(std::string_view text) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 560.0f);
    gui::text_wrapped(text);
    ImGui::PopTextWrapPos();
}

// The window's title: `what`, and the tool it is asked from when there is one.
std::string titled(gui::Context& context, std::string_view what) {
    const std::optional<Place>& at = current_place(context);
    // For example, "notes.txt" asked from a tool called Editor becomes "notes.txt in Editor"; with
    // no place or an empty tool it stays "notes.txt".
    return at && !at->tool.empty() ? fmt::format("{} in {}", what, at->tool) : std::string(what);
}

// The file's name as a question says it: with the tool it is open in, when asked from a pane.
std::string named(gui::Context& context, const std::filesystem::path& path) {
    // A path without a usable file name is shown whole instead.
    return titled(context, base::file_name(path).value_or(base::display(path)));
}

constexpr std::string_view changed_choice = "Choose which version to keep.";
constexpr std::string_view unreadable_choice = "Reload it once it reads again, or overwrite it with your version.";

std::string changed_text(std::string_view name) {
    return fmt::format("{} was changed by another program while you have unsaved edits.", name);
}

// The reader's reason goes last, after the colon, because it can be long.
std::string unreadable_text(std::string_view name, std::string_view refusal) {
    return fmt::format("{} was changed by another program into something that does not read: {}", name, refusal);
}

} // namespace

std::optional<UnsavedChoice> confirm_unsaved(gui::Context& context, std::string_view message) {
    std::optional<UnsavedChoice> answer;
    const std::string window = question_window(context, titled(context, "Unsaved changes"), "Unsaved changes");
    // Always the answer to the user's own close, reload or open.
    QuestionKeys keys(context, window, Asked::ByTheUser);
    // Keys are read before Begin, so they answer even in a frame where the window's contents are
    // skipped. If a key and a button both answer in one frame, the later assignment wins.
    if (keys.take(gui::Key::Escape, false)) answer = UnsavedChoice::Cancel;
    if (keys.take(gui::Key::S, true)) answer = UnsavedChoice::Save;
    if (keys.take(gui::Key::D, true)) answer = UnsavedChoice::Discard;

    place_question(context, true);
    if (ImGui::Begin(window.c_str(), nullptr, fixed)) {
        label(message);
        ImGui::Dummy({0.0f, 4.0f});
        if (keys.button("Cancel", "Esc")) answer = UnsavedChoice::Cancel;
        ImGui::SameLine();
        if (keys.button("Save", "S")) answer = UnsavedChoice::Save;
        ImGui::SameLine();
        if (keys.button("Discard", "D")) answer = UnsavedChoice::Discard;
    }
    // ImGui wants End for each Begin, even one that returned false, so it stays outside the if.
    ImGui::End();
    return answer;
}

// Three results: empty while the question is open, false for cancel and true for remove. Test
// whether there is an answer before reading it; a bare if on the optional would also take a cancel
// as an answer to remove.
std::optional<bool> confirm_removal(gui::Context& context, std::string_view message) {
    std::optional<bool> answer;
    const std::string window = question_window(context, "Remove", "Remove");
    QuestionKeys keys(context, window);
    if (keys.take(gui::Key::Escape, false)) answer = false;
    if (keys.take(gui::Key::R, true)) answer = true;

    place_question(context, true);
    if (ImGui::Begin(window.c_str(), nullptr, fixed)) {
        label(message);
        ImGui::Dummy({0.0f, 4.0f});
        if (keys.button("Cancel", "Esc")) answer = false;
        ImGui::SameLine();
        if (keys.button("Remove", "R")) answer = true;
    }
    ImGui::End();
    return answer;
}

std::optional<ConflictChoice> resolve_conflict(gui::Context& context, std::string_view name) {
    // The tool becomes part of the name, so the title reads "notes.txt in Editor changed on disk"
    // and the text below says the same.
    const std::string named_here = titled(context, name);
    return conflict_window(context, fmt::format("{} changed on disk", named_here), changed_text(named_here),
                           changed_choice, false);
}

std::optional<ConflictChoice> resolve_unreadable(gui::Context& context, std::string_view name,
                                                 std::string_view refusal) {
    // The name is used as given here, and the tool appears in the title instead.
    return resolve_conflict_saying(context, unreadable_text(name, refusal), unreadable_choice);
}

std::string_view merge_failed_note() {
    return "Could not merge: your edits and the change on disk touch the same lines. "
           "Reload the version on disk or overwrite it with yours.";
}

std::string removed_note(std::string_view name) {
    return fmt::format("{} was removed \u2014 save it under a new name to keep your edits", name);
}

// The title names no file, so the text in changed has to say which one is meant.
std::optional<ConflictChoice> resolve_conflict_saying(gui::Context& context, std::string_view changed,
                                                      std::string_view choose) {
    return conflict_window(context, titled(context, "File changed on disk"), changed, choose);
}

// The window behind the conflict questions. It has no cancel and does not take Escape: one version
// has to be chosen, and the answer stays empty until then.
std::optional<ConflictChoice> conflict_window(gui::Context& context, std::string_view title,
                                              std::string_view changed, std::string_view choose, bool merge) {
    std::optional<ConflictChoice> answer;
    const std::string window = question_window(context, title, "File changed on disk");
    QuestionKeys keys(context, window);
    if (keys.take(gui::Key::R, true)) answer = ConflictChoice::Reload;
    if (keys.take(gui::Key::O, true)) answer = ConflictChoice::Overwrite;
    // merge is tested first, so M is not taken when no merge is offered.
    if (merge && keys.take(gui::Key::M, true)) answer = ConflictChoice::Merge;

    place_question(context, false);
    if (ImGui::Begin(window.c_str(), nullptr, fixed)) {
        label(changed);
        label(choose);
        ImGui::Dummy({0.0f, 4.0f});
        if (keys.button("Reload from disk", "R", "Discard your unsaved edits and load the version on disk"))
            answer = ConflictChoice::Reload;
        ImGui::SameLine();
        if (merge) {
            if (keys.button("Merge", "M", "Combine both sets of changes, when they do not touch the same lines"))
                answer = ConflictChoice::Merge;
            // Inside the branch, so Overwrite stays on the same row with or without the Merge
            // button.
            ImGui::SameLine();
        }
        if (keys.button("Overwrite the file", "O", "Write your version over the change on disk"))
            answer = ConflictChoice::Overwrite;
    }
    ImGui::End();
    return answer;
}

std::optional<ConflictChoice> resolve_conflict_about(gui::Context& context, const std::filesystem::path& path,
                                                     bool merge, std::string_view why) {
    const std::string name = named(context, path);
    std::string said = changed_text(name);
    // When the change came from a tab of this window, the text names that tab in place of "another
    // program": "another Editor tab" if it is the same tool, "the Editor tab" if not.
    if (const std::optional<Writer> writer = written_here(context, path))
        said = fmt::format("{} was changed by {} {} tab of this window while you have unsaved edits.", name,
                           writer->same_tool ? "another" : "the", writer->tool);
    // An empty why falls back to the usual prompt; otherwise it replaces that prompt, while the
    // sentence on who changed the file stays.
    return conflict_window(context, fmt::format("{} changed on disk", name), said,
                           why.empty() ? std::string_view(changed_choice) : why, merge);
}

// Takes the name from the path and puts it in the title, where resolve_unreadable has only the
// general title.
std::optional<ConflictChoice>
resolve_unreadable_about(gui::Context& context, const std::filesystem::path& path, std::string_view refusal) {
    const std::string name = named(context, path);
    return conflict_window(context, fmt::format("{} changed on disk", name), unreadable_text(name, refusal),
                           unreadable_choice);
}

} // namespace editor_panels::confirm
