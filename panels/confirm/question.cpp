#include "panels/confirm/question.h"

#include "platform/gui/context.h"
#include "platform/gui/typing.h"

#include "platform/gui/toolkit_internal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>

namespace editor_panels::confirm {

static_assert(QuestionKeys::window_flags == ImGuiWindowFlags_NoFocusOnAppearing);

namespace detail {
struct Question {
    std::uint64_t shown_frame = 0;
    // The adapter's mark when the question first showed: the input received up to it was typed
    // before the question could be seen.
    std::uint64_t after = 0;
    bool focus_given = false;
    // The user moved the keyboard to the question (a click in it, Tab), or asked it while no text
    // field had the keys; forgotten when it loses the focus.
    bool armed = false;
    // A text field had the keys when the question came up: what the user goes on typing is not an answer.
    bool over_typing = false;
    // The button Tab moved to (none before the first Tab), and how many buttons the window drew.
    int focused_button = -1;
    int buttons = 0;
    // Where the pointer was when the question came up, and whether it moved since: a press on a
    // button that came up under a still pointer was aimed at what lay there before.
    ImVec2 pointer_at{};
    bool pointer_moved = false;
};
} // namespace detail

namespace {

using detail::Question;

// Every question window shown lately, by window id; one record per window.
using Questions = std::unordered_map<ImGuiID, Question>;

Questions& questions(gui::Context& context) {
    return context.memory<Questions>(ImHashStr("editor_panels::confirm questions"));
}

std::optional<Place>& place(gui::Context& context) {
    return context.memory<std::optional<Place>>(ImHashStr("editor_panels::confirm place"));
}

bool shown_lately(const Question& q, std::uint64_t frame) {
    return q.shown_frame == frame || q.shown_frame + 1 == frame;
}

bool focused(ImGuiID window) {
    const ImGuiContext& g = *GImGui;
    return g.NavWindow != nullptr && g.NavWindow->RootWindow != nullptr &&
           g.NavWindow->RootWindow->ID == window;
}

// Whether a button press in this frame lands on the window (as it was last drawn).
bool clicked_in(ImGuiID window) {
    const ImGuiContext& g = *GImGui;
    const bool pressed = std::any_of(std::begin(g.IO.MouseClicked), std::end(g.IO.MouseClicked),
                                     [](bool b) { return b; });
    return pressed && g.HoveredWindow != nullptr && g.HoveredWindow->RootWindow != nullptr &&
           g.HoveredWindow->RootWindow->ID == window;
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

template <class Match> bool pressed(const gui::Input& input, Match match) {
    auto press = [&](const gui::Event& event) {
        const auto* key = std::get_if<gui::KeyEvent>(&event);
        return key && key->pressed && match(*key);
    };
    return std::any_of(input.events().begin(), input.events().end(), press) ||
           std::any_of(input.withheld().begin(), input.withheld().end(), press);
}

bool only_alt(const gui::Modifiers& m) { return m.alt && !m.ctrl && !m.shift && !m.super; }

} // namespace

QuestionKeys::QuestionKeys(gui::Context& context, std::string_view window, Asked asked) : context_(context) {
    const ImGuiID id = ImHashStr(window.data(), window.size());
    const std::uint64_t frame = context.frame_number();
    Question& q = questions(context)[id];
    q_ = &q;
    if (!shown_lately(q, frame)) {
        q = Question{};
        q.after = context.mark_input();
        q.pointer_at = ImGui::GetIO().MousePos;
        q.over_typing = gui::text_field_typing();
    }
    if (!q.pointer_moved) {
        const ImVec2 now = ImGui::GetIO().MousePos;
        q.pointer_moved = std::abs(now.x - q.pointer_at.x) > 2.0f || std::abs(now.y - q.pointer_at.y) > 2.0f;
    }
    q.shown_frame = frame;
    seen_ = context.fed_before_frame() >= q.after;
    bool taking = false;
    holds_ = holds_keyboard(context, id, q, taking);
    if (taking) {
        // Focusing the window ends any text field's edit, so the typing stops going there.
        ImGui::SetNextWindowFocus();
        q.focus_given = true;
        // Asked by the user while nobody was typing: the keyboard is the question's, and a plain
        // letter answers.
        q.armed = asked == Asked::ByTheUser && !q.over_typing && !gui::text_field_typing();
    }
    // The keyboard is the question's only while it keeps it: a click elsewhere (back into a field)
    // takes it away, and it comes back by a click in the question or Tab.
    if (!taking && !focused(id)) {
        q.armed = false;
        q.focused_button = -1;
    }
    if (seen_ && clicked_in(id)) q.armed = true;
    const gui::Input& input = context.input();
    const auto tab = [](const gui::KeyEvent& k) {
        return k.logical == gui::Key::Tab && !k.modifiers.ctrl && !k.modifiers.alt;
    };
    // Tab from a pane (no text field typing) brings the keyboard back to a question it left.
    if (seen_ && !holds_ && q.focus_given && !gui::text_field_typing() && pressed(input, tab)) {
        ImGui::SetNextWindowFocus();
        q.armed = true;
        q.focused_button = 0;
    }
    if (holds_ && !taking) {
        if (pressed(input, tab)) {
            const bool back = pressed(input, [&](const gui::KeyEvent& k) { return tab(k) && k.modifiers.shift; });
            const int count = std::max(q.buttons, 1);
            q.focused_button = q.focused_button < 0 ? (back ? count - 1 : 0)
                                                    : (q.focused_button + (back ? count - 1 : 1)) % count;
            q.armed = true;
        } else if (q.armed && q.focused_button >= 0) {
            enter_ = pressed(input, [](const gui::KeyEvent& k) {
                return k.logical == gui::Key::Enter && !k.modifiers.ctrl && !k.modifiers.alt && !k.modifiers.shift;
            });
        }
    }
    armed_ = holds_ && !taking && q.armed;
    letters_ = (holds_ || taking) && q.armed;
}

bool QuestionKeys::take(gui::Key key, bool plain) {
    gui::Input& input = context_.input();
    // An answer's press is the question's alone: taken out of the frame, its character dropped with
    // it, so no field types it and no tool's command runs on it.
    const auto answered = [&](auto match) {
        bool found = false;
        for (std::span<const gui::Event> list : {input.events(), input.withheld()})
            for (const gui::Event& event : list)
                if (const auto* k = std::get_if<gui::KeyEvent>(&event); !found && k && k->pressed && match(*k)) {
                    const gui::KeyEvent press = *k;
                    found = true;
                    input.consume(press);
                    break;
                }
        return found;
    };
    // Escape only ever cancels, which keeps everything as it was: it acts at once.
    if (key == gui::Key::Escape)
        return holds_ && answered([&](const gui::KeyEvent& k) { return k.logical == key; });
    // Alt with the letter is asked for on purpose: no typing gives it.
    if (seen_ && answered([&](const gui::KeyEvent& k) { return k.logical == key && only_alt(k.modifiers); }))
        return true;
    if (!armed_) return false;
    return answered([&](const gui::KeyEvent& k) {
        const gui::Modifiers& m = k.modifiers;
        return k.logical == key && (!plain || (!m.ctrl && !m.alt && !m.shift));
    });
}

bool QuestionKeys::button(std::string_view name, std::string_view key, const char* tip) {
    const int index = next_button_++;
    q_->buttons = std::max(q_->buttons, index + 1);
    // The key as it answers now: a letter alone once the keyboard is the question's, else with Alt.
    const bool letter = key.size() == 1;
    const std::string label =
        fmt::format("{} ({}{})###{}", name, letter && !letters_ ? "Alt+" : "", key, name);
    bool clicked = ImGui::Button(label.c_str()) && q_->pointer_moved;
    if (tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    if (armed_ && index == q_->focused_button) {
        const ImGuiStyle& style = ImGui::GetStyle();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddRect({min.x - 2.0f, min.y - 2.0f}, {max.x + 2.0f, max.y + 2.0f},
                                            ImGui::GetColorU32(ImGuiCol_NavHighlight), style.FrameRounding, 0,
                                            2.0f);
        clicked = clicked || enter_;
    }
    return clicked;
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

PaneScope::PaneScope(gui::Context& context, const gui::Rect& body, std::string tool, std::uint64_t key)
    : context_(context), before_(place(context)) {
    place(context) = Place{body, std::move(tool), key};
}

PaneScope::~PaneScope() { place(context_) = std::move(before_); }

namespace {

struct Written {
    std::string tool;
    std::filesystem::file_time_type when;
    std::uintmax_t size = 0;
};

// What the file is now: its time and size, none when it is not there.
std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> state_of(const std::filesystem::path& path) {
    std::error_code error;
    const auto when = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return std::pair{when, size};
}

std::unordered_map<std::string, Written>& writes(gui::Context& context) {
    return context.memory<std::unordered_map<std::string, Written>>(ImHashStr("editor_panels::confirm writes"));
}

} // namespace

void note_written(gui::Context& context, const std::filesystem::path& path, std::string tool) {
    const auto state = state_of(path);
    if (!state) return;
    writes(context)[path.lexically_normal().string()] = Written{std::move(tool), state->first, state->second};
}

std::optional<Writer> written_here(gui::Context& context, const std::filesystem::path& path) {
    const auto& all = writes(context);
    const auto found = all.find(path.lexically_normal().string());
    if (found == all.end()) return std::nullopt;
    const Written& w = found->second;
    // The asking document's own save leaves nothing to ask about: a question from the tab that
    // wrote the file is about another document of that tool (one of its tabs).
    const std::optional<Place>& at = place(context);
    // Written again since (by another program), it is no longer this window's change.
    if (state_of(path) != std::pair{w.when, w.size}) return std::nullopt;
    return Writer{w.tool, at && at->tool == w.tool};
}

const std::optional<Place>& current_place(gui::Context& context) { return place(context); }

std::string question_window(gui::Context& context, std::string_view title, std::string_view id) {
    const std::optional<Place>& at = place(context);
    if (!at) return title == id ? std::string(id) : fmt::format("{}###{}", title, id);
    return fmt::format("{}###{} {}", title, id, at->key);
}

void place_question(gui::Context& context, bool centred) {
    const std::optional<Place>& at = place(context);
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    const ImVec2 min = at ? at->body.min : screen->Pos;
    const ImVec2 size = at ? at->body.size() : screen->Size;
    if (centred)
        ImGui::SetNextWindowPos({min.x + size.x * 0.5f, min.y + size.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
    else
        ImGui::SetNextWindowPos({min.x + size.x * 0.5f, min.y + std::min(40.0f, size.y * 0.25f)}, ImGuiCond_Always,
                                {0.5f, 0.0f});
}

} // namespace editor_panels::confirm
