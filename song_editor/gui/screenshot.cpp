/*
 * Two routes end in the same PPM writer. For the control socket, `take_requests` leaves a path in
 * the App and `deliver` uses it up when the image comes, so the path must be stored first. The
 * debug route skips the App: `debug_screenshot` polls each frame's input and keeps its own frame
 * count.
 */
#include "song_editor/gui/screenshot.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/unicode.h"
#include "documents/write_atomic.h"

namespace melvarn::screenshot {

std::optional<std::string> parse_screenshot(std::string_view line) {
    std::string_view trimmed = base::trim(line);
    constexpr std::string_view prefix = "screenshot ";
    if (trimmed.size() < prefix.size() || !trimmed.starts_with(prefix)) return std::nullopt;
    // The second trim drops extra spaces before the path, but inner ones stay: "screenshot  a
    // b.ppm" gives "a b.ppm".
    std::string_view path = base::trim(trimmed.substr(prefix.size()));
    if (path.empty()) return std::nullopt;
    return std::string(path);
}

void write_ppm(const Image& image, const std::filesystem::path& path) {
    std::string bytes = fmt::format("P6\n{} {}\n255\n", image.width, image.height);
    std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    // A 2 by 2 image needs 16 bytes; with fewer, it returns before writing, so an existing file
    // stays as it was.
    if (image.rgba.size() < pixels * 4) return;
    bytes.reserve(bytes.size() + pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i)
        bytes.append(reinterpret_cast<const char*>(&image.rgba[i * 4]), 3);
    (void)pellock::write_atomic(path, bytes);
}

const std::optional<std::string>& debug_path() {
    static const std::optional<std::string> path = []() -> std::optional<std::string> {
        const char* value = std::getenv("MELVARN_SHOT");
        if (!value || !base::is_valid_utf8(value)) return std::nullopt;
        return std::string(value);
    }();
    return path;
}

std::shared_ptr<const Image> captured_screenshot(gui::Context& ctx) {
    auto images = ctx.input().screenshots();
    return images.empty() ? nullptr : images.front();
}

void debug_screenshot(gui::Context& ctx) {
    const auto& path = debug_path();
    if (!path) return;
    // Checked before counting, and any image in the input will do, even one that arrives before
    // the sixth frame.
    if (auto image = captured_screenshot(ctx)) {
        write_ppm(*image, *path);
        ctx.request_close();
        return;
    }
    // Per UI thread and never reset: one picture is asked for, in the sixth frame without one.
    static thread_local std::uint64_t frames = 0;
    if (++frames == 6) ctx.request_screenshot();
}

bool take_requests(App& app, const std::vector<std::string>& lines) {
    // Walking backwards makes the first line that parses the newest request; it replaces a path
    // still waiting.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (auto path = parse_screenshot(*it)) {
            app.screenshot_path = std::move(*path);
            return true;
        }
    return false;
}

void deliver(App& app, const Image& image) {
    // The exchange empties the path before writing, so a second image writes nothing.
    if (auto path = std::exchange(app.screenshot_path, std::nullopt)) write_ppm(image, *path);
}

} // namespace melvarn::screenshot
