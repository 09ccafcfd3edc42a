/*
 * Drives the GUI from tests and reads back what it drew. Input calls push events into the
 * harness's adapter, where they wait until a frame hands that adapter to the context. After a
 * frame, two functions scan the context's draw data: one recovers characters from texture
 * coordinates, the other measures how far glyph quads reach. Separately, a movable owner ties a
 * start of SDL's video to a hidden window and a GL context, and releases the three together.
 */
#include "platform/gui/testing.h"

#include "platform/gui/key_table.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace gui::testing {

Harness::Harness(FontSource fonts) {
    auto context = Context::create({.fonts = fonts, .clipboard = ClipboardSource::Memory});
    if (!context) {
        // A constructor cannot return the error, so the process ends here; the other methods can
        // then use context_ without a null check.
        std::fprintf(stderr, "gui test harness: %s\n", context.error().message.c_str());
        std::abort();
    }
    context_ = std::move(*context);
}

void Harness::frame(const std::function<void(Ui&)>& body) {
    // As the program does: a frame that added glyphs at its end runs again with them.
    for (int run = 0; run < 3; ++run) {
        context_->begin_frame(adapter_, display_size_, delta_time_);
        // The body can run up to three times in one call, so whatever it counts or appends happens
        // once per run. An empty function, as settle passes, is skipped.
        if (body)
            body(context_->root());
        context_->end_frame();
        if (!context_->take_frame_again()) break;
    }
}

void Harness::settle(int limit) {
    // Reaching the limit ends the loop without a report, even with input still pending.
    for (int i = 0; i < limit && adapter_.has_pending(); ++i)
        frame({});
}

namespace {

KeyEvent key_event(Key key, Modifiers modifiers, bool pressed, bool repeat) {
    KeyEvent event{.logical = key, .physical = key, .pressed = pressed, .repeat = repeat, .modifiers = modifiers};
    // A key without a table entry keeps the event's default scancode and keycode.
    if (const detail::KeyCodes* codes = detail::codes_for(key)) {
        event.scancode = codes->scancode;
        event.keycode = codes->keycode;
    }
    return event;
}

} // namespace

void Harness::key_down(Key key, Modifiers modifiers, bool repeat) {
    adapter_.push(key_event(key, modifiers, true, repeat));
}

void Harness::key_up(Key key, Modifiers modifiers) { adapter_.push(key_event(key, modifiers, false, false)); }

void Harness::key_tap(Key key, Modifiers modifiers) {
    key_down(key, modifiers);
    key_up(key, modifiers);
}

void Harness::text(std::string_view utf8) { adapter_.push(TextEvent{std::string(utf8)}); }

void Harness::pointer_move(ImVec2 position) {
    // Button calls take no position and send this remembered one; pointer_gone leaves it
    // unchanged.
    pointer_ = position;
    adapter_.push(PointerMovedEvent{position.x, position.y});
}

void Harness::pointer_gone() { adapter_.push(PointerGoneEvent{}); }

void Harness::button_down(PointerButton button) {
    adapter_.push(PointerButtonEvent{button, true, pointer_.x, pointer_.y});
}

void Harness::button_up(PointerButton button) {
    adapter_.push(PointerButtonEvent{button, false, pointer_.x, pointer_.y});
}

void Harness::click(ImVec2 position, PointerButton button) {
    pointer_move(position);
    button_down(button);
    button_up(button);
}

void Harness::scroll(float dx, float dy) { adapter_.push(ScrollEvent{dx, dy}); }

void Harness::focus(bool focused) { adapter_.push(FocusEvent{focused}); }

std::expected<GlContext, GlContext::Error> GlContext::open(const char* title, int width, int height) {
    // The final 0 keeps a driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(Error{true, SDL_GetError()});
    // SDL applies these attributes when it creates the window and context, so they must be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!gl) {
        // Copies the message before the cleanup, whose SDL calls may replace it. A failed window
        // and a failed context both end here.
        Error error{false, SDL_GetError()};
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::unexpected(std::move(error));
    }
    SDL_GL_MakeCurrent(window, gl);
    return GlContext(window, gl);
}

// Emptying the source makes its later close() return at once, so nothing is released twice.
GlContext::GlContext(GlContext&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)), gl_(std::exchange(other.gl_, nullptr)) {}

GlContext& GlContext::operator=(GlContext&& other) noexcept {
    // Without this test, self-assignment would close the very context it should keep.
    if (this != &other) {
        close();
        window_ = std::exchange(other.window_, nullptr);
        gl_ = std::exchange(other.gl_, nullptr);
    }
    return *this;
}

GlContext::~GlContext() { close(); }

// Each context stands for one start of SDL's video, which it stops again.
void GlContext::close() {
    if (!gl_) return;
    // The context goes before its window, and both before the video they depend on.
    SDL_GL_DeleteContext(gl_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    window_ = nullptr;
    gl_ = nullptr;
}

std::vector<std::u32string> drawn_rows(Context& context, std::u32string_view alphabet, ImVec2 min, ImVec2 max) {
    context.make_current();
    ImFont* font = ImGui::GetFont();
    std::vector<std::pair<ImVec2, char32_t>> glyphs;
    const ImDrawData* data = context.draw_data();
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
        const ImDrawList& list = *data->CmdLists[l];
        // Advances one vertex at a time, because other shapes may lie between glyphs and shift
        // where a quad starts.
        for (int v = 0; v + 3 < list.VtxBuffer.Size; ++v) {
            const ImDrawVert& a = list.VtxBuffer[v];
            if (a.pos.x < min.x || a.pos.x > max.x || a.pos.y < min.y || a.pos.y > max.y) continue;
            for (char32_t c : alphabet) {
                const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
                // Exact comparison works because the quad's corner carries the glyph's own atlas
                // coordinates, not recomputed ones.
                if (glyph != nullptr && glyph->Visible && glyph->U0 == a.uv.x && glyph->V0 == a.uv.y) {
                    glyphs.push_back({a.pos, c});
                    // Together with the loop's own step this moves four: a match at vertex 8
                    // continues at 12.
                    v += 3; // a glyph is four vertices, its top left first
                    break;
                }
            }
        }
    }
    std::ranges::sort(glyphs, [](const auto& a, const auto& b) {
        return std::abs(a.first.y - b.first.y) > 4 ? a.first.y < b.first.y : a.first.x < b.first.x;
    });
    std::vector<std::u32string> rows;
    // Far above any real position, so the first glyph opens a row and rows.back() is valid. After
    // a top at 10, one at 13 stays in the row and one at 15 starts another.
    float y = -1e9f;
    for (const auto& [pos, c] : glyphs) {
        if (std::abs(pos.y - y) > 4) rows.emplace_back();
        y = pos.y;
        rows.back() += c;
    }
    return rows;
}

std::optional<std::pair<float, float>> drawn_text_extent(Context& context, ImVec2 min, ImVec2 max) {
    context.make_current();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    std::optional<std::pair<float, float>> out;
    const ImDrawData* data = context.draw_data();
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            // Tests each vertex alone, so a glyph crossing the border counts with just its corners
            // inside.
            if (v.pos.x < min.x || v.pos.x > max.x || v.pos.y < min.y || v.pos.y > max.y) continue;
            // Solid shapes sample the white texel; skipping it leaves the textured quads.
            if (v.uv.x == white.x && v.uv.y == white.y) continue;
            if (!out) out = std::pair{v.pos.x, v.pos.x};
            out->first = std::min(out->first, v.pos.x);
            out->second = std::max(out->second, v.pos.x);
        }
    return out;
}

} // namespace gui::testing
