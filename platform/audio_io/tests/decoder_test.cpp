#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sndfile.h>
#include <sys/stat.h>
#include <vector>

#include "platform/audio_io/decoder.h"

namespace {

namespace fs = std::filesystem;

fs::path temp_dir() {
    auto dir = fs::temp_directory_path() / ("audio_io_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

void write_file(const fs::path& path, int format, int channels, int rate, const std::vector<float>& samples) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(f);
}

std::vector<float> read_all(audio_io::Decoder& d) {
    std::vector<float> all;
    std::vector<float> buf(4096);
    for (;;) {
        auto n = d.read(buf);
        EXPECT_TRUE(n.has_value());
        if (!n || *n == 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + static_cast<long>(*n));
    }
    return all;
}

TEST(Decoder, reads_wav_and_flac_interleaved) {
    auto dir = temp_dir();
    std::vector<float> samples = {0.5f, -0.5f, 0.25f, -0.25f, 0, 0.75f};
    struct Case {
        const char* name;
        int format;
        float tolerance;
    };
    const Case cases[] = {{"a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0}, {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1e-4f}};
    for (const auto& c : cases) {
        write_file(dir / c.name, c.format, 2, 22050, samples);
        auto d = audio_io::Decoder::open(dir / c.name);
        ASSERT_TRUE(d.has_value()) << c.name << ": " << d.error().text;
        EXPECT_EQ(d->channels(), 2u);
        EXPECT_EQ(d->rate(), 22050u);
        auto got = read_all(*d);
        ASSERT_EQ(got.size(), samples.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], samples[i], c.tolerance) << c.name;
    }
    fs::remove_all(dir);
}

TEST(Decoder, refuses_what_is_not_a_regular_audio_file) {
    auto dir = temp_dir();
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    { std::ofstream(dir / "text.wav") << "not audio at all"; }
    struct Case {
        fs::path path;
        audio_io::DecodeError::Kind kind;
    };
    const Case cases[] = {{dir / "fifo", audio_io::DecodeError::Kind::Open},
                          {dir, audio_io::DecodeError::Kind::Open},
                          {dir / "missing.wav", audio_io::DecodeError::Kind::Open},
                          {dir / "text.wav", audio_io::DecodeError::Kind::Decode}};
    for (const auto& c : cases) {
        auto d = audio_io::Decoder::open(c.path); // a FIFO without a writer would block a plain open
        ASSERT_FALSE(d.has_value()) << c.path;
        EXPECT_EQ(d.error().kind, c.kind) << c.path;
        EXPECT_FALSE(d.error().text.empty());
    }
    fs::remove_all(dir);
}

TEST(Decoder, mutated_and_truncated_files_give_errors_or_samples_never_a_crash) {
    auto dir = temp_dir();
    std::vector<float> samples(2000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 100) / 100.0f;
    write_file(dir / "base.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, samples);
    write_file(dir / "base.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, samples);
    std::mt19937 rng(7);
    for (const char* name : {"base.wav", "base.flac"}) {
        std::ifstream in(dir / name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        for (int round = 0; round < 300; ++round) {
            std::string m = bytes;
            if (round % 3 == 0) m.resize(rng() % m.size());
            int flips = 1 + static_cast<int>(rng() % 16);
            for (int i = 0; i < flips && !m.empty(); ++i) m[rng() % m.size()] = static_cast<char>(rng());
            { std::ofstream(dir / "m", std::ios::binary) << m; }
            auto d = audio_io::Decoder::open(dir / "m");
            if (!d) continue;
            std::vector<float> buf(4096);
            std::size_t total = 0;
            for (int reads = 0; reads < 10000; ++reads) {
                auto n = d->read(buf);
                if (!n || *n == 0) break;
                total += *n;
            }
            EXPECT_LT(total, 10'000'000u);
        }
    }
    fs::remove_all(dir);
}

} // namespace
