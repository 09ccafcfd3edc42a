// The Song tool's editable model of one `.track` document with all its songs. One song is active:
// its body is unpacked into fields and its layers are whole objects, so editing works on plain
// fields and a layer list indexed by position; the other songs stay packed, naming their layers.
// Items that imports provide sit beside the document's own, marked with where they came from, so
// the stored text never absorbs them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/song/layer.h"
#include "audio/song/note.h"
#include "audio/song/song.h"
#include "audio/song/sound.h"
#include "audio/song/tuning.h"
#include "audio/track/track_sections.h"
#include "section_format/meta.h"

namespace melvarn::edit_song {

struct Import {
    std::string path;
    std::optional<std::string> alias;
    bool refresh = false;
    friend bool operator==(const Import&, const Import&) = default;
};

struct Tempo {
    float bpm = 120;
    float end_ratio = 1;
    friend bool operator==(const Tempo&, const Tempo&) = default;
};

struct Signature {
    std::uint32_t beats_per_bar = 4;
    std::uint32_t beat_unit = 4;
    friend bool operator==(const Signature&, const Signature&) = default;
};

class Song {
  public:
    Tempo tempo;
    std::optional<sulvane::TempoParam> tempo_param;
    std::optional<float> length;
    Signature signature;
    std::map<std::string, float> params;
    std::vector<sulvane::Layer> layers;
    std::vector<sulvane::Jump> jumps;
    std::vector<sulvane::JumpAt> jump_ats;
    std::vector<sulvane::Marker> markers;
    std::optional<std::uint32_t> seed;
    std::vector<sulvane::Subtitle> subtitles;
    std::map<std::string, sulvane::Sound> sounds;
    std::map<std::string, sulvane::Tuning> tunings;
    std::map<std::string, std::vector<sulvane::WavePoint>> waves;
    std::map<std::string, std::vector<sulvane::Note>> motifs;
    std::map<std::string, std::map<std::string, float>> mix_snapshots;
    std::map<std::string, sulvane::ReverbPreset> reverb_presets;
    std::set<std::string> own_sounds;
    std::map<std::string, std::string> sound_origins;
    std::map<std::string, std::string> motif_origins;
    std::map<std::string, std::string> tuning_origins;
    std::map<std::string, std::string> wave_origins;
    std::vector<Import> imports;
    section_format::meta::Meta meta;
    std::vector<section_format::UnknownSection> unknown_sections;
    std::vector<std::string> preamble;
    std::string active_song = "song";
    std::vector<std::string> song_order{"song"};
    std::map<std::string, sulvane::Song> other_songs;
    std::vector<sulvane::Layer> other_layers;
    std::map<std::string, sulvane::Song> imported_songs;
    std::map<std::string, std::string> imported_song_origins;

    // One song "song", tempo 120, 4/4, nothing else.
    [[nodiscard]] static Song defaults() { return Song{}; }
    // Builds the model from a parsed (usually import-resolved) document; never fails.
    [[nodiscard]] static Song from_resolved(const sulvane::TrackDocument& document);
    // The same from a document handed over, whose layers are moved into the model.
    [[nodiscard]] static Song from_resolved(sulvane::TrackDocument&& document);

    // Stored mode: import lines kept, imported songs, sounds, tunings, waves and motifs left out.
    // Resolved mode: self-contained, every item inline, imported songs added.
    [[nodiscard]] sulvane::TrackDocument build_document(bool resolved) const;
    // The stored document's text.
    [[nodiscard]] std::string text() const;
    // The same text, printed with the layers lent to the document rather than copied into it: the
    // song is left exactly as it was.
    [[nodiscard]] std::string text_lending_layers();

    [[nodiscard]] sulvane::Song active_document_song() const;
    void add_song(const std::string& name);
    void remove_song(const std::string& name);
    void switch_song(const std::string& name);
    [[nodiscard]] const std::vector<sulvane::Jump>* jumps_of(const std::string& name) const;

    friend bool operator==(const Song&, const Song&) = default;

  private:
    // The document of build_document with an empty layer list.
    [[nodiscard]] sulvane::TrackDocument document_without_layers(bool resolved) const;
};

// An empty packed song: tempo 120 with end ratio 1, 4/4, nothing else.
[[nodiscard]] sulvane::Song empty_song();
// "@import <path>[ refresh][ as <alias>]"
[[nodiscard]] std::string import_line(const Import& import);

} // namespace melvarn::edit_song
