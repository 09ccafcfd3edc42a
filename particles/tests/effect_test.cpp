// The .particle reader, its fall-backs and the canonical writer.
#include "particles/effect.h"

#include "documents/tests/hinted_edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace simple_particles::effect;

// Checks the effect text format from both sides: what the parser makes of a text and what the
// writer prints. Most tests build the expected effect by hand, often as a small change to the
// defaults, and compare it with the parsed one by printed text, by value or by both. The string
// below is the canonical text of a default effect and is compared exactly, so a changed default,
// key order or blank line shows up in the first test. The last test sends edits through a document
// helper to check undo steps against the same printed text.
const char* const empty_text = "texture \n"
                               "blend alpha\n"
                               "max_particles 256\n"
                               "loop true\n"
                               "duration 1\n"
                               "\n# emit\n"
                               "rate 0\n"
                               "shape point\n"
                               "\n# life\n"
                               "lifetime 1 1\n"
                               "speed 0 0\n"
                               "gravity 0 0 0\n"
                               "drag 0\n"
                               "\n# size\n"
                               "curve 0:0.2\n"
                               "\n# color\n"
                               "gradient 0:#ffffffff\n"
                               "\n# spin\n"
                               "rate 0 0\n";

TEST(ParticleEffectText, empty_and_non_utf8_input_give_the_defaults) {
    EXPECT_EQ(ParticleEffect::parse("").text(), empty_text);
    // The bytes ff fe are not valid UTF-8, and the fall-back covers the whole input: the readable
    // line before them is dropped too, so the texture stays empty instead of becoming x. The load
    // still succeeds.
    auto loaded = ParticleEffect::load("texture x\n\xff\xfe", std::nullopt);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, ParticleEffect{});
    // Storing goes through the same canonical form as text(), down to the space after an empty
    // texture name.
    EXPECT_EQ(loaded->store(), empty_text);
}

// Whole effects whose canonical text reads back to the same effect and the same text.
TEST(ParticleEffectText, canonical_texts_round_trip_exactly) {
    // The first text carries the lines a default effect leaves out (sheet, rate_distance, burst)
    // and the largest 64-bit and 32-bit counts, so a detour through a narrower or floating type
    // would change the digits. Its curve has a key at -0 and a NaN value, which must print as they
    // were read.
    const char* const texts[] = {
        "texture fire smoke\n"
        "sheet 4 2\n"
        "blend additive\n"
        "max_particles 18446744073709551615\n"
        "loop false\n"
        "duration 0.25\n"
        "\n# emit\n"
        "rate 80\n"
        "rate_distance 3.5\n"
        "burst 4294967295\n"
        "shape cone\n"
        "radius 0.1\n"
        "angle 28\n"
        "\n# life\n"
        "lifetime 0.6 1\n"
        "speed 2 3.5\n"
        "gravity 0 -2 0.000001\n"
        "drag 0.1\n"
        "\n# size\n"
        "curve -0:0.3 0.5:NaN 1:0\n"
        "\n# color\n"
        "gradient 0:#ffd966ff 1:#ff4d1a00\n"
        "\n# spin\n"
        "rate -2 2\n",
        // Each remaining shape with its parameter lines; huge and infinite numbers without exponents.
        "texture circle\nblend alpha\nmax_particles 1\nloop true\nduration inf\n\n# emit\nrate "
        "100000000000000000000\nshape box\nbox_size 1 2 3\n\n# life\nlifetime 0 -inf\nspeed 0 0\ngravity 0 0 "
        "0\ndrag 0\n\n# size\ncurve 0:1\n\n# color\ngradient 0:#00000000\n\n# spin\nrate 0 0\n",
    };
    for (const char* text : texts) {
        ParticleEffect e = ParticleEffect::parse(text);
        // Text is compared here and not the effect, because the NaN in the first curve makes that
        // effect unequal even to itself.
        EXPECT_EQ(e.text(), text);
    }
    // One row per alternative of the shape variant, with the exact parameter lines it prints. A
    // new shape needs a row here and a word in the shape_words test.
    const std::pair<EmitterShape, const char*> shapes[] = {
        {Point{}, "shape point\n"},
        {Sphere{1.5f}, "shape sphere\nradius 1.5\n"},
        {Hemisphere{2}, "shape hemisphere\nradius 2\n"},
        {Cone{0.5f, 90}, "shape cone\nradius 0.5\nangle 90\n"},
        {Box{{1, 2, 3}}, "shape box\nbox_size 1 2 3\n"},
        {Disc{1}, "shape disc\nradius 1\n"},
        {Ring{3}, "shape ring\nradius 3\n"},
        {Line{8}, "shape line\nlength 8\n"},
        {Rect{{2, 0.5f}}, "shape rect\nrect_size 2 0.5\n"},
    };
    for (const auto& [shape, lines] : shapes) {
        ParticleEffect e;
        e.shape = shape;
        std::string text = e.text();
        // The search text is anchored on both sides, by the rate line before the shape and the
        // life heading after it. A surplus parameter line, or a rate_distance or burst line
        // printed at its default, therefore fails as surely as a missing one.
        EXPECT_NE(text.find(std::string("rate 0\n") + lines + "\n# life"), std::string::npos) << text;
        EXPECT_EQ(ParticleEffect::parse(text), e) << lines;
    }
}

TEST(ParticleEffectText, writing_normalises_what_cannot_be_kept) {
    ParticleEffect e;
    // A zero sheet is written as it stands and corrected on reading, where each 0 becomes 1. The
    // negative rate_distance goes the other way: the writer leaves the line out, so it reads back
    // as 0.
    e.sheet = {0, 0};
    e.rate_distance = -1;
    // Traced by channel: 2.0 is clamped to ff and -1 to 00. In the second stop 0.501960814 * 255
    // is 128, or 80 in hex, and 0.0019608 * 255 is just above 0.5, so it rounds up to 01.
    e.color = Gradient{{{0.0f, Rgba{0.5f, 2.0f, -1.0f, std::nanf("")}}, {1.0f, Rgba{0.501960814f, 0.0019608f, 1, 1}}}};
    std::string text = e.text();
    EXPECT_NE(text.find("sheet 0 0\n"), std::string::npos);
    EXPECT_EQ(text.find("rate_distance"), std::string::npos);
    // 0.5 * 255 = 127.5 rounds away from zero; NaN becomes 0.
    EXPECT_NE(text.find("gradient 0:#80ff0000 1:#8001ffff\n"), std::string::npos) << text;
    ParticleEffect back = ParticleEffect::parse(text);
    EXPECT_EQ(back.sheet, (std::array<std::uint32_t, 2>{1, 1}));
    EXPECT_EQ(back.rate_distance, 0.0f);
    // The loss happens once: 0.5 comes back as 128 / 255, which prints as 80 again, so further
    // round trips change nothing.
    EXPECT_EQ(back.color.stops[1].second[0], 128.0f / 255.0f);
}

// One row per reading rule: the text and how the effect differs from the defaults.
struct ReadCase {
    const char* text;
    // Turns a default effect into the expected one. An empty body says that the text must leave
    // the defaults untouched.
    std::function<void(ParticleEffect&)> expect;
};

TEST(ParticleEffectText, reading_rules_and_fall_backs) {
    // What a bad value does depends on the key. A bad max_particles keeps the default, and
    // 18446744073709551616 is bad because it is one above the 64-bit maximum; a bad sheet entry
    // becomes 1, as 4294967296 does. A repeated key takes its last value. A shape line starts with
    // fresh parameters, so a radius before it is lost. The keys radius and angle act only on a
    // shape that has them, while length, box_size and rect_size switch to their own shape, even
    // from a sphere.
    const ReadCase cases[] = {
        {"texture     ", [](ParticleEffect&) {}},
        {"texture  my tex  name \r\n", [](ParticleEffect& e) { e.texture = "my tex  name"; }},
        {"\xc2\xa0texture a\xc2\xa0", [](ParticleEffect& e) { e.texture = "a"; }},
        {"texture\ta", [](ParticleEffect&) {}},
        {"loop yes", [](ParticleEffect& e) { e.looping = false; }},
        {"loop TRUE", [](ParticleEffect& e) { e.looping = false; }},
        {"loop true", [](ParticleEffect& e) { e.looping = true; }},
        {"blend Additive", [](ParticleEffect& e) { e.blend = BlendMode::Alpha; }},
        {"blend additive", [](ParticleEffect& e) { e.blend = BlendMode::Additive; }},
        {"sheet 0 3", [](ParticleEffect& e) { e.sheet = {1, 3}; }},
        {"sheet 4", [](ParticleEffect& e) { e.sheet = {4, 1}; }},
        {"sheet a b", [](ParticleEffect& e) { e.sheet = {1, 1}; }},
        {"sheet +2 4294967296", [](ParticleEffect& e) { e.sheet = {2, 1}; }},
        {"max_particles -5", [](ParticleEffect&) {}},
        {"max_particles 12x", [](ParticleEffect&) {}},
        {"max_particles +12", [](ParticleEffect& e) { e.max_particles = 12; }},
        {"max_particles 18446744073709551616", [](ParticleEffect&) {}},
        {"duration soon", [](ParticleEffect& e) { e.duration = 1; }},
        {"duration 2\nduration 3", [](ParticleEffect& e) { e.duration = 3; }},
        {"duration -INFINITY", [](ParticleEffect& e) { e.duration = -std::numeric_limits<float>::infinity(); }},
        {"# emit\nrate 1 2", [](ParticleEffect& e) { e.rate = 0; }},
        {"# emit\nrate +1e2", [](ParticleEffect& e) { e.rate = 100; }},
        {"# emit\nburst -1", [](ParticleEffect& e) { e.burst = 0; }},
        {"# emit\nshape blob", [](ParticleEffect& e) { e.shape = Point{}; }},
        {"# emit\nshape cone", [](ParticleEffect& e) { e.shape = Cone{0, 25}; }},
        {"# emit\nradius 2\nshape sphere", [](ParticleEffect& e) { e.shape = Sphere{0}; }},
        {"# emit\nshape sphere\nradius 2", [](ParticleEffect& e) { e.shape = Sphere{2}; }},
        {"# emit\nshape ring\nradius x", [](ParticleEffect& e) { e.shape = Ring{0}; }},
        {"# emit\nradius 2", [](ParticleEffect&) {}},
        {"# emit\nshape disc\nangle 4", [](ParticleEffect& e) { e.shape = Disc{0}; }},
        {"# emit\nshape cone\nangle 4\nradius 1", [](ParticleEffect& e) { e.shape = Cone{1, 4}; }},
        {"# emit\nshape cone\nangle x", [](ParticleEffect& e) { e.shape = Cone{0, 0}; }},
        {"# emit\nshape sphere\nlength 3", [](ParticleEffect& e) { e.shape = Line{3}; }},
        {"# emit\nbox_size 1 x", [](ParticleEffect& e) { e.shape = Box{{1, 0, 0}}; }},
        {"# emit\nrect_size 5 6 7", [](ParticleEffect& e) { e.shape = Rect{{5, 6}}; }},
        {"# life\nlifetime 2", [](ParticleEffect& e) { e.lifetime = {2, 2}; }},
        {"# life\nlifetime x 3", [](ParticleEffect& e) { e.lifetime = {0, 3}; }},
        {"# life\nspeed 1 y", [](ParticleEffect& e) { e.speed = {1, 1}; }},
        {"# life\ngravity 1 2", [](ParticleEffect& e) { e.gravity = {1, 2, 0}; }},
        {"# life\ndrag nan", [](ParticleEffect& e) { e.drag = std::nanf(""); }},
        {"# spin\nrate 3", [](ParticleEffect& e) { e.spin = {3, 3}; }},
        {"# size\ncurve bad", [](ParticleEffect& e) { e.size = Curve{{{0, 1}}}; }},
        {"# color\ngradient bad", [](ParticleEffect& e) { e.color = Gradient{{{0, Rgba{1, 1, 1, 1}}}}; }},
        // Sections: top-level keys elsewhere are ignored, deeper headings keep the section.
        {"# life\ntexture a\nduration 5", [](ParticleEffect&) {}},
        {"## deep\ntexture a", [](ParticleEffect& e) { e.texture = "a"; }},
        {"# emit\n## more\nrate 5", [](ParticleEffect& e) { e.rate = 5; }},
        {"# emit\n#\ntexture a\nrate 5", [](ParticleEffect& e) { e.texture = "a"; }},
        {"# Emit\nrate 5", [](ParticleEffect&) {}},
        {"# emit\n### skipped\n# life\ndrag 2", [](ParticleEffect& e) { e.drag = 2; }},
        {"#emit\nrate 5\n#\n  # life #\ndrag 2", [](ParticleEffect& e) { e.rate = 5; }},
        {"# life\n# size\ncurve 1:2 0:1 bad 0.5", [](ParticleEffect& e) { e.size = Curve{{{0, 1}, {1, 2}}}; }},
    };
    for (const ReadCase& c : cases) {
        // Starting from the defaults means that a row also fails when its text disturbs a field it
        // does not mention.
        ParticleEffect expected;
        c.expect(expected);
        ParticleEffect got = ParticleEffect::parse(c.text);
        EXPECT_EQ(got.text(), expected.text()) << "input: " << c.text;
        if (std::isnan(expected.drag)) continue; // NaN never compares equal; the text did
        EXPECT_EQ(got, expected) << "input: " << c.text;
    }
}

TEST(ParticleEffectText, curve_and_gradient_tokens) {
    // Four tokens are dropped without harming their neighbours: two have no colon, one has nothing
    // before it and one nothing after it. The two good ones are sorted by position, although the
    // text gives 1 before 0.
    EXPECT_EQ(Curve::parse("1:2 0:1 bad 0.5 :3 4:").keys, (Curve{{{0, 1}, {1, 2}}}.keys));
    // Total order: -0 before +0, NaN after everything, equal t in text order.
    Curve c = Curve::parse("nan:1 0:2 -0:3 0:4 -inf:5");
    ASSERT_EQ(c.keys.size(), 5u);
    EXPECT_EQ(c.keys[0].second, 5);
    EXPECT_EQ(c.keys[1].second, 3);
    EXPECT_EQ(c.keys[2].second, 2);
    EXPECT_EQ(c.keys[3].second, 4);
    EXPECT_EQ(c.keys[4].second, 1);
    // A curve is not left without keys: an empty list becomes the constant 1.
    EXPECT_EQ(Curve::from_keys({}).keys, (Curve{{{0, 1}}}.keys));
    EXPECT_EQ(Curve::linear(0.3f, 0).text(), "0:0.3 1:0");

    // Three of six tokens survive. The hash is optional, six digits imply full alpha and eight
    // carry their own; four or seven digits, or a position that is not a number, drop the token.
    Gradient g = Gradient::parse("1:102030 0.5:#FFfF0080 0:#abcd 0.2:#1234567 x:#ffffff 0:ff000001");
    ASSERT_EQ(g.stops.size(), 3u);
    EXPECT_EQ(g.stops[0].first, 0.0f);
    EXPECT_EQ(g.stops[0].second, (Rgba{1, 0, 0, 1.0f / 255.0f}));
    EXPECT_EQ(g.stops[1].second, (Rgba{1, 1, 0, 128.0f / 255.0f}));
    EXPECT_EQ(g.stops[2].second, (Rgba{16.0f / 255.0f, 32.0f / 255.0f, 48.0f / 255.0f, 1}));
    // Printing settles the spelling: hash present, lower case, alpha written out even when it is
    // ff.
    EXPECT_EQ(g.text(), "0:#ff000001 0.5:#ffff0080 1:#102030ff");
    EXPECT_EQ(Gradient::parse("").stops, (Gradient{{{0, Rgba{1, 1, 1, 1}}}}.stops));
}

TEST(ParticleEffectText, shape_words) {
    EXPECT_EQ(parse_shape("cone"), EmitterShape(Cone{0, 25}));
    EXPECT_EQ(parse_shape("rect"), EmitterShape(Rect{}));
    // Shape words are case sensitive, and an unknown or empty word gives a point.
    EXPECT_EQ(parse_shape("Sphere"), EmitterShape(Point{}));
    EXPECT_EQ(parse_shape(""), EmitterShape(Point{}));
    for (std::string_view w : {"point", "sphere", "hemisphere", "cone", "box", "disc", "ring", "line", "rect"}) {
        // For the nine known words, shape_word undoes parse_shape. A word missing from either side
        // would come back as another one.
        EXPECT_EQ(shape_word(parse_shape(w)), w);
    }
}

} // namespace

namespace {

// Edits of every part of an effect, committed through a document as whole comparisons and as
// edits that say where they lie: one undo step exactly when the text changed, and undo and redo
// give back every text on the way.
TEST(EffectSteps, EditsInStepsGiveEveryTextBack) {
    ParticleEffect start;
    // Twelve keys at 0, 1/12 and so on up to 11/12. All lie below 1, so the key added later at 1.0
    // belongs at the end and the order by position holds.
    for (int i = 0; i < 12; ++i)
        start.size.keys.emplace_back(float(i) / 12, float(i));
    start.color.stops = {{0.0f, Rgba{1, 0, 0, 1}}, {0.5f, Rgba{0, 1, 0, 1}}, {1.0f, Rgba{0, 0, 1, 1}}};
    // The rows build on each other. The first two numbers in braces fit the size keys left alone
    // before and after the change, the next two the colour stops, and the flag is set where
    // another field changes. Removing key 2 says 2 and 10 because the row before it raised the
    // count to 13. Reordering or inserting rows means working these numbers out again.
    const std::vector<pellock::testing::HintedEdit<ParticleEffect>> edits{
        {"a size key", {5, 6, 3, 0, false}, [](ParticleEffect& e) { e.size.keys[5].second = 40; }},
        {"0 to -0", {0, 11, 3, 0, false}, [](ParticleEffect& e) { e.size.keys[0].first = -0.0f; }},
        {"a key added",
         {12, 0, 3, 0, false},
         [](ParticleEffect& e) { e.size.keys.emplace_back(1.0f, 2.0f); }},
        {"a key removed",
         {2, 10, 3, 0, false},
         [](ParticleEffect& e) { e.size.keys.erase(e.size.keys.begin() + 2); }},
        {"a colour stop", {12, 0, 1, 1, false}, [](ParticleEffect& e) { e.color.stops[1].second[2] = 0.5f; }},
        // Below what a byte of colour shows: the same text, no step.
        {"an unseen colour change",
         {12, 0, 1, 1, false},
         [](ParticleEffect& e) { e.color.stops[1].second[2] += 0.0001f; }},
        {"the texture", {12, 0, 3, 0, true}, [](ParticleEffect& e) { e.texture = "spark.png"; }},
        {"the shape", {12, 0, 3, 0, true}, [](ParticleEffect& e) { e.shape = Cone{}; }},
        {"the spin and a key",
         {0, 0, 3, 0, true},
         [](ParticleEffect& e) {
             e.spin = {1, 2};
             // Key 7 changes together with the spin, and the row claims no key as kept on either
             // side, a looser hint than the edit would allow.
             e.size.keys[7].second = -1;
         }},
    };
    // The printed text decides what counts as a step. Going from 0 to -0 compares equal as a float
    // but prints differently, so it is one; blue going from 0.5 to 0.5001 gives 127.5 and 127.53,
    // both byte 128, so it is not.
    pellock::testing::expect_hinted_edits_match_whole(start, edits);
}

} // namespace
