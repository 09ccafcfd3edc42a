/*
 * Mixes sources into the stereo float stream that SDL's output callback asks for. The caller's
 * side converts a source to the output layout and rate, then hands it to the callback as a raw
 * owning pointer through a queue. Mixer::render sums the active sources and sends the ended ones
 * back through a second queue, to be deleted by a later call on the caller's side. An output
 * player is one such source with a queue of its own, steered through atomics that OutputPlayer and
 * PlayerNode share. A source ends by returning fewer samples than asked.
 */
#include "platform/audio_io/output.h"

#include <SDL.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace audio_io {

namespace {

// Reads stereo frames from a source at `step` source frames per output frame, by linear
// interpolation; a mono source is heard on both sides.
class LinearReader {
  public:
    // Needed whenever the source jumps or changes: `block_` may hold frames read ahead from the
    // old position, and a set `ended_` would keep the next source silent. The first read
    // afterwards loads `a_` and `b_` again.
    void reset() {
        started_ = false;
        ended_ = false;
        frac_ = 0;
        fill_ = at_ = 0;
    }
    // Output frames written into `out` (stereo); fewer than asked once the source has ended.
    std::size_t read(Source& src, std::span<float> out, double step) {
        std::size_t frames = out.size() / 2, n = 0;
        if (!started_) {
            started_ = true;
            if (!next(src, a_)) ended_ = true;
            else if (!next(src, b_)) {
                b_[0] = a_[0], b_[1] = a_[1];
                b_valid_ = false;
            } else {
                b_valid_ = true;
            }
        }
        // Source frames 0 and 1 at step 0.5 come out as 0, 0.5, 1, 1: the last frame is held until
        // `frac_` passes it, then `ended_` is set.
        while (n < frames && !ended_) {
            float f = static_cast<float>(frac_);
            out[2 * n] = a_[0] + (b_[0] - a_[0]) * f;
            out[2 * n + 1] = a_[1] + (b_[1] - a_[1]) * f;
            ++n;
            frac_ += step;
            while (frac_ >= 1.0) {
                frac_ -= 1.0;
                if (!b_valid_) {
                    ended_ = true;
                    break;
                }
                a_[0] = b_[0], a_[1] = b_[1];
                if (!next(src, b_)) {
                    b_[0] = a_[0], b_[1] = a_[1];
                    b_valid_ = false;
                }
            }
        }
        return n;
    }

  private:
    bool next(Source& src, float* frame) {
        std::uint16_t ch = src.channels();
        if (at_ >= fill_) {
            // Only whole frames are asked for, so none is split between two blocks: 512 samples
            // for mono or stereo, 170 * 3 = 510 for three channels.
            std::size_t want = block_.size() / 2 * 2;
            if (ch != 2) want = block_.size() / ch * ch;
            fill_ = src.read(std::span<float>(block_.data(), want));
            at_ = 0;
            if (fill_ < ch) return false;
        }
        frame[0] = block_[at_];
        frame[1] = ch >= 2 ? block_[at_ + 1] : block_[at_];
        at_ += ch;
        return true;
    }
    std::array<float, 512> block_{};
    std::size_t fill_ = 0, at_ = 0;
    float a_[2] = {0, 0}, b_[2] = {0, 0};
    bool b_valid_ = false, started_ = false, ended_ = false;
    double frac_ = 0;
};

// A source of any 1- or 2-channel layout and rate as stereo 44,100 Hz.
class Converter final : public Source {
  public:
    // `inner_` is declared first, so the other initialisers can already read it. A 22,050 Hz
    // source gives step 0.5, two output frames for each of its own.
    explicit Converter(std::unique_ptr<Source> inner)
        : inner_(std::move(inner)), step_(static_cast<double>(inner_->sample_rate()) / output_rate),
          mono_at_output_rate_(inner_->channels() == 1 && inner_->sample_rate() == output_rate) {}
    std::uint16_t channels() const override { return 2; }
    std::uint32_t sample_rate() const override { return output_rate; }
    std::optional<double> total_seconds() const override { return inner_->total_seconds(); }
    bool seek(double seconds) override {
        reader_.reset();
        return inner_->seek(seconds);
    }
    std::size_t read(std::span<float> out) override {
        if (!mono_at_output_rate_) return 2 * reader_.read(*inner_, out, step_);
        // Live voices are mono at the output rate: their frames pass straight through, each
        // sample doubled, from a buffer of their own so that the doubling vectorises.
        std::array<float, 512> mono;
        std::size_t done = 0;
        while (done < out.size() / 2) {
            const std::size_t want = std::min(mono.size(), out.size() / 2 - done);
            const std::size_t n = inner_->read(std::span<float>(mono.data(), want));
            float* o = out.data() + 2 * done;
            for (std::size_t i = 0; i < n; ++i) o[2 * i] = o[2 * i + 1] = mono[i];
            done += n;
            if (n < want) break;
        }
        return 2 * done;
    }

  private:
    std::unique_ptr<Source> inner_;
    double step_;
    bool mono_at_output_rate_;
    LinearReader reader_;
};

// A source already in the output format is returned as it is, so a PlayerNode reaches the mixer
// unwrapped.
std::unique_ptr<Source> converted(std::unique_ptr<Source> s) {
    if (s->channels() == 2 && s->sample_rate() == output_rate) return s;
    return std::make_unique<Converter>(std::move(s));
}

constexpr std::size_t control_frames = 220; // 5 ms at 44,100 Hz

} // namespace

// Held by an OutputPlayer and its PlayerNode, and freed with the last of them. The queues carry
// owning raw pointers, so what is still in them is deleted here, when neither side can touch them
// any more.
struct PlayerControls {
    std::atomic<bool> paused{false}, stopped{false};
    std::atomic<float> volume{1.0f}, speed{1.0f};
    std::atomic<bool> seek_pending{false};
    std::atomic<bool> seek_refused{false}; // the source now playing refused a seek
    std::atomic<double> seek_to{0};
    // Sources appended and not yet finished, the playing one included.
    std::atomic<std::size_t> queued{0};
    SpscQueue<Source*, 64> queue; // UI -> callback
    SpscQueue<Source*, 64> done;  // callback -> UI
    void reclaim() {
        while (auto s = done.pop()) delete *s;
    }
    ~PlayerControls() {
        reclaim();
        while (auto s = queue.pop()) delete *s;
    }
};

namespace {

// The mixer's side of an output player.
class PlayerNode final : public Source {
  public:
    explicit PlayerNode(std::shared_ptr<PlayerControls> c) : c_(std::move(c)) {}
    ~PlayerNode() override { delete current_; }
    std::uint16_t channels() const override { return 2; }
    std::uint32_t sample_rate() const override { return output_rate; }
    // Works in chunks of at most 220 frames and loads the controls anew for each, so a change
    // takes hold inside a long buffer too. Once stopped it returns 0, which makes the mixer retire
    // the node.
    std::size_t read(std::span<float> out) override {
        if (c_->stopped.load(std::memory_order_relaxed)) return 0;
        std::size_t frames = out.size() / 2;
        for (std::size_t done = 0; done < frames;) {
            std::size_t chunk = std::min(control_frames, frames - done);
            std::span<float> part = out.subspan(2 * done, 2 * chunk);
            std::fill(part.begin(), part.end(), 0.0f);
            done += chunk;
            // A seek takes effect while paused too, so the position moves before playing resumes.
            if (c_->seek_pending.exchange(false)) {
                // A seek before the first frame is played applies to the first queued source; with
                // nothing queued the request is dropped, its flag being cleared already.
                if (!current_) pull_next();
                if (current_) {
                    if (!current_->seek(c_->seek_to.load())) c_->seek_refused.store(true);
                    reader_.reset();
                }
            }
            if (c_->paused.load(std::memory_order_relaxed)) continue;
            float volume = c_->volume.load(std::memory_order_relaxed);
            double speed = c_->speed.load(std::memory_order_relaxed);
            std::size_t filled = 0;
            // When a source ends inside the chunk, the next one follows without a gap: if the
            // first gives 100 of 220 frames, the second is read into the other 120. With the queue
            // empty, the rest stays at the zeros filled in above.
            while (filled < chunk) {
                if (!current_ && !pull_next()) break;
                std::size_t n = reader_.read(*current_, part.subspan(2 * filled), speed);
                filled += n;
                if (filled < chunk) finish_current();
            }
            if (volume != 1.0f) {
                for (float& x : part) x *= volume;
            }
        }
        // The full length even when paused or out of sources: a shorter count would make the mixer
        // drop the node, and later appends would not be heard.
        return out.size() / 2 * 2;
    }

  private:
    bool pull_next() {
        auto s = c_->queue.pop();
        if (!s) return false;
        current_ = *s;
        c_->seek_refused.store(false);
        reader_.reset();
        return true;
    }
    // Gives the ended source back to be deleted on the caller's side. Sources that found `done`
    // full earlier wait in `orphans_` and are tried first.
    void finish_current() {
        Source* s = current_;
        current_ = nullptr;
        c_->queued.fetch_sub(1, std::memory_order_relaxed);
        while (auto o = orphans_.pop()) {
            Source* p = *o;
            if (!c_->done.push(p)) {
                (void)orphans_.push(p);
                break;
            }
        }
        // Handed back later when the caller's side is behind; never freed on the callback.
        if (!c_->done.push(s)) (void)orphans_.push(s);
    }
    std::shared_ptr<PlayerControls> c_;
    Source* current_ = nullptr;
    LinearReader reader_;
    SpscQueue<Source*, 64> orphans_;
};

} // namespace

OutputPlayer::OutputPlayer(std::shared_ptr<PlayerControls> controls) : controls_(std::move(controls)) {}
OutputPlayer::~OutputPlayer() {
    if (controls_) controls_->stopped.store(true);
}
bool OutputPlayer::append(std::unique_ptr<Source> source) {
    controls_->reclaim();
    Source* raw = converted(std::move(source)).release();
    // Counted before the push: the callback could otherwise finish the source first and take the
    // unsigned count below zero.
    controls_->queued.fetch_add(1);
    if (!controls_->queue.push(raw)) {
        controls_->queued.fetch_sub(1);
        delete raw;
        return false;
    }
    return true;
}
void OutputPlayer::pause() { controls_->paused.store(true); }
void OutputPlayer::play() { controls_->paused.store(false); }
bool OutputPlayer::is_paused() const { return controls_->paused.load(); }
void OutputPlayer::stop() { controls_->stopped.store(true); }
void OutputPlayer::set_volume(float v) { controls_->volume.store(v); }
void OutputPlayer::set_speed(float s) { controls_->speed.store(s); }
float OutputPlayer::speed() const { return controls_->speed.load(); }
// Success means only that the request is recorded; the callback carries it out at its next chunk.
// A refusal there shows up in later calls, until the next source starts.
std::expected<void, SeekError> OutputPlayer::seek(double seconds) {
    if (controls_->seek_refused.load()) return std::unexpected(SeekError{"the playing source cannot seek"});
    controls_->seek_to.store(seconds);
    // Set after the target, so a callback that sees the flag also sees the new position. A second
    // seek before then replaces the first.
    controls_->seek_pending.store(true);
    return {};
}
std::size_t OutputPlayer::queued() const {
    controls_->reclaim();
    return controls_->stopped.load() ? 0 : controls_->queued.load();
}

struct Mixer::Impl {
    struct Slot {
        Source* source = nullptr;
        bool done = false;
    };
    SpscQueue<Source*, 256> incoming;
    SpscQueue<Source*, 512> finished;
    std::array<Slot, 256> active{};
    std::size_t count = 0;
    std::vector<float> scratch = std::vector<float>(2 * 4096);
};

Mixer::Mixer() : impl_(std::make_unique<Impl>()) {}
// No render may be running, as this empties the queues and slots the callback uses. A source sits
// in just one of the three places, so none is deleted twice.
Mixer::~Mixer() {
    reclaim();
    while (auto s = impl_->incoming.pop()) delete *s;
    for (std::size_t i = 0; i < impl_->count; ++i) delete impl_->active[i].source;
}

bool Mixer::add(std::unique_ptr<Source> source) {
    reclaim();
    Source* raw = converted(std::move(source)).release();
    if (!impl_->incoming.push(raw)) {
        delete raw;
        return false;
    }
    return true;
}

std::optional<OutputPlayer> Mixer::create_player() {
    auto controls = std::make_shared<PlayerControls>();
    if (!add(std::make_unique<PlayerNode>(controls))) return std::nullopt;
    return OutputPlayer(std::move(controls));
}

void Mixer::reclaim() {
    while (auto s = impl_->finished.pop()) delete *s;
}

void Mixer::render(std::span<float> out) {
    Impl& m = *impl_;
    std::fill(out.begin(), out.end(), 0.0f);
    while (m.count < m.active.size()) {
        auto s = m.incoming.pop();
        if (!s) break;
        m.active[m.count++] = {*s, false};
    }
    for (std::size_t at = 0; at < out.size(); at += m.scratch.size()) {
        std::size_t n = std::min(m.scratch.size(), out.size() - at) / 2 * 2;
        for (std::size_t i = 0; i < m.count; ++i) {
            auto& slot = m.active[i];
            if (slot.done) continue;
            std::size_t got = slot.source->read(std::span<float>(m.scratch.data(), n));
            for (std::size_t k = 0; k < got; ++k) out[at + k] += m.scratch[k];
            // The samples it did give are already mixed in. A source that is only waiting for data
            // must therefore pad with silence, or it is removed below.
            if (got < n) slot.done = true;
        }
    }
    // Finished sources go back to be destroyed on the caller's side; a full queue keeps them
    // here until the next callback.
    std::size_t keep = 0;
    // Compacts in place: `keep` never passes `i`, so no slot is overwritten before it is read.
    // With A, B, C and only B done, C moves to index 1 and the count becomes 2.
    for (std::size_t i = 0; i < m.count; ++i) {
        auto slot = m.active[i];
        if (slot.done && m.finished.push(slot.source)) continue;
        m.active[keep++] = slot;
    }
    m.count = keep;
    for (float& x : out) {
        if (!std::isfinite(x)) x = 0.0f;
    }
}

bool BufferSource::seek(double seconds) {
    double frame = std::max(seconds, 0.0) * rate_;
    // Comparing before the cast keeps a huge position in range; past the end, `pos_` stops where
    // read gives 0. In stereo at 44,100 Hz, 0.5 s is frame 22,050 and `pos_` 44,100.
    std::size_t f = frame >= static_cast<double>(samples_.size()) ? samples_.size() / channels_
                                                                   : static_cast<std::size_t>(frame);
    pos_ = std::min(samples_.size(), f * channels_);
    return true;
}

std::size_t BufferSource::read(std::span<float> out) {
    // Whole frames only, and no more than is left; seek and read both keep `pos_` within the size,
    // so the subtraction cannot wrap.
    std::size_t n = std::min(out.size() / channels_ * channels_, samples_.size() - pos_);
    std::memcpy(out.data(), samples_.data() + pos_, n * sizeof(float));
    pos_ += n;
    return n;
}

namespace {

class SdlOutputDevice final : public OutputDevice {
  public:
    // The device is closed before `mixer_` is destroyed, so no callback renders from a dead mixer.
    ~SdlOutputDevice() override {
        if (device_) SDL_CloseAudioDevice(device_);
    }
    Mixer& mixer() override { return mixer_; }
    std::optional<double> latency() const override { return static_cast<double>(frames_) / output_rate; }

    bool open() {
        SDL_AudioSpec want{}, have{};
        want.freq = static_cast<int>(output_rate);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = static_cast<Uint16>(output_buffer_frames);
        want.callback = &SdlOutputDevice::callback;
        want.userdata = this;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0); // SDL converts for the device
        if (device_ == 0) return false;
        frames_ = have.samples;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

  private:
    static void callback(void* self, Uint8* stream, int bytes) {
        auto* d = static_cast<SdlOutputDevice*>(self);
        // `bytes` covers 4-byte floats of both channels: 4096 bytes are 1024 samples, or 512
        // stereo frames.
        d->mixer_.render(std::span<float>(reinterpret_cast<float*>(stream), static_cast<std::size_t>(bytes) / 4));
    }
    Mixer mixer_;
    SDL_AudioDeviceID device_ = 0;
    std::uint32_t frames_ = output_buffer_frames;
};

} // namespace

std::expected<std::unique_ptr<OutputDevice>, std::string> open_output_device() {
    // No fallback to a silent driver: without a device there is no output, and the tools say so.
    // SDL's dummy and disk drivers serve only when SDL_AUDIODRIVER asks for them.
    // Once up, the audio subsystem stays up, after a failed open too: quitting it joins SDL's
    // device-watch thread, which sleeps in 100 ms steps, so each tool's failed open on a machine
    // without sound would hold the frame that long.
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return std::unexpected(std::string(SDL_GetError()));
    auto d = std::make_unique<SdlOutputDevice>();
    if (d->open()) return d;
    return std::unexpected(std::string(SDL_GetError()));
}

} // namespace audio_io
