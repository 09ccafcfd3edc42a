// One frame of the text editing widget: the structural key table, the search bar, the text area,
// the selection priority and the completion popup, in that order.
#include "text_tools/widget/widget.h"

#include "base/unicode.h"
#include "panels/shortcuts.h"
#include "platform/gui/context.h"
#include "platform/gui/modifiers.h"
#include "text_tools/core/chars.h"
#include "text_tools/core/completion.h"
#include "text_tools/core/edits.h"
#include "text_tools/core/lineops.h"
#include "text_tools/core/text_area.h"
#include "text_tools/widget/widget_area.h"
#include "text_tools/widget/widget_keys.h"
#include "text_tools/core/wordops.h"

#include "platform/gui/toolkit_internal.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>

namespace brennic_core::widget {

namespace {

using gui::Key;
using gui::Modifiers;
using Sel = std::pair<std::size_t, std::size_t>; // (cursor, anchor)

using namespace gui::mods;
// Drives one editor frame by letting several stages edit the same string in turn. While the area
// has focus, `handle_bindings` first consumes the structural keys, so that `draw_text` no longer
// finds those presses in the input. The handlers leave the selections they want in `Keys`, and
// `show` picks one and writes it to the `AreaState`, which holds the live selection between
// frames; `cursor` and `anchor` are copies of it. Text changes then update the word list, which
// feeds the popup, and the popup's state decides where the next frame's arrows, Tab and Enter go.
constexpr Modifiers ctrl_alt{.ctrl = true, .alt = true};
constexpr Modifiers ctrl_alt_shift{.ctrl = true, .shift = true, .alt = true};

struct Binding {
    Key key;
    Modifiers mods;
    // As the key lists name it; empty for a key they leave out (a plain arrow, Enter, or one a
    // host answers first, as the Text tool's Help takes Ctrl+H and its help window Esc).
    std::string_view what = {};
};

// Every binding of the widget's table: a press whose modifiers are exactly another binding's goes
// to that binding, not to a shorter one that also matches. The same rows make the key list
// (`editing_keys`). Select all and word deletion are the text area's own (widget_area.cpp), listed
// here with the rest; no other row shares their keys.
constexpr std::array table{
    Binding{Key::F, ctrl, "Find..."},
    Binding{Key::H, ctrl},
    Binding{Key::G, ctrl, "Repeat last search"},
    Binding{Key::G, ctrl_shift, "Repeat last search"},
    Binding{Key::ArrowUp, alt, "Move line"},
    Binding{Key::ArrowDown, alt, "Move line"},
    Binding{Key::ArrowUp, alt_shift, "Move paragraph"},
    Binding{Key::ArrowDown, alt_shift, "Move paragraph"},
    Binding{Key::ArrowUp, ctrl_alt, "Move markdown section"},
    Binding{Key::ArrowDown, ctrl_alt, "Move markdown section"},
    Binding{Key::ArrowUp, ctrl_alt_shift},
    Binding{Key::ArrowDown, ctrl_alt_shift},
    Binding{Key::ArrowLeft, alt, "Swap word"},
    Binding{Key::ArrowRight, alt, "Swap word"},
    Binding{Key::ArrowUp, none},
    Binding{Key::ArrowDown, none},
    Binding{Key::Escape, none},
    Binding{Key::Tab, ctrl, "Dedent"},
    Binding{Key::Tab, none, "Indent"},
    Binding{Key::Enter, none},
    Binding{Key::A, ctrl, "Select all"},
    Binding{Key::Backspace, ctrl, "Delete word backward"},
    Binding{Key::Delete, ctrl, "Delete word forward"},
};

// Gives way when another row of the same key names exactly the held modifiers. With Ctrl+Shift+G
// held, the Ctrl+G row returns false because the Ctrl+Shift+G row is the exact one. The fourth
// modifier flag is cleared for this comparison, so holding it as well does not hide the exact row.
bool held_matches(Modifiers held, Binding b) {
    if (!gui::modifiers_match(held, b.mods, gui::Match::Logical)) return false;
    const Modifiers plain{held.ctrl, held.shift, held.alt, false};
    for (const Binding& other : table)
        if (other.key == b.key && !(other.mods == b.mods) && other.mods == plain) return false;
    return true;
}

// A binding used here needs its row in `table` too: without one, a shorter binding of the same key
// could claim its press.
bool take(gui::Input& input, Binding b) {
    return take_if(input, b.key, [&](Modifiers held) { return held_matches(held, b); });
}

// A press of `key` with no modifier at all (without consuming it).
bool pressed_bare(const gui::Input& input, Key key) {
    for (const gui::Event& e : input.events())
        if (const auto* k = std::get_if<gui::KeyEvent>(&e); k && k->pressed && k->logical == key && k->modifiers.none())
            return true;
    return false;
}

// The hash of `id` seeds the hash of the string, and the length 0 makes ImHashStr read up to the
// terminator. No window's id stack takes part, so the result is the same inside and outside a
// window; two editors with equal ids would share one focus and one `AreaState`.
ImGuiID hash_with_id(const char* text, std::uint64_t id) {
    return ImHashStr(text, 0, ImHashData(&id, sizeof id, 0));
}

} // namespace

// Entries follow the table's order, and both directions of a pair are listed, so "Move line" comes
// out twice.
std::vector<editor_panels::shortcuts::Entry> editing_keys() {
    std::vector<editor_panels::shortcuts::Entry> out;
    for (const Binding& b : table)
        if (!b.what.empty()) out.push_back({{b.key, b.mods.ctrl, b.mods.shift, b.mods.alt}, b.what});
    return out;
}

// What the key handlers hand back to `show`. The three selections are kept apart so that they can
// be ranked when several keys arrive in one frame: `edited` beats `moved`, which beats `jump`.
struct TextEditor::Keys {
    std::optional<Sel> jump;    // rows 3, 4
    std::optional<Sel> moved;   // rows 5 to 10
    std::optional<Sel> edited;  // rows 13 to 15
    bool changed = false;
    bool popup_closed = false;  // by rows 11 or 12
};

// The switch has no default, so a compiler can warn about a class added without a colour; white
// serves values outside the cases.
ImU32 class_color(syntax::Class kind) {
    switch (kind) {
    case syntax::Class::Comment: return IM_COL32(160, 160, 160, 255);
    case syntax::Class::String: return IM_COL32(140, 200, 120, 255);
    case syntax::Class::Keyword: return IM_COL32(200, 140, 220, 255);
    case syntax::Class::Type: return IM_COL32(120, 190, 200, 255);
    case syntax::Class::Number: return IM_COL32(220, 200, 120, 255);
    }
    return IM_COL32_WHITE;
}

// Relies on the spans coming in ascending order without overlap, so that the sections cover the
// text once. For 10 bytes with a single span 3 to 5, the sections are 0 to 3 normal, 3 to 5
// coloured and 5 to 10 normal. Empty text gets no normal section.
LayoutJob layout_job(gui::Ui& ui, const std::string& text, const std::optional<syntax::Syntax>& syntax,
                     float wrap_width) {
    LayoutJob job;
    job.font = ui.context().font(gui::FontRole::Monospace);
    // Read before the fallback on the next line, so without a monospace font the size is 12,
    // whatever the size of the font that stands in.
    job.font_size = job.font ? job.font->FontSize : 12.0f;
    if (!job.font) job.font = ImGui::GetFont();
    job.text = text;
    job.wrap_width = wrap_width;
    const ImU32 normal = ImGui::GetColorU32(ImGuiCol_Text);
    if (syntax) {
        std::size_t m = 0;
        for (const syntax::Span& s : syntax->spans(text)) {
            if (m < s.start) job.sections.push_back({m, s.start, normal});
            job.sections.push_back({s.start, s.end, class_color(s.kind)});
            m = s.end;
        }
        if (m < text.size()) job.sections.push_back({m, text.size(), normal});
    } else if (!text.empty()) {
        job.sections.push_back({0, text.size(), normal});
    }
    return job;
}

ImGuiID TextEditor::area_id() const { return hash_with_id("brennic-core-text-editor", id); }

// Works outside a frame and while another ImGui context is current, which is why the previous one
// is put back. No window is known here, so null is passed; the text area fills in the active
// window when it is next drawn with focus.
void TextEditor::request_focus(gui::Context& context) const {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context.imgui());
    ImGui::SetActiveID(area_id(), nullptr);
    ImGui::SetCurrentContext(previous);
}

bool TextEditor::has_focus(gui::Context& context) const { return context.imgui()->ActiveId == area_id(); }

// Ctrl+H after Ctrl+F in the same frame clears `take_keys` again, so the later call decides both
// the mode and the flag.
void TextEditor::open_find(bool replace) {
    search.open = true;
    search.replace_mode = replace;
    search.take_keys = !replace;
}

// Change the syntax through this method: assigning the public field alone leaves the version as it
// was, and the text area's layout is keyed by that version, not by the definition.
void TextEditor::set_syntax(std::optional<syntax::Syntax> next) {
    syntax = std::move(next);
    ++syntax_version_;
}

// Compares the text with the snapshot the list was built from, then does the least work: nothing,
// a recount of the changed lines, or a full rebuild. The rebuild starts by clearing the lists, so
// it also recovers from a recount that gave up halfway.
void TextEditor::refresh_words(const std::string& text) {
    if (words_built_) {
        const ChangedLines changed = changed_lines(words_text_, text);
        if (changed.same) return;
        // Must run before the snapshot is updated, since the recount reads the old lines from
        // `words_text_`.
        if (recount_words(text, changed)) {
            // Only the changed lines are copied: the rest of the text is the same.
            words_text_.replace(changed.start, changed.old_end - changed.start,
                                std::string_view(text).substr(changed.start, changed.new_end - changed.start));
            return;
        }
    }
    words.clear();
    word_counts_.clear();
    for (auto& w : completion::collect_words(text)) {
        word_counts_.push_back(static_cast<std::uint32_t>(w.count));
        words.push_back(std::move(w.word));
    }
    // Holds indices, not words: for the list "the", "cat" the byte order is "cat", "the", so this
    // becomes 1, 0.
    words_by_bytes_.resize(words.size());
    std::iota(words_by_bytes_.begin(), words_by_bytes_.end(), std::uint32_t{0});
    std::sort(words_by_bytes_.begin(), words_by_bytes_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return words[a] < words[b]; });
    words_text_ = text;
    words_built_ = true;
}

// Needs `words_text_` to hold the text from before the edit. A false return can come after some
// words have already moved, so the caller must then rebuild all three lists.
bool TextEditor::recount_words(const std::string& text, const ChangedLines& changed) {
    // An edit changes the counts of the words on its lines only (no word runs across a line feed);
    // each such word moves to its new place in the list. Large edits count everything again.
    constexpr std::size_t most_moved = 64;
    const auto [start, old_end, new_end, same] = changed;
    // The keys are views into `words_text_` and `text`, so neither string may change while this
    // map is in use.
    std::unordered_map<std::string_view, long> change;
    const std::string_view old_lines = std::string_view(words_text_).substr(start, old_end - start);
    const std::string_view new_lines = std::string_view(text).substr(start, new_end - start);
    // Old lines count down and new lines count up, so unchanged words cancel out. Turning "alpha
    // beta" into "alpha betas" leaves beta at -1 and betas at +1, while alpha ends at 0 and is
    // dropped.
    completion::for_each_word(old_lines, [&](std::string_view w) { --change[w]; });
    completion::for_each_word(new_lines, [&](std::string_view w) { ++change[w]; });
    std::erase_if(change, [](const auto& entry) { return entry.second == 0; });
    if (change.size() > most_moved || words.size() != word_counts_.size() || words.size() != words_by_bytes_.size())
        return false;
    auto by_bytes = [&](std::string_view word) {
        return std::lower_bound(words_by_bytes_.begin(), words_by_bytes_.end(), word,
                                [&](std::uint32_t i, std::string_view w) { return words[i] < w; });
    };
    for (const auto& [word, delta] : change) {
        const auto found = by_bytes(word);
        const bool known = found != words_by_bytes_.end() && words[*found] == word;
        const long before = known ? static_cast<long>(word_counts_[*found]) : 0;
        const long after = before + delta;
        // A negative count means the lists do not agree with the snapshot, which only a full
        // rebuild can settle.
        if (after < 0) return false;
        if (known) {
            // Copied first, because the erase below invalidates `found`. The word is taken out
            // even when it stays in use, since its place depends on its count; indices above the
            // gap then drop by one.
            const std::uint32_t at = *found;
            words_by_bytes_.erase(found);
            for (std::uint32_t& i : words_by_bytes_)
                if (i > at) --i;
            words.erase(words.begin() + at);
            word_counts_.erase(word_counts_.begin() + at);
        }
        if (after == 0) continue;
        // Highest count first, then by bytes.
        std::size_t lo = 0, hi = words.size();
        // Finds the first place whose entry does not sort before the word. With counts 5, 3, 3, 1
        // and "k" and "z" as the two threes, adding "m" with count 3 tests index 2 ("z", so `hi` =
        // 2), then index 1 ("k", so `lo` = 2), and inserts at 2.
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const long c = word_counts_[mid];
            if (c != after ? c > after : std::string_view(words[mid]) < word)
                lo = mid + 1;
            else
                hi = mid;
        }
        const auto at = static_cast<std::uint32_t>(lo);
        words.insert(words.begin() + at, std::string(word));
        word_counts_.insert(word_counts_.begin() + at, static_cast<std::uint32_t>(after));
        // The indices must be shifted before `by_bytes` runs again, because it compares words
        // through them and `words` already has the new entry.
        for (std::uint32_t& i : words_by_bytes_)
            if (i >= at) ++i;
        words_by_bytes_.insert(by_bytes(word), at);
    }
    return true;
}

// Drops any selection too, as the anchor follows the cursor. The limit is counted in characters,
// not bytes.
void TextEditor::clamp_cursor(const std::string& text) {
    cursor = anchor = std::min(cursor, base::char_count(text));
}

void TextEditor::handle_suggest_navigation(gui::Ui& ui, Keys& keys) {
    gui::Input& input = ui.input();
    const std::size_t n = suggest.open ? suggest.items.size() : 0;
    if (n == 0) return;
    auto close = [&] {
        suggest.open = false;
        suggest.dismissed = true;
        keys.popup_closed = true;
    };
    // Moving up from the first row closes the list, but only for a press without modifiers. The
    // press is consumed as well, so the caret does not also move for it.
    if (suggest.selected == 0 && pressed_bare(input, Key::ArrowUp)) {
        take(input, {Key::ArrowUp, none});
        close();
    } else if (take(input, {Key::ArrowUp, none})) {
        if (suggest.selected > 0) --suggest.selected;
    }
    // When Up has just closed the list, a Down in the same frame is left for the text area.
    if (!suggest.open) return;
    // With three items the last is index 2, and 2 + 1 == 3 closes the list; from index 1, Down
    // goes to 2.
    if (suggest.selected + 1 == n && pressed_bare(input, Key::ArrowDown)) {
        take(input, {Key::ArrowDown, none});
        close();
    } else if (take(input, {Key::ArrowDown, none})) {
        suggest.selected = std::min(suggest.selected + 1, n - 1);
    }
}

// A matching press is consumed even when there is nothing to move or swap, so the arrow does not
// fall through to the text area as a caret move.
void TextEditor::handle_move_and_swap(gui::Ui& ui, std::string& text, Keys& keys) {
    gui::Input& input = ui.input();
    constexpr std::array<std::pair<Modifiers, int>, 4> moves{
        std::pair{alt, 0}, std::pair{alt_shift, 1}, std::pair{ctrl_alt, 2}, std::pair{ctrl_alt_shift, 2}};
    for (const auto& [mods, kind] : moves) {
        for (bool down : {false, true}) {
            if (!take(input, {down ? Key::ArrowDown : Key::ArrowUp, mods})) continue;
            if (auto r = lineops::move_segment(text, cursor, kind, down)) {
                text = std::move(r->first);
                keys.moved = Sel{r->second, r->second};
                keys.changed = true;
            }
        }
    }
    for (bool forward : {false, true}) {
        if (!take(input, {forward ? Key::ArrowRight : Key::ArrowLeft, alt})) continue;
        if (auto r = wordops::swap(text, cursor, anchor, forward)) {
            auto& [next, start, end] = *r;
            text = std::move(next);
            // The range returned by the swap becomes the selection, with the cursor at its end;
            // the segment moves above leave only a caret.
            keys.moved = Sel{end, start};
            keys.changed = true;
        }
    }
}

void TextEditor::handle_bindings(gui::Ui& ui, std::string& text, Keys& keys) {
    gui::Input& input = ui.input();
    // Taken before any key is handled. Together with the test after Escape it lets Tab and Enter
    // accept a suggestion only if the list was open at the start and is still open then.
    const bool popup_was_open = suggest.open && !suggest.items.empty();
    // Without a selection the previous query stays, so reopening the bar resumes the last search.
    auto open_bar = [&](bool replace) {
        open_find(replace);
        if (cursor != anchor) {
            std::string selected = text_area::selected_text(text, {cursor, anchor});
            if (!selected.empty()) search.query = std::move(selected);
        }
    };
    if (take(input, {Key::F, ctrl})) open_bar(false);
    if (take(input, {Key::H, ctrl})) open_bar(true);
    const bool next = take(input, {Key::G, ctrl});
    if (next) keys.jump = search.jump_to_match(text, cursor, anchor, true);
    // `take` comes first in the condition so that this press is consumed even when Ctrl+G has
    // already decided the jump.
    if (take(input, {Key::G, ctrl_shift}) && !next) keys.jump = search.jump_to_match(text, cursor, anchor, false);
    handle_move_and_swap(ui, text, keys);
    handle_suggest_navigation(ui, keys);
    if (take(input, {Key::Escape, none})) {
        suggest.open = false;
        suggest.dismissed = true;
        keys.popup_closed = true;
        // The find bar closes on Escape wherever the keys are.
        search.open = false;
    }
    const bool active = popup_was_open && suggest.open && !keys.popup_closed;
    // The comparison has to come before the move. An edit that leaves the text as it was still
    // sets the caret but does not report a change.
    auto apply = [&](edits::Edit e) {
        if (e.first != text) keys.changed = true;
        text = std::move(e.first);
        keys.edited = Sel{e.second, e.second};
    };
    const bool dedent = take(input, {Key::Tab, ctrl});
    if (dedent) apply(edits::dedent_line(text, cursor, tab_width));
    // While the list is open the key belongs to it: if `accept` yields nothing, the key does
    // nothing, and the fallback edit is not run.
    auto accept_or = [&](auto fallback) {
        if (active) {
            if (auto sel = suggest.accept(text, cursor)) {
                keys.edited = *sel;
                keys.changed = true;
            }
        } else {
            apply(fallback());
        }
    };
    if (take(input, {Key::Tab, none}) && !dedent) accept_or([&] { return edits::indent_line(text, cursor, tab_width); });
    if (take(input, {Key::Enter, none})) accept_or([&] { return edits::newline_indent(text, cursor); });
}

// The string can be changed three times in one call, by the keys, the search bar and the text
// area, each working on the result of the one before. On entry `cursor` and `anchor` hold the
// selection the previous frame left.
TextEditorOutput TextEditor::show(gui::Ui& ui, std::string& text) {
    ImGuiContext& g = *GImGui;
    const ImGuiID aid = area_id();
    const bool disabled = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    const bool focused = g.ActiveId == aid && !disabled;
    const bool typed = ui.input().has_text();

    Keys keys;
    if (focused) {
        // Typing lifts an earlier dismissal. This comes before the bindings, so a dismissal by
        // this frame's arrows or Escape still holds when the typed text is handled below.
        if (typed && !pressed_bare(ui.input(), Key::Escape)) suggest.dismissed = false;
        handle_bindings(ui, text, keys);
    }

    search.grab_focus = focus_allowed;
    search::SearchOutput found = search.draw(ui, text, cursor, anchor, id);
    // Taken out as it is read, so an owner's request acts once and does not pin the caret in later
    // frames.
    std::optional<Sel> pending = std::exchange(pending_selection, std::nullopt);

    AreaResult area = draw_text(ui, text);

    // Takes the keyboard only when no item is active. The text area has already run, so it starts
    // answering keys in the next frame.
    if (auto_focus && focus_allowed && !disabled && g.ActiveId == 0) ImGui::SetActiveID(aid, ImGui::GetCurrentWindow());

    // These were all set before the text area handled its input, so the winner replaces the caret
    // it left. The area is already drawn, so the new caret and the scroll to it show in the next
    // frame.
    std::optional<Sel> chosen = pending         ? pending
                                : found.selection ? found.selection
                                : keys.edited     ? keys.edited
                                : keys.moved      ? keys.moved
                                                  : keys.jump;
    AreaState& state = area_state(ui.context(), aid);
    // The text area has normally laid out the text as it stands now; counting its characters again
    // would walk the whole text in every frame.
    const bool laid_out = area.laid_out || (state.laid_out && state.text == text);
    const std::size_t length = laid_out ? state.chars().size() : base::char_count(text);
    if (chosen) {
        // The text may have become shorter since the position was worked out, hence the limit.
        state.sel = {std::min(chosen->first, length), std::min(chosen->second, length)};
        if (laid_out) {
            state.sel.cursor = text_area::off_line_ending(state.chars(), state.sel.cursor);
            state.sel.anchor = text_area::off_line_ending(state.chars(), state.sel.anchor);
        }
        state.scroll_to_caret = true;
        // A negative value means no remembered column, so the next Up or Down starts from the new
        // caret's own offset.
        state.preferred_x = -1;
        cursor = state.sel.cursor;
        anchor = state.sel.anchor;
    } else {
        // Nothing asked for a selection, so clicks, drags and typing in the text area are copied
        // back for the next frame's key handlers.
        cursor = state.sel.cursor;
        anchor = state.sel.anchor;
    }

    TextEditorOutput out;
    out.response = area.response;
    out.area_changed = area.changed;
    out.changed = area.changed || keys.changed || found.changed;

    // Comes before the popup is refreshed below, since the popup picks its items from `words`.
    if (out.changed) refresh_words(text);
    if (area.changed) {
        // A change without typed text, such as a Backspace or a paste, closes the list instead of
        // offering words.
        if (!typed || suggest.dismissed) {
            suggest.open = false;
        } else {
            // The text area's decoded characters, when they are the text's, spare two whole decodes.
            const std::u32string decoded = laid_out ? std::u32string() : to_chars(text);
            const Chars chars = laid_out ? state.chars() : Chars(decoded);
            const auto [start, end] = completion::current_word_in(chars, cursor);
            // An empty range means there is no word at the caret to complete.
            if (start == end) {
                suggest.open = false;
            } else {
                suggest.refresh(words, chars.substr(start, end - start).utf8());
            }
        }
    } else if (keys.changed || found.changed) {
        // An edit by the keys or the search bar can change the word the list was made for.
        suggest.open = false;
    }

    // Read again because a click in `draw_text` or the auto focus above may have moved the
    // keyboard since `focused` was set.
    out.has_focus = g.ActiveId == aid;
    if (out.has_focus) {
        if (suggest.open && !suggest.items.empty())
            suggest.draw(ui, area.caret_bottom_left.x, area.caret_bottom_left.y, id);
    } else {
        suggest.open = false;
    }
    return out;
}

} // namespace brennic_core::widget
