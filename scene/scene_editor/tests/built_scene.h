// A scene built from `.mesh` text as the Scene tool builds it, with no library folders, in a
// throwaway folder.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "scene/scene_editor/loaded.h"
#include "scene/scene_editor/settings.h"
#include "scene/scene_editor/tests/temp_folder.h"

namespace scene_editor::testing {

inline Loaded built_scene(std::string_view text) {
    TempFolder folder;
    settings::Settings settings;
    TextureCache textures;
    auto built = build(folder.path() / "scene.mesh", text, settings, textures);
    EXPECT_TRUE(built) << built.error();
    return built ? std::move(*built) : Loaded::empty();
}

// The camera of `loaded` at `distance` on +x from the origin, looking down -x, its view `size`.
inline void look_down_x(Loaded& loaded, std::array<float, 2> size, float distance) {
    loaded.camera.size = size;
    loaded.camera.yaw = 0;
    loaded.camera.pitch = 0;
    loaded.camera.target = {0, 0, 0};
    loaded.camera.distance = distance;
}

// Every object's world matrix, wherever the record holds them.
inline std::vector<matrix4::Matrix4> worlds(const Loaded& loaded) {
    std::vector<matrix4::Matrix4> out;
    for (std::size_t i = 0; i < loaded.world_count(); ++i) out.push_back(loaded.world_of(i));
    return out;
}

} // namespace scene_editor::testing
