#include "panels/confirm/question.h"

#include "platform/gui/context.h"
#include "platform/gui/typing.h"

#include "platform/gui/toolkit_internal.h"

#include <algorithm>
#include <span>
#include <unordered_map>

namespace editor_panels::confirm {

static_assert(QuestionKeys::window_flags == ImGuiWindowFlags_NoFocusOnAppearing);

namespace {

struct Question {
    std::uint64_t first_frame = 0, shown_frame = 0;
    // The adapter's mark when the question first showed: the input received up to it was typed
    // before the question could be seen.
    std::uint64_t after = 0;
    bool focus_given = false;
    // When a key was last pressed while the question was up (GUI time in seconds).
    double last_press = -1e9;
};

// A press this soon after the one before it belongs to a run of typing that began before the
// question was seen; an answer comes after a pause, as a reader's reply to the window does.
constexpr double typing_gap = 0.3;

bool any_press(std::span<const gui::Event> events) {
    for (const gui::Event& event : events)
        if (const auto* key = std::get_if<gui::KeyEvent>(&event); key && key->pressed) return true;
    return false;
}

// Every question window shown lately, by window id; one record per window.
using Questions = std::unordered_map<ImGuiID, Question>;

Questions& questions(gui::Context& context) {
    return context.memory<Questions>(ImHashStr("editor_panels::confirm questions"));
}

bool shown_lately(const Question& q, std::uint64_t frame) {
    return q.shown_frame == frame || q.shown_frame + 1 == frame;
}

bool focused(ImGuiID window) {
    const ImGuiContext& g = *GImGui;
    return g.NavWindow != nullptr && g.NavWindow->RootWindow != nullptr &&
           g.NavWindow->RootWindow->ID == window;
}

// Whether the question holds the keyboard; `taking` when it is about to take the focus now.
bool holds_keyboard(gui::Context& context, ImGuiID window, const Question& q, bool& taking) {
    taking = false;
    if (context.fed_before_frame() < q.after) return false;
    if (!q.focus_given) {
        taking = true;
        return true;
    }
    return focused(window) && !gui::text_field_typing();
}

} // namespace

QuestionKeys::QuestionKeys(gui::Context& context, std::string_view window) : context_(context) {
    const ImGuiID id = ImHashStr(window.data(), window.size());
    const std::uint64_t frame = context.frame_number();
    Question& q = questions(context)[id];
    if (!shown_lately(q, frame)) {
        q = Question{};
        q.first_frame = frame;
        q.after = context.mark_input();
    }
    q.shown_frame = frame;
    bool taking = false;
    holds_ = holds_keyboard(context, id, q, taking);
    if (taking) {
        // Focusing the window ends any text field's edit, so the typing stops going there.
        ImGui::SetNextWindowFocus();
        q.focus_given = true;
    }
    const double now = ImGui::GetTime();
    // Text typed before the question could be seen (what came before it, and what was received
    // before it first showed and is handed out over its first frames) is a run of typing the
    // question came into: it goes on without answering, even when its next key is the first the
    // question sees.
    if (q.first_frame == frame || context.fed_before_frame() < q.after)
        q.last_press = std::max(q.last_press, context.typed_at());
    answers_ = holds_ && now - q.last_press >= typing_gap;
    const gui::Input& input = context.input();
    if (any_press(input.events()) || any_press(input.withheld())) q.last_press = now;
}

bool QuestionKeys::take(gui::Key key, bool plain) {
    // Escape only ever cancels, which keeps everything as it was: it needs no pause in the typing.
    if (!answers_ && !(holds_ && key == gui::Key::Escape)) return false;
    const gui::Input& input = context_.input();
    auto matches = [&](const gui::Event& event) {
        const auto* press = std::get_if<gui::KeyEvent>(&event);
        if (!press || !press->pressed || press->logical != key) return false;
        const gui::Modifiers& m = press->modifiers;
        return !plain || (!m.ctrl && !m.alt && !m.shift);
    };
    // Left in the input: a tool that asked may keep its editor shut while the answer key is held.
    return std::any_of(input.events().begin(), input.events().end(), matches) ||
           std::any_of(input.withheld().begin(), input.withheld().end(), matches);
}

bool question_holds_keyboard(gui::Context& context) {
    const std::uint64_t frame = context.frame_number();
    for (const auto& [window, q] : questions(context)) {
        if (!shown_lately(q, frame)) continue;
        bool taking = false;
        if (holds_keyboard(context, window, q, taking)) return true;
    }
    return false;
}

} // namespace editor_panels::confirm
