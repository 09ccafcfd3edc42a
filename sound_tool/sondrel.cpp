/*
 * Turns chosen files and folders into a playlist and a play order, then plays one entry at a time.
 * The ways to change entry all end in load, which clears the previous entry, picks a route by file
 * extension and sets now_playing. Decoded audio goes through its own output player, while tracks
 * and imported MIDI go through the shared song player, so transport calls first ask now_playing
 * which one to address. step has to be called regularly, because it notices the end of an entry
 * and loads the next.
 */
#include "sound_tool/sondrel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "audio/track/midi_import.h"
#include "audio/track/player/envelopes.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "platform/audio_io/decoder.h"

namespace sondrel {

namespace {

// An audio file read block by block as it plays; never decoded whole.
class DecoderSource final : public audio_io::Source {
  public:
    // The counter is shared with Sample::frames: this source advances it while reading and
    // App::position turns it into seconds.
    DecoderSource(audio_io::Decoder decoder, std::shared_ptr<std::atomic<std::uint64_t>> frames)
        : decoder_(std::move(decoder)), frames_(std::move(frames)) {}
    std::uint16_t channels() const override { return static_cast<std::uint16_t>(decoder_.channels()); }
    std::uint32_t sample_rate() const override { return decoder_.rate(); }
    // A declared frame count of zero means the length is unknown, and App::seek_relative then
    // applies no upper limit.
    std::optional<double> total_seconds() const override {
        if (decoder_.declared_frames() == 0 || decoder_.rate() == 0) return std::nullopt;
        return static_cast<double>(decoder_.declared_frames()) / decoder_.rate();
    }
    bool seek(double seconds) override {
        // The clamp comes before the cast because converting a negative double to an unsigned
        // integer is undefined.
        auto frame = static_cast<std::uint64_t>(std::max(0.0, seconds) * decoder_.rate());
        if (!decoder_.seek_frame(frame)) return false;
        // An accepted seek past the declared end counts as the end: 2 s into a file of 44100
        // frames at 44100 Hz stores 44100, not 88200.
        frames_->store(std::min<std::uint64_t>(frame, decoder_.declared_frames()));
        return true;
    }
    std::size_t read(std::span<float> out) override {
        auto n = decoder_.read(out);
        // A failed read gives the same result as one that delivers nothing.
        if (!n) return 0;
        // The decoder counts samples over all channels, so 1024 samples of stereo advance the
        // position by 512 frames.
        if (decoder_.channels() > 0) frames_->fetch_add(*n / decoder_.channels());
        return *n;
    }

  private:
    audio_io::Decoder decoder_;
    std::shared_ptr<std::atomic<std::uint64_t>> frames_;
};

// No extension and an extension that is not UTF-8 both give nullopt. handles then says no, while
// load falls through to the decoder.
std::optional<std::string> lower_extension(const std::filesystem::path& path) {
    auto ext = base::extension(path);
    if (!ext || !base::is_valid_utf8(*ext)) return std::nullopt;
    return base::to_lowercase(*ext);
}

// Names with invalid bytes still get a sort key, and a path without a file name sorts as empty
// text.
std::u32string name_text(const std::filesystem::path& path) {
    auto name = base::file_name(path);
    return base::decode_utf8(base::to_utf8_lossy(name.value_or("")));
}

// Folds ASCII letters only, so accented capitals and their small letters stay different.
char32_t fold(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

// Replaces NaN alone; infinities pass through. std::max(NaN, bound) would return NaN, since the
// comparison inside is false, so callers use this before taking the maximum.
float finite_or(float v, float bound) {
    return std::isnan(v) ? bound : v;
}

} // namespace

std::expected<TrackFile, TrackFile::LoadError> TrackFile::load(std::string_view bytes,
                                                               const std::optional<std::filesystem::path>&) {
    // store returns this converted text, not the bytes that were read.
    return TrackFile{base::to_utf8_lossy(bytes)};
}

// Filters the contents of folders only; open_paths takes a file named directly whatever its
// extension.
bool handles(const std::filesystem::path& path) {
    auto ext = lower_extension(path);
    if (!ext) return false;
    for (std::string_view e : {"mp3", "wav", "ogg", "flac", "track", "mid", "midi"})
        if (*ext == e) return true;
    return false;
}

// Without a digit at pos the result is 0 and pos does not move.
unsigned __int128 take_number(std::u32string_view text, std::size_t& pos) {
    const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
    unsigned __int128 value = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        unsigned digit = static_cast<unsigned>(text[pos] - '0');
        // The test is made before multiplying, since the product could wrap. Once value is max it
        // stays max, while pos still moves past the rest of the digits.
        value = value > (max - digit) / 10 ? max : value * 10 + digit;
        ++pos;
    }
    return value;
}

// The first difference decides. Digit runs compare by value, so "track2" comes before "track10";
// other characters compare by folded letter and then by exact code, so "Track9" comes before
// "track1" at the T and the numbers are never reached.
std::strong_ordering natural_compare(std::u32string_view a, std::u32string_view b) {
    std::size_t i = 0, j = 0;
    for (;;) {
        // When one text is a prefix of the other, the shorter sorts first.
        if (j >= b.size()) return i >= a.size() ? std::strong_ordering::equal : std::strong_ordering::greater;
        if (i >= a.size()) return std::strong_ordering::less;
        char32_t x = a[i], y = b[j];
        if (is_digit(x) && is_digit(y)) {
            auto m = take_number(a, i);
            auto n = take_number(b, j);
            if (m != n) return m < n ? std::strong_ordering::less : std::strong_ordering::greater;
            // Equal values can have runs of different length, which is why each text has its own
            // index: after "x01" and "x1", i is 3 and j is 2.
            continue;
        }
        if (fold(x) != fold(y)) return fold(x) <=> fold(y);
        if (x != y) return x <=> y;
        ++i;
        ++j;
    }
}

// A missing audio device is reported in status, and the App can still be used.
App::App(std::unique_ptr<sulvane::SoundSystem> system) : sound_system(std::move(system)) {
    if (!sound_system) sound_system = std::make_unique<sulvane::SoundSystem>();
    if (!sound_system->has_backend()) status = "no audio device available";
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1000000000;
    // The state must not be 0, because the xorshift step in regenerate_order maps 0 to 0 and would
    // give the same draw forever.
    shuffle_state = since.count() > 0 && nanos > 0 ? static_cast<std::uint32_t>(nanos) : 1;
}

// Only a track sets document, so this is false for audio and MIDI files, and also after stop.
bool App::save(const std::filesystem::path& path) {
    if (!document) return false;
    return document->save_as(path, window_store).has_value();
}

std::optional<std::filesystem::path> App::save_path() const {
    if (document) return document->save_path();
    return std::nullopt;
}

// Folders are listed one level deep and sorted each on its own, so the order of the given paths is
// kept. If nothing is found, the old playlist and whatever is playing stay as they are.
void App::open_paths(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> list;
    for (const auto& path : paths) {
        std::error_code ec;
        // A path that cannot be examined counts as a file, so a missing one enters the playlist
        // and load reports it.
        if (!std::filesystem::is_directory(path, ec)) {
            list.push_back(path);
            continue;
        }
        std::vector<std::filesystem::path> kept;
        std::filesystem::directory_iterator it(path, ec);
        // A listing error ends the loop without throwing and keeps the entries gathered so far.
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            if (handles(it->path())) kept.push_back(it->path());
        // Directory iteration has no specified order. Names that compare equal, such as "x01" and
        // "x1", keep the order they were listed in.
        std::stable_sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) {
            return natural_compare(name_text(x), name_text(y)) < 0;
        });
        for (auto& k : kept) list.push_back(std::move(k));
    }
    if (list.empty()) {
        status = "no audio files found";
        return;
    }
    playlist = std::move(list);
    regenerate_order(false, 0);
    auto first = playlist[order[0]];
    load(first);
}

// Rebuilds order as a permutation of playlist indices, where current is a playlist index and
// order_pos a position in order. Without shuffle the order is the playlist itself and current is
// limited to the last entry: 7 among five entries gives 4.
void App::regenerate_order(bool keep, std::size_t current) {
    std::size_t n = playlist.size();
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    order_pos = keep && n > 0 ? std::min(n - 1, current) : 0;
    if (!shuffle) return;
    if (n > 1) {
        // A Fisher-Yates shuffle from the back: each round draws a xorshift number and swaps slot
        // i - 1 with a slot from 0 to i - 1. The state carries over, so the next shuffle continues
        // the sequence.
        for (std::size_t i = n; i >= 2; --i) {
            std::uint32_t x = shuffle_state;
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            shuffle_state = x;
            std::swap(order[i - 1], order[x % i]);
        }
    }
    // Brings the current entry to the front so the others all come after it: with current 3, the
    // order 2 0 3 1 becomes 3 0 2 1. An index outside the playlist is not found and changes
    // nothing.
    if (keep && n > 0) {
        auto it = std::find(order.begin(), order.end(), current);
        if (it != order.end()) std::swap(order[0], *it);
    }
    order_pos = 0;
}

void App::drop_sample() {
    now_playing = Idle{};
}

// Everything belonging to the previous entry is cleared before the new one is tried, so a failure
// ends in Idle. current_path changes only on success, and order_pos is left to the callers.
void App::load(const std::filesystem::path& path) {
    player.stop();
    drop_sample();
    document.reset();
    status.reset();
    midi_warnings.clear();
    song_lengths.clear();

    // A placeholder error; each route below replaces it.
    std::expected<NowPlaying, std::string> loaded = std::unexpected(std::string());
    auto ext = lower_extension(path).value_or("");
    if (ext == "track") {
        std::optional<TrackSession> opened;
        if (window_store) {
            if (auto text = base::read_file(path)) {
                if (auto bound = TrackSession::open(*window_store, path, std::move(*text)))
                    opened = std::move(*bound);
            }
        } else if (auto read = TrackSession::open_file(path)) {
            opened = std::move(*read);
        }
        if (!opened) {
            // Its text always loads: only the read can fail.
            loaded = std::unexpected(std::string("could not read file"));
        } else {
            // Kept even when the program below fails to load, so a track that does not parse can
            // still be copied with save.
            document = std::move(*opened);
            auto program = sulvane::SongProgram::load(path, false);
            if (!program) loaded = std::unexpected(program.error().message());
            else loaded = play_program(std::move(*program));
        }
    } else if (ext == "mid" || ext == "midi") {
        auto bytes = base::read_file(path, sulvane::max_track_bytes);
        if (!bytes) {
            loaded = std::unexpected(bytes.error());
        } else {
            auto imported = sulvane::song_from_midi(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
            if (!imported) {
                loaded = std::unexpected(imported.error().message());
            } else {
                midi_warnings = imported->warnings;
                // The imported song is written out as track text and loaded again from memory, so
                // MIDI takes the same route as a track. document stays empty.
                std::string text = imported->document.serialize();
                std::pair<std::string, std::string> source{"midi.track", std::move(text)};
                auto program = sulvane::SongProgram::from_sources("midi.track", std::span(&source, 1));
                if (!program) loaded = std::unexpected(program.error().message());
                else loaded = play_program(std::move(*program));
            }
        }
    } else {
        // Takes every other extension, including ones handles would reject.
        auto decoder = audio_io::Decoder::open(path);
        if (!decoder) {
            loaded = std::unexpected(decoder.error().text);
        } else {
            auto sink = sound_system->create_sink();
            if (!sink) {
                loaded = std::unexpected(std::string("no audio device available"));
            } else {
                Sample sample;
                // The rate has to be read before the decoder is moved into its source.
                sample.rate = decoder->rate();
                sample.frames = std::make_shared<std::atomic<std::uint64_t>>(0);
                auto source = std::make_unique<DecoderSource>(std::move(*decoder), sample.frames);
                sample.total_seconds = source->total_seconds();
                sample.output = std::make_shared<audio_io::OutputPlayer>(std::move(*sink));
                sample.output->append(std::move(source));
                loaded = NowPlaying{std::move(sample)};
            }
        }
    }
    // The error names the entry asked for: a reason alone ("No such file or directory") beside the
    // title, which names the last file that loaded, would point at the wrong file.
    if (!loaded) {
        const auto name = base::file_name(path);
        status = fmt::format("{}: {}", name ? base::to_utf8_lossy(*name) : base::display(path), loaded.error());
        now_playing = Idle{};
        return;
    }
    now_playing = std::move(*loaded);
    current_path = path;
    apply_volume();
    // Set directly, because apply_speed returns early when speed equals applied_speed: at speed 2
    // a new output would never be told.
    if (std::holds_alternative<Program>(now_playing)) player.set_speed(speed);
    if (auto* s = std::get_if<Sample>(&now_playing)) s->output->set_speed(speed);
    applied_speed = speed;
}

// Records the length and tempo of each song, then hands the program to the player.
std::expected<NowPlaying, std::string> App::play_program(sulvane::SongProgram program) {
    const auto& doc = program.document.sections;
    for (const auto& item : doc.songs.items) {
        std::vector<const sulvane::Layer*> layers;
        for (const auto& name : item.value.layers)
            if (const auto* layer = sulvane::resolve_layer(program.document, name)) layers.push_back(layer);
        // The engine's own measure, subtrack placements included, so the bar agrees with what plays.
        float length = sulvane::song_length(doc, item.value, layers);
        sulvane::Tempo tempo;
        // The lower bounds keep the tempo values above zero: a bpm of 0 or NaN becomes 1, and an
        // empty song gets a tiny ramp_length while its beats stay 0.
        tempo.bpm = std::max(finite_or(item.value.bpm, 1.0f), 1.0f);
        tempo.ramp_ratio = std::max(finite_or(item.value.ramp_ratio, 0.001f), 0.001f);
        tempo.ramp_length = std::max(finite_or(length, std::numeric_limits<float>::epsilon()),
                                     std::numeric_limits<float>::epsilon());
        song_lengths.insert_or_assign(item.name, SongLength{length, tempo});
    }
    const auto* entry = program.entry_song();
    // Read before the program is moved into the player, since entry points into it.
    bool has_jumps = entry && !entry->jumps.empty();
    if (auto r = player.play(*sound_system, std::move(program)); !r) return std::unexpected(r.error().message());
    return NowPlaying{Program{has_jumps}};
}

bool App::is_paused() const {
    if (std::holds_alternative<Program>(now_playing)) return player.is_paused();
    if (const auto* s = std::get_if<Sample>(&now_playing)) return s->output->is_paused();
    return false;
}

void App::toggle_play_pause() {
    if (auto* s = std::get_if<Sample>(&now_playing)) {
        s->output->is_paused() ? s->output->play() : s->output->pause();
    } else if (std::holds_alternative<Program>(now_playing)) {
        player.is_paused() ? player.resume() : player.pause();
    } else if (current_path) {
        // Once idle, play starts the last loaded file again. The path is copied because load
        // assigns current_path while still holding its argument by reference.
        auto path = *current_path;
        load(path);
    }
}

void App::seek(double seconds) {
    // Starts out as success, so seeking while idle does nothing and reports nothing.
    std::expected<void, audio_io::SeekError> sought;
    if (std::holds_alternative<Program>(now_playing)) {
        sought = player.seek(std::chrono::duration<double>(seconds));
    } else if (auto* s = std::get_if<Sample>(&now_playing)) {
        sought = s->output->seek(seconds);
        // Moves the shown position at once, 1.0 s at 44100 Hz being frame 44100. A refused seek
        // leaves the counter alone.
        if (sought) s->frames->store(static_cast<std::uint64_t>(std::max(0.0, seconds) * s->rate));
    }
    if (!sought) status = fmt::format("seek failed: {}", sought.error().message);
}

// Only a sample of known length has an upper limit.
void App::seek_relative(float delta) {
    if (std::holds_alternative<Idle>(now_playing)) return;
    float target = static_cast<float>(position()) + delta;
    if (const auto* s = std::get_if<Sample>(&now_playing); s && s->total_seconds)
        target = std::min(target, static_cast<float>(*s->total_seconds));
    // Written as a negation so that NaN also becomes 0; position 3 with delta -10 gives -7 and so
    // 0.
    if (!(target > 0)) target = 0;
    seek(target);
}

// For a sample this is what the decoder has delivered: 22050 frames at 44100 Hz are 0.5 s.
double App::position() const {
    if (std::holds_alternative<Program>(now_playing)) return player.position().count();
    if (const auto* s = std::get_if<Sample>(&now_playing))
        return s->rate ? static_cast<double>(s->frames->load()) / s->rate : 0.0;
    return 0;
}

void App::apply_speed() {
    if (std::fabs(speed - applied_speed) < std::numeric_limits<float>::epsilon()) return;
    if (std::holds_alternative<Program>(now_playing)) player.set_speed(speed);
    else if (auto* s = std::get_if<Sample>(&now_playing)) s->output->set_speed(speed);
    applied_speed = speed;
}

void App::apply_volume() {
    // The song player gets the volume even while a sample plays, so a later song has it too.
    player.set_master_volume(volume);
    if (auto* s = std::get_if<Sample>(&now_playing)) s->output->set_volume(volume);
}

// Playlist, order and current_path survive, which lets toggle_play_pause start the file again.
void App::stop() {
    player.stop();
    drop_sample();
    document.reset();
}

void App::step() {
    // The track's file changed by another program is taken (the tool never edits it), so a later
    // save copies what the file holds.
    if (document) (void)document->poll();
    // Runs on every step, before the idle check.
    sound_system->reclaim();
    if (std::holds_alternative<Idle>(now_playing)) return;
    if (std::holds_alternative<Program>(now_playing)) {
        (void)player.update(*sound_system);
        if (player.is_playing()) return;
    } else if (std::get<Sample>(now_playing).output->queued() > 0) {
        return;
    }
    // Unlike next, this does not wrap: after the last entry playback stops.
    if (order_pos + 1 < order.size()) {
        ++order_pos;
        auto path = playlist[order[order_pos]];
        load(path);
        return;
    }
    stop();
}

void App::previous() {
    if (order.empty()) return;
    // The size is added first because order_pos is unsigned; from 0 of 3 entries this gives 2.
    order_pos = (order_pos + order.size() - 1) % order.size();
    auto path = playlist[order[order_pos]];
    load(path);
}

void App::next() {
    if (order.empty()) return;
    order_pos = (order_pos + 1) % order.size();
    auto path = playlist[order[order_pos]];
    load(path);
}

// Looks up where the entry sits in the current order, so that playback goes on from there; an
// unknown index is ignored.
void App::play_index(std::size_t playlist_index) {
    auto it = std::find(order.begin(), order.end(), playlist_index);
    if (it == order.end()) return;
    order_pos = static_cast<std::size_t>(it - order.begin());
    auto path = playlist[*it];
    load(path);
}

void App::toggle_shuffle() {
    shuffle = !shuffle;
    bool keep = order_pos < order.size();
    // Passes the playlist index of the current entry, not its position. Turning shuffle off
    // therefore continues in playlist order after that entry, and nothing is reloaded.
    regenerate_order(keep, keep ? order[order_pos] : 0);
}

std::string App::title() const {
    // A program with jumps can move between songs, so the player's current song is named instead
    // of the file.
    if (std::holds_alternative<Program>(now_playing) && std::get<Program>(now_playing).has_jumps) {
        if (auto name = player.current_song_name()) return *name;
    }
    if (current_path) {
        if (auto name = base::file_name(*current_path)) return base::to_utf8_lossy(*name);
    }
    return "drop files or open some";
}

} // namespace sondrel
