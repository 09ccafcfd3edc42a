// A scene built from `.mesh` text as the Scene tool builds it, with no library folders, in a
// throwaway folder.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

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

} // namespace scene_editor::testing
