/*
 * Turns the GUI's events and the help panel's clicks into operations of the story editor. A key
 * press with the command modifier is tried as a named key, then against the command table; without
 * the modifier only named keys count, and letters arrive as typed text. Table rows and help clicks
 * mostly meet in `ctrl_shortcut`, where one character picks the operation, so both ways act alike.
 * While the search bar is open, typed text and named keys go to it instead of the story. The
 * clipboard in the context may be null, and `copy` and `paste` allow for that.
 */
#include "story_graph/braidline_editor/input.h"

#include "platform/gui/system.h"

#include <cmath>

#include "base/unicode.h"

namespace braidline_editor::input {

namespace {

using braidline_editor_core::editor::Button;
using renderer::HelpAction;
using renderer::HelpHit;

// Keeps no text of its own: every read and write goes straight to the clipboard of the GUI layer.
class SystemClipboard final : public Clipboard {
  public:
    std::optional<std::string> text() override { return gui::system_clipboard_text(); }
    bool set_text(std::string_view text) override { return gui::set_system_clipboard_text(text); }
};

namespace keys = editor_panels::shortcuts;

// Ctrl with the key, Shift not looked at.
constexpr keys::Chord ctrl_any_shift(gui::Key key) { return {key, true, false, false, false, true}; }

// The rows naming Shift come before the same key without it. New, Cut, Group, Quit and the
// selections the help panel offers are its rows' clicks alone, no keys. The help panel's badges are
// read from these rows. Space and Delete are named keys, answered before the rows are looked at;
// their rows name them for the badges and the workspace.
constexpr keys::Binding<char> command_keys_table[] = {
    {keys::ctrl(gui::Key::S), 's', "Save"},
    {keys::ctrl_shift(gui::Key::S), 'S', "Save As"},
    {keys::ctrl(gui::Key::O), 'o', "Open"},
    {keys::ctrl_shift(gui::Key::O), 'O', "Reload"},
    {ctrl_any_shift(gui::Key::P), 'p', "Simulation"},
    {ctrl_any_shift(gui::Key::F), 'f', "Search"},
    {ctrl_any_shift(gui::Key::L), 'l', "Layout"},
    {ctrl_any_shift(gui::Key::C), 'c', "Copy"},
    {ctrl_any_shift(gui::Key::V), 'v', "Paste"},
    {keys::ctrl(gui::Key::Z), 'z', "Undo"},
    {keys::ctrl_shift(gui::Key::Z), 'Z', "Redo"},
    {ctrl_any_shift(gui::Key::Y), 'y', "Redo"},
    {ctrl_any_shift(gui::Key::Space), ' ', "Autocomplete"},
    {ctrl_any_shift(gui::Key::A), 'a', "Select all"},
    {ctrl_any_shift(gui::Key::D), 'd', "Add variant"},
    {{gui::Key::Delete, true, false, true}, '\x7f', "Delete the selection"},
    {ctrl_any_shift(gui::Key::B), 'b', "Snapping"},
    {ctrl_any_shift(gui::Key::Num0), '0', "Zoom to fit"},
    {ctrl_any_shift(gui::Key::E), 'e', "Edit field"},
    {ctrl_any_shift(gui::Key::M), 'm', "View mode"},
    {ctrl_any_shift(gui::Key::T), 't', "Language"},
    {ctrl_any_shift(gui::Key::H), 'h', "Show and hide the help"},
};

// Steps 0, 1, 2 and back to 0. The sum is computed as an int, so even 255 does not wrap first: 256
// % 3 gives 1, and the result is always in range.
std::uint8_t cycle3(std::uint8_t v) {
    return static_cast<std::uint8_t>((v + 1) % 3);
}

} // namespace

std::span<const keys::Binding<char>> command_keys() { return command_keys_table; }

// Null while video is not running; callers keep the null in the context and lose only copy and
// paste.
std::unique_ptr<Clipboard> open_system_clipboard() {
    if (!gui::video_running()) return nullptr;
    return std::make_unique<SystemClipboard>();
}

// Looks at the key alone, not at its modifiers. None tells `events` to go on to the command table,
// or to ignore the key when no command modifier is held.
std::optional<NamedKey> named_key_of(gui::Key key) {
    switch (key) {
    case gui::Key::Enter: return NamedKey::Enter;
    case gui::Key::Tab: return NamedKey::Tab;
    case gui::Key::Space: return NamedKey::Space;
    case gui::Key::ArrowLeft: return NamedKey::ArrowLeft;
    case gui::Key::ArrowRight: return NamedKey::ArrowRight;
    case gui::Key::Backspace: return NamedKey::Backspace;
    case gui::Key::Delete: return NamedKey::Delete;
    case gui::Key::Escape: return NamedKey::Escape;
    default: return std::nullopt;
    }
}

// A press on a help row runs the row's action whichever button was used; the button matters only
// to the editor, for presses outside the panel.
void App::mouse_input(Button button, Context& context, renderer::GraphRenderer& renderer) {
    HelpHit hit = renderer.help_hit(context.pointer);
    switch (hit.kind) {
    case HelpHit::Kind::Outside:
        editor.press(button, context.modifiers());
        break;
    case HelpHit::Kind::Panel:
        break; // the panel swallows presses between its rows
    case HelpHit::Kind::Row:
        help_action(hit.action, context, renderer);
        break;
    }
}

void App::help_action(const HelpAction& action, Context& context, renderer::GraphRenderer& renderer) {
    switch (action.kind) {
    // The view covers the single character inside `action`, with no terminator, and is read only
    // during the call.
    case HelpAction::Kind::Ctrl: ctrl_shortcut(std::string_view(&action.key, 1), context); break;
    case HelpAction::Kind::Ungroup: editor.ungroup_selected(false); break;
    case HelpAction::Kind::SelectGroup: editor.select_group(); break;
    case HelpAction::Kind::NextLanguage: renderer.next_language(); break;
    case HelpAction::Kind::ToggleHelp: renderer.help_visible = !renderer.help_visible; break;
    }
}

// Case matters: 's' saves and 'S' saves under a new name. A key that is not exactly one character,
// or has no case here, does nothing. 'h' and 't' are absent because they act on the renderer,
// which this method does not get; `events` and `help_action` handle them.
void App::ctrl_shortcut(std::string_view key, Context& context) {
    if (key.size() != 1) return;
    switch (key[0]) {
    case ' ': editor.autocomplete(); break;
    case '\x7f': editor.delete_selected(); break;
    case '0': editor.zoom_to_fit(); break;
    case 'O': editor.reload(); break;
    case 'S': (void)editor.save_as(); break;
    case 'Z': editor.redo(); break;
    case 'a': editor.select_all(); break;
    case 'b':
        editor.snap = !editor.snap;
        // The grid is set to 32 on every toggle, whether snapping goes on or off.
        editor.grid = 32;
        break;
    case 'c': copy(context); break;
    case 'd': editor.add_variant(); break;
    case 'e': editor.text_field = cycle3(editor.text_field); break;
    case 'f': editor.toggle_search(); break;
    case 'g': editor.group_selected(true); break;
    case 'i': editor.select_aspect(); break;
    case 'j': editor.select_connected(); break;
    case 'l': editor.auto_layout(); break;
    case 'm': editor.view_mode = cycle3(editor.view_mode); break;
    case 'n': editor.new_document(); break;
    case 'o': editor.open(); break;
    case 'p': editor.toggle_simulation(); break;
    case 'q': (void)editor.confirm_quit(); break; // the tab stays open whatever the answer
    case 's': (void)editor.save(); break;
    case 'v': paste(context); break;
    case 'x':
        // The copy comes first, as the deletion removes what is to be copied.
        copy(context);
        editor.delete_selected();
        break;
    case 'y': editor.redo(); break;
    case 'z': editor.undo(); break;
    default: break;
    }
}

void App::named_key(NamedKey key, Context& context) {
    const bool ctrl = context.ctrl;
    // An open search bar takes all the named keys and returns, so none of them can also edit the
    // story. Enter passes true to `search_navigate` and Shift+Enter false; Tab is swallowed and
    // leaves the view mode alone.
    if (editor.search_open) {
        switch (key) {
        case NamedKey::Enter: editor.search_navigate(!context.shift); break;
        case NamedKey::Space: editor.search_input(U' ', false); break;
        case NamedKey::ArrowLeft: editor.search_move_cursor(true, ctrl); break;
        case NamedKey::ArrowRight: editor.search_move_cursor(false, ctrl); break;
        case NamedKey::Backspace: editor.search_input(U'\b', ctrl); break;
        case NamedKey::Delete: editor.search_input(U'\x7f', ctrl); break;
        case NamedKey::Escape: editor.toggle_search(); break;
        case NamedKey::Tab: break;
        }
        return;
    }
    switch (key) {
    case NamedKey::Tab: editor.view_mode = cycle3(editor.view_mode); break;
    case NamedKey::Space:
        if (ctrl) editor.autocomplete();
        else editor.text_input(U' ', false);
        break;
    case NamedKey::ArrowLeft: editor.move_text_cursor(true, ctrl); break;
    case NamedKey::ArrowRight: editor.move_text_cursor(false, ctrl); break;
    // Backspace and Delete travel as the control characters 8 and 127 through the same call as
    // typed text, with Ctrl handed on as the second argument.
    case NamedKey::Backspace: editor.text_input(U'\b', ctrl); break;
    case NamedKey::Delete:
        // Alt makes Delete act on the selection; without it the key edits text.
        if (context.alt) editor.delete_selected();
        else editor.text_input(U'\x7f', ctrl);
        break;
    case NamedKey::Escape:
    case NamedKey::Enter: break;
    }
}

// With nothing to copy, the clipboard keeps what it held.
void App::copy(Context& context) {
    auto text = editor.copy_data();
    if (!text) return;
    if (context.clipboard) (void)context.clipboard->set_text(*text);
}

void App::paste(Context& context) {
    if (!context.clipboard) return;
    if (auto text = context.clipboard->text()) editor.paste_data(*text);
}

// Typed text and the wheel go by the modifier state in `context`, which stays the same for the
// whole batch, while command keys are recognised by the modifiers each key event carries.
void App::events(std::span<const gui::Event> events, Context& context, renderer::GraphRenderer& renderer, bool hovered,
                 float page_height) {
    (void)page_height; // SDL's wheel reports steps only, never pages
    for (const auto& event : events) {
        if (const auto* typed = std::get_if<gui::TextEvent>(&event)) {
            // Text that arrives while Ctrl is held is dropped, or a shortcut such as Ctrl+S could
            // also type its letter into the story.
            if (context.ctrl) continue;
            std::size_t pos = 0;
            // One text event can hold several characters; `next_char` moves `pos` on and gives
            // none at the end, which stops the loop.
            while (auto c = base::next_char(typed->text, pos)) {
                if (editor.search_open) editor.search_input(*c, false);
                else editor.text_input(*c, false);
            }
        } else if (const auto* key = std::get_if<gui::KeyEvent>(&event)) {
            // Only presses act; a release would otherwise run the command a second time.
            if (!key->pressed) continue;
            const gui::Key k = key->logical;
            if (key->modifiers.command()) {
                if (auto named = named_key_of(k)) {
                    named_key(*named, context);
                } else {
                    for (const auto& row : command_keys_table) {
                        if (!keys::matches(row.chord, *key)) continue;
                        if (row.command == 'h') renderer.help_visible = !renderer.help_visible;
                        else if (row.command == 't') help_action({HelpAction::Kind::NextLanguage}, context, renderer);
                        else ctrl_shortcut(std::string_view(&row.command, 1), context);
                        // The first matching row wins, so one press runs one command.
                        break;
                    }
                }
            } else if (auto named = named_key_of(k)) {
                named_key(*named, context);
            }
        } else if (const auto* wheel = std::get_if<gui::ScrollEvent>(&event)) {
            // Only the wheel depends on the hover; keys and text are taken wherever the pointer
            // is.
            if (!hovered) continue;
            // Ctrl wins over Shift. With Ctrl, one step up zooms by 2^(1/6), about 1.122, so six
            // steps double the scale and a step back undoes a step forth; `dx` plays no part. With
            // Shift, the axes trade places: dy = 1 pans by (-64, 0) instead of (0, 64).
            const float dx = wheel->dx, dy = wheel->dy; // wheel steps are lines: factor 1
            if (dx == 0 && dy == 0) continue;
            // A notch zooms by about 12 %, a step the hand feels.
            if (context.ctrl) editor.zoom_by(std::exp2(dy / 6));
            else if (context.shift) editor.pan_by({-64 * dy, 64 * dx});
            else editor.pan_by({64 * dx, 64 * dy});
        }
    }
}

} // namespace braidline_editor::input
