// Draws the benchmark's story views on the offscreen GPU and prints a digest of each read-back (and
// writes the raw RGBA bytes to a folder when one is given), so that a change to the drawing code can
// be checked to leave every pixel as it was: the views of story_frame_bench (fit, zoomed in on a
// tenth, the event view) and closer zooms where labels are legible, edited and drawn as outlines,
// each drawn twice by one renderer so that what the first frame cached is used by the second.
//
// Usage: story_frame_pixels [folder]
#include "base/hash.h"
#include "bench/story_frame/story_views.h"
#include "bench/support/generated_story.h"
#include "platform/gpu/testing/offscreen.h"
#include "story_graph/braidline_editor/renderer.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace story_frame;
using braidline_editor::renderer::GraphRenderer;

struct Shooter {
    GraphRenderer renderer;
    gpu::Texture target;
    std::optional<std::filesystem::path> folder;
    int failures = 0;

    void shoot(std::string_view name, const Editor& editor, bool help = false) {
        for (int frame = 0; frame < 2; ++frame) {
            editor.render(renderer);
            if (help) renderer.draw_help(editor);
            auto commands = renderer.canvas.flush_to_output(target);
            if (!commands || !gpu::testing::offscreen().queue.submit(std::move(*commands))) {
                fmt::print("{}: nothing drawn\n", name);
                ++failures;
                return;
            }
            auto pixels = gpu::testing::read_back(gpu::testing::offscreen(), target);
            if (!pixels) {
                fmt::print("{}: no read-back\n", name);
                ++failures;
                return;
            }
            const std::string label = fmt::format("{}.{}", name, frame);
            const std::string_view bytes(reinterpret_cast<const char*>(pixels->bytes.data()),
                                         pixels->bytes.size());
            fmt::print("{:<22} {:016x}\n", label, base::fnv1a64(bytes));
            if (folder) {
                std::ofstream out(*folder / (label + ".rgba"), std::ios::binary);
                out.write(reinterpret_cast<const char*>(pixels->bytes.data()),
                          static_cast<std::streamsize>(pixels->bytes.size()));
            }
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    const auto& gpu = gpu::testing::offscreen();
    auto renderer = braidline_editor::renderer::create_graph_renderer(gpu.device, gpu.queue, {W, H});
    auto target = gpu::testing::make_target(gpu.device, W, H);
    if (!renderer || !target) return 1;
    Shooter shooter{std::move(*renderer), *target, std::nullopt};
    if (argc > 1) {
        shooter.folder = argv[1];
        std::filesystem::create_directories(*shooter.folder);
    }

    Editor story = editor_for(bench_support::generated_story());
    shooter.shoot("fit", story);
    // As the benchmark zooms: on until about a tenth of the nodes is issued.
    Counter all;
    story.render(all);
    for (Counter near = all; near.nodes * 10 > all.nodes;) {
        story.zoom_by(1.05f);
        near = Counter{};
        story.render(near);
    }
    shooter.shoot("zoomed", story);
    // Closer: small labels, legible ones, and labels above the atlas's size limit, drawn as outlines.
    for (float factor : {2.0f, 2.0f, 3.0f, 4.0f}) {
        story.zoom_by(factor);
        shooter.shoot(fmt::format("zoom{:.2f}", story.zoom), story);
    }
    // Back out with a node selected and its name being edited, the search strip and the help panel.
    story.zoom_by(1 / 12.0f);
    story.selection.insert({braidline_editor_core::graph::SelectionKind::Event, 3, 0});
    story.text_field = 0;
    story.search_open = true;
    shooter.renderer.help_visible = true;
    shooter.shoot("edit_search_help", story, true);
    shooter.renderer.help_visible = false;
    story.search_open = false;
    story.selection.clear();
    story.zoom_to_fit();
    shooter.shoot("fit_again", story);

    Editor one = editor_for(one_aspect_story());
    shooter.shoot("default_view", one);
    one.view_mode = 2;
    shooter.shoot("event_view", one);
    one.view_mode = 1;
    shooter.shoot("aspect_view", one);
    return shooter.failures == 0 ? 0 : 1;
}
