// Engine errors, the document bank, waveforms, curves, envelopes, song length and the lookups.
#include <cmath>
#include <gtest/gtest.h>

#include "audio/tests/engine_fixture.h"
#include "audio/track/params.h"
#include "audio/track/player/envelopes.h"
#include "audio/track/player/resolve.h"

namespace {

using namespace sulvane;
using K = PlayerError::Kind;

// Each row pairs an error with its whole display text, so changing a message means changing its
// row here. A kind needs only the fields its text uses: the sink error takes none, most take one
// name, and the two audio file errors also take a detail that follows the path after a colon.
TEST(PlayerErrors, display_texts) {
    struct Case {
        PlayerError error;
        const char* text;
    };
    const Case cases[] = {
        {{K::CouldNotCreateSink}, "could not create sink"},
        {{K::UnknownSound, "x"}, "unknown sound 'x'"},
        {{K::UnknownSong, "x"}, "unknown song 'x'"},
        {{K::UnknownLayer, "x"}, "unknown layer 'x'"},
        {{K::UnknownMotif, "x"}, "unknown motif 'x'"},
        {{K::CyclicSubtrack, "x"}, "cyclic subtrack 'x'"},
        {{K::UnknownReverb, "x"}, "unknown reverb 'x'"},
        {{K::UnknownWave, "x"}, "unknown wave 'x'"},
        {{K::UnknownVoice, "x"}, "unknown voice 'x'"},
        {{K::InvalidNoteText, "bad"}, "invalid note text: bad"},
        {{K::NoteWithoutText, "choir"}, "note on voice sound 'choir' has no text"},
        {{K::OpenAudio, "/a.wav", "No such file"}, "could not open audio file '/a.wav': No such file"},
        {{K::DecodeAudio, "/a.wav", "bad"}, "could not decode audio file '/a.wav': bad"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// The bank helper adds a song to this text, since a track does not load without one. Two items
// called "lead" load without an error and the lookup returns the first, sine. Names match by exact
// case, so "Lead" is a separate item and "LEAD" gives a null pointer.
TEST(DocumentBank, first_item_of_a_name_wins_and_case_matters) {
    auto b = engine_test::bank("# Sounds\n\n## lead\nsine 1\n\n## lead\nsaw 1\n\n## Lead\ntriangle 1\n");
    ASSERT_NE(b.sound("lead"), nullptr);
    EXPECT_EQ(b.sound("lead")->harmonics[0].wave, "sine");
    EXPECT_EQ(b.sound("Lead")->harmonics[0].wave, "triangle");
    EXPECT_EQ(b.sound("LEAD"), nullptr);
}

TEST(Waveforms, values_at_quarter_phases) {
    const float pi = 3.1415927f;
    struct Case {
        const char* name;
        float theta;
        float value;
    };
    // The saw is read at 6.28, just short of a full turn, because it climbs from -1 at 0 towards 1
    // at the end of the cycle: 6.28 / pi - 1 = 0.99899. The soft square peaks at half the height
    // of the hard one.
    const Case cases[] = {
        {"triangle", 0, 0},       {"triangle", pi / 2, 1},  {"triangle", pi, 0}, {"triangle", 3 * pi / 2, -1},
        {"saw", 0, -1},           {"saw", 6.28f, 0.99899f}, {"hill", 0, -1},     {"hill", pi, 1},
        {"hard_square", 0.1f, 1}, {"hard_square", 4, -1},   {"soft_square", pi / 2, 0.5f},
        {"soft_square", 3 * pi / 2, -0.5f},
    };
    for (const auto& c : cases) {
        // A name that matches none of the first four falls through to soft_square, so a row for a
        // new waveform needs its own branch here or it tests the wrong function.
        float (*f)(float) = std::string_view(c.name) == "triangle" ? triangle
                            : std::string_view(c.name) == "saw"    ? saw
                            : std::string_view(c.name) == "hill"   ? hill
                            : std::string_view(c.name) == "hard_square" ? hard_square
                                                                        : soft_square;
        EXPECT_NEAR(f(c.theta), c.value, 1e-4) << c.name << " at " << c.theta;
    }
    // Four samples fall at phases 0, 1/4, 1/2 and 3/4 of the cycle. The end of the cycle is left
    // out because it is the next cycle's first sample.
    auto table = standard_waveform("triangle", 4);
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (std::vector<float>{0, 1, 0, -1}));
    EXPECT_FALSE(standard_waveform("square", 256));
}

TEST(Curves, custom_waves_and_envelopes) {
    std::vector<WavePoint> two = {{0.25f, 1, CurveKind::linear()}, {0.75f, -1, CurveKind::linear()}};
    EXPECT_FLOAT_EQ(sample_wave_at(two, 0), 0);      // halfway along the wrap from 0.75 to 1.25
    EXPECT_FLOAT_EQ(sample_wave_at(two, 0.5f), 0);
    EXPECT_FLOAT_EQ(sample_wave_at(two, 0.25f), 1);
    // A single point has no segment to interpolate, so its value fills the whole table.
    EXPECT_EQ(sample_wave(std::vector<WavePoint>{{0.3f, 0.5f, {}}}, 256), std::vector<float>(256, 0.5f));
    EXPECT_TRUE(sample_wave({}, 256).empty());

    std::vector<WavePoint> ramp = {{0, 0, CurveKind::ease_in_only()}, {1, 1, CurveKind::linear()}};
    // A segment takes its shape from the point at its start, here the ease-in of the first point:
    // halfway along it gives 1 - cos(pi / 4), about 0.293, where a linear one would give 0.5.
    EXPECT_FLOAT_EQ(sample_envelope(ramp, 0.5f), 1 - std::cos(3.1415927f / 4));
    // Outside its points an envelope holds the nearest end value instead of wrapping as a wave
    // does, and one with no points reads as 0.
    EXPECT_EQ(sample_envelope(ramp, 2), 1);
    EXPECT_EQ(sample_envelope(ramp, -1), 0);
    EXPECT_EQ(sample_envelope({}, 0.5f), 0);

    std::vector<WavePoint> lin = {{0, 0, CurveKind::linear()}, {1, 1, CurveKind::linear()}};
    // Each pass is squeezed into half the width, giving the points (0, 0), (0.5, 1), (0.5, 0), (1,
    // 1). Both points at 0.5 stay, since together they make the jump back to the start value. A
    // count of 0 returns the envelope unchanged.
    auto rep = repeat_envelope(lin, 2);
    ASSERT_EQ(rep.size(), 4u);
    EXPECT_EQ(rep[1].x, 0.5f);
    EXPECT_EQ(rep[2].x, 0.5f);
    EXPECT_EQ(rep[2].y, 0);
    EXPECT_EQ(rep[3].x, 1);
    EXPECT_EQ(repeat_envelope(lin, 0), lin);
    EXPECT_TRUE(ramp_curve(false, false, 0).empty());
    EXPECT_TRUE(volume_ramp(false, false, 1).empty());
    EXPECT_EQ(volume_ramp(true, false, 0.5f).front().curve, CurveKind::ease_in_only());
}

TEST(Envelopes, note_frequency_and_volume) {
    Note n;
    n.pitch = 12;
    n.volume = 0.5f;
    // Pitch counts semitones from the base frequency, so 12 is one octave up: 440 * 2 = 880.
    // Without a curve the envelope is a single point.
    auto f = frequency_envelope(n, Tuning::standard(), 440, 0);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_FLOAT_EQ(f[0].y, 880);
    // The second argument scales the note's own volume: 0.5 * 2 = 1.
    auto v = volume_envelope(n, 2);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FLOAT_EQ(v[0].y, 1);
    n.edit_parts().volume_curve = {{0, 1, CurveKind::linear()}, {1, 0, CurveKind::linear()}};
    n.edit_parts().volume_repeat = 3;
    // Two curve points repeated three times.
    EXPECT_EQ(volume_envelope(n, 1).size(), 6u);
    n.edit_parts().volume_repeat = 4'000'000'000u; // the count is bounded, not allocated
    EXPECT_LE(volume_envelope(n, 1).size(), std::size_t{1} << 20);
}

TEST(SongLength, content_ends_through_motifs_and_subtracks) {
    auto doc = engine_test::document("# Songs\n\n## s\n@layer self\n@layer ghost\n\n## fixed\n@length 3\n@layer self\n\n"
                                     "# Layers\n\n## self\nsubtrack self 4\n\n## ghost\nmotif nowhere 8 sine\n");
    DocumentBank b{doc};
    const Layer* self = b.layer("self");
    const Layer* ghost = b.layer("ghost");
    std::vector<std::string> names;
    // The layer contains itself as a subtrack at beat 4. The walk has to end despite the cycle,
    // and the inner copy adds nothing beyond its start.
    EXPECT_EQ(layer_content_end_recursive(*doc, *self, names), 4);
    names.clear();
    // A motif that does not exist still counts up to the beat it is placed at, so the result is 8
    // and not 0.
    EXPECT_EQ(layer_content_end_recursive(*doc, *ghost, names), 8);
    std::vector<const Layer*> layers = {self, ghost};
    // Without a set length the song runs to the latest layer end, the larger of 4 and 8. An
    // explicit @length wins even when the layers run past it.
    EXPECT_EQ(song_length(*doc, *b.song("s"), layers), 8);
    EXPECT_EQ(song_length(*doc, *b.song("fixed"), layers), 3);
    // At 120 beats a minute 4 beats last 2 seconds, which is 2 * 44100 = 88200 frames. A negative
    // end gives frame 0 and does not wrap around in the unsigned result.
    EXPECT_EQ(song_end_frame(Tempo{120, 1, 0}, 4), 88200u);
    EXPECT_EQ(song_end_frame(Tempo{120, 1, 0}, -4), 0u);
}

TEST(Resolution, sounds_tables_waves_and_effects) {
    auto b = engine_test::bank("# Sounds\n\n## sine\nsaw 1\n\n"
                               "# Waves\n\n## triangle\n0 1\n\n"
                               "# Reverb\n\n## hall\nroom_size 0.8\n");
    EXPECT_EQ(resolve_sound(b, "sine")->harmonics[0].wave, "saw"); // the document's item before the built-in
    EXPECT_EQ(resolve_sound(b, "saw")->harmonics[0].wave, "saw");
    EXPECT_EQ(resolve_sound(b, "nothing").error().message(), "unknown sound 'nothing'");
    EXPECT_EQ(*resolve_table(b, "triangle"), std::vector<float>(256, 1.0f)); // the custom wave shadows the standard one
    EXPECT_EQ(resolve_table(b, "square").error().message(), "unknown wave 'square'");

    // The fourth value is the share of the cycle held at 1: 0.25 * 256 = 64 samples, indices 0 to
    // 63, with -1 from index 64. A share above 1 fills the whole table.
    std::vector<Harmonic> h = {{"", 1, 1, 0.25f}, {"", 1, 1, 1.5f}};
    auto tables = resolve_waves(b, h);
    ASSERT_TRUE(tables);
    EXPECT_EQ(std::count((*tables)[0].begin(), (*tables)[0].end(), 1.0f), 64);
    EXPECT_EQ((*tables)[0][63], 1.0f);
    EXPECT_EQ((*tables)[0][64], -1.0f);
    EXPECT_EQ(std::count((*tables)[1].begin(), (*tables)[1].end(), 1.0f), 256);

    // A synced delay of 1 beat at 120 beats a minute becomes an echo of 0.5 seconds, and the named
    // reverb becomes the document's preset. This has to happen before apply_effects, which passes
    // the signal through unchanged for both unresolved kinds.
    std::vector<Effect> chain = {effects::DelaySync{1, 0.4f, 0.3f}, effects::NamedReverb{"hall"}, effects::Lowpass{500}};
    auto resolved = apply_layer_effects(chain, Tempo{120, 1, 0}, b);
    ASSERT_TRUE(resolved);
    ASSERT_EQ(resolved->size(), 3u);
    EXPECT_EQ(std::get<effects::Echo>((*resolved)[0]), (effects::Echo{0.5f, 0.4f, 0.3f}));
    EXPECT_FLOAT_EQ(std::get<effects::Reverb>((*resolved)[1]).room_size, 0.8f);
    std::vector<Effect> missing = {effects::NamedReverb{"cave"}};
    EXPECT_EQ(apply_layer_effects(missing, Tempo{}, b).error().message(), "unknown reverb 'cave'");
}

TEST(Resolution, songs_clamp_their_tempo) {
    auto b = engine_test::bank("# Songs\n\n## slow\n@tempo 0\n@layer a\n\n## gap\n@layer a\n@layer nope\n\n"
                               "# Layers\n\n## a\nsine 0 0 2\n");
    auto s = resolve_song_layers(b, "slow");
    ASSERT_TRUE(s) << s.error().message();
    // A tempo of 0 is raised to 1, as no beat could be turned into a time at 0. The ramp length of
    // 2 matches the end of the only note, which starts at beat 0 and lasts 2.
    EXPECT_EQ(s->tempo.bpm, 1);
    EXPECT_EQ(s->tempo.ramp_length, 2);
    // One layer that is not found fails the whole song, even though the layer before it exists.
    EXPECT_EQ(resolve_song_layers(b, "gap").error().message(), "unknown layer 'nope'");
    EXPECT_EQ(resolve_song_layers(b, "none").error().message(), "unknown song 'none'");
}

TEST(Params, effective_values_and_bound_gains) {
    Params defaults = {{"a", 1}, {"b", 2}};
    Params overrides = {{"b", 5}, {"c", 7}};
    EXPECT_EQ(effective_params(defaults, overrides), (Params{{"a", 1}, {"b", 5}, {"c", 7}}));
    struct Case {
        VolumeBinding binding;
        float gain;
    };
    // The gain is the parameter's value times the binding's factor. For "b" the override 5 wins
    // over the default 2, so 5 * 0.5 = 2.5. A negative product, a parameter found in neither map
    // and a NaN factor all give 0.
    const Case cases[] = {{{"b", 0.5f}, 2.5f}, {{"a", -1}, 0}, {{"missing", 3}, 0}, {{"a", NAN}, 0}};
    for (const auto& c : cases) EXPECT_EQ(eval_volume_binding(c.binding, overrides, defaults), c.gain) << c.binding.param;
}

} // namespace
