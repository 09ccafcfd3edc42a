// The questions that document tools share, so every tool asks with the same words and keys: save,
// discard or cancel before a destructive action, remove or keep before a removal, and which version
// to keep when the file changed on disk under unsaved edits. Both are immediate: the caller keeps the
// question pending and calls once per frame; the window shows for that frame and the answer comes back
// once the user decides. Their keys act as question.h says: a letter once the user moved the keyboard
// to the question (a click in it, Tab), or at once for the unsaved-changes question asked while no
// text field had the keys; Alt with the letter always, Escape at once; the key that answers is
// consumed, and each button shows the key that answers now. Asked while a pane is drawn, a question sits over that pane and names its tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gui {
class Context;
}

namespace editor_panels::confirm {

enum class UnsavedChoice : std::uint8_t { Save, Discard, Cancel };
// Merge is offered only by a tool that merges (asked with `merge`).
enum class ConflictChoice : std::uint8_t { Reload, Overwrite, Merge };

// The "Unsaved changes" window at the centre of the pane (or screen) showing `message`; Escape cancels
// (whatever modifiers), S saves and D discards; a click on a button wins over a key.
[[nodiscard]] std::optional<UnsavedChoice> confirm_unsaved(gui::Context& context, std::string_view message);

// The "Remove" window at the centre of the pane (or screen) showing `message`, before a removal that no undo
// brings back; Escape cancels (whatever modifiers), R removes. True removes, false keeps.
[[nodiscard]] std::optional<bool> confirm_removal(gui::Context& context, std::string_view message);

// The "File changed on disk" window at the top centre of the pane (or screen) about `name`; R reloads, O overwrites (O wins
// when both are pressed), and Escape does nothing: a choice must be made.
[[nodiscard]] std::optional<ConflictChoice> resolve_conflict(gui::Context& context, std::string_view name);
// The same question about a file whose new content the tool's reader refuses, with the reader's
// error: Reload tries the file again, Overwrite writes this version over it.
[[nodiscard]] std::optional<ConflictChoice> resolve_unreadable(gui::Context& context, std::string_view name,
                                                               std::string_view refusal);
// What the question says after a Merge whose two sides change the same lines.
[[nodiscard]] std::string_view merge_failed_note();
// What a tool says while the file of its unsaved document was trashed or deleted.
[[nodiscard]] std::string removed_note(std::string_view name);
// The same question in a tool's own words: the two lines above the buttons.
[[nodiscard]] std::optional<ConflictChoice>
resolve_conflict_saying(gui::Context& context, std::string_view changed, std::string_view choose);
// The same, under its own `title`; with `merge`, "Merge (M)" stands between the two answers.
[[nodiscard]] std::optional<ConflictChoice> conflict_window(gui::Context& context, std::string_view title,
                                                            std::string_view changed, std::string_view choose,
                                                            bool merge = false);

} // namespace editor_panels::confirm
