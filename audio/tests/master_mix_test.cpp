// The master mix frame by frame: gains, endings, loops and seeking, stingers, the hand-over,
// meters and keep-alive; and the sound system over a fake device.
#include <cmath>
#include <gtest/gtest.h>

#include "audio/sound_system.h"
#include "audio/tests/engine_fixture.h"
#include "audio/track/master_mix.h"

namespace {

using namespace sulvane;

MixerLayer layer(std::vector<float> samples, bool looping = false, std::size_t loop_start = 0) {
    return MixerLayer{looping, loop_start, std::move(samples), 0};
}

struct Mix {
    std::shared_ptr<SharedMix> shared;
    std::shared_ptr<MixChannels> channels;
    std::shared_ptr<MixGraveyard> graveyard = std::make_shared<MixGraveyard>();
    std::unique_ptr<MasterMix> mix;
    Mix(std::vector<MixerLayer> layers, std::vector<float> gains, std::uint64_t start = 0,
        std::optional<LoopFrames> loop = std::nullopt, std::optional<std::uint64_t> handover = std::nullopt) {
        shared = SharedMix::create(gains, 1.0f);
        auto parts = make_mix(std::move(layers), shared, start, loop, handover);
        channels = parts.channels;
        mix = std::make_unique<MasterMix>(std::move(parts.core), graveyard);
    }
    // Left samples of the next n frames (none once ended).
    std::vector<float> left(std::size_t n) {
        std::vector<float> out;
        for (std::size_t i = 0; i < n; ++i) {
            auto l = mix->next_sample();
            auto r = mix->next_sample();
            if (!l || !r) break;
            out.push_back(*l);
        }
        return out;
    }
};

std::vector<float> constant(std::size_t frames, float v) { return std::vector<float>(2 * frames, v); }

TEST(MasterMix, gains_glide_and_layers_end) {
    Mix m({layer(constant(2000, 0.5f)), layer(constant(10, 0.25f))}, {1.0f, 1.0f});
    auto first = m.left(10);
    EXPECT_FLOAT_EQ(first[0], 0.75f);
    m.shared->set_layer_gain(0, 0);
    auto glide = m.left(139);
    EXPECT_NEAR(glide.back() / 0.5f, std::pow(0.995f, 139.0f), 1e-3); // about half after 138 frames
    EXPECT_EQ(m.left(5000).size(), 2000u - 149u); // the mix ends with its longest layer
    EXPECT_FALSE(m.mix->next_sample());
}

TEST(MasterMix, empty_mix_ends_unless_kept_alive_or_waiting_for_a_handover) {
    Mix none({}, {});
    EXPECT_FALSE(none.mix->next_sample());
    Mix kept({}, {});
    kept.shared->keep_alive = true;
    EXPECT_EQ(kept.left(50), std::vector<float>(50, 0.0f));
    Mix waiting({}, {}, 0, std::nullopt, 20);
    EXPECT_EQ(waiting.left(50).size(), 20u);
}

TEST(MasterMix, loops_and_seeking_follow_rule_r) {
    std::vector<float> ramp;
    for (int i = 0; i < 10; ++i) ramp.insert(ramp.end(), {static_cast<float>(i) * 0.01f, 0});
    Mix m({layer(ramp, true, 4)}, {1.0f}); // loops back to frame 2
    auto played = m.left(14);
    std::vector<float> expected = {0, 0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.08f, 0.09f, 0.02f, 0.03f, 0.04f, 0.05f};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(played[i], expected[i]) << i;
    // Seeking past the end lands in the loop at the phase continuous playback would reach.
    m.mix->seek(23.5 / 44100);
    EXPECT_EQ(m.shared->frame.load(), 23u);
    EXPECT_FLOAT_EQ(m.left(1)[0], 0.02f + 0.01f * ((23 - 10) % 8));
    // A song-level loop region jumps back at its end frame.
    Mix region({layer(ramp)}, {1.0f}, 0, LoopFrames{3, 6});
    auto r = region.left(8);
    EXPECT_FLOAT_EQ(r[6], 0.03f);
    EXPECT_FLOAT_EQ(r[7], 0.04f);
}

TEST(MasterMix, stingers_start_on_their_frame) {
    Mix m({layer(constant(100, 0))}, {1.0f});
    m.left(10);
    ASSERT_TRUE(send_stinger(*m.channels, {{0.5f, 0.5f, 0.25f, 0.25f}, 3}));  // already passed
    ASSERT_TRUE(send_stinger(*m.channels, {{0.125f, 0.125f}, 15}));          // five frames ahead
    auto out = m.left(8);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_FLOAT_EQ(out[4], 0);
    EXPECT_FLOAT_EQ(out[5], 0.125f);
    EXPECT_FLOAT_EQ(out[6], 0);
    m.graveyard->reclaim();
}

TEST(MasterMix, hands_over_on_the_exact_frame) {
    Mix m({layer(constant(100, 0.25f))}, {1.0f}, 0, std::nullopt, 100);
    auto next_shared = SharedMix::create(std::vector<float>{1.0f}, 1.0f);
    auto next = make_mix({layer(constant(50, 0.5f))}, next_shared, 7, std::nullopt, std::nullopt);
    EXPECT_FALSE(send_next_mix(*m.channels, std::move(next.core)));
    auto out = m.left(150);
    ASSERT_EQ(out.size(), 150u);
    EXPECT_FLOAT_EQ(out[99], 0.25f);
    EXPECT_FLOAT_EQ(out[100], 0.5f); // no gap
    EXPECT_EQ(next_shared->frame.load(), 7u + 50u);
    m.graveyard->reclaim(); // the old state is freed here, not on the callback
    EXPECT_FALSE(m.mix->next_sample());
}

TEST(MasterMix, layers_sent_take_the_place_of_its_own_from_the_frame_it_is_at) {
    Mix m({layer(std::vector<float>(400, 0.25f))}, {1.0f});
    std::vector<float> out(60);
    ASSERT_EQ(m.mix->read(out), 60u); // frames 0 to 29
    auto carrier = [](std::size_t count) {
        auto c = std::make_unique<MixCore>();
        std::vector<float> ramp(400);
        for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i / 2) * 0.001f;
        for (std::size_t k = 0; k < count; ++k) c->layers.push_back(layer(ramp));
        return c;
    };
    ASSERT_EQ(send_layers(*m.channels, carrier(1)), nullptr);
    ASSERT_EQ(m.mix->read(out), 60u);
    EXPECT_FLOAT_EQ(out[0], 0.030f) << "frame 30 of the new layer";
    EXPECT_FLOAT_EQ(out[58], 0.059f);
    // Layers of another count are not this mix's: it plays on with its own.
    ASSERT_EQ(send_layers(*m.channels, carrier(2)), nullptr);
    ASSERT_EQ(m.mix->read(out), 60u);
    EXPECT_FLOAT_EQ(out[0], 0.060f);
    m.graveyard->reclaim();
}

TEST(MasterMix, meters_publish_every_1024_frames) {
    Mix m({layer(constant(3000, 0.5f))}, {1.0f});
    m.left(1023);
    EXPECT_EQ(m.shared->master_peak.load(), 0.0f);
    EXPECT_EQ(m.shared->layer_level(0).first, 0.0f);
    m.left(1);
    EXPECT_FLOAT_EQ(m.shared->master_peak.load(), 0.5f);
    EXPECT_NEAR(m.shared->master_rms.load(), 0.5f, 1e-5);
    EXPECT_FLOAT_EQ(m.shared->layer_level(0).first, 0.5f);
    // A NaN sample leaves the peaks as they were, before and after a larger one.
    std::vector<float> spiky = constant(1024, 0.25f);
    spiky[0] = std::nanf("");
    spiky[5] = -0.75f;
    spiky[7] = std::nanf("");
    Mix n({layer(spiky), layer(constant(1024, 0.125f))}, {1.0f, 1.0f});
    n.left(1024);
    EXPECT_EQ(n.shared->layer_level(0).first, 0.75f);
    EXPECT_EQ(n.shared->layer_level(1).first, 0.125f);
    EXPECT_EQ(n.shared->master_peak.load(), 0.625f); // -0.75 + 0.125 in frame 2; frames 0 and 3 are NaN
    // The limiter: 1.0 mixed becomes about 0.952.
    Mix loud({layer(constant(10, 1.0f))}, {1.0f});
    EXPECT_NEAR(loud.left(1)[0], 0.95232f, 1e-4);
}

TEST(SoundSystem, plays_voices_through_a_fake_device) {
    auto device = std::make_unique<audio_io::FakeOutputDevice>();
    auto* fake = device.get();
    SoundSystem system(Backend(std::move(device)));
    auto b = engine_test::bank("# Sounds\n\n## tone\nsine 1\n");
    auto voice = sound_sustained(b, "tone", 0);
    ASSERT_TRUE(voice);
    auto handle = voice->second;
    system.play(std::make_unique<Amplify>(std::make_unique<VoiceSource>(std::move(voice->first)), 0.5f));
    std::vector<float> out(2 * 4410);
    fake->pull(out);
    EXPECT_NEAR(engine_test::frequency(engine_test::channel(out, 0), 0, 4410), 440, 1);
    EXPECT_NEAR(engine_test::peak(out), 0.25f, 1e-3);
    handle.pitch_factor->store(2.0f); // heard once the converter's read-ahead (512 frames) is through
    fake->pull(out);
    EXPECT_NEAR(engine_test::frequency(engine_test::channel(out, 0), 600, 4410), 880, 1);
    handle.release();
    fake->pull(out);
    std::vector<float> after(200);
    fake->pull(after);
    EXPECT_EQ(engine_test::peak(after), 0.0f);
    system.reclaim();
    SoundSystem silent(std::nullopt);
    EXPECT_FALSE(silent.create_sink());
    silent.play(std::make_unique<audio_io::BufferSource>(std::vector<float>{1}, 1, 44100)); // dropped
}

} // namespace
