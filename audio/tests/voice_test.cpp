// Synth voices measured from their samples: pitch, envelopes, release, noise and the builders.
#include <chrono>
#include <algorithm>
#include <cmath>
#include <set>
#include <gtest/gtest.h>

#include "audio/synth.h"
#include "audio/tests/engine_fixture.h"
#include "audio/track/player/resolve.h"

namespace {

using namespace sulvane;
using namespace std::chrono_literals;

std::vector<float> drain(synth::Voice& v, std::size_t limit = 100'000'000) {
    std::vector<float> out;
    while (out.size() < limit) {
        auto s = v.next();
        if (!s) break;
        out.push_back(*s);
    }
    return out;
}

const char* kSounds = "# Sounds\n\n## tone\nsine 1\n\n## silent\n@volume 0.5\n\n"
                      "## plucked\nsine 1\n@decay 0.01\n@release 0.005\n\n## noisy\n@noise 1\n\n"
                      "## wobble\nsine 1\n@tremolo 5 1 nowave\n\n## trem\nsine 1\n\n";

TEST(Voices, pitch_follows_the_semitone_table) {
    auto b = engine_test::bank(kSounds);
    struct Case {
        float pitch;
        double hz;
    };
    const Case cases[] = {{0, 440}, {12, 880}, {-12, 220}, {0.5f, 452.89}};
    for (const auto& c : cases) {
        auto v = sound_sustained(b, "tone", c.pitch);
        ASSERT_TRUE(v) << v.error().message();
        auto samples = drain(v->first, 44100);
        EXPECT_NEAR(engine_test::frequency(samples, 100, samples.size()), c.hz, 0.05) << c.pitch;
    }
}

TEST(Voices, a_held_note_stays_in_tune_for_minutes) {
    auto b = engine_test::bank(kSounds);
    auto v = sound_sustained(b, "tone", 0);
    ASSERT_TRUE(v);
    auto& voice = v->first;
    std::vector<float> window(44100);
    for (int second = 0; second < 600; ++second)
        ASSERT_EQ(voice.fill(window), window.size());
    EXPECT_NEAR(engine_test::frequency(window, 0, window.size()), 440.0, 0.05); // after ten minutes
}

TEST(Voices, held_release_fades_and_ends) {
    auto b = engine_test::bank(kSounds);
    auto v = sound_sustained(b, "tone", 0);
    ASSERT_TRUE(v);
    auto& [voice, handle] = *v;
    EXPECT_EQ(voice.held_release_frames(), 662u); // release and decay 0
    EXPECT_FALSE(voice.total_frames());
    std::vector<float> some(1000);
    EXPECT_EQ(voice.fill(some), 1000u);
    handle.release();
    auto tail = drain(voice);
    EXPECT_EQ(tail.size(), 662u);
    EXPECT_FALSE(voice.next());
    EXPECT_FALSE(voice.next()); // the end is final
}

TEST(Voices, oneshot_decay_reaches_silence_at_the_note_end) {
    auto b = engine_test::bank(kSounds);
    auto v = sound_oneshot(b, "plucked", 100ms, 0, 1);
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(v->length(), 4410u);
    auto s = drain(*v);
    ASSERT_EQ(s.size(), 4410u + 220u); // note plus release
    EXPECT_GT(engine_test::peak(std::span(s).subspan(0, 3000)), 0.4f);
    EXPECT_EQ(engine_test::peak(std::span(s).subspan(4410)), 0.0f);
    auto zero = sound_oneshot(b, "plucked", 0ms, 0, 1);
    ASSERT_TRUE(zero);
    EXPECT_EQ(drain(*zero).size(), 220u); // duration 0: exactly the release
    // The same seed gives the same voice.
    auto again = sound_oneshot(b, "plucked", 100ms, 0, 1);
    EXPECT_EQ(drain(*again), s);
}

TEST(Voices, noise_restarts_and_tremolo_without_table_halves) {
    auto b = engine_test::bank(kSounds);
    auto n1 = sound_oneshot(b, "noisy", 10ms, 0, 3);
    auto n2 = sound_oneshot(b, "noisy", 10ms, 0, 3);
    ASSERT_TRUE(n1 && n2);
    auto a = drain(*n1), c = drain(*n2);
    EXPECT_EQ(a, c);
    EXPECT_GT(engine_test::peak(a), 0.1f);
    // Depth 1 with no table: T = 1 - 0.5. The table here is a plain voice without one.
    Sound s = *resolve_sound(b, "tone");
    s.tremolo.depth = 1;
    auto tables = resolve_waves(b, s.harmonics);
    synth::Voice plain = synth::Voice(*resolve_sound(b, "tone"), 1s, 440).with_tables(*tables);
    synth::Voice halved = synth::Voice(s, 1s, 440).with_tables(*tables);
    auto p = drain(plain, 2000), h = drain(halved, 2000);
    for (std::size_t i = 0; i < p.size(); ++i)
        EXPECT_FLOAT_EQ(h[i], p[i] * 0.5f);
    // Without tables only noise sounds.
    synth::Voice bare(*resolve_sound(b, "tone"), 1s, 440);
    EXPECT_EQ(engine_test::peak(drain(bare, 2000)), 0.0f);
}

// At 441 Hz a cycle is 100 frames: stepped tables, pulse widths and the vibrato's rate are read
// from the same phase as the pitch.
TEST(Voices, steps_pulses_and_vibrato_follow_the_phase) {
    auto b = engine_test::bank(kSounds);
    const Sound base = *resolve_sound(b, "tone");
    const auto tables = *resolve_waves(b, base.harmonics);

    Sound stepped = base;
    stepped.steps = 8; // sine held at k/8 of a cycle: 0, ±0.707, ±1, up to rounding
    synth::Voice steps = synth::Voice(stepped, 1s, 441).with_tables(tables);
    auto s = drain(steps, 4400);
    const std::set<float> levels(s.begin(), s.end());
    EXPECT_GE(levels.size(), 5u);
    EXPECT_LE(levels.size(), 8u);
    std::size_t changes = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        changes += s[i] != s[i - 1];
    EXPECT_NEAR(static_cast<double>(changes), 44.0 * 8, 44.0); // at most eight per cycle

    Sound pulse = base;
    pulse.harmonics[0].duty = 0.25f;
    pulse.duty_sweep = 1e-9f;
    synth::Voice pulses = synth::Voice(pulse, 1s, 441).with_tables(tables);
    auto p = drain(pulses, 4400);
    const auto high = std::count_if(p.begin(), p.end(), [](float x) { return x > 0; });
    EXPECT_NEAR(static_cast<double>(high) / static_cast<double>(p.size()), 0.25, 0.011);

    Sound wobbly = base;
    wobbly.vibrato = {"", 5, 1}; // a semitone at 5 Hz
    synth::Voice vibrato(wobbly, 2s, 441);
    vibrato.tables = tables;
    vibrato.vibrato_table = tables[0];
    auto v = drain(vibrato, 44100);
    // The first tenth of a second is the rising half of the first vibrato cycle, the next tenth
    // the falling half; a whole second holds five cycles around 441 Hz.
    EXPECT_GT(engine_test::frequency(v, 0, 4410), 441 * 1.02);
    EXPECT_LT(engine_test::frequency(v, 4410, 8820), 441 / 1.02);
    EXPECT_NEAR(engine_test::frequency(v, 0, 44100), 441, 2);
}

// fill renders steady stretches a block at a time; it must give exactly the samples next() gives,
// with the handle's cells changed and the voice released between blocks, on sounds that take the
// block path (with and without vibrato, narrow and wide, filter, distortion, a harmonic without a
// table, a decay window and a filter sweep) and on one that uses every per-sample feature.
TEST(Voices, fill_gives_the_samples_of_next) {
    std::vector<float> sine(256), tri(256);
    for (int i = 0; i < 256; ++i) {
        sine[i] = std::sin(6.2831855f * static_cast<float>(i) / 256);
        tri[i] = i < 128 ? static_cast<float>(i) / 64.0f - 1 : 3 - static_cast<float>(i) / 64.0f;
    }
    Sound plain;
    plain.harmonics = {{"sine", 1, 1, 0}, {"sine", 2, 0.4f, 0}, {"triangle", 3, 0.2f, 0}};
    plain.attack = {0.01f, CurveKind::ease()};
    plain.sustain = 0.8f;
    plain.volume = 0.7f;
    Sound bench = plain;
    bench.vibrato = {"", 5, 0.1f};
    bench.filter_cutoff = 3000;
    Sound wide = bench;
    wide.vibrato.depth = 14; // beyond a tenth of an octave: 2^(s/12) the long way
    Sound swept = bench;
    swept.filter_env = {0.02f, CurveKind::ease()};
    swept.filter_env_amount = 2000;
    swept.distortion = 0.5f;
    swept.decay = {0.01f, CurveKind::ease()};
    swept.release = {0.005f, CurveKind::linear()};
    swept.harmonics.push_back({"sine", 4, 0.1f, 0}); // no table for it
    Sound everything = swept;
    everything.noise = 0.2f;
    everything.tremolo = {"", 7, 0.5f};
    everything.steps = 16;
    everything.duty_sweep = 0.5f;
    everything.harmonics[1].duty = 0.3f;
    everything.slide_amount = -3;
    everything.slide_time = 0.03f;
    everything.arpeggio.offsets = {0, 4, 7};
    everything.arpeggio.rate = 30;

    // Tables of odd sizes at fractional and negative multipliers: reads that wrap at other
    // places, phases below zero.
    Sound odd = bench;
    odd.harmonics = {{"a", 1.5f, 1, 0}, {"b", -2, 0.5f, 0}, {"c", 0.25f, 0.3f, 0}};
    std::vector<float> five = {0.1f, 0.9f, -0.4f, -1, 0.3f}, long_table(1000);
    for (std::size_t i = 0; i < long_table.size(); ++i)
        long_table[i] = std::cos(static_cast<float>(i) * 0.0371f) * 0.8f;
    const std::vector<std::vector<float>> usual = {sine, sine, tri}, odd_tables = {five, long_table, tri};
    // A fast vibrato on a five-entry wave (the vibrato reads the last table): many wraps past its
    // last entry within the test's frames.
    Sound fast = bench;
    fast.vibrato = {"", 40, 0.5f};
    const std::vector<std::vector<float>> short_wave = {sine, tri, five};

    struct Case {
        const char* name;
        const Sound* sound;
        bool held;
        const std::vector<std::vector<float>>* tables;
    };
    const Case cases[] = {{"plain held", &plain, true, &usual},
                          {"vibrato and filter held", &bench, true, &usual},
                          {"wide vibrato held", &wide, true, &usual},
                          {"swept held", &swept, true, &usual},
                          {"swept one-shot", &swept, false, &usual},
                          {"odd tables held", &odd, true, &odd_tables},
                          {"fast vibrato on a short wave held", &fast, true, &short_wave},
                          {"everything held", &everything, true, &usual},
                          {"everything one-shot", &everything, false, &usual}};
    const std::size_t chunks[] = {1, 3, 64, 511, 1024, 97};
    for (const auto& c : cases) {
        auto make = [&] {
            std::pair<synth::Voice, std::optional<synth::VoiceHandle>> out{synth::Voice(*c.sound, 100ms, 330),
                                                                           std::nullopt};
            if (c.held) {
                auto [v, h] = synth::Voice::sustained(*c.sound, 330);
                out = {std::move(v), h};
            }
            out.first.tables = *c.tables;
            out.first.vibrato_table = c.tables->back();
            out.first.tremolo_table = tri;
            return out;
        };
        // The handle changes before these frames: pitch, volume, release.
        const std::size_t events[] = {700, 1500, 3100};
        auto apply = [&](const std::optional<synth::VoiceHandle>& h, std::size_t frame) {
            if (!h) return;
            if (frame == events[0]) h->pitch_factor->store(1.5f);
            if (frame == events[1]) h->volume_factor->store(0.5f);
            if (frame == events[2]) h->release();
        };
        auto [by_next, next_handle] = make();
        std::vector<float> expected;
        const std::size_t cap = 20'000; // a voice that misses its release would never end
        while (expected.size() < cap) {
            apply(next_handle, expected.size());
            auto s = by_next.next();
            if (!s) break;
            expected.push_back(*s);
        }
        EXPECT_GT(expected.size(), 3100u) << c.name;
        EXPECT_LT(expected.size(), cap) << c.name;
        EXPECT_GT(engine_test::peak(expected), 0.05f) << c.name;
        // The baseline passes, then the AVX2 ones where the processor has them.
        for (bool vector : {false, true}) {
            if (synth::use_vector_passes(vector) != vector) continue;
            auto [by_fill, fill_handle] = make();
            std::vector<float> got;
            for (std::size_t k = 0; got.size() < cap; ++k) {
                apply(fill_handle, got.size());
                std::size_t want = chunks[k % std::size(chunks)];
                for (std::size_t e : events) {
                    if (e > got.size()) want = std::min(want, e - got.size());
                }
                std::vector<float> block(want);
                const std::size_t n = by_fill.fill(block);
                got.insert(got.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
                if (n < want) break;
            }
            EXPECT_EQ(got, expected) << c.name << (vector ? " (AVX2)" : " (baseline)");
        }
        synth::use_vector_passes(true);
    }
}

TEST(Voices, sounds_without_harmonics_or_noise_cannot_play_live) {
    auto b = engine_test::bank(kSounds);
    EXPECT_EQ(sound_oneshot(b, "silent", 1s, 0, 0).error().message(), "unknown sound 'silent'");
    EXPECT_EQ(sound_sustained(b, "silent", 0).error().message(), "unknown sound 'silent'");
    EXPECT_EQ(sound_sustained(b, "missing", 0).error().message(), "unknown sound 'missing'");
    EXPECT_EQ(sound_sustained(b, "wobble", 0).error().message(), "unknown wave 'nowave'");
}

} // namespace
