// Plays a track document on the output device: renders the song it enters (in the background,
// so no call holds the caller's thread for a whole render), hands the buffers to a master mix on
// an output player, follows the song's parameter bindings, jump-at points and end-of-song jumps,
// prepares the next song on a background thread and hands over to it on the exact frame where
// the current one ends. Driven once per frame by its owner through `update`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/song/layer.h"
#include "audio/song/song.h"
#include "audio/sound_system.h"
#include "audio/track/master_mix.h"
#include "audio/track/params.h"
#include "audio/track/player/errors.h"
#include "audio/track/player/render.h"
#include "audio/track/song_program.h"

namespace sulvane {

struct Playback {
    std::shared_ptr<const TrackSections> program;
    std::optional<std::filesystem::path> folder;
    std::string song;
    std::map<std::string, std::uint32_t> play_counts;
    std::vector<bool> jump_at_fired;
    std::optional<std::chrono::duration<double>> end;
    std::uint32_t rng = 0x2545F491u;

    [[nodiscard]] bool test_condition(const JumpCondition& condition, std::uint32_t plays, const Params& overrides,
                                      const Params& defaults);
};

// One value from a background render: the buffers or the error.
struct RenderChannel;

class SongPlayer {
  public:
    SongPlayer() = default;
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;
    ~SongPlayer();

    bool respect_mute_solo = false;
    Params params; // overrides, written by the owner between calls

    // Starts the program's entry song `from` seconds in, as a seek right after would. The mix
    // starts once the first moments from there have rendered (a quarter of a second of the song, then
    // four times as much, and so on); each later render takes the place of the one playing, where
    // it plays, until the whole song has rendered.
    [[nodiscard]] std::expected<void, PlayerError> play(SoundSystem& system, SongProgram program,
                                                        std::chrono::duration<double> from = {});
    [[nodiscard]] std::expected<void, PlayerError> play_at(SoundSystem& system, SongProgram program, float beat);
    [[nodiscard]] std::expected<void, PlayerError> enter_song(SoundSystem& system, const std::string& name,
                                                              std::optional<float> carried_tempo, float entry_beat);
    [[nodiscard]] std::expected<void, PlayerError> update(SoundSystem& system);
    void stop();
    void pause();
    void resume();
    // Before the mix exists the position is remembered and applied when it starts (success).
    std::expected<void, audio_io::SeekError> seek(std::chrono::duration<double> position);
    void set_speed(float speed);
    void set_master_volume(float volume);
    [[nodiscard]] std::pair<float, float> master_levels() const;
    [[nodiscard]] std::chrono::duration<double> position() const;
    [[nodiscard]] bool is_playing() const;
    [[nodiscard]] bool is_paused() const;
    [[nodiscard]] std::optional<float> current_song_beat() const;
    [[nodiscard]] std::optional<std::string> current_subtitle() const;
    // The name of the song now playing (or starting), none when idle.
    [[nodiscard]] std::optional<std::string> current_song_name() const;
    [[nodiscard]] std::expected<void, PlayerError> fire_transition(const JumpTransition& transition);

    // Blocks until a background render of the entry or the next song has delivered (for tests
    // and benchmarks that want the outcome of the next update).
    void wait_for_render() const;
    // A render of the entry (the whole one, while its first seconds play) or of the next song is
    // under way.
    [[nodiscard]] bool is_rendering() const;
    [[nodiscard]] float layer_target_gain(std::size_t mix_index) const {
        return shared_ && mix_index < shared_->layer_count() ? shared_->layer_gain(mix_index) : 0.0f;
    }
    [[nodiscard]] float output_speed() const { return output_ ? output_->speed() : 1.0f; }
    [[nodiscard]] const std::optional<Playback>& playback() const { return playback_; }
    [[nodiscard]] const Tempo& tempo() const { return tempo_; }
    [[nodiscard]] float master_volume() const { return master_volume_; }

  private:
    struct Chosen {
        std::string song;
        std::optional<JumpTransition> transition;
        std::optional<float> tempo;
        float entry_beat;
    };
    struct Rendering {
        std::shared_ptr<RenderChannel> channel;
        Chosen chosen;
    };
    struct Queued {
        std::shared_ptr<MixChannels> channels;
        std::shared_ptr<SharedMix> shared;
        std::vector<std::optional<std::size_t>> slots;
        std::optional<std::chrono::duration<double>> end;
        Chosen chosen;
        std::optional<PlayerError> transition_error;
    };
    struct Held {
        Chosen chosen;
    };
    struct Ending {};
    using NextSong = std::variant<Rendering, Queued, Held, Ending>;

    // An entered song whose render runs in the background.
    struct Entry {
        std::shared_ptr<RenderChannel> channel;
        std::vector<std::shared_ptr<const Layer>> layers;
        Tempo tempo;
        std::uint64_t start_frame;
        std::uint64_t end_frame;
        std::optional<float> loop_start;
        Params defaults;
    };

    std::expected<void, PlayerError> install_entry(SoundSystem& system, LayerBuffers buffers);
    // Hands a later render of the playing entry to its mix.
    std::expected<void, PlayerError> refine_entry(SoundSystem& system);
    std::expected<void, PlayerError> begin(SoundSystem& system, SongProgram program, float beat,
                                           std::optional<double> seek);
    std::expected<void, PlayerError> jump_at_pass(SoundSystem& system);
    void decide_next();
    std::expected<void, PlayerError> collect_next(bool wait);
    std::optional<NextSong> build_next_mix(LayerBuffers buffers, Chosen chosen);
    void install_queued(Queued q);
    // With `head_from`, renders of the seconds from there come before the whole one.
    void start_background(const std::string& song, std::optional<float> tempo, std::shared_ptr<RenderChannel> channel,
                          std::optional<double> head_from = std::nullopt);
    std::optional<Tempo> song_tempo(const Song& song, std::span<const std::shared_ptr<const Layer>> layers,
                                    std::optional<float> carried) const;
    std::optional<Chosen> choose_jump();
    // The transition rendered at the current tempo; none when there is no mix to receive it or
    // the motif renders to nothing.
    std::expected<std::optional<std::vector<float>>, PlayerError> render_transition(const JumpTransition& t);
    void reclaim(SoundSystem& system);
    double mix_seconds() const;

    std::optional<audio_io::OutputPlayer> output_;
    std::shared_ptr<SharedMix> shared_;
    std::vector<std::optional<std::size_t>> layer_slots_;
    std::vector<std::optional<VolumeBinding>> volume_bindings_;
    std::optional<TempoParam> tempo_binding_;
    Params song_params_;
    std::optional<Playback> playback_;
    std::optional<NextSong> next_;
    std::vector<Subtitle> subtitles_;
    std::shared_ptr<MixChannels> channels_; // stinger_tx and mix_tx
    std::shared_ptr<MixGraveyard> graveyard_ = std::make_shared<MixGraveyard>();
    std::chrono::duration<double> latency_{0};
    float master_volume_ = 1.0f;
    Tempo tempo_{120, 1, 1.1920929e-7f};
    float beats_per_bar_ = 4;

    std::optional<Entry> entry_;
    // The entry whose mix plays a render of its first seconds while the later ones are made.
    std::optional<Entry> refining_;
    // Layers the mix could not take yet (its queue was full); a newer render replaces them.
    std::unique_ptr<MixCore> unsent_layers_;
    std::optional<double> pending_seek_;
    bool pending_pause_ = false;
    // A held next song's rendered transition, sent to its mix once the mix starts.
    std::optional<std::vector<float>> pending_stinger_;
    std::uint64_t entry_start_frame_ = 0;
};

// Seconds to beat through a tempo's ramp (the inverse of Tempo::seconds_at).
[[nodiscard]] float beat_at_seconds(const Tempo& tempo, float seconds);
[[nodiscard]] std::uint64_t beat_to_frame(const Tempo& tempo, float beat);

} // namespace sulvane
