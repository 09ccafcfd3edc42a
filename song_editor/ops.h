// The Song tool's editing helpers that work on plain song values: clips of a layer, note
// overlap and duration rules, glides, time edits over a whole song, and new object names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/song/layer.h"
#include "audio/song/sound.h"
#include "song_editor/editing.h"

namespace melvarn {

namespace edit_song {
class Song;
}

// Sheet rows beyond the layers: the open motif's notes, and the edited placement's notes.
inline constexpr std::size_t MOTIF_ROW = static_cast<std::size_t>(-1);
inline constexpr std::size_t PLACEMENT_ROW = MOTIF_ROW - 1;

namespace editing {
[[nodiscard]] std::optional<ClipContent> clip_content(const sulvane::Layer& layer, ClipRef ref);
ClipRef push_clip(sulvane::Layer& layer, ClipContent content);
[[nodiscard]] float clip_start(const ClipContent& content);
void remove_song_time(edit_song::Song& song, float at, float beats);
// The number of motif placements moved inside the region.
std::size_t scale_song_region(edit_song::Song& song, std::pair<float, float> region, float factor);
} // namespace editing

namespace serialize {
[[nodiscard]] bool track_overlaps(const sulvane::Layer& layer, std::string_view sound, std::span<const std::size_t> ignore,
                                  float pitch, float start, float duration);
} // namespace serialize

namespace sheet_ops {
void scale_note_duration(std::vector<sulvane::PitchSegment>& segments, sulvane::PitchSegment& last, float duration);
} // namespace sheet_ops

namespace curves {
// The second point's y of a two-point curve from (0, 0) to x = 1, else 0.
[[nodiscard]] float glide(std::span<const sulvane::WavePoint> curve);
[[nodiscard]] bool is_simple_glide(std::span<const sulvane::WavePoint> curve);
} // namespace curves

// One sine harmonic, a short linear attack and decay, full sustain.
[[nodiscard]] sulvane::Sound default_sound();
// "<base> <n>" for the first n from 1 that `taken` refuses; the bare base once every n is taken.
[[nodiscard]] std::string unique_name(std::string_view base, const std::function<bool(const std::string&)>& taken);
// The same loop over any name pattern; `exhausted` when every number is taken.
[[nodiscard]] std::string first_free(const std::function<std::string(std::uint32_t)>& name, std::uint32_t first,
                                     const std::function<bool(const std::string&)>& taken, std::string exhausted);
// A layer as a new one is made: the name, nothing in it, unit volume, root 440.
[[nodiscard]] sulvane::Layer new_layer(std::string name);

} // namespace melvarn
