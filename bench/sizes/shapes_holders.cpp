// Where the heap of an open shapes document and an open drawing goes, holder by holder, against the
// file's bytes: the window's store entry, the parsed value, the session with its history and saved
// bytes, and what publishing the text once leaves behind. The drawing's store cache is filled as the
// open compares the file with what the drawing stores, and every copy of the value shares it, so it
// is weighed with the session. Each holder is weighed by what the heap grows by as it is made; what
// the GPU and the panes hold is not counted here (sizes_frames weighs the whole open).
//
// Usage: shapes_holders [multiple (default 10000)] [paths]   ("paths": the small paths shape in place
//        of the example's repetition)
#include "bench/support/heap.h"
#include "bench/support/scaled.h"

#include "base/allocator.h"
#include "documents/session.h"
#include "shapes/draw_tool/drawing.h"
#include "shapes/shape_tool/document.h"
#include "shapes/shape_tool/editor.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include <cstdlib>
#include <malloc.h>
#include <string>

namespace {

template <class T> void weigh_kind(const char* kind, const std::string& text) {
    fmt::print("{}: {} bytes of text\n", kind, text.size());
    bench_support::HeapScale scale(double(text.size()));
    pellock::store::DocumentStore store;
    const std::filesystem::path path = fmt::format("/nowhere/{}.shapes", kind);
    {
        auto parsed = T::load(text, path);
        if (!parsed) std::exit(1);
        scale.grown("parsed value alone (then let go)");
    }
    scale.grown("  given back");
    (void)store.open(path, text);
    scale.grown("the window's store entry");
    auto session = pellock::session::Session<T>::open(store, path, text);
    if (!session) std::exit(1);
    scale.grown("session: value, history, saved bytes");
    (void)session->value().store();
    scale.grown("the text stored once (caches)");
    session->commit();
    scale.grown("a commit");
    scale.total();
}

// The Shape tool's editor (without its canvas) opening the file through a store as the workspace
// does, then what its view keeps for a frame: the pose and the draw key.
void weigh_editor(const std::string& text) {
    fmt::print("shapes in the Shape tool's editor:\n");
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "shapes_holders.shapes";
    std::ofstream(path, std::ios::binary) << text;
    bench_support::HeapScale scale(double(text.size()));
    pellock::store::DocumentStore store;
    shape_editor::editor::Editor editor(shape_editor::command::channel().second);
    scale.grown("the editor, empty");
    (void)editor.open_with_store(path, store);
    (void)editor.finish_open();
    malloc_trim(0);
    scale.grown("opened: entry, value, history, pose");
    const auto key = editor.draw_key();
    scale.grown("a frame's draw key");
    scale.total();
    std::filesystem::remove(path);
}

} // namespace

int main(int argc, char** argv) {
    base::tune_allocator(); // as the program does
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    fmt::print("at {}x\n", n);
    const bool paths = argc > 2 && std::string(argv[2]) == "paths";
    const std::string shapes = paths ? bench_support::scaled::small_paths(n) : bench_support::scaled::shapes(n);
    weigh_kind<shape_editor::document::ShapesDocument>("shapes", shapes);
    if (!paths) weigh_kind<vector_draw::stroke::Drawing>("drawing", bench_support::scaled::drawing(n));
    weigh_editor(shapes);
    return 0;
}
