// The tools' warming: after the program's warming copy ran, a tool's first frame of a real
// document, drawn by the tool's own code on the device, compiles nothing in the driver.
#include "shell/warm_tools.h"

#include "particles/editor/app.h"
#include "platform/gpu/testing/offscreen.h"
#include "platform/gui/renderer.h"
#include "platform/gui/testing.h"
#include "shapes/shape_tool/editor.h"
#include "shapes/shape_tool/viewport.h"
#include "story_graph/braidline_editor/renderer.h"
#include "story_graph/braidline_editor_core/editor.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Made by the test, not at the process's start: the warming copy is this program too, and takes
// the test's folder for the driver's cache from its environment.
const fs::path& cache() {
    static const fs::path folder = gpu::testing::private_shader_cache();
    return folder;
}

std::size_t settled_cache_files() {
    return gpu::testing::settled_cache_files(cache());
}

// The documents the tools open.
fs::path write(const std::string& name, std::string_view text) {
    static const fs::path folder = [] {
        char pattern[] = "/tmp/quorlin-warm-tools-XXXXXX";
        return fs::path(mkdtemp(pattern));
    }();
    const fs::path path = folder / name;
    std::ofstream(path) << text;
    return path;
}

struct NoDialogs : braidline_editor_core::dialog_provider::DialogProvider {
    std::optional<fs::path> pick_open() override { return std::nullopt; }
    std::optional<fs::path> pick_save() override { return std::nullopt; }
    bool confirm_discard() override { return false; }
};

constexpr auto format = gpu::TextureFormat::Rgba8Unorm;
// Another size than the warm jobs draw at: what they compile holds for any pane.
constexpr std::uint32_t width = 733, height = 419;

TEST(ToolWarming, a_tools_first_frame_after_warming_compiles_nothing) {
    // The program's warming copy, started as the window starts it, on a fresh cache; its report is
    // read to its end, as the window reads it. (The device first: the copy's takes its display.)
    (void)cache();
    const auto& g = gpu::testing::offscreen();
    const std::vector<std::string> argv{"/proc/self/exe", "--warm-gpu", std::to_string(static_cast<unsigned>(format))};
    auto copy = process::spawn(argv, {.in = process::Stream::Null, .out = process::Stream::Pipe,
                                      .err = process::Stream::Null});
    ASSERT_TRUE(copy) << copy.error();
    {
        const process::Fd out = copy->take_stdout();
        char buffer[512];
        while (::read(out.get(), buffer, sizeof buffer) > 0) {}
    }
    auto status = copy->wait();
    ASSERT_TRUE(status && status->success()) << "the warming copy failed";
    const std::size_t warmed = settled_cache_files();
    if (warmed == 0) GTEST_SKIP() << "this driver keeps no shader cache on disk";

    // The jobs' own draws, which are the tools' first ones, here as in the window.
    for (gpu::WarmJob& job : quorlin::tool_warm_jobs(format)) job(g.device, g.queue);
    EXPECT_EQ(settled_cache_files(), warmed) << "the warm jobs' draws compiled in another process";

    // The Shape tool's view of a document with a filled path, its points and their names.
    {
        auto viewport = shape_editor::viewport::Viewport::create(g.device, g.queue, format);
        ASSERT_TRUE(viewport);
        shape_editor::editor::Editor editor(shape_editor::command::channel().second);
        ASSERT_TRUE(editor.open(write("body.shapes", "# Points\n\na0 -4 -4\nb0 4 -4\nc0 0 4\n\n# Paths\n\n## body0\n\n"
                                                     "fill 2080FF\ndraw M a0 L b0 L c0 Z\n")));
        ASSERT_TRUE(viewport->render(editor, width, height));
        ASSERT_TRUE(g.device.wait_idle());
    }
    EXPECT_EQ(settled_cache_files(), warmed) << "the Shape view compiled";

    // Braidline's graph of a story of two events.
    {
        auto renderer = braidline_editor::renderer::create_graph_renderer(g.device, g.queue, {width, height});
        ASSERT_TRUE(renderer);
        auto editor = braidline_editor_core::editor::Editor::create(std::make_unique<NoDialogs>(), width, height);
        ASSERT_TRUE(editor.open_path(write("story.brdx", "door0: closed\nlamp0: off\n\n# Intro 0\n\ndoor0: closed > open\n\n"
                                                         "# Light the lamp 0\n\ndoor0: open\nlamp0: off > on\n")));
        editor.render(*renderer);
        renderer->draw_help(editor);
        auto texture = gpu::testing::make_target(g.device, width, height, format);
        ASSERT_TRUE(texture);
        auto commands = renderer->flush_to_output(*texture);
        ASSERT_TRUE(commands);
        ASSERT_TRUE(g.queue.submit(std::move(*commands)));
        ASSERT_TRUE(g.device.wait_idle());
    }
    EXPECT_EQ(settled_cache_files(), warmed) << "the story graph compiled";

    // The Particles preview of a new effect, and of an effect blended over what is behind it.
    simple_particles_editor::EditorApp particles(g.device, g.queue, format);
    particles.render_preview_once(width, height);
    EXPECT_EQ(settled_cache_files(), warmed) << "the particle preview compiled";
    simple_particles_editor::EditorApp sparks(g.device, g.queue, format);
    sparks.open(write("sparks.particle", "texture grid\nsheet 4 4\nblend alpha\n\n# emit\nrate 40\n"));
    sparks.render_preview_once(width, height);
    EXPECT_EQ(settled_cache_files(), warmed) << "the preview of an effect blended over compiled";

    // The window's frame showing a pane's texture through the GUI, after a frame of the GUI's own
    // (which the program draws before any tool's, and which is not warmed): first by a renderer
    // whose atlas compiled, as on a fresh cache, then by one whose atlas was found in the cache.
    auto pane = gpu::testing::make_target(g.device, width, height, format);
    auto window = gpu::testing::make_target(g.device, width, height, format);
    ASSERT_TRUE(pane && window);
    for (const char* atlas : {"compiled", "cached"}) {
        gui::testing::Harness h;
        h.set_display_size({float(width), float(height)});
        auto renderer = gui::Renderer::create(h.context());
        ASSERT_TRUE(renderer) << renderer.error().message;
        std::size_t before = 0;
        for (const bool image : {false, true}) {
            h.frame([&](gui::Ui& ui) {
                ui.painter()->AddRectFilled({0, 0}, {50, 50}, IM_COL32(255, 0, 0, 255));
                if (image) ui.image(pane->gl_name(), gui::Rect{{60, 10}, {400, 300}});
            });
            if (image) before = settled_cache_files();
            auto encoder = g.device.create_command_encoder();
            auto pass = encoder.begin_render_pass(
                {.color_attachments = {{window->create_view(), gpu::LoadClear{{0, 0, 0, 1}}, gpu::StoreOp::Store}}});
            pass.external_draw([&] {
                glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
                (*renderer)->render(int(width), int(height));
            });
            pass.end();
            ASSERT_TRUE(gpu::testing::submit(g.queue, encoder));
            ASSERT_TRUE(g.device.wait_idle());
        }
        EXPECT_EQ(settled_cache_files(), before) << "the GUI's image of a pane compiled, its atlas " << atlas;
    }
}

} // namespace

// As the program starts: the copy started to warm runs the jobs and ends.
int main(int argc, char** argv) {
    if (auto warmed = quorlin::run_warm_process(argc, argv)) return *warmed;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
