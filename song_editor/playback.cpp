// Playback of the live song or the open motif, stingers, timing in beats, the audio cache and
// the audition of a sound.
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/synth.h"
#include "audio/track/export.h"
#include "audio/track/sung_phrase.h"
#include "base/numbers.h"
#include "base/unicode.h"
#include "platform/audio_io/decoder.h"
#include "song_editor/lib.h"

namespace melvarn {

namespace {

// Must be the rate render_song_stereo renders at, or a stinger would play at the wrong pitch and
// speed.
constexpr auto stereo_rate = 44100u;

std::unique_ptr<audio_io::Source> scaled(std::unique_ptr<audio_io::Source> source, float gain) {
    return std::make_unique<sulvane::Amplify>(std::move(source), gain);
}

} // namespace

// The base for relative sample paths. A song saved under a bare file name has no parent path and
// gives null, which leaves resolve_sample to work from the current directory.
std::optional<std::filesystem::path> App::sample_folder() const {
    if (!live.path() && live.url_base) return std::nullopt;
    const auto& path = live.path();
    if (path && path->has_parent_path()) return path->parent_path();
    return std::nullopt;
}

namespace {

// What the engine is given to play or render: the resolved document of a song that is sure to
// be written (a document without songs of its own writes none), and for a URL document no
// sample zones, since it may not choose local files to read.
sulvane::TrackDocument playable_document(const edit_song::Song& song, bool remote) {
    // A local song with an order of its own needs no changes, so it is built without the copy made
    // below.
    if (!remote && !song.song_order.empty()) return song.build_document(true);
    edit_song::Song copy = song;
    if (copy.song_order.empty()) copy.song_order.push_back(copy.active_song);
    // The zones are cleared in the copy, so the song being edited keeps them.
    if (remote)
        for (auto& [_, sound] : copy.sounds) sound.samples.clear();
    return copy.build_document(true);
}

// A copy of the song that plays one placement of `motif` alone, on a layer of its own.
edit_song::Song motif_alone(const edit_song::Song& song, const std::string& motif, const std::string& sound,
                            const char* layer_name) {
    edit_song::Song copy = song;
    // Motifs, sounds and tempo stay in the copy, so the placement's names still resolve and it
    // plays at the song's speed. Jumps go along with the layers.
    copy.layers.clear();
    copy.jumps.clear();
    sulvane::Layer layer = new_layer(layer_name);
    sulvane::MotifInstance placement;
    placement.name = motif;
    placement.sound = sound;
    layer.motif_instances.push_back(std::move(placement));
    copy.layers.push_back(std::move(layer));
    return copy;
}

} // namespace

// Builds the program and hands it to the player. Either step can fail; both failures leave their
// message in `playback_error` and clear `playing`, so callers may ignore the result.
bool App::play_program(const edit_song::Song& s, std::chrono::duration<double> from) {
    bool remote = !live.path() && live.url_base.has_value();
    auto program = sulvane::SongProgram::from_document(playable_document(s, remote), sample_folder());
    if (!program) {
        playback_error = program.error().message();
        playing = false;
        return false;
    }
    // Set before the move below, after which the program belongs to the player.
    program->entry = s.active_song;
    if (auto started = player.play(*sound_system, std::move(*program), from); !started) {
        playback_error = started.error().message();
        playing = false;
        return false;
    }
    playback_error.reset();
    playing = true;
    // Applied on each successful start, so the new program plays at the current volume.
    player.set_master_volume(volume);
    return true;
}

void App::start_playback() {
    // What plays next is built from the song as it is now. toggle_play_pause reads this flag to
    // choose between resuming and starting over.
    edited_since_play = false;
    if (live.source_error) {
        playback_error = "fix parse errors first";
        return;
    }
    if (!sound_system) {
        playback_error = "audio system not available";
        return;
    }
    if (live.open_motif) {
        const auto& s = song();
        // An open motif that the song no longer has plays nothing; it does not fall back to the
        // whole song.
        if (!s.motifs.contains(*live.open_motif)) return;
        std::string sound;
        std::optional<sulvane::Sound> made;
        if (live.selected_sound && s.sounds.contains(*live.selected_sound)) sound = *live.selected_sound;
        else if (!s.sounds.empty()) sound = s.sounds.begin()->first;
        else sound = "default";
        edit_song::Song preview = motif_alone(s, *live.open_motif, sound, "audition");
        // True when the song has no sounds. The placement needs one to play with, so a default
        // goes into the preview and the song itself stays as it was.
        if (!s.sounds.contains(sound)) {
            preview.sounds.emplace(sound, default_sound());
            preview.own_sounds.insert(sound);
        }
        play_program(preview);
        return;
    }
    // The region is half open: with 4 to 8, a playhead at 7.5 stays and one at 8 goes back to 4.
    // An empty or reversed region is ignored.
    if (region && region->first < region->second && !(playhead >= region->first && playhead < region->second))
        playhead = region->first;
    playback_start = std::chrono::steady_clock::now();
    // Started where the playhead is, as a seek right after the start would put it, so that the
    // first seconds rendered are the ones heard first.
    std::chrono::duration<double> from{0};
    // Beats to seconds: beat 8 at 120 bpm is 4 seconds. The floor of 1 bpm keeps a zero tempo from
    // dividing by zero.
    if (playhead > 0) from = std::chrono::duration<double>(playhead * 60.0 / std::max(song().tempo.bpm, 1.0f));
    (void)play_program(song(), from);
}

// `playing` stays true through a pause, so the player itself is asked whether it is paused.
void App::toggle_play_pause() {
    if (!playing) {
        start_playback();
    } else if (!player.is_paused()) {
        player.pause();
    } else if (!edited_since_play) {
        player.resume();
    } else {
        // The paused program predates the edit, so a new one is built. The beat is read first,
        // because start_playback resets the clock and starts from `playhead`.
        playhead = current_beat();
        start_playback();
    }
}

void App::update_playback() {
    if (!playing || !sound_system) return;
    // The player renders in the background, so a render error arrives after `play` returned.
    if (auto r = player.update(*sound_system); !r) {
        // With `playing` cleared, the next toggle starts afresh instead of trying to pause or
        // resume a failed render.
        playback_error = r.error().message();
        playing = false;
        player.stop();
    }
}

// With nothing playing the stinger sounds at once. Otherwise it waits in the queue for the next
// bar line, where tick_stingers picks it up.
void App::trigger_stinger(const std::string& motif) {
    if (!playing) {
        play_stinger(motif);
        return;
    }
    float b = current_beat();
    // A signature of zero beats counts as one, since the next line divides by it.
    float n = static_cast<float>(song().signature.beats_per_bar == 0 ? 1 : song().signature.beats_per_bar);
    // The bar line strictly after the current beat: with 4 beats to a bar, beat 5.5 gives 8, and
    // beat 8 itself gives 12.
    float t = (std::floor(b / n) + 1) * n;
    status = fmt::format("Stinger '{}' at beat {}", motif, base::format_f32(t));
    stinger_queue.emplace_back(motif, t);
}

void App::tick_stingers() {
    if (stinger_queue.empty()) return;
    if (!playing) {
        // Queued beats belong to the playback that has ended; kept, they would go off during the
        // next one.
        stinger_queue.clear();
        return;
    }
    float b = current_beat();
    std::vector<std::string> due;
    // Due means at or before the current beat, so a tick that lands at 8.03 still plays an entry
    // set for 8. Names are gathered here and played once the queue is settled.
    std::erase_if(stinger_queue, [&](const auto& entry) {
        if (!(entry.second <= b)) return false;
        due.push_back(entry.first);
        return true;
    });
    for (const auto& name : due) play_stinger(name);
}

// Renders the motif in full within this call, then plays it apart from the main player, so the
// running song is not restarted.
void App::play_stinger(const std::string& motif) {
    const auto& s = song();
    if (!s.motifs.contains(motif)) return;
    std::optional<std::string> sound;
    for (const auto& layer : s.layers) {
        for (const auto& p : layer.motif_instances)
            if (p.name == motif) {
                // The motif's first placement, in layer order, decides the sound. This break
                // leaves the inner loop; the check after it ends the walk over layers.
                sound = p.sound;
                break;
            }
        if (sound) break;
    }
    // A motif that is not placed anywhere uses the active sound.
    if (!sound) sound = active_sound_name();
    edit_song::Song copy = motif_alone(song(), motif, *sound, "stinger");
    bool remote = !live.path() && live.url_base.has_value();
    auto document = std::make_shared<const sulvane::TrackSections>(playable_document(copy, remote).sections);
    auto rendered = sulvane::render_song_stereo(document, copy.active_song, sample_folder());
    // Reported in `status` rather than `playback_error`, as the song's own playback has not
    // failed.
    if (!rendered) {
        status = fmt::format("Stinger failed: {}", rendered.error().message());
        return;
    }
    if (!sound_system) return;
    auto source = std::make_unique<audio_io::BufferSource>(std::move(*rendered), 2, stereo_rate);
    auto sink = sound_system->create_sink();
    if (!sink) {
        // Without a sink there is nothing to set a volume on, so the gain is put into the source.
        sound_system->play(scaled(std::move(source), volume));
        return;
    }
    sink->append(std::move(source));
    sink->set_volume(volume);
    sink->play();
    // Held in a member so that the sink outlives this call; it takes the place of the previous
    // stinger's sink.
    stinger_sink = std::move(sink);
}

// ---- Timing ------------------------------------------------------------------------------------

float App::end_beat(std::optional<std::size_t> layer) const {
    const auto& s = song();
    // Starting from 0 makes an empty song or layer end at beat 0.
    float end = 0;
    auto over = [&](const sulvane::Layer& l) {
        for (const auto& n : l.notes) end = base::max_ignore_nan(end, n.start + n.duration());
        for (const auto& p : l.motif_instances) {
            auto motif = s.motifs.find(p.name);
            if (motif == s.motifs.end()) continue;
            // Motif notes count from their placement: placed at 8, a note at 2 lasting 1.5 ends at
            // 11.5.
            for (const auto& n : motif->second) end = base::max_ignore_nan(end, p.start + n.start + n.duration());
        }
    };
    if (layer) {
        // MOTIF_ROW and PLACEMENT_ROW are huge indexes, so they fail this check and give 0.
        if (*layer < s.layers.size()) over(s.layers[*layer]);
    } else {
        for (const auto& l : s.layers) over(l);
    }
    return end;
}

namespace {

// Makes the key of `audio_cache`. Loading and lookup both go through it and must be given the same
// folder, or a loaded relative path would not be found. With folder /songs, "kit/../a.wav" becomes
// /songs/a.wav.
std::filesystem::path resolve_sample(const std::filesystem::path& path, const std::optional<std::filesystem::path>& folder) {
    std::filesystem::path file = path.is_absolute() || !folder ? path : *folder / path;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(file, ec);
    return (ec ? file : absolute).lexically_normal();
}

std::optional<std::filesystem::file_time_type> modified_time(const std::filesystem::path& path) {
    // The error code form does not throw. A missing file gives null, which the cache compares like
    // any other time, so a failed entry stands until the file appears.
    std::error_code ec;
    auto t = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

// Decodes a regular file whole; a FIFO or a device is refused before anything waits on it.
std::optional<CachedAudio> decode_file(const std::filesystem::path& path) {
    // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, so its type can be
    // checked.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return std::nullopt;
    auto decoder = audio_io::Decoder::open(path);
    // Zero channels would make the read block empty, and a zero rate would leave the length
    // without meaning.
    if (!decoder || decoder->channels() == 0 || decoder->rate() == 0) return std::nullopt;
    CachedAudio audio;
    std::vector<float> block(4096 * decoder->channels());
    while (true) {
        auto got = decoder->read(block);
        // An error partway drops what was read so far, so a cut-off file does not pass for a
        // shorter one.
        if (!got) return std::nullopt;
        if (*got == 0) break;
        audio.samples.insert(audio.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    // Samples are counted across channels: 88200 of them in stereo at 44100 make 1 second.
    double divisor = std::max(1.0, static_cast<double>(decoder->channels()) * decoder->rate());
    audio.seconds = static_cast<float>(static_cast<double>(audio.samples.size()) / divisor);
    return audio;
}

} // namespace

std::vector<WaveColumn> waveform_columns(std::span<const float> samples, std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    // At least one sample to a column: 8 samples in 4 columns give 2 each, while 3 samples in 5
    // columns give 1 each and leave the last two columns at their defaults.
    std::size_t per = std::max<std::size_t>(samples.size() / count, 1);
    std::vector<WaveColumn> out(count);
    for (std::size_t k = 0; k < count; ++k) {
        // Both ends are clamped, so a column past the data gets an empty range instead of reading
        // beyond it.
        std::size_t from = std::min(k * per, samples.size()), to = std::min(from + per, samples.size());
        WaveColumn& c = out[k];
        for (std::size_t i = from; i < to; ++i) {
            c.lo = std::min(c.lo, samples[i]);
            c.hi = std::max(c.hi, samples[i]);
        }
    }
    return out;
}

// Columns are worked out once for each count and kept with the samples. A reload replaces the
// whole cache entry, so they go when the samples do.
const std::vector<WaveColumn>& CachedAudio::columns(std::size_t count) const {
    count = std::max<std::size_t>(count, 1);
    auto it = columns_.find(count);
    if (it == columns_.end()) it = columns_.emplace(count, waveform_columns(samples, count)).first;
    return it->second;
}

void App::load_audio_for_waveform(const std::filesystem::path& path, const std::optional<std::filesystem::path>& folder) {
    // A URL document reads no local file until it is saved locally.
    if (!live.path() && live.url_base) return;
    std::filesystem::path file = resolve_sample(path, folder);
    // Read before decoding, so a file rewritten meanwhile shows a different time on the next call
    // and is decoded again.
    auto modified = modified_time(file);
    // The sheet asks every frame: an entry, failed or not, stands while the file keeps its time.
    if (auto it = audio_cache.find(file); it != audio_cache.end() && it->second.modified == modified) return;
    audio_cache.insert_or_assign(file, AudioCacheEntry{modified, decode_file(file)});
}

// A lookup that does not decode: null until load_audio_for_waveform has succeeded for the file.
// The pointer leads into the cache, so don't keep it across a reload.
const CachedAudio* App::cached_audio(const std::string& path) const {
    if (!live.path() && live.url_base) return nullptr;
    auto it = audio_cache.find(resolve_sample(path, sample_folder()));
    if (it == audio_cache.end() || !it->second.audio) return nullptr;
    return &*it->second.audio;
}

float App::audio_beats(const std::string& path) const {
    const auto* audio = cached_audio(path);
    // One beat stands in while the audio is not loaded or could not be decoded.
    if (!audio) return 1.0f;
    // 3 seconds at 120 bpm are 6 beats; very short audio still gets a quarter of a beat.
    return std::max(audio->seconds * song().tempo.bpm / 60.0f, 0.25f);
}

std::optional<float> App::sample_note_beats(const std::string& sound, float pitch) const {
    auto it = song().sounds.find(sound);
    if (it == song().sounds.end() || it->second.samples.empty()) return std::nullopt;
    const auto& zones = it->second.samples;
    // Bounds are inclusive and the first match wins, so zone order matters where zones overlap. A
    // pitch outside them all uses the first zone.
    auto zone = std::find_if(zones.begin(), zones.end(), [&](const auto& z) { return z.low <= pitch && pitch <= z.high; });
    if (zone == zones.end()) zone = zones.begin();
    const auto* audio = cached_audio(zone->file);
    if (!audio) return std::nullopt;
    // Pitch is in semitones, and a higher one plays the sample faster: 2 seconds at 120 bpm are 4
    // beats at pitch 0, 2 beats at 12 and 8 at -12.
    return std::max(audio->seconds * song().tempo.bpm / 60.0f / std::exp2(pitch / 12.0f), 0.05f);
}

// ---- Audition ----------------------------------------------------------------------------------

void App::audition(const std::string& sound, std::string syllable, float pitch) {
    auto it = song().sounds.find(sound);
    if (it == song().sounds.end()) return;
    // A sound with a voice is sung and needs a syllable, so a blank one is replaced by the next in
    // turn. Other sounds play as a one-shot below and ignore the syllable.
    if (!it->second.voice.empty()) {
        if (base::trim(syllable).empty()) syllable = next_syllable();
        auto clip = sulvane::sing_note(it->second, syllable, pitch, 0.7f);
        if (!clip || !sound_system) return;
        sound_system->play(scaled(std::make_unique<sulvane::SungClip>(std::move(*clip)), volume));
        return;
    }
    bool remote = !live.path() && live.url_base.has_value();
    sulvane::DocumentBank bank{std::make_shared<const sulvane::TrackSections>(playable_document(song(), remote).sections)};
    // A fixed seed: the same sound auditioned twice sounds the same.
    auto voice = sulvane::sound_oneshot(bank, sound, std::chrono::milliseconds(700), pitch, 0);
    if (!voice || !sound_system) return;
    sound_system->play(scaled(std::make_unique<sulvane::VoiceSource>(std::move(*voice)), volume));
}

void App::play_voice(sulvane::synth::Voice voice) {
    if (!sound_system) return;
    sound_system->play(scaled(std::make_unique<sulvane::VoiceSource>(std::move(voice)), volume));
}

// Takes a syllable for each key played, even when the active sound has no voice and audition does
// not use it.
void App::piano_play(float pitch) {
    std::string sound = active_sound_name();
    audition(sound, next_syllable(), pitch);
}

} // namespace melvarn
