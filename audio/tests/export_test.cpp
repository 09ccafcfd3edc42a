// Song export: the WAV layout byte for byte, limiting, MP3 decoded back, stems and failures.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include "audio/tests/engine_fixture.h"
#include "audio/track/export.h"

namespace {

using namespace sulvane;
namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Export : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("export_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir / "locked", fs::perms::owner_all, ec);
        fs::remove_all(dir);
    }
};

const char* kSong = "# Songs\n\n## main\n@tempo 120\n@layer one\n@layer muted\n@layer bass/low\n\n"
                    "## loud\n@layer dc\n@layer dc\n\n## silent\n@layer muted\n\n"
                    "# Sounds\n\n## tone\nsine 1\n\n## flat\nwave flat 1\n\n# Waves\n\n## flat\n0 1\n\n"
                    "# Layers\n\n## one\ntone 0 0 1\n\n## muted\n@mute true\ntone 0 0 1\n\n"
                    "## bass/low\n@volume 0.5\ntone 0 -12 2\n\n## dc\n@volume 0.75\nflat 0 0 0.5\n";

TEST_F(Export, wav_header_byte_for_byte) {
    const float samples[] = {0.5f, -0.25f, NAN, INFINITY};
    ASSERT_TRUE(write_wav(samples, dir / "h.wav"));
    auto bytes = read_bytes(dir / "h.wav");
    ASSERT_EQ(bytes.size(), 68u + 16);
    const unsigned char expected[68] = {
        'R', 'I', 'F', 'F', 76, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0, 0xFE, 0xFF, 2, 0,
        0x44, 0xAC, 0, 0, 0x20, 0x62, 0x05, 0, 8, 0, 32, 0, 22, 0, 32, 0, 3, 0, 0, 0,
        0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71, 'd', 'a', 't', 'a', 16, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 68), 0);
    float back[4];
    std::memcpy(back, bytes.data() + 68, 16);
    EXPECT_EQ(back[0], 0.5f);
    EXPECT_EQ(back[1], -0.25f);
    EXPECT_EQ(back[2], 0.0f); // non-finite samples are written as silence
    EXPECT_EQ(back[3], 0.0f);
}

TEST_F(Export, stereo_mix_is_limited_and_all_muted_is_empty) {
    auto doc = engine_test::document(kSong);
    auto mix = render_song_stereo(doc, "loud", std::nullopt);
    ASSERT_TRUE(mix) << mix.error().message();
    // The voice halves, the pan law gives 0.7071, two layers at volume 0.75: below the knee.
    EXPECT_NEAR(engine_test::peak(*mix), 2 * 0.75f * 0.5f * 0.70710677f, 2e-3);
    auto stems = render_song_stems_with(doc, "loud", std::nullopt, true);
    ASSERT_TRUE(stems);
    EXPECT_NEAR(engine_test::peak((*stems)[0]), 0.75f * 0.5f * 0.70710677f, 2e-3);

    ASSERT_TRUE(export_wav(doc, "silent", std::nullopt, dir / "silent.wav"));
    EXPECT_EQ(fs::file_size(dir / "silent.wav"), 68u);
    auto missing = export_wav(doc, "nope", std::nullopt, dir / "x.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "could not render song: unknown song 'nope'");
}

TEST_F(Export, two_layers_over_the_knee_are_limited_but_stems_are_not) {
    auto doc = engine_test::document("# Songs\n\n## s\n@layer a\n@layer a\n\n# Sounds\n\n## flat\nwave flat 1\n@volume 2.1213203\n\n"
                                     "# Waves\n\n## flat\n0 1\n\n# Layers\n\n## a\nflat 0 0 0.5\n");
    auto mix = render_song_stereo(doc, "s", std::nullopt);
    auto stems = render_song_stems_with(doc, "s", std::nullopt, true);
    ASSERT_TRUE(mix && stems);
    EXPECT_NEAR((*stems)[0][100], 0.75f, 1e-4);
    EXPECT_NEAR((*mix)[100], 0.99963f, 1e-4); // 1.5 limited
}

TEST_F(Export, mp3_decodes_back_to_the_songs_length_and_its_last_samples) {
    // The encoder's delay and padding go in the file's LAME header, so a decoder that honours it
    // gives back exactly the rendered frames; the last of them must still be the song's sound.
    auto doc = engine_test::document(kSong);
    auto mix = render_song_stereo(doc, "loud", std::nullopt);
    ASSERT_TRUE(mix);
    ASSERT_TRUE(export_mp3(doc, "loud", std::nullopt, dir / "m.mp3"));
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "m.mp3").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> decoded, buf(4096);
    for (sf_count_t n; (n = sf_readf_float(f, buf.data(), 2048)) > 0;)
        decoded.insert(decoded.end(), buf.begin(), buf.begin() + 2 * n);
    sf_close(f);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    ASSERT_EQ(decoded.size(), mix->size());
    // The last 256 frames: the song still sounds there, and the decode follows it.
    const std::size_t tail = 2 * 256;
    // The song stops dead there, so the codec rings a little: the mean follows closely, no sample strays far.
    float worst = 0, sum = 0, level = 0;
    for (std::size_t i = mix->size() - tail; i < mix->size(); ++i) {
        const float e = std::fabs(decoded[i] - (*mix)[i]);
        worst = std::max(worst, e);
        sum += e;
        level = std::max(level, std::fabs((*mix)[i]));
    }
    EXPECT_GT(level, 0.2f);
    EXPECT_LT(sum / static_cast<float>(tail), 0.1f * level);
    EXPECT_LT(worst, 0.25f * level);
}

TEST_F(Export, stems_are_numbered_by_position) {
    auto doc = engine_test::document(kSong);
    auto written = export_stems(doc, "main", std::nullopt, dir / "stems" / "deep");
    ASSERT_TRUE(written) << written.error().message();
    ASSERT_EQ(written->size(), 2u);
    EXPECT_EQ((*written)[0].filename(), "01 one.wav");
    EXPECT_EQ((*written)[1].filename(), "03 bass-low.wav");
    EXPECT_FALSE(fs::exists(dir / "stems" / "deep" / "02 muted.wav"));
    EXPECT_EQ(fs::file_size((*written)[0]), fs::file_size((*written)[1])); // padded to the longest
    EXPECT_EQ(stem_file_name(100, "a\\b"), "100 a-b.wav");
    EXPECT_EQ(stem_file_name(7, std::string("x\0y\n", 4)), "07 x-y-.wav");
}

TEST_F(Export, failures_name_their_step_and_keep_the_previous_file) {
    auto doc = engine_test::document(kSong);
    auto no_folder = export_wav(doc, "main", std::nullopt, dir / "none" / "x.wav");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().message(), "could not write audio data");
    { std::ofstream(dir / "file") << "x"; }
    auto bad_folder = export_stems(doc, "main", std::nullopt, dir / "file" / "sub");
    ASSERT_FALSE(bad_folder);
    EXPECT_EQ(bad_folder.error().message(), "could not create output file");

    // A render that fails leaves the earlier export as it was.
    ASSERT_TRUE(export_wav(doc, "main", std::nullopt, dir / "keep.wav"));
    auto before = read_bytes(dir / "keep.wav");
    EXPECT_FALSE(export_wav(doc, "nope", std::nullopt, dir / "keep.wav"));
    EXPECT_EQ(read_bytes(dir / "keep.wav"), before);
    // So does a write that fails: the folder refuses new files, the target stays whole.
    fs::create_directories(dir / "locked");
    ASSERT_TRUE(export_mp3(doc, "main", std::nullopt, dir / "locked" / "k.mp3"));
    auto mp3 = read_bytes(dir / "locked" / "k.mp3");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        auto denied = export_mp3(doc, "loud", std::nullopt, dir / "locked" / "k.mp3");
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error().message(), "could not create output file");
        EXPECT_EQ(read_bytes(dir / "locked" / "k.mp3"), mp3);
    }
}

} // namespace
