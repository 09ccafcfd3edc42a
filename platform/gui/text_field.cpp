#include "platform/gui/text_field.h"

#include "base/unicode.h"
#include "platform/gui/context.h"
#include "platform/gui/shaped_field.h"
#include "platform/gui/text.h"
#include "platform/fonts/line.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace gui {

namespace {

// The field's own text, whether an edit of it maps back to exactly the caller's text, and whether
// it holds a line to shape a character at a time (drawn shaped by detail::ShapedField).
struct Shown {
    std::string text;
    std::string before;
    bool faithful;
    bool shaped = false;
};

Shown shown_form(const std::string& text, bool single_line) {
    // Lines to shape that the field can hold a character at a time: no controls (they show as
    // their pictures, read-only), and in a field of one line no line break.
    if (fonts::needs_shaping(text) && (!single_line || text.find('\n') == std::string::npos) &&
        std::ranges::none_of(text, [](char c) { return fonts::control_picture(static_cast<unsigned char>(c)).has_value(); }) &&
        shapes_lines()) {
        std::string chars = character_text(text);
        if (restore_text(chars) == text) {
            std::string before = chars;
            return {std::move(chars), std::move(before), true, true};
        }
    }
    std::string shown = display_text(text);
    const bool faithful = shown == text || restore_text(shown) == text;
    std::string before = shown;
    return {std::move(shown), std::move(before), faithful};
}

// The field writes its live text into the buffer on every frame it differs (with Enter-returns-true
// too, where the answer only says Enter was pressed), so the buffer itself says what changed.
bool take_back(std::string& text, const Shown& shown) {
    if (!shown.faithful || shown.text == shown.before) return false;
    std::string back = restore_text(shown.text);
    if (back == text) return false;
    text = std::move(back);
    return true;
}

// The toolkit drops typed Private Use Area characters, so the slots of typed characters above U+FFFF
// (the adapter feeds them so) are taken from this frame's queue for the field being edited and put in
// at its caret by the callback, over any selection, as typing does.
struct Chain {
    ImGuiInputTextCallback user = nullptr;
    void* user_data = nullptr;
    ImGuiInputTextFlags user_flags = 0;
    std::string typed;
    std::string* resized = nullptr;
};

std::string typed_slots(const char* id, bool editable) {
    std::string typed;
    if (!editable || ImGui::GetActiveID() != ImGui::GetID(id)) return typed;
    for (ImWchar c : ImGui::GetIO().InputQueueCharacters)
        if (astral_for(c)) base::append_utf8(typed, c);
    return typed;
}

int chained(ImGuiInputTextCallbackData* data) {
    Chain& chain = *static_cast<Chain*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize && chain.resized) {
        chain.resized->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = chain.resized->data();
        return 0;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && !chain.typed.empty()) {
        if (data->HasSelection()) {
            const int from = std::min(data->SelectionStart, data->SelectionEnd);
            data->DeleteChars(from, std::max(data->SelectionStart, data->SelectionEnd) - from);
            data->CursorPos = data->SelectionStart = data->SelectionEnd = from;
        }
        data->InsertChars(data->CursorPos, chain.typed.c_str());
        chain.typed.clear();
    }
    if (chain.user == nullptr || (data->EventFlag & chain.user_flags) == 0) return 0;
    data->UserData = chain.user_data;
    const int answer = chain.user(data);
    data->UserData = &chain;
    return answer;
}

// The toolkit's field, drawn with the context told whether it is an editable one of these, so that a
// paste into it reads the clipboard in the field's form (Context::pasted_text).
template <class Draw> bool while_editing(ImGuiInputTextFlags flags, Draw draw) {
    auto* context = static_cast<Context*>(ImGui::GetIO().UserData);
    if (context != nullptr) context->set_drawing_text_field((flags & ImGuiInputTextFlags_ReadOnly) == 0);
    const bool answer = draw();
    if (context != nullptr) context->set_drawing_text_field(false);
    return answer;
}

// The value under the field being edited, as it was before and after the field's last frame, and
// the document it was edited in.
struct Editing {
    ImGuiID id = 0;
    std::string before, after;
    std::uint64_t document = 0;
};

Context* current_context() { return static_cast<Context*>(ImGui::GetIO().UserData); }

// A field's edit belongs to the value it began on. When the value under an active field changed
// since its last frame by something other than the field (another document was opened, the
// document was reloaded or switched, an undo), the edit ends before the field is drawn again: what
// it typed stayed with the value it was typed into, and the field shows the new value. A value
// put back to what it was before the field's last change (a tool refusing the edit) is still the
// field's.
class EditBelongsToValue {
  public:
    EditBelongsToValue(const char* id, const std::string& text)
        : id_(ImGui::GetID(id)), was_active_(ImGui::GetActiveID() == id_) {
        if (!was_active_) return;
        const Editing& editing = record();
        if (editing.id == id_ && (editing.document != document_token() || (text != editing.after && text != editing.before)))
            ImGui::ClearActiveID();
    }
    // Takes what the field drew back into `text` (take_back) and records it; only the field being
    // edited keeps a copy of the value from before, and only it or one whose edit just ended looks
    // at the record.
    bool take(std::string& text, const Shown& shown) {
        if (ImGui::GetActiveID() != id_) {
            if (was_active_) {
                Editing& editing = record();
                if (editing.id == id_) editing = Editing{};
            }
            return take_back(text, shown);
        }
        std::string before = text;
        const bool changed = take_back(text, shown);
        record() = Editing{id_, std::move(before), text, document_token()};
        return changed;
    }

  private:
    static Editing& record() {
        static Editing fallback;
        Context* context = current_context();
        return context != nullptr ? context->memory<Editing>(ImHashStr("gui::text_field editing")) : fallback;
    }
    ImGuiID id_;
    bool was_active_;
};

constexpr ImGuiInputTextFlags callback_flags = ImGuiInputTextFlags_CallbackCompletion |
                                               ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackAlways |
                                               ImGuiInputTextFlags_CallbackCharFilter |
                                               ImGuiInputTextFlags_CallbackEdit;

// The token of the document whose fields are drawn now, where the context keeps it.
constexpr const char* document_key = "gui::text_field document";

} // namespace

DocumentFields::DocumentFields(std::uint64_t token) : outer_(document_token()) {
    if (Context* context = current_context()) context->memory<std::uint64_t>(ImHashStr(document_key)) = token;
}

DocumentFields::~DocumentFields() {
    if (Context* context = current_context()) context->memory<std::uint64_t>(ImHashStr(document_key)) = outer_;
}

std::uint64_t document_token() {
    Context* context = current_context();
    const std::uint64_t* token = context != nullptr ? context->find_memory<std::uint64_t>(ImHashStr(document_key)) : nullptr;
    return token != nullptr ? *token : 0;
}

namespace {

struct KeptText {
    std::string text;
    std::uint64_t document = 0;
};

} // namespace

const std::string* kept_text(ImGuiID id) {
    Context* context = current_context();
    if (context == nullptr) return nullptr;
    const KeptText* kept = context->find_memory<KeptText>(id);
    if (kept == nullptr) return nullptr;
    if (kept->document == document_token()) return &kept->text;
    context->forget(id);
    return nullptr;
}

void keep_text(ImGuiID id, std::string text) {
    if (Context* context = current_context()) context->memory<KeptText>(id) = KeptText{std::move(text), document_token()};
}

void forget_text(ImGuiID id) {
    if (Context* context = current_context()) context->forget(id);
}

std::string restore_text(std::string_view shown) {
    std::string out;
    out.reserve(shown.size());
    std::size_t pos = 0;
    while (pos < shown.size()) {
        const std::size_t at = pos;
        const std::optional<char32_t> c = base::next_char(shown, pos);
        if (!c) {
            out.append(shown.substr(at, pos - at));
            continue;
        }
        base::append_utf8(out, astral_for(*c).value_or(*c));
    }
    return out;
}

bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags, const char* hint,
                ImGuiInputTextCallback callback, void* user_data) {
    EditBelongsToValue belongs(id, text);
    Shown shown = shown_form(text, true);
    if (!shown.faithful) flags |= ImGuiInputTextFlags_ReadOnly;
    Chain chain{callback, user_data, flags & callback_flags,
                typed_slots(id, (flags & ImGuiInputTextFlags_ReadOnly) == 0), nullptr};
    const ImGuiInputTextFlags own = flags | ImGuiInputTextFlags_CallbackAlways;
    // A password shows as the toolkit's stars.
    detail::ShapedField shaped(id, text, shown.shaped && (flags & ImGuiInputTextFlags_Password) == 0, false, flags);
    const bool edited = while_editing(flags, [&] {
        return hint ? ImGui::InputTextWithHint(id, hint, &shown.text, own, chained, &chain)
                    : ImGui::InputText(id, &shown.text, own, chained, &chain);
    });
    // A field that answers Enter reports it whether or not the text changed.
    const bool changed = belongs.take(text, shown);
    if (shaped.drawn_here()) shaped.finish(shown.faithful ? restore_text(shown.text) : text);
    return (flags & ImGuiInputTextFlags_EnterReturnsTrue) != 0 ? edited : changed;
}

namespace {

// A draft field's typed text, the value it was typed over and the document it was typed in, kept
// while the field is edited.
struct DraftRecord {
    std::string text, over;
    std::uint64_t document = 0;
};

ImGuiID draft_id(const char* id) { return ImGui::GetID(id) ^ ImHashStr("gui::draft"); }

} // namespace

Draft draft_text(const char* id, const std::string& value, ImGuiInputTextFlags flags, const char* hint,
                 ImGuiInputTextCallback callback, void* user_data) {
    Context* context = current_context();
    const ImGuiID field = ImGui::GetID(id);
    const ImGuiID memory = draft_id(id);
    DraftRecord* record = context != nullptr ? context->find_memory<DraftRecord>(memory) : nullptr;
    // The edit just left keeps its draft for this frame, where the caller may apply it.
    const bool edited_lately = ImGui::GetActiveID() == field || GImGui->ActiveIdPreviousFrame == field;
    if (record != nullptr && (!edited_lately || record->over != value || record->document != document_token())) {
        // Another value under the field: the typing ends here and applies to nothing.
        if (ImGui::GetActiveID() == field) ImGui::ClearActiveID();
        context->forget(memory);
        record = nullptr;
    }
    Draft draft;
    draft.text = record != nullptr ? record->text : value;
    draft.changed = input_text(id, draft.text, flags & ~ImGuiInputTextFlags_EnterReturnsTrue, hint, callback, user_data);
    draft.active = ImGui::IsItemActive();
    draft.left = ImGui::IsItemDeactivated();
    draft.entered = (draft.active || draft.left) && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    if (context != nullptr) {
        if (draft.active)
            context->memory<DraftRecord>(memory) = DraftRecord{draft.text, value, document_token()};
        else if (record != nullptr)
            context->forget(memory);
    }
    return draft;
}

void draft_applied(const char* id, const std::string& value) {
    Context* context = current_context();
    if (context == nullptr) return;
    if (DraftRecord* record = context->find_memory<DraftRecord>(draft_id(id))) record->over = value;
}

bool input_text_multiline(const char* id, std::string& text, ImVec2 size, ImGuiInputTextFlags flags,
                          const char* hint) {
    EditBelongsToValue belongs(id, text);
    Shown shown = shown_form(text, false);
    if (!shown.faithful) flags |= ImGuiInputTextFlags_ReadOnly;
    Chain chain{nullptr, nullptr, 0, typed_slots(id, (flags & ImGuiInputTextFlags_ReadOnly) == 0), &shown.text};
    detail::ShapedField shaped(id, text, shown.shaped, true, flags);
    // ImGui 1.86's multi-line field has no hint parameter of its own; its general form has.
    while_editing(flags, [&] {
        return ImGui::InputTextEx(id, hint, shown.text.data(), static_cast<int>(shown.text.capacity()) + 1, size,
                                  flags | ImGuiInputTextFlags_Multiline | ImGuiInputTextFlags_CallbackResize |
                                      ImGuiInputTextFlags_CallbackAlways,
                                  chained, &chain);
    });
    const bool changed = belongs.take(text, shown);
    if (shaped.drawn_here()) shaped.finish(shown.faithful ? restore_text(shown.text) : text);
    return changed;
}

} // namespace gui
