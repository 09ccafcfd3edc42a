// The Scene viewport's one camera: an orbit camera held as a target point, a distance and two
// angles in a Z-up world, which in walk mode carries the walker's eye as its target and moves it
// under gravity and capsule collision. Every viewport reader goes through these operations.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "scene/collision/vector.h"
#include "section_format/matrix4.h"

namespace collision {
class CollisionWorld;
}
namespace game_mesh::loader {
struct LoadedScene;
}

namespace scene_editor::settings {
struct Settings;
}

namespace scene_editor::camera {

using collision::Vec3;

enum class Navigation : std::uint8_t { Fly = 0, Walk = 1 };

// The vertical field of view is 0.9 rad.
inline constexpr float half_fov = 0.45f;
// However fast a walker moves, one walk call takes no more sub-steps than this.
inline constexpr std::uint32_t max_walk_substeps = 1000;

struct Ray {
    Vec3 origin;
    Vec3 direction;
};

struct Camera {
    std::array<float, 2> size{1, 1}; // the drawing area in physical pixels; only the ratio is used
    // In front of the scene, to its right: models face -Y.
    float yaw = -1.0f;
    float pitch = 0.3f;
    float distance = 0.1f;
    Vec3 target{0, 0, 0};
    float speed = 1.0f;
    float vertical_velocity = 0.0f;
    float orbit_distance = 0.1f;
    Navigation navigation = Navigation::Fly;
    bool grounded = false;

    [[nodiscard]] Vec3 eye() const;
    // Projection (perspective, near = far / 10000) times the look-at view.
    [[nodiscard]] matrix4::Matrix4 view_projection() const;
    // x and y in normalised device coordinates, y up.
    [[nodiscard]] Ray pick_ray(float x, float y) const;
    // Positive amounts zoom in, towards the point under the pointer, which stays under it.
    void zoom_towards(float amount, float x, float y);
    // A camera that shows every evaluated vertex of the scene.
    [[nodiscard]] static Camera framing(const game_mesh::loader::LoadedScene& scene);
    // One walk step: movement is (forward, right), dt the frame time in seconds.
    void walk(std::array<float, 2> movement, const collision::CollisionWorld& world,
              const settings::Settings& settings, float dt);

    // Toolbar switches: entering walk keeps the orbit distance for the way back.
    void set_navigation(Navigation mode);
    // Puts the walker's feet on the highest floor under the eye that lies at most one eye height
    // above it; nothing changes where no floor is below.
    void stand(const collision::CollisionWorld& world, const settings::Settings& settings);

  private:
    struct Basis {
        Vec3 eye, forward, right, up;
    };
    [[nodiscard]] Basis basis() const;
    [[nodiscard]] Vec3 ray_direction(const Basis& b, float x, float y) const;
};

} // namespace scene_editor::camera
