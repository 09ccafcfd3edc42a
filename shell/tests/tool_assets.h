// What the workspace suites that go through every document tool share: a file of the example
// project for each tool that can be made without a device, and a throwaway home for the run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorlin_test {

struct ToolAsset {
    const char* kind;
    const char* asset; // below the example project's assets/
};

// The Character tool needs a device to show a character at all; the Sound tool plays the Song's
// file. The end-to-end suites cover both with the program running.
inline constexpr ToolAsset tool_assets[] = {
    {"Text", "notes.txt"},
    {"Song", "theme.track"},
    {"Mirrel", "characters/knight.mirrel"},
    {"Header Editor", "characters/hero.look"},
    {"Dialog", "story/intro.pk"},
    {"Braidline", "story/evening.brdx"},
    {"Scene", "meadow.mesh"},
    {"Image", "art/hero.png"},
    {"Viewer", "characters/cap.png"},
    {"Draw", "art/sketch.shapes"},
    {"Shape", "art/emblem.shapes"},
    {"Particles", "art/sparks.particle"},
};

// A new folder under /tmp, which the settings and caches of the run go into.
[[nodiscard]] inline std::filesystem::path throwaway_home(const std::string& name) {
    std::string pattern = "/tmp/quorlin-" + name + "-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern.data());
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    return root;
}

} // namespace quorlin_test
