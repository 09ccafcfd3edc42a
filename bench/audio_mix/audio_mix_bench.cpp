// The device callback's cost: 512-frame blocks of a 16-layer master mix with two stingers and 32
// live voices, pulled through the fake device exactly as the SDL callback pulls them, mean and
// worst (a hand-over to the next song's mix included), in thread CPU time against the block's
// own duration. Then
// how long `SongPlayer::play` of a generated 3-minute, 16-layer song holds the calling thread,
// against a 16.7 ms frame, and the time until its first audible frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>

#include "audio/sound_system.h"
#include "audio/track/master_mix.h"
#include "audio/track/player/song_player.h"

namespace {

using namespace sulvane;
using clock_type = std::chrono::steady_clock;

// CPU time of the calling thread in ms: the callback's own cost, without the time a loaded
// machine keeps it waiting for a core.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// What can stretch a block besides its own work: page faults and the times the thread lost its
// core (an involuntary switch is the scheduler taking it; a voluntary one would be a wait).
struct Disturbance {
    long minor_faults = 0, major_faults = 0, voluntary = 0, involuntary = 0;
};
Disturbance thread_usage() {
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return {r.ru_minflt, r.ru_majflt, r.ru_nvcsw, r.ru_nivcsw};
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// A fixed computation (a serial chain, no memory), timed like a block right after each block: its
// spread is the machine's, since its own work never changes.
[[gnu::noinline]] double anchor_work(long n) {
    double x = 1;
    for (long i = 0; i < n; ++i) x = x * 1.0000001 + 1e-9;
    return x;
}

// The same for memory: a run of floats read from a 256 MB buffer (larger than any cache, read
// around cyclically), about as long as a block. A stall that hits the callback and this, and not
// the arithmetic, is the memory's (the host mapping back a page the guest holds, which no fault
// counter in here sees).
[[gnu::noinline]] float memory_anchor(const std::vector<float>& buffer, std::size_t& at, std::size_t n) {
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += buffer[at];
        at = at + 16 == buffer.size() ? 0 : at + 16; // one float per cache line
    }
    return sum;
}

std::vector<MixerLayer> layers(std::size_t frames, float level) {
    std::vector<MixerLayer> out;
    for (int l = 0; l < 16; ++l) {
        std::vector<float> s(2 * frames);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = level * std::sin(static_cast<float>(i) * 0.001f * (l + 1));
        out.push_back(MixerLayer{false, 0, std::move(s), 0});
    }
    return out;
}

std::string generate_track() {
    std::mt19937 rng(5);
    std::string text = "# Songs\n\n## main\n@tempo 120\n";
    for (int l = 0; l < 16; ++l) text += fmt::format("@layer l{}\n", l);
    text += "\n# Sounds\n\n## s\nsine 1\nsine@2 0.4\ntriangle@3 0.2\n@attack 0.01\n@decay 0.3 ease-out\n@volume 0.3\n"
            "\n# Layers\n";
    for (int l = 0; l < 16; ++l) {
        text += fmt::format("\n## l{}\n@effect echo 0.3 0.4 0.3 @effect reverb 0.6 0.5 0.25\n", l);
        for (int n = 0; n < 375; ++n) text += fmt::format("s {} {} 0.75\n", n * 0.96, -24 + static_cast<int>(rng() % 36));
    }
    return text;
}

} // namespace

int main() {
    // Part 1: the callback.
    auto device = std::make_unique<audio_io::FakeOutputDevice>();
    auto* fake = device.get();
    SoundSystem system(Backend(std::move(device)));
    auto sink = system.create_sink();
    const std::size_t song_frames = 44100 * 20;
    const std::uint64_t handover = song_frames / 2;
    std::vector<float> gains(16, 0.8f);
    auto shared = SharedMix::create(gains, 1.0f);
    auto graveyard = std::make_shared<MixGraveyard>();
    auto parts = make_mix(layers(song_frames, 0.05f), shared, 0, std::nullopt, handover);
    auto next_shared = SharedMix::create(gains, 1.0f);
    auto next = make_mix(layers(song_frames, 0.04f), next_shared, 0, std::nullopt, std::nullopt);
    (void)send_next_mix(*parts.channels, std::move(next.core));
    sink->append(std::make_unique<MasterMix>(std::move(parts.core), graveyard));
    for (int s = 0; s < 2; ++s) send_stinger(*parts.channels, {std::vector<float>(2 * 44100 * 30, 0.01f), 0});
    auto bank_doc = std::make_shared<const TrackSections>();
    Sound tone;
    tone.harmonics = {{"sine", 1, 1, 0}, {"sine", 2, 0.4f, 0}, {"triangle", 3, 0.2f, 0}};
    tone.vibrato = {"", 5, 0.1f};
    tone.filter_cutoff = 3000;
    std::vector<float> sine(256), tri(256);
    for (int i = 0; i < 256; ++i) {
        sine[i] = std::sin(6.2831855f * i / 256);
        tri[i] = i < 128 ? i / 64.0f - 1 : 3 - i / 64.0f;
    }
    std::vector<synth::VoiceHandle> handles;
    for (int v = 0; v < 32; ++v) {
        auto [voice, handle] = synth::Voice::sustained(tone, 220.0f + 10 * v);
        voice.tables = {sine, sine, tri};
        voice.vibrato_table = sine;
        system.play(std::make_unique<VoiceSource>(std::move(voice)));
        handles.push_back(handle);
    }
    std::vector<float> block(2 * 512);
    std::vector<double> times, walls;
    std::vector<Disturbance> disturbed;
    std::vector<double> anchors, memory_anchors;
    const std::vector<float> far_memory(std::size_t{64} << 20, 0.25f);
    std::size_t far_at = 0, memory_n = 1 << 14;
    // The anchor's length: about a quarter of a millisecond, near a block's cost.
    long anchor_n = 100000;
    {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const double t0 = thread_cpu_ms();
            volatile double sink = anchor_work(anchor_n);
            (void)sink;
            best = std::min(best, thread_cpu_ms() - t0);
        }
        anchor_n = static_cast<long>(static_cast<double>(anchor_n) * 0.25 / best);
        best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const double t0 = thread_cpu_ms();
            volatile float sink = memory_anchor(far_memory, far_at, memory_n);
            (void)sink;
            best = std::min(best, thread_cpu_ms() - t0);
        }
        memory_n = static_cast<std::size_t>(static_cast<double>(memory_n) * 0.25 / best);
    }
    double load_before[3] = {0, 0, 0}, load_after[3] = {0, 0, 0};
    (void)getloadavg(load_before, 3);
    for (std::size_t done = 0; done + 512 < song_frames; done += 512) {
        const Disturbance u0 = thread_usage();
        const auto w0 = clock_type::now();
        const double t0 = thread_cpu_ms();
        fake->pull(block);
        const double t1 = thread_cpu_ms();
        const auto w1 = clock_type::now();
        const Disturbance u1 = thread_usage();
        times.push_back(t1 - t0);
        walls.push_back(std::chrono::duration<double, std::milli>(w1 - w0).count());
        disturbed.push_back({u1.minor_faults - u0.minor_faults, u1.major_faults - u0.major_faults,
                             u1.voluntary - u0.voluntary, u1.involuntary - u0.involuntary});
        const double a0 = thread_cpu_ms();
        volatile double sink = anchor_work(anchor_n);
        (void)sink;
        anchors.push_back(thread_cpu_ms() - a0);
        const double m0 = thread_cpu_ms();
        volatile float msink = memory_anchor(far_memory, far_at, memory_n);
        (void)msink;
        memory_anchors.push_back(thread_cpu_ms() - m0);
        if (done % (512 * 64) == 0) graveyard->reclaim(); // the player's frame
    }
    (void)getloadavg(load_after, 3);
    double mean = 0, worst = 0, worst_quiet = 0;
    std::size_t worst_at = 0, switched = 0, over_goal = 0;
    Disturbance total;
    const double block_ms = 512.0 / 44100 * 1000;
    for (std::size_t i = 0; i < times.size(); ++i) {
        mean += times[i];
        if (times[i] > worst) worst = times[i], worst_at = i;
        const Disturbance& d = disturbed[i];
        total.minor_faults += d.minor_faults, total.major_faults += d.major_faults;
        total.voluntary += d.voluntary, total.involuntary += d.involuntary;
        const bool quiet = d.minor_faults + d.major_faults + d.voluntary + d.involuntary == 0;
        switched += d.voluntary + d.involuntary > 0;
        over_goal += times[i] > 0.25 * block_ms;
        if (quiet) worst_quiet = std::max(worst_quiet, times[i]);
    }
    std::size_t handover_block = handover / 512;
    double at_handover = times[handover_block];
    mean /= static_cast<double>(times.size());
    const Disturbance& w = disturbed[worst_at];
    fmt::print("audio_mix: {} blocks of 512 frames, 16 layers, 2 stingers, 32 held voices, one hand-over\n", times.size());
    fmt::print("  load average {:.1f} before, {:.1f} after, on {} cores\n", load_before[0], load_after[0],
               std::thread::hardware_concurrency());
    fmt::print("  callback CPU mean {:.3f} ms = {:.2f}% of the {:.1f} ms block (goal < 2%); median {:.2f}%, 99th percentile {:.2f}%\n",
               mean, 100 * mean / block_ms, block_ms, 100 * percentile(times, 0.5) / block_ms,
               100 * percentile(times, 0.99) / block_ms);
    fmt::print("  callback CPU worst {:.3f} ms = {:.1f}% in block {} (goal < 25%); the hand-over block {:.3f} ms = {:.1f}%\n",
               worst, 100 * worst / block_ms, worst_at, at_handover, 100 * at_handover / block_ms);
    fmt::print("  the worst block: wall {:.3f} ms, {} minor and {} major page faults, {} voluntary and {} involuntary switches\n",
               walls[worst_at], w.minor_faults, w.major_faults, w.voluntary, w.involuntary);
    fmt::print("  all blocks: {} minor and {} major page faults, {} voluntary and {} involuntary switches in {} blocks; "
               "{} blocks over 25%; worst block with no fault and no switch {:.1f}%; wall worst {:.1f}%\n",
               total.minor_faults, total.major_faults, total.voluntary, total.involuntary, switched, over_goal,
               100 * worst_quiet / block_ms, 100 * *std::max_element(walls.begin(), walls.end()) / block_ms);
    const double anchor_median = percentile(anchors, 0.5);
    // Stalls: runs taking more than a quarter of a block longer than their median.
    const auto stalls = [&](const std::vector<double>& v) {
        const double m = percentile(v, 0.5);
        return std::count_if(v.begin(), v.end(), [&](double t) { return t > m + 0.25 * block_ms; });
    };
    fmt::print("  the machine: a fixed {:.2f} ms of arithmetic timed after each block: 99th percentile {:.2f}x its median, "
               "worst {:.2f} ms = {:.1f}x, {} runs stalled by over 25% of a block; {:.2f} ms of reads from far memory: "
               "worst {:.2f} ms, {} runs stalled so (the callback: 99th percentile {:.2f}x its median, worst {:.1f}x, "
               "{} blocks stalled so)\n",
               anchor_median, percentile(anchors, 0.99) / anchor_median, percentile(anchors, 1.0),
               percentile(anchors, 1.0) / anchor_median, stalls(anchors), percentile(memory_anchors, 0.5),
               percentile(memory_anchors, 1.0), stalls(memory_anchors), percentile(times, 0.99) / percentile(times, 0.5),
               worst / percentile(times, 0.5), stalls(times));
    for (auto& h : handles) h.release();

    // Where the time goes: the mix with its stingers alone, and the 32 voices alone.
    auto split = [&](bool with_mix) {
        audio_io::FakeOutputDevice d;
        std::optional<audio_io::OutputPlayer> p;
        if (with_mix) {
            p = d.mixer().create_player();
            auto sh = SharedMix::create(gains, 1.0f);
            auto m = make_mix(layers(song_frames, 0.05f), sh, 0, std::nullopt, std::nullopt);
            for (int s = 0; s < 2; ++s) send_stinger(*m.channels, {std::vector<float>(2 * 44100 * 30, 0.01f), 0});
            p->append(std::make_unique<MasterMix>(std::move(m.core), graveyard));
        } else {
            for (int v = 0; v < 32; ++v) {
                auto [voice, handle] = synth::Voice::sustained(tone, 220.0f + 10 * v);
                voice.tables = {sine, sine, tri};
                voice.vibrato_table = sine;
                d.mixer().add(std::make_unique<VoiceSource>(std::move(voice)));
            }
        }
        // The median block: the split is read against the whole callback's median.
        std::vector<double> each;
        for (int b = 0; b < 400; ++b) {
            double t0 = thread_cpu_ms();
            d.pull(block);
            each.push_back(thread_cpu_ms() - t0);
        }
        return percentile(each, 0.5);
    };
    double mix_only = split(true), voices_only = split(false);
    fmt::print("  of which (median blocks, each alone) the mix with 2 stingers {:.3f} ms = {:.2f}%, the 32 voices {:.3f} ms = {:.2f}%\n", mix_only,
               100 * mix_only / block_ms, voices_only, 100 * voices_only / block_ms);

    // Part 2: play of a 3-minute song.
    auto device2 = std::make_unique<audio_io::FakeOutputDevice>();
    auto* fake2 = device2.get();
    SoundSystem system2(Backend(std::move(device2)));
    std::vector<std::pair<std::string, std::string>> sources = {{"main.track", generate_track()}};
    auto program = SongProgram::from_sources("main.track", sources);
    if (!program) return 1;
    SongPlayer player;
    auto t0 = clock_type::now();
    auto started = player.play(system2, std::move(*program));
    double hold = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    if (!started) return 1;
    double first_audible = -1;
    std::vector<float> out(2 * 512);
    while (first_audible < 0) {
        auto r = player.update(system2);
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().message().c_str());
            return 1;
        }
        fake2->pull(out);
        if (std::any_of(out.begin(), out.end(), [](float x) { return x != 0; })) {
            first_audible = std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    fmt::print("  play of a 3-minute 16-layer song holds the caller {:.2f} ms = {:.3f} frames of 16.7 ms (goal <= 1)\n",
               hold, hold / 16.7);
    fmt::print("  first audible frame after {:.0f} ms\n", first_audible);
    return 0;
}
