// The main window's GUI: the toolkit's context, its input adapter for the window and its GPU
// renderer. A frame's draw data stays until the next frame replaces it; an atlas rebuilt in a frame
// whose presentation was skipped is uploaded by the next frame that is drawn.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "platform/gui/toolkit.h"

union SDL_Event;
struct SDL_Window;

namespace gui {
class Context;
class InputAdapter;
class Renderer;
class Ui;
} // namespace gui

namespace quorlin {

class WindowGui {
  public:
    [[nodiscard]] static std::expected<std::unique_ptr<WindowGui>, std::string> create(SDL_Window* window);
    ~WindowGui();
    WindowGui(const WindowGui&) = delete;
    WindowGui& operator=(const WindowGui&) = delete;

    void on_event(const SDL_Event& event);
    // Starts a frame at the window's drawable size; the root region covers the window.
    gui::Ui& begin_frame();
    void end_frame();
    [[nodiscard]] bool has_frame() const { return has_frame_; }
    // Draws the last frame into the framebuffer that is bound.
    void render(int width, int height);
    // Whether drawing the last frame at this size would only repeat the pixels the window shows.
    [[nodiscard]] bool repeats_last(int width, int height) const;
    // The window's pixels are gone (reconfigured, exposed): the next frame is drawn whatever it holds.
    void forget_last();
    // The colour the window is cleared to under the frame.
    [[nodiscard]] ImVec4 background() const;
    [[nodiscard]] gui::Context& context() { return *context_; }
    // Marks the input received so far (gui::InputAdapter::mark), and tells how many input events
    // the frames before the current one had taken when it began.
    std::uint64_t mark_input();
    [[nodiscard]] std::uint64_t input_fed_before_frame() const { return fed_before_frame_; }

  private:
    WindowGui() = default;
    SDL_Window* window_ = nullptr;
    // The renderer goes before the context it belongs to.
    std::unique_ptr<gui::Context> context_;
    std::unique_ptr<gui::InputAdapter> input_;
    std::unique_ptr<gui::Renderer> renderer_;
    std::chrono::steady_clock::time_point last_frame_{};
    bool has_frame_ = false;
    std::uint64_t fed_before_frame_ = 0;
};

} // namespace quorlin
