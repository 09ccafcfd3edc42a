// One frame of the Scene tool's 3D view: gizmo keys, the toolbar rows, the clip preview, the image
// rectangle with gizmo drags, picking and pointer, keyboard and gamepad navigation, the renderer's
// passes and the mask into the offscreen target, the blit and the overlays.
#include "scene/scene_tool/editor.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "platform/gui/typing.h"
#include "scene/scene_editor/animation.h"
#include "scene/scene_editor/viewport.h"
#include "scene/scene_tool/view.h"

namespace scene_editor {

namespace {

using viewport::Point;

constexpr ImU32 axis_colours[3] = {IM_COL32(230, 70, 70, 255), IM_COL32(70, 200, 70, 255),
                                   IM_COL32(80, 120, 235, 255)};
constexpr ImU32 joint_colour = IM_COL32(140, 200, 255, 255);

gui::Key key_of(const gui::KeyEvent& e) { return e.physical != gui::Key::Unknown ? e.physical : e.logical; }

// A fresh press of `key` without Alt, Ctrl or the command key (Shift allowed); not consumed.
bool pressed_plain(const gui::Input& input, gui::Key key) {
    for (const auto& event : input.events()) {
        const auto* e = std::get_if<gui::KeyEvent>(&event);
        if (e == nullptr || !e->pressed || e->repeat || e->modifiers.alt || e->modifiers.ctrl ||
            e->modifiers.command())
            continue;
        if (key_of(*e) == key) return true;
    }
    return false;
}

viewport::Rect rect_of(const gui::Rect& r) { return {{r.min.x, r.min.y}, {r.max.x, r.max.y}}; }

// Not-a-number compares unequal, so a view holding one renders every frame, as before.
bool same_draws(std::span<const render::DrawCommand> a, std::span<const render::DrawCommand> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.mesh == y.mesh && x.model == y.model && x.material == y.material;
    });
}

bool same_view(const SceneEditor::Shown& a, const SceneEditor::Shown& b) {
    return a.size == b.size && a.build == b.build && a.color == b.color && a.mask == b.mask &&
           a.view_projection == b.view_projection && a.eye == b.eye && same_draws(a.draws, b.draws) &&
           a.selection == b.selection && a.world == b.world && a.deformed == b.deformed;
}

float stable_dt() { return std::min(ImGui::GetIO().DeltaTime, 0.25f); }

// The eye stays where it is while the view turns about it.
void turn_about_eye(camera::Camera& c, float dyaw, float dpitch) {
    auto eye = c.eye();
    c.yaw -= dyaw;
    c.pitch = std::clamp(c.pitch + dpitch, -1.5f, 1.5f);
    float cp = std::cos(c.pitch);
    c.target = {eye[0] - c.distance * cp * std::cos(c.yaw), eye[1] - c.distance * cp * std::sin(c.yaw),
                eye[2] - c.distance * std::sin(c.pitch)};
}

} // namespace

void track_physical_keys(std::set<gui::Key>& held, const gui::Input& input) {
    for (const auto& event : input.events()) {
        if (const auto* e = std::get_if<gui::KeyEvent>(&event)) {
            gui::Key key = key_of(*e);
            if (e->pressed && !e->modifiers.alt && !e->modifiers.ctrl && !e->modifiers.command()) {
                held.insert(key);
            } else {
                held.erase(key);
            }
        } else if (std::holds_alternative<gui::PointerGoneEvent>(event)) {
            held.clear();
        } else if (const auto* f = std::get_if<gui::FocusEvent>(&event); f != nullptr && !f->focused) {
            held.clear();
        }
    }
}

void SceneEditor::viewport_toolbar(gui::Ui& ui) {
    (void)ui;
    const char* modes[] = {"Move (1)", "Rotate (2)", "Scale (3)"};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        if (ImGui::Selectable(modes[i], static_cast<int>(gizmo_mode) == i, 0, ImGui::CalcTextSize(modes[i])))
            gizmo_mode = static_cast<GizmoMode>(i);
    }
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    auto& cam = loaded.camera;
    for (auto [mode, label] : {std::pair{camera::Navigation::Fly, "Fly"}, std::pair{camera::Navigation::Walk, "Walk"}}) {
        ImGui::SameLine();
        if (ImGui::Selectable(label, cam.navigation == mode, 0, ImGui::CalcTextSize(label)) && cam.navigation != mode) {
            cam.set_navigation(mode);
            cam.vertical_velocity = 0;
            if (mode == camera::Navigation::Walk) cam.stand(loaded.collision, settings);
        }
    }
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    ImGui::TextUnformatted("Speed ×");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    ImGui::DragFloat("##scene_speed", &cam.speed, 0.05f, 0.05f, 100.0f, "%.2f");
    if (offers_preview) {
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        ImGui::SameLine();
        ImGui::BeginDisabled(!file());
        if (ImGui::Button("▶ Preview") && file()) preview_request = *file();
        ImGui::EndDisabled();
    }
}

void SceneEditor::walk_toolbar(gui::Ui& ui) {
    (void)ui;
    const settings::Settings before = settings;
    ImGui::BeginGroup();
    ImGui::TextUnformatted("Eyes");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    ImGui::DragFloat("##walk_eyes", &settings.walk_eye_height, 0.01f, 0.05f, 5.0f, "%.2f");
    ImGui::SameLine();
    ImGui::TextUnformatted("Radius");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    ImGui::DragFloat("##walk_radius", &settings.walk_radius, 0.01f, 0.05f, 2.0f, "%.2f");
    ImGui::SameLine();
    ImGui::TextUnformatted("Step");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    ImGui::DragFloat("##walk_step", &settings.walk_step_height, 0.01f, 0.0f, 2.0f, "%.2f");
    ImGui::EndGroup();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("The capsule walk mode tests with. Set these to the game's own character controller to "
                          "answer whether a room is walkable for the player rather than for this editor.");
    // Not-a-number counts as a change, as == is false for it.
    if (!(settings.walk_eye_height == before.walk_eye_height && settings.walk_radius == before.walk_radius &&
          settings.walk_step_height == before.walk_step_height))
        settings::save(settings);
}

void SceneEditor::animation_toolbar(gui::Ui& ui) {
    (void)ui;
    const auto& clips = loaded.root.animations;
    if (clips.empty()) return;
    bool known = preview_clip && *preview_clip < clips.size();
    ImGui::SetNextItemWidth(90);
    if (ImGui::BeginCombo("##scene_editor_clip", known ? clips[*preview_clip].name.c_str() : "(no clip)")) {
        if (ImGui::Selectable("(no clip)", !preview_clip)) preview_clip.reset();
        for (std::size_t i = 0; i < clips.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(clips[i].name.c_str(), preview_clip == i)) preview_clip = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    known = preview_clip && *preview_clip < clips.size();
    if (!known) return;
    const auto& clip = clips[*preview_clip];
    float duration = clip.duration_seconds();
    ImGui::SameLine();
    if (ImGui::Button(clip_playing ? "⏸" : "▶")) clip_playing = !clip_playing;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    ImGui::SliderFloat("##scene_clip_time", &clip_time, 0.0f, std::max(duration, 1.1920929e-7f), "");
    ImGui::SameLine();
    ImGui::Text("%.2f / %.2fs", clip_time, duration);
    if (duration > 0 && clip_playing) clip_time = std::fmod(clip_time + stable_dt(), duration);

    auto sampled = clip.sample(clip_time);
    animation::Rig rig{loaded.names, loaded.transforms, loaded.pose_rotors, loaded.parents};
    loaded.world = animation::pose(rig, sampled);
    std::pair<std::size_t, float> key{*preview_clip, clip_time};
    if (!deformed_key || deformed_key->first != key.first || !(deformed_key->second == key.second)) {
        deformed_key = key;
        if (meshes && meshes->renderer && loaded.scene) {
            std::vector<std::size_t> registered;
            for (const auto& part : meshes->parts) registered.push_back(part.object);
            std::unique_ptr<bool[]> skinned(new bool[loaded.skinned.size()]);
            for (std::size_t i = 0; i < loaded.skinned.size(); ++i) skinned[i] = loaded.skinned[i];
            animation::DeformTargets targets{loaded.names, std::span(skinned.get(), loaded.skinned.size()), registered};
            render::RendererUpdater updater(*meshes->renderer, meshes->parts);
            animation::deform(targets, &*loaded.scene, clip.name, clip.sample_morph_weights(clip_time), clip_time,
                              updater);
        }
    }
}

void SceneEditor::viewport_content(gui::Ui& ui) {
    const bool typing = gui::text_field_typing();
    gui::Input& input = ui.input();
    // The gizmo keys are the viewport's shortcuts: under the pointer only.
    if (!typing && ui.is_pointer_over()) {
        if (pressed_plain(input, gui::Key::Num1)) gizmo_mode = GizmoMode::Move;
        if (pressed_plain(input, gui::Key::Num2)) gizmo_mode = GizmoMode::Rotate;
        if (pressed_plain(input, gui::Key::Num3)) gizmo_mode = GizmoMode::Scale;
    }
    viewport_toolbar(ui);
    if (loaded.camera.navigation == camera::Navigation::Walk) walk_toolbar(ui);
    animation_toolbar(ui);

    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (avail.x < 1 || avail.y < 1) return;
    gui::Rect area{cursor, {cursor.x + avail.x, cursor.y + avail.y}};
    ImGui::Dummy(avail);
    gui::Response response = ui.interact(area, ui.make_id("scene_view"), gui::Sense::ClickAndDrag);
    const float ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    auto pixels = [&](float points) {
        double v = std::round(static_cast<double>(points) * ppp);
        return static_cast<std::uint32_t>(std::clamp(v, 1.0, 4294967295.0));
    };
    const std::array<std::uint32_t, 2> size{pixels(avail.x), pixels(avail.y)};
    loaded.camera.size = {static_cast<float>(size[0]), static_cast<float>(size[1])};
    const viewport::Rect rect = rect_of(area);
    const auto mode = static_cast<viewport::Mode>(gizmo_mode);
    const ImGuiIO& io = ImGui::GetIO();
    std::optional<Point> pointer;
    if (ImGui::IsMousePosValid()) pointer = Point{io.MousePos.x, io.MousePos.y};

    // Gizmo handles at the primary selection, when it is authored in the root document.
    std::optional<viewport::Gizmo> gizmo;
    if (!loaded.selection.empty()) {
        std::size_t primary = loaded.selection.back();
        if (primary < loaded.root_object_index.size() && loaded.root_object_index[primary])
            gizmo = viewport::gizmo_axes(loaded, primary, mode);
    }
    bool joint_rotating = gizmo_mode == GizmoMode::Rotate && drag_axis &&
                          std::any_of(loaded.selection.begin(), loaded.selection.end(),
                                      [&](std::size_t i) { return i < loaded.rotate_rebuild.size() && loaded.rotate_rebuild[i]; });

    // The gizmo drag.
    const bool primary_down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    if (response.drag_started && primary_down) {
        drag_axis.reset();
        if (gizmo && pointer) {
            Point start{pointer->at(0) - io.MouseDelta.x, pointer->at(1) - io.MouseDelta.y};
            (void)start;
            // The press position is where the drag began.
            Point pressed{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
            drag_axis = viewport::gizmo_axis_at(loaded.camera, rect, *gizmo, mode, pressed);
        }
    }
    if (!response.dragged) {
        drag_axis.reset();
    } else if (gizmo && drag_axis && pointer) {
        if (viewport::drag_gizmo(loaded, rect, *gizmo, mode, *drag_axis, *pointer,
                                 {io.MouseDelta.x, io.MouseDelta.y}))
            root_changed(false);
    } else if (!primary_down) {
        drag_axis.reset();
    }
    // A gizmo drag, from press to release, is one undo step.
    if (session.document().step_held() != drag_axis.has_value())
        session.with_document([&](auto& d) { d.hold_step(drag_axis.has_value()); });
    if (joint_rotating && !drag_axis) rebuild_from_root_scene();

    // Pointer camera: orbit, look about the eye, zoom.
    auto& cam = loaded.camera;
    const ImVec2 d{io.MouseDelta.x * ppp, io.MouseDelta.y * ppp};
    if (!drag_axis && response.dragged && primary_down) {
        cam.yaw -= 0.006f * d.x;
        cam.pitch = std::clamp(cam.pitch + 0.006f * d.y, -1.5f, 1.5f);
    }
    if (response.dragged && ImGui::IsMouseDown(ImGuiMouseButton_Right)) turn_about_eye(cam, 0.006f * d.x, 0.006f * d.y);
    if (response.hovered && cam.navigation == camera::Navigation::Fly && io.MouseWheel != 0) {
        float s = io.MouseWheel * gui::points_per_wheel_step;
        if (pointer) {
            auto dc = viewport::device_coordinates(rect, *pointer);
            cam.zoom_towards(0.02f * s, dc[0], dc[1]);
        } else {
            cam.distance = std::max(cam.distance * std::exp2(-0.002f * s), 0.1f);
        }
    }

    // Picking, unless the click is on a gizmo handle.
    if (response.clicked && pointer && !(gizmo && viewport::gizmo_axis_at(cam, rect, *gizmo, mode, *pointer))) {
        auto dc = viewport::device_coordinates(rect, *pointer);
        loaded.select(viewport::pick(loaded, cam.pick_ray(dc[0], dc[1])), io.KeyCtrl);
    }

    // Keyboard navigation.
    track_physical_keys(held_keys, input);
    const float dt = stable_dt();
    const bool fast = io.KeyShift && !io.KeyAlt && !io.KeyCtrl && !io.KeySuper;
    if (response.hovered && !typing) {
        auto held = [&](gui::Key k) { return held_keys.contains(k) ? 1.0f : 0.0f; };
        float forward = held(gui::Key::W) - held(gui::Key::S);
        float right = held(gui::Key::D) - held(gui::Key::A);
        float up = held(gui::Key::E) - held(gui::Key::Q);
        if (cam.navigation == camera::Navigation::Walk) {
            float sprint = fast ? 4.0f : 1.0f;
            if (pressed_plain(input, gui::Key::Space) && cam.grounded) {
                cam.vertical_velocity = 4.5f;
                cam.grounded = false;
            }
            cam.walk({forward * sprint, right * sprint}, loaded.collision, settings, dt);
        } else {
            viewport::fly(cam, forward, right, up, dt, fast);
        }
    }

    // Gamepad: pushing the left stick up moves forward in both modes.
    const settings::Settings walk_settings = settings;
    controls.update();
    if (!controls.gamepads().empty()) {
        auto move = controls.stick(bindings, PadAction::Move);
        auto look = controls.stick(bindings, PadAction::Look);
        float rise = controls.axis(bindings, PadAction::Vertical);
        auto sprint = controls.button(bindings, PadAction::Sprint);
        auto jump = controls.button(bindings, PadAction::Jump);
        controls.end_frame();
        if (look[0] != 0 || look[1] != 0) {
            float k = 700 * dt;
            turn_about_eye(cam, look[0] * k * 0.006f, -look[1] * k * 0.006f);
        }
        float factor = sprint.held ? 4.0f : 1.0f;
        if (cam.navigation == camera::Navigation::Walk) {
            if (jump.pressed && cam.grounded) {
                cam.vertical_velocity = 4.5f;
                cam.grounded = false;
            }
            cam.walk({factor * -move[1], factor * move[0]}, loaded.collision, walk_settings, dt);
        } else {
            viewport::fly(cam, -move[1] * factor, move[0] * factor, rise * factor, dt, false);
        }
    }

    // Rendering.
    if (!gpu) {
        ui.painter()->AddText({area.min.x + 8, area.min.y + 8}, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                              "No GPU: the view cannot be drawn.");
        return;
    }
    // Until the first scene the picture is one flat colour; the renderer is built for the first
    // frame that may draw something, exactly as it would have been built on the first frame.
    if (!meshes && !loaded.scene && loaded.geometry.empty()) {
        if (blank_version == 0) blank_version = gui::new_paint_version();
        ui.paint_callback(area, render::paint_blank, blank_version);
        draw_overlays(ui, area, gizmo);
        return;
    }
    if (!offscreen || offscreen->size != size) {
        offscreen = render::Offscreen::create(gpu->device, gpu->format, size);
        shown.reset();
        if (!offscreen) return;
    }
    if (!meshes || meshes->build != loaded.build) {
        if (!meshes || !render::carry_scene(*meshes, loaded))
            meshes = render::register_scene(gpu->device, gpu->queue, gpu->format, loaded, {size[0], size[1]});
        shown.reset();
    }
    if (!meshes || !meshes->renderer) return;
    auto& renderer = *meshes->renderer;
    renderer.resize({size[0], size[1]});
    render::face_hair_to_camera(*meshes, cam);
    auto draws = render::draw_commands(loaded, meshes->parts);
    auto hair_draws = render::hair_commands(loaded, meshes->hairs);
    draws.insert(draws.end(), hair_draws.begin(), hair_draws.end());
    Shown now{size,
              loaded.build,
              offscreen->color.gl_name(),
              offscreen->mask.gl_name(),
              cam.view_projection(),
              cam.eye(),
              std::move(draws),
              loaded.selection,
              loaded.world,
              deformed_key};
    if (!shown || !same_view(*shown, now)) {
        shown.reset();
        scene_render::draw::FrameSettings frame;
        frame.view_projection = now.view_projection;
        frame.clear_color = render::clear_color;
        frame.camera_position = now.eye;
        frame.light_direction = scene_render::draw::front_light_direction;
        frame.light_color = {1.0f, 0.98f, 0.9f};
        frame.ambient_strength = 0.3f;
        frame.fog_density = 0;
        frame.fog_color = {0.1f, 0.1f, 0.12f};
        auto encoder = gpu->device.create_command_encoder();
        renderer.prepare(frame, now.draws);
        renderer.shadow_pass(encoder, now.draws);
        renderer.scene_pass(encoder, frame, now.draws);
        renderer.transparent_pass(encoder, now.draws);
        renderer.post_pass(encoder, offscreen->color_view);
        render::mask_pass(gpu->device, gpu->queue, mask, encoder, *offscreen, loaded);
        auto commands = encoder.finish();
        // Nothing of the frame ran: its renderer would take its shadow map for drawn, so it goes.
        if (!commands || !gpu->queue.submit(std::move(*commands))) {
            meshes.reset();
            return;
        }
        shown = std::move(now);
        shown_version = gui::new_paint_version();
    }

    std::shared_ptr<render::Blit> shared = blit;
    const std::uint32_t color = offscreen->color.gl_name(), mask_texture = offscreen->mask.gl_name();
    const std::uint64_t version = shown_version;
    ui.paint_callback(
        area,
        [shared, color, mask_texture, version](const gui::PaintInfo& info) {
            shared->paint(info, color, mask_texture, version);
        },
        version);
    draw_overlays(ui, area, gizmo);
}

void SceneEditor::draw_overlays(gui::Ui& ui, const gui::Rect& area, const std::optional<viewport::Gizmo>& gizmo) {
    ImDrawList* painter = ui.painter();
    painter->PushClipRect(area.min, area.max, true);
    const viewport::Rect rect = rect_of(area);
    const auto vp = loaded.camera.view_projection();
    auto at = [&](const viewport::Vec3& p) { return viewport::project(vp, rect, p); };
    auto im = [](const Point& p) { return ImVec2(p[0], p[1]); };

    // Joints and bones of the rigs the selection belongs to.
    std::vector<std::size_t> tops;
    for (std::size_t s : loaded.selection) {
        std::size_t top = s;
        for (std::size_t guard = 0; guard < loaded.parents.size() && loaded.parents[top]; ++guard) top = *loaded.parents[top];
        tops.push_back(top);
    }
    bool any_joint = std::find(loaded.rotate_rebuild.begin(), loaded.rotate_rebuild.end(), true) != loaded.rotate_rebuild.end();
    if (!tops.empty() && any_joint) {
        for (std::size_t k = 0; k < loaded.names.size(); ++k) {
            if (!loaded.rotate_rebuild[k]) continue;
            std::size_t top = k;
            for (std::size_t guard = 0; guard < loaded.parents.size() && loaded.parents[top]; ++guard) top = *loaded.parents[top];
            if (std::find(tops.begin(), tops.end(), top) == tops.end()) continue;
            const auto& m = loaded.world[k];
            auto p = at({m.at(3, 0), m.at(3, 1), m.at(3, 2)});
            if (!p) continue;
            painter->AddCircleFilled(im(*p), 2.5f, joint_colour);
            if (auto parent = loaded.parents[k]; parent && loaded.rotate_rebuild[*parent]) {
                const auto& pm = loaded.world[*parent];
                if (auto q = at({pm.at(3, 0), pm.at(3, 1), pm.at(3, 2)})) painter->AddLine(im(*q), im(*p), joint_colour, 1.5f);
            }
        }
    }

    if (gizmo) {
        if (auto o = at(gizmo->origin)) {
            for (int a = 0; a < 3; ++a) {
                if (gizmo_mode == GizmoMode::Rotate) {
                    for (const auto& line : viewport::arc_screen(vp, rect, loaded.camera, *gizmo, a)) {
                        std::vector<ImVec2> points;
                        for (const auto& p : line) points.push_back(im(p));
                        painter->AddPolyline(points.data(), static_cast<int>(points.size()), axis_colours[a], 0, 2.5f);
                    }
                    continue;
                }
                auto e = at(gizmo->ends[a]);
                if (!e) continue;
                painter->AddLine(im(*o), im(*e), axis_colours[a], 2.5f);
                if (gizmo_mode == GizmoMode::Scale)
                    painter->AddRectFilled({(*e)[0] - 3.5f, (*e)[1] - 3.5f}, {(*e)[0] + 3.5f, (*e)[1] + 3.5f}, axis_colours[a]);
            }
        }
    }
    painter->PopClipRect();
}

} // namespace scene_editor
