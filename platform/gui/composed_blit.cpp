/*
 * Draws into a pane's viewport through desktop OpenGL, either by a scissored clear or by two
 * fullscreen-triangle passes. A paint first makes sure the programs exist, then refreshes the
 * offscreen image if the texture names or version differ from those recorded, and lastly copies
 * that image to the pane. GL objects are created on first paint, so construction needs no GL
 * context, while painting, releasing and destruction after a paint do. The passes share GL state:
 * composing leaves its own viewport and scissor setting behind, and the copy sets both again.
 */
#include "platform/gui/composed_blit.h"

#include "platform/gui/ui.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>

namespace gui {

namespace {

// A triangle over the whole viewport, with uv 0..1 across the image.
constexpr const char* fullscreen_vertex = R"(#version 450 core
out vec2 uv;
void main() {
    int i = gl_VertexID;
    uv = vec2(float((i << 1) & 2), float(i & 2));
    gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
)";
// The vertex shader puts uv.y 0 at the top of clip space, so each pass turns the image over; after
// composing and copying, v = 1 of the sources is at the pane's top.
constexpr const char* copy_fragment = R"(#version 450 core
layout(binding = 0) uniform sampler2D source;
in vec2 uv;
out vec4 out_color;
void main() { out_color = texture(source, uv); }
)";

GLuint compile(GLenum kind, const char* text) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "pane blit shader: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Returns 0 if either stage or the link fails. Both stages are compiled before the check, so one
// run logs the errors of both.
GLuint link(const char* vertex, const char* fragment) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
    GLuint program = 0;
    if (vs != 0 && fs != 0) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // A shader still attached to a program is merely marked here and goes when the program is
    // deleted.
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    return program;
}

} // namespace

void paint_solid(const PaintInfo& info, const std::array<std::uint8_t, 4>& rgba) {
    // Intersects the two x, y, width, height boxes: viewport {100, 50, 200, 100} and clip {150, 0,
    // 100, 100} leave x 150 to 250 and y 50 to 100.
    const int x0 = std::max(info.viewport[0], info.clip[0]), y0 = std::max(info.viewport[1], info.clip[1]);
    const int x1 = std::min(info.viewport[0] + info.viewport[2], info.clip[0] + info.clip[2]);
    const int y1 = std::min(info.viewport[1] + info.viewport[3], info.clip[1] + info.clip[3]);
    if (x1 <= x0 || y1 <= y0) return;
    // The window clears its own background with the clear colour it set, so it is put back.
    GLfloat previous[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    // glClear ignores the viewport, so the scissor box alone keeps the fill inside the pane.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, x1 - x0, y1 - y0);
    glClearColor(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
}

ComposedBlit::~ComposedBlit() {
    for (std::uint32_t program : {compose_program_, copy_program_})
        if (program != 0) glDeleteProgram(program);
    if (vertex_array_ != 0) glDeleteVertexArrays(1, &vertex_array_);
    if (sampler_ != 0) glDeleteSamplers(1, &sampler_);
    if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
    if (composed_ != 0) glDeleteTextures(1, &composed_);
}

// Zeroing the name is what makes the next paint compose; programs, sampler and framebuffer are
// kept.
void ComposedBlit::release() {
    if (composed_ != 0) glDeleteTextures(1, &composed_);
    composed_ = 0;
    composed_size_ = {};
    composed_from_ = {};
}

bool ComposedBlit::ready() {
    // Tested before the program, since compose_program_ can be set when the copy program failed. A
    // failure is final, so a broken shader is not compiled and logged again each frame.
    if (failed_) return false;
    if (compose_program_ != 0) return true;
    compose_program_ = link(fullscreen_vertex, compose_fragment_.c_str());
    copy_program_ = link(fullscreen_vertex, copy_fragment);
    if (compose_program_ == 0 || copy_program_ == 0) {
        failed_ = true;
        return false;
    }
    glCreateVertexArrays(1, &vertex_array_);
    // Nearest texels, clamped: each pane pixel reads one texel of an image of its own size.
    glCreateSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCreateFramebuffers(1, &framebuffer_);
    return true;
}

void ComposedBlit::compose(std::uint32_t source_texture, std::uint32_t second_texture) {
    GLint width = 0, height = 0;
    glGetTextureLevelParameteriv(second_texture, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(second_texture, 0, GL_TEXTURE_HEIGHT, &height);
    if (width <= 0 || height <= 0) return;
    // glTextureStorage2D fixes a texture's size for good, so a new size needs a new texture,
    // attached to the framebuffer again.
    if (composed_ == 0 || width != composed_size_[0] || height != composed_size_[1]) {
        if (composed_ != 0) glDeleteTextures(1, &composed_);
        // Plain 8-bit channels: the pane's frame is plain too, so the copy changes no value.
        glCreateTextures(GL_TEXTURE_2D, 1, &composed_);
        glTextureStorage2D(composed_, 1, GL_RGBA8, width, height);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, composed_, 0);
        composed_size_ = {width, height};
    }
    // The caller's draw target is restored at the end, because the copy pass must land there.
    GLint previous_framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width, height);
    // A clip box left from earlier drawing would cut off part of the composed image.
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(compose_program_);
    glBindTextureUnit(0, source_texture);
    glBindSampler(0, sampler_);
    glBindTextureUnit(2, second_texture);
    glBindSampler(2, sampler_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTextureUnit(2, 0);
    glBindSampler(2, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_framebuffer));
}

void ComposedBlit::paint(const gui::PaintInfo& info, std::uint32_t source_texture, std::uint32_t second_texture,
                 std::uint64_t version) {
    if (!ready()) return;
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    // The triangle's corners run clockwise, which default culling would drop as a back face.
    glDisable(GL_CULL_FACE);
    // The core profile refuses to draw without a vertex array, even though the corners come from
    // gl_VertexID alone.
    glBindVertexArray(vertex_array_);
    const Source source{source_texture, second_texture, version};
    if (composed_ == 0 || source != composed_from_) {
        compose(source_texture, second_texture);
        composed_from_ = source;
    }
    // The viewport spans the whole pane and the scissor trims it, so a partly hidden pane is
    // cropped, not squeezed.
    glViewport(info.viewport[0], info.viewport[1], info.viewport[2], info.viewport[3]);
    glEnable(GL_SCISSOR_TEST);
    glScissor(info.clip[0], info.clip[1], info.clip[2], info.clip[3]);
    glUseProgram(copy_program_);
    glBindTextureUnit(0, composed_);
    glBindSampler(0, sampler_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // A bound sampler overrides a texture's own filtering, so leaving it would alter later draws
    // from unit 0.
    glBindSampler(0, 0);
    glBindTextureUnit(0, 0);
    glBindVertexArray(0);
    glUseProgram(0);
}

} // namespace gui
