/*
 * Checks what the mixer and its players send to a device. Most tests use a fake device that
 * consumes sound only when a test pulls from it, so each test decides how many frames pass between
 * two calls and compares the returned samples by index. Player commands are issued between pulls
 * and their effect is read from the next one. The sources are mostly ramps, where a sample's value
 * tells which frame it came from. The last two tests open the SDL device instead, once with a
 * driver that cannot start and once writing to disk.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/audio_io/output.h"
#include "platform/audio_io/tests/disk_output.h"

namespace {

using namespace audio_io;

// Frames are stereo pairs, so the buffer holds two floats for each: frame i has its left sample at
// 2 * i and its right one at 2 * i + 1.
std::vector<float> pull(FakeOutputDevice& d, std::size_t frames) {
    std::vector<float> out(2 * frames);
    d.pull(out);
    return out;
}

// Takes interleaved left and right samples at 44100, the rate the tests treat as the device's own,
// so at normal speed frame n of the source is frame n of the output.
std::unique_ptr<Source> stereo(std::vector<float> s) { return std::make_unique<BufferSource>(std::move(s), 2, 44100); }

TEST(Mixer, converts_mono_at_other_rates_and_plays_once) {
    FakeOutputDevice d;
    ASSERT_TRUE(d.mixer().add(std::make_unique<BufferSource>(std::vector<float>{0, 1, 0, -1}, 1, 22050)));
    // Four samples at half the output rate fill 8 frames; the other 4 show that silence follows.
    auto out = pull(d, 12);
    // Each input frame lasts two output frames, halfway values between; both sides alike.
    std::vector<float> left;
    for (std::size_t i = 0; i < out.size(); i += 2) {
        EXPECT_EQ(out[i], out[i + 1]);
        left.push_back(out[i]);
    }
    EXPECT_EQ(left, (std::vector<float>{0, 0.5f, 1, 0.5f, 0, -0.5f, -1, -1, 0, 0, 0, 0})); // the last frame held
    // Neither the reclaim nor a further pull may bring the finished source back.
    d.mixer().reclaim();
    EXPECT_EQ(pull(d, 4), std::vector<float>(8, 0.0f));
}

TEST(Mixer, mono_at_the_output_rate_plays_each_sample_on_both_sides_once) {
    FakeOutputDevice d;
    std::vector<float> mono(1300);
    // Dividing by a power of two keeps every value exact in a float, so the comparisons need no
    // tolerance. Starting at 1 / 2048 leaves no zero in the signal, so a lost sample cannot pass
    // for silence.
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i + 1) / 2048.0f;
    ASSERT_TRUE(d.mixer().add(std::make_unique<BufferSource>(mono, 1, 44100)));
    auto out = pull(d, 1400); // several of the converter's blocks, then silence
    for (std::size_t i = 0; i < 1400; ++i) {
        const float want = i < mono.size() ? mono[i] : 0.0f;
        ASSERT_EQ(out[2 * i], want) << i;
        ASSERT_EQ(out[2 * i + 1], want) << i;
    }
}

TEST(Mixer, non_finite_samples_never_reach_the_device) {
    FakeOutputDevice d;
    // The first frame holds the bad values and must come out as zeros; the finite frame after it
    // must pass unchanged.
    ASSERT_TRUE(d.mixer().add(stereo({NAN, INFINITY, 0.5f, -0.5f})));
    EXPECT_EQ(pull(d, 2), (std::vector<float>{0, 0, 0.5f, -0.5f}));
}

TEST(OutputPlayer, queue_pause_volume_speed_seek_and_stop) {
    FakeOutputDevice d;
    auto player = d.mixer().create_player();
    ASSERT_TRUE(player);
    std::vector<float> ramp;
    // Left counts up and right counts down, so a value gives both the source frame and the side.
    for (int i = 0; i < 1000; ++i) ramp.insert(ramp.end(), {static_cast<float>(i), static_cast<float>(-i)});
    player->append(stereo(ramp));
    player->append(stereo({7, 7}));
    EXPECT_EQ(player->queued(), 2u);
    // 1000 frames of ramp, the single frame of sevens, and one more frame that runs past the end
    // and empties the queue.
    auto first = pull(d, 1002);
    EXPECT_EQ(first[2 * 999], 999);
    EXPECT_EQ(first[2 * 1000], 7); // the next source follows without a gap
    EXPECT_EQ(player->queued(), 0u);

    player->append(stereo(ramp));
    player->pause();
    EXPECT_TRUE(player->is_paused());
    EXPECT_EQ(pull(d, 300), std::vector<float>(600, 0.0f));
    player->play();
    player->set_volume(0.5f);
    auto resumed = pull(d, 10);
    EXPECT_EQ(resumed[2], 0.5f); // frame 1 at half volume: nothing was lost while paused
    player->set_volume(1);
    player->set_speed(2);
    // At double speed neighbouring output frames lie two ramp steps apart. The 220 frames use up
    // about 440 of the source, so the ramp does not run out here.
    auto fast = pull(d, 220);
    EXPECT_EQ(fast[2] - fast[0], 2.0f);
    player->set_speed(1);
    player->seek(500.0 / 44100);
    // The seek aims at frame 500, so frame 220 of this pull should be 720. The tolerance of one
    // allows for rounding the time to a frame.
    auto sought = pull(d, 221);
    EXPECT_NEAR(sought[0], 500, 1);
    EXPECT_NEAR(sought[2 * 220], 720, 1);
    // Some 280 frames of the ramp are still unplayed, so the silence below comes from the stop and
    // not from the source's end.
    player->stop();
    EXPECT_EQ(player->queued(), 0u);
    EXPECT_EQ(pull(d, 10), std::vector<float>(20, 0.0f));
}

// A ramp that counts the seeks it was asked for, so a test sees when the player applied one.
class CountingRamp final : public Source {
  public:
    // The counter belongs to the test; the source only writes through the pointer, and only on a
    // seek.
    explicit CountingRamp(int* seeks) : seeks_(seeks) {}
    std::uint16_t channels() const override { return 2; }
    std::uint32_t sample_rate() const override { return 44100; }
    bool seek(double seconds) override {
        ++*seeks_;
        // Rounds because seconds times rate can land just under a whole frame, which a plain cast
        // would turn into the frame before.
        next_ = static_cast<int>(std::lround(seconds * 44100));
        return true;
    }
    // Always fills the whole span, so this source never ends. It writes in pairs and needs an even
    // number of samples.
    std::size_t read(std::span<float> out) override {
        for (std::size_t i = 0; i < out.size(); i += 2) out[i] = out[i + 1] = static_cast<float>(next_++);
        return out.size();
    }

  private:
    int* seeks_;
    int next_ = 0;
};

TEST(OutputPlayer, a_seek_while_paused_moves_the_source_before_playing_resumes) {
    FakeOutputDevice d;
    auto player = d.mixer().create_player();
    int seeks = 0;
    player->append(std::make_unique<CountingRamp>(&seeks));
    // Gets the source playing first, so that the pause and the seek meet a source already in use.
    pull(d, 10);
    player->pause();
    ASSERT_TRUE(player->seek(800.0 / 44100));
    EXPECT_EQ(pull(d, 300), std::vector<float>(600, 0.0f)); // still silent
    EXPECT_EQ(seeks, 1) << "the seek waited for playing to resume";
    player->play();
    EXPECT_NEAR(pull(d, 4)[0], 800, 1);
}

// A stereo source of ones that cannot seek.
class Unseekable final : public Source {
  public:
    std::uint16_t channels() const override { return 2; }
    std::uint32_t sample_rate() const override { return 44100; }
    // Seeking is left to the base class, whose answer the next test sees as a refusal. Like the
    // ramp above, it never ends.
    std::size_t read(std::span<float> out) override {
        std::fill(out.begin(), out.end(), 1.0f);
        return out.size();
    }
};

TEST(OutputPlayer, a_source_that_refused_a_seek_fails_the_next_ones) {
    FakeOutputDevice d;
    auto player = d.mixer().create_player();
    ASSERT_TRUE(player);
    player->append(std::make_unique<Unseekable>());
    EXPECT_TRUE(player->seek(1.0)); // asynchronous: the refusal is not known yet
    // The player puts the seek to the source during this pull; after it the refusal is known, and
    // the next seek fails at once.
    pull(d, 10);
    auto again = player->seek(2.0);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "the playing source cannot seek");
    player->stop();
    // A new player with a seekable source seeks again.
    auto other = d.mixer().create_player();
    std::vector<float> ramp;
    for (int i = 0; i < 1000; ++i) ramp.insert(ramp.end(), {static_cast<float>(i), 0});
    other->append(stereo(ramp));
    EXPECT_TRUE(other->seek(100.0 / 44100));
    pull(d, 10);
    // Comes after a pull that has applied the first seek, so it would fail here if the source had
    // refused.
    EXPECT_TRUE(other->seek(200.0 / 44100));
}

TEST(OutputPlayer, the_refusal_ends_with_its_source) {
    FakeOutputDevice d;
    auto player = d.mixer().create_player();
    std::vector<float> short_ones(2 * 300, 1.0f);
    // An unseekable source that ends: a buffer source wrapped to refuse seeks.
    class Refusing final : public Source {
      public:
        explicit Refusing(std::vector<float> s) : inner_(std::move(s), 2, 44100) {}
        std::uint16_t channels() const override { return 2; }
        std::uint32_t sample_rate() const override { return 44100; }
        // Passes on the inner source's count, so this source ends after its 300 frames, which the
        // test needs to reach the ramp.
        std::size_t read(std::span<float> out) override { return inner_.read(out); }

      private:
        BufferSource inner_;
    };
    player->append(std::make_unique<Refusing>(short_ones));
    std::vector<float> ramp;
    for (int i = 0; i < 1000; ++i) ramp.insert(ramp.end(), {static_cast<float>(i), 0});
    player->append(stereo(ramp));
    (void)player->seek(0.001);
    pull(d, 10);
    EXPECT_FALSE(player->seek(0.001));
    // With the 10 frames already pulled this makes 410, past the 300 of the refusing source and
    // about 110 into the ramp.
    pull(d, 400); // the refusing source ends, the ramp plays
    EXPECT_TRUE(player->seek(500.0 / 44100));
    auto sought = pull(d, 221);
    EXPECT_NEAR(sought[0], 500, 1);
}

// A driver that cannot start is a failure, never a silent stand-in that reports success.
TEST(SdlOutput, a_driver_that_cannot_start_gives_no_device) {
    // SDL picks its audio driver by this variable, so an unknown name makes the start fail.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto device = open_output_device();
    ASSERT_FALSE(device);
    EXPECT_FALSE(device.error().empty());
}

// The real SDL path through the disk driver.
TEST(SdlOutput, plays_through_the_disk_driver) {
    auto samples = disk_test::disk_output([] {
        auto device = open_output_device();
        ASSERT_TRUE(device) << device.error();
        EXPECT_EQ((*device)->latency(), 1024.0 / 44100);
        std::vector<float> tone;
        // Left runs through seven levels from 0.25 to 0.31 while right stays at -0.125. No sample
        // is zero, and swapped sides or a shifted start would show. The 4000 frames last about 91
        // ms, well within the sleep below.
        for (int i = 0; i < 4000; ++i) tone.insert(tone.end(), {0.25f + static_cast<float>(i % 7) * 0.01f, -0.125f});
        ASSERT_TRUE((*device)->mixer().add(stereo(tone)));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    });
    std::size_t first = disk_test::first_sound(samples);
    ASSERT_LT(first + 8, samples.size());
    // An even index means the sound begins on a left sample, so the pairs are not shifted by one.
    EXPECT_EQ(first % 2, 0u);
    EXPECT_EQ(samples[first], 0.25f);
    EXPECT_EQ(samples[first + 1], -0.125f);
    EXPECT_EQ(samples[first + 2], 0.26f);
}

} // namespace
