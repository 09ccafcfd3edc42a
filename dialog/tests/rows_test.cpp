/*
 * Checks how keys and typing change a script, at two levels. The Keys fixture hands one key press
 * to keys::navigate and then looks at the three things it may leave behind: actions, a draft and a
 * new focus. The Pane fixture draws a whole DialogEditor over a temporary file, frame by frame,
 * and compares the script after typing. The tests between them call the row helpers directly.
 * Editors and folds are keyed by the line's index in the script, while Focus and Draft name a box
 * and a row inside it, so many expected values convert between the two.
 */
#include "dialog/dialog_editor/keys.h"
#include "dialog/dialog_editor/rows_ui.h"
#include "dialog/dialog_editor/ui_parts.h"

#include "base/files.h"
#include "dialog/novel_settings/report.h"
#include "documents/store.h"
#include "documents/write_atomic.h"
#include "platform/gui/context.h"
#include "platform/gui/modifiers.h"
#include "platform/gui/testing.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include "platform/gui/toolkit_internal.h"

#include <unistd.h>

namespace {

using namespace dialog_editor;
using A = actions::Action;
using gui::Key;
using gui::Modifiers;

using namespace gui::mods;
// Serves two ends: in press it says that no anchor was given, and as the row of a Focus it stands
// for the final row of a box whose length is not at hand.
constexpr std::size_t last = std::numeric_limits<std::size_t>::max();

// Box 0: Ann's "hello", "world  " (trailing spaces), an event and its sub-event; box 1: Bob's two lines.
constexpr const char* script = "Ann: hello\n"
                               "world  \n"
                               "- cam 1\n"
                               "  - zoom 2\n"
                               "Bob: hi\n"
                               "there\n";

Focus row_focus(std::size_t box, std::size_t row, Caret caret) { return Focus{Focus::Row{caret, {}, box, row}}; }
Caret at(std::size_t i) { return Caret{Caret::At{i}}; }
const Caret start{Caret::Start{}};
const Caret end{Caret::End{}};
const Focus to_draft{Focus::Draft{}};

// Runs the keyboard commands alone over the script, with one editor holding the keyboard.
struct Keys : ::testing::Test {
    gui::testing::Harness harness;
    document::Document doc = document::Document::from_source(script);
    rows_ui::Editors editors;
    // Folds are held by the script line of the folded event: 2 folds "- cam 1" and so hides "  -
    // zoom 2".
    std::set<std::uint64_t> folded, unknown;
    std::vector<std::string> names{"Ann", "Bob"};
    // From here on the members are handed to navigate by reference and keep their values from one
    // press to the next. A test that presses more than once has to clear those it compares.
    std::optional<Draft> draft;
    std::optional<Focus> focus;
    std::vector<A> actions;
    std::optional<std::uint64_t> follow;

    // `key` pressed while the editor `line` holds the keyboard with the caret at `caret` (and the
    // selection's other end at `anchor`); returns the script after the actions.
    std::string press(std::uint64_t line, std::size_t caret, Key key, Modifiers mods, std::size_t anchor = last) {
        // The second argument has to equal the one given to Items below, so that navigate finds
        // the editor prepared here and not another one.
        auto& editor = row_editor(editors, 1ull << 32, line);
        editor.cursor = caret;
        // Without an anchor both ends of the selection fall on the caret, which makes the
        // selection empty.
        editor.anchor = anchor == last ? caret : anchor;
        editor.request_focus(harness.context());
        harness.key_tap(key, mods);
        rows_ui::Items items{editors, 1ull << 32, folded, unknown, [&] { return names; }, draft, focus, actions, follow};
        // The focus request and the key tap take effect as frames pass, so one frame would not be
        // enough to rely on. Running on after the key was answered also shows that one tap acts
        // once, since several tests expect exactly one action.
        for (int i = 0; i < 4; ++i) {
            harness.frame([&](gui::Ui& ui) {
                // No widget is drawn for the editor in this fixture. ImGui drops an active item
                // that nothing keeps alive during a frame, and navigate would then find no editor
                // holding the keyboard.
                ImGui::KeepAliveID(editor.area_id());
                keys::navigate(ui, {}, doc.blocks, items);
            });
        }
        // The actions run on a copy, so doc is still the untouched script for the next case. They
        // are moved from but stay in the vector, which lets the callers count them afterwards.
        document::Document after = doc;
        for (A& a : actions) (void)actions::apply_to(after, std::move(a));
        return after.store();
    }
};

// Runs a table of single key presses, each from the same script and with draft, focus and actions
// cleared. A case fixes the resulting text, the draft that opens and the place the caret is sent
// to.
TEST_F(Keys, RowCommandsAnswerTheirKeysInOrder) {
    struct Case {
        const char* what;
        // Index of the pressed row's line in the script: 0 to 3 belong to Ann's box and 4 and 5 to
        // Bob's.
        std::uint64_t line;
        // Counted inside the edited words, without the speaker or the event mark: 2 is the end of
        // "Bob: hi" and 6 the end of "  - zoom 2".
        std::size_t caret;
        Key key;
        Modifiers mods;
        std::string text; // the script after the actions; empty for "unchanged"
        // Draft::line takes the box, the row the new line will become and, for an event, its
        // depth. Enter on "  - zoom 2" therefore expects row 4 at depth 1, while Enter at the end
        // of "world" expects row 2 without a depth, a spoken line.
        std::optional<Draft> draft;
        // Unset both when the key is used up without effect and when it is left to the text
        // editor, as no new place for the caret is asked for in either case.
        std::optional<Focus> focus;
    };
    const std::string same = script;
    // The expected focus counts rows as they stand after the edit. Merging Bob's box into Ann's,
    // which has rows 0 to 3, makes "hi" row 4 of box 0. Ctrl+D on row 1 keeps row 1, since the
    // event below moves up into it, but on the last row of a box it has to step back to row 0.
    // Moving Bob's box up turns box 1 into box 0 and leaves the row at 1.
    const std::vector<Case> cases{
        {"enter at the end opens a line below", 1, 7, Key::Enter, none, same, Draft::line({}, 0, 2), to_draft},
        {"enter before trailing spaces acts as at the end", 1, 5, Key::Enter, none, same, Draft::line({}, 0, 2), to_draft},
        {"enter inside splits", 1, 2, Key::Enter, none, "Ann: hello\nwo\nrld  \n- cam 1\n  - zoom 2\nBob: hi\nthere\n",
         std::nullopt, row_focus(0, 2, start)},
        {"enter at the start opens a line above", 1, 0, Key::Enter, none, same, Draft::line({}, 0, 1), to_draft},
        {"enter on an event opens a sibling", 3, 0, Key::Enter, none, same, Draft::line({}, 0, 4, 1), to_draft},
        {"ctrl+enter opens an event below a line", 1, 0, Key::Enter, ctrl, same, Draft::line({}, 0, 2, 0), to_draft},
        {"ctrl+shift+enter nests below an event", 2, 0, Key::Enter, ctrl_shift, same, Draft::line({}, 0, 3, 1), to_draft},
        {"ctrl+d keeps the caret on the row that follows", 1, 0, Key::D, ctrl,
         "Ann: hello\n- cam 1\n  - zoom 2\nBob: hi\nthere\n", std::nullopt, row_focus(0, 1, start)},
        {"ctrl+d on a last row goes to the row above", 5, 0, Key::D, ctrl, "Ann: hello\nworld  \n- cam 1\n  - zoom 2\nBob: hi\n",
         std::nullopt, row_focus(1, 0, start)},
        {"backspace at the start joins the line above", 1, 0, Key::Backspace, none,
         "Ann: helloworld  \n- cam 1\n  - zoom 2\nBob: hi\nthere\n", std::nullopt, row_focus(0, 0, at(5))},
        {"backspace at a box's start merges it into the box above", 4, 0, Key::Backspace, none, "", std::nullopt,
         row_focus(0, 4, start)},
        {"backspace at the very first row is used up", 0, 0, Key::Backspace, none, same, std::nullopt, std::nullopt},
        {"backspace after an event is used up", 3, 0, Key::Backspace, none, same, std::nullopt, std::nullopt},
        {"delete at the end joins the next line", 4, 2, Key::Delete, none, "Ann: hello\nworld  \n- cam 1\n  - zoom 2\nBob: hithere\n",
         std::nullopt, row_focus(1, 0, at(2))},
        {"delete at the end of the box merges the next box", 3, 6, Key::Delete, none, "", std::nullopt,
         row_focus(0, 3, at(6))},
        {"tab nests an event (the edit keeps it under a parent)", 3, 0, Key::Tab, none, "", std::nullopt,
         row_focus(0, 3, at(0))},
        {"shift+tab at depth 0 asks for depth 0", 2, 1, Key::Tab, shift, same, std::nullopt, row_focus(0, 2, at(1))},
        {"alt+left lifts a sub-event", 3, 0, Key::ArrowLeft, alt, "Ann: hello\nworld  \n- cam 1\n- zoom 2\nBob: hi\nthere\n",
         std::nullopt, row_focus(0, 3, at(0))},
        {"tab in a text row stays with the editor", 1, 0, Key::Tab, none, same, std::nullopt, std::nullopt},
        {"alt+up moves the line", 1, 1, Key::ArrowDown, alt, "", std::nullopt, row_focus(0, 1, at(1))},
        {"alt+shift+up moves the box", 5, 1, Key::ArrowUp, alt_shift,
         "Bob: hi\nthere\nAnn: hello\nworld  \n- cam 1\n  - zoom 2\n", std::nullopt, row_focus(0, 1, at(1))},
        {"alt+shift+up in the first box is used up", 1, 0, Key::ArrowUp, alt_shift, same, std::nullopt, std::nullopt},
        {"alt+shift+down in the last box is used up", 5, 0, Key::ArrowDown, alt_shift, same, std::nullopt, std::nullopt},
        {"up goes to the row above at the same column", 1, 3, Key::ArrowUp, none, same, std::nullopt, row_focus(0, 0, at(3))},
        {"left at the start crosses into the box above", 4, 0, Key::ArrowLeft, none, same, std::nullopt, row_focus(0, 3, end)},
        {"right at the end crosses into the next box", 3, 6, Key::ArrowRight, none, same, std::nullopt, row_focus(1, 0, start)},
        {"down on the last row stays with the editor", 5, 0, Key::ArrowDown, none, same, std::nullopt, std::nullopt},
        {"page down goes to the next box", 1, 2, Key::PageDown, none, same, std::nullopt, row_focus(1, 0, at(2))},
        {"page up in the first box is used up", 1, 2, Key::PageUp, none, same, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draft.reset();
        focus.reset();
        actions.clear();
        const std::string text = press(c.line, c.caret, c.key, c.mods);
        // A case with an empty text does not compare the script. It asks instead, below, that the
        // key gave exactly one action. Cases that expect no change spell out the whole script
        // through same.
        if (!c.text.empty()) {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(draft, c.draft);
        EXPECT_EQ(focus, c.focus);
        if (c.text.empty()) {
            EXPECT_EQ(actions.size(), 1u);
        }
    }
}

// Covers the states that change the meaning of a key already in the table above: a selection, a
// folded event and an open completion list.
TEST_F(Keys, SelectionsFoldsAndCompletionChangeWhatArrowsDo) {
    // Left at the start with a selection stays in the editor.
    (void)press(4, 0, Key::ArrowLeft, none, 2);
    // Caret 0 and anchor 2 select "hi". The same key without a selection would send the caret to
    // the end of row 3 in the box above.
    EXPECT_EQ(focus, std::nullopt);
    // A folded event hides its sub-event from the caret.
    folded.insert(2);
    (void)press(2, 0, Key::ArrowDown, none);
    EXPECT_EQ(focus, row_focus(1, 0, at(0)));
    folded.clear();
    focus.reset();
    // With the completion list open Enter and arrows belong to the editor, Tab still nests.
    auto& editor = row_editor(editors, 1ull << 32, 2);
    editor.suggest.open = true;
    editor.suggest.items = {"camera"};
    (void)press(2, 3, Key::Enter, none);
    (void)press(2, 3, Key::ArrowUp, none);
    // With the list closed, Enter on this event would have opened a draft for a sibling and Up
    // would have moved to row 1.
    EXPECT_EQ(draft, std::nullopt);
    EXPECT_EQ(focus, std::nullopt);
    // Opened again so that Tab meets an open list whatever the two presses before did to it, and
    // the actions are cleared so that the count below is Tab's alone.
    editor.suggest.open = true;
    actions.clear();
    (void)press(2, 3, Key::Tab, none);
    EXPECT_EQ(actions.size(), 1u);
}

// Presses keys in the editor of a draft, which is reached through draft_key since a draft has no
// line in the script yet. The draft is set before the press and compared after it, because a key
// may replace it, drop it or leave it.
TEST_F(Keys, EmptyDraftsStartBoxesOrGoAway) {
    struct Case {
        const char* what;
        Draft draft;
        Key key;
        std::string text;
        std::optional<Draft> after;
        std::optional<Focus> focus;
    };
    const std::string same = script;
    // Row 4 lies past Ann's rows 0 to 3, so Enter there ends the box and proposes a new one with
    // her name, without touching the script. Row 2 lies inside, so the box is broken at once: a
    // blank line and "Ann:" go in before "- cam 1". That speaker line is row 0 of the new box 1,
    // which puts the caret on row 1.
    const std::vector<Case> cases{
        {"enter after the last row starts a box with the same speaker", Draft::line({}, 0, 4), Key::Enter, same,
         Draft::block({}, 1, "Ann"), to_draft},
        {"enter inside a box breaks it", Draft::line({}, 0, 2), Key::Enter,
         "Ann: hello\nworld  \n\nAnn:\n- cam 1\n  - zoom 2\nBob: hi\nthere\n", std::nullopt, row_focus(1, 1, start)},
        {"enter in a box draft is used up", Draft::block({}, 2, ""), Key::Enter, same, Draft::block({}, 2, ""), std::nullopt},
        {"backspace at row 0 only discards", Draft::line({}, 1, 0), Key::Backspace, same, std::nullopt, std::nullopt},
        {"backspace goes to the end of the row before", Draft::line({}, 0, 2), Key::Backspace, same, std::nullopt,
         row_focus(0, 1, end)},
        {"backspace in a box draft goes to the box above", Draft::block({}, 1, "Ann"), Key::Backspace, same, std::nullopt,
         row_focus(0, last, end)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draft = c.draft;
        focus.reset();
        actions.clear();
        EXPECT_EQ(press(draft_key, 0, c.key, none), c.text);
        EXPECT_EQ(draft, c.after);
        EXPECT_EQ(focus, c.focus);
    }
    // A draft with text keeps Enter for its editor.
    draft = Draft::line({}, 0, 1);
    // Caret 2 in the press below is the end of this text. The draft has to survive the key, and no
    // focus may be asked for.
    draft->text = "so";
    focus.reset();
    (void)press(draft_key, 2, Key::Enter, none);
    EXPECT_TRUE(draft.has_value());
    EXPECT_EQ(focus, std::nullopt);
}

// Deleting a row must not leave a speaker line behind without its words, nor lose a speaker whom
// other rows still need.
TEST_F(Keys, DeletingALineNeverTakesTheSpeakersWords) {
    // Ctrl+D on the only text row turns the box into a draft with its speaker.
    doc = document::Document::from_source("Ann: hi\nCy:\nalone\n");
    EXPECT_EQ(press(2, 0, Key::D, ctrl), "Ann: hi\n");
    // The script no longer holds "Cy:" at all. The name lives on in the draft for box 1, ready for
    // the next words typed.
    EXPECT_EQ(draft, Draft::block({}, 1, "Cy"));
    // Beside a speaker line that has words of its own, only the row goes.
    doc = document::Document::from_source("Bob: hi\nthere\n");
    // The spent actions of the press before are still in the vector, and press would apply them to
    // the new document.
    actions.clear();
    EXPECT_EQ(press(1, 0, Key::D, ctrl), "Bob: hi\n");
    actions.clear();
    // The row of the speaker line loses its words but not its "Bob:", because "there" below still
    // belongs to him.
    EXPECT_EQ(press(0, 0, Key::D, ctrl), "Bob:\nthere\n");
}

TEST(DialogRows, HelpersGroupFilterAndFold) {
    // A row that is empty or holds nothing but spaces ends a block, and a run of them yields no
    // empty block between. Neighbours with text are joined by a newline, so "b" and "c" become one
    // block.
    EXPECT_EQ(rows_ui::split_blocks({"a", "", " ", "b", "c"}), (std::vector<std::string>{"a", "b\nc"}));
    // The wide space U+3000 counts as blank too, so a check for ASCII spaces alone would not pass.
    EXPECT_TRUE(rows_ui::split_blocks({" ", "", "\u3000"}).empty());
    const std::vector<std::string> cast{"Ann", "anna", "Bob", "Annie", "An", "ANT", "Anu", "Anx"};
    // Seven names start with "an" when case is ignored, yet six come back in the order of the
    // cast: the list is capped and "Anx" falls off.
    EXPECT_EQ(rows_ui::name_suggestions(cast, "an"), (std::vector<std::string>{"Ann", "anna", "Annie", "An", "ANT", "Anu"}));
    // The name that equals the typed text exactly is left out, as there is nothing to complete.
    // The comparison for this minds the case: "An" was still offered for "an" above.
    EXPECT_EQ(rows_ui::name_suggestions(cast, "Ann"), (std::vector<std::string>{"anna", "Annie"}));
    EXPECT_EQ(rows_ui::name_suggestions({"Ann"}, "").size(), 1u);
    const auto doc = document::Document::from_source(script);
    const std::set<std::uint64_t> folded{2};
    // A fold hides the rows nested below it but not its own row. Index 4 is the place after the
    // last row, which a draft can take, and it stays visible here.
    EXPECT_TRUE(rows_ui::folded_away(doc.blocks[0], 3, folded));
    EXPECT_FALSE(rows_ui::folded_away(doc.blocks[0], 2, folded));
    EXPECT_FALSE(rows_ui::folded_away(doc.blocks[0], 4, folded));
    std::vector<std::uint64_t> lines;
    for (const Row& r : rows(doc.blocks, folded)) lines.push_back(r.line);
    EXPECT_EQ(lines, (std::vector<std::uint64_t>{0, 1, 2, 4, 5}));
    // A speaker line with nothing after its colon has no row.
    EXPECT_EQ(rows(document::Document::from_source("Ann:\nhi\n").blocks, {}).size(), 1u);
}

TEST(DialogRows, FoldedRowsAgreeWithFoldedAwayRowByRow) {
    // Nested folds, a fold inside a folded one, a fold of a leaf and a speaker line first.
    const auto doc =
        document::Document::from_source("Ann: a\n- e0\n  - e1\n    - e2\n  - e3\n- e4\n  - e5\nb\n- e6\n");
    const document::Block& box = doc.blocks[0];
    for (const std::set<std::uint64_t>& folded :
         {std::set<std::uint64_t>{}, {1}, {2}, {1, 2}, {2, 5}, {3}, {6}, {0, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}) {
        const std::vector<bool> hidden = rows_ui::folded_rows(box, folded);
        // There is one entry more than rows, for the place after the last one. The loop below
        // reads that entry, so a wrong size has to stop the test first.
        ASSERT_EQ(hidden.size(), box.parts.size() + 1);
        for (std::size_t r = 0; r <= box.parts.size(); ++r)
            EXPECT_EQ(hidden[r], rows_ui::folded_away(box, r, folded))
                << "row " << r << ", " << folded.size() << " folded";
    }
}

// Shows the three states of a display name: never set, set, and set to nothing. The last is a
// value of its own and does not fall back to the speaker's name.
TEST(DialogCast, DisplayNamesAreSettingsAndCountsReadAsLines) {
    dialog_editor::appearance::Appearance a;
    auto previous = novel_settings::set_report_sink([](std::string_view) {});
    EXPECT_EQ(a.settings.player.names.get("Ann"), "Ann") << "no display name: the speaker's own";
    a.set_display_name("Ann", "Ann of the Lake");
    EXPECT_EQ(a.settings.player.names.get("Ann"), "Ann of the Lake");
    a.set_display_name("Ann", "");
    EXPECT_EQ(a.settings.player.names.get("Ann"), "") << "a cleared field stores an empty name";
    EXPECT_EQ(a.settings.player.names.get("Bob"), "Bob");
    novel_settings::set_report_sink(std::move(previous));
    // One is the sole number here that takes the singular; zero reads as a plural.
    EXPECT_EQ(dialog_editor::appearance_ui::lines_text(1), "1 line");
    EXPECT_EQ(dialog_editor::appearance_ui::lines_text(0), "0 lines");
    EXPECT_EQ(dialog_editor::appearance_ui::lines_text(12), "12 lines");
}

// The whole pane over a tool with a file, drawn frame by frame.
struct Pane : ::testing::Test {
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's files.
        // Tests in one process share the path, so TearDown has to remove it.
        dir = std::filesystem::temp_directory_path() / ("dialog_rows_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        previous = novel_settings::set_report_sink([](std::string_view) {});
    }
    void TearDown() override {
        novel_settings::set_report_sink(std::move(previous));
        std::filesystem::remove_all(dir);
    }
    // Goes through a real file and the document store. An ASSERT in a helper like this one ends
    // the helper but not the test that called it.
    void open(const char* text) {
        ASSERT_TRUE(pellock::write_atomic(dir / "a.pk", text));
        editor.hosted = true;
        editor.open(dir / "a.pk", store);
    }
    // A key travels through several frames: the editor takes the text, the script changes, rows
    // are rebuilt and the caret is placed again. Tests pass a smaller number where fewer steps are
    // needed or where the timing itself matters.
    void run(int frames = 6) {
        for (int i = 0; i < frames; ++i) harness.frame([&](gui::Ui& ui) { editor.dialog_rows_ui(ui); });
    }
    // Reads the script held in memory. What has reached the disk is checked by reading the file.
    std::string text() const { return editor.document.value().store(); }
    std::filesystem::path dir;
    novel_settings::ReportSink previous;
    pellock::store::DocumentStore store;
    gui::testing::Harness harness;
    // Declared last and therefore destroyed first, before the harness and the store it was opened
    // with.
    DialogEditor editor;
};

TEST_F(Pane, AnEmptyScriptTypesItsFirstBoxAndTheCaretFollows) {
    open("");
    run(2);
    ASSERT_TRUE(editor.draft.has_value());
    // With no row to show, the pane proposes a first box by itself, without a speaker, and no key
    // has been pressed for it.
    EXPECT_EQ(editor.draft, Draft::block({}, 0, ""));
    editor.focus = Focus{Focus::Draft{}};
    run(2);
    harness.text("H");
    run();
    EXPECT_EQ(text(), "H");
    EXPECT_FALSE(editor.draft.has_value());
    // No focus is set between the two letters. The "i" can land behind the "H" only if the caret
    // went from the draft into the new row.
    harness.text("i");
    run();
    EXPECT_EQ(text(), "Hi");
    EXPECT_EQ(editor.document.document().history.size(), 3u); // one undo step per keystroke
}

// Follows a row through its whole life: draft, stored line, and draft again once it is empty.
TEST_F(Pane, EnterTypesANewLineAndABlankedRowBecomesADraft) {
    open("Ann: hello\nworld\n");
    editor.focus = row_focus(0, 1, end);
    run(2);
    harness.key_tap(Key::Enter);
    run();
    EXPECT_EQ(editor.draft, Draft::line({}, 0, 2));
    harness.text("more");
    run();
    EXPECT_EQ(text(), "Ann: hello\nworld\nmore\n");
    // The caret went on into the new row: erasing it turns the row back into a draft in place.
    for (int i = 0; i < 4; ++i) {
        // Four taps erase the four letters of "more". The last one must not leave a blank line in
        // the script, since a blank line would split the box.
        harness.key_tap(Key::Backspace);
        run(3);
    }
    EXPECT_EQ(text(), "Ann: hello\nworld\n");
    EXPECT_EQ(editor.draft, Draft::line({}, 0, 2));
}

TEST_F(Pane, SpacesTypedIntoASpeakerLineStayUntilTheRowIsLeftOrSaved) {
    open("Ann: hello\nBob: hi\n");
    editor.focus = row_focus(0, 0, end);
    run(2);
    // Sends one letter at a time and draws between them, so the script is stored and read back
    // with every trailing space on the way, as happens with real typing.
    auto type = [&](std::string_view keys) {
        for (char c : keys) {
            harness.text(std::string(1, c));
            run(2);
        }
    };
    type(" and you");
    EXPECT_EQ(text(), "Ann: hello and you\nBob: hi\n");
    type(" ");
    // Leaving the row drops the space the stored line cannot keep.
    editor.focus = row_focus(1, 0, end);
    run(4);
    EXPECT_EQ(text(), "Ann: hello and you\nBob: hi\n");
    // Saving writes the stored form, and typing goes on after the space.
    type(" ");
    editor.save_interactive();
    // The file lacks the trailing space although it was just typed, because a speaker line is
    // stored without it.
    EXPECT_EQ(base::read_file(dir / "a.pk").value_or(""), "Ann: hello and you\nBob: hi\n");
    type("there");
    // The space shows up again between "hi" and "there", so the editor had kept it through the
    // save.
    EXPECT_EQ(text(), "Ann: hello and you\nBob: hi there\n");
}

TEST_F(Pane, ABlankTypedInAnEventNameGoesOnIntoItsValue) {
    // Typed slowly, and one frame after another: the letters the value field gets as it takes
    // the keyboard are neither lost nor doubled. Each case's event is on a line of its own.
    const struct {
        int frames;
        const char* file;
        // Also goes into the file name, so the second case opens a file of its own instead of the
        // one already opened.
        std::size_t row;
        const char* typed;
        const char* saved;
    } cases[] = {{2, "Ann: hello\n- music\n", 1, " calm down", "Ann: hello\n- music calm down\n"},
                 {1, "Ann: hello\nthere\n- music\n", 2, " so calm", "Ann: hello\nthere\n- music so calm\n"}};
    for (const auto& c : cases) {
        const auto path = dir / fmt::format("event{}.pk", c.row);
        ASSERT_TRUE(pellock::write_atomic(path, c.file));
        editor.hosted = true;
        editor.open(path, store);
        editor.focus = row_focus(0, c.row, end);
        run(2);
        // The first blank ends the name "music" and moves the keyboard to the value field. A later
        // blank, as in "calm down", is part of the value.
        for (char letter : std::string(c.typed)) {
            harness.text(std::string(1, letter));
            run(c.frames);
        }
        run(4);
        EXPECT_EQ(text(), c.saved);
    }
}

TEST_F(Pane, AMoveKeepsTheCaretOnTheMovedLine) {
    open("Ann: one\ntwo\nthree\n");
    editor.focus = row_focus(0, 1, start);
    run(2);
    harness.key_tap(Key::ArrowDown, alt);
    run();
    EXPECT_EQ(text(), "Ann: one\nthree\ntwo\n");
    // The editor of line 2 holds the keyboard now: the moved line.
    EXPECT_TRUE(editor.row_editors.at(2).has_focus(harness.context()));
}

TEST_F(Pane, CtrlSpaceGoesToTheSpeakerFieldAndBack) {
    open("Ann: hello\nBob:\n");
    editor.focus = row_focus(0, 0, end);
    run(2);
    harness.key_tap(Key::Space, ctrl);
    run(4);
    // Checks that the first press really left the row, or the return below would prove nothing.
    EXPECT_FALSE(editor.row_editors.at(0).has_focus(harness.context()));
    // Back from the field: the caret goes to the end of the box's first text row.
    harness.key_tap(Key::Space, ctrl);
    run(4);
    EXPECT_TRUE(editor.row_editors.at(0).has_focus(harness.context()));
}

TEST_F(Pane, ThePreviewEditsALineInPlaceAndEnterOpensTheNextOne) {
    open("Ann: hello\nworld\n");
    // Draws the player pane in place of the rows, over the same editor and the same script.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) harness.frame([&](gui::Ui& ui) { editor.dialog_player_ui(ui); });
    };
    frames(2);
    auto& p = editor.player;
    p.paused = true;
    // Steps count from 0, so 1 is "world". The edit selection names the same step, and typing
    // therefore lands in the second line of the script.
    p.step = 1;
    p.shown = 100;
    p.edit = player::EditSelection{player::EditSelection::Kind::Step, 1};
    p.focus_editor = true;
    frames(3);
    harness.text("!");
    frames(3);
    // The "!" comes after the last letter though the test sets no caret: editing in the preview
    // starts at the end of the line.
    EXPECT_EQ(text(), "Ann: hello\nworld!\n");
    harness.key_tap(Key::Enter);
    frames(4);
    EXPECT_EQ(text(), "Ann: hello\nworld!\n"); // the new line is only a draft so far
    harness.text("x");
    frames(3);
    EXPECT_EQ(text(), "Ann: hello\nworld!\nx\n");
    // A hidden box ends the editing.
    p.hidden = true;
    frames(1);
    EXPECT_EQ(p.edit.kind, player::EditSelection::Kind::None);
}

// Guards the cost of a long box: editors exist for the rows near the view, yet a focus set on a
// far row must still scroll there and create its editor.
TEST_F(Pane, ALongBoxLaysOutOnlyTheRowsInViewButTheCaretReachesAnyRow) {
    // One box of 3,000 event rows nested in runs of ten: no blank line splits it.
    std::string script = "Ann: watch\n";
    for (int i = 0; i < 3000; ++i)
        script += std::string(2 * (i % 10), ' ') + "- lamp" + std::to_string(i) + " on\n";
    open(script.c_str());
    run(3);
    EXPECT_TRUE(editor.row_editors.contains(1));
    EXPECT_FALSE(editor.row_editors.contains(2900));
    // The script has 3,001 rows. The bound leaves room for rows drawn a little outside the view
    // but fails if the whole box is laid out.
    EXPECT_LT(editor.row_editors.size(), 200u);
    editor.focus = row_focus(0, 2900, end);
    run(3);
    ASSERT_TRUE(editor.row_editors.contains(2900));
    EXPECT_TRUE(editor.row_editors.at(2900).has_focus(harness.context()));
    harness.text("!");
    run(3);
    // Row 2900 is lamp2899. The "!" stands before " on" because the name and the value have
    // separate fields, and the end of the row's text here is the end of the name.
    EXPECT_NE(text().find("- lamp2899! on\n"), std::string::npos)
        << text().substr(text().find("lamp2898"), 60);
    // The row is in view now: the editors laid out are those around it.
    EXPECT_FALSE(editor.row_editors.contains(1500));
}

TEST_F(Pane, ALongSectionLaysOutOnlyItsViewButTheCaretReachesAnyRow) {
    std::string script;
    for (int i = 0; i < 300; ++i) script += "Ann: line " + std::to_string(i) + "\nmore\n";
    open(script.c_str());
    run(3);
    // The boxes far below were never laid out, so they have no editors yet.
    EXPECT_FALSE(editor.row_editors.contains(2 * 290));
    editor.focus = row_focus(290, 1, end);
    run(3);
    ASSERT_TRUE(editor.row_editors.contains(2 * 290 + 1));
    EXPECT_TRUE(editor.row_editors.at(2 * 290 + 1).has_focus(harness.context()));
    // The caret keeps its column on the next box's first row.
    harness.key_tap(Key::PageDown);
    run(3);
    EXPECT_TRUE(editor.row_editors.at(2 * 291).has_focus(harness.context()));
    harness.text("!");
    run(3);
    EXPECT_NE(text().find("Ann: line! 291\n"), std::string::npos);
}

} // namespace
