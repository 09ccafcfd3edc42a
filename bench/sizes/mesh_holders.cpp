// Where the heap of an open mesh goes, holder by holder, against the file's bytes: the Scene tool's
// document (its value and undo history), then the build's record, each of its parts let go of in
// turn and weighed by what the heap gives back (the evaluated objects, the worked document, the
// picking geometry, the collision world, the per-object tables, the root). A part still shared with
// another holder gives back nothing. Then the view's meshes are registered with a renderer on an
// offscreen device and weighed apart: what the software GL driver holds of their uploads. What the
// panes hold is not counted here (sizes_frames weighs the whole open).
//
// Usage: mesh_holders [multiple (default 10000) | path of a .mesh file]
#include "bench/support/heap.h"
#include "bench/support/scaled.h"

#include "base/allocator.h"
#include "base/files.h"
#include "documents/document.h"
#include "scene/scene_editor/loaded.h"
#include "scene/scene_editor/scene_document.h"
#include "scene/scene_editor/settings.h"
#include "scene/scene_tool/view.h"
#include "platform/gpu/testing/offscreen.h"

#include <fmt/format.h>

#include <cstdlib>
#include <malloc.h>
#include <string>
#include <utility>

int main(int argc, char** argv) {
    base::tune_allocator(); // as the program does
    const std::string arg = argc > 1 ? argv[1] : "10000";
    const bool file = arg.ends_with(".mesh");
    const std::size_t n = file ? 0 : std::strtoull(arg.c_str(), nullptr, 10);
    std::string text;
    if (file) {
        auto read = base::read_file(arg);
        if (!read) {
            fmt::print(stderr, "cannot read {}\n", arg);
            return 1;
        }
        text = std::move(*read);
    } else {
        text = bench_support::scaled::mesh(n);
    }
    const double bytes = double(text.size());
    bench_support::HeapScale scale(bytes);
    fmt::print("{}: {} bytes of text\n", file ? arg : fmt::format("mesh at {}x", n), text.size());

    using scene_editor::scene_document::SceneDocument;
    auto loaded = SceneDocument::load(text, std::nullopt);
    if (!loaded) return 1;
    scale.grown("parsed document");
    pellock::Document<SceneDocument> doc(std::move(*loaded));
    scale.grown("document with its history");

    scene_editor::settings::Settings settings;
    scene_editor::TextureCache textures;
    auto built = scene_editor::build_read("/nowhere/meadow.mesh", text, doc.value.document, settings, textures);
    if (!built) {
        fmt::print(stderr, "{}\n", built.error());
        return 1;
    }
    scale.grown("build record, whole");
    auto& l = *built;
    {
        // The device and a renderer of nothing first, so only the meshes are weighed.
        const auto& g = gpu::testing::offscreen();
        const auto format = gpu::TextureFormat::Rgba8Unorm;
        auto empty = scene_editor::render::register_scene(g.device, g.queue, format, scene_editor::Loaded::empty());
        if (!empty) return 1;
        (void)g.device.wait_idle();
        scale.restart();
        auto meshes = scene_editor::render::register_scene(g.device, g.queue, format, l, {640, 360},
                                                           std::move(empty->renderer));
        (void)g.device.wait_idle();
        scale.grown("  the view's meshes (the driver's buffers)");
        meshes.reset();
        (void)g.device.wait_idle();
        scale.restart();
    }
    l.geometry = decltype(l.geometry){};
    scale.given_back("  picking geometry");
    l.collision = decltype(l.collision){};
    scale.given_back("  collision world");
    l.scene->objects = decltype(l.scene->objects){};
    scale.given_back("  evaluated objects");
    l.scene->document = decltype(l.scene->document){};
    l.scene->materials = decltype(l.scene->materials){};
    l.scene->animations = decltype(l.scene->animations){};
    l.scene->textures = decltype(l.scene->textures){};
    scale.given_back("  worked document");
    l.scene.reset();
    scale.given_back("  rest of the loaded scene");
    l.built_from.reset();
    l.root = decltype(l.root){};
    scale.given_back("  root and built-from (shared)");
    l = scene_editor::Loaded{};
    scale.given_back("  per-object tables");
    doc = pellock::Document<SceneDocument>(SceneDocument{});
    scale.given_back("document given back");
    return 0;
}
