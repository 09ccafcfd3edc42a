#include <gtest/gtest.h>

#include "audio/song/layer.h"
#include "audio/tests/test_util.h"
#include "audio/track/track_sections.h"

namespace {

using namespace sulvane;
using track_test::lines_of;
using track_test::parse_error;
using track_test::round_trip;

TEST(Layers, round_trips) {
    struct Case {
        const char* body;
        const char* written;
    };
    const Case cases[] = {
        {"", ""},
        {"@volume 0.8 @pan -0.25", "@volume 0.8 @pan -0.25\n"},
        {"@mute", ""},
        {"@mute on", "@mute true\n"},
        {"@solo yes", "@solo true\n"},
        {"@volume param intensity", "@volume param intensity\n"},
        {"@volume param intensity 0.5", "@volume param intensity 0.5\n"},
        {"@volume 0.5 loud", "@volume 0.5\n"},
        {"@volume 0.3\n@volume param intensity", "@volume param intensity\n"},
        {"@volume param intensity\n@volume 0.3", "@volume 0.3\n"},
        {"@loop 8", "@loop 8\n"},
        {"@loop 8 skip 0", "@loop 8\n"},
        {"@loop 16 skip 4", "@loop 16 skip 4\n"},
        {"@root 440", ""},
        {"@root 432 @tuning just", "@tuning just @root 432\n"},
        {"@effect lowpass 800\n@effect echo 0.25 0.5 0.3\n@effect lowpass 800",
         "@effect lowpass 800 @effect echo 0.25 0.5 0.3 @effect lowpass 800\n"},
        {"p 4 60 1 \"a\"\np 0 62 1\np 4 64 1 \"b\"", "p 0 62 1\np 4 60 1 \"a\"\np 4 64 1 \"b\"\n"},
        {"subtrack d 0\nmotif m 2 bass\n  note 1 skip\n  trim 0 4\np 0 60 1\n@pan 1",
         "@pan 1\np 0 60 1\nmotif m 2 bass\n  note 1 skip\n  trim 0 4\nsubtrack d 0\n"},
        {"p 0 60 1\n@volume 0.5\n  pitch 0 0, 0.5 3, 1 0", "@volume 0.5\np 0 60 1\n  pitch 0 0, 0.5 3, 1 0 linear\n"},
        {"subtrack d 0 kit\n  note 0 volume 0.5", "subtrack d 0 kit\n  note 0 volume 0.5\n"},
        {"  @mute true", "@mute true\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(round_trip<Layer>(c.body), c.written) << c.body;
}

TEST(Layers, errors_carry_the_body_line_twice) {
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"@x", "line 1: line 1: unknown layer directive 'x'"},
        {"@Volume 1", "line 1: line 1: unknown layer directive 'Volume'"},
        {"@volume", "line 1: line 1: @volume needs a value or 'param <name>'"},
        {"@volume param", "line 1: line 1: @volume param needs a parameter name"},
        {"@volume x", "line 1: line 1: invalid number for volume: 'x'"},
        {"@volume param p x", "line 1: line 1: invalid number for volume scale: 'x'"},
        {"@pan 0.5 left", "line 1: line 1: invalid number for pan: '0.5 left'"},
        {"@root x", "line 1: line 1: invalid number for root: 'x'"},
        {"@mute maybe", "line 1: line 1: invalid bool for mute: 'maybe'"},
        {"@solo 2", "line 1: line 1: invalid bool for solo: '2'"},
        {"@loop", "line 1: line 1: loop needs a length"},
        {"@loop x", "line 1: line 1: invalid number for loop: 'x'"},
        {"@loop 8 again", "line 1: line 1: unexpected loop token 'again'"},
        {"@loop 8 skip", "line 1: line 1: loop skip needs a value"},
        {"@loop 8 skip x", "line 1: line 1: invalid number for skip: 'x'"},
        {"@loop 8 skip 2 3", "line 1: line 1: extra tokens after loop skip"},
        {"@effect", "line 1: line 1: effect needs a type"},
        {"motif m 0 s\n  pitch 0 0", "line 2: indented pitch/volume curve without a preceding note"},
        {"p 0 60 1\n  note 0 skip", "line 2: indented override without a preceding motif or subtrack instance"},
        {"  volume 0 1", "line 1: indented pitch/volume curve without a preceding note"},
        {"  note 0 skip", "line 1: indented override without a preceding motif or subtrack instance"},
        {"\np 0 60 1\n\n  pitch", "line 4: line 4: note curve needs points"},
        {"motif m 0 s\n  note", "line 2: line 2: note override needs an index"},
        {"p 0 x 1", "line 1: line 1: invalid number for pitch: 'x'"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error<Layer>(c.body), c.message) << c.body;
}

TEST(Layers, a_layer_error_shows_the_document_line_first) {
    auto doc = TrackDocument::parse_with("# Layers\n\n## a\np 0 60 1\n\n## b\n\np 0 60 1\n@pan 1\n@x\n", false);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), "line 10: line 3: unknown layer directive 'x'");
}

TEST(Layers, block_name_becomes_the_layer_name) {
    auto doc = TrackDocument::parse_with("# Layers\n\n## lead\np 0 60 1\n", false);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->sections.layers.items.at(0).value.name, "lead");
}

// A song holds a layer per line of music: only layers with a bound level, a loop, placed layers,
// effects or a tuning keep a block for them, and renaming in a layer without one makes none.
TEST(Layers, only_layers_that_carry_parts_hold_a_block) {
    struct Case {
        const char* body;
        bool held;
    };
    for (const Case& c : {Case{"p 0 60 1\nmotif riff 0 p", false}, Case{"@volume 0.5 @pan 0.2 @root 432 @mute true", false},
                          Case{"@volume param p 2\n@volume 0.5", false}, Case{"@volume param p 2", true},
                          Case{"@loop 4", true}, Case{"@effect echo 0.3 0.4 0.3", true}, Case{"@tuning just", true},
                          Case{"subtrack drums 8", true}}) {
        auto layer = Layer::parse(lines_of(c.body));
        ASSERT_TRUE(layer) << c.body;
        layer->rename_references(section_format::Renames{{"just", "b::just"}, {"p", "b::p"}});
        EXPECT_EQ(layer->held_parts.held(), c.held) << c.body;
    }
}

TEST(Layers, renames_every_item_reference) {
    auto layer = Layer::parse(lines_of("@tuning lead @effect reverb lead\nlead 0 60 1\nmotif lead 0 lead tuning lead\n"
                                       "subtrack lead 1 lead tuning lead\n@volume param lead"));
    ASSERT_TRUE(layer);
    layer->name = "lead";
    layer->rename_references(section_format::Renames{{"lead", "b::lead"}});
    std::string out;
    layer->serialize(out);
    EXPECT_EQ(layer->name, "b::lead");
    EXPECT_EQ(out, "@volume param lead @tuning b::lead @effect reverb b::lead\nb::lead 0 60 1\n"
                   "motif b::lead 0 b::lead tuning b::lead\nsubtrack b::lead 1 b::lead tuning b::lead\n");
}

TEST(Layers, a_preset_reverb_naming_no_preset_is_left_out_so_the_file_reads_back) {
    auto layer = Layer::parse(lines_of("@effect echo 0.3 0.4 0.3\np 0 60 1\n"));
    ASSERT_TRUE(layer);
    auto& effects = layer->edit_parts().effects;
    effects.insert(effects.begin(), effects::NamedReverb{});
    std::string out;
    layer->serialize(out);
    EXPECT_EQ(out, "@effect echo 0.3 0.4 0.3\np 0 60 1\n");
    EXPECT_TRUE(Layer::parse(lines_of(out)));
}

TEST(Motifs, round_trips_and_errors) {
    EXPECT_EQ(round_trip<Motif>(""), "");
    EXPECT_EQ(round_trip<Motif>("2 60 1\n0 62 1 glide 2\n1 64 1"), "2 60 1\n0 62 1 glide 2\n1 64 1\n");
    EXPECT_EQ(round_trip<Motif>("0 60 1\n  pitch 0 0, 0.5 2, 1 0\n  volume 0 1, 0.5 0, 1 1\n1 60 1\n"),
              "0 60 1\n  pitch 0 0, 0.5 2, 1 0 linear\n  volume 0 1, 0.5 0, 1 1\n1 60 1\n");
    EXPECT_EQ(parse_error<Motif>("  pitch 0 0"), "line 1: indented curve without a preceding motif note");
    EXPECT_EQ(parse_error<Motif>("0 60 1\n  0 60 1"), "line 2: indented motif line must be a 'pitch'/'volume' curve");
    EXPECT_EQ(parse_error<Motif>("0 60 1\n  @x"), "line 2: indented motif line must be a 'pitch'/'volume' curve");
    EXPECT_EQ(parse_error<Motif>("\n@x"), "line 2: line 2: invalid number for start: '@x'");
}

TEST(Motifs, curve_lines_attach_to_the_last_note) {
    auto motif = Motif::parse(lines_of("0 60 1\n1 60 1\n  volume 0 1, 1 0.5 linear, 1 1"));
    ASSERT_TRUE(motif);
    EXPECT_TRUE(motif->notes[0].parts().volume_curve.empty());
    EXPECT_EQ(motif->notes[1].parts().volume_curve.size(), 3u);
}

} // namespace

#include "audio/song/extent.h"

namespace {

TEST(Extent, numbers_that_would_make_a_render_unbounded_are_refused) {
    using namespace sulvane;
    const Tempo tempo{120, 1, 16};
    auto frames_of = [&](const char* body) -> std::string {
        auto layer = Layer::parse(track_test::lines_of(body));
        if (!layer) return layer.error().message();
        layer->name = "l";
        auto f = layer_frames(*layer, tempo);
        return f ? std::to_string(*f) : f.error().message();
    };
    EXPECT_EQ(frames_of("p 0 60 4"), "88200");
    EXPECT_EQ(frames_of("@loop 8"), "352800");
    EXPECT_EQ(frames_of("p -8 60 1"), "0");
    EXPECT_EQ(frames_of("@loop 1e12"),
              "layer 'l' would need 44099999819366400 frames, more than the 952560000 a render may hold");
    EXPECT_EQ(frames_of("p 1e9 60 1"),
              "layer 'l' would need 22050000000000 frames, more than the 952560000 a render may hold");
    EXPECT_EQ(frame_at(1e300), UINT64_MAX);
    EXPECT_EQ(frame_at(std::nan("")), 0u);
}

} // namespace
