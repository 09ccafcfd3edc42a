// The library panel's Imports tab on a document with 8 imports of 300 sounds each, whose notes use
// sounds of every import. Three frames are timed, each drawing the panel in a headless GUI frame:
// - idle: nothing changed, the usage comes from the cache;
// - drag: a note moves and the document is published every frame while a pointer button is held,
//   as a drag in the sheet does; the usage waits for the drag to end;
// - anchor, in the same run: the usage worked out again for every frame (what a drag costs when
//   every publication counts as a change of text).
// The goal is a frame under 5 ms of the 16.7 ms a 60 Hz frame has.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "bench/support/timing.h"
#include "platform/gui/testing.h"
#include "song_editor/gui/library.h"
#include "song_editor/io.h"

int main() {
    using namespace melvarn;
    char folder[] = "/tmp/song-library-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::filesystem::path dir = folder;
    constexpr int imports = 8, sounds = 300;
    std::string text;
    for (int k = 0; k < imports; ++k) {
        std::string lib = "# Sounds\n";
        for (int i = 0; i < sounds; ++i) lib += fmt::format("\n## kit{}_{}\nsine 1\ntriangle 0.5\n", k, i);
        std::ofstream(dir / fmt::format("kit{}.track", k), std::ios::binary) << lib;
        text += fmt::format("@import kit{}.track\n", k);
    }
    text += "\n# Songs\n\n## a\n@tempo 120\n@layer l\n\n# Layers\n\n## l\n";
    for (int n = 0; n < 200; ++n) text += fmt::format("kit{}_{} {} {} 1\n", n % imports, n % sounds, n, n % 24);
    std::ofstream(dir / "a.track", std::ios::binary) << text;

    App app{App::Services{false, false}};
    io::load_path(app, dir / "a.track");
    if (app.song().imports.size() != imports || app.song().sounds.size() != imports * sounds) {
        std::fprintf(stderr, "the document did not load: %s\n", app.status.value_or("").c_str());
        return 1;
    }
    app.library_tab = LibraryTab::Imports;

    gui::testing::Harness harness;
    harness.set_display_size({1280, 1024});
    auto draw = [&] {
        harness.frame([&](gui::Ui& ui) { (void)ui::sounds::library_panel(app, ui, ui.rect()); });
    };
    float beat = 0;
    auto drag_step = [&] {
        beat = beat > 300 ? 0 : beat + 0.25f;
        app.edit_song().layers[0].notes[0].start = beat;
        app.reserialize();
    };

    draw(); // the first frame works the usage out
    if (app.import_usage().size() != imports || app.import_usage()[0].used.empty()) {
        std::fprintf(stderr, "the usage does not cover the imports\n");
        return 1;
    }
    const double idle_ms = bench_support::best_ms(60, draw);
    // A button held away from the panel: the sheet's drag.
    harness.pointer_move({1200, 900});
    harness.button_down();
    harness.settle(3);
    const double drag_ms = bench_support::best_ms(60, [&] {
        drag_step();
        draw();
    });
    harness.button_up();
    harness.settle(3);
    const double anchor_ms = bench_support::best_ms(10, [&] {
        drag_step();
        app.import_usage_kept.clear();
        draw();
    });
    const double budget_ms = 1000.0 / 60.0;
    auto verdict = [](double ms) { return ms < 5 ? "met" : "missed"; };
    std::printf("library panel, Imports tab: %d imports of %d sounds, %zu notes\n", imports, sounds,
                app.song().layers[0].notes.size());
    std::printf("  idle frame:                   %8.3f ms  (%.1f%% of the %.1f ms frame; goal < 5 ms: %s)\n", idle_ms,
                100 * idle_ms / budget_ms, budget_ms, verdict(idle_ms));
    std::printf("  drag frame, usage held:       %8.3f ms  (%.1f%% of the frame; goal < 5 ms: %s)\n", drag_ms,
                100 * drag_ms / budget_ms, verdict(drag_ms));
    std::printf("  anchor, usage every frame:    %8.3f ms  (%.1f%% of the frame; anchor / drag %.1f×)\n", anchor_ms,
                100 * anchor_ms / budget_ms, anchor_ms / drag_ms);
    std::filesystem::remove_all(dir);
    return 0;
}
