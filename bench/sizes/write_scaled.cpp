// Writes the example's documents at the given multiples into a folder, for opening them in the
// real program: story, dialog, track, mesh, shapes, drawing, particle and text files per size,
// and the three dialog scripts whose shapes once held the window (nested events, many lines,
// nested headers).
//
// Usage: write_scaled <folder> [multiple...]   (default 1 10 100 1000 10000)
#include "bench/support/scaled.h"
#include "documents/document.h"
#include "documents/write_atomic.h"
#include "story_graph/braidline_editor_core/graph.h"
#include "story_graph/braidline_editor_core/layout.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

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
    }
    write("nested_events_5000.pk", scaled::nested_events(5000, 40));
    write("lines_60000.pk", scaled::nested_headers(40, 1, 750));
    write("headers_3000.pk", scaled::nested_headers(3000, 6, 25));
    return 0;
}
