// The tab's input side: `App` (the story controller), the clipboard and modifier state of the
// frame (`Context`), and the mapping of the GUI's events to controller operations: Ctrl
// shortcuts, named keys, typed text, the wheel and pointer presses (which the help panel takes
// first).
#pragma once

#include "panels/shortcuts.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/gui/input.h"
#include "story_graph/braidline_editor/renderer.h"
#include "story_graph/braidline_editor_core/editor.h"

namespace braidline_editor::input {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    [[nodiscard]] virtual std::optional<std::string> text() = 0;
    virtual bool set_text(std::string_view text) = 0;
};

// SDL's clipboard; none while SDL's video part is not running.
[[nodiscard]] std::unique_ptr<Clipboard> open_system_clipboard();

struct Context {
    std::unique_ptr<Clipboard> clipboard;
    renderer::Point pointer{0, 0}; // pixels from the viewport's top-left corner
    bool ctrl = false;
    bool shift = false;
    bool alt = false;

    [[nodiscard]] braidline_editor_core::editor::Modifiers modifiers() const { return {shift, ctrl, alt}; }
};

enum class NamedKey : std::uint8_t { Enter, Tab, Space, ArrowLeft, ArrowRight, Backspace, Delete, Escape };

// The tool's command keys: Ctrl with a key, each giving the key of `App::ctrl_shortcut` ('h' shows
// and hides the help, 't' steps the language). Shift is not looked at, except where a row names it.
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<char>> command_keys();

// The named key of a GUI key, if it is one.
[[nodiscard]] std::optional<NamedKey> named_key_of(gui::Key key);

struct App {
    braidline_editor_core::editor::Editor editor;

    void mouse_input(braidline_editor_core::editor::Button button, Context& context,
                     renderer::GraphRenderer& renderer);
    void help_action(const renderer::HelpAction& action, Context& context, renderer::GraphRenderer& renderer);
    void ctrl_shortcut(std::string_view key, Context& context);
    void named_key(NamedKey key, Context& context);
    void copy(Context& context);
    void paste(Context& context);

    // This frame's events in arrival order: text, key presses and, while the viewport is hovered,
    // the wheel. `page_height` is the viewport height in points (a page of wheel travel).
    void events(std::span<const gui::Event> events, Context& context, renderer::GraphRenderer& renderer, bool hovered,
                float page_height);
};

} // namespace braidline_editor::input
