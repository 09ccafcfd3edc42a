#include "dialog/dialog_editor/actions.h"
#include "dialog/dialog_editor/document.h"

#include "base/files.h"
#include "documents/document.h"
#include "documents/line_ending.h"
#include "documents/session.h"
#include "documents/store.h"
#include "documents/write_atomic.h"

#include <gtest/gtest.h>

#include <random>

#include <unistd.h>

namespace {

using namespace dialog_editor::document;

TEST(DialogDocument, TextFormIsByteExact) {
    for (const char* text : {"", "\n", "\n\n", "a", "a\n", "a\r\nb\n", "# A\n\nB: x\n  - y\n", "  \n\t\n"}) {
        Document doc = Document::from_source(text);
        EXPECT_EQ(doc.store(), text);
    }
    // A CRLF script is held as typed lines are, without the "\r" (its saves write CRLF again).
    for (const char* text : {"a\r\nb\r\n", "a\r\nb", "\r\n"}) {
        Document doc = Document::from_source(text);
        std::string lf = text;
        std::erase(lf, '\r');
        EXPECT_EQ(doc.store(), lf) << text;
        EXPECT_EQ(pellock::with_line_ending(doc.store(), pellock::LineEnding::Crlf), text);
    }
    EXPECT_EQ(Document::from_source("A: x\r\nB: y\r\n").span(0, 2), (std::vector<std::string>{"A: x", "B: y"}));
    Document one = Document::from_source("\n");
    EXPECT_EQ(one.span(0, one.lines.size()), std::vector<std::string>{""});
    EXPECT_TRUE(one.final_newline);
    EXPECT_TRUE(Document::from_source("").lines.empty());
}

// A CRLF script with a line that ends in a "\r" of its own before its "\r\n" is held as it is:
// its text reads back as the same lines, and a save puts "\r\n" only on the lines typed since.
TEST(DialogDocument, ALineEndingInCrBeforeItsCrlfKeepsIt) {
    for (const char* text : {"o\r\r\n", "a\r\nb\r\r\n", "\r\r\n", "a\r\n\r\r\nb\r\n", "A: x\r\r\n- e\r\n", "a\r\nb\r"}) {
        const std::string stored = Document::from_source(text).store();
        EXPECT_EQ(Document::from_source(stored).store(), stored) << text;
        EXPECT_EQ(pellock::with_bare_lines_ended(stored, pellock::LineEnding::Crlf), text);
    }
    auto dir = std::filesystem::temp_directory_path() / ("dialog_cr_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(pellock::write_atomic(dir / "a.pk", "Ann: hi\r\r\nmore\r\n"));
    auto doc = pellock::Document<Document>::open(dir / "a.pk");
    ASSERT_TRUE(doc);
    doc->value.insert_content_line(std::vector<std::size_t>{}, 0, 2, "new");
    doc->pending_edit = true;
    ASSERT_TRUE(doc->save());
    EXPECT_EQ(base::read_file(dir / "a.pk").value_or(""), "Ann: hi\r\r\nmore\r\nnew\r\n");
    std::filesystem::remove_all(dir);
}

TEST(DialogDocument, LoadRefusesTextThatIsNotUtf8) {
    EXPECT_FALSE(Document::load("A: \xc3(", std::nullopt));
    EXPECT_TRUE(Document::load("A: \xc3\xa9", std::nullopt));
}

TEST(DialogDocument, RescanBuildsBoxesAndSections) {
    Document doc = Document::from_source("Bob: pre\n"
                                         "# One\n"
                                         "Ann: hi\n"
                                         "there\n"
                                         "Bob: again\n"
                                         "  - cam 2\n"
                                         "\n"
                                         "## Child\n"
                                         "- ev\n"
                                         "### Deep\n"
                                         "# Two\n"
                                         "# Three\n"
                                         "### Skipped\n"
                                         " Note: spoken\n");
    ASSERT_EQ(doc.blocks.size(), 1u);
    EXPECT_EQ(doc.blocks[0].start, 0u);
    ASSERT_EQ(doc.sections.size(), 3u);
    const Section& one = doc.sections[0];
    EXPECT_EQ(one.name, "One");
    EXPECT_EQ(one.line, 1u);
    EXPECT_EQ(one.end, 10u);
    ASSERT_EQ(one.blocks.size(), 2u);
    EXPECT_EQ(one.blocks[0].parts.size(), 2u);
    EXPECT_EQ(one.blocks[1].start, 4u);
    EXPECT_EQ(one.blocks[1].end(), 6u);
    EXPECT_EQ(one.blocks[1].parts[1].kind, BlockPart::Event);
    ASSERT_EQ(one.children.size(), 1u);
    EXPECT_EQ(one.children[0].end, 10u);
    EXPECT_EQ(one.children[0].children.size(), 1u);
    EXPECT_EQ(one.children[0].blocks[0].parts[0].kind, BlockPart::Event);
    EXPECT_EQ(doc.sections[1].end, 11u);
    ASSERT_EQ(doc.sections[2].children.size(), 1u);
    EXPECT_EQ(doc.sections[2].children[0].blocks[0].parts[0].kind, BlockPart::Content);
}

TEST(DialogDocument, BlockQueries) {
    Document doc = Document::from_source("Bob:\n"
                                         " spoken:  \n"
                                         "- camera 1\n"
                                         "  - zoom! \n"
                                         "    - deep x\n"
                                         "- other\n"
                                         "  - loose:\n");
    const Block& b = doc.blocks[0];
    EXPECT_EQ(b.speaker_name(), "Bob");
    EXPECT_EQ(b.row_text(0), std::nullopt);
    EXPECT_EQ(b.row_text(1), "spoken:  ");
    EXPECT_EQ(b.row_text(3), "zoom!");
    EXPECT_EQ(b.row_text(9), std::nullopt);
    EXPECT_EQ(b.subtree_end(2), 5u);
    EXPECT_EQ(b.subtree_end(1), 2u);
    EXPECT_EQ(b.event_path(4), "camera:zoom:deep");
    EXPECT_EQ(b.event_path(6), "other:loose");
    EXPECT_EQ(b.event_path(1), std::nullopt);
    EXPECT_EQ(b.group_above(3, 1), (std::pair<std::size_t, std::string>{2, "camera 1"}));
    EXPECT_EQ(b.group_above(7, 1), (std::pair<std::size_t, std::string>{5, "other"}));
    EXPECT_EQ(b.group_above(3, 0), std::nullopt);
    Document under_content = Document::from_source("Bob: hi\nline\n  - nested\n");
    EXPECT_EQ(under_content.blocks[0].event_path(2), std::nullopt);
}

TEST(DialogDocument, LineFunctions) {
    EXPECT_EQ(event_head("zoom! 3"), "zoom");
    EXPECT_EQ(event_head(""), "");
    EXPECT_EQ(event_line(2, "  pan 1 "), "    - pan 1");
    EXPECT_EQ(split_event("reset!"), (std::pair{std::string("reset"), EventValue{EventValue::Default{}}}));
    EXPECT_EQ(split_event("reset! 2"), (std::pair{std::string("reset!"), EventValue{EventValue::Value{"2"}}}));
    EXPECT_EQ(split_event("cam:"), (std::pair{std::string("cam"), EventValue{EventValue::Colon{}}}));
    EXPECT_EQ(split_event(""), (std::pair{std::string(""), EventValue{EventValue::Value{""}}}));
    EXPECT_EQ(join_event(" cam x ", EventValue{EventValue::Colon{}}), "cam:");
    EXPECT_EQ(join_event("cam", EventValue{EventValue::Default{}}), "cam!");
    EXPECT_EQ(join_event("cam", EventValue{EventValue::Value{" 3 "}}), "cam 3");
    EXPECT_EQ(join_event("cam", EventValue{EventValue::Value{" "}}), "cam");
    EXPECT_EQ(content_line("  a: b"), " a: b");
    EXPECT_EQ(content_line("   plain "), "plain ");
    EXPECT_EQ(content_line("- x: y"), "- x: y");
    std::vector<std::string> lines{"## two", "#### four", "text #", "# one"};
    shift_headers(lines, -2);
    EXPECT_EQ(lines, (std::vector<std::string>{"# two", "## four", "text #", "# one"}));
    shift_headers(lines, 1);
    EXPECT_EQ(lines[0], "## two");
}

TEST(DialogDocument, CastCountsSpokenRowsPerName) {
    Document doc = Document::from_source("Ann: hi\nmore\nyet\n\n"
                                         "Bob:\none\ntwo\n- ev\n\n"
                                         "no speaker\n\n"
                                         " :\n\n"
                                         "# S\nAnn: again\n");
    EXPECT_EQ(doc.cast(), (std::vector<std::pair<std::string, std::size_t>>{{"Ann", 4}, {"Bob", 2}}));
}

TEST(DialogDocument, SpanRefusesRangesOutside) {
    Document doc = Document::from_source("a\nb\nc\n");
    EXPECT_EQ(doc.span(1, 3), (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(doc.span(2, 1).empty());
    EXPECT_TRUE(doc.span(0, 4).empty());
}

TEST(DialogDocument, ValidateReportsTheReadersFirstError) {
    auto dir = std::filesystem::temp_directory_path() / ("dialog_validate_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(pellock::write_atomic(dir / "good.pk", "# A\nBob: hi\n- speed 2\n"));
    ASSERT_TRUE(pellock::write_atomic(dir / "bad.pk", "Bob: hi\n - odd\n"));
    EXPECT_EQ(Document::validate(dir / "good.pk"), std::nullopt);
    EXPECT_EQ(Document::validate(dir / "bad.pk"), "Invalid dialog format");
    std::filesystem::remove_all(dir);
}

TEST(DialogDocument, HistoryKeepsLineStepsNotCopies) {
    static_assert(pellock::history::StepsTellUnchanged<Document>);
    pellock::Document<Document> doc(Document::from_source("# A\nBob: hi\n"));
    for (const char* text : {"Bob: h", "Bob: ho", "Bob: hop"}) {
        doc.value.lines[1] = text;
        doc.value.rescan();
        doc.pending_edit = true;
        doc.commit();
    }
    EXPECT_EQ(doc.history.size(), 4u);
    doc.pending_edit = true; // an edit that changed nothing is no step
    doc.commit();
    EXPECT_EQ(doc.history.size(), 4u);
    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.value.store(), "# A\nBob: h\n");
    EXPECT_EQ(doc.value.sections[0].blocks[0].parts[0].text, "Bob: h");
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(doc.value.store(), "# A\nBob: ho\n");
    EXPECT_EQ(doc.value.sections[0].blocks[0].parts[0].text, "Bob: ho");
    // The history's own copy keeps the lines alone (not even room for the structure), and the
    // saved bytes are printed from the snapshot they were saved at, not kept beside it.
    EXPECT_EQ(doc.history.current().sections.capacity(), 0u);
    EXPECT_TRUE(doc.history.current().blocks.empty());
    EXPECT_EQ(doc.history.current().store(), "# A\nBob: ho\n");
    EXPECT_EQ(doc.saved_bytes(), "# A\nBob: hi\n");
    EXPECT_TRUE(doc.is_modified());
}

TEST(DialogDocument, UndoStepsRebuildNeighbours) {
    using S = pellock::history::Steps<Document>;
    Document a = Document::from_source("x\ny\nz\n");
    Document b = Document::from_source("x\nY\nY2\nz");
    auto step = S::make(a, b);
    EXPECT_EQ(step.removed, std::vector<Line>{"y"});
    Document c = a;
    S::forward(c, step);
    EXPECT_EQ(c.store(), b.store());
    S::backward(c, step);
    EXPECT_EQ(c.store(), a.store());
    EXPECT_EQ(c.blocks, a.blocks);

    // Steps that retype rows in place, and ones that turn a row into another kind, leave the
    // structure a fresh reading of the lines gives.
    const char* before = "# S\nAnn: hi\nmore\n- a:\n  - b 1\n\n## T\nBob: x\n";
    for (const char* after : {"# S\nAnn: ho\nmore!\n- c:\n  - d 2\n\n## T\nBob: y\n",
                              "# S\nAnn: hi\n- more\n- a:\n  - b 1\n\n## T\nBob: x\n",
                              "# S\nAnn: hi\nCleo: more\n- a:\n  - b 1\n\n## T\nBob: x\n",
                              "# S\nAnn: hi\nmore\n- a:\n  - b 1\n\n# T\nBob: x\n",
                              "# S\nAnn: hi\nmore\n- a:\n  - b 1\n\n## T\nBob: x"}) {
        Document from = Document::from_source(before);
        Document to = Document::from_source(after);
        auto retype = S::make(from, to);
        Document d = from;
        S::forward(d, retype);
        EXPECT_EQ(d.store(), after);
        EXPECT_EQ(d.sections, to.sections) << after;
        S::backward(d, retype);
        EXPECT_EQ(d.sections, from.sections) << after;
        EXPECT_EQ(d.blocks, from.blocks) << after;
    }
}

// The undo step found through the stored bytes is the one a search line by line finds, for
// edits anywhere, line breaks at the end that differ, and bytes that split into other lines.
TEST(DialogDocument, StepsMatchTheLineByLineSearch) {
    using S = pellock::history::Steps<Document>;
    auto by_lines = [](const Document& from, const Document& to) {
        const auto& a = from.lines;
        const auto& b = to.lines;
        std::size_t shorter = std::min(a.size(), b.size()), prefix = 0, suffix = 0;
        while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
        while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
        return std::pair{prefix, suffix};
    };
    const char* pieces[] = {"", "a", "b", "Bob: x", "- e 1", "  - f", "# H", "ab", "a\nb"};
    std::mt19937 rng(7);
    auto text = [&] {
        std::string t;
        for (int n = static_cast<int>(rng() % 6); n > 0; --n) {
            t += pieces[rng() % std::size(pieces)];
            if (rng() % 4 != 0) t += '\n';
        }
        return t;
    };
    for (int i = 0; i < 3000; ++i) {
        // Neighbours share their ends most of the time, as edits do.
        std::string head = text(), tail = text();
        Document from = Document::from_source(head + text() + tail);
        Document to = Document::from_source(head + text() + tail);
        auto step = S::make(from, to);
        auto [prefix, suffix] = by_lines(from, to);
        ASSERT_EQ(step.prefix, prefix) << from.store() << "|" << to.store();
        ASSERT_EQ(step.removed.size(), from.lines.size() - prefix - suffix) << from.store() << "|" << to.store();
        Document d = from;
        S::forward(d, step);
        ASSERT_EQ(d.store(), to.store());
        S::backward(d, step);
        ASSERT_EQ(d.store(), from.store());
    }
}

// A keystroke reaches the other panes as the change of its line; after another pane wrote a text
// of the same size, this pane's overwrite gives the entry its whole text, not its change laid over
// the other pane's text.
TEST(DialogDocument, TheEntryTakesAKeystrokeAndAnOverwriteWhole) {
    using dialog_editor::actions::Action;
    using dialog_editor::actions::apply_as_step;
    pellock::store::DocumentStore store;
    auto entry = store.write("/nonexistent/dialog/over.pk", "# A\nAnn: hi\nyes\n\n# B\nCy: no\n");
    auto mine = pellock::session::Session<Document>::open_entry(entry);
    ASSERT_TRUE(mine);
    apply_as_step(*mine, {Action::SetContent{{0}, 0, 1, "yep"}});
    EXPECT_EQ(entry.read(), "# A\nAnn: hi\nyep\n\n# B\nCy: no\n");
    apply_as_step(*mine, {Action::SetContent{{0}, 0, 1, "yeps"}});
    EXPECT_EQ(entry.read(), "# A\nAnn: hi\nyeps\n\n# B\nCy: no\n");

    auto theirs = pellock::session::Session<Document>::open_entry(entry);
    ASSERT_TRUE(theirs);
    apply_as_step(*theirs, {Action::SetContent{{1}, 0, 0, "ok"}});
    EXPECT_EQ(entry.read(), "# A\nAnn: hi\nyeps\n\n# B\nCy: ok\n");
    apply_as_step(*mine, {Action::SetContent{{0}, 0, 0, "ho"}});
    EXPECT_EQ(entry.read(), "# A\nAnn: hi\nyeps\n\n# B\nCy: ok\n"); // the newer text stays
    mine->keep_mine();
    EXPECT_EQ(entry.read(), "# A\nAnn: ho\nyeps\n\n# B\nCy: no\n");
}

// A line is held once: its row and the undo history's snapshot share it, while a copy's boxes are
// its own, so an edit of the original leaves the copy's rows as they were.
TEST(DialogDocument, LinesAreSharedAndACopyKeepsItsOwnRows) {
    pellock::Document<Document> doc(Document::from_source("# A\nAnn: hi\nmore\n"));
    const Block& box = doc.value.sections[0].blocks[0];
    EXPECT_TRUE(box.parts[1].text.shares(doc.value.lines[2]));
    EXPECT_TRUE(doc.history.current().lines[2].shares(doc.value.lines[2]));

    Document copy = doc.value;
    Document assigned;
    assigned = copy;
    doc.value.set_content(std::vector<std::size_t>{0}, 0, 1, "changed");
    EXPECT_EQ(doc.value.sections[0].blocks[0].parts[1].text, "changed");
    EXPECT_EQ(copy.sections[0].blocks[0].parts[1].text, "more");
    copy = Document::from_source("");
    EXPECT_EQ(assigned.sections[0].blocks[0].parts[1].text, "more");
    EXPECT_EQ(assigned.sections[0].name, "A");
    EXPECT_EQ(assigned.store(), "# A\nAnn: hi\nmore\n");
    // A name is its header line's, trimmed: the empty name of a bare "#" too.
    EXPECT_EQ(Document::from_source("#  \xc2\xa0" "Ann's part \n#").sections[0].name, "Ann's part");
    EXPECT_EQ(Document::from_source("#  \xc2\xa0" "Ann's part \n#").sections[1].name, "");
}

// Lines packed together read back as they were made, whatever their length, also when the packer
// was told too little; a line kept alone keeps its block, and compares and copies as any other.
TEST(DialogDocument, PackedLinesReadBackAndOutliveTheirPacker) {
    const std::string long_line(100000, 'x');
    const std::vector<std::string> texts = {"", "a", "Ann: hi", std::string(4095, 'b'), long_line, "", "z"};
    for (std::size_t told : {std::size_t(0), std::size_t(16)}) {
        std::vector<Line> lines;
        {
            Line::Packer packer(told);
            for (const std::string& t : texts) lines.push_back(packer.make(t));
        }
        Line kept = lines[2];
        lines.clear();
        EXPECT_EQ(kept, "Ann: hi");
        EXPECT_EQ(kept, Line("Ann: hi"));
        Line copy = kept;
        kept = Line();
        EXPECT_EQ(copy.view(), "Ann: hi");
    }
    std::size_t bytes = 0;
    for (const std::string& t : texts) bytes += Line::Packer::cost(t);
    Line::Packer packer(bytes);
    for (const std::string& t : texts) EXPECT_EQ(packer.make(t).view(), t);
    // A script's lines are packed as it is read, and its text stays byte-exact.
    const std::string script = "# A\nAnn: hi\n\n" + long_line + "\n- e\n";
    EXPECT_EQ(Document::from_source(script).store(), script);
}

} // namespace
