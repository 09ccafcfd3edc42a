// Where the heap of an open story goes, holder by holder, against its three files' bytes: the
// window's store entry, the story tool's controller opening the files through the store as the
// workspace does, and within its graph the event records, the alternatives and the value nodes
// (each weighed by what a copy of it adds). What the GPU and the panes hold is not counted here
// (sizes_frames weighs the whole open).
//
// Usage: story_holders [multiple (default 10000)]
#include "bench/support/heap.h"
#include "bench/support/scaled.h"

#include "base/allocator.h"
#include "base/files.h"
#include "documents/document.h"
#include "documents/store.h"
#include "story_graph/braidline_editor_core/editor.h"
#include "story_graph/braidline_editor_core/layout.h"

#include <filesystem>

#include <fmt/format.h>

#include <cstdlib>
#include <malloc.h>
#include <string>

namespace {

using braidline_editor_core::editor::Editor;
using braidline_editor_core::graph::Graph;

class NoDialogs final : public braidline_editor_core::dialog_provider::DialogProvider {
  public:
    std::optional<std::filesystem::path> pick_open() override { return std::nullopt; }
    std::optional<std::filesystem::path> pick_save() override { return std::nullopt; }
    bool confirm_discard() override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    base::tune_allocator(); // as the program does
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("story_holders_{}", n);
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "story.brdx";
    {
        // As write_scaled saves it: laid out, with its layout companion.
        auto graph = Graph::load(bench_support::scaled::story(n), std::nullopt);
        if (!graph) return 1;
        braidline_editor_core::layout::auto_layout(*graph);
        pellock::Document<Graph> doc(std::move(*graph));
        if (!doc.save_as(path)) return 1;
    }
    std::size_t bytes = 0;
    for (const char* ext : {".brdx", ".brlx", ".brwx"}) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(std::filesystem::path(path).replace_extension(ext), ec);
        if (!ec) bytes += size;
    }
    fmt::print("story at {}x: {} bytes in its files\n", n, bytes);
    malloc_trim(0);
    bench_support::HeapScale scale{static_cast<double>(bytes)};
    pellock::store::DocumentStore store;
    Editor editor = Editor::create(std::make_unique<NoDialogs>(), 1280, 720);
    scale.grown("the editor, empty");
    {
        auto text = base::read_file(path);
        if (!text) return 1;
        scale.restart();
        (void)store.open(path, std::move(*text));
        scale.grown("the window's store entry (story text)");
    }
    if (!editor.open_path(path, &store)) return 1;
    editor.finish_opening(true);
    malloc_trim(0);
    scale.grown("opened through the store (the rest)");
    const Graph& graph = editor.graph();
    {
        auto events = graph.events;
        scale.grown("  a copy of the event records");
        auto alternatives = graph.alternatives;
        scale.grown("  a copy of the alternatives");
        auto aspects = graph.aspects;
        scale.grown("  a copy of the aspects and value nodes");
        auto wiring = graph.wiring;
        scale.grown("  a copy of the wiring");
    }
    scale.restart();
    const std::string text = graph.store();
    scale.grown("  the story text stored once");
    scale.total();
    std::filesystem::remove_all(dir);
    return 0;
}
