// Where the heap of an open song goes, against the file's bytes (write_scaled's track): the editable
// song, its frozen copy and its stored text, each made in turn and weighed by what the heap grew,
// then the whole open of the Song tool's state with its first undo entry, then what the sheet keeps
// between frames: its lanes and its index of the song by time. What a frame draws is not counted
// here (sizes_frames weighs the whole open).
//
// Usage: track_holders [multiple (default 10000)]
#include "bench/support/heap.h"
#include "bench/support/scaled.h"

#include "base/allocator.h"
#include "song_editor/io.h"
#include "song_editor/gui/sheet.h"
#include "song_editor/lib.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    base::tune_allocator(); // as the program does
    const std::size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    const std::string text = bench_support::scaled::track(n);
    const double bytes = double(text.size());
    const auto file = std::filesystem::temp_directory_path() / fmt::format("track_holders_{}_{}x.track", getpid(), n);
    std::ofstream(file, std::ios::binary) << text;
    bench_support::HeapScale scale(bytes);
    fmt::print("track of {} bytes at {}x:\n", text.size(), n);
    {
        auto song = melvarn::format::parse(text);
        if (!song) return 1;
        scale.grown("the editable song");
        auto frozen = melvarn::FrozenSong::freeze(*song, nullptr);
        scale.grown("its frozen copy (what undo keeps)");
        std::string printed = song->text();
        printed.shrink_to_fit();
        scale.grown("its stored text");
    }
    scale.grown("all three let go");
    auto app = std::make_unique<melvarn::App>(melvarn::App::Services{false, false});
    scale.restart();
    melvarn::io::load_path(*app, file);
    std::filesystem::remove(file);
    if (!app->live.path()) return 1;
    app->begin_undo_frame(false);
    app->commit_undo_frame(false);
    scale.grown("the Song tool's open, with its undo entry");
    (void)melvarn::ui::sheet::phrase_ties(*app, 0, 1);
    scale.grown("the sheet's index of the song by time");
    {
        melvarn::ui::sheet::SheetFrame frame;
        frame.rect = frame.vis = {{0, 0}, {1000, 400}};
        (void)melvarn::ui::sheet::sheet_notes_in_view(*app, frame, true);
    }
    scale.grown("the sheet's lanes");
    return 0;
}
