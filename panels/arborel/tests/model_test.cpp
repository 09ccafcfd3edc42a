/*
 * Checks the tree's rules on index paths: where a row may be moved or swapped, which kind of drop
 * a pointer position stands for, and which Change a drop turns into. Two pieces of state that last
 * over several calls are covered too. A Payload can be taken once, in the frame of its release,
 * and the two-click removal lives in an optional Armed that the caller owns and passes to every
 * call.
 */
#include "panels/arborel/model.h"

#include <gtest/gtest.h>

namespace {

using arborel::IndexPath;

// A row may not move into itself or anything below it, but may move into its own parent. A swap is
// refused when either path contains the other, so {1, 0} may move into {1} but not swap with it.
TEST(Paths, MoveIntoAndSwapRules) {
    struct Case {
        IndexPath a, b;
        bool move_into, swap;
    };
    // The empty path is the top level: {1} may move into it, but it cannot be swapped, as it
    // contains every row.
    const Case cases[] = {
        {{1}, {1}, false, false},   {{1}, {1, 0}, false, false},  {{1, 0}, {1}, true, false},
        {{1}, {2, 0}, true, true},  {{0, 1}, {0, 2}, true, true}, {{1}, {}, true, false},
        {{0, 3}, {0}, true, false}, {{1}, {1, 2}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(arborel::can_move_into(c.a, c.b), c.move_into)
            << ::testing::PrintToString(c.a) << " " << ::testing::PrintToString(c.b);
        EXPECT_EQ(arborel::can_swap(c.a, c.b), c.swap)
            << ::testing::PrintToString(c.a) << " " << ::testing::PrintToString(c.b);
    }
}

TEST(Drops, KindFollowsThePointerAndTheArrangement) {
    const gui::Rect header{{10, 100}, {200, 120}}; // band: y 114..120
    struct Case {
        std::optional<ImVec2> pointer;
        arborel::Arrange arrange;
        arborel::DropKind kind;
    };
    using arborel::Arrange;
    using arborel::DropKind;
    // With Free, the low band inside the header means Into and anything else Swap: y 117 falls in
    // the band, 105 above it, and x 5 lies left of the header's edge at 10. A missing pointer also
    // gives Swap. MoveOnly gives Into wherever the pointer is, and Locked gives None.
    const Case cases[] = {
        {ImVec2{50, 117}, Arrange::Free, DropKind::Into},
        {ImVec2{50, 105}, Arrange::Free, DropKind::Swap},
        {ImVec2{50, 117}, Arrange::MoveOnly, DropKind::Into},
        {ImVec2{50, 105}, Arrange::MoveOnly, DropKind::Into},
        {ImVec2{5, 117}, Arrange::Free, DropKind::Swap},
        {ImVec2{201, 117}, Arrange::MoveOnly, DropKind::Into},
        {std::nullopt, Arrange::Free, DropKind::Swap},
        {ImVec2{50, 117}, Arrange::Locked, DropKind::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arborel::row_drop_kind(header, c.pointer, c.arrange), c.kind)
            << (c.pointer ? c.pointer->x : -1) << "," << (c.pointer ? c.pointer->y : -1);
}

TEST(Drops, ValidityAndChanges) {
    using arborel::DropKind;
    // Into a node that takes children, not into one that does not, never into the own subtree.
    EXPECT_TRUE(arborel::row_drop_valid(DropKind::Into, IndexPath{0}, IndexPath{1}, true));
    EXPECT_FALSE(arborel::row_drop_valid(DropKind::Into, IndexPath{0}, IndexPath{1}, false));
    EXPECT_FALSE(arborel::row_drop_valid(DropKind::Into, IndexPath{1}, IndexPath{1, 2}, true));
    EXPECT_FALSE(arborel::row_drop_valid(DropKind::Swap, IndexPath{1}, IndexPath{1, 2}, true));
    // The last argument, whether the target takes children, does not matter to a swap, which puts
    // nothing inside the target.
    EXPECT_TRUE(arborel::row_drop_valid(DropKind::Swap, IndexPath{0}, IndexPath{1}, false));

    // The 5 becomes the position in the Move; a Swap leaves it unused.
    EXPECT_EQ(arborel::row_drop_change(DropKind::Into, IndexPath{0}, IndexPath{2}, 5),
              arborel::Change(arborel::change::Move{{0}, {2}, 5}));
    EXPECT_EQ(arborel::row_drop_change(DropKind::Swap, IndexPath{0}, IndexPath{2}, 5),
              arborel::Change(arborel::change::Swap{{0}, {2}}));

    // Gaps: the top level always takes; a file's object list never does; never inside the payload.
    EXPECT_TRUE(arborel::gap_valid(IndexPath{3, 1}, IndexPath{}, false));
    EXPECT_FALSE(arborel::gap_valid(IndexPath{0}, IndexPath{2}, false));
    EXPECT_TRUE(arborel::gap_valid(IndexPath{0}, IndexPath{2}, true));
    EXPECT_FALSE(arborel::gap_valid(IndexPath{2}, IndexPath{2, 0}, true));
}

TEST(Drops, TheFirstTargetInTheReleaseFrameTakesThePayload) {
    arborel::Payload payload{1, {0}, 0, false};
    EXPECT_FALSE(payload.take(7)) << "not released yet";
    payload.released_at = 7;
    // A try in the wrong frame must not use the payload up, as the next line still takes it.
    EXPECT_FALSE(payload.take(8));
    EXPECT_TRUE(payload.take(7));
    EXPECT_FALSE(payload.take(7)) << "a later overlapping target receives nothing";
}

TEST(Removal, TwoClicksOnOneButtonWithinTheTimeout) {
    struct Step {
        ImGuiID button;
        double now;
        std::uint64_t pass;
        bool command;
        // nullopt means the click only armed the button. A value means the removal is confirmed,
        // and true that the contents are kept.
        std::optional<bool> expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Time counts from the latest arming, with a limit of 1.5. In the late case the click at 1.6
    // arms again, and the one at 2.0 comes 0.4 later and confirms. In the last case button 2 takes
    // the arming at 0.5, so button 1 only arms again at 0.7.
    const Case cases[] = {
        {"confirm", {{1, 0.0, 1, false, std::nullopt}, {1, 1.0, 5, false, false}}},
        {"keep contents with ctrl at the second click",
         {{1, 0.0, 1, false, std::nullopt}, {1, 1.0, 5, true, true}}},
        {"ctrl at the first click counts for nothing",
         {{1, 0.0, 1, true, std::nullopt}, {1, 1.0, 5, false, false}}},
        {"too late re-arms, a third click confirms",
         {{1, 0.0, 1, false, std::nullopt}, {1, 1.6, 5, false, std::nullopt}, {1, 2.0, 9, false, false}}},
        {"another button takes the arming",
         {{1, 0.0, 1, false, std::nullopt},
          {2, 0.5, 3, false, std::nullopt},
          {1, 0.7, 4, false, std::nullopt}}},
    };
    for (const Case& c : cases) {
        // Shared by the steps of one case and new for the next, so no arming leaks between cases.
        std::optional<arborel::Armed> armed;
        for (const Step& s : c.steps)
            EXPECT_EQ(arborel::removal_click(armed, s.button, s.now, s.pass, 1.5, s.command), s.expected)
                << c.name;
    }
}

TEST(Removal, AClickInALaterFrameDisarms) {
    std::optional<arborel::Armed> armed;
    (void)arborel::removal_click(armed, 1, 0.0, 4, 1.5, false);
    arborel::disarm_on_click(armed, 4, true);
    EXPECT_TRUE(armed) << "the arming click itself does not disarm";
    arborel::disarm_on_click(armed, 5, false);
    EXPECT_TRUE(armed);
    arborel::disarm_on_click(armed, 6, true);
    EXPECT_FALSE(armed);
    // 0.2 is well within the timeout, so only the disarming can explain the missing confirmation.
    EXPECT_EQ(arborel::removal_click(armed, 1, 0.2, 7, 1.5, false), std::nullopt)
        << "armed again, not confirmed";
}

} // namespace
