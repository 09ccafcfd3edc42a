// Headless GUI frames for tests: no window, no GPU.
//
// `gui::testing::Harness` owns a context (the built-in font by default, or the system fonts) and an
// input adapter, lets a test queue input, and runs frames: `frame(body)` begins a frame with the queued
// input (trickled as in the program), calls `body` with the root region and ends the frame, which
// tessellates it. Display 800 × 600 points, 1/60 s per frame unless set.
//
// `gui::testing::GlContext` is a GL 4.5 core context for tests that draw through GL themselves.
#pragma once

#include "platform/gui/adapter.h"
#include "platform/gui/context.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SDL_Window;

namespace gui::testing {

class Harness {
public:
    explicit Harness(FontSource fonts = FontSource::Builtin);

    Context& context() { return *context_; }
    InputAdapter& adapter() { return adapter_; }
    void set_display_size(ImVec2 size) { display_size_ = size; }
    void set_delta_time(float seconds) { delta_time_ = seconds; }

    // Runs one frame.
    void frame(const std::function<void(Ui&)>& body);
    // Runs frames with an empty body until the queued input is used up (at most `limit`).
    void settle(int limit = 10);

    // Input, queued for the next frames. Modifiers given are held for the event only.
    void key_down(Key key, Modifiers modifiers = {}, bool repeat = false);
    void key_up(Key key, Modifiers modifiers = {});
    void key_tap(Key key, Modifiers modifiers = {}); // down and up, queued together
    void text(std::string_view utf8);
    void pointer_move(ImVec2 position);
    void pointer_gone();
    void button_down(PointerButton button = PointerButton::Primary);
    void button_up(PointerButton button = PointerButton::Primary);
    void click(ImVec2 position, PointerButton button = PointerButton::Primary); // move, down, up
    void scroll(float dx, float dy);
    void focus(bool focused);

private:
    std::unique_ptr<Context> context_;
    InputAdapter adapter_{nullptr};
    ImVec2 display_size_{800, 600};
    float delta_time_ = 1.0f / 60.0f;
    ImVec2 pointer_{-1e30f, -1e30f};
};

// The characters of `alphabet` that the context's last frame drew inside [min, max] in its default
// font, row by row from the top, each row from the left: glyphs told apart by their place in the
// atlas, so only characters the toolkit draws as themselves are found.
[[nodiscard]] std::vector<std::u32string> drawn_rows(Context& context, std::u32string_view alphabet, ImVec2 min, ImVec2 max);

// The left and right ends of the glyphs (quads sampling the font atlas elsewhere than its white
// texel) that the context's last frame drew inside [min, max]; none when it drew none there.
[[nodiscard]] std::optional<std::pair<float, float>> drawn_text_extent(Context& context, ImVec2 min, ImVec2 max);

// A GL 4.5 core context on a hidden window of SDL's offscreen driver (GL without a display), made
// current; dropping it deletes both and stops SDL's video again. `open` fails with SDL's message,
// and says whether the video driver itself did not start (a test skips then: there is no GL here).
class GlContext {
public:
    struct Error {
        bool no_video = false;
        std::string message;
    };
    [[nodiscard]] static std::expected<GlContext, Error> open(const char* title, int width, int height);

    GlContext(GlContext&& other) noexcept;
    GlContext& operator=(GlContext&& other) noexcept;
    ~GlContext();

private:
    GlContext(SDL_Window* window, void* gl) : window_(window), gl_(gl) {}
    void close();

    SDL_Window* window_ = nullptr;
    void* gl_ = nullptr;
};

} // namespace gui::testing
