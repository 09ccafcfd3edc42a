/*
 * Checks how a dialog player walks through a script's boxes. Script text is parsed into boxes,
 * `load` turns them into steps (text lines and events), and the tests then drive the player by
 * time with `update` or by hand with `advance`, `back` and `jump_block`. Most checks compare one
 * state, made of box, step, bytes shown and finished flag. The last test covers edits, where the
 * selected step or speaker is turned into a change to the script.
 */
#include "dialog/dialog_editor/player.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace dialog_editor::player;
using dialog_editor::document::Document;

// The boxes' rows are held by their document, which is kept for as long as the tests run.
std::span<const dialog_editor::document::Block> boxes(std::string_view text) {
    // A deque leaves its earlier elements in place when one is added at the end, so spans from
    // earlier calls stay usable.
    static std::deque<Document> kept;
    return kept.emplace_back(Document::from_source(text)).blocks;
}

// `shown` counts bytes of the current line, not characters.
struct Position {
    std::size_t block, step, shown;
    bool finished;
    friend bool operator==(const Position&, const Position&) = default;
};
Position at(const Player& p) { return {p.block, p.step, p.shown, p.finished}; }

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// `Position`.
void PrintTo(const Position& p, std::ostream* os) {
    *os << "(" << p.block << "," << p.step << "," << p.shown << (p.finished ? ",finished)" : ")");
}

TEST(PlayerBlocks, StepsFromRows) {
    // The second box shows that event and text steps keep their row within the box, while
    // indentation and the event's dash are dropped.
    auto b = boxes("Bob:\n\nAnn: hi\n  - cam 1\n line\n");
    EXPECT_TRUE(player_block(b[0]).steps.empty());
    EXPECT_EQ(player_block(b[0]).speaker, "Bob");
    PlayerBlock ann = player_block(b[1]);
    EXPECT_EQ(ann.steps, (std::vector<Step>{Step{Step::Text{0, "hi"}}, Step{Step::Event{1, "cam 1"}},
                                            Step{Step::Text{2, "line"}}}));
}

TEST(PlayerTyping, WholeCharactersPerInterval) {
    Player p;
    // The literal is split because `b` and `c` are hex digits and would otherwise be read as part
    // of the `\xac` escape.
    p.load(boxes("A: a\xe2\x82\xac" "bc\n"));
    p.seconds_per_letter = 0.05f;
    // Two characters per frame; the three-byte character counts as one.
    std::vector<std::size_t> shown;
    for (int i = 0; i < 3; ++i) {
        // 0.1001 / 0.05 is just over two letters, a margin against float rounding. The first frame
        // shows 1 + 3 bytes, the second adds `bc` for 6, and the third has nothing left to type.
        p.update(0.1001f);
        shown.push_back(p.shown);
    }
    EXPECT_EQ(shown, (std::vector<std::size_t>{4, 6, 6}));
    EXPECT_FALSE(p.finished);
}

TEST(PlayerTyping, LinesOfABoxFollowThenWait) {
    Player p;
    p.load(boxes("A: ab\ncd\n\nB: x\n"));
    p.seconds_per_letter = 0;
    p.update(0.01f);
    // With no time per letter, one update shows all of `ab` and moves on to `cd`, which is still
    // at 0 bytes.
    EXPECT_EQ(at(p), (Position{0, 1, 0, false}));
    p.update(0.01f);
    EXPECT_EQ(at(p), (Position{0, 1, 2, false})); // waits for advance after the box's last step
    p.update(0.01f);
    EXPECT_EQ(at(p), (Position{0, 1, 2, false}));
    // Events after the last line do not carry the player into the next box.
    Player q;
    q.load(boxes("A: ab\n- ev\n\nB: x\n"));
    q.seconds_per_letter = 0;
    q.update(0.01f);
    q.update(0.01f);
    EXPECT_EQ(at(q), (Position{0, 0, 2, false}));
}

TEST(PlayerNavigation, AdvanceBackAndJumpAsAStateTable) {
    Player p;
    p.load(boxes("Bob:\n\nA: one\n- ev\ntwo\n\nB: three\n"));
    EXPECT_EQ(at(p), (Position{1, 0, 0, false})); // the box with a speaker only is passed over
    struct Row {
        const char* op;
        int result;
        Position after;
    };
    // The rows run in order on one player, so each starts where the one before ended. `advance`
    // gives 0 when it completes the current line, 1 when it moves to the next text line (passing
    // the event at step 1) and 2 at the end. The first `back` only clears the finished flag.
    // Unlike `advance`, `jump-` does stop on the box without steps, and from there it returns to
    // the position the load gave.
    const Row rows[] = {
        {"advance", 0, {1, 0, 3, false}},  {"advance", 1, {1, 2, 0, false}}, {"advance", 0, {1, 2, 3, false}},
        {"advance", 1, {2, 0, 0, false}},  {"advance", 0, {2, 0, 5, false}}, {"advance", 2, {2, 0, 5, true}},
        {"back", 1, {2, 0, 5, false}},     {"back", 1, {1, 2, 3, false}},    {"back", 1, {1, 0, 3, false}},
        {"back", 0, {1, 0, 3, false}},     {"jump+", -1, {2, 0, 5, false}},  {"jump+", -1, {2, 0, 5, false}},
        {"jump-", -1, {1, 0, 3, false}},   {"jump-", -1, {0, 0, 0, false}},  {"jump-", -1, {1, 0, 0, false}},
    };
    for (const Row& r : rows) {
        std::string op = r.op;
        // Stays -1 for the jumps, whose rows expect that value.
        int got = -1;
        if (op == "advance") got = p.advance();
        if (op == "back") got = p.back() ? 1 : 0;
        if (op == "jump+") p.jump_block(true);
        if (op == "jump-") p.jump_block(false);
        EXPECT_EQ(got, r.result) << op;
        EXPECT_EQ(at(p), r.after) << op;
    }
}

TEST(PlayerNavigation, ShowAllShowsWholeBoxesAndStopsPastTheLastBox) {
    Player p;
    p.load(boxes("A: one\ntwo\n- ev\n\nB: three\nfour\n\nC: five\n"));
    p.show_all = true;
    p.update(0.0f);
    // Box A ends in an event and is passed within one update; B ends in a text line and holds the
    // player there on the next update too.
    EXPECT_EQ(at(p), (Position{1, 1, 4, false}));
    p.update(0.0f);
    EXPECT_EQ(at(p), (Position{1, 1, 4, false}));
    EXPECT_EQ(p.visible_rows(), (std::vector<std::pair<std::size_t, std::string>>{{0, "three"}, {1, "four"}}));
    Player q;
    q.load(boxes("A: one\n- ev\n"));
    q.show_all = true;
    q.update(0.0f);
    EXPECT_TRUE(q.finished);
    EXPECT_TRUE(q.visible_rows().empty());
}

TEST(PlayerNavigation, EmptySectionAndReloadAfterAnEdit) {
    Player p;
    p.load({});
    EXPECT_EQ(at(p), (Position{0, 0, 0, true}));
    EXPECT_EQ(p.advance(), 2);
    EXPECT_TRUE(p.visible_rows().empty());
    EXPECT_TRUE(p.steps_so_far().empty());
    p.load(boxes("A: hello\n"));
    p.reveal_line();
    EXPECT_EQ(p.shown, 5u);
    // Loading again keeps the place but cuts `shown` from 5 to the 2 bytes the shorter line has.
    p.load(boxes("A: he\n"));
    EXPECT_EQ(at(p), (Position{0, 0, 2, false}));
}

TEST(PlayerNavigation, StepsSoFarAndVisibleRows) {
    Player p;
    p.load(boxes("A: one\n- e1\n\nB: two\n- e2\nthree\n- e3\n"));
    p.advance();
    p.advance();
    p.advance();
    p.advance();
    ASSERT_EQ(at(p), (Position{1, 2, 0, false}));
    p.shown = 2;
    // Counts both steps of the first box, then `two`, `e2` and the partly shown `three`; `e3` is
    // still ahead. The visible rows cover the current box's text only.
    EXPECT_EQ(p.steps_so_far().size(), 5u);
    EXPECT_EQ(p.visible_rows(), (std::vector<std::pair<std::size_t, std::string>>{{0, "two"}, {2, "th"}}));
}

TEST(PlayerDrafts, DraftBecomesANewLineOrNothing) {
    Player p;
    p.load(boxes("A: one\ntwo\n"));
    p.edit = EditSelection{EditSelection::Kind::Step, 0};
    p.begin_draft();
    EXPECT_EQ(p.draft, 1u);
    EXPECT_EQ(p.step, 1u);
    EXPECT_TRUE(p.paused);
    EXPECT_TRUE(p.focus_editor);
    EXPECT_EQ(p.blocks[0].steps.size(), 3u);
    EXPECT_EQ(p.edit_target(), std::nullopt); // an empty draft gives nothing
    // Writes into the draft's own step, which sits between `one` and `two` until it is discarded.
    std::get<Step::Text>(p.blocks[0].steps[1].kind).text = "new";
    EXPECT_EQ(p.edit_target(), (PlayerEdit{PlayerEdit::NewLine{0, 1, "new"}}));
    p.discard_draft();
    EXPECT_EQ(p.blocks[0].steps.size(), 2u);
    EXPECT_EQ(p.step, 0u);
    // With the draft gone, index 1 is `two` again; while it existed, `two` was at index 2.
    p.edit = EditSelection{EditSelection::Kind::Step, 1};
    EXPECT_EQ(p.edit_target(), (PlayerEdit{PlayerEdit::Line{0, 1, "two"}}));
    p.edit = EditSelection{EditSelection::Kind::Speaker, 0};
    EXPECT_EQ(p.edit_target(), (PlayerEdit{PlayerEdit::Speaker{0, "A"}}));
}

} // namespace
