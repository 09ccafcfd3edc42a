/*
 * Turns camera matrices, a screen rectangle and a loaded scene into gizmo handles, drags and
 * picks, drawing nothing itself. gizmo_axes builds a Gizmo in world space, arc_screen and project
 * bring it to the screen, gizmo_axis_at measures the pointer against it, and drag_gizmo maps the
 * pointer's movement back onto the selected objects. A drag needs a Gizmo made for the same mode,
 * since the axes for scaling differ from the others. pick works in world space, narrowing by boxes
 * before it tests triangles. No state is kept here between calls.
 */
#include "scene/scene_editor/viewport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mesh/evaluator/matrices.h"
#include "scene/collision/vector.h"
#include "scene/scene_editor/scene.h"

namespace scene_editor::viewport {

namespace {

using collision::cross;
using collision::dot;
using collision::length;
using collision::normalise;
using collision::operator+;
using collision::operator-;
using collision::operator*;

constexpr float epsilon = 1.1920929e-7f;
constexpr float big = 3.4028235e38f;
constexpr float hit_distance = 6.0f;

Vec3 translation_of(const matrix4::Matrix4& m) { return {m.at(3, 0), m.at(3, 1), m.at(3, 2)}; }

// Projects p onto the line through a and b and clamps the result to the segment. With a (0, 0), b
// (10, 0) and p (13, 4), t is 1.3, clamped to 1, and the distance is that to b, 5.
float segment_distance(const Point& p, const Point& a, const Point& b) {
    Point s{b[0] - a[0], b[1] - a[1]};
    float len2 = s[0] * s[0] + s[1] * s[1];
    if (len2 <= epsilon) return std::hypot(p[0] - a[0], p[1] - a[1]);
    float t = std::clamp(((p[0] - a[0]) * s[0] + (p[1] - a[1]) * s[1]) / len2, 0.0f, 1.0f);
    return std::hypot(p[0] - (a[0] + t * s[0]), p[1] - (a[1] + t * s[1]));
}

game_mesh::Rotor reverse(const game_mesh::Rotor& r) { return {r.s, -r.xy, -r.xz, -r.yz}; }

} // namespace

std::optional<Point> project(const matrix4::Matrix4& vp, const Rect& rect, const Vec3& p) {
    auto c = vp.project(p);
    // Written as a negation so that a NaN is turned away together with points at or behind the
    // eye, before the divisions by c[3].
    if (!(c[3] > 0)) return std::nullopt;
    float w = rect.max[0] - rect.min[0], h = rect.max[1] - rect.min[1];
    return Point{rect.min[0] + (c[0] / c[3] * 0.5f + 0.5f) * w, rect.min[1] + (c[1] / c[3] * -0.5f + 0.5f) * h};
}

Point device_coordinates(const Rect& rect, const Point& pointer) {
    float w = rect.max[0] - rect.min[0], h = rect.max[1] - rect.min[1];
    return {(pointer[0] - rect.min[0]) / w * 2 - 1, (pointer[1] - rect.min[1]) / h * -2 + 1};
}

std::array<Vec3, 3> frame_directions(const matrix4::Matrix4& primary, const matrix4::Matrix4& fallback) {
    std::array<Vec3, 3> out;
    for (int k = 0; k < 3; ++k) {
        Vec3 d{primary.at(k, 0), primary.at(k, 1), primary.at(k, 2)};
        if (dot(d, d) <= epsilon) d = {fallback.at(k, 0), fallback.at(k, 1), fallback.at(k, 2)};
        out[k] = normalise(d);
    }
    return out;
}

Gizmo gizmo_axes(const Loaded& loaded, std::size_t object, Mode mode) {
    Gizmo g;
    const auto& world = loaded.world_of(object);
    g.origin = translation_of(world);
    auto parent = loaded.parents[object];
    matrix4::Matrix4 frame = parent && *parent < loaded.world_count() ? loaded.world_of(*parent) : matrix4::Matrix4::identity();
    // Moves and turns are applied in the parent's frame, so their handles follow it; scale acts
    // along the object's own axes.
    g.axes = frame_directions(mode == Mode::Scale ? world : frame, frame);
    // Growing with the distance to the eye keeps the handles about equally long on screen: an
    // origin 10 units away gets handles 1.2 long.
    g.size = 0.12f * length(g.origin - loaded.camera.eye());
    for (int k = 0; k < 3; ++k) g.ends[k] = g.origin + g.axes[k] * g.size;
    return g;
}

std::vector<std::vector<Point>> arc_screen(const matrix4::Matrix4& vp, const Rect& rect, const camera::Camera& camera,
                                           const Gizmo& gizmo, int axis) {
    const Vec3 u = gizmo.axes[(axis + 1) % 3], v = gizmo.axes[(axis + 2) % 3];
    const Vec3 eye = camera.eye();
    std::vector<std::vector<Point>> lines(1);
    for (int i = 0; i <= 48; ++i) {
        float theta = static_cast<float>(i) * 2 * std::numbers::pi_v<float> / 48;
        Vec3 p = gizmo.origin + (u * std::cos(theta) + v * std::sin(theta)) * gizmo.size;
        std::optional<Point> screen;
        // Keeps the part of the ring whose outward direction faces the eye, as if it lay on a
        // solid ball.
        if (dot(p - gizmo.origin, eye - p) > 0) screen = project(vp, rect, p);
        if (screen) {
            lines.back().push_back(*screen);
        } else {
            // A hidden sample starts a new piece, so no line bridges the gap; the empty pieces
            // this leaves are erased below.
            lines.emplace_back();
        }
    }
    std::erase_if(lines, [](const auto& l) { return l.size() < 2; });
    return lines;
}

std::optional<int> gizmo_axis_at(const camera::Camera& camera, const Rect& rect, const Gizmo& gizmo, Mode mode,
                                 const Point& pointer) {
    const auto vp = camera.view_projection();
    auto o = project(vp, rect, gizmo.origin);
    if (!o) return std::nullopt;
    std::optional<int> best;
    float best_distance = big;
    for (int a = 0; a < 3; ++a) {
        float d = big;
        if (mode == Mode::Rotate) {
            for (const auto& line : arc_screen(vp, rect, camera, gizmo, a)) {
                for (std::size_t i = 0; i + 1 < line.size(); ++i) d = std::min(d, segment_distance(pointer, line[i], line[i + 1]));
            }
        } else {
            auto e = project(vp, rect, gizmo.ends[a]);
            if (!e) continue;
            d = segment_distance(pointer, *o, *e);
        }
        if (d <= hit_distance && d < best_distance) {
            best = a;
            best_distance = d;
        }
    }
    return best;
}

bool drag_gizmo(Loaded& loaded, game_mesh::Document& edited, const Rect& rect, const Gizmo& gizmo, Mode mode,
                int axis, const Point& pointer, const Point& delta) {
    const auto vp = loaded.camera.view_projection();
    auto o = project(vp, rect, gizmo.origin);
    if (!o) return false;
    float angle = 0, amount = 0;
    if (mode == Mode::Rotate) {
        const float pi = std::numbers::pi_v<float>;
        float a1 = std::atan2(pointer[1] - (*o)[1], pointer[0] - (*o)[0]);
        float a0 = std::atan2(pointer[1] - delta[1] - (*o)[1], pointer[0] - delta[0] - (*o)[0]);
        // Wraps the difference to between -pi and pi, so crossing the cut of atan2 makes no full
        // turn: from 3.1 to -3.1 the raw difference is -6.2, and diff ends as about 0.083.
        float diff = std::fmod(a1 - a0 + pi, 2 * pi);
        if (diff < 0) diff += 2 * pi;
        diff -= pi;
        float sign = dot(gizmo.axes[axis], loaded.camera.eye() - gizmo.origin) >= 0 ? 1.0f : -1.0f;
        // Screen y points down, so a growing angle is clockwise on screen. That is a negative turn
        // about an axis pointing at the viewer and a positive one about an axis pointing away.
        angle = -diff * sign;
        if (angle == 0) return false;
    } else {
        auto e = project(vp, rect, gizmo.ends[axis]);
        if (!e) return false;
        Point s{(*e)[0] - (*o)[0], (*e)[1] - (*o)[1]};
        float len2 = s[0] * s[0] + s[1] * s[1];
        if (len2 <= epsilon) return false;
        // Takes the part of the movement along the handle and turns it into world length. A handle
        // of size 1.2 that is 60 points long on screen, dragged 30 points along itself, gives 30 *
        // 60 * 1.2 / 3600 = 0.6.
        amount = (delta[0] * s[0] + delta[1] * s[1]) * gizmo.size / len2;
        if (amount == 0) return false;
    }
    const std::size_t authored = edited.scenes.empty() ? 0 : edited.scenes.front().objects.size();
    for (std::size_t i : loaded.selection) {
        // The selection may hold objects with no index in the root, or with one past the objects
        // of the edited scene; these are passed over.
        if (i >= loaded.root_object_index.size() || !loaded.root_object_index[i]) continue;
        if (*loaded.root_object_index[i] >= authored) continue;
        game_mesh::Transform t = loaded.transform_of(i);
        if (mode == Mode::Move) {
            t.translation[axis] += amount;
        } else if (mode == Mode::Scale) {
            // The drag is relative to the handle: 0.6 on a size of 1.2 multiplies the scale by
            // 1.5. The floor of 0.01 keeps a long backward drag from reaching zero or flipping the
            // sign.
            t.scale[axis] *= std::max(amount / gizmo.size + 1, 0.01f);
        } else {
            float c = std::cos(angle / 2), s = std::sin(angle / 2);
            game_mesh::Rotor inc{c, 0, 0, 0};
            if (axis == 0) inc.yz = s;
            // The xz plane turns from x to z, against the positive sense about y, hence the minus.
            if (axis == 1) inc.xz = -s;
            if (axis == 2) inc.xy = s;
            if (loaded.rotate_rebuild[i]) {
                // Leaves t.rotation alone and solves for the pose: for a unit rotor, t.rotation
                // times the new pose equals inc times t.rotation times the old pose, so the turn
                // is still made in the parent's frame.
                const game_mesh::Rotor pose = reverse(t.rotation) * inc * t.rotation * loaded.pose_of(i);
                loaded.set_pose(edited, i, pose);
                continue;
            }
            t.rotation = inc * t.rotation;
        }
        loaded.set_transform(edited, i, t);
    }
    return true;
}

std::optional<float> ray_triangle(const camera::Ray& ray, const Vec3& c0, const Vec3& c1, const Vec3& c2) {
    Vec3 e1 = c1 - c0, e2 = c2 - c0;
    Vec3 p = cross(ray.direction, e2);
    float det = dot(e1, p);
    // Compared by absolute value, so both faces count; a ray in the triangle's plane or a triangle
    // without area is turned away before the division.
    if (std::fabs(det) <= epsilon) return std::nullopt;
    float inv = 1 / det;
    Vec3 s = ray.origin - c0;
    float u = dot(s, p) * inv;
    if (!(u >= 0 && u <= 1)) return std::nullopt;
    Vec3 q = cross(s, e1);
    float v = dot(ray.direction, q) * inv;
    if (v < 0 || u + v > 1) return std::nullopt;
    float t = dot(e2, q) * inv;
    if (!(t >= 0)) return std::nullopt;
    return t;
}

namespace {

// Where the ray enters and leaves the box (the entry may lie behind the origin); none when it
// misses it or the box lies wholly behind.
std::optional<std::pair<float, float>> ray_box(const camera::Ray& ray, const Vec3& min, const Vec3& max) {
    // Intersects the stretches of the ray between each pair of faces. Starting at x = 10 with
    // direction -1, a box from 2 to 5 gives t1 = 8 and t2 = 5, so in x the ray is inside from 5 to
    // 8.
    float t_near = -big, t_far = big;
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(ray.direction[a]) <= epsilon) {
            if (ray.origin[a] < min[a] || ray.origin[a] > max[a]) return std::nullopt;
            continue;
        }
        float t1 = (min[a] - ray.origin[a]) / ray.direction[a];
        float t2 = (max[a] - ray.origin[a]) / ray.direction[a];
        t_near = std::max(t_near, std::min(t1, t2));
        t_far = std::min(t_far, std::max(t1, t2));
        if (t_near > t_far) return std::nullopt;
    }
    if (t_far < 0) return std::nullopt;
    return std::pair{t_near, t_far};
}

} // namespace

std::optional<std::size_t> pick(const Loaded& loaded, const camera::Ray& ray) {
    std::optional<std::size_t> best;
    float best_t = big;
    // Each object with faces has its collision mesh, in object order: an object whose mesh places
    // a shape with a hierarchy (a large mesh, whatever the number of objects placing it) is picked
    // through that hierarchy under the object's current matrix, the others triangle by triangle.
    const auto& meshes = loaded.collision.meshes();
    std::size_t faced = 0;
    for (const auto& g : loaded.geometry) faced += !g.faces.empty();
    // Meshes are matched to objects by counting alone, so with unequal counts the pairing cannot
    // hold and triangles are tested directly.
    const bool by_meshes = faced == meshes.size();
    std::size_t mesh = 0;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < loaded.geometry.size() && i < loaded.world_count(); ++i) {
        const collision::Shape* shape = nullptr;
        if (by_meshes && !loaded.geometry[i].faces.empty()) {
            // Advances for an object with faces even when its shape goes unused, or later objects
            // would get a neighbour's mesh.
            shape = meshes[mesh++].placed_shape();
            if (shape && !shape->hierarchy()) shape = nullptr;
        }
        const auto& m = loaded.world_of(i);
        const bool skinned = i < loaded.skinned.size() && loaded.skinned[i];
        if (shape) {
            const auto place = placement_of(skinned ? matrix4::Matrix4::identity() : m);
            const auto whole = collision::placed_box(shape->bounds(), place);
            if (!ray_box(ray, whole.min, whole.max)) continue;
            candidates.clear();
            shape->hierarchy()->collect_where(
                [&](const collision::Aabb& b) {
                    const auto placed = collision::placed_box(b, place);
                    return ray_box(ray, placed.min, placed.max).has_value();
                },
                candidates);
            const auto& wm = skinned ? matrix4::Matrix4::identity() : m;
            for (const std::size_t c : candidates) {
                if (c >= shape->triangle_count()) continue;
                const auto k = shape->corners(c);
                const auto hit = ray_triangle(ray, game_mesh::evaluator::transform_point(wm, shape->position(k[0])),
                                              game_mesh::evaluator::transform_point(wm, shape->position(k[1])),
                                              game_mesh::evaluator::transform_point(wm, shape->position(k[2])));
                if (hit && *hit < best_t) {
                    best = i;
                    best_t = *hit;
                }
            }
            continue;
        }
        const auto bounds = loaded.bounds_of(i);
        if (!bounds) continue;
        Bounds box = world_aabb(m, *bounds);
        const auto entry = ray_box(ray, box.min, box.max);
        if (!entry) continue;
        const float t_near = entry->first;
        std::optional<float> t;
        bool any = false;
        if (i < loaded.geometry.size()) {
            const auto& g = loaded.geometry[i];
            const auto& wm = skinned ? matrix4::Matrix4::identity() : m;
            g.for_each_triangle([&](const std::array<std::uint32_t, 3>& tri) {
                any = true;
                auto c0 = game_mesh::evaluator::transform_point(wm, g.positions[tri[0]]);
                auto c1 = game_mesh::evaluator::transform_point(wm, g.positions[tri[1]]);
                auto c2 = game_mesh::evaluator::transform_point(wm, g.positions[tri[2]]);
                if (auto hit = ray_triangle(ray, c0, c1, c2); hit && (!t || *hit < *t)) t = hit;
            });
        }
        // An object without triangles is picked by its box, at 0 when the ray starts inside it.
        // One whose triangles are all missed is not picked, though its box was hit.
        if (!any) {
            t = std::max(t_near, 0.0f);
        }
        if (t && *t < best_t) {
            best = i;
            best_t = *t;
        }
    }
    return best;
}

void fly(camera::Camera& camera, float forward, float right, float up, float dt, bool fast) {
    float step = camera.speed * 4 * dt * (fast ? 4.0f : 1.0f);
    float cp = std::cos(camera.pitch);
    Vec3 view{cp * std::cos(camera.yaw), cp * std::sin(camera.yaw), std::sin(camera.pitch)};
    // view points backwards, so moving forward subtracts it. At yaw and pitch 0 forward goes along
    // -x and right along +y; only the target moves.
    camera.target = camera.target - view * (forward * step);
    camera.target = camera.target + Vec3{-std::sin(camera.yaw), std::cos(camera.yaw), 0} * (right * step);
    camera.target[2] += up * step;
}

} // namespace scene_editor::viewport
