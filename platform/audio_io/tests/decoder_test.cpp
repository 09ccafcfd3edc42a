/*
 * Checks the audio decoder by making files with known samples, decoding them back and comparing
 * lengths, values and errors. WAV and FLAC inputs come from libsndfile and most MP3 inputs from
 * LAME at run time, so the expected frame counts are known exactly; one MP3 is read from the
 * source tree. Counts need care: the decoder declares lengths and seeks in frames, while its reads
 * fill and report interleaved samples, so the checks multiply by the channel count. Tests that
 * write files share one directory per process and remove it at their end, so they rely on running
 * one after another within a process.
 */
#include <gtest/gtest.h>
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sndfile.h>
#include <sys/stat.h>
#include <vector>

#include "platform/audio_io/decoder.h"

namespace {

namespace fs = std::filesystem;

// The process id keeps test processes running at the same time apart. Creating a directory that
// already exists is not an error, so a directory left by a test that stopped early is simply
// reused.
fs::path temp_dir() {
    auto dir = fs::temp_directory_path() / ("audio_io_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// The length is counted in whole frames, so samples beyond the last whole frame are not written. A
// failed assertion here returns from this helper only; the calling test carries on.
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

// Gathers samples, not frames, until a read gives 0. A read error marks the test failed and ends
// the loop with what was decoded so far; a fatal assertion cannot be used in a function that
// returns a value.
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
    // Float WAV must come back exactly. 16-bit FLAC rounds to steps of 1/32768, about 0.00003,
    // which fits within the 0.0001 allowed.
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

// Bits to be combined in `extra`. The length bit has an effect only together with `id3v2`, since
// its frame is built inside that tag.
constexpr int id3v1 = 1, id3v2 = 2, id3v2_length = 4;

// `frames` of a 440 Hz tone encoded by LAME with its tag (which holds the encoder's delay and
// padding), with ID3 tags after and before the audio when `extra` asks for them.
void write_mp3(const fs::path& path, int channels, int rate, std::size_t frames, bool vbr, int extra) {
    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(lame, vbr ? vbr_default : vbr_off);
    lame_set_bWriteVbrTag(lame, 1);
    ASSERT_GE(lame_init_params(lame), 0);
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i)
        left[i] = right[i] =
            0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / static_cast<float>(rate));
    // Room for the encoded audio and the flush together: 44,100 frames give 55,125 + 7,200 +
    // 65,536 = 127,861 bytes.
    std::vector<unsigned char> out(frames * 5 / 4 + 7200 + 65536);
    int n = lame_encode_buffer_ieee_float(lame, left.data(), right.data(), static_cast<int>(frames),
                                          out.data(), static_cast<int>(out.size()));
    ASSERT_GE(n, 0);
    const int flushed = lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
    ASSERT_GE(flushed, 0);
    out.resize(static_cast<std::size_t>(n + flushed));
    // The first frame was held for the tag, written once the length is known.
    std::vector<unsigned char> tag(8192);
    const std::size_t tag_size = lame_get_lametag_frame(lame, tag.data(), tag.size());
    ASSERT_GT(tag_size, 0u);
    // Overwrites the held frame in place, so the audio after it does not move. This has to come
    // before the ID3v2 tag is put in front, or the copy would land on that tag instead.
    std::copy(tag.begin(), tag.begin() + static_cast<long>(tag_size), out.begin());
    lame_close(lame);
    if (extra & id3v1) {
        std::vector<unsigned char> v1(128, 0);
        v1[0] = 'T', v1[1] = 'A', v1[2] = 'G';
        out.insert(out.end(), v1.begin(), v1.end());
    }
    if (extra & id3v2) {
        // A large ID3v2 tag (a picture's worth of bytes) before the audio.
        const std::size_t body = 200000;
        std::vector<unsigned char> id3 = {'I', 'D', '3', 3, 0, 0};
        // The tag size is stored seven bits to a byte, highest first, and leaves out the 10-byte
        // header: 200,000 becomes 0, 12, 26, 64.
        for (int i = 3; i >= 0; --i)
            id3.push_back(static_cast<unsigned char>((body >> (7 * i)) & 0x7F));
        // A length frame that says 10 ms: the encoder's own header, in the audio, is what holds.
        std::vector<unsigned char> frame;
        if (extra & id3v2_length) frame = {'T', 'L', 'E', 'N', 0, 0, 0, 3, 0, 0, 0, '1', '0'};
        frame.insert(frame.end(), {'P', 'R', 'I', 'V'});
        // What is left for the PRIV payload after its own 10-byte header. `frame` already holds
        // the four letters of that header, hence the + 4. With the 13-byte length frame in front:
        // 200,000 - 10 - 17 + 4 = 199,977, and 13 + 10 + 199,977 fills the body exactly.
        const std::size_t fs = body - 10 - frame.size() + 4;
        for (int i = 3; i >= 0; --i)
            frame.push_back(static_cast<unsigned char>(fs >> (8 * i)));
        frame.push_back(0), frame.push_back(0);
        // The filler holds no 0xFF, the byte an MPEG frame header starts with.
        frame.resize(body, 0x55);
        id3.insert(id3.end(), frame.begin(), frame.end());
        out.insert(out.begin(), id3.begin(), id3.end());
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
}

TEST(Decoder, mp3_files_give_the_length_encoded_without_the_encoders_delay_and_padding) {
    auto dir = temp_dir();
    struct Case {
        int channels, rate;
        std::size_t frames;
        bool vbr;
        int extra = 0;
    };
    // The lengths cover an exact number of 1,152-sample frames (8,064), less than one such frame
    // (1,000) and ends that fall inside a frame.
    const Case cases[] = {{1, 44100, 44100, false},        {2, 48000, 12345, false},
                          {2, 44100, 100000, true},        {2, 32000, 1152 * 7, true},
                          {2, 44100, 1000, false},         {2, 11025, 5000, true},
                          {2, 44100, 44100, false, id3v1}, {2, 44100, 44100, true, id3v1 | id3v2},
                          {1, 44100, 30000, false, id3v2 | id3v2_length}};
    for (const Case& c : cases) {
        const fs::path file = dir / "tone.mp3";
        write_mp3(file, c.channels, c.rate, c.frames, c.vbr, c.extra);
        auto d = audio_io::Decoder::open(file);
        ASSERT_TRUE(d.has_value()) << d.error().text;
        EXPECT_EQ(d->channels(), static_cast<std::uint32_t>(c.channels));
        EXPECT_EQ(d->rate(), static_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(d->declared_frames(), c.frames) << c.rate << " " << c.frames;
        const auto got = read_all(*d);
        ASSERT_EQ(got.size(), c.frames * static_cast<std::size_t>(c.channels)) << c.rate << " " << c.frames;
        // The tone starts at once: its first peak lies where the source's does, not a delay later.
        const std::size_t peak =
            static_cast<std::size_t>(c.rate / 440 / 4) * static_cast<std::size_t>(c.channels);
        // `peak` is a quarter of a cycle in: at 44,100 Hz, 44100 / 440 / 4 = 25 frames, or sample
        // 50 in stereo. The source reaches about 0.5 there, so 0.35 leaves room for coding loss.
        if (c.frames > 1000) {
            EXPECT_GT(got[peak], 0.35f) << c.rate << " " << c.frames;
        }
        // Seeking counts from the first sample of the source too.
        ASSERT_TRUE(d->seek_frame(c.frames / 2));
        // Sized for the whole tone, not the half expected, so a seek that lands too early shows up
        // as a total that is too large.
        std::vector<float> rest(c.frames * static_cast<std::size_t>(c.channels));
        std::size_t total = 0;
        // An error ends the loop just as the end of the audio does; the total checked below then
        // comes out short.
        while (auto n = d->read(std::span(rest).subspan(total))) {
            if (*n == 0) break;
            total += *n;
        }
        // Subtracting keeps odd lengths right: 12,345 frames seek to 6,172 and leave 6,173, which
        // is 12,346 stereo samples.
        EXPECT_EQ(total, (c.frames - c.frames / 2) * static_cast<std::size_t>(c.channels));
    }
    fs::remove_all(dir);
}

TEST(Decoder, an_mp3_without_an_encoder_header_ends_where_its_tag_says) {
    // 0.1 s of a 440 Hz tone, encoded with an ID3v2 tag that says 100 ms and no Xing or Info frame:
    // decoded whole, five frames of 1,152 samples, the last of them the encoder's padding.
    auto d = audio_io::Decoder::open(fs::path(QUORLIN_SOURCE_DIR) / "platform/audio_io/tests/tone_with_length_tag.mp3");
    ASSERT_TRUE(d.has_value()) << d.error().text;
    EXPECT_EQ(d->declared_frames(), 4410u);
    const auto got = read_all(*d);
    ASSERT_EQ(got.size(), 4410u);
    // The tone still sounds at the end, as another decoder gives it; the encoder's delay stays at
    // the start, so the last samples are the tone's from about 25 ms before its end.
    const float last[] = {-0.40969634f, -0.375713f, -0.34023583f, -0.30342144f,
                          -0.26541156f, -0.22638142f, -0.18642646f, -0.14576793f};
    // Compares the final eight samples, 4402 to 4409.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(got[4402 + i], last[i], 2e-3) << i;
    ASSERT_TRUE(d->seek_frame(4000));
    std::vector<float> rest(1000);
    auto n = d->read(rest);
    ASSERT_TRUE(n);
    // The end set by the tag also holds after a seek: 4,410 - 4,000 = 410, though the buffer has
    // room for 1,000.
    EXPECT_EQ(*n, 410u);
}

TEST(Decoder, an_id3_length_is_read_only_from_a_whole_well_formed_tag) {
    // Puts the start of an MPEG frame after the tag: four header bytes, then `first`, then 64
    // zeros, so that `first` decides whether an encoder header seems to follow.
    const auto frame_after = [](std::vector<std::uint8_t> tag, std::string_view first) {
        tag.insert(tag.end(), {0xFF, 0xFB, 0x90, 0x64});
        tag.insert(tag.end(), first.begin(), first.end());
        tag.resize(tag.size() + 64, 0);
        return tag;
    };
    // Only the last of the four size bytes is filled in, which is valid for frames totalling under
    // 128 bytes; the longest used here is 17.
    const auto tag = [](std::uint8_t version, std::vector<std::uint8_t> frames) {
        std::vector<std::uint8_t> t = {'I', 'D', '3', version, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(frames.size())};
        t.insert(t.end(), frames.begin(), frames.end());
        return t;
    };
    // The size of 5 counts the text encoding byte and four digits. The UTF-16 frame's 7 counts the
    // encoding byte, a two-byte order mark and two digits of two bytes.
    const std::vector<std::uint8_t> tlen3 = {'T', 'L', 'E', 'N', 0, 0, 0, 5, 0, 0, 0, '1', '2', '3', '4'};
    const std::vector<std::uint8_t> tlen4_utf16 = {'T', 'L', 'E', 'N', 0, 0, 0, 7, 0, 0, 1, 0xFF, 0xFE, '9', 0, '9', 0};
    // Version 2 frames have a three-letter name, a three-byte size and no flags.
    const std::vector<std::uint8_t> tle2 = {'T', 'L', 'E', 0, 0, 3, 0, '4', '2'};
    const std::vector<std::uint8_t> words = {'T', 'L', 'E', 'N', 0, 0, 0, 4, 0, 0, 0, '1', 'x', '2'};
    // Claims 99 bytes of content where only two follow.
    const std::vector<std::uint8_t> too_long = {'T', 'L', 'E', 'N', 0, 0, 0, 99, 0, 0, 0, '1'};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> head;
        std::optional<std::uint64_t> ms;
    };
    // The string views over Info and Xing need explicit lengths, because their text starts with
    // zero bytes and would otherwise be taken as empty. The two markers sit at different depths, 8
    // and 13 bytes from the start of the frame.
    const Case cases[] = {
        {"version 3", frame_after(tag(3, tlen3), "...."), 1234},
        {"version 4, UTF-16", frame_after(tag(4, tlen4_utf16), "...."), 99},
        {"version 2", frame_after(tag(2, tle2), "...."), 42},
        {"an Info frame follows", frame_after(tag(3, tlen3), std::string_view("\0\0\0\0Info", 8)), std::nullopt},
        {"a Xing frame follows", frame_after(tag(3, tlen3), std::string_view("\0\0\0\0\0\0\0\0\0Xing", 13)), std::nullopt},
        {"not digits", frame_after(tag(3, words), "...."), std::nullopt},
        {"a frame past the tag", frame_after(tag(3, too_long), "...."), std::nullopt},
        {"the audio not read", tag(3, tlen3), std::nullopt},
        {"no tag", frame_after({}, "...."), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(audio_io::declared_mp3_milliseconds(c.head), c.ms) << c.name;
}

TEST(Decoder, refuses_what_is_not_a_regular_audio_file) {
    auto dir = temp_dir();
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    { std::ofstream(dir / "text.wav") << "not audio at all"; }
    struct Case {
        fs::path path;
        audio_io::DecodeError::Kind kind;
    };
    // The first three must fail as not openable. The text file is a regular file that opens, so
    // its failure must be reported as one of decoding.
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
    // The fixed seed gives the same mutations on each run, so a failure can be repeated. Adding or
    // removing a draw changes the files that follow.
    std::mt19937 rng(7);
    for (const char* name : {"base.wav", "base.flac"}) {
        std::ifstream in(dir / name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        for (int round = 0; round < 300; ++round) {
            std::string m = bytes;
            // Every third round also cuts the file, possibly to nothing; the loop below checks for
            // an empty string because taking a remainder by a size of 0 is undefined.
            if (round % 3 == 0) m.resize(rng() % m.size());
            int flips = 1 + static_cast<int>(rng() % 16);
            for (int i = 0; i < flips && !m.empty(); ++i) m[rng() % m.size()] = static_cast<char>(rng());
            { std::ofstream(dir / "m", std::ios::binary) << m; }
            // The block around the writing stream closes it first, so the decoder sees the
            // complete file.
            auto d = audio_io::Decoder::open(dir / "m");
            // Refusing a damaged file is a valid result; only files that still open are read on.
            if (!d) continue;
            std::vector<float> buf(4096);
            std::size_t total = 0;
            // The cap ends the test even if a damaged file makes the decoder produce samples
            // without end. At up to 4,096 samples a read it allows about 41 million, enough for
            // the limit of 10 million below to be exceeded and reported.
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
