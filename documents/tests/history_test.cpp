#include "documents/history.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The same text kept whole per snapshot, and kept as steps.
struct WholeText {
    std::string text;
};
struct SteppedText {
    std::string text;
};

} // namespace

template <>
struct pellock::history::Steps<SteppedText> : pellock::history::TextSteps<SteppedText, &SteppedText::text> {};

namespace pellock::history {
namespace {

static_assert(!Stepped<WholeText>);
static_assert(Stepped<SteppedText>);

// Every snapshot, oldest first, read from a copy by undoing to the start and redoing to the end.
template <class T> std::vector<std::string> all_snapshots(History<T> h) {
    while (h.undo()) {
    }
    std::vector<std::string> out{h.current().text};
    while (const T* s = h.redo())
        out.push_back(s->text);
    return out;
}

// A script runs on a history created from "A": a capital letter checkpoints it, 'u' undoes,
// 'r' redoes, 's' marks saved, 'x' followed by a letter resets to it. The outcome is read back as
// the snapshots, the current index, the saved index (-1 for none), whether it is modified, and
// what the last undo or redo answered ('-' for nothing).
struct Case {
    const char* name;
    std::size_t max_len;
    const char* script;
    const char* snapshots;
    std::size_t current;
    int saved;
    bool modified;
    char last_step;
};

struct Outcome {
    std::string snapshots;
    std::size_t size;
    std::size_t current;
    int saved;
    bool modified;
    char last_step;
    bool steps_return_current;
};

template <class T> Outcome run(std::size_t max_len, std::string_view script) {
    History<T> h(T{"A"}, max_len);
    char last = '?';
    bool steps_return_current = true;
    for (std::size_t i = 0; i < script.size(); ++i) {
        char c = script[i];
        if (c == 'u' || c == 'r') {
            const T* s = c == 'u' ? h.undo() : h.redo();
            last = s ? s->text[0] : '-';
            if (s && s != &h.current()) steps_return_current = false;
        } else if (c == 's') {
            h.mark_saved();
        } else if (c == 'x') {
            h.reset(T{std::string(1, script[++i])});
        } else {
            h.checkpoint(T{std::string(1, c)});
        }
    }
    std::string snaps;
    for (const std::string& s : all_snapshots(h))
        snaps += s;
    int saved = h.saved_index() ? static_cast<int>(*h.saved_index()) : -1;
    return {snaps, h.size(), h.current_index(), saved, h.is_modified(), last, steps_return_current};
}

template <class T> class HistoryForms : public ::testing::Test {};
using Forms = ::testing::Types<WholeText, SteppedText>;
TYPED_TEST_SUITE(HistoryForms, Forms);

TYPED_TEST(HistoryForms, scripts) {
    const Case cases[] = {
        {"new history is saved and cannot step", 0, "ur", "A", 0, 0, false, '-'},
        {"undo at the first snapshot does nothing", 0, "u", "A", 0, 0, false, '-'},
        {"redo at the last snapshot does nothing", 0, "BCr", "ABC", 2, 0, true, '-'},
        {"checkpoint after undos drops the redo tail", 0, "BCDuuE", "ABE", 2, 0, true, 'B'},
        {"redo after that checkpoint returns nothing", 0, "BCDuuEr", "ABE", 2, 0, true, '-'},
        {"checkpoint at the first snapshot drops every later one", 0, "BCuuD", "AD", 1, 0, true, 'A'},
        {"saved snapshot in the dropped tail is forgotten", 0, "BCsuD", "ABD", 2, -1, true, 'B'},
        {"undo back onto equal content stays modified", 0, "BCsuDu", "ABD", 1, -1, true, 'B'},
        {"checkpoint from the saved snapshot keeps the mark", 0, "BsC", "ABC", 2, 1, true, '?'},
        {"one undo returns to the saved snapshot", 0, "BsCu", "ABC", 1, 1, false, 'B'},
        {"undo to the start and redo to the end", 0, "BCDuuurrr", "ABCD", 3, 0, true, 'D'},
        {"limit drops the oldest and the mark on it", 3, "BCDE", "CDE", 2, -1, true, '?'},
        {"limit shifts the mark", 3, "BsCD", "BCD", 2, 0, true, '?'},
        {"limit drops a shifted mark later", 3, "BsCDE", "CDE", 2, -1, true, '?'},
        {"limit after undos drops the tail first", 3, "BCDuuEF", "BEF", 2, -1, true, 'B'},
        {"limit stops undo at the oldest kept snapshot", 3, "BCDEuuu", "CDE", 0, -1, true, '-'},
        {"limit one keeps only the newest", 1, "BC", "C", 0, -1, true, '?'},
        {"reset restarts saved", 0, "BCxZ", "Z", 0, 0, false, '?'},
        {"reset keeps the limit", 2, "BxZCD", "CD", 1, -1, true, '?'},
        {"reset after undos forgets the redo tail", 0, "BCuxZr", "Z", 0, 0, false, '-'},
        {"mark saved after undos, then redo and undo", 0, "BCuusr", "ABC", 1, 0, true, 'B'},
        {"mark saved after undos, then redo and undo back", 0, "BCuusru", "ABC", 0, 0, false, 'A'},
    };
    for (const Case& c : cases) {
        Outcome o = run<TypeParam>(c.max_len, c.script);
        EXPECT_EQ(o.snapshots, c.snapshots) << c.name;
        EXPECT_EQ(o.size, std::string_view(c.snapshots).size()) << c.name;
        EXPECT_EQ(o.current, c.current) << c.name;
        EXPECT_EQ(o.saved, c.saved) << c.name;
        EXPECT_EQ(o.modified, c.modified) << c.name;
        EXPECT_EQ(o.last_step, c.last_step) << c.name;
        EXPECT_TRUE(o.steps_return_current) << c.name;
    }
}

TEST(TextStep, edits_whose_ends_overlap_round_trip) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},       {"", "abc"},    {"abc", ""},     {"aa", "aaa"},  {"aaa", "aa"},
        {"abab", "ab"}, {"ab", "abab"}, {"abc", "abc"},  {"xay", "xby"}, {"abcabc", "abc"},
        {"aba", "a"},   {"a", "aba"},   {"abba", "aba"}, {"xyz", "zyx"},
    };
    auto round_trip = [](const std::string& from, const std::string& to) {
        TextStep step = TextStep::make(from, to);
        std::string text = from;
        step.forward(text);
        EXPECT_EQ(text, to) << from.size() << " -> " << to.size();
        step.backward(text);
        EXPECT_EQ(text, from) << from.size() << " -> " << to.size();
    };
    for (auto [from, to] : cases)
        round_trip(from, to);
    // Texts longer than the blocks the ends are compared in, with the change in and between blocks.
    std::string run(10000, 'a');
    round_trip(run, run + "a");
    round_trip(run + "a", run);
    std::string mixed;
    for (int i = 0; i < 20000; ++i)
        mixed += static_cast<char>('a' + i % 7);
    for (std::size_t at : {0u, 4095u, 4096u, 9000u, 19999u}) {
        std::string edited = mixed;
        edited.replace(at, 1, "XY");
        round_trip(mixed, edited);
        TextStep step = TextStep::make(mixed, edited);
        EXPECT_EQ(step.prefix, at);
        EXPECT_EQ(step.removed, mixed.substr(at, 1));
        EXPECT_EQ(step.inserted, "XY");
        // Told where the edit lies, the step is the same without comparing the ends; told ends
        // longer than the texts allow, it compares them all.
        for (TextStep::Span known :
             {TextStep::Span{at, mixed.size() - at - 1}, TextStep::Span{at, 0},
              TextStep::Span{0, mixed.size() - at - 1}, TextStep::Span{at + 1, mixed.size()}}) {
            TextStep told = TextStep::make(mixed, edited, known);
            EXPECT_EQ(told.prefix, at);
            EXPECT_EQ(told.removed, step.removed);
            EXPECT_EQ(told.inserted, step.inserted);
        }
    }
    // Where the edit's place is ambiguous the told step may split it elsewhere, but still leads
    // both ways.
    std::string run_hinted = run;
    run_hinted.insert(5000, "a");
    TextStep told = TextStep::make(run, run_hinted, {5000, run.size() - 5000});
    std::string text = run;
    told.forward(text);
    EXPECT_EQ(text, run_hinted);
    told.backward(text);
    EXPECT_EQ(text, run);
}

// Each case's step leads from its first list to its second and back, and is empty exactly when
// the two are equal.
template <class Step, class Cases> void expect_round_trips(const Cases& cases) {
    for (const auto& [from, to] : cases) {
        auto step = Step::make(from, to);
        auto value = from;
        step.forward(value);
        EXPECT_EQ(value, to) << from.size() << " -> " << to.size();
        step.backward(value);
        EXPECT_EQ(value, from) << from.size() << " -> " << to.size();
        EXPECT_EQ(step.empty(), from == to);
    }
}

// The changed span of a list leads both ways, where the ends overlap too, and keeps the changed
// elements only. Numbers that are equal but not alike in their bits (0 and -0) count as changed.
TEST(ListStep, spans_round_trip_and_keep_only_what_changed) {
    using List = std::vector<std::pair<float, float>>;
    auto list = [](std::initializer_list<float> values) {
        List out;
        for (float v : values)
            out.emplace_back(v, 1.0f);
        return out;
    };
    const std::pair<List, List> cases[] = {
        {list({}), list({})},
        {list({}), list({1, 2})},
        {list({1, 2}), list({})},
        {list({1, 1}), list({1, 1, 1})},
        {list({1, 2, 1, 2}), list({1, 2})},
        {list({1, 2, 3}), list({3, 2, 1})},
        {list({1, 2, 3}), list({1, 9, 3})},
        {list({1, 2, 3}), list({1, 8, 9, 3})},
        {list({1, 8, 9, 3}), list({1, 2, 3})},
    };
    expect_round_trips<pellock::history::ListStep<std::pair<float, float>>>(cases);
    List long_list(10000, {0.5f, 1.0f});
    List edited = long_list;
    edited[4000].second = -0.0f;
    long_list[4000].second = 0.0f;
    auto step = pellock::history::ListStep<std::pair<float, float>>::make(long_list, edited);
    EXPECT_EQ(step.prefix, 4000u);
    EXPECT_EQ(step.removed.size(), 1u);
    EXPECT_EQ(step.inserted.size(), 1u);
    EXPECT_FALSE(step.at_end(edited));
}

// Copies of a shared list hold the same elements until one is reached for change, which copies
// that element alone; a step between two such lists keeps the elements they do not share, shared
// with them, and leads both ways over the same cases as the plain list's step.
TEST(SharedListStep, copies_share_until_changed_and_steps_share_what_they_keep) {
    using List = pellock::SharedList<std::string>;
    List a{"a", "b", "c", "d"};
    const List b = a;
    a.edit(2) += "!";
    EXPECT_EQ(b[2], "c");
    EXPECT_EQ(a[2], "c!");
    for (std::size_t i : {0u, 1u, 3u})
        EXPECT_TRUE(a.shares(i, b, i)) << i;
    EXPECT_FALSE(a.shares(2, b, 2));
    // Reads through a const list, removals and moves of places copy nothing.
    List c = a;
    (void)std::as_const(c)[1].size();
    c.erase_if([](const std::string& e) { return e == "a"; });
    c.rotate(0, 1, c.size());
    EXPECT_TRUE(c.shares(c.size() - 1, a, 1));

    auto list = [](std::initializer_list<const char*> values) {
        List out;
        for (const char* v : values)
            out.push_back(v);
        return out;
    };
    const std::pair<List, List> cases[] = {
        {list({}), list({})},         {list({}), list({"1", "2"})},         {list({"1", "2"}), list({})},
        {list({"1", "1"}), list({"1", "1", "1"})}, {list({"1", "2", "1", "2"}), list({"1", "2"})},
        {list({"1", "2", "3"}), list({"3", "2", "1"})}, {list({"1", "2", "3"}), list({"1", "8", "9", "3"})},
    };
    expect_round_trips<pellock::history::SharedListStep<std::string>>(cases);
    List long_list;
    for (int i = 0; i < 10000; ++i)
        long_list.push_back(std::to_string(i));
    List edited = long_list;
    edited.edit(4000) = "changed";
    auto step = pellock::history::SharedListStep<std::string>::make(long_list, edited);
    EXPECT_EQ(step.prefix, 4000u);
    ASSERT_EQ(step.removed.size(), 1u);
    ASSERT_EQ(step.inserted.size(), 1u);
    EXPECT_TRUE(step.removed.shares(0, long_list, 4000));
    EXPECT_TRUE(step.inserted.shares(0, edited, 4000));
    // Stepping back puts the very element that was replaced, not a copy of it.
    step.backward(edited);
    EXPECT_TRUE(edited.shares(4000, long_list, 4000));
}

// Random checkpoints, undos, redos, saves and resets over a small alphabet (so prefixes and
// suffixes overlap often): the stepped history answers exactly as the whole one, older snapshots
// included.
TEST(HistoryForms, stepped_matches_whole_over_random_operations) {
    std::mt19937 rng(20261215);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto random_text = [&](std::size_t max) {
        std::string s(below(max + 1), 'a');
        for (char& c : s)
            c = static_cast<char>('a' + below(3));
        return s;
    };
    for (std::size_t max_len : {0u, 1u, 2u, 5u, 40u}) {
        History<WholeText> whole(WholeText{"abc"}, max_len);
        History<SteppedText> stepped(SteppedText{"abc"}, max_len);
        for (int op = 0; op < 4000; ++op) {
            std::size_t kind = below(20);
            if (kind < 8) {
                // An edit of the current text: a span replaced by a random one.
                std::string text = whole.current().text;
                std::size_t at = below(text.size() + 1);
                text.replace(at, below(text.size() - at + 1), random_text(4));
                if (below(10) == 0) text = random_text(12);
                whole.checkpoint(WholeText{text});
                stepped.checkpoint(SteppedText{text});
            } else if (kind < 13) {
                const WholeText* w = whole.undo();
                const SteppedText* s = stepped.undo();
                ASSERT_EQ(w == nullptr, s == nullptr) << op;
            } else if (kind < 18) {
                const WholeText* w = whole.redo();
                const SteppedText* s = stepped.redo();
                ASSERT_EQ(w == nullptr, s == nullptr) << op;
            } else if (kind < 19) {
                whole.mark_saved();
                stepped.mark_saved();
            } else if (below(10) == 0) {
                std::string text = random_text(8);
                whole.reset(WholeText{text});
                stepped.reset(SteppedText{text});
            }
            ASSERT_EQ(stepped.current().text, whole.current().text) << op;
            ASSERT_EQ(stepped.current_index(), whole.current_index()) << op;
            ASSERT_EQ(stepped.saved_index(), whole.saved_index()) << op;
            ASSERT_EQ(stepped.is_modified(), whole.is_modified()) << op;
            ASSERT_EQ(stepped.size(), whole.snapshots().size()) << op;
            if (op % 50 == 0) {
                std::vector<std::string> expected;
                for (const WholeText& w : whole.snapshots())
                    expected.push_back(w.text);
                ASSERT_EQ(all_snapshots(stepped), expected) << op;
            }
        }
    }
}

// A history fed through checkpoint_if_changed answers as a whole one that checkpoints only texts
// that differ from its current snapshot.
TEST(HistoryForms, checkpoint_if_changed_matches_whole_checkpoints_of_changed_texts) {
    static_assert(StepsTellUnchanged<SteppedText>);
    std::mt19937 rng(20261216);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (std::size_t max_len : {0u, 1u, 3u}) {
        History<WholeText> whole(WholeText{"ab"}, max_len);
        History<SteppedText> stepped(SteppedText{"ab"}, max_len);
        for (int op = 0; op < 3000; ++op) {
            std::size_t kind = below(10);
            if (kind < 5) {
                std::string text = whole.current().text;
                std::size_t at = below(text.size() + 1);
                text.replace(at, below(text.size() - at + 1), std::string(below(3), static_cast<char>('a' + below(2))));
                bool changed = text != whole.current().text;
                if (changed) whole.checkpoint(WholeText{text});
                ASSERT_EQ(stepped.checkpoint_if_changed(SteppedText{text}), changed) << op;
            } else if (kind < 7) {
                ASSERT_EQ(whole.undo() == nullptr, stepped.undo() == nullptr) << op;
            } else if (kind < 9) {
                ASSERT_EQ(whole.redo() == nullptr, stepped.redo() == nullptr) << op;
            } else {
                whole.mark_saved();
                stepped.mark_saved();
            }
            ASSERT_EQ(stepped.current().text, whole.current().text) << op;
            ASSERT_EQ(stepped.current_index(), whole.current_index()) << op;
            ASSERT_EQ(stepped.saved_index(), whole.saved_index()) << op;
        }
        EXPECT_EQ(all_snapshots(stepped), all_snapshots(whole));
    }
}

} // namespace
} // namespace pellock::history
