// Writes the example's documents at the given multiples into a folder, for opening them in the
// real program: story, dialog, track, mesh, shapes, drawing, particle, text and header files per
// size, the same kinds shaped otherwise (thousands of small paths, a header of many sections, a
// story whose events cross-link, a single long song layer, a long dialog section, long text lines),
// and the three dialog scripts whose shapes once held the window (nested events, many lines,
// nested headers). The header files' schema goes to config/header-editor/ in the folder, where
// sizes_frames points the Header Editor.
//
// Beside them, per size, placed_{n}x.mesh: the commonest level, one mesh (a bumpy grid of 12 x n
// vertices) placed by n objects, each turned and scaled a little otherwise; and rocks_{n}x.mesh,
// the example's rock (a box of 12 triangles) placed likewise by n objects.
//
// Usage: write_scaled <folder> [multiple...]   (default 1 10 100 1000 10000)
#include "bench/support/scaled.h"
#include "documents/document.h"
#include "documents/write_atomic.h"
#include "story_graph/braidline_editor_core/graph.h"
#include "story_graph/braidline_editor_core/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace {

namespace scaled = bench_support::scaled;

// Each shape below is written by `write` (name, text), the stories by `write_story`.
template <class Write> void write_small_paths(Write& write, std::size_t n) {
    write(fmt::format("paths_{}x.shapes", n), scaled::small_paths(n));
}

template <class Write> void write_headers(Write& write, const std::filesystem::path& folder, std::size_t n) {
    std::filesystem::create_directories(folder / "config" / "header-editor");
    write("config/header-editor/look.schema", scaled::look_schema);
    write(fmt::format("look_{}x.look", n), scaled::look(n));
    write(fmt::format("sections_{}x.look", n), scaled::header_sections(n));
}

template <class Write> void write_linked_story(Write& write_story, std::size_t n) {
    write_story(fmt::format("linked_{}x.brdx", n), scaled::linked_story(n));
}

template <class Write> void write_long_layer(Write& write, std::size_t n) {
    write(fmt::format("layer_{}x.track", n), scaled::long_layer(n));
}

template <class Write> void write_long_section(Write& write, std::size_t n) {
    write(fmt::format("section_{}x.pk", n), scaled::long_section(n));
}

template <class Write> void write_long_lines(Write& write, std::size_t n) {
    write(fmt::format("lines_{}x.txt", n), scaled::long_lines(n));
}

// n objects placing `mesh` in rows `spacing` apart, each turned and scaled a little otherwise.
std::string placements(std::size_t n, double spacing, std::string_view mesh) {
    std::string text;
    std::size_t side = 1;
    while (side * side < n) ++side;
    for (std::size_t i = 0; i < n; ++i)
        text += fmt::format("@object Rock{}\n\n@at {} {} 0\n@rotate 0 0 {:.3g}\n@scale {:.3g}\n@material stone\n"
                            "@mesh {}\n\n",
                            i, double(i % side) * spacing, double(i / side) * spacing, double(i % 7) / 7,
                            0.8 + double(i % 5) * 0.1, mesh);
    return text;
}

// One grid mesh of about 12 x n vertices placed by n objects laid out in rows.
std::string placed_mesh(std::size_t n) {
    const std::size_t vertices = std::max<std::size_t>(12, 12 * n);
    std::size_t columns = 2;
    while (columns * columns < vertices) ++columns;
    const std::size_t rows = std::max<std::size_t>(2, vertices / columns);
    std::string text = "# Meta\n\n@title Rocks\n\n# Meshes\n\n## Grid\n\n";
    const double step = 10.0 / double(columns - 1);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            const double x = double(c) * step - 5, y = double(r) * step - 5;
            text += fmt::format("v {:.4g} {:.4g} {:.3g}\n", x, y, 0.4 * std::sin(x) * std::cos(y));
        }
    text += "\n";
    for (std::size_t r = 0; r + 1 < rows; ++r)
        for (std::size_t c = 0; c + 1 < columns; ++c) {
            const std::size_t a = r * columns + c;
            text += fmt::format("f {} {} {} {}\n", a, a + 1, a + 1 + columns, a + columns);
        }
    text += "\n# Materials\n\nstone #8a8a90\n\n# Scenes\n\n## Main\n";
    return text + placements(n, 12, "Grid");
}

// The example's rock placed by n objects laid out in rows.
std::string placed_rocks(std::size_t n) {
    std::string text = "# Meta\n\n@title Rocks\n\n# Meshes\n\n## Rock\n\n"
                       "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
                       "v -0.5 -0.5 1\nv 0.5 -0.5 1\nv 0.5 0.5 1\nv -0.5 0.5 1\n\n"
                       "f 0 3 2 1\nf 4 5 6 7\nf 0 1 5 4\nf 1 2 6 5\nf 2 3 7 6\nf 3 0 4 7\n\n"
                       "# Materials\n\nstone #8a8a90\n\n# Scenes\n\n## Main\n";
    return text + placements(n, 3, "Rock");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: write_scaled <folder> [multiple...]\n", stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    namespace scaled = bench_support::scaled;
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    std::vector<std::size_t> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {1, 10, 100, 1000, 10000};
    auto write = [&](const std::string& name, const std::string& text) {
        if (!pellock::write_atomic(folder / name, text)) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            std::exit(1);
        }
        std::printf("%-28s %10zu bytes\n", name.c_str(), text.size());
    };
    // A story as the tool saves it: laid out, with its layout and wiring companions.
    auto write_story = [&](const std::string& name, const std::string& text) {
        using braidline_editor_core::graph::Graph;
        auto graph = Graph::load(text, std::nullopt);
        if (!graph) {
            std::fprintf(stderr, "%s does not read: %s\n", name.c_str(), graph.error().message.c_str());
            std::exit(1);
        }
        braidline_editor_core::layout::auto_layout(*graph);
        pellock::Document<Graph> doc(std::move(*graph));
        if (!doc.save_as(folder / name)) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            std::exit(1);
        }
        std::printf("%-28s %10zu bytes (and its layout and wiring)\n", name.c_str(), text.size());
    };
    for (std::size_t n : sizes) {
        write_story(fmt::format("story_{}x.brdx", n), scaled::story(n));
        write(fmt::format("dialog_{}x.pk", n), scaled::dialog(n));
        write(fmt::format("track_{}x.track", n), scaled::track(n));
        write(fmt::format("mesh_{}x.mesh", n), scaled::mesh(n));
        write(fmt::format("shapes_{}x.shapes", n), scaled::shapes(n));
        write(fmt::format("drawing_{}x.shapes", n), scaled::drawing(n));
        write(fmt::format("particle_{}x.particle", n), scaled::particle(n));
        write(fmt::format("text_{}x.txt", n), scaled::text(n));
        write(fmt::format("placed_{}x.mesh", n), placed_mesh(n));
        write(fmt::format("rocks_{}x.mesh", n), placed_rocks(n));
        write_small_paths(write, n);
        write_headers(write, folder, n);
        write_linked_story(write_story, n);
        write_long_layer(write, n);
        write_long_section(write, n);
        write_long_lines(write, n);
    }
    write("nested_events_5000.pk", scaled::nested_events(5000, 40));
    write("lines_60000.pk", scaled::nested_headers(40, 1, 750));
    write("headers_3000.pk", scaled::nested_headers(3000, 6, 25));
    return 0;
}
