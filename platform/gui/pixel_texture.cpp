/*
 * Pixels go from client memory into GL textures here, either as a whole image or as one changed
 * box of it. Both whole-image entry points share one helper and differ in filter and in who holds
 * the texture name. The box path never allocates, so a whole upload must have given the texture
 * its storage first. No sizes are remembered between calls.
 */
#include "platform/gui/pixel_texture.h"

#include <epoxy/gl.h>

namespace gui {

namespace {

void upload(unsigned& id, std::uint32_t last_width, std::uint32_t last_height, std::uint32_t width, std::uint32_t height,
            const void* rgba, const char* label, GLint filter) {
    GLint bound = 0, alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    const bool fresh = id == 0;
    if (fresh) {
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        // A generated name becomes a texture object only when first bound, so the label has to
        // follow the bind.
        if (label) glObjectLabel(GL_TEXTURE, id, -1, label);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    } else {
        glBindTexture(GL_TEXTURE_2D, id);
    }
    // An inherited alignment of 8 would have GL step 16 bytes per row of 3 pixels, where the rows
    // are 12 apart.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    // A new texture has no storage yet, so it takes the allocating path whatever last size was
    // passed.
    if (fresh || last_width != width || last_height != height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

} // namespace

void upload_pixel_texture(unsigned& id, std::uint32_t last_width, std::uint32_t last_height, std::uint32_t width,
                          std::uint32_t height, const void* rgba, const char* label) {
    upload(id, last_width, last_height, width, height, rgba, label, GL_NEAREST);
}

// Each call makes another texture, and the caller must delete it.
unsigned upload_smooth_texture(std::uint32_t width, std::uint32_t height, const void* rgba) {
    unsigned id = 0;
    upload(id, 0, 0, width, height, rgba, nullptr, GL_LINEAR);
    return id;
}

void upload_pixel_box(unsigned id, std::uint32_t width, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                      std::uint32_t y1, const void* rgba) {
    // Corners are inclusive, so equal ones mean one pixel; reversed ones would wrap the unsigned
    // extent below.
    if (id == 0 || x0 > x1 || y0 > y1) return;
    GLint bound = 0, alignment = 4, row_length = 0, skip_pixels = 0, skip_rows = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skip_pixels);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skip_rows);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // With width 100, x0 10 and y0 5, reading starts at pixel 5 * 100 + 10 = 510 and advances 100
    // pixels per row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(width));
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, static_cast<GLint>(x0));
    glPixelStorei(GL_UNPACK_SKIP_ROWS, static_cast<GLint>(y0));
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x0), static_cast<GLint>(y0), static_cast<GLsizei>(x1 - x0 + 1),
                    static_cast<GLsizei>(y1 - y0 + 1), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_pixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

} // namespace gui
