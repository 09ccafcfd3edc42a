// Random scripts, edits and event texts: nothing crashes or hangs, the text stays valid UTF-8 and
// the structure always matches a fresh reading of the lines.
#include "dialog/dialog_editor/actions.h"
#include "dialog/dialog_editor/player.h"
#include "dialog/dialog_editor/settings.h"
#include "dialog/novel_settings/report.h"
#include "dialog/spokel/spokel.h"

#include "base/unicode.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using dialog_editor::actions::Action;
using dialog_editor::document::Document;
using dialog_editor::document::EmptyContext;
using dialog_editor::document::EmptyDialogChange;
using dialog_editor::document::EmptyDialogParameter;

// The fragments mix headings of three levels, speaker lines, events at several depths, blanks and
// broken forms such as a lone colon. None holds a newline, because the users of this table add
// their own. Each is valid UTF-8 by itself, some with characters of two or three bytes, so a
// broken text after an edit was broken by the edit.
const char* const fragments[] = {
    "# A", "## B", "### C", "#", "Ann: hi", "Bob:", "line", " x: y", "- cam:", "  - zoom 2", "    - deep",
    "- reset!", " - odd", "", "   ", "\r", "h\xc3\xa9", "\xe2\x82\xac: euro", "-", ":", "Color:dialog-text-fill ff0000",
};

// Joins 0 to 30 fragments, each closed by a newline. The callers seed the generator with a fixed
// number, so a failing round comes back on the next run with the same standard library.
std::string random_script(std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> count(0, 30);
    std::string text;
    for (int i = count(rng); i > 0; --i) {
        text += fragments[pick(rng)];
        text += '\n';
    }
    // About a third of the scripts lose their final newline, so a last line without an end is read
    // and stored too. Every fragment was followed by a newline, so pop_back never cuts into a
    // character.
    if (rng() % 3 == 0 && !text.empty()) text.pop_back();
    return text;
}

// Gives zero to two indices from 0 to 2. The script may have no section at such a path, which is
// wanted: the edits have to bear it.
std::vector<std::size_t> random_path(std::mt19937& rng) {
    std::vector<std::size_t> path;
    for (int depth = static_cast<int>(rng() % 3); depth > 0; --depth) path.push_back(rng() % 3);
    return path;
}

// The numbers are drawn without a look at the document, so many actions name a box, row or section
// that is not there. A new kind of action needs its own case and a larger modulus in the switch,
// where default now takes the value 19.
Action random_action(std::mt19937& rng) {
    using A = Action;
    auto path = random_path(rng);
    std::size_t box = rng() % 4, row = rng() % 5, n = rng() % 4;
    std::string text = fragments[rng() % std::size(fragments)];
    // A quarter of the texts carry a second line, which an action must not store inside a single
    // entry of doc.lines.
    if (rng() % 4 == 0) text += "\nmore";
    switch (rng() % 20) {
    case 0: return {A::SetSpeaker{path, box, text}};
    case 1: return {A::SetContent{path, box, row, text}};
    case 2: return {A::SplitContentLine{path, box, row, n}};
    case 3: return {A::JoinContentLine{path, box, row}};
    case 4: return {A::InsertContentLine{path, box, row, text}};
    case 5: return {A::RemoveContentLine{path, box, row}};
    case 6: return {A::InsertEventLine{path, box, row, text, n}};
    case 7: return {A::SetEventDepth{path, box, row, n}};
    case 8: return {A::BreakBlock{path, box, row, text}};
    case 9: return {A::MoveUnit{path, box, row, rng() % 2 == 0}};
    case 10: return {A::MoveBlock{path, box, rng() % 2 == 0}};
    case 11: return {A::RemoveBlock{path, box}};
    case 12: return {A::MergeBlock{path, box}};
    case 13: return {A::InsertBlock{path, box, text, text}};
    case 14: return {A::InsertSection{path, n}};
    case 15: return {A::DeleteSection{path}};
    case 16: return {A::DissolveSection{path}};
    case 17: return {A::MoveSection{path, random_path(rng), n}};
    case 18: return {A::SwapSections{path, random_path(rng)}};
    default: return {A::RenameSection{path, text}};
    }
}

TEST(DialogRobustness, RandomEditsKeepTheDocumentSound) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::string source = random_script(rng);
        Document doc = Document::from_source(source);
        // Reading and storing without an edit must give back the same bytes, including a stray
        // carriage return or a missing last newline.
        ASSERT_EQ(doc.store(), source);
        for (int i = 0; i < 20; ++i) {
            dialog_editor::actions::apply_to(doc, random_action(rng));
            std::string text = doc.store();
            ASSERT_TRUE(base::is_valid_utf8(text));
            for (const auto& line : doc.lines) ASSERT_EQ(line.find('\n'), std::string::npos) << text;
            // The copy is rebuilt from its lines while doc keeps the structure its edits left.
            // Rescanning doc itself would repair a wrong structure before the next of the twenty
            // edits could build on it.
            Document fresh = doc;
            fresh.rescan();
            ASSERT_EQ(doc.blocks, fresh.blocks) << text;
            ASSERT_EQ(doc.sections, fresh.sections) << text;
        }
    }
}

TEST(DialogRobustness, ReaderGivesAValueForMutatedInput) {
    std::mt19937 rng(11);
    EmptyContext context;
    for (int round = 0; round < 2000; ++round) {
        std::string text = random_script(rng);
        for (int flips = static_cast<int>(rng() % 4); flips > 0 && !text.empty(); --flips)
            text[rng() % text.size()] = static_cast<char>(rng() % 128);
        // The new size is at least one byte shorter and may fall inside a character, so the reader
        // also meets broken UTF-8. The check for an empty text comes first because a modulus of
        // zero is undefined.
        if (!text.empty() && rng() % 2) text.resize(rng() % text.size());
        spokel::SequenceList<EmptyDialogParameter, EmptyDialogChange> list;
        auto error = spokel::DialogSequence<EmptyDialogParameter, EmptyDialogChange>::fill_map_from_lines(
            spokel::detail::split_lines(text), {}, list, context);
        // Random text may well be refused, so an error is no failure here, but it has to carry a
        // message.
        if (error) {
            EXPECT_FALSE(error->text().empty());
        }
    }
}

TEST(DialogRobustness, PlayerAndReplayOverRandomSections) {
    auto previous = novel_settings::set_report_sink([](std::string_view) {});
    std::mt19937 rng(5);
    dialog_editor::settings::Settings settings;
    for (int round = 0; round < 300; ++round) {
        Document doc = Document::from_source(random_script(rng));
        dialog_editor::player::Player p;
        p.load(doc.blocks);
        for (int i = 0; i < 30; ++i) {
            switch (rng() % 8) {
            case 0: (void)p.advance(); break;
            case 1: (void)p.back(); break;
            case 2: p.jump_block(rng() % 2 == 0); break;
            case 3: p.show_all = !p.show_all; break;
            case 4:
                // The index runs from 0 to 3 whether or not the player holds that many steps, so a
                // draft may be asked for a step that is not there.
                p.edit = {dialog_editor::player::EditSelection::Kind::Step, rng() % 4};
                p.begin_draft();
                break;
            case 5: p.discard_draft(); break;
            case 6: p.load(doc.blocks); break;
            default: p.update(static_cast<float>(rng() % 100) / 100.0f); break;
            }
            // A row cut between the bytes of a character, say after the first byte of the euro
            // sign, would fail here.
            for (const auto& [index, text] : p.visible_rows()) ASSERT_TRUE(base::is_valid_utf8(text));
            settings.replay(p.steps_so_far());
        }
    }
    novel_settings::set_report_sink(std::move(previous));
}

} // namespace
