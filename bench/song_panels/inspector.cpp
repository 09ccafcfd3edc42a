// The inspector's frame while a note is dragged, with a sound selected whose four sample zones are
// 3-minute files (mono, 44.1 kHz): each frame moves the note and publishes, as a drag does, then
// draws the inspector in a headless GUI frame. The anchor, in the same run, is the same frame with
// every thumbnail scanning its whole file again (the sheet's plain waveform drawing); the goal is a
// frame under 5 ms of the 16.7 ms a 60 Hz frame has.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include <fmt/format.h>

#include "bench/support/timing.h"
#include "platform/gui/testing.h"
#include "song_editor/gui/inspector.h"
#include "song_editor/gui/sheet.h"
#include "song_editor/io.h"

int main() {
    using namespace melvarn;
    char folder[] = "/tmp/song-panels-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::filesystem::path dir = folder;
    std::string text = "# Songs\n\n## a\n@tempo 120\n@layer l\n\n# Layers\n\n## l\n";
    for (int i = 0; i < 400; ++i) text += fmt::format("zones {} {} 1\n", i, i % 24);
    text += "\n# Sounds\n\n## zones\nsine 1\n";
    for (int z = 0; z < 4; ++z) text += fmt::format("@sample \"z{}.wav\" @ {}..{}\n", z, z * 12 - 24, z * 12 - 13);
    std::ofstream(dir / "a.track", std::ios::binary) << text;

    App app{App::Services{false, false}};
    io::load_path(app, dir / "a.track");
    const auto found = app.song().sounds.find("zones");
    if (found == app.song().sounds.end() || found->second.samples.size() != 4) {
        std::fprintf(stderr, "the document did not load: %s\n", app.status.value_or("").c_str());
        return 1;
    }
    // Four decoded 3-minute files in the tool's audio cache, as the first frame would leave them.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1, 1);
    const std::size_t frames_per_file = 180 * 44100;
    for (const auto& zone : found->second.samples) {
        CachedAudio audio;
        audio.samples.resize(frames_per_file);
        for (auto& s : audio.samples) s = noise(rng);
        audio.seconds = 180;
        auto path = std::filesystem::absolute(dir / zone.file).lexically_normal();
        app.audio_cache.insert_or_assign(path, AudioCacheEntry{std::nullopt, std::move(audio)});
    }
    std::vector<const CachedAudio*> decoded;
    for (const auto& zone : found->second.samples) decoded.push_back(app.cached_audio(zone.file));
    if (std::ranges::count(decoded, nullptr) != 0) {
        std::fprintf(stderr, "the cached files are not found under the zones' paths\n");
        return 1;
    }
    app.live.selection = selection::Sound{"zones"};

    gui::testing::Harness harness;
    harness.set_display_size({1280, 1024});
    float beat = 0;
    auto frame = [&](bool rescan) {
        // The drag: the note moves and the document is published, every frame.
        beat = beat > 300 ? 0 : beat + 0.25f;
        app.edit_song().layers[0].notes[0].start = beat;
        app.reserialize();
        harness.frame([&](gui::Ui& ui) {
            ui.child("panel", gui::Rect{{1040, 0}, {1280, 1024}}, [&](gui::Ui& panel) {
                ui::inspector::inspector_content(app, panel);
                if (rescan)
                    for (const auto* audio : decoded)
                        ui::sheet::draw::draw_waveform(ImGui::GetWindowDrawList(), gui::Rect{{0, 0}, {56, 20}},
                                                       audio->samples);
            });
        });
    };
    frame(false); // columns computed once, here
    const double cached_ms = bench_support::best_ms(60, [&] { frame(false); });
    const double rescan_ms = bench_support::best_ms(10, [&] { frame(true); });
    const double budget_ms = 1000.0 / 60.0;
    std::printf("inspector frame while dragging, 4 sample zones of 3 minutes (%zu samples each)\n", frames_per_file);
    std::printf("  columns kept per file:       %8.3f ms  (%.1f%% of the %.1f ms frame; goal < 5 ms: %s)\n", cached_ms,
                100 * cached_ms / budget_ms, budget_ms, cached_ms < 5 ? "met" : "missed");
    std::printf("  anchor, every file rescanned: %8.3f ms  (ratio anchor / kept %.1f×)\n", rescan_ms,
                rescan_ms / cached_ms);
    std::filesystem::remove_all(dir);
    return 0;
}
