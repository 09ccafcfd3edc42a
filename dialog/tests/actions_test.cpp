/*
 * Applies editor actions to small scripts and compares the resulting text byte for byte. The table
 * tests share one runner, which also checks what the document reports about each edit: the change
 * offered against the last published text, the span of lines touched, and the sections and boxes
 * against a fresh scan. A seeded random test then chains edits, to cover changes that pile up
 * between two offers.
 */
#include "dialog/dialog_editor/actions.h"

#include <gtest/gtest.h>

#include <random>

#include <algorithm>

namespace {

using dialog_editor::actions::Action;
using dialog_editor::actions::apply_to;
using dialog_editor::document::Document;
using dialog_editor::document::SectionPath;

// An action's address is a path of section indexes, then a box and a row, counted from 0. The
// empty path means the boxes before the first header. Rows count speaker, content and event lines
// alike.
struct Case {
    const char* name;
    const char* before;
    Action action;
    const char* after;
};

// Tracking and publishing must come before the edit, since both reports are measured from that
// point. A failed ASSERT leaves the function, so the later cases of that table do not run.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Document doc = Document::from_source(c.before);
        const Document before = doc;
        doc.track_edits();
        doc.published(doc.store().size());
        apply_to(doc, c.action);
        EXPECT_EQ(doc.store(), c.after) << c.name;
        // The change the store entry is offered gives the new text from the old one.
        if (auto change = doc.change_since_published()) {
            // The case's own text stands in for the published one, which needs a text that store()
            // gives back unchanged; a CRLF script would lose its "\r" and not fit.
            std::string offered(c.before);
            ASSERT_EQ(change->before_size, offered.size()) << c.name;
            // Keeps the replace below inside the string; a prefix past the end would throw.
            ASSERT_LE(change->prefix + change->removed, offered.size()) << c.name;
            offered.replace(change->prefix, change->removed, change->inserted);
            EXPECT_EQ(offered, c.after) << c.name;
        }
        // The place the edit notes for its undo step holds every line it changed.
        if (auto span = doc.tracked()) {
            const auto& a = before.lines;
            const auto& b = doc.lines;
            // Prefix and suffix may not overlap in the shorter text, which also keeps the
            // iterators below in range. A span wider than the real change passes, because only the
            // ends it calls untouched are compared.
            ASSERT_LE(span->prefix + span->suffix, std::min(a.size(), b.size())) << c.name;
            EXPECT_TRUE(std::equal(a.begin(), a.begin() + std::ptrdiff_t(span->prefix), b.begin())) << c.name;
            EXPECT_TRUE(std::equal(a.end() - std::ptrdiff_t(span->suffix), a.end(), b.end() - std::ptrdiff_t(span->suffix)))
                << c.name;
        }
        // The structure always matches a fresh reading of the lines.
        Document fresh = doc;
        fresh.rescan();
        EXPECT_EQ(doc.sections, fresh.sections) << c.name;
        EXPECT_EQ(doc.blocks, fresh.blocks) << c.name;
    }
}

using A = Action;

// Typed text must not turn into another kind of row: content "a: b" is stored as " a: b", as it
// would otherwise read as a speaker. Clearing Ann's name under Bob's box adds a blank line, or
// "hi" would join Bob's words. Split positions count characters, so 2 falls after the two-byte
// letter in the second place. Refused edits expect the text unchanged.
TEST(DialogEdits, Rows) {
    run({
        {"speaker added above first row", "hello\n", {A::SetSpeaker{{}, 0, "Ann"}}, "Ann:\nhello\n"},
        {"speaker renamed keeps text", "Ann: hi\n", {A::SetSpeaker{{}, 0, "B:ob"}}, "B ob: hi\n"},
        {"line break in a name becomes a space", "hello\n", {A::SetSpeaker{{}, 0, "A\nB"}}, "A B:\nhello\n"},
        {"speaker of spaces and colons is none", "hello\n", {A::SetSpeaker{{}, 0, " : "}}, "hello\n"},
        {"speaker cleared under a box keeps them apart", "Bob: x\nAnn: hi\nmore\n", {A::SetSpeaker{{}, 1, ""}},
         "Bob: x\n\nhi\nmore\n"},
        {"content rewritten in its form", "Ann: hi\nold\n", {A::SetContent{{}, 0, 1, "a: b"}}, "Ann: hi\n a: b\n"},
        {"speaker row keeps its name", "Ann: hi\n", {A::SetContent{{}, 0, 0, "bye "}}, "Ann: bye \n"},
        {"event row keeps its depth", "- a:\n  - b 1\n", {A::SetContent{{}, 0, 1, "c 2"}}, "- a:\n  - c 2\n"},
        {"pieces after the first become content", "Ann: hi\n", {A::SetContent{{}, 0, 0, "one\ntwo"}},
         "Ann: one\ntwo\n"},
        {"split at 0 empties the row", "Ann: hi\nabc\n", {A::SplitContentLine{{}, 0, 1, 0}}, "Ann: hi\n\nabc\n"},
        {"split counts characters", "Ann: h\xc3\xa9llo\n", {A::SplitContentLine{{}, 0, 0, 2}},
         "Ann: h\xc3\xa9\nllo\n"},
        {"split in trailing spaces adds no row", "Ann: hi\nabc  \n", {A::SplitContentLine{{}, 0, 1, 3}},
         "Ann: hi\nabc  \n"},
        {"split of an event does nothing", "- a b\n", {A::SplitContentLine{{}, 0, 0, 1}}, "- a b\n"},
        {"join adds nothing between", "Ann: ab\ncd\n", {A::JoinContentLine{{}, 0, 1}}, "Ann: abcd\n"},
        {"join refuses an event", "Ann: ab\n- cd\n", {A::JoinContentLine{{}, 0, 1}}, "Ann: ab\n- cd\n"},
        {"insert clamps below the speaker", "Ann: hi\n", {A::InsertContentLine{{}, 0, 0, "x"}}, "Ann: hi\nx\n"},
        {"remove refuses the speaker row", "Ann: hi\nx\n", {A::RemoveContentLine{{}, 0, 0}}, "Ann: hi\nx\n"},
        {"remove an event row", "Ann: hi\n- x\n", {A::RemoveContentLine{{}, 0, 1}}, "Ann: hi\n"},
        {"break needs row 2 under a speaker", "Ann: a\nb\n", {A::BreakBlock{{}, 0, 1, "Bob"}}, "Ann: a\nb\n"},
        {"break with a new speaker", "Ann: a\nb\nc\n", {A::BreakBlock{{}, 0, 2, "Bob"}}, "Ann: a\nb\n\nBob:\nc\n"},
        {"address out of range", "Ann: a\n", {A::SetContent{{3}, 0, 0, "x"}}, "Ann: a\n"},
    });
}

// An event can be at most one level below the event above it, so a wanted depth of 3 under "- cam
// 2" becomes 1, and that row turns into the group "cam:", losing its value. A unit is an event
// with its deeper rows. Content moving past events trades places with the next content row and
// leaves the events between them where they are.
TEST(DialogEdits, Events) {
    run({
        {"insert lowers depth and opens the group", "Ann: hi\n- cam 2\n", {A::InsertEventLine{{}, 0, 2, "zoom 1", 3}},
         "Ann: hi\n- cam:\n  - zoom 1\n"},
        {"insert under content is depth 0", "Ann: hi\nline\n", {A::InsertEventLine{{}, 0, 2, "a\nb", 2}},
         "Ann: hi\nline\n- a\n- b\n"},
        {"depth of a first event is 0", "Ann: hi\n  - a\n", {A::SetEventDepth{{}, 0, 1, 2}}, "Ann: hi\n- a\n"},
        {"same depth changes nothing", "- a\n  - b\n", {A::SetEventDepth{{}, 0, 1, 1}}, "- a\n  - b\n"},
        {"deeper makes the row above a group", "- a 1\n- b\n", {A::SetEventDepth{{}, 0, 1, 1}}, "- a:\n  - b\n"},
        {"event unit swaps with its sibling", "Ann: x\n- a\n  - a1\n  - a2\n- b\n  - b1\n",
         {A::MoveUnit{{}, 0, 1, true}}, "Ann: x\n- b\n  - b1\n- a\n  - a1\n  - a2\n"},
        {"last unit stays", "Ann: x\n- a\n  - a1\n", {A::MoveUnit{{}, 0, 1, true}}, "Ann: x\n- a\n  - a1\n"},
        {"content passes over events", "Ann: x\nc1\n- e1\n- e2\nc2\n", {A::MoveUnit{{}, 0, 4, false}},
         "Ann: x\nc2\n- e1\n- e2\nc1\n"},
        {"nested unit does not leave its parent", "- p:\n  - a\n- q\n", {A::MoveUnit{{}, 0, 1, true}},
         "- p:\n  - a\n- q\n"},
        {"top-level event passes a content row up", "Ann: x\nc1\n- e\n", {A::MoveUnit{{}, 0, 2, false}},
         "Ann: x\n- e\nc1\n"},
    });
}

// Edits anywhere, several between two offers: the change the store entry is offered always gives
// the document's text from the text it was last given (or the document does not know one, and
// the whole text is offered).
TEST(DialogEdits, TheOfferedChangeGivesTheNewText) {
    // The fixed seed and plain remainders give the same draws on each run, so a failing round can
    // be repeated.
    std::mt19937 rng(11);
    // Some mixes are scripts the strict reader refuses, such as "## Sub" with no header before it;
    // the document has to edit them all the same.
    const char* rows[] = {"Ann: hi", "Bob: yes", "more words", "- cam 1", "  - zoom 2", "", "# Part", "## Sub", " a: b"};
    std::size_t partial = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        for (std::size_t n = 3 + rng() % 12; n > 0; --n) text += std::string(rows[rng() % std::size(rows)]) + "\n";
        // The closing section gives each text at least one header to address at the start, and
        // about half the texts lack the final line break.
        text += rng() % 2 ? "\n# End\nZed: bye\n" : "\n# End\nZed: bye";
        Document doc = Document::from_source(text);
        // Plays the store entry: it is changed only by what the document offers.
        std::string given = doc.store();
        doc.published(given.size());
        for (int edit = 0; edit < 8; ++edit) {
            const std::size_t count = doc.sections.size();
            // The count is tested first, so an edit that leaves no sections cannot cause a
            // remainder by zero. Only top-level sections are picked.
            const SectionPath path = count > 0 && rng() % 3 != 0 ? SectionPath{rng() % count} : SectionPath{};
            const auto* boxes = doc.blocks_at(path);
            // Box 0 of an empty section, or a row past the end, is a wanted case: the offer must
            // stay right when the address does not exist.
            const std::size_t box = boxes && !boxes->empty() ? rng() % boxes->size() : 0;
            const std::size_t row = rng() % 3;
            const bool down = rng() % 2 != 0;
            const Action actions[] = {
                {A::SetContent{path, box, row, "typed"}}, {A::SetContent{path, box, row, "two\nlines"}},
                {A::InsertContentLine{path, box, row, "new"}}, {A::RemoveContentLine{path, box, row}},
                {A::MoveBlock{path, box, down}}, {A::InsertBlock{path, box, "Cy", "said"}},
                {A::SetSpeaker{path, box, "Di"}}, {A::MergeBlock{path, box}}, {A::SplitContentLine{path, box, row, 1}},
                {A::MoveUnit{path, box, row, down}}, {A::RemoveBlock{path, box}}, {A::RenameSection{path, "R"}},
            };
            apply_to(doc, actions[rng() % std::size(actions)]);
            // About two edits in three go on without an offer, so the next change has to cover
            // several edits at once.
            if (rng() % 3 != 0) continue;
            if (auto change = doc.change_since_published()) {
                ASSERT_EQ(change->before_size, given.size()) << text;
                ASSERT_LE(change->prefix + change->removed, given.size()) << text;
                given.replace(change->prefix, change->removed, change->inserted);
                ++partial;
            } else {
                given = doc.store();
            }
            ASSERT_EQ(given, doc.store()) << text;
            // Moves the base of the next change to this text; without it, before_size would refer
            // to an older one.
            doc.published(given.size());
        }
    }
    // Most offers are changes, not the whole text.
    EXPECT_GT(partial, 400u);
}

// The calls build on each other. Unit a holds rows 1 to 3 and b rows 4 and 5; moving a down puts b
// at 1 and a at 3. There it is last, so the second call reports false and 0, and the third brings
// it back to row 1.
TEST(DialogEdits, MoveUnitReportsTheNewRow) {
    Document doc = Document::from_source("Ann: x\n- a\n  - a1\n  - a2\n- b\n  - b1\n");
    EXPECT_EQ(apply_to(doc, {A::MoveUnit{{}, 0, 1, true}}), (std::pair<bool, std::size_t>{true, 3}));
    EXPECT_EQ(apply_to(doc, {A::MoveUnit{{}, 0, 3, true}}), (std::pair<bool, std::size_t>{false, 0}));
    EXPECT_EQ(apply_to(doc, {A::MoveUnit{{}, 0, 3, false}}), (std::pair<bool, std::size_t>{true, 1}));
}

// A removed box takes one neighbouring blank line along, so no double gap stays. In a merge the
// upper speaker wins and "Bob" is dropped below "Ann"; if the upper box has none, the lower name
// moves to the top on a line of its own and "hi" becomes a row.
TEST(DialogEdits, Boxes) {
    run({
        {"insert into an empty section", "# S\n", {A::InsertBlock{{0}, 0, "Ann", "hi"}}, "# S\n\nAnn: hi\n"},
        {"insert before a box", "A: one\n\nB: two\n", {A::InsertBlock{{}, 1, "", "x: y"}},
         "A: one\n\n x: y\n\nB: two\n"},
        {"remove takes the blank after", "A: one\n\nB: two\n", {A::RemoveBlock{{}, 0}}, "B: two\n"},
        {"remove of the last box takes the blank before", "A: one\n\nB: two", {A::RemoveBlock{{}, 1}}, "A: one"},
        {"merge into a box without speaker", "up\n\nBob: hi\nx\n", {A::MergeBlock{{}, 1}}, "Bob:\nup\nhi\nx\n"},
        {"merge into a box with speaker", "Ann: a\n\nBob: hi\n", {A::MergeBlock{{}, 1}}, "Ann: a\nhi\n"},
        {"merge needs a box above", "Ann: a\n", {A::MergeBlock{{}, 0}}, "Ann: a\n"},
        {"move down", "A: 1\n\nB: 2\n\nC: 3\n", {A::MoveBlock{{}, 0, true}}, "B: 2\n\nA: 1\n\nC: 3\n"},
        {"move up on the first", "A: 1\n\nB: 2\n", {A::MoveBlock{{}, 0, false}}, "A: 1\n\nB: 2\n"},
        {"move down on the last", "A: 1\n\nB: 2\n", {A::MoveBlock{{}, 1, true}}, "A: 1\n\nB: 2\n"},
    });
}

// Header levels follow the place in the tree, not the old text: A moved into B becomes "##" and
// its child "###", and renaming "### Deep", a direct child of A, writes "##". The target path {1}
// is counted before A is taken out. Moves into a section's own child and swaps with an ancestor
// leave the text alone.
TEST(DialogEdits, Sections) {
    run({
        {"insert into an empty document", "", {A::InsertSection{{}, 0}}, "# New section\n"},
        {"insert a child at the parent's end", "# A\nx\n", {A::InsertSection{{0}, 0}}, "# A\nx\n\n## New section\n\n"},
        {"delete with its children", "# A\n## B\n# C\n", {A::DeleteSection{{0}}}, "# C\n"},
        {"dissolve raises sub-sections", "# A\nx\n## B\ny\n", {A::DissolveSection{{0}}}, "x\n# B\ny\n"},
        {"move into a sibling as first child", "# A\n## A1\n# B\nb\n", {A::MoveSection{{0}, {1}, 0}},
         "# B\nb\n## A\n### A1\n"},
        {"move into its own child does nothing", "# A\n## A1\n", {A::MoveSection{{0}, {0, 0}, 0}}, "# A\n## A1\n"},
        {"swap takes the other's depth", "# A\n## A1\n# B\n", {A::SwapSections{{0, 0}, {1}}}, "# A\n## B\n# A1\n"},
        {"swap with an ancestor is refused", "# A\n## A1\n", {A::SwapSections{{0}, {0, 0}}}, "# A\n## A1\n"},
        {"rename sets the level from the depth", "# A\n### Deep\n", {A::RenameSection{{0, 0}, "New\nname"}},
         "# A\n## New name\n"},
    });
}

} // namespace
