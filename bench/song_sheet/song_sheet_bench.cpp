// The score sheet drawn in headless GUI frames of 800 x 600 points, a 16-beat view at the song's
// start:
//   - a generated 16-layer song of 20,000 notes (curved notes, glides, motif placements) against a
//     16-layer song of 100 notes in the same run (goal: at most 1.5x, since only the notes that
//     meet the visible beats are collected, pathed and hit-tested);
//   - the same large song against a copy that keeps only the notes of the view's 16 beats: what
//     the culling leaves of the notes out of view (ideally 1x);
//   - the large song's frame against the 16.7 ms frame of 60 Hz (goal: below 25 %);
//   - the share of `collect_sheet_notes` (with the lanes) in the large song's frame.
// The pointer hovers the grid, so every frame runs the hit test too. The renderer's vertex offsets
// are on, as the program's GL renderer sets them (a view of a dense song passes 65,536 vertices).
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

#include "../support/generated_track.h"
#include "documents/write_atomic.h"
#include "platform/gui/testing.h"
#include "song_editor/gui/sheet.h"
#include "song_editor/io.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sheet {
    melvarn::App app{melvarn::App::Services{false, false}};
    gui::testing::Harness harness;

    explicit Sheet(const std::string& text, std::optional<float> keep_until = std::nullopt) {
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        auto path = std::filesystem::temp_directory_path() / fmt::format("song_sheet_{}.track", ::getpid());
        (void)pellock::write_atomic(path, text);
        melvarn::io::load_path(app, path);
        std::filesystem::remove(path);
        if (keep_until)
            for (auto& layer : app.edit_song().layers)
                std::erase_if(layer.notes, [&](const sulvane::Note& n) { return n.start > *keep_until; });
        app.fit_view = false;
        app.beat_width = (800.0f - 40) / 16;
        harness.pointer_move({400, 300});
        for (int i = 0; i < 5; ++i) frame_ms(); // the fit and the caches settle
    }
    double frame_ms() {
        auto t0 = Clock::now();
        harness.frame([&](gui::Ui& ui) { melvarn::ui::sheet::sheet_panel(app, ui); });
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    double collect_ms() {
        // The span the sheet collects at the fitted zoom, the view at the start.
        float to = 16.0f;
        auto t0 = Clock::now();
        auto notes = melvarn::ui::sheet::collect_sheet_notes(app, std::pair{0.0f, to});
        melvarn::ui::sheet::assign_stack_lanes(notes);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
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

} // namespace

int main() {
    Sheet small(bench_support::generate_track(16, 100));
    Sheet large(bench_support::generate_track(16, 20000));
    Sheet in_view(bench_support::generate_track(16, 20000), 16.0f);
    std::size_t notes = 0;
    for (const auto& layer : large.app.song().layers) notes += layer.notes.size();
    const int runs = 200;
    double small_ms = median_of(runs, [&] { return small.frame_ms(); });
    double large_ms = median_of(runs, [&] { return large.frame_ms(); });
    double in_view_ms = median_of(runs, [&] { return in_view.frame_ms(); });
    double collect = median_of(runs, [&] { return large.collect_ms(); });
    double ratio = large_ms / small_ms;
    double budget = large_ms / (1000.0 / 60.0);
    std::printf("sheet frame, 16 layers: %zu notes %.3f ms, 100 notes %.3f ms (anchor)\n", notes, large_ms, small_ms);
    std::printf("ratio large/small: %.2fx (goal <= 1.5x) %s\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
    std::printf("ratio large/only the notes in view: %.2fx (%.3f ms)\n", large_ms / in_view_ms, in_view_ms);
    std::printf("large frame / 16.7 ms: %.1f %% (goal < 25 %%) %s\n", budget * 100, budget < 0.25 ? "met" : "MISSED");
    std::printf("collect_sheet_notes + lanes: %.3f ms, %.1f %% of the large frame\n", collect, 100 * collect / large_ms);
    return 0;
}
