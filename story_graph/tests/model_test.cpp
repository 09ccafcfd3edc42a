// The story model: which alternatives one event may hold, and how calling and reverting move the
// state and re-check exactly the events that share an aspect.
#include <gtest/gtest.h>

#include <random>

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

// Many alternatives at once are checked with bit sets: the same first refusal as adding them one
// by one, and the same model when accepted, with alternatives already in this event and others.
TEST(StoryModel, many_alternatives_at_once_match_one_by_one) {
    std::mt19937 random(7);
    int accepted = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::vector<Change>> alternatives;
        std::size_t count = 20 + random() % 80;
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<Change> alt;
            // Mostly a value of aspect 0 that no other alternative uses, which keeps long lists apart.
            if (random() % 128 != 0) alt.push_back(c(0, i, i + 1000));
            std::vector<Aspect> others{1, 2, 3, 4, 5};
            std::shuffle(others.begin(), others.end(), random);
            for (std::size_t k = 0, n = random() % 4; k < n; ++k)
                alt.push_back(c(others[k], random() % 3, random() % 3));
            if (!alt.empty() && random() % 64 == 0) alt.push_back(alt.front()); // an aspect twice
            std::shuffle(alt.begin(), alt.end(), random);
            alternatives.push_back(std::move(alt));
        }
        auto build = [&](bool at_once) {
            BraidlineInfo info;
            for (int a = 0; a < 6; ++a)
                info.add_aspect();
            (void)info.add_event().add_change({c(1, 0, 1)});
            auto edit = info.add_event();
            (void)edit.add_change({c(0, 5000, 5001)});
            std::expected<void, InvalidChangeError> result;
            if (at_once) {
                std::vector<std::span<const Change>> spans(alternatives.begin(), alternatives.end());
                result = edit.add_alternatives(spans);
            } else {
                for (const auto& alt : alternatives)
                    if (!(result = edit.add_change(alt))) break;
            }
            return std::pair{std::move(info), result};
        };
        auto [one, one_result] = build(false);
        auto [all, all_result] = build(true);
        ASSERT_EQ(one_result.has_value(), all_result.has_value()) << round;
        if (!one_result) {
            EXPECT_EQ(one_result.error(), all_result.error()) << round;
        }
        (one_result ? accepted : refused)++;
        // A refused list leaves the model as it was; a sequence keeps what came before the refusal.
        if (!all_result) {
            EXPECT_EQ(all.events[1].alternatives.size(), 1u) << round;
            continue;
        }
        for (std::size_t e = 0; e < one.events.size(); ++e) {
            EXPECT_EQ(one.events[e].alternatives, all.events[e].alternatives) << round;
            EXPECT_EQ(one.events[e].affected, all.events[e].affected) << round;
        }
        for (std::size_t a = 0; a < one.aspects.size(); ++a) {
            EXPECT_EQ(one.aspects[a].changed_by, all.aspects[a].changed_by) << round;
            EXPECT_EQ(one.aspects[a].involved, all.aspects[a].involved) << round;
        }
    }
    EXPECT_GT(accepted, 20);
    EXPECT_GT(refused, 20);
}

} // namespace
