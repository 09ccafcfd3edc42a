// The Character tool's viewport on the offscreen GPU: `reevaluate` (morph, slot meshes, upload) of a
// 30,000-vertex character at subdivision levels 0, 1 and 2 against a 60 Hz frame (16.7 ms; goal: level
// 0 within half of it), and a 640 x 360 frame whose `resize` returns at once for an unchanged size
// against one whose renderer remakes its targets every frame (the ratio).
//
//   build/bench/character/character_bench [frames]

#include "characters/character_tool/slots.h"
#include "characters/character_tool/viewport.h"

#include "bench/support/timing.h"
#include "platform/gpu/testing/offscreen.h"
#include "scene/render/mesh_format.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace character_editor;

constexpr int side = 173; // 173 x 173 = 29,929 vertices

// A grid body of `side` x `side` vertices with one morph target over every vertex and a
// subdivision modifier at level 0.
std::string grid_recipe() {
    std::string text = "# Meshes\n\n## Grid\n";
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) text += fmt::format("v {} 0 {}\n", x * 0.01f, y * 0.01f);
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x;
            text += fmt::format("f {} {} {} {}\n", a, a + 1, a + side + 1, a + side);
        }
    text += "@target bulge\n";
    for (int i = 0; i < side * side; ++i) text += fmt::format("d {} 0 0.05 0\n", i);
    text += "\n# Scenes\n\n## main\n@object body\n@mesh Grid\n@material skin\nsubdivide 0\n";
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const auto& g = gpu::testing::offscreen();
    const fs::path folder = fs::temp_directory_path() / fmt::format("character-bench-{}", ::getpid());
    fs::create_directories(folder);
    fs::current_path(folder);
    std::ofstream("grid.mesh") << grid_recipe();

    auto character = load_character("grid.mesh");
    if (!character) {
        fmt::print("load failed: {}\n", character.error());
        return 1;
    }
    auto renderer = scene_render::renderer::Renderer::create(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm,
                                                             {640, 360});
    if (!renderer) return 1;
    const auto bounds = slots::bounds_of(character->scene);
    editor::Viewport view(editor::gpu_view_renderer(std::move(*renderer)), std::move(character->scene),
                          std::move(character->weights), std::nullopt, std::move(character->recipe));
    if (view.weights.empty()) return 1;

    constexpr double budget = 1000.0 / 60.0;
    fmt::print("reevaluate, {} vertices (budget {:.1f} ms, goal at level 0: {:.1f} ms)\n", side * side, budget,
               budget / 2);
    for (std::uint32_t level = 0; level <= 2; ++level) {
        view.subdivision = level;
        view.apply_subdivision();
        const int runs = level == 2 ? 3 : std::max(3, frames / static_cast<int>(level + 1));
        int step = 0;
        const double ms = bench_support::best_ms(runs, [&] {
            view.weights[0].value = static_cast<float>(++step % 10) / 10.0f;
            view.reevaluate();
            (void)g.device.wait_idle();
        });
        fmt::print("  level {}: {:8.2f} ms  ({:.2f} x budget){}\n", level, ms, ms / budget,
                   level == 0 ? (ms <= budget / 2 ? "  goal met" : "  goal missed") : "");
    }
    view.subdivision = 0;
    view.apply_subdivision();
    // Where level 0's time goes: the morph evaluation, the slot meshes built from it, the upload.
    {
        const game_mesh::loader::Weights overrides{{view.weights[0].target, 0.5f}};
        auto posed = view.loaded.morph(overrides);
        if (!posed) return 1;
        const double morph = bench_support::best_ms(frames, [&] { (void)view.loaded.morph(overrides); });
        std::vector<scene_render::mesh_format::SlotMesh> meshes;
        const double build = bench_support::best_ms(frames, [&] {
            meshes.clear();
            for (const auto* object : slots::drawable(posed->objects))
                for (auto& slot : scene_render::mesh_format::object_meshes(*object)) meshes.push_back(std::move(slot));
        });
        const double upload = bench_support::best_ms(frames, [&] {
            for (std::size_t i = 0; i < meshes.size() && i < view.slots.meshes.size(); ++i)
                view.renderer().update_mesh(view.slots.meshes[i].first, meshes[i].mesh);
            (void)g.device.wait_idle();
        });
        fmt::print("  level 0 split: morph {:.2f} ms, slot meshes {:.2f} ms, upload {:.2f} ms\n", morph, build, upload);
    }

    auto target = gpu::testing::make_target(g.device, 640, 360);
    if (!target) return 1;
    const auto target_view = target->create_view();
    editor::Editor editor = editor::Editor::framing(bounds.centre, bounds.radius);
    editor.view_size = {640, 360};
    const auto frame = [&](bool remake) {
        if (remake) {
            // What a resize without the early return costs: the targets made anew every frame.
            view.renderer().resize({641, 360});
            view.renderer().resize({640, 360});
        } else {
            view.resize({640, 360});
        }
        auto buffers = view.render(editor, g.device, target_view, *target);
        (void)g.queue.submit(buffers);
        (void)g.device.wait_idle();
    };
    frame(false);
    const double kept = bench_support::best_ms(frames, [&] { frame(false); });
    const double remade = bench_support::best_ms(frames, [&] { frame(true); });
    fmt::print("frame 640 x 360: {:.2f} ms with the early return, {:.2f} ms remaking targets: {:.2f}x\n", kept,
               remade, remade / kept);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder);
    return 0;
}
