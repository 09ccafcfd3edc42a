// Window images written as binary PPM files: the "screenshot <path>" line of the tool's control
// socket and the debug path of MELVARN_SHOT.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "song_editor/lib.h"

namespace melvarn::screenshot {

// A captured window: rows from the top, four bytes per pixel (red, green, blue, alpha).
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The path of a "screenshot <path>" line (lower case, one space, trimmed), else none.
[[nodiscard]] std::optional<std::string> parse_screenshot(std::string_view line);
// "P6" with the size and 255, then red, green and blue of every pixel; the alpha goes. The file
// is replaced whole or not at all, and a failure is dropped.
void write_ppm(const Image& image, const std::filesystem::path& path);
// The MELVARN_SHOT path, read once per process; none when unset or not valid UTF-8.
[[nodiscard]] const std::optional<std::string>& debug_path();

// The tick's socket step: of this frame's lines, the last screenshot request wins and waits in
// `screenshot_path`; true when a capture is to be asked for.
bool take_requests(App& app, const std::vector<std::string>& lines);
// An image the host captured for the tool: written to the waiting path, which is then cleared.
void deliver(App& app, const Image& image);

} // namespace melvarn::screenshot
