#include "platform/gui/system.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>

namespace gui {

bool gl_context_current() { return SDL_GL_GetCurrentContext() != nullptr; }

bool video_running() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

std::optional<std::string> system_clipboard_text() {
    if (!video_running()) return std::nullopt;
    char* raw = SDL_GetClipboardText();
    if (raw == nullptr) return std::nullopt;
    std::string out = raw;
    SDL_free(raw);
    // SDL answers an empty text both for an empty clipboard and for a failed read.
    if (out.empty() && SDL_HasClipboardText() == SDL_FALSE) return std::nullopt;
    return out;
}

bool set_system_clipboard_text(std::string_view text) {
    return video_running() && SDL_SetClipboardText(std::string(text).c_str()) == 0;
}

void show_crosshair(bool want, bool& shown) {
    if (!video_running()) return;
    // Global because SDL's cursors are: one system cursor for the process, made at first use.
    static SDL_Cursor* crosshair = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    if (want) {
        if (crosshair != nullptr) SDL_SetCursor(crosshair);
        shown = true;
    } else if (shown) {
        shown = false;
        // The toolkit leaves the cursor alone while it wants its arrow, so the arrow comes back here.
        if (ImGui::GetCurrentContext() == nullptr || ImGui::GetMouseCursor() == ImGuiMouseCursor_Arrow)
            SDL_SetCursor(SDL_GetDefaultCursor());
    }
}

void show_error_box(const std::string& title, const std::string& text) {
    if (!video_running()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

std::optional<std::uint32_t> max_texture_side() {
    if (!gl_context_current()) return std::nullopt;
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    if (side <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(side);
}

void delete_texture(unsigned& id) {
    if (id != 0 && gl_context_current()) glDeleteTextures(1, &id);
    id = 0;
}

} // namespace gui
