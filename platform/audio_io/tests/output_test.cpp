#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/audio_io/output.h"

namespace {

using namespace audio_io;

std::vector<float> pull(FakeOutputDevice& d, std::size_t frames) {
    std::vector<float> out(2 * frames);
    d.pull(out);
    return out;
}

std::unique_ptr<Source> stereo(std::vector<float> s) { return std::make_unique<BufferSource>(std::move(s), 2, 44100); }

TEST(Mixer, converts_mono_at_other_rates_and_plays_once) {
    FakeOutputDevice d;
    ASSERT_TRUE(d.mixer().add(std::make_unique<BufferSource>(std::vector<float>{0, 1, 0, -1}, 1, 22050)));
    auto out = pull(d, 12);
    // Each input frame lasts two output frames, halfway values between; both sides alike.
    std::vector<float> left;
    for (std::size_t i = 0; i < out.size(); i += 2) {
        EXPECT_EQ(out[i], out[i + 1]);
        left.push_back(out[i]);
    }
    EXPECT_EQ(left, (std::vector<float>{0, 0.5f, 1, 0.5f, 0, -0.5f, -1, -1, 0, 0, 0, 0})); // the last frame held
    d.mixer().reclaim();
    EXPECT_EQ(pull(d, 4), std::vector<float>(8, 0.0f));
}

TEST(Mixer, non_finite_samples_never_reach_the_device) {
    FakeOutputDevice d;
    ASSERT_TRUE(d.mixer().add(stereo({NAN, INFINITY, 0.5f, -0.5f})));
    EXPECT_EQ(pull(d, 2), (std::vector<float>{0, 0, 0.5f, -0.5f}));
}

TEST(OutputPlayer, queue_pause_volume_speed_seek_and_stop) {
    FakeOutputDevice d;
    auto player = d.mixer().create_player();
    ASSERT_TRUE(player);
    std::vector<float> ramp;
    for (int i = 0; i < 1000; ++i) ramp.insert(ramp.end(), {static_cast<float>(i), static_cast<float>(-i)});
    player->append(stereo(ramp));
    player->append(stereo({7, 7}));
    EXPECT_EQ(player->queued(), 2u);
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
    auto fast = pull(d, 220);
    EXPECT_EQ(fast[2] - fast[0], 2.0f);
    player->set_speed(1);
    player->seek(500.0 / 44100);
    auto sought = pull(d, 221);
    EXPECT_NEAR(sought[0], 500, 1);
    EXPECT_NEAR(sought[2 * 220], 720, 1);
    player->stop();
    EXPECT_EQ(player->queued(), 0u);
    EXPECT_EQ(pull(d, 10), std::vector<float>(20, 0.0f));
}

// The real SDL path: the disk driver writes raw float32 frames at real-time pace, silent for
// its first 1024 frames.
TEST(SdlOutput, plays_through_the_disk_driver) {
    auto file = std::filesystem::temp_directory_path() / ("sdl_disk_" + std::to_string(::getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    {
        auto device = open_output_device();
        ASSERT_TRUE(device) << device.error();
        EXPECT_EQ((*device)->latency(), 1024.0 / 44100);
        std::vector<float> tone;
        for (int i = 0; i < 4000; ++i) tone.insert(tone.end(), {0.25f + static_cast<float>(i % 7) * 0.01f, -0.125f});
        ASSERT_TRUE((*device)->mixer().add(stereo(tone)));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0) ++first;
    ASSERT_LT(first + 8, samples.size());
    EXPECT_EQ(first % 2, 0u);
    EXPECT_EQ(samples[first], 0.25f);
    EXPECT_EQ(samples[first + 1], -0.125f);
    EXPECT_EQ(samples[first + 2], 0.26f);
}

} // namespace
