// Times the Scene tool's structural edits of one object on a large scene (the tool without a
// view): Delete, its undo and redo, Duplicate, Add, the inspector's material and move, and the
// headless frame of the hierarchy and inspector panes that shows each (with "view", the Scene pane
// too, rendered on the offscreen device and waited for); each followed by a save whose bytes are
// written to the output folder (delete.mesh, undo.mesh, ...) so two builds' files can be compared. With a number of rounds the steps run that many times over (saving in the
// first round only) and each step's fastest, median and slowest time is printed, against the time of
// printing the whole text in the same run.
//
//   build/bench/scene_edit/bench_scene_edit <file.mesh> <object index> <output folder> [rounds] [view]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <vector>
#include <filesystem>
#include <fmt/format.h>
#include <unistd.h>

#include "base/allocator.h"
#include "platform/gpu/testing/offscreen.h"
#include "platform/gui/testing.h"
#include "scene/scene_editor/scene.h"
#include "scene/scene_tool/editor.h"

namespace {

using clock_type = std::chrono::steady_clock;
double ms(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: bench_scene_edit <file.mesh> <object index> <output folder>\n", stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    base::tune_allocator();
    const fs::path out = argv[3];
    fs::create_directories(out);
    const fs::path work = out / "work.mesh";
    fs::copy_file(argv[1], work, fs::copy_options::overwrite_existing);
    ::setenv("XDG_CONFIG_HOME", (out / "config").c_str(), 1);
    const std::size_t object = std::strtoull(argv[2], nullptr, 10);
    const std::size_t rounds = argc > 4 ? std::max<std::size_t>(1, std::strtoull(argv[4], nullptr, 10)) : 1;

    const bool view = argc > 5 && std::string_view(argv[5]) == "view";
    auto target = [&]() -> std::optional<scene_editor::GpuTarget> {
        if (!view) return std::nullopt;
        const auto& g = gpu::testing::offscreen();
        return scene_editor::GpuTarget{g.device, g.queue, gpu::TextureFormat::Rgba8Unorm};
    };
    scene_editor::SceneEditor editor(target());
    editor.open(work);
    editor.finish_open();
    if (editor.loaded.names().size() <= object) {
        fmt::print("the scene has {} objects\n", editor.loaded.names().size());
        return 1;
    }
    std::size_t round = 0;
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> times, frames;
    double print_ms = 0;
    // The default layout's panes.
    gui::testing::Harness harness;
    harness.set_display_size({1000, 700});
    auto panes = [&] {
        auto s = clock_type::now();
        harness.frame([&](gui::Ui& ui) {
            ui.child("hierarchy", {{0, 0}, {190, 700}}, [&](gui::Ui& pane) { editor.hierarchy_content(pane); });
            if (view) {
                ui.child("view", {{200, 90}, {766, 490}}, [&](gui::Ui& pane) {
                    editor.header(pane);
                    editor.viewport_content(pane);
                });
            }
            ui.child("inspector", {{770, 90}, {1000, 330}}, [&](gui::Ui& pane) { editor.inspector_content(pane); });
        });
        if (view && editor.picture.offscreen)
            (void)gpu::testing::read_back(gpu::testing::offscreen(), editor.picture.offscreen->mask);
        return ms(clock_type::now() - s);
    };
    (void)panes();
    auto step = [&](const char* what, auto&& run) {
        auto s = clock_type::now();
        run();
        double took = ms(clock_type::now() - s);
        const double frame = panes();
        if (times[what].empty()) order.push_back(what);
        times[what].push_back(took);
        frames[what].push_back(frame);
        if (round > 0) return;
        editor.save_current();
        fs::copy_file(work, out / fmt::format("{}.mesh", what), fs::copy_options::overwrite_existing);
        fmt::print("{:<10} {:7.1f} ms, frame {:6.1f} ms, {} objects{}\n", what, took, frame,
                   editor.loaded.names().size(), editor.status ? " (" + *editor.status + ")" : std::string());
    };
    auto print_text = [&] {
        auto s = clock_type::now();
        const std::string text = editor.loaded.root.to_text();
        const double took = ms(clock_type::now() - s);
        print_ms = round == 0 ? took : std::min(print_ms, took);
        if (round == 0) fmt::print("the text printed once {:.1f} ms ({} bytes)\n", took, text.size());
    };
    for (; round < rounds; ++round) {
        print_text();
        editor.loaded.select(object, false);
        step("delete", [&] { editor.delete_selected(); });
        step("undo", [&] { editor.undo(); });
        step("redo", [&] { editor.redo(); });
        step("undo2", [&] { editor.undo(); });
        editor.loaded.select(object, false);
        step("duplicate", [&] { editor.duplicate_selected(); });
        step("undo3", [&] { editor.undo(); });
        editor.loaded.select(object, false);
        step("add", [&] { editor.run(scene_editor::Command::AddObject); });
        step("undo4", [&] { editor.undo(); });
        step("redo4", [&] { editor.redo(); });
        // The inspector's edits: a field that needs a rebuild (the material), and a move, which is shown
        // from the record's own tables.
        editor.loaded.select(object, false);
        step("material", [&] {
            if (auto at = editor.loaded.root_object_index[object])
                (void)editor.edit_in_place([&](game_mesh::Document& edited) {
                    scene_editor::scene::edited_scene_mut(edited).objects.edit(*at).material = "bench";
                    return true;
                });
            editor.rebuild_from_root_scene(true);
        });
        step("undo5", [&] { editor.undo(); });
        step("move", [&] {
            const game_mesh::Transform before = editor.loaded.transform_of(object);
            game_mesh::Transform after = before;
            after.translation[0] += 1;
            (void)editor.edit_in_place([&](game_mesh::Document& edited) {
                editor.loaded.set_transform(edited, object, after);
                editor.loaded.move_selection_with(edited, object, before, after);
                return true;
            });
            editor.loaded.recompute_world_of(editor.loaded.selection);
            editor.session.commit();
        });
        step("undo6", [&] { editor.undo(); });
    }
    if (rounds > 1) {
        fmt::print("\n{} rounds; the whole text printed in {:.1f} ms at best\n", rounds, print_ms);
        fmt::print("{:<10} {:>8} {:>8} {:>8} {:>10} {:>12}\n", "step", "min ms", "median", "max", "median/print",
                   view ? "frame median" : "panes median");
        for (const auto& what : order) {
            auto t = times[what];
            auto f = frames[what];
            std::sort(t.begin(), t.end());
            std::sort(f.begin(), f.end());
            const double median = t[t.size() / 2];
            fmt::print("{:<10} {:8.2f} {:8.2f} {:8.2f} {:10.3f} {:12.2f}\n", what, t.front(), median, t.back(),
                       median / print_ms, f[f.size() / 2]);
        }
    }
    return 0;
}
