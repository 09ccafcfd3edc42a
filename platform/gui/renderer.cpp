#include "platform/gui/renderer.h"

#include "platform/gui/fonts.h"
#include "platform/gui/versioned_image.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <span>
#include <utility>
#include <vector>

namespace gui {

namespace {

// A 64-bit hash of `size` bytes, eight at a time in four independent lanes (the rounds and mixing of
// the xxHash64 construction), so a frame's geometry is hashed at memory speed; `seed` chains calls.
std::uint64_t hash_bytes(const void* data, std::size_t size, std::uint64_t seed) {
    constexpr std::uint64_t p1 = 0x9E3779B185EBCA87ULL, p2 = 0xC2B2AE3D27D4EB4FULL, p3 = 0x165667B19E3779F9ULL,
                            p4 = 0x85EBCA77C2B2AE63ULL, p5 = 0x27D4EB2F165667C5ULL;
    auto rotl = [](std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
    auto round = [&](std::uint64_t acc, std::uint64_t input) { return rotl(acc + input * p2, 31) * p1; };
    auto merge = [&](std::uint64_t acc, std::uint64_t lane) { return (acc ^ round(0, lane)) * p1 + p4; };
    auto word = [](const unsigned char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    const auto* p = static_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    std::uint64_t h;
    if (size >= 32) {
        std::uint64_t v1 = seed + p1 + p2, v2 = seed + p2, v3 = seed, v4 = seed - p1;
        for (; end - p >= 32; p += 32) {
            v1 = round(v1, word(p));
            v2 = round(v2, word(p + 8));
            v3 = round(v3, word(p + 16));
            v4 = round(v4, word(p + 24));
        }
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = merge(merge(merge(merge(h, v1), v2), v3), v4);
    } else {
        h = seed + p5;
    }
    h += size;
    for (; end - p >= 8; p += 8) h = rotl(h ^ round(0, word(p)), 27) * p1 + p4;
    for (; p < end; ++p) h = rotl(h ^ (*p * p5), 11) * p1;
    h ^= h >> 33;
    h *= p2;
    h ^= h >> 29;
    h *= p3;
    return h ^ (h >> 32);
}

} // namespace

// The last frame drawn, kept only when its pixels follow from its draw data alone.
struct Renderer::Drawn {
    struct Command {
        ImVec4 clip;
        ImTextureID texture;
        unsigned vertex_offset, index_offset, elements;
        ImDrawCallback callback;
        // A versioned paint callback's version and area; its pixels follow from them.
        std::uint64_t version;
        Rect area;

        bool operator==(const Command& other) const {
            return clip.x == other.clip.x && clip.y == other.clip.y && clip.z == other.clip.z &&
                   clip.w == other.clip.w && texture == other.texture && vertex_offset == other.vertex_offset &&
                   index_offset == other.index_offset && elements == other.elements && callback == other.callback &&
                   version == other.version && area.min.x == other.area.min.x && area.min.y == other.area.min.y &&
                   area.max.x == other.area.max.x && area.max.y == other.area.max.y;
        }
    };
    // A list's vertices and indices are kept as their counts and a hash of their bytes: a copy
    // of them would hold a second frame's worth of every long view's geometry.
    struct List {
        std::size_t vertices = 0, indices = 0;
        std::uint64_t hash = 0;
        std::vector<Command> commands;
    };
    bool kept = false;
    int width = 0, height = 0;
    ImVec2 position, size;
    std::size_t lists = 0;
    std::vector<List> list; // capacity reused from frame to frame

    // Drawn from the atlas or from tool textures whose versions name their pixels, or painted by a
    // callback whose version does.
    static bool self_contained(Context& context, const ImDrawData& data) {
        for (const ImDrawList* list : std::span(data.CmdLists, data.CmdListsCount))
            for (const ImDrawCmd& command : list->CmdBuffer) {
                if (command.UserCallback == nullptr) {
                    if (command.TextureId != Context::atlas_texture_id() && !shown_image_version(context, command.TextureId))
                        return false;
                } else if (command.UserCallback != ImDrawCallback_ResetRenderState) {
                    const Context::KeptPaint* paint = Context::kept_paint(command);
                    if (paint == nullptr || !paint->version) return false;
                }
            }
        return true;
    }

    static Command command_of(Context& context, const ImDrawCmd& command) {
        Command c{command.ClipRect, command.TextureId, command.VtxOffset, command.IdxOffset, command.ElemCount,
                  command.UserCallback, 0, {}};
        if (command.UserCallback == nullptr && command.TextureId != Context::atlas_texture_id())
            c.version = shown_image_version(context, command.TextureId).value_or(0);
        if (const Context::KeptPaint* paint = Context::kept_paint(command)) {
            c.version = paint->version.value_or(0);
            c.area = paint->rect;
        }
        return c;
    }

    static std::uint64_t geometry_hash(const ImDrawList& list) {
        const std::uint64_t vertices = hash_bytes(list.VtxBuffer.Data, sizeof(ImDrawVert) * std::size_t(list.VtxBuffer.Size), 0);
        return hash_bytes(list.IdxBuffer.Data, sizeof(ImDrawIdx) * std::size_t(list.IdxBuffer.Size), vertices);
    }

    bool matches(Context& context, const ImDrawData& data, int w, int h) const {
        if (!kept || w != width || h != height || data.DisplayPos.x != position.x ||
            data.DisplayPos.y != position.y || data.DisplaySize.x != size.x || data.DisplaySize.y != size.y ||
            static_cast<std::size_t>(data.CmdListsCount) != lists)
            return false;
        for (std::size_t i = 0; i < lists; ++i) {
            const ImDrawList& now = *data.CmdLists[static_cast<int>(i)];
            const List& was = list[i];
            if (was.vertices != static_cast<std::size_t>(now.VtxBuffer.Size) ||
                was.indices != static_cast<std::size_t>(now.IdxBuffer.Size) ||
                was.commands.size() != static_cast<std::size_t>(now.CmdBuffer.Size))
                return false;
            for (std::size_t c = 0; c < was.commands.size(); ++c)
                if (was.commands[c] != command_of(context, now.CmdBuffer[static_cast<int>(c)])) return false;
            if (was.hash != geometry_hash(now)) return false;
        }
        return true;
    }

    void keep(Context& context, const ImDrawData& data, int w, int h) {
        kept = self_contained(context, data);
        if (!kept) return;
        width = w;
        height = h;
        position = data.DisplayPos;
        size = data.DisplaySize;
        lists = static_cast<std::size_t>(data.CmdListsCount);
        if (list.size() < lists) list.resize(lists);
        for (std::size_t i = 0; i < lists; ++i) {
            const ImDrawList& now = *data.CmdLists[static_cast<int>(i)];
            List& into = list[i];
            into.vertices = static_cast<std::size_t>(now.VtxBuffer.Size);
            into.indices = static_cast<std::size_t>(now.IdxBuffer.Size);
            into.hash = geometry_hash(now);
            into.commands.clear();
            for (const ImDrawCmd& command : now.CmdBuffer)
                into.commands.push_back(command_of(context, command));
        }
    }
};

namespace {

// The backend's shaders as it builds them for this version: a driver keys what it compiled by
// them, so warm_image_draw must use them to the character.
constexpr const char* glsl_version = "#version 410 core";
constexpr const char* backend_vertex_shader = "layout (location = 0) in vec2 Position;\n"
                                              "layout (location = 1) in vec2 UV;\n"
                                              "layout (location = 2) in vec4 Color;\n"
                                              "uniform mat4 ProjMtx;\n"
                                              "out vec2 Frag_UV;\n"
                                              "out vec4 Frag_Color;\n"
                                              "void main()\n"
                                              "{\n"
                                              "    Frag_UV = UV;\n"
                                              "    Frag_Color = Color;\n"
                                              "    gl_Position = ProjMtx * vec4(Position.xy,0,1);\n"
                                              "}\n";
constexpr const char* backend_fragment_shader = "in vec2 Frag_UV;\n"
                                                "in vec4 Frag_Color;\n"
                                                "uniform sampler2D Texture;\n"
                                                "layout (location = 0) out vec4 Out_Color;\n"
                                                "void main()\n"
                                                "{\n"
                                                "    Out_Color = Frag_Color * texture(Texture, Frag_UV.st);\n"
                                                "}\n";

// The atlas goes to the GPU as one channel, sampled as white with its coverage as alpha: what the
// backend's own RGBA copy of it holds, in a quarter of the memory and of the upload; once it holds
// colour glyphs, as RGBA. Filtering and wrapping are the backend's.
void upload_atlas(GLuint texture, const void* pixels, bool colour, int width, int height) {
    GLint bound = 0, alignment = 0, row_length = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    const GLint same[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, colour ? same : swizzle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (colour)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

// The backend's device objects (shaders, buffers) with a 1 × 1 stand-in for its font texture, so
// that it neither converts the atlas to RGBA nor uploads that copy.
void create_device_objects(ImFontAtlas& atlas) {
    unsigned int white = IM_COL32_WHITE;
    unsigned char* alpha = std::exchange(atlas.TexPixelsAlpha8, nullptr);
    unsigned int* rgba = std::exchange(atlas.TexPixelsRGBA32, &white);
    const int width = std::exchange(atlas.TexWidth, 1), height = std::exchange(atlas.TexHeight, 1);
    ImGui_ImplOpenGL3_NewFrame();
    atlas.TexPixelsAlpha8 = alpha;
    atlas.TexPixelsRGBA32 = rgba;
    atlas.TexWidth = width;
    atlas.TexHeight = height;
}

} // namespace

Renderer::Renderer(Context& context) : context_(&context), last_(std::make_unique<Drawn>()) {}

std::expected<std::unique_ptr<Renderer>, GuiError> Renderer::create(Context& context) {
    context.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
    if (!ImGui_ImplOpenGL3_Init(glsl_version))
        return std::unexpected(GuiError{"failed to initialise the GUI renderer"});
    // Windows of long text pass 65,536 vertices; the backend must draw them with a base vertex.
    if ((io.BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset) == 0) {
        ImGui_ImplOpenGL3_Shutdown();
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        return std::unexpected(GuiError{"the GUI renderer cannot draw large meshes"});
    }
    std::unique_ptr<Renderer> renderer(new Renderer(context));
    return renderer;
}

Renderer::~Renderer() {
    context_->make_current();
    if (font_texture_ != 0) {
        const GLuint name = font_texture_;
        glDeleteTextures(1, &name);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset; // the next renderer draws them too
    // The backend clears the atlas's texture id as it goes; frames drawn later carry ours again.
    ImGui::GetIO().Fonts->SetTexID(Context::atlas_texture_id());
}

bool Renderer::repeats_last(int framebuffer_width, int framebuffer_height) const {
    if (has_pending_texture_changes()) return false;
    context_->make_current();
    const ImDrawData* data = context_->draw_data();
    return data != nullptr && data->Valid && last_->matches(*context_, *data, framebuffer_width, framebuffer_height) &&
           Drawn::self_contained(*context_, *data);
}

void Renderer::forget_last() { last_->kept = false; }

bool Renderer::has_pending_texture_changes() const {
    return uploaded_atlas_ != context_->atlas_version() || !context_->atlas_patches().empty();
}

void Renderer::apply_texture_changes() {
    if (!has_pending_texture_changes())
        return;
    context_->make_current();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (uploaded_atlas_ != context_->atlas_version()) {
        // Another renderer's upload may have released them.
        context_->restore_atlas_pixels();
        if (!device_objects_) {
            create_device_objects(atlas);
            device_objects_ = true;
        }
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        const bool colour = context_->font_set().colour;
        if (colour)
            atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
        else
            atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
        if (pixels != nullptr) {
            if (font_texture_ == 0) {
                GLuint name = 0;
                glGenTextures(1, &name);
                font_texture_ = name;
            }
            upload_atlas(font_texture_, pixels, colour, width, height);
            colour_texture_ = colour;
            uploaded_atlas_ = context_->atlas_version();
            // The GPU holds the pixels now; a rebuild makes them afresh.
            atlas.ClearTexData();
        }
        atlas.SetTexID(Context::atlas_texture_id());
    }
    if (font_texture_ != 0 && !context_->atlas_patches().empty()) {
        GLint bound = 0, alignment = 0, row_length = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
        glBindTexture(GL_TEXTURE_2D, font_texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        std::vector<std::uint32_t> rgba;
        for (const AtlasPatch& patch : context_->atlas_patches()) {
            if (!colour_texture_) {
                glTexSubImage2D(GL_TEXTURE_2D, 0, patch.x, patch.y, patch.width, patch.height, GL_RED,
                                GL_UNSIGNED_BYTE, patch.coverage.data());
                continue;
            }
            rgba = patch.colour;
            if (rgba.empty())
                for (unsigned char c : patch.coverage) rgba.push_back(IM_COL32(255, 255, 255, c));
            glTexSubImage2D(GL_TEXTURE_2D, 0, patch.x, patch.y, patch.width, patch.height, GL_RGBA, GL_UNSIGNED_BYTE,
                            rgba.data());
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    }
    context_->clear_atlas_patches();
}

void Renderer::render(int framebuffer_width, int framebuffer_height) {
    apply_texture_changes();
    context_->make_current();
    ImDrawData* data = context_->draw_data();
    last_->kept = false;
    if (data == nullptr || !data->Valid || framebuffer_width <= 0 || framebuffer_height <= 0)
        return;
    last_->keep(*context_, *data, framebuffer_width, framebuffer_height); // before the texture names are swapped below
    // The backend sizes its viewport from the draw data; follow the framebuffer actually bound.
    if (data->DisplaySize.x > 0 && data->DisplaySize.y > 0)
        data->FramebufferScale = ImVec2(static_cast<float>(framebuffer_width) / data->DisplaySize.x,
                                        static_cast<float>(framebuffer_height) / data->DisplaySize.y);
    ImTextureID font = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_texture_));
    for (ImDrawList* list : std::span(data->CmdLists, data->CmdListsCount))
        for (ImDrawCmd& command : list->CmdBuffer)
            if (command.TextureId == Context::atlas_texture_id())
                command.TextureId = font;
    ImGui_ImplOpenGL3_RenderDrawData(data);
}

namespace {

// A program of the backend's shaders, linked as the backend links its own.
GLuint backend_program() {
    // The version line as the backend sends it: a string of its own, ending its line.
    const std::string version = std::string(glsl_version) + "\n";
    auto shader = [&](GLenum kind, const char* source) {
        const GLuint name = glCreateShader(kind);
        const char* sources[2] = {version.c_str(), source};
        glShaderSource(name, 2, sources, nullptr);
        glCompileShader(name);
        return name;
    };
    const GLuint vertex = shader(GL_VERTEX_SHADER, backend_vertex_shader);
    const GLuint fragment = shader(GL_FRAGMENT_SHADER, backend_fragment_shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    glDeleteProgram(program);
    return 0;
}

// One white quad over the framebuffer from each of `textures` in turn, by `program` in the
// backend's render state.
void draw_as_backend(GLuint program, std::span<const GLuint> textures, int framebuffer_width, int framebuffer_height) {
    const float w = static_cast<float>(framebuffer_width), h = static_cast<float>(framebuffer_height);
    const std::array<ImDrawVert, 4> vertices{{{{0, 0}, {0, 0}, IM_COL32_WHITE},
                                              {{w, 0}, {1, 0}, IM_COL32_WHITE},
                                              {{w, h}, {1, 1}, IM_COL32_WHITE},
                                              {{0, h}, {0, 1}, IM_COL32_WHITE}}};
    const std::array<ImDrawIdx, 6> indices{0, 1, 2, 0, 2, 3};
    GLuint array = 0, buffers[2] = {};
    glGenVertexArrays(1, &array);
    glGenBuffers(2, buffers);
    glBindVertexArray(array);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices.data(), GL_STREAM_DRAW);
    const auto attribute = [](GLuint at, GLint size, GLenum type, GLboolean normalised, std::size_t offset) {
        glEnableVertexAttribArray(at);
        glVertexAttribPointer(at, size, type, normalised, sizeof(ImDrawVert), reinterpret_cast<const void*>(offset));
    };
    attribute(0, 2, GL_FLOAT, GL_FALSE, offsetof(ImDrawVert, pos));
    attribute(1, 2, GL_FLOAT, GL_FALSE, offsetof(ImDrawVert, uv));
    attribute(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(ImDrawVert, col));
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_PRIMITIVE_RESTART);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, framebuffer_width, framebuffer_height);
    glScissor(0, 0, framebuffer_width, framebuffer_height);
    const float projection[16] = {2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "Texture"), 0);
    glUniformMatrix4fv(glGetUniformLocation(program, "ProjMtx"), 1, GL_FALSE, projection);
    glBindSampler(0, 0);
    glActiveTexture(GL_TEXTURE0);
    for (const GLuint texture : textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(indices.size()),
                                 sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, nullptr, 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &array);
    glDeleteBuffers(2, buffers);
}

} // namespace

void warm_image_draw(std::uint32_t texture, int framebuffer_width, int framebuffer_height) {
    // The software driver keys a program's later draw states by its code as the first compiled
    // state left it, and one found in its cache leaves it as it was: the frame's program, whose
    // first state is the atlas's, keys the image one way on a fresh cache (the atlas compiled) and
    // another once the atlas is cached. Both are drawn: the image first of a program of its own,
    // then after a state no frame draws (compiled the first time, found in the cache after).
    GLuint unseen = 0;
    glGenTextures(1, &unseen);
    glBindTexture(GL_TEXTURE_2D, unseen);
    const std::uint16_t black = 0;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, 1, 1, 0, GL_RG, GL_UNSIGNED_BYTE, &black);
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::array<GLuint, 1> alone{texture};
    const std::array<GLuint, 2> after{unseen, texture};
    for (const std::span<const GLuint> textures : {std::span<const GLuint>(alone), std::span<const GLuint>(after)}) {
        if (const GLuint program = backend_program()) {
            draw_as_backend(program, textures, framebuffer_width, framebuffer_height);
            glDeleteProgram(program);
        }
    }
    glDeleteTextures(1, &unseen);
}

} // namespace gui
