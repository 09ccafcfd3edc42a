// The Sound tool: a player tab for audio files, MIDI files and `.track` documents, one after
// another from a playlist of chosen files or whole folders, with shuffle, seeking, volume and
// speed. Audio files stream from their decoder; songs play through a song player. It edits
// nothing; Save As copies an open `.track` file.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/sound_system.h"
#include "audio/track/player/song_player.h"
#include "documents/session.h"
#include "documents/store.h"

namespace sondrel {

// The text of a `.track` file: invalid bytes become U+FFFD, so it always loads.
struct TrackFile {
    std::string text;
    enum class LoadError {};
    using Error = LoadError;
    [[nodiscard]] static std::expected<TrackFile, LoadError> load(std::string_view bytes,
                                                                  const std::optional<std::filesystem::path>&);
    [[nodiscard]] std::string store() const { return text; }
};
using TrackSession = pellock::session::Session<TrackFile>;

struct Idle {};
struct Program {
    bool has_jumps = false;
};
struct Sample {
    std::shared_ptr<audio_io::OutputPlayer> output;
    std::optional<double> total_seconds;
    // Frames the decoder has delivered, counted by the source on the audio thread.
    std::shared_ptr<std::atomic<std::uint64_t>> frames;
    std::uint32_t rate = 44100;
};
using NowPlaying = std::variant<Idle, Program, Sample>;

struct SongLength {
    float beats = 0;
    sulvane::Tempo tempo;
};

[[nodiscard]] bool handles(const std::filesystem::path& path);
[[nodiscard]] std::strong_ordering natural_compare(std::u32string_view a, std::u32string_view b);
// The run of ASCII digits at `pos` (advanced past it), saturating at 2^128 − 1.
[[nodiscard]] unsigned __int128 take_number(std::u32string_view text, std::size_t& pos);

class App {
  public:
    // `system` stands for the audio output; tests pass one over a fake device.
    explicit App(std::unique_ptr<sulvane::SoundSystem> system = nullptr);

    void open(const std::filesystem::path& path) { open_paths({path}); }
    // A copy of the open track, through the window's store when there is one: the file's entry
    // then holds what was written, and a save over the track's own file that another program
    // changed since it was read is refused (the change is taken first).
    bool save(const std::filesystem::path& path);
    void open_paths(const std::vector<std::filesystem::path>& paths);
    void regenerate_order(bool keep, std::size_t current);
    void load(const std::filesystem::path& path);
    [[nodiscard]] std::expected<NowPlaying, std::string> play_program(sulvane::SongProgram program);
    void toggle_play_pause();
    void seek(double seconds);
    void seek_relative(float seconds);
    [[nodiscard]] double position() const;
    void apply_speed();
    void apply_volume();
    // Once per frame: moves on when an entry ends.
    void step();
    void stop();
    void previous();
    void next();
    void play_index(std::size_t playlist_index);
    void toggle_shuffle();
    [[nodiscard]] bool is_paused() const;
    [[nodiscard]] std::string title() const;
    [[nodiscard]] bool is_modified() const { return false; }
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const;

    // The open track, bound to the window's store entry of its file when `window_store` is set.
    std::optional<TrackSession> document;
    pellock::store::DocumentStore* window_store = nullptr;
    // Binds the window's store, once, before the host opens or saves anything.
    void use_store(pellock::store::DocumentStore& store) { window_store = &store; }
    sulvane::SongPlayer player;
    std::vector<std::filesystem::path> playlist;
    std::vector<std::size_t> order;
    std::size_t order_pos = 0;
    std::vector<std::string> midi_warnings;
    std::optional<std::filesystem::path> current_path;
    std::optional<std::string> status;
    std::unique_ptr<sulvane::SoundSystem> sound_system;
    NowPlaying now_playing = Idle{};
    std::map<std::string, SongLength> song_lengths;
    std::uint32_t shuffle_state = 1;
    float volume = 1;
    float speed = 1;
    float applied_speed = 1;
    float transport_width = 0;
    // The height kept above the transport for the error and warning lines: the tallest they were.
    float status_room = 0;
    bool shuffle = false;

  private:
    void drop_sample();
};

} // namespace sondrel
