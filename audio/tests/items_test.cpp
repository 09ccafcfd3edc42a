/*
 * Checks the text form of snapshots, subtitles and reverb presets, and the compact types for
 * names, lists and optional values. The text tests parse a short source and compare either the
 * text written back, which shows sorting, clamping and number format, or the exact error with its
 * line number. The compact types are compared with the standard types they stand in for, including
 * when they are empty and after a copy is edited. The tests build their own values and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "audio/song/layer.h"
#include "audio/song/compact.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "audio/tests/test_util.h"

namespace {

using namespace sulvane;
using track_test::parse_error;
using track_test::round_trip;

TEST(Snapshots, values_in_name_order) {
    // A repeated name keeps its last value, so intensity is 0.8, and danger comes first by name
    // order, not source order.
    EXPECT_EQ(round_trip<Snapshot>("intensity 0.5\ndanger 1\nintensity 0.8"), "danger 1\nintensity 0.8\n");
    EXPECT_EQ(round_trip<Snapshot>("a 0.25\nb 1e3"), "a 0.25\nb 1000\n");
    // Blank lines count, so the number in the message matches the line in the source.
    EXPECT_EQ(parse_error<Snapshot>("a 1\n\nintensity"), "line 3: snapshot entry needs '<param> <value>'");
    EXPECT_EQ(parse_error<Snapshot>("a abc"), "line 1: invalid snapshot value 'abc'");
    // Everything after the name is taken as one value, so a surplus word makes the number invalid.
    EXPECT_EQ(parse_error<Snapshot>("a 1 2"), "line 1: invalid snapshot value '1 2'");
    // Written at the start of its line, the name would read back as a heading.
    EXPECT_EQ(parse_error<Snapshot>("a 1\n# 9"), "line 2: a snapshot entry's name cannot begin with '#': '#'");
    EXPECT_EQ(parse_error<Snapshot>("##x 9"), "line 1: a snapshot entry's name cannot begin with '#': '##x'");
}

TEST(Subtitles, sorted_by_beat_keeping_text) {
    // Entries on the same beat keep their source order: b stays before c at beat 8.
    EXPECT_EQ(round_trip<SubtitleTrack>("8 b\n0 a\n8 c"), "0 a\n8 b\n8 c\n");
    EXPECT_EQ(round_trip<SubtitleTrack>("4"), "4\n");
    // The blanks around the text are dropped but those inside it stay, and the beat is written in
    // its shortest form.
    EXPECT_EQ(round_trip<SubtitleTrack>("4.50  two  spaces "), "4.5 two  spaces\n");
    EXPECT_EQ(parse_error<SubtitleTrack>("0 a\n\nsoon x"), "line 3: invalid number for subtitle beat: 'soon'");
}

TEST(Reverbs, defaults_clamps_and_errors) {
    EXPECT_EQ(round_trip<ReverbPreset>(""), "room_size 0.5\ndecay 0.7\nmix 0.4\npredelay 0.01\n");
    // All four values stop at 0 from below, or in the case of room_size are kept as given when in
    // range, and mix stops at 1. The output order is fixed, whatever the source order.
    EXPECT_EQ(round_trip<ReverbPreset>("mix 1.5\ndecay -1\npredelay -0.2\nroom_size 0.25"),
              "room_size 0.25\ndecay 0\nmix 1\npredelay 0\n");
    // Predelay has no upper stop at 1.
    EXPECT_EQ(round_trip<ReverbPreset>("predelay 3"), "room_size 0.5\ndecay 0.7\nmix 0.4\npredelay 3\n");
    EXPECT_EQ(parse_error<ReverbPreset>("mix"), "line 1: invalid reverb value ''");
    EXPECT_EQ(parse_error<ReverbPreset>("mix 1\n\nsize 1"), "line 3: unknown reverb key 'size'");
    // The value is checked before the key, so an unknown key with a bad value reports the value.
    EXPECT_EQ(parse_error<ReverbPreset>("size x"), "line 1: invalid reverb value 'x'");
}

} // namespace

namespace {

// Equal texts are one object, whichever thread named them first, so equality is a pointer's; the
// empty name is the empty text.
TEST(NoteNames, equal_texts_are_one_object_across_threads) {
    const std::string long_text = "a sound name longer than the short-string buffer";
    Name here(long_text), there;
    // The thread is joined before `there` is read, so the two threads never touch it at once.
    std::thread([&] { there = Name(std::string_view(long_text)); }).join();
    EXPECT_EQ(&here.str(), &there.str());
    EXPECT_EQ(here, there);
    EXPECT_NE(Name("lead"), Name("lea"));
    EXPECT_EQ(Name("lead"), std::string_view("lead"));
    EXPECT_TRUE(Name().empty());
    EXPECT_EQ(Name(""), Name());
    Name cleared("x");
    cleared.clear();
    EXPECT_EQ(cleared, Name());
    EXPECT_LT(Name("a"), Name("b"));
}

// A slim list reads as the vector it stands for through every edit, and one emptied equals a list
// never filled.
TEST(NoteLists, edits_read_as_a_vector_and_emptied_lists_are_equal) {
    SlimVector<float> list;
    // A list that has held nothing has no storage, yet list() still gives an empty vector to read.
    EXPECT_EQ(list.data(), nullptr);
    EXPECT_EQ(list.list(), std::vector<float>{});
    list.push_back(1);
    list.insert(list.begin(), 0.5f);
    const std::vector<float> more{2, 3};
    list.insert(list.end(), more.begin(), more.end());
    EXPECT_EQ(list, (std::vector<float>{0.5f, 1, 2, 3}));
    // The end of the range is exclusive: this removes 1 and 2 from {0.5, 1, 2, 3}.
    list.erase(list.begin() + 1, list.begin() + 3);
    EXPECT_EQ(list, (std::vector<float>{0.5f, 3}));
    SlimVector<float> copy = list;
    copy[0] = 9;
    EXPECT_EQ(list[0], 0.5f) << "a copy holds its own items";
    list.pop_back();
    list.erase(list.begin());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list, SlimVector<float>{});
    // Clearing through the vector reference bypasses the slim list's own methods, and the list
    // must still equal one never filled.
    std::vector<float>& edited = copy;
    edited.clear();
    EXPECT_EQ(copy, SlimVector<float>{});
    copy.resize(2);
    EXPECT_EQ(copy, (std::vector<float>{0, 0}));
    copy.push_back(5);
    EXPECT_EQ(copy.erase_if([](float v) { return v == 0; }), 2u);
    EXPECT_EQ(copy, (std::vector<float>{5}));
    EXPECT_EQ(copy.at(0), 5);
    EXPECT_THROW((void)copy.at(1), std::out_of_range);
    copy.erase_if([](float) { return true; });
    EXPECT_EQ(copy.data(), nullptr) << "an emptied list holds no storage";
}

// A slim optional reads, compares and copies as std::optional does, and a copy holds its own value.
TEST(NoteLists, slim_optionals_read_and_copy_as_optionals) {
    SlimOptional<std::string> name;
    EXPECT_FALSE(name);
    EXPECT_EQ(name, std::nullopt);
    EXPECT_EQ(name, std::optional<std::string>{});
    // Comparing an empty optional with a value gives false and does not throw, unlike value()
    // below.
    EXPECT_FALSE(name == "just");
    EXPECT_EQ(name.value_or("equal"), "equal");
    EXPECT_THROW((void)name.value(), std::bad_optional_access);
    name = "just";
    EXPECT_EQ(name, "just");
    EXPECT_EQ(name, std::optional<std::string>("just"));
    EXPECT_NE(name, SlimOptional<std::string>{});
    SlimOptional<std::string> copy = name;
    *copy += "ly";
    EXPECT_EQ(*name, "just") << "a copy holds its own value";
    EXPECT_EQ(std::optional<std::string>(copy), std::optional<std::string>("justly"));
    copy = name;
    EXPECT_EQ(copy, name);
    copy.reset();
    EXPECT_EQ(copy, SlimOptional<std::string>{});
}

} // namespace
