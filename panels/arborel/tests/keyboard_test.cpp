/*
 * Checks how a key press turns into an action, which row that action leads to, and what it does to
 * the selection. The tests follow the path a key takes: action_for maps a key and its modifiers to
 * an Action, target and page_rows do the row arithmetic, and apply_action edits the Selection in
 * place and hands back an Outcome. Rows are passed as a flat list in display order, with the index
 * of the row the action refers to. Tree changes are only reported in the Outcome; the row lists
 * here are const and stay as they were. jump_to_typed keeps its state in the Typed value that goes
 * from one call to the next.
 */
#include "panels/arborel/keyboard.h"

#include <gtest/gtest.h>

namespace {

using arborel::Arrange;
using arborel::Change;
using arborel::IndexPath;
using arborel::Row;
using arborel::Selection;
namespace kb = arborel::hierarchy::keyboard;
using Kind = kb::Action::Kind;
using gui::Key;
using kb::Action;
using kb::Direction;

// Several entries can fit one chord, so their order decides: ctrl+shift+ArrowUp moves the cursor,
// while ctrl+shift+Home extends the selection. Some entries tolerate an extra modifier (shift+F2
// still renames), others do not (ctrl+Enter gives nothing).
TEST(KeyTable, FirstMatchingEntryWins) {
    struct Case {
        Key key;
        gui::Modifiers held;
        std::optional<Action> action;
    };
    const Case cases[] = {
        {Key::ArrowUp, {.shift = true, .alt = true}, Action{Kind::SwapUp}},
        {Key::ArrowUp, {.ctrl = true, .shift = true}, Action{Kind::Cursor, Direction::Up}},
        {Key::PageUp, {.ctrl = true}, std::nullopt},
        {Key::Home, {.ctrl = true, .shift = true}, Action{Kind::Extend, Direction::Home}},
        {Key::Home, {.ctrl = true}, Action{Kind::Cursor, Direction::Home}},
        {Key::ArrowDown, {.shift = true}, Action{Kind::Extend, Direction::Down}},
        {Key::ArrowDown, {}, Action{Kind::Move, Direction::Down}},
        {Key::ArrowRight, {.alt = true}, Action{Kind::Indent}},
        {Key::ArrowLeft, {}, Action{Kind::Collapse}},
        {Key::ArrowLeft, {.ctrl = true}, std::nullopt},
        {Key::Space, {.ctrl = true}, Action{Kind::Toggle}},
        {Key::Space, {}, std::nullopt},
        {Key::A, {.ctrl = true}, Action{Kind::SelectAll}},
        {Key::F2, {.shift = true}, Action{Kind::Rename}},
        {Key::Delete, {}, Action{Kind::Remove}},
        {Key::Enter, {}, Action{Kind::Activate}},
        {Key::Enter, {.ctrl = true}, std::nullopt},
    };
    // The cases have no names, so the numeric key is printed to tell which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(kb::action_for(c.key, c.held), c.action) << static_cast<int>(c.key);
}

// Targets stay within 0 to n - 1 and do not wrap: Up from row 0 stays at 0, and PageDown by 30
// from row 5 of 9 stops at 8.
TEST(KeyTable, MovementTargets) {
    struct Case {
        Direction d;
        // i is the starting row, n the number of rows, page the rows per page, and t the expected
        // row.
        std::size_t i, n, page, t;
    };
    const Case cases[] = {
        {Direction::Up, 0, 5, 1, 0},     {Direction::Up, 3, 5, 1, 2},     {Direction::Down, 4, 5, 1, 4},
        {Direction::PageUp, 2, 9, 3, 0}, {Direction::PageUp, 5, 9, 3, 2}, {Direction::PageDown, 5, 9, 30, 8},
        {Direction::Home, 5, 9, 1, 0},   {Direction::End, 1, 9, 1, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kb::target(c.d, c.i, c.n, c.page), c.t);
    // The result is the first argument divided by the second, rounded down but at least 1, so that
    // paging still moves: 100 / 24 gives 4, and 10 / 24 gives 0, raised to 1. A missing or zero
    // divisor gives 1 as well.
    EXPECT_EQ(kb::page_rows(200.0f, std::nullopt), 1u);
    EXPECT_EQ(kb::page_rows(200.0f, 0.0f), 1u);
    EXPECT_EQ(kb::page_rows(10.0f, 24.0f), 1u);
    EXPECT_EQ(kb::page_rows(100.0f, 24.0f), 4u);
}

// A tree of folders a (with a0, a1), file b, folder c (closed, 2 children).
std::vector<Row> sample_rows() {
    // The order is the display order, so a is at index 0, a0 at 1, a1 at 2, b at 3 and c at 4;
    // tests below pass these indices directly. c counts 2 children but lists none of them, because
    // it is closed.
    return {
        Row{{0}, "a", 2, true, true},  Row{{0, 0}, "a0", 0, true, false}, Row{{0, 1}, "a1", 0, true, true},
        Row{{1}, "b", 0, true, false}, Row{{2}, "c", 2, false, true},
    };
}

struct ActionCase {
    const char* name;
    std::optional<IndexPath> primary;
    // When set, this and not primary picks the row the action refers to.
    std::optional<IndexPath> cursor;
    Action action;
    Arrange arrange;
    std::optional<IndexPath> primary_after;
    std::vector<Change> changes;
    // Left out in most cases, which then also assert that nothing was opened, closed or renamed.
    std::optional<std::pair<IndexPath, bool>> set_open = std::nullopt;
    std::optional<IndexPath> rename = std::nullopt;
};

// The arrangement limits what may be reported: Locked refuses outdent and delete, MoveOnly allows
// both but refuses swaps, and Free allows swaps. A refused action must leave primary where it was
// and report no change.
TEST(Actions, Table) {
    const std::vector<Row> rows = sample_rows();
    using arborel::change::Move;
    using arborel::change::Remove;
    using arborel::change::Swap;
    // Outdenting a1 shows how paths are read: Move{{0, 1}, {}, 1} takes {0, 1} to the top level,
    // written as the empty path, at position 1, just after its parent at 0. Primary becomes {1},
    // the path the row will have after the change.
    const ActionCase cases[] = {
        {"down", IndexPath{0}, {}, {Kind::Move, Direction::Down}, Arrange::MoveOnly, IndexPath{0, 0}, {}},
        {"up on the first row stays",
         IndexPath{0},
         {},
         {Kind::Move, Direction::Up},
         Arrange::MoveOnly,
         IndexPath{0},
         {}},
        {"left closes an open node",
         IndexPath{0},
         {},
         {Kind::Collapse},
         Arrange::MoveOnly,
         IndexPath{0},
         {},
         std::pair{IndexPath{0}, false}},
        {"left on a child goes to the parent",
         IndexPath{0, 1},
         {},
         {Kind::Collapse},
         Arrange::MoveOnly,
         IndexPath{0},
         {}},
        {"left on a closed top-level row does nothing",
         IndexPath{2},
         {},
         {Kind::Collapse},
         Arrange::MoveOnly,
         IndexPath{2},
         {}},
        {"right opens a closed node",
         IndexPath{2},
         {},
         {Kind::Expand},
         Arrange::MoveOnly,
         IndexPath{2},
         {},
         std::pair{IndexPath{2}, true}},
        {"right on an open node goes to its first child",
         IndexPath{0},
         {},
         {Kind::Expand},
         Arrange::MoveOnly,
         IndexPath{0, 0},
         {}},
        {"right on a leaf does nothing",
         IndexPath{1},
         {},
         {Kind::Expand},
         Arrange::MoveOnly,
         IndexPath{1},
         {}},
        {"indent after a file does nothing",
         IndexPath{2},
         {},
         {Kind::Indent},
         Arrange::MoveOnly,
         IndexPath{2},
         {}},
        {"indent of a first child does nothing",
         IndexPath{0, 0},
         {},
         {Kind::Indent},
         Arrange::MoveOnly,
         IndexPath{0, 0},
         {}},
        {"outdent lands after the parent",
         IndexPath{0, 1},
         {},
         {Kind::Outdent},
         Arrange::MoveOnly,
         IndexPath{1},
         {Move{{0, 1}, {}, 1}}},
        {"outdent in a locked tree",
         IndexPath{0, 1},
         {},
         {Kind::Outdent},
         Arrange::Locked,
         IndexPath{0, 1},
         {}},
        {"swap needs a free tree", IndexPath{1}, {}, {Kind::SwapUp}, Arrange::MoveOnly, IndexPath{1}, {}},
        {"swap up", IndexPath{1}, {}, {Kind::SwapUp}, Arrange::Free, IndexPath{0}, {Swap{{1}, {0}}}},
        {"swap down on the last child",
         IndexPath{0, 1},
         {},
         {Kind::SwapDown},
         Arrange::Free,
         IndexPath{0, 1},
         {}},
        {"delete reports primary even when the cursor is elsewhere",
         IndexPath{1},
         IndexPath{0, 0},
         {Kind::Remove},
         Arrange::MoveOnly,
         IndexPath{1},
         {Remove{{1}}}},
        {"delete in a locked tree", IndexPath{1}, {}, {Kind::Remove}, Arrange::Locked, IndexPath{1}, {}},
        {"F2 renames the cursor row",
         IndexPath{1},
         IndexPath{0, 0},
         {Kind::Rename},
         Arrange::MoveOnly,
         IndexPath{1},
         {},
         std::nullopt,
         IndexPath{0, 0}},
    };
    for (const ActionCase& c : cases) {
        Selection s;
        s.primary = c.primary;
        s.cursor = c.cursor;
        // A case without a cursor must give a primary, since it is dereferenced here.
        const IndexPath reference = c.cursor ? *c.cursor : *c.primary;
        std::size_t i = 0;
        // The reference path has to be one of the sample rows, as the search ends only on a match.
        while (rows[i].path != reference)
            ++i;
        kb::Outcome out = kb::apply_action(s, rows, i, c.action, 1, {true, true, c.arrange});
        EXPECT_EQ(s.primary, c.primary_after) << c.name;
        EXPECT_EQ(out.set_open, c.set_open) << c.name;
        EXPECT_EQ(out.rename, c.rename) << c.name;
        EXPECT_EQ(out.changes, c.changes) << c.name;
    }
}

TEST(Actions, IndentIntoAFolderGoesLastAndSelectsTheNewPath) {
    // f is closed, so its 3 children are not in the list. The new position must therefore come
    // from the child count: the children hold 0 to 2, and x lands at {0, 3}.
    const std::vector<Row> rows = {Row{{0}, "f", 3, false, true}, Row{{1}, "x", 0, true, false}};
    Selection s;
    s.primary = IndexPath{1};
    kb::Outcome out = kb::apply_action(s, rows, 1, {Kind::Indent}, 1, {true, true, Arrange::MoveOnly});
    // An assertion that ends the test, so that changes[0] is not read from an empty list.
    ASSERT_EQ(out.changes.size(), 1u);
    EXPECT_EQ(out.changes[0], Change(arborel::change::Move{{1}, {0}, 3}));
    EXPECT_EQ(s.primary, (IndexPath{0, 3}));
}

TEST(Actions, SelectAllAndToggleNeedMultiSelect) {
    const std::vector<Row> rows = sample_rows();
    Selection s;
    s.primary = IndexPath{1};
    (void)kb::apply_action(s, rows, 3, {Kind::SelectAll}, 1, {false, true, Arrange::MoveOnly});
    // The first of the three settings is multi-select; while it is false, SelectAll adds no rows.
    EXPECT_TRUE(s.others.empty());
    (void)kb::apply_action(s, rows, 3, {Kind::SelectAll}, 1, {true, true, Arrange::MoveOnly});
    // The first row takes over as primary from {1}, and the other four of the five visible rows go
    // to others.
    EXPECT_EQ(s.primary, IndexPath{0});
    EXPECT_EQ(s.others.size(), 4u);

    Selection single;
    single.primary = IndexPath{0};
    // The cursor is put on a different row than primary, to show which of the two Toggle acts on.
    single.cursor = IndexPath{1};
    (void)kb::apply_action(single, rows, 3, {Kind::Toggle}, 1, {false, true, Arrange::MoveOnly});
    EXPECT_EQ(single.primary, IndexPath{1}) << "without multi-select command+Space selects the cursor row";
    EXPECT_TRUE(single.others.empty());
}

TEST(TypeToJump, RefinesOnTheRowAndMovesOnAfterAPause) {
    // Three names start with b, at rows 1, 2 and 3, so the result shows where a search began.
    const std::vector<Row> rows = {Row{{0}, "alpha"}, Row{{1}, "beta"}, Row{{2}, "bravo"}, Row{{3}, "best"}};
    // After a pause, "B" moves to the next row starting with b after the current one.
    kb::Jump first = kb::jump_to_typed(std::nullopt, "B", 10.0, rows, 1);
    EXPECT_EQ(first.row, 2u);
    // The typed text is kept in lower case, so "B" and "b" continue the same search.
    EXPECT_EQ(first.typed.text, "b");
    // "e" within a second refines on the current row: bravo does not match "be", best does.
    kb::Jump second = kb::jump_to_typed(first.typed, "e", 10.5, rows, 2);
    // Refining tests the current row first. Row 2, bravo, fails "be", and the search goes on to
    // row 3.
    EXPECT_EQ(second.row, 3u);
    EXPECT_EQ(second.typed.text, "be");
    // A refinement that still matches the current row keeps it.
    kb::Jump kept = kb::jump_to_typed(kb::Typed{"b", 10.0}, "e", 10.5, rows, 1);
    EXPECT_EQ(kept.row, 1u);
    // After a pause the same letter wraps around to the top.
    kb::Jump wrapped = kb::jump_to_typed(kb::Typed{"b", 10.0}, "b", 12.0, rows, 3);
    // The 2 seconds since the last key drop the old text, so "b" is a new search and not "bb". It
    // starts after row 3, wraps to alpha at 0 and stops at beta.
    EXPECT_EQ(wrapped.row, 1u);
    // No match changes nothing; no reference starts at the top.
    EXPECT_FALSE(kb::jump_to_typed(std::nullopt, "z", 1.0, rows, 0).row);
    // Without a current row, row 0 itself is tested first, not skipped.
    EXPECT_EQ(kb::jump_to_typed(std::nullopt, "a", 1.0, rows, std::nullopt).row, 0u);
}

} // namespace
