/*
 * Ties one SDL window to a GUI context, an input adapter and a renderer. Events gather in the
 * adapter until begin_frame passes it to the context and returns the root to build on; end_frame
 * closes the frame, and render then draws it at the size the caller gives.
 */
#include "shell/window_gui.h"

#include "platform/gui/adapter.h"
#include "platform/gui/context.h"
#include "platform/gui/renderer.h"

#include <algorithm>

namespace quorlin {

std::expected<std::unique_ptr<WindowGui>, std::string> WindowGui::create(SDL_Window* window) {
    auto context = gui::Context::create();
    if (!context) return std::unexpected(context.error().message);
    auto renderer = gui::Renderer::create(**context);
    if (!renderer) return std::unexpected(renderer.error().message);
    // Built only once both fallible parts exist, so a failure returns its message and no half-made
    // object. The window is borrowed: the destructor leaves it alone.
    std::unique_ptr<WindowGui> g(new WindowGui());
    g->window_ = window;
    g->context_ = std::move(*context);
    g->renderer_ = std::move(*renderer);
    g->input_ = std::make_unique<gui::InputAdapter>(window);
    return g;
}

WindowGui::~WindowGui() {
    // The renderer was made from the context, so it goes first and the context last.
    renderer_.reset();
    input_.reset();
    context_.reset();
}

void WindowGui::on_event(const SDL_Event& event) {
    // Shown, exposed, resized, moved across screens: the window may no longer hold the last frame.
    if (gui::InputAdapter::about_window(event)) renderer_->forget_last();
    input_->on_event(event);
}

gui::Ui& WindowGui::begin_frame() {
    // The GUI lays out in points; the renderer draws at the drawable size.
    const auto [w, h] = input_->window_points();
    auto now = std::chrono::steady_clock::now();
    // On the first frame last_frame_ is still the clock's epoch, so a nominal 1/60 s stands in for
    // a meaningless span.
    float dt = last_frame_ == std::chrono::steady_clock::time_point{}
                   ? 1.0f / 60.0f
                   : std::chrono::duration<float>(now - last_frame_).count();
    last_frame_ = now;
    fed_before_frame_ = input_->fed();
    // Two equal clock readings would give a step of 0; the floor makes it 0.0001 s.
    context_->begin_frame(*input_, ImVec2(float(w), float(h)), std::max(dt, 1e-4f));
    return context_->root();
}

void WindowGui::end_frame() {
    context_->end_frame();
    input_->apply_platform_output(*context_);
    has_frame_ = true;
}

void WindowGui::render(int width, int height) {
    context_->make_current();
    renderer_->render(width, height);
}

std::uint64_t WindowGui::mark_input() { return input_->mark(); }

bool WindowGui::repeats_last(int width, int height) const { return renderer_->repeats_last(width, height); }

void WindowGui::forget_last() { renderer_->forget_last(); }

ImVec4 WindowGui::background() const { return context_->background(); }

} // namespace quorlin
