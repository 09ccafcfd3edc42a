// One frame of the Scene tool's 3D view: gizmo keys, the toolbar rows, the clip preview, the image
// rectangle with gizmo drags, picking and pointer, keyboard and gamepad navigation, the renderer's
// passes and the mask into the offscreen target, the blit and the overlays.
#include "scene/scene_tool/editor.h"

#include "platform/gui/number_field.h"
#include "platform/gui/toolkit.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "platform/gui/renderer.h"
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

// The fingerprint of the frame's draws, and whether one holds a number that is not one (which
// never compares equal, so such a view renders every frame).
std::pair<std::uint64_t, bool> fingerprint_of(std::span<const render::DrawCommand> draws) {
    std::uint64_t h = 0;
    bool unordered = false;
    for (const auto& d : draws) {
        h = scene_render::instances::fold(h, d);
        for (const float v : d.model.m) unordered |= std::isnan(v);
        for (const float c : d.material.color) unordered |= std::isnan(c);
    }
    return {h, unordered};
}

} // namespace

bool operator==(const Picture::Shown& a, const Picture::Shown& b) {
    return a.size == b.size && a.build == b.build && a.color == b.color && a.mask == b.mask &&
           a.view_projection == b.view_projection && a.eye == b.eye && !a.unordered && !b.unordered &&
           a.draws == b.draws && a.fingerprint == b.fingerprint && a.selection == b.selection &&
           a.masked == b.masked && a.deformed == b.deformed;
}

namespace {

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
        if (ImGui::Selectable(modes[i], static_cast<int>(gizmo.mode) == i, 0, ImGui::CalcTextSize(modes[i])))
            gizmo.mode = static_cast<GizmoMode>(i);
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
    gui::drag_float("##scene_speed", &cam.speed, 0.05f, 0.05f, 100.0f, "%.2f");
    if (host.offers_preview) {
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        ImGui::SameLine();
        ImGui::BeginDisabled(!file());
        if (ImGui::Button("▶ Preview") && file()) host.preview_request = *file();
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
    gui::drag_float("##walk_eyes", &settings.walk_eye_height, 0.01f, 0.05f, 5.0f, "%.2f");
    ImGui::SameLine();
    ImGui::TextUnformatted("Radius");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    gui::drag_float("##walk_radius", &settings.walk_radius, 0.01f, 0.05f, 2.0f, "%.2f");
    ImGui::SameLine();
    ImGui::TextUnformatted("Step");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60);
    gui::drag_float("##walk_step", &settings.walk_step_height, 0.01f, 0.0f, 2.0f, "%.2f");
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
    bool known = preview.chosen && *preview.chosen < clips.size();
    ImGui::SetNextItemWidth(90);
    if (ImGui::BeginCombo("##scene_editor_clip", gui::display_text(known ? clips[*preview.chosen].name : std::string("(no clip)")).c_str())) {
        if (ImGui::Selectable("(no clip)", !preview.chosen)) preview.chosen.reset();
        for (std::size_t i = 0; i < clips.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(gui::display_text(clips[i].name).c_str(), preview.chosen == i)) preview.chosen = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    known = preview.chosen && *preview.chosen < clips.size();
    if (!known) return;
    const auto& clip = clips[*preview.chosen];
    float duration = clip.duration_seconds();
    ImGui::SameLine();
    if (ImGui::Button(preview.playing ? "⏸" : "▶")) preview.playing = !preview.playing;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    gui::slider_float("##scene_clip_time", &preview.time, 0.0f, std::max(duration, 1.1920929e-7f), "");
    ImGui::SameLine();
    ImGui::Text("%.2f / %.2fs", preview.time, duration);
    if (duration > 0 && preview.playing) preview.time = std::fmod(preview.time + stable_dt(), duration);

    auto sampled = clip.sample(preview.time);
    const auto transforms = loaded.transform_list();
    const auto poses = loaded.pose_list();
    animation::Rig rig{loaded.names(), transforms, poses, loaded.parents};
    auto posed_world = animation::pose(rig, sampled);
    std::pair<std::size_t, float> key{*preview.chosen, preview.time};
    if (!preview.deformed || preview.deformed->first != key.first ||
        !(preview.deformed->second == key.second)) {
        preview.deformed = key;
        if (picture.meshes && picture.meshes->renderer && loaded.scene) {
            std::vector<std::size_t> registered;
            for (const auto& part : picture.meshes->parts)
                registered.push_back(part.object);
            std::unique_ptr<bool[]> skinned(new bool[loaded.skinned.size()]);
            for (std::size_t i = 0; i < loaded.skinned.size(); ++i) skinned[i] = loaded.skinned[i];
            animation::DeformTargets targets{loaded.names(), std::span(skinned.get(), loaded.skinned.size()), registered};
            render::RendererUpdater updater(*picture.meshes->renderer, picture.meshes->parts);
            animation::deform(targets, &*loaded.scene, clip.name, clip.sample_morph_weights(preview.time),
                              preview.time, updater);
        }
    }
    // After the deform, which makes the objects again: the pose goes into them.
    loaded.pose_world(std::move(posed_world));
}

// What every step of the view's frame reads: the image rectangle, its response, its size in pixels
// and the pointer.
struct SceneEditor::ViewFrame {
    gui::Rect area;
    viewport::Rect rect;
    gui::Response response;
    float pixels_per_point = 1;
    std::array<std::uint32_t, 2> size{};
    std::optional<Point> pointer;
    bool typing = false;
};

void SceneEditor::view_hidden() {
    picture.offscreen.reset();
    ++picture.targets;
    if (picture.meshes && picture.meshes->renderer) picture.meshes->renderer->release_targets();
    picture.blit->release();
}

void SceneEditor::viewport_content(gui::Ui& ui) {
    poll_open();
    if (opening) {
        opening_note(ui);
        return;
    }
    // Whether a text field had the keyboard as the frame came here, before the toolbar's fields.
    const bool typing = gui::text_field_typing();
    if (!typing) gizmo_keys(ui);
    viewport_toolbar(ui);
    if (loaded.camera.navigation == camera::Navigation::Walk) walk_toolbar(ui);
    animation_toolbar(ui);
    const std::optional<ViewFrame> frame = view_frame(ui, typing);
    if (!frame) return;
    const std::optional<viewport::Gizmo> handles = gizmo_handles();
    apply_gizmo_drag(*frame, handles);
    pointer_camera(*frame);
    pick_on_click(*frame, handles);
    viewport_navigation(*frame, ui.input());
    gamepad_navigation();
    render_view(ui, *frame, handles);
}

// The gizmo keys are the viewport's shortcuts: under the pointer only.
void SceneEditor::gizmo_keys(gui::Ui& ui) {
    if (!ui.is_pointer_over()) return;
    const gui::Input& input = ui.input();
    if (pressed_plain(input, gui::Key::Num1)) gizmo.mode = GizmoMode::Move;
    if (pressed_plain(input, gui::Key::Num2)) gizmo.mode = GizmoMode::Rotate;
    if (pressed_plain(input, gui::Key::Num3)) gizmo.mode = GizmoMode::Scale;
}

// The rest of the pane, sensing clicks and drags; none when it is too small to show anything.
std::optional<SceneEditor::ViewFrame> SceneEditor::view_frame(gui::Ui& ui, bool typing) {
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (avail.x < 1 || avail.y < 1) return std::nullopt;
    ViewFrame frame;
    frame.typing = typing;
    frame.area = {cursor, {cursor.x + avail.x, cursor.y + avail.y}};
    ImGui::Dummy(avail);
    frame.response = ui.interact(frame.area, ui.make_id("scene_view"), gui::Sense::ClickAndDrag);
    const ImGuiIO& io = ImGui::GetIO();
    frame.pixels_per_point = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    auto pixels = [&](float points) {
        double v = std::round(static_cast<double>(points) * frame.pixels_per_point);
        return static_cast<std::uint32_t>(std::clamp(v, 1.0, 4294967295.0));
    };
    frame.size = {pixels(avail.x), pixels(avail.y)};
    loaded.camera.size = {static_cast<float>(frame.size[0]), static_cast<float>(frame.size[1])};
    frame.rect = rect_of(frame.area);
    if (ImGui::IsMousePosValid()) frame.pointer = Point{io.MousePos.x, io.MousePos.y};
    return frame;
}

// At the primary selection, when it is authored in the root document.
std::optional<viewport::Gizmo> SceneEditor::gizmo_handles() const {
    if (loaded.selection.empty()) return std::nullopt;
    const std::size_t primary = loaded.selection.back();
    if (primary >= loaded.root_object_index.size() || !loaded.root_object_index[primary]) return std::nullopt;
    return viewport::gizmo_axes(loaded, primary, static_cast<viewport::Mode>(gizmo.mode));
}

// A drag that starts on a handle edits the selection's transforms in the root, one undo step from
// press to release; a joint's rotation is built again once it ends, so its skin follows.
void SceneEditor::apply_gizmo_drag(const ViewFrame& frame, const std::optional<viewport::Gizmo>& handles) {
    const auto mode = static_cast<viewport::Mode>(gizmo.mode);
    const ImGuiIO& io = ImGui::GetIO();
    const bool joint_rotating =
        gizmo.mode == GizmoMode::Rotate && gizmo.drag_axis &&
        std::any_of(loaded.selection.begin(), loaded.selection.end(), [&](std::size_t i) {
            return i < loaded.rotate_rebuild.size() && loaded.rotate_rebuild[i];
        });
    const bool primary_down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    if (frame.response.drag_started && primary_down) {
        gizmo.drag_axis.reset();
        if (handles && frame.pointer) {
            // The press position is where the drag began.
            Point pressed{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
            gizmo.drag_axis = viewport::gizmo_axis_at(loaded.camera, frame.rect, *handles, mode, pressed);
        }
    }
    if (!frame.response.dragged) {
        gizmo.drag_axis.reset();
    } else if (handles && gizmo.drag_axis && frame.pointer) {
        if (edit_in_place([&](game_mesh::Document& edited) {
                return viewport::drag_gizmo(loaded, edited, frame.rect, *handles, mode, *gizmo.drag_axis,
                                            *frame.pointer, {io.MouseDelta.x, io.MouseDelta.y});
            }))
            loaded.recompute_world_of(loaded.selection);
    } else if (!primary_down) {
        gizmo.drag_axis.reset();
    }
    if (session.document().step_held() != gizmo.drag_axis.has_value())
        session.with_document([&](auto& d) { d.hold_step(gizmo.drag_axis.has_value()); });
    if (joint_rotating && !gizmo.drag_axis) rebuild_from_root_scene();
}

// A drag that holds no handle orbits (primary button) or looks about the eye (secondary); the
// wheel zooms towards the pointer.
void SceneEditor::pointer_camera(const ViewFrame& frame) {
    auto& cam = loaded.camera;
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 d{io.MouseDelta.x * frame.pixels_per_point, io.MouseDelta.y * frame.pixels_per_point};
    if (!gizmo.drag_axis && frame.response.dragged && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        cam.yaw -= 0.006f * d.x;
        cam.pitch = std::clamp(cam.pitch + 0.006f * d.y, -1.5f, 1.5f);
    }
    if (frame.response.dragged && ImGui::IsMouseDown(ImGuiMouseButton_Right))
        turn_about_eye(cam, 0.006f * d.x, 0.006f * d.y);
    if (frame.response.hovered && cam.navigation == camera::Navigation::Fly && io.MouseWheel != 0) {
        float s = io.MouseWheel * gui::points_per_wheel_step;
        if (frame.pointer) {
            auto dc = viewport::device_coordinates(frame.rect, *frame.pointer);
            cam.zoom_towards(0.02f * s, dc[0], dc[1]);
        } else {
            cam.distance = std::max(cam.distance * std::exp2(-0.002f * s), 0.1f);
        }
    }
}

// A click selects what it hits, unless it is on a gizmo handle.
void SceneEditor::pick_on_click(const ViewFrame& frame, const std::optional<viewport::Gizmo>& handles) {
    if (!frame.response.clicked || !frame.pointer) return;
    const auto mode = static_cast<viewport::Mode>(gizmo.mode);
    if (handles && viewport::gizmo_axis_at(loaded.camera, frame.rect, *handles, mode, *frame.pointer)) return;
    auto dc = viewport::device_coordinates(frame.rect, *frame.pointer);
    loaded.select(viewport::pick(loaded, loaded.camera.pick_ray(dc[0], dc[1])), ImGui::GetIO().KeyCtrl);
}

// The held movement keys, while the view is hovered and no text field types: W/S, D/A, E/Q, Shift
// faster; Space jumps in Walk mode.
void SceneEditor::viewport_navigation(const ViewFrame& frame, const gui::Input& input) {
    track_physical_keys(camera_input.held_keys, input);
    if (!frame.response.hovered || frame.typing) return;
    auto& cam = loaded.camera;
    const ImGuiIO& io = ImGui::GetIO();
    const float dt = stable_dt();
    const bool fast = io.KeyShift && !io.KeyAlt && !io.KeyCtrl && !io.KeySuper;
    auto held = [&](gui::Key k) { return camera_input.held_keys.contains(k) ? 1.0f : 0.0f; };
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

// Pushing the left stick up moves forward in both modes; the right stick looks about the eye.
void SceneEditor::gamepad_navigation() {
    auto& cam = loaded.camera;
    const settings::Settings walk_settings = settings;
    auto& controls = camera_input.controls;
    controls.update();
    if (controls.gamepads().empty()) return;
    const auto& bindings = camera_input.bindings;
    auto move = controls.stick(bindings, PadAction::Move);
    auto look = controls.stick(bindings, PadAction::Look);
    float rise = controls.axis(bindings, PadAction::Vertical);
    auto sprint = controls.button(bindings, PadAction::Sprint);
    auto jump = controls.button(bindings, PadAction::Jump);
    controls.end_frame();
    const float dt = stable_dt();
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

// Renders the scene into the offscreen target when what it shows changed, blits it into the pane
// and paints the overlays over it.
void SceneEditor::render_view(gui::Ui& ui, const ViewFrame& frame,
                              const std::optional<viewport::Gizmo>& handles) {
    const gui::Rect& area = frame.area;
    if (!picture.gpu) {
        ui.painter()->AddText({area.min.x + 8, area.min.y + 8}, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                              "No GPU: the view cannot be drawn.");
        return;
    }
    const GpuTarget& gpu = *picture.gpu;
    // Until the first scene the picture is one flat colour; the renderer is built for the first
    // frame that may draw something, exactly as it would have been built on the first frame.
    if (!picture.meshes && !loaded.scene && loaded.geometry.empty()) {
        if (picture.blank_version == 0) picture.blank_version = gui::new_paint_version();
        ui.paint_callback(area, render::paint_blank, picture.blank_version);
        draw_overlays(ui, area, handles);
        return;
    }
    // While the program's warmers compile what the view's passes need, drawing them would compile
    // them again here, holding the frame for hundreds of milliseconds: the view stays one flat
    // colour, with its overlays, until they are done (their end wakes it).
    if (!picture.meshes && picture.warm_wait.waits(gpu.device, {render::view_warm, gui::image_draw_warm})) {
        if (picture.blank_version == 0) picture.blank_version = gui::new_paint_version();
        ui.paint_callback(area, render::paint_blank, picture.blank_version);
        draw_overlays(ui, area, handles);
        return;
    }
    const auto& size = frame.size;
    if (!picture.offscreen || picture.offscreen->size != size) {
        picture.offscreen = render::Offscreen::create(gpu.device, gpu.format, size);
        ++picture.targets;
        if (!picture.offscreen) return;
    }
    bool just_registered = false;
    if (!picture.meshes || picture.meshes->build != loaded.build) {
        // A large scene that is no rebuild of the one shown arrives in a frame of its own (taking
        // an opened file's record is work enough for one), is registered in the next and drawn
        // from the one after.
        const bool fresh = !picture.meshes || loaded.previous_build == 0 || loaded.previous_build != picture.meshes->build;
        if (fresh && loaded.names().size() >= render::draw_next_frame_objects && picture.arrived != loaded.build) {
            picture.arrived = loaded.build;
            if (picture.blank_version == 0) picture.blank_version = gui::new_paint_version();
            ui.paint_callback(area, render::paint_blank, picture.blank_version);
            return;
        }
        const bool registered = !picture.meshes || !render::carry_scene(*picture.meshes, loaded);
        if (registered)
            // The renderer shown so far takes the new scene: its shaders are not made again.
            picture.meshes = render::register_scene(
                gpu.device, gpu.queue, gpu.format, loaded, {size[0], size[1]},
                picture.meshes ? std::exchange(picture.meshes->renderer, std::nullopt) : std::nullopt);
        ++picture.targets;
        just_registered = registered;
        // Uploading a large scene and drawing it would not fit one frame: this frame uploads it and
        // makes the renderer's targets, the next one draws.
        if (registered && picture.meshes && picture.meshes->renderer && loaded.names().size() >= render::draw_next_frame_objects) {
            picture.meshes->renderer->make_lit_ready();
            if (picture.blank_version == 0) picture.blank_version = gui::new_paint_version();
            ui.paint_callback(area, render::paint_blank, picture.blank_version);
            return;
        }
    }
    if (!picture.meshes || !picture.meshes->renderer) return;
    auto& renderer = *picture.meshes->renderer;
    renderer.resize({size[0], size[1]});
    const auto& cam = loaded.camera;
    render::face_hair_to_camera(*picture.meshes, cam);
    // What the camera sees, nearest first, as far as the frame's budget goes: only those draws are
    // kept.
    auto draws = render::draw_commands(loaded, picture.meshes->parts);
    auto hair_draws = render::hair_commands(loaded, picture.meshes->hairs);
    draws.insert(draws.end(), hair_draws.begin(), hair_draws.end());
    auto budgeted = render::within_budget(renderer, std::move(draws), cam.view_projection(), cam.eye());
    picture.budget_note = render::budget_note(budgeted);
    // A scene just uploaded whose frame draws much of the budget is drawn from the next frame: the
    // two would not fit one.
    if (just_registered && budgeted.triangles > render::frame_triangle_budget / 2) {
        if (picture.blank_version == 0) picture.blank_version = gui::new_paint_version();
        ui.paint_callback(area, render::paint_blank, picture.blank_version);
        return;
    }
    const auto& frame_draws = budgeted.draws;
    const auto [fingerprint, unordered] = fingerprint_of(frame_draws);
    base::DerivedKey<Picture::Shown> now{picture.targets,
                                         {size, loaded.build, picture.offscreen->color.gl_name(),
                                          picture.offscreen->mask.gl_name(), cam.view_projection(), cam.eye(),
                                          frame_draws.size(), fingerprint, unordered, loaded.selection,
                                          render::masked_parts(loaded), preview.deformed}};
    // Made, the image keeps the key moved in; `shown` is read before that.
    const Picture::Shown& shown = now.view;
    const bool rendered = picture.shown.try_get(std::move(now), [&]() -> std::optional<std::uint64_t> {
        scene_render::draw::FrameSettings settings_of_frame;
        settings_of_frame.view_projection = shown.view_projection;
        settings_of_frame.clear_color = render::clear_color;
        settings_of_frame.camera_position = shown.eye;
        settings_of_frame.light_direction = scene_render::draw::front_light_direction;
        settings_of_frame.light_color = {1.0f, 0.98f, 0.9f};
        settings_of_frame.ambient_strength = 0.3f;
        settings_of_frame.fog_density = 0;
        settings_of_frame.fog_color = {0.1f, 0.1f, 0.12f};
        auto encoder = gpu.device.create_command_encoder();
        renderer.prepare(settings_of_frame, frame_draws);
        renderer.shadow_pass(encoder, frame_draws);
        renderer.scene_pass(encoder, settings_of_frame, frame_draws);
        renderer.transparent_pass(encoder, frame_draws);
        renderer.post_pass(encoder, picture.offscreen->color_view);
        render::mask_pass(gpu.device, gpu.queue, picture.mask, encoder, *picture.offscreen, loaded);
        auto commands = encoder.finish();
        if (!commands || !gpu.queue.submit(std::move(*commands))) return std::nullopt;
        picture.shown_version = gui::new_paint_version();
        return picture.shown_version;
    }) != nullptr;
    // Nothing of the frame ran: its renderer would take its shadow map for drawn, so it goes.
    if (!rendered) {
        picture.meshes.reset();
        ++picture.targets;
        return;
    }

    std::shared_ptr<render::Blit> shared = picture.blit;
    const std::uint32_t color = picture.offscreen->color.gl_name(),
                        mask_texture = picture.offscreen->mask.gl_name();
    const std::uint64_t version = picture.shown_version;
    ui.paint_callback(
        area,
        [shared, color, mask_texture, version](const gui::PaintInfo& info) {
            shared->paint(info, color, mask_texture, version);
        },
        version);
    draw_overlays(ui, area, handles);
    if (!picture.budget_note.empty()) {
        // What the frame leaves out is said where it is left out.
        ImDrawList* painter = ui.painter();
        const char* note = picture.budget_note.c_str();
        const ImVec2 extent = ImGui::CalcTextSize(note);
        const ImVec2 at{area.min.x + 8, area.max.y - extent.y - 8};
        painter->PushClipRect(area.min, area.max, true);
        painter->AddRectFilled({at.x - 4, at.y - 2}, {at.x + extent.x + 4, at.y + extent.y + 2}, IM_COL32(0, 0, 0, 170), 3);
        painter->AddText(at, IM_COL32(255, 220, 120, 255), note);
        painter->PopClipRect();
    }
}

void SceneEditor::draw_overlays(gui::Ui& ui, const gui::Rect& area,
                                const std::optional<viewport::Gizmo>& handles) {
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
        for (std::size_t k = 0; k < loaded.names().size(); ++k) {
            if (!loaded.rotate_rebuild[k]) continue;
            std::size_t top = k;
            for (std::size_t guard = 0; guard < loaded.parents.size() && loaded.parents[top]; ++guard) top = *loaded.parents[top];
            if (std::find(tops.begin(), tops.end(), top) == tops.end()) continue;
            const auto& m = loaded.world_of(k);
            auto p = at({m.at(3, 0), m.at(3, 1), m.at(3, 2)});
            if (!p) continue;
            painter->AddCircleFilled(im(*p), 2.5f, joint_colour);
            if (auto parent = loaded.parents[k]; parent && loaded.rotate_rebuild[*parent]) {
                const auto& pm = loaded.world_of(*parent);
                if (auto q = at({pm.at(3, 0), pm.at(3, 1), pm.at(3, 2)})) painter->AddLine(im(*q), im(*p), joint_colour, 1.5f);
            }
        }
    }

    if (handles) {
        if (auto o = at(handles->origin)) {
            for (int a = 0; a < 3; ++a) {
                if (gizmo.mode == GizmoMode::Rotate) {
                    for (const auto& line : viewport::arc_screen(vp, rect, loaded.camera, *handles, a)) {
                        std::vector<ImVec2> points;
                        for (const auto& p : line) points.push_back(im(p));
                        painter->AddPolyline(points.data(), static_cast<int>(points.size()), axis_colours[a], 0, 2.5f);
                    }
                    continue;
                }
                auto e = at(handles->ends[a]);
                if (!e) continue;
                painter->AddLine(im(*o), im(*e), axis_colours[a], 2.5f);
                if (gizmo.mode == GizmoMode::Scale)
                    painter->AddRectFilled({(*e)[0] - 3.5f, (*e)[1] - 3.5f}, {(*e)[0] + 3.5f, (*e)[1] + 3.5f}, axis_colours[a]);
            }
        }
    }
    painter->PopClipRect();
}

} // namespace scene_editor
