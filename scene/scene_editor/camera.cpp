#include "scene/scene_editor/camera.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.h"
#include "mesh/loading/loaded.h"
#include "scene/collision/collision.h"
#include "scene/scene_editor/settings.h"

namespace scene_editor::camera {

using namespace collision;

Vec3 Camera::eye() const {
    float cp = std::cos(pitch);
    return target + Vec3{cp * std::cos(yaw), cp * std::sin(yaw), std::sin(pitch)} * distance;
}

Camera::Basis Camera::basis() const {
    Basis b;
    b.eye = eye();
    b.forward = normalise(target - b.eye);
    b.right = normalise(Vec3{b.forward[1], -b.forward[0], 0});
    b.up = cross(b.right, b.forward);
    return b;
}

Vec3 Camera::ray_direction(const Basis& b, float x, float y) const {
    float t = std::tan(half_fov);
    float aspect = size[0] / size[1];
    return normalise(b.forward + b.right * (x * aspect * t) + b.up * (y * t));
}

matrix4::Matrix4 Camera::view_projection() const {
    float far = std::max(20 * distance, 100.0f);
    auto projection = matrix4::Matrix4::perspective(2 * half_fov, size[0] / size[1], far / 10000, far);
    auto view = matrix4::Matrix4::look_at(eye(), target, {0, 0, 1});
    return projection * view;
}

Ray Camera::pick_ray(float x, float y) const {
    Basis b = basis();
    return {b.eye, ray_direction(b, x, y)};
}

void Camera::zoom_towards(float amount, float x, float y) {
    Basis b = basis();
    Vec3 d = ray_direction(b, x, y);
    float old_distance = distance;
    float new_distance = std::max(distance * std::exp2(-0.1f * amount), 0.1f);
    distance = new_distance;
    float along = dot(d, b.forward);
    if (!(along > std::numeric_limits<float>::epsilon())) return;
    Vec3 p = b.eye + d * (dot(target - b.eye, b.forward) / along);
    target = p + (target - p) * (new_distance / old_distance);
}

namespace {

// The placed points of a scene are visited one by one up to this many; past them an object turned
// or sheared adds the corners of its points' box placed, a little wider than its points: a mesh of
// 100,000 vertices placed by 10,000 objects frames in milliseconds, not half a minute.
constexpr std::size_t framed_points = 4'000'000;

} // namespace

Camera Camera::framing(const game_mesh::loader::LoadedScene& scene) {
    constexpr float big = 3.4028235e38f;
    Vec3 lo{big, big, big}, hi{-big, -big, -big};
    auto take = [&](const matrix4::Matrix4& m, const Vec3& p) {
        for (int i = 0; i < 3; ++i) {
            float v = p[0] * m.at(0, i) + p[1] * m.at(1, i) + p[2] * m.at(2, i) + m.at(3, i);
            lo[i] = base::min_ignore_nan(lo[i], v);
            hi[i] = base::max_ignore_nan(hi[i], v);
        }
    };
    // Each list's box, once for all the objects that share it.
    std::vector<std::pair<const void*, std::pair<Vec3, Vec3>>> boxes;
    auto box_of = [&](const game_mesh::List<Vec3>& positions) -> const std::pair<Vec3, Vec3>& {
        const void* key = positions.get().data();
        for (const auto& [k, b] : boxes)
            if (k == key) return b;
        Vec3 a{big, big, big}, b{-big, -big, -big};
        // A point with a NaN coordinate places to NaN on every axis, which framing passes over.
        for (const auto& p : positions) {
            if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) continue;
            for (int i = 0; i < 3; ++i) {
                a[i] = std::min(a[i], p[i]);
                b[i] = std::max(b[i], p[i]);
            }
        }
        if (boxes.size() == 64) boxes.erase(boxes.begin());
        boxes.emplace_back(key, std::pair{a, b});
        return boxes.back().second;
    };
    std::size_t visited = 0;
    for (const auto& object : scene.objects) {
        const auto& m = object.world;
        bool diagonal = true;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) diagonal = diagonal && (c == r || m.at(c, r) == 0.0f);
        // A product and a sum are monotonic, so without turn or shear a box's corners reach as far
        // as its points do.
        if (diagonal || visited + object.positions.size() > framed_points) {
            if (object.positions.empty()) continue;
            const auto [a, b] = box_of(object.positions);
            if (a[0] > b[0]) continue; // no point that is a number
            for (int corner = 0; corner < 8; ++corner)
                take(m, {(corner & 1) ? b[0] : a[0], (corner & 2) ? b[1] : a[1], (corner & 4) ? b[2] : a[2]});
            continue;
        }
        visited += object.positions.size();
        for (const auto& p : object.positions) take(m, p);
    }
    Camera c;
    Vec3 centre{0, 0, 0};
    float radius = 1;
    if (!(lo[0] > hi[0])) {
        for (int i = 0; i < 3; ++i) centre[i] = static_cast<float>((double(lo[i]) + double(hi[i])) * 0.5);
        radius = 0.5f * length(hi - lo);
    }
    c.distance = std::max(radius / std::tan(half_fov) * 1.25f, 0.1f);
    c.target = centre;
    return c;
}

void Camera::set_navigation(Navigation mode) {
    if (mode == navigation) return;
    if (mode == Navigation::Walk) {
        orbit_distance = distance;
        distance = 0.1f;
    } else {
        distance = orbit_distance;
    }
    navigation = mode;
    vertical_velocity = 0;
}

void Camera::stand(const CollisionWorld& world, const settings::Settings& s) {
    // An orbit target often lies on a floor (framing a ground plane centres it there). Walking from
    // it would put the feet an eye height below that floor, farther than any step a walk reaches,
    // and the walker would fall through the scene.
    const Vec3 up{0, 0, 1};
    const Vec3 top = target + up * s.walk_eye_height;
    std::optional<float> floor;
    for (const TriangleMesh& mesh : world.meshes()) {
        const Aabb& b = mesh.bounds();
        if (!(b.min[0] <= top[0] && top[0] <= b.max[0] && b.min[1] <= top[1] && top[1] <= b.max[1] && b.min[2] <= top[2]))
            continue;
        for (std::size_t i = 0; i < mesh.triangle_count(); ++i) {
            if (!(dot(mesh.normal(i), up) > 0.5f)) continue;
            auto t = triangle::ground_distance_at(mesh.triangle(i), top, up);
            if (t && *t <= 0 && (!floor || *t > *floor)) floor = *t;
        }
    }
    if (!floor) return;
    target[2] = top[2] + *floor + s.walk_eye_height;
    vertical_velocity = 0;
    grounded = true;
}

void Camera::walk(std::array<float, 2> movement, const CollisionWorld& world, const settings::Settings& s, float dt) {
    dt = std::min(dt, 0.05f);
    float step = speed * 3.0f * dt;
    Vec3 forward{-std::cos(yaw), -std::sin(yaw), 0};
    Vec3 right{-std::sin(yaw), std::cos(yaw), 0};
    Vec3 h = (forward * movement[0] + right * movement[1]) * step;
    vertical_velocity = std::max(vertical_velocity - 9.81f * dt, -50.0f);
    float v = vertical_velocity * dt;
    grounded = false;
    float total = std::sqrt(h[0] * h[0] + h[1] * h[1] + v * v);
    auto n = std::clamp(base::saturating_cast<std::uint32_t>(std::ceil(total / (0.5f * s.walk_radius))),
                        std::uint32_t{1}, max_walk_substeps);
    Vec3 horizontal_step = h / float(n);
    float vertical_step = v / float(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        Vec3 displacement{horizontal_step[0], horizontal_step[1], vertical_step};
        target += displacement;
        CapsuleShape capsule{target - Vec3{0, 0, s.walk_eye_height - s.walk_radius}, target, s.walk_radius};
        CapsuleContact contact = world.collide_capsule(capsule, {0, 0, 1}, displacement);
        target[0] += contact.push[0];
        target[1] += contact.push[1];
        if (contact.ground && contact.ground->distance >= -s.walk_step_height) {
            target[2] += contact.ground->distance;
            vertical_step = 0;
            grounded = true;
            vertical_velocity = 0;
        }
    }
}

} // namespace scene_editor::camera
