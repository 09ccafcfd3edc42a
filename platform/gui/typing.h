// Whether a text field is typing: the one check every shortcut, tree, view and question of the
// window asks before it takes a key, so a key typed into a field is never also a command.
#pragma once

namespace gui {

// A text field holds the keyboard in the current GUI context: an ImGui text field being edited, or
// a text widget of our own that keeps the active id and takes every key while it has the focus
// (the text editor). A field that was confirmed (Enter) or left gives the keyboard back at once.
[[nodiscard]] bool text_field_typing();

} // namespace gui
