// The output source that plays one song: the song's rendered layers with smoothed gains,
// stingers sent while it plays, the master volume, the soft limiter, level meters and the frame
// count; a song-level loop, or a hand-over to the next song's mix at an exact frame. It runs on
// the device callback: everything it receives arrives through lock-free queues, and what it lets
// go of (a replaced mix, a finished stinger) goes to a graveyard that the player empties on its
// own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "audio/track/mixer_layer.h"
#include "platform/audio_io/output.h"
#include "platform/audio_io/spsc_queue.h"

namespace sulvane {

class SharedMix {
  public:
    [[nodiscard]] static std::shared_ptr<SharedMix> create(std::span<const float> gains, float master_volume);
    SharedMix(std::span<const float> gains, float master_volume);

    [[nodiscard]] std::size_t layer_count() const { return count_; }
    [[nodiscard]] float layer_gain(std::size_t i) const { return gains_[i].load(std::memory_order_relaxed); }
    void set_layer_gain(std::size_t i, float g) { gains_[i].store(g, std::memory_order_relaxed); }
    [[nodiscard]] std::pair<float, float> layer_level(std::size_t i) const {
        return {peaks_[i].load(std::memory_order_relaxed), rms_[i].load(std::memory_order_relaxed)};
    }
    void publish_layer_level(std::size_t i, float peak, float rms) {
        peaks_[i].store(peak, std::memory_order_relaxed);
        rms_[i].store(rms, std::memory_order_relaxed);
    }
    std::atomic<float> master_peak{0};
    std::atomic<float> master_rms{0};
    std::atomic<std::uint64_t> frame{0};
    std::atomic<float> master_volume{1};
    std::atomic<bool> keep_alive{false};
    // frame / 44,100 seconds.
    [[nodiscard]] std::chrono::duration<double> position() const;

  private:
    std::size_t count_;
    std::unique_ptr<std::atomic<float>[]> gains_, peaks_, rms_;
};

struct PendingStinger {
    std::vector<float> samples; // interleaved stereo
    std::uint64_t start_frame = 0;
};

struct MixCore;

// What a mix hands back for destruction on the player's thread.
struct MixGraveyard {
    audio_io::SpscQueue<MixCore*, 16> cores;
    audio_io::SpscQueue<PendingStinger*, 64> stingers;
    void reclaim();
    ~MixGraveyard();
};

// Sending ends of a mix's channels; a send fails once the mix has ended or the queue is full.
struct MixChannels {
    audio_io::SpscQueue<PendingStinger*, 64> stingers;
    audio_io::SpscQueue<MixCore*, 4> next_mix;
    // Layers that take the place of the mix's own where it plays (a fuller render of the same
    // song), carried by a core of which only `layers` is read.
    audio_io::SpscQueue<MixCore*, 4> layers;
    std::atomic<bool> closed{false};
    ~MixChannels();
};

struct LoopFrames {
    std::uint64_t start = 0, end = 0;
};

struct ActiveStinger {
    PendingStinger* stinger = nullptr;
    std::uint64_t delay = 0;
    std::size_t pos = 0;
};

// One song's mix state; the next song's arrives on `next_mix` as one of these.
struct MixCore {
    std::optional<LoopFrames> loop_frames;
    std::optional<std::uint64_t> handover_frame;
    std::shared_ptr<MixChannels> channels; // the receiving side of stingers and next_mix
    std::vector<MixerLayer> layers;
    std::vector<float> gains;
    std::vector<std::pair<float, float>> levels;
    std::array<ActiveStinger, 32> active_stingers{};
    std::size_t stinger_count = 0;
    std::shared_ptr<SharedMix> shared;
    std::uint64_t frame = 0;
    std::uint64_t level_frames = 0;
    float peak_acc = 0, sum_sq_acc = 0;
    ~MixCore();
};

// The mix as built: its core and the ends the player keeps.
struct MixParts {
    std::unique_ptr<MixCore> core;
    std::shared_ptr<MixChannels> channels;
};

[[nodiscard]] MixParts make_mix(std::vector<MixerLayer> layers, std::shared_ptr<SharedMix> shared,
                                std::uint64_t start_frame, std::optional<LoopFrames> loop,
                                std::optional<std::uint64_t> handover_frame);

// Sends a stinger (false when the mix is gone or the queue is full; the stinger is dropped).
bool send_stinger(MixChannels& channels, PendingStinger stinger);
// Sends the next song's mix; on failure the core is handed back.
std::unique_ptr<MixCore> send_next_mix(MixChannels& channels, std::unique_ptr<MixCore> core);
// Sends layers to replace the mix's own from the frame it is at when it takes them, as many as it
// has (others are dropped there); on failure the carrier is handed back.
std::unique_ptr<MixCore> send_layers(MixChannels& channels, std::unique_ptr<MixCore> carrier);

class MasterMix final : public audio_io::Source {
  public:
    MasterMix(std::unique_ptr<MixCore> core, std::shared_ptr<MixGraveyard> graveyard);
    ~MasterMix() override;

    std::uint16_t channels() const override { return 2; }
    std::uint32_t sample_rate() const override { return 44100; }
    bool seek(double seconds) override;
    std::size_t read(std::span<float> out) override;

    // The next sample, or none once the mix has ended.
    [[nodiscard]] std::optional<float> next_sample();

  private:
    bool produce_frame(float& left, float& right);
    void take_layers();
    std::unique_ptr<MixCore> core_;
    std::shared_ptr<MixGraveyard> graveyard_;
    std::optional<float> pending_right_;
    bool ended_ = false;
};

// Rule R: relocating a layer to sample index t.
void relocate(MixerLayer& layer, std::uint64_t t);

} // namespace sulvane
