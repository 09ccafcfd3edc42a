// What tools need of the window system beside drawing, so that no tool includes SDL or GL itself:
// whether a GL context is current (a headless frame has none, and textures went with a lost one),
// the system clipboard, the pointer's crosshair, a blocking error box, and texture limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gui {

// Whether a GL context is current on this thread.
[[nodiscard]] bool gl_context_current();
// Whether the window system runs (false in headless tests and tools made before the window).
[[nodiscard]] bool video_running();

// The system clipboard's text; none when it holds no text or cannot be read.
[[nodiscard]] std::optional<std::string> system_clipboard_text();
// False when the clipboard refused the text.
bool set_system_clipboard_text(std::string_view text);

// Shows the crosshair over a canvas while `want`, and gives the toolkit its arrow back once, when
// `want` turns false. `shown` is the caller's memory of whether its crosshair is up.
void show_crosshair(bool want, bool& shown);

// A modal error box with an OK button; nothing when the window system does not run.
void show_error_box(const std::string& title, const std::string& text);

// The largest texture side the current context takes; none without a context.
[[nodiscard]] std::optional<std::uint32_t> max_texture_side();
// Deletes a texture and sets `id` to 0; without a current context the texture went with it already.
void delete_texture(unsigned& id);

} // namespace gui
