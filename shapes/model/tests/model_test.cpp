/*
 * Exercises the shapes model in memory: point removal and index remapping, the words for caps and
 * joins, equality, error messages, and the containers the model is built on. The removal tests
 * read one small document through the fixture, edit it, then look at paths, frames and anchors,
 * which refer to points by index or by name and so have to change together. The container tests
 * apply the same steps to a standard container and compare the two after the changes.
 */
#include <gtest/gtest.h>

#include "shapes/model/shapes.h"
#include "shapes/model/tests/read_fixture.h"

namespace {

using namespace game_shapes;

using shapes_test::read;

// Points a, b and c get the indexes 0, 1 and 2. Only b and c carry an anchor. P ends a line on b,
// Q uses b as a control point, R avoids b, and closed names no point at all. The frame lists c
// before a, so an offset's place in the frame differs from its point's index.
constexpr std::string_view three_points = "# Points\n"
                                          "a 0 0\nb right-1 2\nc 3 bottom\n"
                                          "# Paths\n"
                                          "## P\ndraw M a L b L c\n"
                                          "## R\ndraw M a L c\n"
                                          "## Q\ndraw M a Q b c\n"
                                          "## closed\ndraw Z\n"
                                          "# Animations\n"
                                          "## walk\n### 0\nduration 1\nc 5 bottom-1\na 1 1\nb right 0\n";

// Removing b maps a from 0 to 0 and c from 2 to 1, so R's Line{2} has to become Line{1}. Anything
// that stores an index must pass through the same mapping, or it would point at the wrong point.
TEST(ShapeModel, removing_a_point_drops_the_paths_through_it_and_renumbers_the_rest) {
    Shapes shapes = read(three_points);
    const std::size_t b = *shapes.point_index("b");
    // Index b appears twice and 99 is past the end: a duplicate must not remove a second point,
    // and an index out of range is ignored.
    shapes.remove_points(std::vector<std::size_t>{b, b, 99});

    ASSERT_EQ(shapes.paths.size(), 2u); // P and Q (b is Q's control point) are gone
    EXPECT_EQ(shapes.paths[0].name, "R");
    EXPECT_EQ(shapes.paths[0].commands,
              (std::vector<Command>{Command{Command::Move{0}}, Command{Command::Line{1}}}));
    EXPECT_EQ(shapes.paths[1].name, "closed");

    const Frame& frame = shapes.animations.find("walk")->frames[0];
    // The frame held offsets for c, a and b; only b's goes, and the other two stay in the order
    // they had.
    ASSERT_EQ(frame.offsets.size(), 2u);
    EXPECT_EQ(frame.offsets.at(0).first, 1u); // c, now index 1, keeps its first place
    EXPECT_EQ(frame.offsets.at(1).first, 0u);

    EXPECT_EQ(shapes.point_index("c"), 1u);
    EXPECT_EQ(shapes.point_index("b"), std::nullopt);
    // Anchors are looked up by name, so they need no renumbering, but a removed point's entry has
    // to go with it.
    EXPECT_FALSE(shapes.anchors.contains("b"));
    EXPECT_TRUE(shapes.anchors.contains("c"));
}

TEST(ShapeModel, removing_every_point_keeps_only_paths_that_name_none) {
    Shapes shapes = read(three_points);
    shapes.remove_points(std::vector<std::size_t>{0, 1, 2});
    ASSERT_EQ(shapes.paths.size(), 1u);
    EXPECT_EQ(shapes.paths[0].name, "closed");
    EXPECT_TRUE(shapes.base_points().empty());
    EXPECT_TRUE(shapes.anchors.empty());
    // The animation and its frame outlive their points; only the offsets disappear.
    EXPECT_TRUE(shapes.animations.find("walk")->frames[0].offsets.empty());
}

TEST(ShapeModel, removing_nothing_changes_nothing) {
    const Shapes before = read(three_points);
    Shapes after = before;
    after.remove_points({});
    EXPECT_EQ(after.to_string(), before.to_string());
}

// The map is indexed by old index and holds the new one: 0 becomes 2, 1 is removed and 2 becomes
// 0. Cubic{0, 2, 0} therefore turns into Cubic{2, 0, 2}. One operand that is removed, or past the
// map's three entries, makes the whole command fail.
TEST(ShapeModel, remap_fails_for_an_operand_beyond_or_missing_from_the_map) {
    const std::vector<std::optional<std::size_t>> map{2, std::nullopt, 0};
    EXPECT_EQ((Command{Command::Cubic{0, 2, 0}}.remap(map)), (Command{Command::Cubic{2, 0, 2}}));
    EXPECT_EQ((Command{Command::Quad{1, 0}}.remap(map)), std::nullopt);
    EXPECT_EQ(Command{Command::Line{3}}.remap(map), std::nullopt);
    // Close has no operand to look up, so even an empty map succeeds.
    EXPECT_EQ(Command{Command::Close{}}.remap({}), Command{Command::Close{}});
}

TEST(ShapeModel, cap_and_join_words_are_exact) {
    EXPECT_EQ(parse_line_cap("round"), LineCap::Round);
    EXPECT_EQ(parse_line_cap("square"), LineCap::Square);
    EXPECT_EQ(parse_line_join("bevel"), LineJoin::Bevel);
    // Matching neither folds case nor trims blanks. "bevel" is a valid word, but for joins, just
    // as "butt" below is one for caps only.
    for (std::string_view bad : {"Round", "", " butt", "bevel"}) EXPECT_FALSE(parse_line_cap(bad)) << bad;
    for (std::string_view bad : {"Miter", "", "butt"}) EXPECT_FALSE(parse_line_join(bad)) << bad;
    EXPECT_EQ(parse_line_cap("Round").error().text, "Round");
    EXPECT_EQ(to_string(LineJoin::Miter), "miter");
}

// Offsets remember insertion order, yet equality ignores it: a gets keys 0, 1 and b gets 1, 0, and
// they still compare equal.
TEST(ShapeModel, frames_compare_as_maps_and_durations_as_f32) {
    Frame a, b;
    a.offsets.insert_or_assign(0, {1, 2});
    a.offsets.insert_or_assign(1, {3, 4});
    b.offsets.insert_or_assign(1, {3, 4});
    b.offsets.insert_or_assign(0, {1, 2});
    EXPECT_EQ(a, b);
    // The offsets are equal, so only the duration can tell the frames apart: NaN is unequal to
    // itself under float comparison.
    a.duration = b.duration = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(a, b);
}

// Messages are compared whole, punctuation included. The import row shows nesting: the wrapped
// error keeps its own text and gains the prefix "import 'i.shapes': ".
TEST(ShapeModel, error_texts) {
    const auto parse = section_format::ParseError::outside_section("x");
    const struct {
        Error error;
        std::string_view text;
    } cases[] = {
        {Error::Kind{Error::Parse{parse}}, "failed to parse shapes: line outside any section: x"},
        {Error::Kind{Error::RootUnreadable{"r.shapes"}}, "root file 'r.shapes' could not be loaded"},
        {Error::Kind{Error::NotUtf8{"r.shapes"}}, "file 'r.shapes' is not valid UTF-8 text"},
        {Error::import("i.shapes", Error::Kind{Error::NoPoints{}}),
         "import 'i.shapes': no points defined (expected a '# Points' section)"},
        {Error::Kind{Error::UnknownPoint{"P", "q"}}, "unknown point 'q' referenced in 'P'"},
        {Error::Kind{Error::AnchorMismatch{"walk", "b"}},
         "override of 'b' in 'walk' anchors to a different edge than the point does"},
        {Error::Kind{Error::NoDrawCommands{"P"}}, "path 'P' has no draw commands"},
        {Error::Kind{Error::FrameOutOfSequence{"walk", "2"}},
         "animation 'walk' frame '2' is out of sequence (frames must be 0,1,2,\u2026)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

} // namespace

namespace {

// Names on both sides of the inline limit keep their bytes, their terminator and their order
// through copies, moves and swaps.
TEST(ShapeName, keeps_its_text_inline_and_on_the_heap) {
    // Lengths 14, 15 and 16 straddle the inline limit. The last text is built with an explicit
    // length of 10, because its embedded NUL would otherwise end it after three characters; a Name
    // must likewise go by length and not stop at NUL.
    const std::string texts[] = {"", "a", std::string(14, 'x'), std::string(15, 'y'), std::string(16, 'z'),
                                 "stroke64ce9da5a12", std::string("nul\0inside", 10)};
    for (const std::string& text : texts) {
        const game_shapes::Name name(text);
        EXPECT_EQ(name.view(), text);
        EXPECT_EQ(name.size(), text.size());
        EXPECT_EQ(name.c_str()[text.size()], '\0');
        game_shapes::Name copy = name;
        game_shapes::Name moved = std::move(copy);
        EXPECT_EQ(moved, name);
        // A moved-from Name must be empty, which is more than the standard library promises for
        // its own strings.
        EXPECT_TRUE(copy.empty());
        game_shapes::Name other("other name beyond fifteen");
        // The other name has 25 characters and lives on the heap, so swapping it with the short
        // texts mixes both kinds of storage.
        other.swap(moved);
        EXPECT_EQ(other.view(), text);
        EXPECT_EQ(moved.view(), "other name beyond fifteen");
        moved = other;
        const game_shapes::Name& same = moved;
        // Self-assignment through a reference: releasing the old text before copying would destroy
        // the source.
        moved = same;
        EXPECT_EQ(moved.view(), text);
        EXPECT_EQ(fmt::format("{}", moved), text);
    }
    EXPECT_LT(game_shapes::Name("a"), game_shapes::Name("b"));
    // Order follows the characters and not the length or the storage: twenty a's on the heap still
    // sort before an inline "b".
    EXPECT_LT(game_shapes::Name(std::string(20, 'a')), game_shapes::Name("b"));
}

} // namespace

namespace {

// A path's steps past the four it holds inline move to the heap and back through copies, moves,
// erasing and pushing one of its own steps.
TEST(ShapeCommands, grow_past_the_inline_room_and_keep_their_order) {
    using game_shapes::Command;
    base::InlineList<Command, 4> steps;
    std::vector<Command> expected;
    for (game_shapes::PointIndex i = 0; i < 8; ++i) {
        steps.push_back({Command::Line{i}});
        expected.push_back({Command::Line{i}});
        // Checked after each push, so the step from four to five elements, where the storage
        // changes, is covered along with both sides of it.
        EXPECT_EQ(steps, expected) << i;
        base::InlineList<Command, 4> copy = steps;
        EXPECT_EQ(copy, expected);
        base::InlineList<Command, 4> moved = std::move(copy);
        EXPECT_EQ(moved, expected);
        EXPECT_TRUE(copy.empty());
        // The list just emptied by the move is assigned to again, so a moved-from list has to stay
        // usable.
        copy = moved;
        moved = std::move(copy);
        EXPECT_EQ(moved, expected);
    }
    // The argument refers into the list's own storage. Growth has to take the value before that
    // storage is released, or the new last step would be read from freed memory.
    steps.push_back(steps.front()); // a step of its own, while it grows past eight
    expected.push_back(expected.front());
    EXPECT_EQ(steps, expected);
    steps.erase(steps.begin() + 2);
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(steps, expected);
    base::InlineList<Command, 4> small{{Command::Move{1}}, {Command::Close{}}};
    // A short inline list takes over eight steps, which need the heap; the assignment to steps
    // below goes the opposite way.
    small = steps;
    EXPECT_EQ(small, expected);
    steps = base::InlineList<Command, 4>{{Command::Move{1}}};
    EXPECT_EQ(steps, (std::vector<Command>{{Command::Move{1}}}));
}

} // namespace

// Past one page of entries, lookups, order, removal and splicing give what a plain list of pairs
// gives, and a copy with one value changed still shares every block but that value's.
TEST(ShapeOrderedMap, a_large_map_keeps_its_order_and_a_changed_copy_shares_the_rest) {
    using Map = game_shapes::OrderedMap<std::string, int>;
    using Entries = std::vector<std::pair<std::string, int>>;
    Map map;
    Entries model;
    for (int i = 0; i < 10000; ++i) {
        map.insert_or_assign(fmt::format("k{}", i), i);
        model.emplace_back(fmt::format("k{}", i), i);
    }
    // Assigning to an existing key returns its index and leaves the entry in place, so k5000 stays
    // at 5000.
    EXPECT_EQ(map.insert_or_assign("k5000", -1), 5000u);
    model[5000].second = -1;
    EXPECT_EQ(map.entries(), model);
    EXPECT_EQ(map.index_of(std::string_view("k9999")), 9999u);
    EXPECT_FALSE(map.contains(std::string_view("k10000")));

    Map copy = map;
    copy.value_at(7000) = 1;
    EXPECT_EQ(map.at(7000).second, 7000) << "the original keeps its value";
    std::size_t shared = 0;
    // Each comparison adds 0 or 1, so the sum counts the indexes whose shared run reaches past
    // them. With 10000 entries and one block of 64 separated by the write at 7000, 9936 remain
    // shared.
    for (std::size_t i = 0; i < map.size(); ++i) shared += map.shared_span(i, copy).second > i;
    EXPECT_EQ(shared, map.size() - 64) << "only the changed value's block is its own";

    model[7000].second = 1;
    // retain keeps what its predicate accepts while erase_if drops it, hence the opposite
    // conditions.
    copy.retain([](const auto& entry) { return entry.second % 3 != 0; });
    std::erase_if(model, [](const auto& entry) { return entry.second % 3 == 0; });
    const Entries with{{"new", 1}, {"other", 2}};
    copy.splice(100, 2, with);
    model.erase(model.begin() + 100, model.begin() + 102);
    model.insert(model.begin() + 100, with.begin(), with.end());
    EXPECT_EQ(copy.entries(), model);
    // The indexes sit around the splice at 100 and around 4096. Of the 10000 entries 6666 remain,
    // so all of them exist.
    for (std::size_t i : {0u, 99u, 100u, 101u, 4095u, 4096u}) EXPECT_EQ(copy.index_of(model[i].first), i);
    EXPECT_EQ(map.size(), 10000u) << "the original is as it was";
}
