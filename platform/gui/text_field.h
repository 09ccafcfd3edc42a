// The toolkit's text fields over exact UTF-8.
//
// ImGui 1.86 holds a field's text as 16-bit characters: a character above U+FFFF (an emoji) turns
// into U+FFFD when the field is edited, and the length it keeps then counts the old bytes, so the
// text written back gains a NUL. A field that is not being edited draws its bytes without asking
// the context for the glyphs it lacks, so characters seen nowhere else show as U+FFFD. These
// helpers hand the field the text as `display_text` maps it (astral characters in their Private Use
// Area slot, every glyph asked for) and map an edit back. A text that would not come back the same
// (a character above U+FFFF without a slot, one of the slots' own code points, invalid bytes) is
// shown read-only, so that no edit can change what the field does not show.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

namespace gui {

// `shown` with every Private Use Area slot of `display_text` mapped back to its character.
[[nodiscard]] std::string restore_text(std::string_view shown);

// ImGui::InputTextWithHint over `text` (no hint when `hint` is null); true when the field changed
// `text` this frame.
bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags = 0, const char* hint = nullptr,
                ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);

// A multi-line field of `size` over `text`, with an optional hint.
bool input_text_multiline(const char* id, std::string& text, ImVec2 size, ImGuiInputTextFlags flags = 0,
                          const char* hint = nullptr);

} // namespace gui
