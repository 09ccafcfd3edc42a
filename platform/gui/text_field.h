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

#include <cstdint>
#include <string>
#include <string_view>

namespace gui {

// The document whose fields are drawn while this lives: a tool draws its fields inside one, with a
// token that is another whenever another document is put under them (a file opened into the tab,
// a document tab switched to). An edit, a draft or a kept text begun under one document ends when
// its field is drawn under another, even where the value reads the same (a name both files have),
// so nothing typed into one document reaches another. Fields drawn outside any have token 0.
class DocumentFields {
  public:
    explicit DocumentFields(std::uint64_t token);
    ~DocumentFields();
    DocumentFields(const DocumentFields&) = delete;
    DocumentFields& operator=(const DocumentFields&) = delete;

  private:
    std::uint64_t outer_;
};
[[nodiscard]] std::uint64_t document_token();

// Text typed into a field and kept across frames until the caller commits it (a rename not yet
// entered, the name of something to add), under `id`: it belongs to the document it was typed
// under, and under another reads as none and is forgotten.
[[nodiscard]] const std::string* kept_text(ImGuiID id);
void keep_text(ImGuiID id, std::string text);
void forget_text(ImGuiID id);

// `shown` with every Private Use Area slot of `display_text` mapped back to its character.
[[nodiscard]] std::string restore_text(std::string_view shown);

// ImGui::InputTextWithHint over `text` (no hint when `hint` is null); true when the field changed
// `text` this frame.
bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags = 0, const char* hint = nullptr,
                ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);

// A field over a draft of `value` that the caller applies when it chooses (on Enter, when the field
// is left, while what is typed parses): a rename, a colour typed as hex. The draft is kept only while
// the field is being edited, and it follows the rule of every field: when `value` changes under it
// by something other than the field (another document opened, a reload, an undo), the edit ends and
// the draft is dropped, so nothing typed into one document reaches another.
struct Draft {
    std::string text;      // what the field holds now: the draft while edited, else `value`
    bool changed = false;  // typed into this frame
    bool entered = false;  // Enter pressed in it this frame
    bool active = false;   // being edited
    bool left = false;     // the user ended the edit this frame (Enter, a click elsewhere, Tab)
};
Draft draft_text(const char* id, const std::string& value, ImGuiInputTextFlags flags = 0, const char* hint = nullptr,
                 ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);
// After the caller applied the draft while it is still being edited (a colour that parses): the
// value under the field is now `value`, the field's own doing, so the edit goes on over it.
void draft_applied(const char* id, const std::string& value);

// A multi-line field of `size` over `text`, with an optional hint.
bool input_text_multiline(const char* id, std::string& text, ImVec2 size, ImGuiInputTextFlags flags = 0,
                          const char* hint = nullptr);

} // namespace gui
