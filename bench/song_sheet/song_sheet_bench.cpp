// The score sheet drawn in headless GUI frames of 800 x 600 points with a 16-beat view. A frame
// should cost what is in view, not the song's length, so the main comparison holds the content
// of the view fixed and makes only the song longer:
//   - a 16-layer song of 20,000 notes spread over 3,333 beats (six notes per beat across the
//     layers, curved notes, glides, phrase ties, a motif placement every 64 beats per layer, some
//     with overrides), viewed in its middle, against a 16-layer song of 100 notes at the same density
//     that fills exactly the view (goal: at most 1.5x);
//   - that frame against the 16.7 ms frame of 60 Hz (goal: below 25 %);
//   - `collect_sheet_notes` with the lanes: its share of that frame, and its cost against the
//     16.7 ms frame (goal: at most 10 %);
//   - the first frame after an edit, which builds the sheet's index of the song again;
//   - a dense view, shown as well: the same 20,000 notes packed four per beat per layer (64 per
//     beat, about 1,000 notes in view) against the 100-note song packed the same way (96 notes
//     in 1.5 beats), and against a copy that keeps only the dense song's notes in view.
// The pointer hovers the grid, so every frame runs the hit test too. The renderer's vertex offsets
// are on, as the program's GL renderer sets them (the dense view passes 65,536 vertices).
//
//   build/bench/song_sheet/bench_song_sheet

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "bench/support/generated_track.h"
#include "documents/write_atomic.h"
#include "platform/gui/testing.h"
#include "song_editor/gui/sheet.h"
#include "song_editor/io.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int layers = 16;
constexpr float view_beats = 16;
// Six notes per layer fill the 16-beat view; the long song keeps that spacing.
constexpr float sparse_step = view_beats / 6;

struct Sheet {
    melvarn::App app{melvarn::App::Services{false, false}};
    gui::testing::Harness harness;

    // `centre`: the beat the view is scrolled to; `keep_until`: notes after it are dropped.
    Sheet(const std::string& text, float centre, std::optional<float> keep_until = std::nullopt) {
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        auto path = std::filesystem::temp_directory_path() / fmt::format("song_sheet_{}.track", ::getpid());
        (void)pellock::write_atomic(path, text);
        melvarn::io::load_path(app, path);
        std::filesystem::remove(path);
        if (keep_until)
            for (auto& layer : app.edit_song().layers)
                std::erase_if(layer.notes, [&](const sulvane::Note& n) { return n.start > *keep_until; });
        app.fit_view = false;
        app.beat_width = (800.0f - 40) / view_beats;
        harness.pointer_move({400, 300});
        for (int i = 0; i < 3; ++i) frame_ms(); // the content size settles before the scroll
        app.playhead = centre;
        app.scroll_to_playhead = true;
        for (int i = 0; i < 5; ++i) frame_ms();
    }
    double frame_ms() {
        auto t0 = Clock::now();
        harness.frame([&](gui::Ui& ui) { melvarn::ui::sheet::sheet_panel(app, ui); });
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    // The beats the sheet collects at this scroll, as the frame computes them.
    std::pair<float, float> view() const {
        float from = app.sheet_scroll.first / app.beat_width;
        return {from, from + view_beats};
    }
    double collect_ms() {
        auto t0 = Clock::now();
        auto notes = melvarn::ui::sheet::collect_sheet_notes(app, view());
        melvarn::ui::sheet::assign_stack_lanes(notes);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    std::size_t in_view() const { return melvarn::ui::sheet::collect_sheet_notes(app, view()).size(); }
    std::size_t notes() const {
        std::size_t n = 0;
        for (const auto& layer : app.song().layers) n += layer.notes.size();
        return n;
    }
    // One placement of the layer's motif every 64 beats along the song, every fourth keeping the
    // generated placement's override; every fourth note continues a sung phrase (a tie).
    void spread_placements_and_ties(float length) {
        auto& song = app.edit_song();
        for (std::size_t l = 0; l < song.layers.size(); ++l) {
            for (std::size_t i = 3; i < song.layers[l].notes.size(); i += 4) song.layers[l].notes[i].edit_parts().continues_word = true;
            auto& placements = song.layers[l].motif_instances;
            if (placements.empty()) continue;
            auto first = placements.front();
            for (int k = 1; first.start + 64.0f * k < length; ++k) {
                auto copy = first;
                copy.start += 64.0f * k;
                if (k % 4 != 0) copy.overrides.clear();
                placements.push_back(std::move(copy));
            }
        }
    }
    std::size_t placements() const {
        std::size_t n = 0;
        for (const auto& layer : app.song().layers) n += layer.motif_instances.size();
        return n;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double median_of(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(f());
    return median(std::move(times));
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

} // namespace

int main() {
    constexpr double budget_ms = 1000.0 / 60.0;
    const int runs = 200;

    // The same density in view; the long song is only longer.
    float long_beats = 20000.0f / layers * sparse_step;
    Sheet small(bench_support::generate_track(layers, 100, sparse_step), view_beats / 2);
    Sheet large(bench_support::generate_track(layers, 20000, sparse_step), long_beats / 2);
    small.spread_placements_and_ties(view_beats);
    large.spread_placements_and_ties(long_beats);
    for (int i = 0; i < 3; ++i) small.frame_ms(), large.frame_ms();
    double small_ms = median_of(runs, [&] { return small.frame_ms(); });
    double large_ms = median_of(runs, [&] { return large.frame_ms(); });
    double collect = median_of(runs, [&] { return large.collect_ms(); });
    double rebuild = median_of(20, [&] {
        (void)large.app.edit_song(); // a new revision, as every edit gives
        return large.frame_ms();
    });
    auto [from, to] = large.view();
    double ratio = large_ms / small_ms;
    std::printf("sheet frame, %d layers, same content in view (about 6 notes per beat):\n", layers);
    std::printf("  %zu notes, %zu placements over %.0f beats, view %.0f-%.0f (%zu notes and ghosts): %.3f ms\n",
                large.notes(), large.placements(), long_beats, from, to, large.in_view(), large_ms);
    std::printf("  %zu notes, %zu placements over %.0f beats, view 0-%.0f (%zu notes and ghosts): %.3f ms (anchor)\n",
                small.notes(), small.placements(), view_beats, view_beats, small.in_view(), small_ms);
    std::printf("  ratio long/short: %.2fx (goal <= 1.5x) %s\n", ratio, verdict(ratio <= 1.5));
    std::printf("  long frame / 16.7 ms: %.1f %% (goal < 25 %%) %s\n", 100 * large_ms / budget_ms, verdict(large_ms < 0.25 * budget_ms));
    std::printf("  collect_sheet_notes + lanes: %.3f ms, %.1f %% of the long frame; / 16.7 ms: %.2f %% (goal <= 10 %%) %s\n",
                collect, 100 * collect / large_ms, 100 * collect / budget_ms, verdict(collect <= 0.1 * budget_ms));
    std::printf("  first frame after an edit (index, pitch range and length built again): %.3f ms, %.1f %% of 16.7 ms\n", rebuild,
                100 * rebuild / budget_ms);

    // The dense songs: ten times the notes in view, so painting them costs ten times as much.
    Sheet dense_small(bench_support::generate_track(layers, 100), 8);
    Sheet dense(bench_support::generate_track(layers, 20000), 8);
    Sheet dense_in_view(bench_support::generate_track(layers, 20000), 8, view_beats);
    double dense_small_ms = median_of(runs, [&] { return dense_small.frame_ms(); });
    double dense_ms = median_of(runs, [&] { return dense.frame_ms(); });
    double dense_in_view_ms = median_of(runs, [&] { return dense_in_view.frame_ms(); });
    double dense_collect = median_of(runs, [&] { return dense.collect_ms(); });
    std::printf("dense view (64 notes per beat, not the same content in view):\n");
    std::printf("  %zu notes, view 0-16 (%zu notes and ghosts): %.3f ms; 100 notes (%zu): %.3f ms; ratio %.2fx (not the goal's "
                "measure)\n",
                dense.notes(), dense.in_view(), dense_ms, dense_small.in_view(), dense_small_ms, dense_ms / dense_small_ms);
    std::printf("  against a copy keeping only the notes in view: %.2fx (%.3f ms; ideally 1x)\n", dense_ms / dense_in_view_ms,
                dense_in_view_ms);
    std::printf("  dense frame / 16.7 ms: %.1f %% (goal < 25 %%) %s\n", 100 * dense_ms / budget_ms, verdict(dense_ms < 0.25 * budget_ms));
    std::printf("  collect_sheet_notes + lanes: %.3f ms, %.1f %% of the dense frame; / 16.7 ms: %.2f %% (goal <= 10 %%) %s\n",
                dense_collect, 100 * dense_collect / dense_ms, 100 * dense_collect / budget_ms,
                verdict(dense_collect <= 0.1 * budget_ms));
    return 0;
}
