// The layer effects over small buffers, checked against values worked out from their formulas,
// and the soft limiter.
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>

#include "audio/track/mixer_layer.h"
#include "audio/track/player/effects.h"

namespace {

using namespace sulvane;
using sulvane::track::player::effects::apply_effects;

std::vector<float> run(std::vector<float> buffer, Effect effect, const std::map<std::string, float>& params = {}) {
    std::vector<Effect> chain = {std::move(effect)};
    apply_effects(buffer, chain, 44100, params);
    return buffer;
}

// A stereo ramp with distinct channels and an odd trailing sample.
std::vector<float> signal(std::size_t frames) {
    std::vector<float> b;
    for (std::size_t i = 0; i < frames; ++i) {
        b.push_back(std::sin(static_cast<float>(i) * 0.3f));
        b.push_back(0.5f * std::cos(static_cast<float>(i) * 0.11f));
    }
    b.push_back(0.625f);
    return b;
}

TEST(Effects, filters_follow_the_one_pole_formulas) {
    auto in = signal(64);
    EXPECT_EQ(run(in, effects::Lowpass{0}), [&] { auto z = std::vector<float>(in.size(), 0); z.back() = 0.625f; return z; }());
    auto passed = run(in, effects::Highpass{0});
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(passed[i], in[i], 1e-6);
    float k = 1 - std::exp(-6.2831855f * 1000 / 44100);
    auto lp = run(in, effects::Lowpass{1000});
    EXPECT_FLOAT_EQ(lp[0], in[0] * k);
    EXPECT_FLOAT_EQ(lp[2], lp[0] + (in[2] - lp[0]) * k);
    EXPECT_FLOAT_EQ(lp[3], (in[1] * k) + (in[3] - in[1] * k) * k);
    // Parameter-driven cutoffs: missing parameter -> max cutoff, 1 -> min cutoff.
    EXPECT_EQ(run(in, effects::LowpassParam{1000, 200, "p"}), lp);
    EXPECT_EQ(run(in, effects::LowpassParam{5000, 1000, "p"}, {{"p", 1}}), lp);
    auto hp = run(in, effects::HighpassParam{1000, 200, "p"});
    float a = 1 - (1 - std::exp(-6.2831855f * 1000 / 44100));
    EXPECT_FLOAT_EQ(hp[0], a * in[0]);
    EXPECT_FLOAT_EQ(hp[2], a * (hp[0] + in[2] - in[0]));
}

TEST(Effects, echo_delays_and_caps) {
    std::vector<float> impulse(2 * 10, 0);
    impulse[0] = 1;
    impulse[1] = -1;
    auto out = run(impulse, effects::Echo{3.5f / 44100, 2.0f, 0.5f}); // feedback 2 acts as 0.95
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[6], 0.5f);  // first echo three frames later
    EXPECT_FLOAT_EQ(out[7], -0.5f);
    EXPECT_FLOAT_EQ(out[12], 0.5f * 0.95f);
    EXPECT_FLOAT_EQ(out[2], 0);
    auto zero = run(impulse, effects::Echo{0, 0, 1}); // delay 0 is one frame
    EXPECT_EQ(zero[0], 0);
    EXPECT_EQ(zero[2], 1);
    // Beyond the buffer the echo never sounds: the same as dry times (1 - mix), without a huge line.
    auto far = run(impulse, effects::Echo{1e9f, 0.5f, 0.25f});
    EXPECT_FLOAT_EQ(far[0], 0.75f);
    EXPECT_EQ(std::accumulate(far.begin() + 2, far.end(), 0.0f), 0.0f);
}

TEST(Effects, tremolo_bitcrusher_compressor_eq) {
    std::vector<float> ones(2 * 400, 1.0f);
    auto trem = run(ones, effects::Tremolo{441, 0.5f});
    EXPECT_FLOAT_EQ(trem[0], 0.75f);
    float lo = *std::min_element(trem.begin(), trem.end()), hi = *std::max_element(trem.begin(), trem.end());
    EXPECT_NEAR(lo, 0.5f, 1e-3);
    EXPECT_NEAR(hi, 1.0f, 1e-3);

    std::vector<float> crush = {0.3f, 0.2f, -0.3f, 0.75f, 0.3f};
    EXPECT_EQ(run(crush, effects::Bitcrusher{1}), (std::vector<float>{0.5f, 0.0f, -0.5f, 1.0f, 0.5f}));
    EXPECT_EQ(run(crush, effects::Bitcrusher{0}), run(crush, effects::Bitcrusher{1}));

    auto in = signal(500);
    auto same = run(in, effects::Compressor{0.1f, 1, 0.001f, 0.01f});
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(same[i], in[i], 1e-5);
    std::vector<float> loud(2 * 44100, 1.0f);
    auto squeezed = run(loud, effects::Compressor{0.5f, 4, 0.001f, 0.1f});
    EXPECT_NEAR(squeezed.back(), 0.625f, 1e-3); // (1 - 0.5) / 4 + 0.5 once settled

    EXPECT_EQ(run(in, effects::Eq{0, 0, 10, 20000}), in);
    std::vector<float> dc(2 * 44100, 1.0f);
    auto boosted = run(dc, effects::Eq{6.0206f, -100, 100, 300});
    EXPECT_NEAR(boosted.back(), 2.0f, 1e-3); // a constant lies wholly in the low band
}

TEST(Effects, reverb_lines_and_mix) {
    auto in = signal(3000);
    EXPECT_EQ(run(in, effects::Reverb{0.5f, 0.7f, 0, 0.01f}), in);
    // With room size 0 the shortest line is 155 samples: the first wet output is 155 frames in.
    std::vector<float> impulse(2 * 2000, 0);
    impulse[0] = 1;
    auto wet = run(impulse, effects::Reverb{0, 0, 1, 0});
    EXPECT_EQ(wet[2 * 154], 0);
    EXPECT_FLOAT_EQ(wet[2 * 155], 0.25f);
    EXPECT_FLOAT_EQ(wet[2 * 157], 0.25f);
    EXPECT_FLOAT_EQ(wet[2 * 159], 0.25f);
    EXPECT_FLOAT_EQ(wet[2 * 161], 0.25f);
    auto full = run(impulse, effects::Reverb{1, 0, 1, 0});
    EXPECT_FLOAT_EQ(full[2 * 1553], 0.25f);
    EXPECT_EQ(full[2 * 155], 0);
    // A predelay of 10 frames moves everything 10 frames later.
    auto pre = run(impulse, effects::Reverb{0, 0, 1, 20.0f / 44100 + 1e-7f});
    EXPECT_FLOAT_EQ(pre[2 * 165], 0.25f);
}

TEST(Effects, odd_trailing_sample_and_unresolved_variants) {
    auto in = signal(50);
    const Effect chain[] = {effects::Lowpass{300}, effects::Highpass{300}, effects::Echo{0.001f, 0.5f, 0.5f},
                            effects::Tremolo{3, 1}, effects::Compressor{0.1f, 3, 0.01f, 0.1f},
                            effects::Eq{3, -3, 200, 400}, effects::Reverb{}};
    for (const auto& e : chain) EXPECT_EQ(run(in, e).back(), 0.625f) << e.index();
    EXPECT_EQ(run(in, effects::DelaySync{1, 0.5f, 0.5f}), in);
    EXPECT_EQ(run(in, effects::NamedReverb{"hall"}), in);
}

TEST(SoftLimit, knee_and_ceiling) {
    struct Case {
        float in, out, tolerance;
    };
    const Case cases[] = {{0.8f, 0.8f, 0}, {-0.5f, -0.5f, 0}, {1.0f, 0.95232f, 1e-4f}, {-1.0f, -0.95232f, 1e-4f},
                          {1.5f, 0.99963f, 1e-4f}};
    for (const auto& c : cases) EXPECT_NEAR(soft_limit(c.in), c.out, c.tolerance) << c.in;
    EXPECT_LE(soft_limit(1e6f), 1.0f); // tanh rounds to 1 in single precision far out
    EXPECT_TRUE(std::isnan(soft_limit(NAN)));
}

} // namespace
