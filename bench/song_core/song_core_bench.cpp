// The Song tool's per-frame undo cost, its undo memory and its reading and printing, on a
// generated document of 16 layers and 10,000 notes:
// - an idle frame (commit of the previous frame plus the new baseline) against the 16.7 ms of a
//   60 Hz frame, beside what the plain form costs (a copy of the song and two printings);
// - resident memory after 200 edits, each its own undo step, against the stored text's size;
// - reading with imports resolved plus stored printing against the track format's own round trip.
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <malloc.h>
#include <random>
#include <unistd.h>

#include "bench/support/generated_track.h"
#include "bench/support/timing.h"
#include "song_editor/io.h"

namespace {

std::size_t resident_bytes() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace

int main() {
    using namespace melvarn;
    const std::string text = bench_support::generate_track(16, 10000);
    char folder[] = "/tmp/song-core-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::filesystem::path file = std::filesystem::path(folder) / "generated.track";
    std::ofstream(file, std::ios::binary) << text;

    std::size_t sink = 0;
    const std::size_t rss_before = resident_bytes();
    auto app = std::make_unique<App>(App::Services{false, false});
    io::load_path(*app, file);
    if (app->song().layers.size() != 16) {
        std::fprintf(stderr, "the generated document did not load: %s\n", app->status.value_or("").c_str());
        return 1;
    }
    // Only the text's size is kept here: a copy held by the benchmark is no memory of the editor's.
    const std::size_t stored_size = app->song().text().size();
    const std::size_t rss_loaded = resident_bytes();

    // Idle frames: nothing changes between them.
    app->begin_undo_frame(false);
    const double idle_ms = bench_support::best_ms(200, [&] { app->begin_undo_frame(false); });
    // The plain form of the same frame: copy the song for the baseline, print it twice.
    const double plain_ms = bench_support::best_ms(20, [&] {
        edit_song::Song copy = app->song();
        sink += copy.text().size() + app->song().text().size();
    });

    // 200 edits, each a frame of its own: one note moved on a layer chosen at random.
    std::mt19937 rng(5);
    double edit_total_ms = 0;
    for (int i = 0; i < 200; ++i) {
        auto& song = app->edit_song();
        auto& layer = song.layers[rng() % song.layers.size()];
        layer.notes[rng() % layer.notes.size()].pitch += 1;
        app->reserialize();
        edit_total_ms += bench_support::best_ms(1, [&] { app->begin_undo_frame(false); });
    }
    const std::size_t rss_after = resident_bytes();
    const double undo_bytes = static_cast<double>(rss_after - rss_before);
    if (app->live.history().size() != 200) {
        std::fprintf(stderr, "expected 200 undo entries, found %zu\n", app->live.history().size());
        return 1;
    }

    // Reading and printing against the track format's own round trip of the edited text.
    const std::string stored = app->song().text();
    const auto folder_path = std::optional<std::filesystem::path>(folder);
    const double tool_ms = bench_support::best_ms(7, [&] {
        auto song = format::parse_resolved(stored, folder_path);
        if (song) sink += song->text().size();
    });
    const double format_ms = bench_support::best_ms(7, [&] {
        auto doc = sulvane::TrackDocument::parse_with(stored, false);
        if (doc) sink += doc->serialize().size();
    });

    const double frame_ms = 1000.0 / 60.0;
    fmt::print("document: 16 layers, 10000 notes, stored text {} bytes\n", stored_size);
    fmt::print("idle frame (commit + baseline):      {:9.4f} ms = {:6.2f} % of a 16.7 ms frame (goal < 10 %)\n",
               idle_ms, 100.0 * idle_ms / frame_ms);
    fmt::print("  plain form (copy + two printings): {:9.4f} ms = {:6.2f} % of the frame\n", plain_ms,
               100.0 * plain_ms / frame_ms);
    fmt::print("edit frame (mean of 200):            {:9.4f} ms\n", edit_total_ms / 200.0);
    const double memory_ratio = undo_bytes / static_cast<double>(stored_size);
    fmt::print("resident memory after 200 edits:     {:9.1f} MB = {:6.1f} x the stored text (goal < 20 x: {})\n",
               undo_bytes / (1024.0 * 1024.0), memory_ratio, memory_ratio < 20 ? "met" : "not met");
    fmt::print("  of which the open document:        {:9.1f} MB = {:6.1f} x the stored text\n",
               static_cast<double>(rss_loaded - rss_before) / (1024.0 * 1024.0),
               static_cast<double>(rss_loaded - rss_before) / static_cast<double>(stored_size));
    fmt::print("parse_resolved + stored printing:    {:9.2f} ms\n", tool_ms);
    fmt::print("track format parse + print:          {:9.2f} ms\n", format_ms);
    fmt::print("ratio tool / track format:           {:9.2f}\n", tool_ms / format_ms);
    app.reset();
    std::filesystem::remove_all(folder);
    return sink == 0 ? 1 : 0;
}
