// Frame times of the Scene tool on a 100,000-triangle scene: the three panes drawn in headless GUI
// frames at the default pane size, the view rendering through the renderer and the mask pass on the
// offscreen device (each frame waits for the GPU by reading the mask back, so its time is in the
// frame), with a selection outlined; the median of orbiting frames against 16.7 ms, goal 2 frames;
// frames where only the selection changes (the shadow map kept) against them. Then inspector edits made in
// place, rebuilt and drawn, against 33 ms (2 frames), with where their time goes and the same edit
// through the printed text in the same run.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/allocator.h"
#include "base/hash.h"
#include "platform/gpu/testing/offscreen.h"
#include "platform/gui/testing.h"
#include "scene/scene_tool/editor.h"

namespace {

using clock_type = std::chrono::steady_clock;

// A rolling terrain of side x side vertices (2 (side - 1)^2 triangles) and a crate on it.
std::string level_text(int side) {
    std::string t = "# Meshes\n\n## Terrain\n\n";
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            t += fmt::format("v {} {} {:.3f}\n", x - side / 2, y - side / 2, 0.5 * std::sin(x * 0.2) * std::cos(y * 0.15));
    t += "\n";
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            int a = y * side + x;
            t += fmt::format("f {} {} {}\nf {} {} {}\n", a, a + 1, a + side + 1, a, a + side + 1, a + side);
        }
    t += "\n# Materials\n\ngrass #4a8a3a\n\n# Scenes\n\n## main\n@object Terrain\n@mesh Terrain\n@material grass\n"
         "@object Crate\n@mesh Cube\n@at 0 0 2\n";
    return t;
}

double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

} // namespace

int main() {
    base::tune_allocator(); // as the program does
    std::filesystem::path folder = std::filesystem::temp_directory_path() / fmt::format("scene-view-bench-{}", ::getpid());
    std::filesystem::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    const auto path = folder / "level.mesh";
    {
        std::ofstream out(path);
        out << level_text(225);
    }
    const auto& g = gpu::testing::offscreen();
    scene_editor::SceneEditor editor(scene_editor::GpuTarget{g.device, g.queue, gpu::TextureFormat::Rgba8Unorm});
    auto t0 = clock_type::now();
    editor.open(path);
    // A file this large opens on a worker, as in the tool: the panes show a note until it is in.
    while (editor.is_opening()) {
        ::usleep(1000);
        editor.poll_open();
    }
    double open_ms = ms(clock_type::now() - t0);
    if (editor.status) fmt::print("status: {}\n", *editor.status);
    if (editor.loaded.root.scenes.empty() || editor.loaded.root.scenes[0].objects.size() < 2) {
        fmt::print("the scene did not open\n");
        return 1;
    }
    std::size_t triangles = 0;
    for (const auto& geometry : editor.loaded.geometry) triangles += geometry.triangles().size();
    editor.loaded.select(1, false);

    // The default layout's Scene pane is about 566 x 360 points.
    gui::testing::Harness harness;
    harness.set_display_size({1000, 700});
    auto frame = [&] {
        harness.frame([&](gui::Ui& ui) {
            ui.child("hierarchy", {{0, 0}, {190, 700}}, [&](gui::Ui& pane) { editor.hierarchy_content(pane); });
            ui.child("view", {{200, 90}, {766, 490}}, [&](gui::Ui& pane) {
                editor.header(pane);
                editor.viewport_content(pane);
            });
            ui.child("inspector", {{770, 90}, {1000, 330}}, [&](gui::Ui& pane) { editor.inspector_content(pane); });
        });
        if (editor.picture.offscreen) (void)gpu::testing::read_back(g, editor.picture.offscreen->mask);
    };
    frame(); // registers the meshes
    if (!editor.picture.offscreen || editor.picture.shown_version == 0) {
        fmt::print("the view drew nothing\n");
        return 1;
    }
    std::vector<double> frames;
    for (int i = 0; i < 60; ++i) {
        editor.loaded.camera.yaw += 0.01f; // the view changes every frame, as while orbiting
        auto s = clock_type::now();
        frame();
        frames.push_back(ms(clock_type::now() - s));
    }
    double median = percentile(frames, 0.5), p99 = percentile(frames, 0.99);
    // The last orbiting image and its mask, for telling that a change left the pixels as they were.
    auto digest = [&](const gpu::Texture& texture) {
        auto read = gpu::testing::read_back(g, texture);
        if (!read) return std::string("unread");
        return fmt::format("{:016x}", base::fnv1a64(std::string_view(reinterpret_cast<const char*>(read->bytes.data()),
                                                                     read->bytes.size())));
    };
    const std::string image_digest = digest(editor.picture.offscreen->color),
                      mask_digest = digest(editor.picture.offscreen->mask);
    std::string size = editor.picture.offscreen ? fmt::format("{} x {}", editor.picture.offscreen->size[0],
                                                              editor.picture.offscreen->size[1])
                                                : "none";
    fmt::print("scene: {} triangles, opened in {:.0f} ms; view image {} px\n", triangles, open_ms, size);
    fmt::print("orbiting frame (panes, render, mask, GPU wait): median {:.1f} ms, p99 {:.1f} ms\n", median, p99);
    fmt::print("last orbiting image digest {} (colour), {} (mask)\n", image_digest, mask_digest);
    fmt::print("orbiting median / 16.7 ms: {:.2f} (goal <= 2 frames: {})\n", median / 16.7, median <= 2 * 16.7 ? "met" : "MISSED");

    // The selection changing: neither light, eye nor objects moved, so the shadow map is kept.
    std::vector<double> selecting;
    for (int i = 0; i < 20; ++i) {
        editor.loaded.select(i % 2 == 0 ? 0 : 1, false);
        auto s = clock_type::now();
        frame();
        selecting.push_back(ms(clock_type::now() - s));
    }
    editor.loaded.select(1, false);
    frame();
    fmt::print("frame where only the selection changed (the shadow map kept): median {:.1f} ms, {:.2f} of an "
               "orbiting frame\n",
               percentile(selecting, 0.5), percentile(selecting, 0.5) / median);

    // Nothing moved: neither light, camera nor objects, so the view shows its last image again.
    std::vector<double> still;
    for (int i = 0; i < 30; ++i) {
        auto s = clock_type::now();
        frame();
        still.push_back(ms(clock_type::now() - s));
    }
    fmt::print("frame with nothing moved: median {:.1f} ms, {:.2f} of 16.7 ms (goal <= 2 frames: {})\n",
               percentile(still, 0.5), percentile(still, 0.5) / 16.7, percentile(still, 0.5) <= 2 * 16.7 ? "met" : "MISSED");

    // Where the time goes: the same frames without the view's GPU work (panes, picking, navigation).
    auto kept = std::exchange(editor.picture.gpu, std::nullopt);
    std::vector<double> gui_only;
    for (int i = 0; i < 20; ++i) {
        editor.loaded.camera.yaw += 0.01f;
        auto s = clock_type::now();
        frame();
        gui_only.push_back(ms(clock_type::now() - s));
    }
    editor.picture.gpu = std::move(kept);
    fmt::print("of which the panes alone (no GPU work): median {:.1f} ms; render, mask and the GPU wait: {:.1f} ms\n",
               percentile(gui_only, 0.5), median - percentile(gui_only, 0.5));

    // Inspector edits: the crate's material, changed in the root in place, rebuilt (the changed
    // object read back from its own printed block and evaluated again, the rest kept), committed
    // as an undo step and drawn in the next frame; the median of several, against 33 ms.
    std::vector<double> edits, rebuilds;
    for (int i = 0; i < 9; ++i) {
        // Every rebuild replaces the record, its root included.
        auto& crate = editor.loaded.root.scenes[0].objects.edit(1);
        crate.material = i % 2 == 0 ? std::optional<std::string>("grass") : std::nullopt;
        if (i == 0) {
            scene_editor::Loaded shown = editor.loaded;
            scene_editor::TextureCache copy_cache;
            if (!scene_editor::rebuild(path, editor.loaded.root, editor.settings, copy_cache, shown))
                fmt::print("the edit is not made in place\n");
        }
        auto r = clock_type::now();
        editor.rebuild_from_root_scene();
        rebuilds.push_back(ms(clock_type::now() - r));
        frame();
        edits.push_back(ms(clock_type::now() - r));
    }
    const double edit = percentile(edits, 0.5), rebuilt = percentile(rebuilds, 0.5);
    fmt::print("one inspector edit in place, rebuilt, committed and drawn: median {:.1f} ms, {:.2f} of 33 ms "
               "(goal <= 2 frames: {})\n",
               edit, edit / 33.3, edit <= 2 * 16.7 ? "met" : "MISSED");
    fmt::print("of which the rebuild and undo step {:.1f} ms, the frame {:.1f} ms\n", rebuilt,
               edit - rebuilt);

    // Against, in this run, the same edit through the text: printed, then built from the text
    // keeping what the unchanged objects had (the previous way), and a build with nothing kept.
    auto w = clock_type::now();
    std::string text = editor.loaded.root.to_text();
    double written = ms(clock_type::now() - w);
    scene_editor::Loaded shown = editor.loaded;
    auto t = clock_type::now();
    auto through_text = scene_editor::build(path, text, editor.settings, editor.decoded_textures, &shown);
    double by_text = written + ms(clock_type::now() - t);
    scene_editor::TextureCache cache;
    auto b = clock_type::now();
    auto rebuilt_fresh = scene_editor::build(path, text, editor.settings, cache);
    double fresh = ms(clock_type::now() - b);
    double registered = 0;
    if (rebuilt_fresh && editor.picture.offscreen) {
        auto m = clock_type::now();
        auto afresh = scene_editor::render::register_scene(
            g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, *rebuilt_fresh,
            {editor.picture.offscreen->size[0], editor.picture.offscreen->size[1]});
        registered = ms(clock_type::now() - m);
    }
    // The text path's own steps: its text read three times (the load, the imports resolved for the
    // tables, the root parsed), each a parse of the whole text.
    auto p = clock_type::now();
    auto parsed = game_mesh::Document::parse(text);
    double parse = ms(clock_type::now() - p);
    fmt::print(
        "the edit through the text {:.0f} ms{} (the text written {:.0f} ms, one parse of it {:.0f} ms{}): in "
        "place takes {:.2f} of that\n",
        by_text, through_text ? "" : " (failed)", written, parse, parsed ? "" : " (failed)",
        rebuilt / by_text);
    fmt::print(
        "a build with nothing kept {:.0f} ms{} and every mesh registered with a new renderer {:.0f} ms: the "
        "edit takes {:.2f} of that\n",
        fresh, rebuilt_fresh ? "" : " (failed)", registered, edit / (fresh + registered));
    std::filesystem::remove_all(folder);
    return 0;
}
