// Sung phrases and voices rendered from a track: each layer short enough to render quickly goes
// through the layer renderer (its sung notes as phrases of their voices), and each sound with a
// voice sings one note of its first lyric, as the Song tool auditions it.
#include <cmath>

#include "audio/track/player/render.h"
#include "audio/track/song_program.h"
#include "audio/track/sung_phrase.h"
#include "fuzz/fuzz.h"

namespace {

// Layers of at most this many beats of their own notes, and nothing placed from elsewhere.
constexpr float max_beats = 4;

bool short_enough(const sulvane::Layer& layer) {
    if (!layer.motif_instances.empty() || !layer.parts().subtrack_instances.empty() || layer.notes.size() > 16) return false;
    for (const auto& note : layer.notes) {
        const float end = note.start + note.duration();
        if (!(note.start >= 0 && end <= max_beats)) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::pair<std::string, std::string>> sources = {{"main.track", std::string(fuzz::text(data, size))}};
    auto program = sulvane::SongProgram::from_sources("main.track", sources);
    if (!program) return 0;
    auto sections = std::make_shared<const sulvane::TrackSections>(std::move(program->document.sections));
    const sulvane::DocumentBank bank{sections};
    const sulvane::Tempo tempo{120, 1, 1};
    std::size_t rendered = 0;
    for (const auto& layer : sections->layers.items) {
        if (rendered == 4 || !short_enough(layer.value)) continue;
        ++rendered;
        auto out = sulvane::render_layer(layer.value, bank, std::nullopt, tempo);
        if (out)
            for (float x : *out)
                if (!std::isfinite(x)) fuzz::fail("a rendered layer holds a sample that is not finite", "", "");
    }
    for (const auto& sound : sections->sounds.items) {
        if (sound.value.voice.empty()) continue;
        (void)sulvane::sing_note(sound.value, "la", 0, 0.25f);
        break;
    }
    return 0;
}
