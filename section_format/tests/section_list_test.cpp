/*
 * Checks SectionList on its own, without parsing a whole document: printing, building from blocks,
 * renaming, finding name collisions and merging. These are the steps of an import: collisions
 * gives the map that apply_renames takes, and merge_first_wins then moves in the items whose names
 * are free. Most tests use notes, built with note() and compared by name through names(), while
 * Scene shows a type that takes over content from a dropped item.
 */
#include "section_format/section.h"

#include <gtest/gtest.h>

#include "section_format/tests/fixture.h"

namespace section_format::testing {
namespace {

Named<Note> note(std::string name, std::vector<std::string> body = {},
                 std::optional<std::filesystem::path> origin = std::nullopt) {
    return Named<Note>{std::move(name), Note{std::move(body)}, std::move(origin)};
}

std::vector<std::string> names(const SectionList<Note>& list) {
    std::vector<std::string> out;
    for (const auto& item : list.items) out.push_back(item.name);
    return out;
}

// An empty list prints nothing, not even its title. serialize adds to the buffer and does not
// replace it, which is why out is cleared between the cases.
TEST(SectionList, prints_title_free_lines_and_items) {
    SectionList<Note> empty;
    std::string out;
    empty.serialize(out);
    EXPECT_EQ(out, "");

    SectionList<Note> free_only{{"p", "q"}, {}};
    out.clear();
    free_only.serialize(out);
    EXPECT_EQ(out, "# Notes\n\np\nq\n");

    SectionList<Note> items{{}, {note("a", {"1", "2"}), note("b", {"x"})}};
    out.clear();
    items.serialize(out);
    EXPECT_EQ(out, "# Notes\n\n## a\n1\n2\n\n## b\nx\n");

    SectionList<Note> both{{"p", "q"}, {note("a", {"1"})}};
    out = "x";
    both.serialize(out); // a one-byte buffer always gets a line end
    EXPECT_EQ(out, "x\n# Notes\n\np\nq\n\n## a\n1\n");
}

TEST(SectionList, from_blocks_keeps_order_and_makes_errors_absolute) {
    // Two blocks with the same name are both kept: building the list does not remove duplicates,
    // that happens only to items coming in through a merge.
    auto list = SectionList<Note>::from_blocks({Instance{"a", {"1"}, {}, 3}, Instance{"a", {"2"}, {}, 6}});
    ASSERT_TRUE(list);
    EXPECT_EQ(names(*list), (std::vector<std::string>{"a", "a"}));
    EXPECT_FALSE(list->items[0].origin);

    auto bad = SectionList<Note>::from_blocks({Instance{"a", {"ok"}, {}, 3}, Instance{"b", {"ok", "bad"}, {}, 40}});
    ASSERT_FALSE(bad);
    // The block's number is that of its first body line, so an error in the second line of the
    // block at 40 is reported as 40 + 1 = 41.
    EXPECT_EQ(bad.error().message(), "line 41: bad line");
}

TEST(SectionList, renames_names_once_and_rewrites_references) {
    SectionList<Note> list{{}, {note("piano", {"ref organ"}), note("organ", {"ref piano", "ref drums"}), note("x")}};
    // The two entries form a chain on purpose. Followed twice, piano would become lib::organ as
    // well and both items would share a name; looked up once, piano becomes organ and the old
    // organ moves out of its way. References go through the same map, so each still points to the
    // item it meant.
    list.apply_renames(Renames{{"piano", "organ"}, {"organ", "lib::organ"}});
    // A mapped name is not looked up again.
    EXPECT_EQ(names(list), (std::vector<std::string>{"organ", "lib::organ", "x"}));
    EXPECT_EQ(list.items[0].value.body, (std::vector<std::string>{"ref lib::organ"}));
    EXPECT_EQ(list.items[1].value.body, (std::vector<std::string>{"ref organ", "ref drums"}));

    SectionList<Note> same = list;
    same.apply_renames({});
    EXPECT_EQ(names(same), names(list));
}

TEST(SectionList, collisions_map_taken_names_to_qualified_ones) {
    SectionList<Note> present{{}, {note("piano"), note("Organ")}};
    SectionList<Note> imported{{}, {note("piano"), note("organ"), note("piano")}};
    Renames renames = present.collisions(imported, "lib");
    ASSERT_EQ(renames.size(), 1u); // case matters; a repeated name is entered once
    EXPECT_EQ(renames.at("piano"), "lib::piano");
    // A name that is free gets no entry, so it keeps its plain form even when an alias is given.
    EXPECT_TRUE(present.collisions(SectionList<Note>{{}, {note("zither")}}, "lib").empty());
}

TEST(SectionList, merge_first_wins_appends_free_names_and_drops_the_rest) {
    SectionList<Note> list{{"own"}, {note("a", {"mine"}, "/origin/a")}};
    SectionList<Note> imported{{"theirs"}, {note("a", {"imported"}), note("x", {"1"}, "/lib"), note("x", {"2"}), note("A")}};
    // Names are compared with those merged so far and not only with the original ones, so the
    // second x is dropped in favour of the first. "A" differs from "a" and is added. Free lines
    // are not compared; they are simply appended.
    list.merge_first_wins(std::move(imported));
    EXPECT_EQ(list.lines, (std::vector<std::string>{"own", "theirs"}));
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "x", "A"}));
    EXPECT_EQ(list.items[0].value.body, (std::vector<std::string>{"mine"}));
    EXPECT_EQ(list.items[0].origin, std::filesystem::path("/origin/a"));
    EXPECT_EQ(list.items[1].value.body, (std::vector<std::string>{"1"}));
    EXPECT_EQ(list.items[1].origin, std::filesystem::path("/lib"));
}

TEST(SectionList, merge_onto_sees_the_dropped_item) {
    SectionList<Scene> list{{}, {Named<Scene>{"s", Scene{{"a"}}, std::nullopt}}};
    SectionList<Scene> imported{{}, {Named<Scene>{"s", Scene{{"b"}}, "/lib"}, Named<Scene>{"t", Scene{{"c"}}, "/lib"}}};
    list.merge_first_wins(std::move(imported));
    ASSERT_EQ(list.items.size(), 2u);
    // The dropped scene's object is added to the one that stays, unlike with notes, where the body
    // of a dropped item is lost. The kept scene remains the document's own and gets no origin.
    EXPECT_EQ(list.items[0].value.objects, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(list.items[0].origin);
}

// The hash index used for long lists must give exactly what the scan gives.
TEST(SectionList, long_lists_merge_and_collide_like_short_ones) {
    // The stride sets which names appear. With 3, only multiples of 3 below 150 occur and they
    // repeat after 50 items; with 7, the first 150 names all differ. The tag and index in the body
    // show which list an item came from and at which place.
    auto build = [](std::size_t count, std::size_t stride, std::string_view tag) {
        SectionList<Note> list;
        for (std::size_t i = 0; i < count; ++i)
            list.items.push_back(note("n" + std::to_string((i * stride) % 150), {std::string(tag) + std::to_string(i)}));
        return list;
    };
    // At 3 and 40 items no name repeats within a list; at 200 both lists contain duplicates.
    for (std::size_t count : {3u, 40u, 200u}) {
        SectionList<Note> present = build(count, 3, "p");
        SectionList<Note> imported = build(count, 7, "i");
        // Expected result by a plain scan.
        const std::vector<std::string> present_names = names(present);
        // Starts with all present names, repeated ones included, because a merge leaves the items
        // that are already there alone.
        std::vector<std::string> expected_names = present_names;
        std::vector<std::string> expected_bodies;
        for (const auto& item : present.items) expected_bodies.push_back(item.value.body[0]);
        std::size_t expected_collisions = 0;
        std::vector<std::string> seen_imported;
        for (const auto& item : imported.items) {
            bool in_present =
                std::find(present_names.begin(), present_names.end(), item.name) != present_names.end();
            // collisions returns a map, so a name that is imported twice must count once.
            bool counted = std::find(seen_imported.begin(), seen_imported.end(), item.name) != seen_imported.end();
            if (in_present && !counted) ++expected_collisions;
            seen_imported.push_back(item.name);
            // Searches the growing list and not present_names, so the second of two equal imported
            // names is dropped too.
            if (std::find(expected_names.begin(), expected_names.end(), item.name) == expected_names.end()) {
                expected_names.push_back(item.name);
                expected_bodies.push_back(item.value.body[0]);
            }
        }
        // Has to come before the merge, which adds the imported names to present and moves the
        // imported list away.
        EXPECT_EQ(present.collisions(imported, "q").size(), expected_collisions) << count;
        present.merge_first_wins(std::move(imported));
        EXPECT_EQ(names(present), expected_names) << count;
        std::vector<std::string> bodies;
        for (const auto& item : present.items) bodies.push_back(item.value.body[0]);
        EXPECT_EQ(bodies, expected_bodies) << count;
    }
}

} // namespace
} // namespace section_format::testing
