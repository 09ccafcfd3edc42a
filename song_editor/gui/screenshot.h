// Window images written as binary PPM files: the "screenshot <path>" line of the tool's control
// socket and the debug path of MELVARN_SHOT. The tool asks its host for a picture of the window
// (gui::Context::request_screenshot); the host draws that frame, reads it back and the image
// arrives in a later frame's input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/context.h"
#include "song_editor/lib.h"

namespace melvarn::screenshot {

// A captured window: rows from the top, four bytes per pixel (red, green, blue, alpha).
using Image = gui::WindowImage;

// The path of a "screenshot <path>" line (lower case, one space, trimmed), else none.
[[nodiscard]] std::optional<std::string> parse_screenshot(std::string_view line);
// "P6" with the size and 255, then red, green and blue of every pixel; the alpha goes. The file
// is replaced whole or not at all, and a failure is dropped.
void write_ppm(const Image& image, const std::filesystem::path& path);
// The MELVARN_SHOT path, read once per process; none when unset or not valid UTF-8.
[[nodiscard]] const std::optional<std::string>& debug_path();

// The first window image among this frame's input (shared with the other readers), else none.
[[nodiscard]] std::shared_ptr<const Image> captured_screenshot(gui::Context& ctx);
// The MELVARN_SHOT trigger, run first in every frame: the sixth frame asks for a picture, and the
// frame it arrives in writes it to the debug path and asks the window to close.
void debug_screenshot(gui::Context& ctx);

// The tick's socket step: of this frame's lines, the last screenshot request wins and waits in
// `screenshot_path`; true when a capture is to be asked for.
bool take_requests(App& app, const std::vector<std::string>& lines);
// An image the host captured for the tool: written to the waiting path, which is then cleared.
void deliver(App& app, const Image& image);

} // namespace melvarn::screenshot
