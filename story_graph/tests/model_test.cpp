// The story model: which alternatives one event may hold, and how calling and reverting move the
// state and re-check exactly the events that share an aspect.
#include <gtest/gtest.h>

#include "story_graph/braidline/braidline.h"

namespace {

using namespace braidline;

Change c(Aspect a, std::uint64_t from, std::uint64_t to) {
    return Change{a, {from, to}};
}

TEST(StoryModel, ambiguity_rules) {
    using Alts = std::vector<std::vector<Change>>;
    struct Case {
        Alts alternatives;
        std::optional<InvalidChangeError> error; // of the last one
    } cases[] = {
        {{{c(0, 0, 1), c(0, 0, 1)}}, InvalidChangeError::DuplicateAspect},
        {{{c(0, 0, 1)}, {c(0, 1, 0)}}, std::nullopt},
        {{{c(0, 0, 1)}, {c(0, 0, 2)}}, InvalidChangeError::ConflictingChanges},
        {{{c(0, 0, 1)}, {c(0, 1, 1)}}, InvalidChangeError::ConflictingChanges},
        {{{c(0, 0, 1), c(1, 0, 0)}, {c(0, 0, 1), c(1, 1, 1)}}, std::nullopt},
        {{{}, {c(0, 0, 1)}}, InvalidChangeError::ConflictingChanges},
    };
    for (const auto& k : cases) {
        BraidlineInfo info;
        info.add_aspect();
        info.add_aspect();
        auto edit = info.add_event();
        std::expected<void, InvalidChangeError> last;
        for (const auto& alt : k.alternatives) last = edit.add_change(alt);
        if (k.error) {
            ASSERT_FALSE(last);
            EXPECT_EQ(last.error(), *k.error);
            EXPECT_EQ(info.events[0].alternatives.size(), k.alternatives.size() - 1); // untouched
        } else {
            EXPECT_TRUE(last);
        }
    }
    EXPECT_EQ(to_string(InvalidChangeError::ConflictingChanges), "Conflicting changes might cause ambiguous behavior");
}

TEST(StoryModel, simulation_flags_and_neighbours) {
    BraidlineInfo info;
    Aspect x = info.add_aspect();
    Aspect y = info.add_aspect();
    info.add_event(); // 0: no alternatives
    ASSERT_TRUE(info.add_event().add_change({}));        // 1: one empty alternative
    ASSERT_TRUE(info.add_event().add_change({c(y, 1, 1)})); // 2: needs y = 1, made before its changer
    auto step = info.add_event();                           // 3: x 0 → 1, or x 1 → 2
    ASSERT_TRUE(step.add_change({c(x, 0, 1)}));
    ASSERT_TRUE(step.add_change({c(x, 1, 2)}));
    ASSERT_TRUE(info.add_event().add_change({c(x, 2, 2), c(y, 0, 1)})); // 4: needs x = 2, sets y

    auto state = BraidlineState::from_values(info, {0, 0});
    EXPECT_FALSE(state.callable.contains(0));
    EXPECT_FALSE(state.revertable.contains(0));
    EXPECT_TRUE(state.callable.contains(1) && state.revertable.contains(1));
    EXPECT_FALSE(state.callable.contains(2));
    EXPECT_TRUE(state.callable.contains(3));
    EXPECT_FALSE(state.callable.contains(4));

    call(info, state, 3);
    EXPECT_EQ(state.values, (std::vector<std::uint64_t>{1, 0}));
    call(info, state, 3); // x = 1: only the second alternative applies
    EXPECT_EQ(state.values, (std::vector<std::uint64_t>{2, 0}));
    EXPECT_TRUE(state.callable.contains(4));
    EXPECT_FALSE(state.callable.contains(3));
    call(info, state, 4);
    EXPECT_TRUE(state.callable.contains(2)); // made earlier than event 4, still re-checked
    revert(info, state, 4);
    EXPECT_EQ(state.values, (std::vector<std::uint64_t>{2, 0}));
    EXPECT_FALSE(state.callable.contains(2));
    revert(info, state, 3);
    EXPECT_EQ(state.values, (std::vector<std::uint64_t>{1, 0}));
}

} // namespace
