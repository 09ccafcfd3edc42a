#include "platform/gui/renderer.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <span>

namespace gui {

std::expected<std::unique_ptr<Renderer>, GuiError> Renderer::create(Context& context) {
    context.make_current();
    if (!ImGui_ImplOpenGL3_Init("#version 410 core"))
        return std::unexpected(GuiError{"failed to initialise the GUI renderer"});
    std::unique_ptr<Renderer> renderer(new Renderer(context));
    return renderer;
}

Renderer::~Renderer() {
    context_->make_current();
    ImGui_ImplOpenGL3_Shutdown();
}

bool Renderer::has_pending_texture_changes() const { return uploaded_atlas_ != context_->atlas_version(); }

void Renderer::apply_texture_changes() {
    if (!has_pending_texture_changes())
        return;
    context_->make_current();
    // Creates the shaders and buffers on first use, then (re)uploads the atlas.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (ImGui_ImplOpenGL3_CreateFontsTexture()) {
        uploaded_atlas_ = context_->atlas_version();
        font_texture_ = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(atlas.TexID));
    }
    atlas.SetTexID(Context::atlas_texture_id());
}

void Renderer::render(int framebuffer_width, int framebuffer_height) {
    apply_texture_changes();
    context_->make_current();
    ImDrawData* data = context_->draw_data();
    if (data == nullptr || !data->Valid || framebuffer_width <= 0 || framebuffer_height <= 0)
        return;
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
