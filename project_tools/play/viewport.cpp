/*
 * Turns a loaded scene into a draw list and shows it in a pane through a cached offscreen texture.
 * Opening fills the draws, counts and starting camera, and hands over the new renderer last. Each
 * frame then applies drag and wheel input to the camera, renders if something changed, and draws
 * the texture with a line of counts below it. A render is skipped while the six camera numbers
 * equal those of the last one, so whatever else changes the picture must drop the offscreen
 * texture, as opening does.
 */
#include "project_tools/play/viewport.h"

#include "base/files.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "mesh/document.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gui/context.h"
#include "platform/gui/input.h"
#include "platform/gui/ui.h"
#include "platform/gui/versioned_image.h"
#include "platform/images/images.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fs = std::filesystem;
using scene_render::renderer::DrawCommand;
using scene_render::renderer::FrameSettings;
using scene_render::renderer::Material;
using scene_render::renderer::Renderer;

namespace quorlin::play {

namespace {
// tan(0.45): half the 0.9 radian vertical field of view.
constexpr float tan_half_fov = 0.4830551f;
// tan_half_fov is worked out from this value by hand, so the two must change together or the
// framing distance no longer matches the projection.
constexpr float fov = 0.9f;
// Limits of the camera's distance from its target, shared by framing and zooming. The upper one
// stays well inside the far plane of 100 that render_frame uses.
constexpr float min_distance = 0.1f, max_distance = 40.0f;
constexpr float statistics_height = 18.0f;
} // namespace

// Takes half the box's diagonal as a radius and backs off until it fills the half angle, plus a
// quarter. A box of 2 by 2 by 2 has radius 1.732, giving 1.732 / 0.483 * 1.25, about 4.48. Without
// any position the target stays at the origin and the radius at 1, so the distance is about 2.59.
Framing frame_objects(const std::vector<game_mesh::loader::LoadedObject>& objects) {
    constexpr float big = std::numeric_limits<float>::max();
    // The box starts inside out, so the first position sets both corners. Without the `any` flag,
    // an empty scene would carry these extremes into the target.
    Vec3 lo{big, big, big}, hi{-big, -big, -big};
    bool any = false;
    for (const auto& object : objects) {
        for (const auto& p : object.positions) {
            const auto w = object.world.project(p);
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], w[i]);
                hi[i] = std::max(hi[i], w[i]);
            }
            any = true;
        }
    }
    Framing framing;
    float radius = 1.0f;
    if (any) {
        float squares = 0;
        for (int i = 0; i < 3; ++i) {
            // Summed as doubles because two large floats of the same sign could overflow before
            // the halving.
            framing.target[i] = static_cast<float>((static_cast<double>(lo[i]) + static_cast<double>(hi[i])) / 2);
            const float side = hi[i] - lo[i];
            squares += side * side;
        }
        radius = std::sqrt(squares) * 0.5f;
    }
    framing.distance = std::clamp(radius / tan_half_fov * 1.25f, min_distance, max_distance);
    return framing;
}

// Turns 0.006 radians per pixel: 100 points at 2 pixels per point change the angle by 1.2. Yaw is
// left to grow without wrapping, since only its sine and cosine are used. Pitch stops at 1.5,
// short of a quarter turn (about 1.571), because straight up or down the view direction would be
// parallel to the Z up vector given to look_at.
void orbit(float& yaw, float& pitch, float dx, float dy, float ppp) {
    yaw = std::fma(-dx * ppp, 0.006f, yaw);
    pitch = std::clamp(std::fma(dy * ppp, 0.006f, pitch), -1.5f, 1.5f);
}

// The distance is scaled by 2 to the power of -0.002 * s, so 500 points halve it and -500 double
// it. Equal scrolls give equal ratios, near or far. Without scrolling it comes back untouched.
float zoom(float distance, float s) {
    if (s == 0) return distance;
    return std::clamp(distance * std::exp2(s * 0.02f * -0.1f), min_distance, max_distance);
}

// Spherical coordinates around the target, with pitch measured up from the horizontal plane. The
// starting yaw of -1 and pitch of 0.3 at distance 5 put the eye about 2.58 along X, -4.02 along Y
// and 1.48 up.
Vec3 eye(const Vec3& target, float yaw, float pitch, float distance) {
    return {target[0] + std::cos(yaw) * std::cos(pitch) * distance,
            target[1] + std::sin(yaw) * std::cos(pitch) * distance, target[2] + std::sin(pitch) * distance};
}

// With the scene at `scenes/room.mesh`, `wood.png` becomes `scenes/wood.png`. A scene path without
// a folder leaves the name as it is, relative to the working directory.
fs::path texture_file(const fs::path& scene, const std::string& texture) {
    const fs::path file(texture);
    if (file.is_absolute() || scene.parent_path().empty()) return file;
    return scene.parent_path() / file;
}

void register_object(Renderer& renderer, const game_mesh::loader::LoadedObject& object, TextureTable& textures,
                     std::vector<DrawCommand>& draws) {
    const auto slots = scene_render::mesh_format::object_meshes(object);
    auto registered = renderer.register_slots(slots, [&](const std::optional<std::string>& name) {
        std::optional<gpu::BindGroup> texture;
        if (name) {
            if (auto it = textures.find(*name); it != textures.end()) {
                // The bind group is moved out, so its entry must go too, or a later lookup would
                // find a moved-from value.
                texture = std::move(it->second);
                textures.erase(it);
            }
        }
        return std::pair{Material{{1, 1, 1, 1}}, std::move(texture)};
    });
    // Each registered mesh becomes one draw command, placed by the object's world matrix. The
    // handles come from this renderer, so the draw list is only meaningful together with it.
    for (auto& [handle, material] : registered)
        draws.push_back(DrawCommand{scene_render::draw::DrawMesh::registered(handle), object.world, material});
}

PlayViewport::PlayViewport(gpu::Device device, gpu::Queue queue, gpu::TextureFormat target_format)
    : device_(std::move(device)), queue_(std::move(queue)), target_format_(target_format) {}

void PlayViewport::open(const fs::path& path) {
    error.reset();
    // Dropping the texture also forces a render: render_frame then makes a new one and forgets the
    // last camera. Otherwise a new scene framed by an identical camera would keep showing the old
    // picture.
    offscreen.reset();
    draws.clear();
    auto reader = [](const fs::path& file) -> std::optional<std::string> {
        auto text = base::read_regular_file(file);
        if (!text) return std::nullopt;
        return std::move(*text);
    };
    auto scene = game_mesh::Document::load_selected(path, std::nullopt, game_mesh::EvaluationStage::Build, reader);
    if (!scene) {
        error = fmt::format("Failed to load {}: {}", base::display(path), scene.error().to_string());
        return;
    }
    // The size is only a start, as render_frame resizes the renderer to the pane before drawing.
    // The new renderer stays local until the end, so an early return leaves the member as it was.
    auto created = Renderer::create(device_, queue_, target_format_, scene_render::renderer::Size{640, 360});
    if (!created) {
        error = fmt::format("Failed to load {}: {}", base::display(path), created.error().message);
        return;
    }
    TextureTable textures;
    for (const auto& material : scene->materials) {
        if (material.path.empty()) continue;
        // A texture that cannot be read or decoded leaves its material untextured, without a message.
        // Past the reader's pixel limit or the device's largest texture side counts as unreadable.
        images::ReadLimits limits;
        limits.max_side = device_.limits().max_texture_dimension_2d;
        auto image = images::read_image(texture_file(path, material.path), limits);
        if (!image) continue;
        auto bind_group = created->upload_texture(image->rgba, image->width, image->height);
        if (!bind_group) continue;
        // Keyed by material name, which is what register_object looks up. If two materials share a
        // name, the later upload replaces the earlier one.
        textures.insert_or_assign(material.name, std::move(*bind_group));
    }
    object_count = scene->objects.size();
    face_count = 0;
    for (const auto& object : scene->objects) face_count += object.faces.size();
    for (const auto& object : scene->objects) {
        // Objects without faces add no draws, but they still count in object_count and in the
        // framing below.
        if (object.faces.empty()) continue;
        register_object(*created, object, textures, draws);
    }
    const Framing framing = frame_objects(scene->objects);
    pixel_width = pixel_height = 1.0f;
    // In front of the scene, to its right: models face -Y.
    yaw = -1.0f;
    pitch = 0.3f;
    target = framing.target;
    distance = framing.distance;
    renderer = std::move(*created);
    scene_path = path;
}

void PlayViewport::empty_state(gui::Ui& ui) {
    const gui::Rect area = ui.rect();
    ImFont* heading = ui.context().font(gui::FontRole::Heading);
    if (error) {
        // Measured with the same wrap width that is pushed below, so the centring accounts for the
        // lines the message really breaks into.
        const ImVec2 size = ImGui::CalcTextSize(error->c_str(), nullptr, false, area.width());
        ImGui::SetCursorScreenPos({area.center().x - size.x * 0.5f, area.center().y - size.y * 0.5f});
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + area.width());
        ui.label(*error);
        ImGui::PopTextWrapPos();
        return;
    }
    const char* title = "Play a scene";
    const char* open_label = "\U0001F4C2 Open Scene\u2026";
    // The title is measured under the font it is drawn with, and the button label after the pop,
    // under the current one. Mixing them up would put both off centre.
    ImGui::PushFont(heading);
    const ImVec2 title_size = ImGui::CalcTextSize(title);
    ImGui::PopFont();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 label_size = ImGui::CalcTextSize(open_label);
    const ImVec2 button_size{label_size.x + style.FramePadding.x * 2, label_size.y + style.FramePadding.y * 2};
    const float total = title_size.y + style.ItemSpacing.y + button_size.y;
    const float top = area.center().y - total * 0.5f;
    ImGui::SetCursorScreenPos({area.center().x - title_size.x * 0.5f, top});
    ImGui::PushFont(heading);
    ui.label(title);
    ImGui::PopFont();
    ImGui::SetCursorScreenPos({area.center().x - button_size.x * 0.5f, top + title_size.y + style.ItemSpacing.y});
    if (ui.button(open_label)) {
        // A dialog that yields no file leaves the state unchanged.
        if (auto file = dialogs::open_file(std::nullopt, {dialogs::Filter{"Mesh scenes", {"mesh"}}})) open(*file);
    }
}

void PlayViewport::viewport_content(gui::Ui& ui) {
    // A failed open shows its message until an open succeeds, also over a scene shown before (whose
    // draw list the open emptied), rather than a blank view.
    if (!renderer || error) {
        empty_state(ui);
        return;
    }
    const gui::Rect pane = ui.rect();
    if (pane.width() < 1 || pane.height() < 1) return;
    // The strip for the counts is cut off the bottom: a pane 360 points high leaves 342 for the
    // picture. In a very low pane the picture keeps at least 1 point.
    const gui::Rect area = gui::Rect::from_min_size(
        pane.min, {pane.width(), std::max(pane.height() - statistics_height, 1.0f)});
    const gui::Response response = ui.interact(area, ui.make_id("play_viewport"), gui::Sense::ClickAndDrag);
    const ImGuiIO& io = ImGui::GetIO();
    const float ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    // Points become whole pixels, at least 1 each way, since a texture cannot have an empty side
    // and the aspect ratio divides by the height.
    const auto width = std::max(base::saturating_cast<std::uint32_t>(std::round(area.width() * ppp)), 1u);
    const auto height = std::max(base::saturating_cast<std::uint32_t>(std::round(area.height() * ppp)), 1u);
    pixel_width = static_cast<float>(width);
    pixel_height = static_cast<float>(height);
    // Input is applied before render_frame, so a drag or scroll shows in the same frame.
    if (response.dragged && response.drag_button == gui::PointerButton::Primary)
        orbit(yaw, pitch, io.MouseDelta.x, io.MouseDelta.y, ppp);
    if (response.hovered) distance = zoom(distance, io.MouseWheel * gui::points_per_wheel_step);

    render_frame(width, height);
    // There is no texture if its creation failed; the counts are still drawn, and the next frame
    // tries again.
    if (offscreen) gui::versioned_image(ui, offscreen->texture.gl_name(), area, shown_version_);

    ImGui::SetCursorScreenPos({pane.min.x + 4, area.max.y + 1});
    ImGui::PushFont(ui.context().font(gui::FontRole::Small));
    ui.label(fmt::format("{} objects  {} faces", object_count, face_count));
    ImGui::PopFont();
}

// Needs a renderer, and pixel_width and pixel_height already set by viewport_content for the same
// size, because the projection takes its aspect ratio from them.
void PlayViewport::render_frame(std::uint32_t width, std::uint32_t height) {
    if (!offscreen || offscreen->size != std::array{width, height}) {
        offscreen.reset();
        auto texture = device_.create_texture(
            {.size = {width, height, 1},
             .format = target_format_,
             // CopySrc: what the pane shows can be read back (screenshots of the view, tests).
             .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment |
                      gpu::TextureUsage::CopySrc});
        if (!texture) return;
        offscreen = Offscreen{{width, height}, *texture, texture->create_view()};
        ++offscreen_builds;
        rendered_from_.reset();
    }
    renderer->resize({width, height});
    const std::array<float, 6> camera{yaw, pitch, distance, target[0], target[1], target[2]};
    // An empty rendered_from_ never equals a camera, so a new texture gets past this check.
    if (rendered_from_ == camera) return;
    rendered_from_ = camera;
    ++renders;
    // The texture's name stays the same between renders, so a fresh version is what marks its
    // pixels as changed.
    shown_version_ = gui::new_paint_version();
    const auto projection = matrix4::Matrix4::perspective(fov, pixel_width / pixel_height, 0.01f, 100.0f);
    const Vec3 from = eye(target, yaw, pitch, distance);
    const auto view = matrix4::Matrix4::look_at(from, target, {0, 0, 1});
    FrameSettings settings;
    // The view is applied first, then the projection: world to camera space, then to clip space.
    settings.view_projection = projection * view;
    settings.clear_color = {0.02f, 0.02f, 0.04f, 1.0f};
    settings.camera_position = from;
    settings.light_direction = scene_render::draw::front_light_direction;
    settings.light_color = {1.0f, 0.98f, 0.9f};
    settings.ambient_strength = 0.3f;
    settings.fog_density = 0.0f;
    settings.fog_color = {0.1f, 0.1f, 0.12f};
    auto encoder = device_.create_command_encoder();
    renderer->render(encoder, offscreen->view, settings, draws);
    auto commands = encoder.finish();
    if (commands) (void)queue_.submit(std::move(*commands));
}

} // namespace quorlin::play
