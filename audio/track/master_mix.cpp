/*
 * Mixes a song's layers and stingers into stereo samples, one frame at a time. MasterMix::read
 * first takes any replacement layers, then pulls samples through next_sample, which has
 * produce_frame compute both sides of a frame and holds the right one back. Gains and master
 * volume come in, and the frame count and meter levels go out, through the atomics of SharedMix.
 * Cores and stingers cross the queues as raw pointers: a successful push hands over ownership, and
 * whoever pops one must keep, delete or pass it on.
 */
#include "audio/track/master_mix.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace sulvane {

std::shared_ptr<SharedMix> SharedMix::create(std::span<const float> gains, float master_volume) {
    return std::make_shared<SharedMix>(gains, master_volume);
}

SharedMix::SharedMix(std::span<const float> gains, float volume)
    : count_(gains.size()), gains_(new std::atomic<float>[gains.size()]), peaks_(new std::atomic<float>[gains.size()]),
      rms_(new std::atomic<float>[gains.size()]) {
    for (std::size_t i = 0; i < count_; ++i) {
        gains_[i].store(gains[i]);
        peaks_[i].store(0);
        rms_[i].store(0);
    }
    master_volume.store(volume);
}

std::chrono::duration<double> SharedMix::position() const {
    return std::chrono::duration<double>(static_cast<double>(frame.load(std::memory_order_relaxed)) / 44100.0);
}

void MixGraveyard::reclaim() {
    while (auto c = cores.pop()) delete *c;
    while (auto s = stingers.pop()) delete *s;
}
MixGraveyard::~MixGraveyard() { reclaim(); }

MixChannels::~MixChannels() {
    while (auto s = stingers.pop()) delete *s;
    while (auto m = next_mix.pop()) delete *m;
    while (auto m = layers.pop()) delete *m;
}

// Closing the channels makes later sends fail; the test allows for a core without channels. Only
// the first stinger_count slots own their pointer, because the compaction in produce_frame can
// leave stale copies after them.
MixCore::~MixCore() {
    if (channels) channels->closed.store(true);
    for (std::size_t i = 0; i < stinger_count; ++i) delete active_stingers[i].stinger;
}

// Gains start at their targets, so a mix does not fade in. start_frame sets the count alone: the
// layers are taken at whatever position they already have.
MixParts make_mix(std::vector<MixerLayer> layers, std::shared_ptr<SharedMix> shared, std::uint64_t start_frame,
                  std::optional<LoopFrames> loop, std::optional<std::uint64_t> handover_frame) {
    auto core = std::make_unique<MixCore>();
    core->loop_frames = loop;
    core->handover_frame = handover_frame;
    core->channels = std::make_shared<MixChannels>();
    core->gains.resize(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) core->gains[i] = i < shared->layer_count() ? shared->layer_gain(i) : 1.0f;
    core->levels.assign(layers.size(), {0.0f, 0.0f});
    core->layers = std::move(layers);
    core->frame = start_frame;
    shared->frame.store(start_frame);
    core->shared = std::move(shared);
    auto channels = core->channels;
    return {std::move(core), std::move(channels)};
}

bool send_stinger(MixChannels& channels, PendingStinger stinger) {
    if (channels.closed.load()) return false;
    auto* p = new PendingStinger(std::move(stinger));
    if (!channels.stingers.push(p)) {
        delete p;
        return false;
    }
    return true;
}

// Null means success here. The pointer is released before the push because the receiving side may
// take over the core, and even retire it, at once.
std::unique_ptr<MixCore> send_next_mix(MixChannels& channels, std::unique_ptr<MixCore> core) {
    if (channels.closed.load()) return core;
    MixCore* raw = core.release();
    if (!channels.next_mix.push(raw)) return std::unique_ptr<MixCore>(raw);
    return nullptr;
}

std::unique_ptr<MixCore> send_layers(MixChannels& channels, std::unique_ptr<MixCore> carrier) {
    if (channels.closed.load()) return carrier;
    MixCore* raw = carrier.release();
    if (!channels.layers.push(raw)) return std::unique_ptr<MixCore>(raw);
    return nullptr;
}

// t counts samples, two per frame. With n = 10, loop_start = 4 and t = 18, a looping layer lands
// on 4 + 8 % 6 = 6; without looping it is clamped to 10 and stays silent. Requiring loop_start < n
// avoids a modulo by zero.
void relocate(MixerLayer& layer, std::uint64_t t) {
    std::uint64_t n = layer.samples.size();
    if (layer.looping && t >= n && layer.loop_start < n) t = layer.loop_start + (t - n) % (n - layer.loop_start);
    layer.pos = static_cast<std::size_t>(std::min(t, n));
}

MasterMix::MasterMix(std::unique_ptr<MixCore> core, std::shared_ptr<MixGraveyard> graveyard)
    : core_(std::move(core)), graveyard_(std::move(graveyard)) {}

MasterMix::~MasterMix() = default;

bool MasterMix::seek(double seconds) {
    std::uint64_t f = base::saturating_cast<std::uint64_t>(std::max(seconds, 0.0) * 44100.0);
    std::uint64_t t = f > UINT64_MAX / 2 ? UINT64_MAX : 2 * f;
    for (auto& layer : core_->layers) relocate(layer, t);
    core_->frame = f;
    core_->shared->frame.store(f);
    // The held right sample belongs to the old position; dropping it makes the next sample a left
    // one.
    pending_right_.reset();
    return true;
}

namespace {
// Mirrors the two playing conditions in produce_frame's layer loop. If they drift apart, a mix
// could end early or run on in silence.
bool has_audio(const MixerLayer& l) {
    std::size_t n = l.samples.size();
    return (l.looping && l.loop_start + 1 < n) || l.pos + 1 < n;
}
// The larger of a meter's accumulator and a magnitude, a NaN magnitude ignored: fmax as long as
// the accumulator is never NaN, which holds since it starts at 0 and only ever takes a larger
// magnitude. Inline because the library's fmax is a call, several per layer and frame.
inline float nan_ignoring_max(float acc, float magnitude) { return magnitude > acc ? magnitude : acc; }
} // namespace

// Returns false when the mix has ended, with left and right unset. Looping and hand-over come
// before the layers, so the frame at the boundary is already the first of the new position or mix.
bool MasterMix::produce_frame(float& left, float& right) {
    MixCore* c = core_.get();
    // 2. Frame bookkeeping.
    if (c->loop_frames) {
        // The end is exclusive: with start 0 and end 44,100, frame 44,099 still plays and the next
        // one is frame 0.
        if (c->frame >= c->loop_frames->end) {
            std::uint64_t start = c->loop_frames->start;
            std::uint64_t t = start > UINT64_MAX / 2 ? UINT64_MAX : 2 * start;
            for (auto& layer : c->layers) relocate(layer, t);
            c->frame = start;
        }
    } else {
        if (c->handover_frame && c->frame >= *c->handover_frame) {
            if (auto next = c->channels->next_mix.pop()) {
                MixCore* old = core_.release();
                core_.reset(*next);
                // Has to be refreshed: once pushed to the graveyard, the old core may be deleted
                // on another thread at any time.
                c = core_.get();
                c->shared->frame.store(c->frame);
                // Freed here only as a last resort: sixteen hand-overs without one player frame.
                if (!graveyard_->cores.push(old)) delete old;
            }
        }
        if (!c->shared->keep_alive.load(std::memory_order_relaxed)) {
            bool any = std::any_of(c->layers.begin(), c->layers.end(), has_audio);
            // Before its hand-over frame, a mix whose layers have run out goes on in silence, so
            // the switch keeps its exact frame.
            if (!any && !(c->handover_frame && c->frame < *c->handover_frame)) return false;
        }
    }
    // 3. Layers.
    float ml = 0, mr = 0;
    const std::size_t shared_count = c->shared->layer_count();
    for (std::size_t i = 0; i < c->layers.size(); ++i) {
        MixerLayer& layer = c->layers[i];
        float target = i < shared_count ? c->shared->layer_gain(i) : 1.0f;
        // Closes 0.5 % of the gap per frame, so gain changes do not click: from 0 to 1 the gain
        // reaches about 0.63 after 200 frames, roughly 4.5 ms.
        c->gains[i] += (target - c->gains[i]) * 0.005f;
        float l = 0, r = 0;
        std::size_t n = layer.samples.size();
        if (layer.pos + 1 < n) {
            // Sixteen layers stream from memory that no block has touched yet: ask for the line
            // 64 frames ahead, so the reads find it in the cache.
            __builtin_prefetch(layer.samples.data() + std::min(layer.pos + 128, n - 1));
            l = layer.samples[layer.pos];
            r = layer.samples[layer.pos + 1];
            layer.pos += 2;
        } else if (layer.looping && layer.loop_start + 1 < n) {
            // Wraps and plays the loop's first frame within this same output frame, leaving no
            // gap.
            layer.pos = layer.loop_start;
            l = layer.samples[layer.pos];
            r = layer.samples[layer.pos + 1];
            layer.pos += 2;
        }
        l *= c->gains[i];
        r *= c->gains[i];
        auto& lv = c->levels[i];
        lv.first = nan_ignoring_max(lv.first, std::fabs(l));
        lv.first = nan_ignoring_max(lv.first, std::fabs(r));
        lv.second += l * l + r * r;
        ml += l;
        mr += r;
    }
    // 4. Stingers received.
    while (c->stinger_count < c->active_stingers.size()) {
        auto s = c->channels->stingers.pop();
        if (!s) break;
        std::uint64_t start = (*s)->start_frame;
        // With frame 990 and start 1000 the delay is 10; the loop below counts it down from this
        // frame on, so the first sample sounds at frame 1000. A start already past plays at once.
        c->active_stingers[c->stinger_count++] = {*s, start > c->frame ? start - c->frame : 0, 0};
    }
    // 5. Stingers mixed.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < c->stinger_count; ++i) {
        ActiveStinger a = c->active_stingers[i];
        if (a.delay > 0) {
            --a.delay;
        } else if (a.pos + 1 >= a.stinger->samples.size()) {
            if (!graveyard_->stingers.push(a.stinger)) delete a.stinger; // last resort, as above
            continue;
        } else {
            ml += a.stinger->samples[a.pos];
            mr += a.stinger->samples[a.pos + 1];
            a.pos += 2;
        }
        c->active_stingers[keep++] = a;
    }
    c->stinger_count = keep;
    // 6. Master stage.
    float volume = c->shared->master_volume.load(std::memory_order_relaxed);
    left = soft_limit(ml * volume);
    right = soft_limit(mr * volume);
    // 7. Meters.
    c->peak_acc = nan_ignoring_max(c->peak_acc, std::fabs(left));
    c->peak_acc = nan_ignoring_max(c->peak_acc, std::fabs(right));
    c->sum_sq_acc += left * left + right * right;
    // 8. Frame.
    c->frame += 1;
    c->shared->frame.store(c->frame, std::memory_order_relaxed);
    // 9. Publish.
    if (++c->level_frames == 1024) {
        // 1024 frames of two channels put 2048 values under each mean; a meter period lasts about
        // 23 ms.
        float denom = 2.0f * static_cast<float>(c->level_frames);
        std::size_t n = std::min(c->levels.size(), shared_count);
        for (std::size_t i = 0; i < n; ++i) {
            c->shared->publish_layer_level(i, c->levels[i].first, std::sqrt(c->levels[i].second / denom));
            c->levels[i] = {0.0f, 0.0f};
        }
        c->shared->master_peak.store(c->peak_acc, std::memory_order_relaxed);
        c->shared->master_rms.store(std::sqrt(c->sum_sq_acc / denom), std::memory_order_relaxed);
        c->level_frames = 0;
        c->peak_acc = 0;
        c->sum_sq_acc = 0;
    }
    return true;
}

// The held right sample is tested before ended_, so a frame once produced comes out whole.
std::optional<float> MasterMix::next_sample() {
    if (pending_right_) {
        float r = *pending_right_;
        pending_right_.reset();
        return r;
    }
    if (ended_) return std::nullopt;
    float l, r;
    if (!produce_frame(l, r)) {
        ended_ = true;
        return std::nullopt;
    }
    pending_right_ = r;
    return l;
}

void MasterMix::take_layers() {
    while (auto carrier = core_->channels ? core_->channels->layers.pop() : std::nullopt) {
        MixCore* c = *carrier;
        // The same layers as the mix's, so the gains and meters stay; anything else is not this song's.
        if (c->layers.size() == core_->layers.size()) {
            // Puts the new layers at the current frame before the swap, which copies no samples;
            // the old layers then leave inside the carrier.
            std::uint64_t t = core_->frame > UINT64_MAX / 2 ? UINT64_MAX : 2 * core_->frame;
            for (auto& layer : c->layers) relocate(layer, t);
            std::swap(core_->layers, c->layers);
        }
        if (!graveyard_->cores.push(c)) delete c; // last resort, as for a hand-over
    }
}

// Takes new layers once per block, not per sample. A result below out.size() means the mix has
// ended, and the rest of out is left unwritten.
std::size_t MasterMix::read(std::span<float> out) {
    if (!ended_) take_layers();
    std::size_t n = 0;
    while (n < out.size()) {
        auto s = next_sample();
        if (!s) break;
        out[n++] = *s;
    }
    return n;
}

} // namespace sulvane
