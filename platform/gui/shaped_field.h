// Private to the text fields: a field whose text draws wrong a character at a time
// (text.h's `fonts::needs_shaping`) is drawn here from its shaped line. The toolkit still edits it,
// a character of its own 16-bit text for each of ours, but draws nothing of it; the caret, the
// selection and the pointer follow the shaped glyphs, and Left, Right, Backspace and Delete go by
// grapheme cluster in visual order. A line whose first strong character is right to left runs
// and aligns from the field's right.
#pragma once

#include <imgui.h>

#include <string>

namespace gui::detail {

class ShapedField {
  public:
    // Before the toolkit's field `id` over `text` is drawn: when `shaped` (the field holds `text` a
    // character at a time and it needs shaping) it is drawn here, and while it is being edited the
    // arrows and deletions that go by cluster are taken from the toolkit.
    ShapedField(const char* id, const std::string& text, bool shaped, bool multi_line, ImGuiInputTextFlags flags);
    ~ShapedField();
    ShapedField(const ShapedField&) = delete;
    ShapedField& operator=(const ShapedField&) = delete;

    [[nodiscard]] bool drawn_here() const { return drawn_here_; }
    // After the toolkit's field: places the caret where the pointer pressed or dragged, and draws
    // `text` (the field's text now) with the caret, the selection and the label.
    void finish(const std::string& text);

  private:
    const char* id_;
    ImGuiID field_;
    bool drawn_here_ = false;
    bool multi_line_ = false;
    bool pushed_ = false;
    ImVec2 at_{0, 0};
    float width_ = 0;
};

} // namespace gui::detail
