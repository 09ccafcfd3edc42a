// The recorder over a fake input layer: conversions, seconds, the saved file, and the errors.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "audio/recorder.h"

namespace {

using namespace sulvane;
using audio_io::InputConfig;
using audio_io::InputError;
using audio_io::SampleType;

// Runs the recorder against a fake input layer that answers with a chosen config or error and
// opens no device. start keeps the two callbacks the recorder hands over, so a test plays the
// device's part itself: feed pushes samples and failure reports an error, both on the test's own
// thread and usable only once start_with has succeeded. stop then gives back the take, whose
// samples, length and saved bytes are checked. The last test swaps the fake for SDL's disk driver.
struct FakeInput final : audio_io::InputLayer {
    std::expected<InputConfig, InputError> config;
    audio_io::InputData data;
    audio_io::InputFailure failure;
    explicit FakeInput(std::expected<InputConfig, InputError> c) : config(std::move(c)) {}
    std::expected<InputConfig, InputError> default_config() override { return config; }
    std::expected<std::unique_ptr<audio_io::InputStream>, InputError> start(const InputConfig&, audio_io::InputData d,
                                                                            audio_io::InputFailure f) override {
        data = std::move(d);
        failure = std::move(f);
        return std::make_unique<audio_io::InputStream>();
    }
    template <class T> void feed(std::vector<T> samples, SampleType type) {
        // The bytes belong to this call's own vector and are gone when it returns, so the recorder
        // has to convert or copy them inside the callback.
        data(std::as_bytes(std::span(samples)), type);
    }
};

TEST(Recorder, converts_device_samples) {
    EXPECT_FLOAT_EQ(input_sample_to_f32(std::int16_t{32767}), 1.0f);
    // 32767 maps to 1, so -32768 lies one step past -1, at about -1.00003, and must not be
    // clamped.
    EXPECT_LT(input_sample_to_f32(std::int16_t{-32768}), -1.0f);
    EXPECT_FLOAT_EQ(input_sample_to_f32(std::uint16_t{0}), -1.0f);
    EXPECT_FLOAT_EQ(input_sample_to_f32(std::uint16_t{65535}), 1.0f);
    FakeInput in(InputConfig{2, 44100, SampleType::S16, "i16"});
    auto r = Recorder::start_with(in);
    ASSERT_TRUE(r);
    in.feed(std::vector<std::int16_t>{0, 32767, -32767, 0}, SampleType::S16);
    // The config said S16, yet this block is F32: each block is read by the type that comes with
    // it.
    in.feed(std::vector<float>{0.5f, -0.5f}, SampleType::F32);
    // Six samples over two channels make three frames.
    EXPECT_FLOAT_EQ(r->recorded_seconds(), 3.0f / 44100);
    auto rec = std::move(*r).stop();
    EXPECT_EQ(rec.samples, (std::vector<float>{0, 1, -1, 0, 0.5f, -0.5f}));
    EXPECT_FALSE(rec.stream_error);
}

TEST(Recorder, mono_48k_take_saves_its_own_layout) {
    FakeInput in(InputConfig{1, 48000, SampleType::F32, "f32"});
    auto r = Recorder::start_with(in);
    ASSERT_TRUE(r);
    in.feed(std::vector<float>(96000, 0.25f), SampleType::F32);
    // Errors raised after the samples must not discard them: the full two seconds still come back.
    in.failure("device unplugged");
    in.failure("later error");
    auto rec = std::move(*r).stop();
    EXPECT_FLOAT_EQ(rec.seconds(), 2.0f);
    EXPECT_EQ(rec.stream_error, "device unplugged"); // the first error comes back with the take
    auto path = std::filesystem::temp_directory_path() / ("take_" + std::to_string(::getpid()) + ".wav");
    ASSERT_TRUE(rec.save_wav(path));
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    std::filesystem::remove(path);
    // A 12-byte RIFF header, a 48-byte extensible format chunk and an 8-byte data header make 68,
    // then four bytes a float.
    ASSERT_EQ(bytes.size(), 68u + 96000 * 4);
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(bytes[22], 1);            // channels
    EXPECT_EQ(u32(24), 48000u);         // rate
    EXPECT_EQ(u32(28), 48000u * 4);     // bytes per second
    EXPECT_EQ(bytes[32], 4);            // block size
    EXPECT_EQ(u32(40), 1u);             // channel mask
    // A take with no samples still saves: zero seconds, and a file that is the header alone.
    FakeInput empty(InputConfig{2, 44100, SampleType::U16, "u16"});
    auto e = Recorder::start_with(empty);
    auto none = std::move(*e).stop();
    EXPECT_EQ(none.seconds(), 0.0f);
    ASSERT_TRUE(none.save_wav(path));
    EXPECT_EQ(std::filesystem::file_size(path), 68u);
    std::filesystem::remove(path);
}

TEST(Recorder, errors_have_their_texts) {
    struct Case {
        std::expected<InputConfig, InputError> config;
        const char* text;
    };
    const Case cases[] = {
        {std::unexpected(InputError{InputError::Kind::NoDevice, ""}), "no input device available"},
        {InputConfig{2, 44100, SampleType::Other, "i32"}, "unsupported input sample format 'i32'"},
        {std::unexpected(InputError{InputError::Kind::Stream, "busy"}), "input stream error: busy"},
    };
    for (const auto& c : cases) {
        // The layer itself reports the first and last case; the middle one is a present device
        // whose format the recorder refuses.
        FakeInput in(c.config);
        auto r = Recorder::start_with(in);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.text);
    }
}

// The real SDL capture path, fed from a file by the disk driver.
TEST(Recorder, records_through_the_disk_driver) {
    auto file = std::filesystem::temp_directory_path() / ("sdl_in_" + std::to_string(::getpid()) + ".raw");
    {
        std::vector<float> fed(2 * 44100);
        for (std::size_t i = 0; i < fed.size(); ++i) fed[i] = static_cast<float>(i % 100) / 200.0f;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // SDL opens it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(fed.data()),
                                                    static_cast<std::streamsize>(fed.size() * 4));
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    auto r = Recorder::start();
    ASSERT_TRUE(r) << r.error().message();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto rec = std::move(*r).stop();
    std::filesystem::remove(file);
    ASSERT_GT(rec.samples.size(), 1000u);
    EXPECT_EQ(rec.channels, 2);
    EXPECT_EQ(rec.sample_rate, 44100u);
    // Exact values at fixed places show that the take begins at the file's first float, with
    // nothing lost or put in before them.
    EXPECT_FLOAT_EQ(rec.samples[1], 1.0f / 200);
    EXPECT_FLOAT_EQ(rec.samples[99], 99.0f / 200);
}

} // namespace
