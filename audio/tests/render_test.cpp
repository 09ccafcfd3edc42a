// Layer rendering measured from the buffers: notes, pan, loops, flattening, mute and solo,
// errors, samples, the render ceiling and the mixer setup.
#include <cmath>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "audio/tests/engine_fixture.h"
#include "audio/track/player/render.h"

namespace {

using namespace sulvane;
namespace fs = std::filesystem;

// Renders small track texts written inside the tests and measures what comes out. Most tests parse
// a text into a bank through the engine fixture, render or flatten layers by name, and compare
// sizes, peaks or exact floats. Rendered buffers are interleaved stereo, so a size is twice the
// frame count and even indices are the left channel. This shared tempo gives half a second, or
// 22,050 frames at 44,100 Hz, to a beat, and the expected sizes follow from that. Decoded samples
// are the exception: they hold one channel.
const Tempo kTempo{120, 1, 1};

std::expected<std::vector<float>, PlayerError> render(const DocumentBank& b, std::string_view layer,
                                                      const std::optional<fs::path>& base = std::nullopt) {
    // The lookup result is dereferenced unchecked, so the name must be a layer of the test's text.
    // base is the directory that relative sample names are resolved against.
    return render_layer(*b.layer(layer), b, base, kTempo);
}

// A note line gives the sound, then start beat, pitch and length in beats: "tone 0 0 1" starts at
// once, sounds pitch 0 and lasts one beat.
const char* kTrack = "# Sounds\n\n## tone\nsine 1\n\n## empty\n@volume 0.5\n\n"
                     "# Layers\n\n"
                     "## plain\ntone 0 0 1\n\n"
                     "## left\n@pan -1\ntone 0 0 1\n\n"
                     "## right\n@pan 2\ntone 0 0 1\n\n"
                     "## cut\n@loop 0.5\ntone 0 0 1\n\n"
                     "## padded\n@loop 4\ntone 0 0 1\n\n"
                     "## quiet\nempty 0 0 1\n\n"
                     "## silent_loop\n@loop 1\n";

TEST(LayerRender, a_note_measured) {
    auto b = engine_test::bank(kTrack);
    auto out = render(b, "plain");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->size(), 2u * 22050); // one beat at 120 bpm
    auto left = engine_test::channel(*out, 0), right = engine_test::channel(*out, 1);
    EXPECT_NEAR(engine_test::frequency(left, 0, left.size()), 440.0, 0.1);
    // The note peaks at 0.5 before panning. The centre gives each side the square root of one half
    // rather than one half, so the power stays the same across the pan range; hard left or right
    // below gives the full 0.5.
    EXPECT_NEAR(engine_test::peak(left), 0.5f * 0.70710677f, 1e-3);
    EXPECT_EQ(left, right);
}

TEST(LayerRender, pan_law_and_loops) {
    auto b = engine_test::bank(kTrack);
    auto l = render(b, "left");
    ASSERT_TRUE(l);
    EXPECT_EQ(engine_test::peak(engine_test::channel(*l, 1)), 0.0f);
    EXPECT_NEAR(engine_test::peak(engine_test::channel(*l, 0)), 0.5f, 1e-3);
    auto r = render(b, "right"); // pan 2 acts as 1
    ASSERT_TRUE(r);
    // Hard left must leave exact silence on the other side; here a tiny remainder is allowed for
    // rounding in the gain.
    EXPECT_LT(engine_test::peak(engine_test::channel(*r, 0)), 1e-7f);
    EXPECT_NEAR(engine_test::peak(engine_test::channel(*r, 1)), 0.5f, 1e-3);

    auto cut = render(b, "cut");
    ASSERT_TRUE(cut);
    // The loop length sets the buffer size, not the note: half a beat is 11,025 frames, and the
    // one-beat note is cut there.
    EXPECT_EQ(cut->size(), 2u * 11025);
    // back() is the right side of the last frame and size - 4 the left side of the one before. Two
    // neighbouring frames are added up because a sine may pass through zero in one of them.
    EXPECT_GT(std::fabs(cut->back()) + std::fabs((*cut)[cut->size() - 4]), 0.0f); // still sounding at the cut
    auto padded = render(b, "padded");
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->size(), 2u * 88200);
    // Four beats make 88,200 frames; from frame 22,050, where the note ends, the rest must be
    // exact zeros.
    EXPECT_EQ(engine_test::peak(std::span(*padded).subspan(2 * 22050)), 0.0f);
    auto silent = render(b, "silent_loop");
    ASSERT_TRUE(silent);
    // With no notes at all, the loop alone still yields one beat of silence instead of an empty
    // buffer.
    EXPECT_EQ(*silent, std::vector<float>(2 * 22050, 0.0f));
}

TEST(LayerRender, notes_without_a_voice_of_their_own_are_silent) {
    auto b = engine_test::bank(kTrack);
    auto q = render(b, "quiet"); // no harmonics, no noise
    ASSERT_TRUE(q) << q.error().message();
    EXPECT_EQ(engine_test::peak(*q), 0.0f);
}

std::vector<std::pair<float, float>> flat(const DocumentBank& b, std::string_view layer, PlayerError* error = nullptr) {
    std::vector<VoicedNote> notes;
    std::vector<std::string> names;
    const Layer* l = b.layer(layer);
    // When flattening fails, the notes gathered up to then are still returned, so a caller
    // interested in the failure has to pass error.
    auto ok = flatten_into(*l, std::nullopt, std::make_shared<const Tuning>(), nullptr, 0, 0, l->root, b, names, notes);
    if (!ok && error) *error = ok.error();
    std::vector<std::pair<float, float>> out;
    for (const auto& v : notes) out.emplace_back(v.note.start, v.note.pitch);
    return out;
}

TEST(Flattening, motifs_trims_overrides_and_subtracks) {
    auto b = engine_test::bank("# Motifs\n\n## m\n0 0 1\n1 1 1\n2 2 1\n3 3 1\n4 4 1\n5 5 1\n\n"
                               "# Layers\n\n"
                               "## trimmed\nmotif m 10 tone\n  trim 2 3\n  note 3 skip\n  note 0 pitch 50\n\n"
                               "## huge_trim\nmotif m 0 tone\n  trim 5 18446744073709551615\n\n"
                               "## inner\ntone 0 7 1\nmotif m 0 tone\n  trim 0 1\n\n"
                               "## outer\ntone 0 -1 1\nsubtrack inner 8 transpose 12\nsubtrack inner 16\n\n"
                               "## a\nsubtrack b 0\n\n## b\nsubtrack a 0\n\n## lost\nsubtrack nowhere 0\n\n"
                               "## no_motif\nmotif nothing 0 tone\n");
    using P = std::vector<std::pair<float, float>>;
    // "trim 2 3" keeps three notes from index 2, and "note 3 skip" then drops one of them, leaving
    // 2 and 4. Indices count the untrimmed motif, so the override of note 0 falls on a note that
    // is trimmed away. Starts keep their offset in the motif: 10 + 2 and 10 + 4.
    EXPECT_EQ(flat(b, "trimmed"), (P{{12, 2}, {14, 4}}));
    // The count is the largest 64-bit value, so start plus count would wrap around; the trim must
    // simply run to the motif's end, which leaves note 5.
    EXPECT_EQ(flat(b, "huge_trim"), (P{{5, 5}}));
    // Each subtrack shifts inner's two notes by its start and transpose: 7 and 0 become 19 and 12
    // at beat 8, then stay 7 and 0 at beat 16. Notes come out in written order, not sorted by
    // pitch.
    EXPECT_EQ(flat(b, "outer"), (P{{0, -1}, {8, 19}, {8, 12}, {16, 7}, {16, 0}}));
    // The kind here is only a starting value; each failing call below overwrites the whole error.
    PlayerError e(PlayerError::Kind::Extent);
    flat(b, "a", &e);
    EXPECT_EQ(e.message(), "cyclic subtrack 'b'"); // the layer met twice on the path a, b, a, b
    flat(b, "lost", &e);
    EXPECT_EQ(e.message(), "unknown layer 'nowhere'");
    flat(b, "no_motif", &e);
    EXPECT_EQ(e.message(), "unknown motif 'nothing'");
}

TEST(Flattening, random_values_follow_sound_start_and_pitch) {
    Note a;
    a.sound = "lead";
    a.start = 1;
    Note same = a, other_sound = a, other_start = a;
    other_sound.sound = "pad";
    other_start.start = 2;
    // Equal notes must give equal values, so rendering a track again sounds the same; another
    // sound has to change both values of the pair.
    EXPECT_EQ(note_random(a), note_random(same));
    EXPECT_NE(note_random(a).first, note_random(other_sound).first);
    EXPECT_NE(note_random(a).second, note_random(other_sound).second);
    EXPECT_NE(note_random(a), note_random(other_start));
    auto [r1, r2] = note_random(a);
    EXPECT_TRUE(r1 >= -1 && r1 <= 1 && r2 >= -1 && r2 <= 1);
}

TEST(RenderThreaded, mute_solo_and_the_first_error) {
    auto doc = engine_test::document("# Sounds\n\n## tone\nsine 1\n\n"
                                     "# Layers\n\n## a\ntone 0 0 0.1\n\n## b\n@solo true\ntone 0 0 0.1\n\n"
                                     "## c\n@solo true\n@mute true\ntone 0 0 0.1\n\n## d\n@mute true\ntone 0 0 0.1\n\n"
                                     "## bad1\nfirst 0 0 1\n\n## bad2\nsecond 0 0 1\n");
    DocumentBank b{doc};
    auto layers_of = [&](std::initializer_list<const char*> names) {
        std::vector<std::shared_ptr<const Layer>> out;
        // This is the aliasing constructor: the pointer leads to the layer but shares ownership of
        // the document, which therefore stays alive as long as a layer is held.
        for (auto n : names) out.emplace_back(doc, b.layer(n));
        return out;
    };
    // With the last flag true, mute and solo apply. b is the only solo layer that is not muted, so
    // it alone gets a buffer; the others keep an empty slot and the result stays parallel to the
    // list.
    auto solo = render_layers_threaded(layers_of({"a", "b", "c", "d"}), b, std::nullopt, kTempo, {}, true);
    ASSERT_TRUE(solo);
    ASSERT_EQ(solo->size(), 4u);
    EXPECT_FALSE((*solo)[0]);
    EXPECT_TRUE((*solo)[1]);
    EXPECT_FALSE((*solo)[2]); // solo but muted
    EXPECT_FALSE((*solo)[3]);
    // With the flag false, muted layers are rendered too.
    auto all = render_layers_threaded(layers_of({"a", "c", "d"}), b, std::nullopt, kTempo, {}, false);
    ASSERT_TRUE(all);
    for (const auto& buffer : *all) EXPECT_TRUE(buffer && !buffer->empty());
    // Solo is judged over the layers passed in, not the document: b and c are solo there but
    // absent here, so a sounds.
    auto muted = render_layers_threaded(layers_of({"a", "d"}), b, std::nullopt, kTempo, {}, true);
    EXPECT_TRUE((*muted)[0] && !(*muted)[1]);
    // Both bad layers fail; the error reported is that of the earlier one in the list, whichever
    // worker finishes first and although bad1 is written first in the document.
    auto failing = render_layers_threaded(layers_of({"a", "bad2", "bad1"}), b, std::nullopt, kTempo, {}, false);
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().message(), "unknown sound 'second'");
}

struct Samples : ::testing::Test {
    // The process id keeps test processes running side by side out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("render_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    void write(const char* name, int format, int channels, int rate, const std::vector<float>& data) {
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = rate;
        info.format = format;
        SNDFILE* f = sf_open((dir / name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // The data is interleaved and libsndfile counts frames here, so the float count is divided
        // by the channels.
        sf_writef_float(f, data.data(), static_cast<sf_count_t>(data.size() / channels));
        sf_close(f);
    }
};

TEST_F(Samples, first_channel_resampled_and_pitched) {
    // Left ramps 0, 0.1, 0.2, ...; right is a constant that must never appear.
    std::vector<float> stereo;
    for (int i = 0; i < 1000; ++i) stereo.insert(stereo.end(), {static_cast<float>(i % 10) * 0.1f, -0.9f});
    write("s.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 22050, stereo);
    write("s.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 44100, stereo);
    auto decoded = decode_sample(dir / "s.wav");
    ASSERT_TRUE(decoded) << decoded.error().message();
    // 1,000 frames at 22,050 Hz become 2,000 at 44,100 Hz, in one channel. Source frame 1 lands on
    // index 2, and index 3 is the mean of 0.1 and 0.2.
    ASSERT_EQ(decoded->size(), 2000u);
    EXPECT_FLOAT_EQ((*decoded)[2], 0.1f);
    EXPECT_FLOAT_EQ((*decoded)[3], 0.15f); // halfway between its neighbours
    auto flac = decode_sample(dir / "s.flac");
    ASSERT_TRUE(flac);
    ASSERT_EQ(flac->size(), 1000u);
    EXPECT_NEAR((*flac)[5], 0.5f, 1e-5);

    auto b = engine_test::bank("# Sounds\n\n## drum\n@sample \"s.flac\"\n\n## both\n@sample \"s.flac\"\nsine 1\n\n"
                               "## far\n@sample \"s.flac\"\n\n"
                               "# Layers\n\n## base\ndrum 0 0 0.01\n\n## up\ndrum 0 12 0.01\n\n## down\ndrum 0 -12 0.01\n\n"
                               "## mixed\nboth 0 0 1\n\n## nowhere\ndrum 0 -600 1\n");
    auto base = render(b, "base", dir);
    ASSERT_TRUE(base) << base.error().message();
    // The size is 1,000 frames in stereo, though a note of 0.01 beat would span only about 220
    // frames.
    EXPECT_EQ(base->size(), 2000u); // the whole sample, whatever the note's length
    EXPECT_NEAR((*base)[2 * 5], 0.5f * 0.70710677f, 1e-4);
    // An octave up plays the sample at double speed and halves it to 500 frames; an octave down
    // stretches it to 2,000.
    EXPECT_EQ(render(b, "up", dir)->size(), 1000u);
    EXPECT_EQ(render(b, "down", dir)->size(), 4000u);
    auto mixed = render(b, "mixed", dir);
    ASSERT_TRUE(mixed);
    // The synth part lasts the full beat, longer than the sample, and the longer one sets the
    // length.
    EXPECT_EQ(mixed->size(), 2u * 22050);
    EXPECT_NE((*mixed)[2 * 5], (*base)[2 * 5]); // sample and synth added
    // 600 semitones down is 50 octaves, which would stretch the sample 2^50 times, so it must fail
    // as too long rather than try to allocate.
    auto far = render(b, "nowhere", dir);
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().kind(), PlayerError::Kind::Extent);
}

TEST_F(Samples, a_rate_that_would_multiply_the_frames_past_the_cap_is_refused_before_converting) {
    // 2,000 frames at 1 Hz would become 88 million at 44,100 Hz.
    write("slow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, std::vector<float>(2000, 0.5f));
    auto slow = decode_sample(dir / "slow.wav");
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().message(), "could not decode audio file '" + (dir / "slow.wav").string() +
                                          "': longer than the longest sample a render may hold");
    write("fits.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, std::vector<float>(100, 0.5f));
    auto fits = decode_sample(dir / "fits.wav");
    ASSERT_TRUE(fits) << fits.error().message();
    // A rate of 1 Hz is not refused in itself: 100 frames grow to 4,410,000, which still fits.
    EXPECT_EQ(fits->size(), 100u * 44100);
}

TEST_F(Samples, unreadable_paths_fail_the_layer_at_once) {
    // Opening a pipe for reading normally waits for a writer, and none comes here. The render has
    // to refuse it without waiting, or this test would hang.
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    auto b = engine_test::bank("# Sounds\n\n## p\n@sample \"pipe.wav\"\n\n## m\n@sample \"missing.wav\"\n\n"
                               "# Layers\n\n## fifo\np 0 0 1\n\n## gone\nm 0 0 1\n");
    auto fifo = render(b, "fifo", dir);
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().kind(), PlayerError::Kind::OpenAudio);
    auto gone = render(b, "gone", dir);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "could not open audio file '" + (dir / "missing.wav").string() +
                                          "': No such file or directory");
}

TEST(Zones, containing_then_nearest_edge) {
    std::vector<SampleZone> zones = {{"a", 0, 10}, {"b", 20, 30}, {"c", 40, 50}};
    struct Case {
        float pitch;
        const char* file;
    };
    // 15 is 5 away from both a and b, and the earlier zone wins the tie. 33 is 3 from b and 7 from
    // c, while 38 is 2 from c. Pitches outside all zones take the outermost one.
    const Case cases[] = {{5, "a"}, {25, "b"}, {15, "a"}, {33, "b"}, {38, "c"}, {-100, "a"}, {100, "c"}};
    for (const auto& c : cases) EXPECT_EQ(choose_zone(zones, c.pitch).file, c.file) << c.pitch;
    std::vector<SampleZone> one = {{"only", 0, 1}};
    EXPECT_EQ(choose_zone(one, 99).file, "only");
}

TEST(Ceiling, absurd_lengths_fail_before_allocating) {
    auto b = engine_test::bank("# Sounds\n\n## tone\nsine 1\n\n# Motifs\n\n## m\n0 0 1\n\n"
                               "# Layers\n\n## long_loop\n@loop 1e12\n\n## late\ntone 1e9 0 1\n\n"
                               "## late_motif\nmotif m 1e9 tone\n\n## echo\n@effect echo 1e9 0.5 0.5\ntone 0 0 0.1\n");
    // At 22,050 frames a beat, 1e12 beats would be about 2.2e16 frames and a start at beat 1e9
    // about 2.2e13. The length has to be checked before any buffer of that size is asked for.
    for (const char* layer : {"long_loop", "late", "late_motif"}) {
        auto out = render(b, layer);
        ASSERT_FALSE(out) << layer;
        EXPECT_EQ(out.error().kind(), PlayerError::Kind::Extent) << layer;
        EXPECT_NE(out.error().message().find("frames"), std::string::npos) << out.error().message();
    }
    auto echo = render_layer_buffer(*b.layer("echo"), b, std::nullopt, kTempo, {});
    ASSERT_TRUE(echo);
    // The huge echo delay does not lengthen the buffer, so the layer renders at its note's 0.1
    // beat, 2,205 frames.
    EXPECT_EQ(echo->size(), 2u * 2205);
}

TEST(MixerSetup, relocates_loops_and_evaluates_bindings) {
    auto doc = engine_test::document("# Layers\n\n## loop\n@loop 1 skip 0.5\n\n## bound\n@volume param p 2\n\n"
                                     "## plain\n@volume 0.3\n\n## none\n");
    DocumentBank b{doc};
    std::vector<std::shared_ptr<const Layer>> layers;
    for (auto n : {"loop", "bound", "plain", "none"}) layers.emplace_back(doc, b.layer(n));
    LayerBuffers buffers;
    buffers.emplace_back(std::vector<float>(2 * 22050, 0.1f)); // one beat
    buffers.emplace_back(std::vector<float>(10, 0.2f));
    buffers.emplace_back(std::vector<float>(10, 0.3f));
    // An empty buffer gets no mixer layer, and its slot stays empty. slots maps each input layer
    // to its place in the mixer, so the two lists may differ in length.
    buffers.emplace_back(std::vector<float>{});
    // Start 30,000 frames in: past the loop's end, so it lands inside the loop at the same phase.
    auto setup = build_mixer_from(layers, std::move(buffers), kTempo, 30000, {{"p", 0.25f}}, {{"p", 1}});
    ASSERT_EQ(setup.mixer_layers.size(), 3u);
    EXPECT_EQ(setup.slots, (std::vector<std::optional<std::size_t>>{0, 1, 2, std::nullopt}));
    const auto& loop = setup.mixer_layers[0];
    EXPECT_TRUE(loop.looping);
    EXPECT_EQ(loop.loop_start, 2u * 11025);
    // Positions count floats, two to a frame. 30,000 frames are 60,000 floats, 15,900 past the end
    // at 44,100; the looped part is 22,050 long, so playback starts at 22,050 + 15,900 = 37,950.
    EXPECT_EQ(loop.pos, 2u * 11025 + (60000 - 44100) % (44100 - 22050));
    // A buffer that does not loop and is shorter than the start position is placed at its end.
    EXPECT_EQ(setup.mixer_layers[1].pos, 10u);
    // The bound volume is the parameter's 0.25 times its factor 2.
    EXPECT_EQ(setup.target_gains, (std::vector<float>{1, 0.5f, 0.3f}));
}

} // namespace

namespace {

TEST(LayerRender, a_window_renders_the_notes_that_sound_in_it_as_the_whole_render_does) {
    std::string text = "# Sounds\n\n## tone\nsine 1\n\n# Layers\n\n## run\n";
    for (int beat = 0; beat < 20; ++beat) text += fmt::format("tone {} {} 1\n", beat, beat % 7);
    text += "\n## ring\n@loop 2\ntone 0 0 1\n";
    auto b = engine_test::bank(text);
    auto whole = render_layer(*b.layer("run"), b, std::nullopt, kTempo);
    // Seconds 3 to 5 at 120 bpm: beats 6 to 10, with the notes from beat 4 for their tails.
    auto part = render_layer(*b.layer("run"), b, std::nullopt, kTempo, nullptr, RenderWindow{3, 5});
    ASSERT_TRUE(whole && part);
    EXPECT_EQ(whole->size(), 2u * 44100 * 10);
    EXPECT_EQ(part->size(), 2u * 44100 * 5) << "the last note starting before second 5 ends there";
    // The windowed buffer still begins at the layer's start, not at the window's, so the same
    // index means the same moment in both. Floats are compared exactly from second 3 on.
    for (std::size_t i = 2 * 44100 * 3; i < part->size(); ++i) ASSERT_EQ((*part)[i], (*whole)[i]) << "sample " << i;
    EXPECT_EQ(engine_test::peak(std::span(*part).first(2 * 44100 * 3 / 2)), 0.0f) << "the notes before beat 3 are left out";
    // A looping layer renders whole; a window past every note still gives the layer a frame.
    auto ring = render_layer(*b.layer("ring"), b, std::nullopt, kTempo, nullptr, RenderWindow{30, 34});
    EXPECT_EQ(*ring, *render_layer(*b.layer("ring"), b, std::nullopt, kTempo));
    EXPECT_EQ(render_layer(*b.layer("run"), b, std::nullopt, kTempo, nullptr, RenderWindow{60, 64})->size(), 2u);
}

} // namespace

namespace {

TEST(RenderThreaded, alike_layers_sum_into_one_buffer_the_same_as_the_mix_and_within_the_budget) {
    // Two hundred layers of one short note each (as a song written out thousands of times is), one at
    // another volume, one looping and one muted.
    std::string text = "# Sounds\n\n## tone\nsine 1\n@release 0.1\n\n# Layers\n\n";
    // Starts cycle through eight quarter beats and pitches through twelve steps, so the buffers
    // differ in length and content.
    for (int i = 0; i < 200; ++i) text += fmt::format("## l{}\ntone {} {} 0.5\n\n", i, 0.25 * (i % 8), i % 12);
    text += "## soft\n@volume 0.5\ntone 0 0 1\n\n## ring\n@loop 1\ntone 0 3 1\n\n## off\n@mute true\ntone 0 5 1\n";
    auto doc = engine_test::document(text);
    DocumentBank b{doc};
    std::vector<std::shared_ptr<const Layer>> layers;
    for (int i = 0; i < 30; ++i) layers.emplace_back(doc, b.layer(fmt::format("l{}", i)));
    // These three sit at places 30 to 32, in the middle of the list, so the sum has to carry on
    // across layers that cannot join it.
    for (const char* n : {"soft", "ring", "off"}) layers.emplace_back(doc, b.layer(n));
    for (int i = 30; i < 200; ++i) layers.emplace_back(doc, b.layer(fmt::format("l{}", i)));
    auto own = render_layers_threaded(layers, b, std::nullopt, kTempo, {}, true);
    ASSERT_TRUE(own);
    // Room for the sum, a buffer on each worker and as many waiting their turn, far short of two
    // hundred buffers.
    const std::uint64_t workers = std::max(std::thread::hardware_concurrency(), 1u);
    // The budget must stay well below what two hundred buffers need, or the refusal at the end
    // would prove nothing. The condition holds up to 73 workers.
    ASSERT_LT(2 * workers + 2, 150u);
    std::uint64_t largest = 0;
    // Capacity is taken rather than size, since that is the memory a buffer really holds.
    for (const auto& buffer : *own) largest = std::max<std::uint64_t>(largest, buffer ? buffer->capacity() : 0);
    const std::uint64_t budget = (2 * workers + 2) * largest * sizeof(float);
    auto summed = render_layers_threaded(layers, b, std::nullopt, kTempo, {}, true, {std::nullopt, true, budget});
    ASSERT_TRUE(summed) << summed.error().message();
    ASSERT_EQ(summed->size(), layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        bool own_buffer = i == 0 || i == 30 || i == 31; // the sum, "soft" and "ring"
        EXPECT_EQ((*summed)[i].has_value(), own_buffer) << i;
    }
    EXPECT_EQ(*(*summed)[30], *(*own)[30]);
    EXPECT_EQ(*(*summed)[31], *(*own)[31]);
    // The mix adds its layers one by one in order at gain 1: the sum is that, float for float.
    std::vector<float> expected;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // Float addition depends on its order, so the expected sum adds the layers in list order
        // and leaves out the two with their own buffer and the muted one.
        if (i == 30 || i == 31 || i == 32) continue;
        const auto& buffer = *(*own)[i];
        // The sum grows with zeros when a longer buffer arrives, keeping what was added so far.
        if (buffer.size() > expected.size()) expected.resize(buffer.size(), 0.0f);
        for (std::size_t k = 0; k < buffer.size(); ++k) expected[k] += buffer[k];
    }
    ASSERT_EQ((*summed)[0]->size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_EQ((*(*summed)[0])[k], expected[k]) << "sample " << k;
    // Each layer holding its own buffer does not fit.
    auto separate = render_layers_threaded(layers, b, std::nullopt, kTempo, {}, true, {std::nullopt, false, budget});
    ASSERT_FALSE(separate);
    EXPECT_EQ(separate.error().kind(), PlayerError::Kind::Extent);
}

} // namespace
