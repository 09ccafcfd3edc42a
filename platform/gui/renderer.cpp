#include "platform/gui/renderer.h"

#include "platform/gui/fonts.h"
#include "platform/gui/versioned_image.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>

#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace gui {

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
    struct List {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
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

    template <typename T> static bool same_bytes(const std::vector<T>& kept, const ImVector<T>& now) {
        return kept.size() == static_cast<std::size_t>(now.Size) &&
               (kept.empty() || std::memcmp(kept.data(), now.Data, kept.size() * sizeof(T)) == 0);
    }

    bool matches(Context& context, const ImDrawData& data, int w, int h) const {
        if (!kept || w != width || h != height || data.DisplayPos.x != position.x ||
            data.DisplayPos.y != position.y || data.DisplaySize.x != size.x || data.DisplaySize.y != size.y ||
            static_cast<std::size_t>(data.CmdListsCount) != lists)
            return false;
        for (std::size_t i = 0; i < lists; ++i) {
            const ImDrawList& now = *data.CmdLists[static_cast<int>(i)];
            const List& was = list[i];
            if (!same_bytes(was.vertices, now.VtxBuffer) || !same_bytes(was.indices, now.IdxBuffer) ||
                was.commands.size() != static_cast<std::size_t>(now.CmdBuffer.Size))
                return false;
            for (std::size_t c = 0; c < was.commands.size(); ++c)
                if (was.commands[c] != command_of(context, now.CmdBuffer[static_cast<int>(c)])) return false;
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
            into.vertices.assign(now.VtxBuffer.begin(), now.VtxBuffer.end());
            into.indices.assign(now.IdxBuffer.begin(), now.IdxBuffer.end());
            into.commands.clear();
            for (const ImDrawCmd& command : now.CmdBuffer)
                into.commands.push_back(command_of(context, command));
        }
    }
};

namespace {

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
    if (!ImGui_ImplOpenGL3_Init("#version 410 core"))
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

} // namespace gui
