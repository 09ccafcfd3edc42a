// The 3D view's frame: the character's slot and hair meshes in toon or lit rendering, then the face
// strokes over the same picture.
#include "characters/character_tool/viewport.h"

#include <algorithm>

#include "characters/character_tool/slots.h"

namespace character_editor::editor {

namespace {

// Lives at namespace scope because Viewport::draw hands its address to the renderer.
constexpr ToonSettings toon_style{.shading_threshold = 0.32f,
                                  .shading_feather = 0.2f,
                                  .shade_color = {0.55f, 0.4f, 0.42f},
                                  .outline_width = 0.004f,
                                  .outline_color = {0.09f, 0.05f, 0.06f}};

} // namespace

FrameSettings frame_settings(const Editor& editor) {
    FrameSettings settings;
    settings.view_projection = editor.camera.view_projection(editor.view_size);
    settings.clear_color = {0.02f, 0.02f, 0.04f, 1.0f};
    settings.camera_position = editor.camera.eye();
    settings.light_direction = scene_render::draw::front_light_direction;
    settings.light_color = {1.0f, 0.98f, 0.9f};
    settings.ambient_strength = 0.3f;
    settings.fog_density = 0.0f;
    settings.fog_color = {0.1f, 0.1f, 0.12f};
    return settings;
}

// Slot meshes come with a stored material, while the hair tint is worked out on every call from
// the current colours, so a colour change reaches hair at the next draw but slot meshes only when
// their stored material is updated. Every mesh is drawn with the identity transform.
std::vector<DrawCommand> Viewport::draw_list() const {
    std::vector<DrawCommand> draws;
    for (const auto& [handle, material] : slots.meshes)
        draws.push_back({scene_render::draw::DrawMesh::registered(handle), matrix4::Matrix4::identity(), material});
    for (const auto& [handle, name] : hair)
        draws.push_back({scene_render::draw::DrawMesh::registered(handle), matrix4::Matrix4::identity(),
                         Material{slots::slot_tint(loaded, colors, name)}});
    return draws;
}

void Viewport::draw(const Editor& editor, gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
    // The null style is what selects lit rendering; both modes share the same draw list and frame
    // settings.
    const auto draws = draw_list();
    renderer_->render(encoder, target, frame_settings(editor), draws,
                      render_mode == RenderMode::Toon ? &toon_style : nullptr);
}

std::vector<gpu::CommandBuffer> Viewport::render(const Editor& editor, const gpu::Device& device,
                                                 const gpu::TextureView& view, const gpu::Texture& texture) {
    // Hair is turned before the draw is recorded, using the same eye position that frame_settings
    // passes on, so ribbons and camera agree within the frame.
    face_hair_to(editor.camera.eye());
    std::vector<gpu::CommandBuffer> out;
    auto encoder = device.create_command_encoder();
    draw(editor, encoder, view);
    // If finishing yields no commands, the mesh buffer is left out and the face strokes are still
    // added.
    if (auto commands = encoder.finish()) out.push_back(std::move(*commands));
    // The face buffers must follow the mesh buffer in the returned list, since the strokes go over
    // the finished picture. They use the same view projection, which keeps them lined up with the
    // meshes.
    if (face_layer)
        for (auto& buffer :
             face_layer->draw(texture, editor.camera.view_projection(editor.view_size), loaded.objects))
            out.push_back(std::move(buffer));
    return out;
}

} // namespace character_editor::editor
