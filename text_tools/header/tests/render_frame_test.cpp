// The section view drawn headless: what clicking its buttons reports.
#include "text_tools/header/render.h"

#include "platform/gui/testing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using header_editor::document::Document;
using header_editor::render::Command;
namespace command = header_editor::editor::command;

// Clicks over a grid of the view's top-left area and gathers the commands of every frame.
std::vector<Command> click_around(const Document& doc) {
    gui::testing::Harness harness;
    std::vector<Command> seen;
    auto frame = [&] {
        harness.frame([&](gui::Ui& ui) {
            // Commands are gathered but never applied, so the document stays the same and paths
            // and indexes mean the same thing for every click.
            for (Command& c : header_editor::render::document_ui(ui, doc, {}, std::nullopt)) seen.push_back(std::move(c));
        });
    };
    // The widgets need one frame to be laid out before a click can land on them.
    frame();
    // Steps wider than the double-click distance, so no two clicks make a double click.
    for (float y = 2; y < 90; y += 7) {
        // 30 columns by 13 rows, so 390 clicks. A button smaller than the 8 by 7 step could slip
        // between them.
        for (float x = 4; x < 240; x += 8) {
            harness.click({x, y});
            // Two frames let the press and the release both take effect before the pointer moves
            // on.
            frame();
            frame();
        }
    }
    return seen;
}

// Compares the whole command, so the right kind with another path or index does not count.
bool contains(const std::vector<Command>& list, const Command& c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

TEST(SectionView, empty_document_offers_an_entry_and_a_first_section) {
    const std::vector<Command> seen = click_around(Document{});
    EXPECT_TRUE(contains(seen, command::AddEntry{{}}));
    EXPECT_TRUE(contains(seen, command::AddSection{{}, 0}));
    const Command entry = command::AddEntry{{}};
    const Command section = command::AddSection{{}, 0};
    // Nothing else may be reported. Repeats are fine, as several grid points can hit the same
    // button.
    for (const Command& c : seen) EXPECT_TRUE(c == entry || c == section);
}

// The empty path is the document's root and {0} its first section, so the two AddEntry commands
// come from different buttons. RemoveEntry{{0}, 0} is the row "k v", the first entry of that
// section.
TEST(SectionView, entry_rows_report_against_their_section) {
    const Document doc = Document::from_string("# Only\n\nk v\n");
    const std::vector<Command> seen = click_around(doc);
    EXPECT_TRUE(contains(seen, command::AddEntry{{}}));
    EXPECT_TRUE(contains(seen, command::AddEntry{{0}}));
    EXPECT_TRUE(contains(seen, command::RemoveEntry{{0}, 0}));
}

// Needs no drawing: each change of the tree widget is translated directly, with its paths and
// positions carried over unchanged. Swapped source and target paths would show here, since the
// cases use different numbers.
TEST(SectionView, tree_changes_map_to_commands) {
    using namespace arborel::change;
    using header_editor::render::command_for;
    EXPECT_EQ(command_for(Insert{{1}, 2}), Command(command::AddSection{{1}, 2}));
    EXPECT_EQ(command_for(Move{{0}, {2}, 1}), Command(command::MoveSection{{0}, {2}, 1}));
    EXPECT_EQ(command_for(Swap{{0}, {1}}), Command(command::SwapSections{{0}, {1}}));
    EXPECT_EQ(command_for(Remove{{3}}), Command(command::RemoveSection{{3}}));
    // Kept apart from Remove, because here the section's contents must survive.
    EXPECT_EQ(command_for(RemoveKeepContents{{3}}), Command(command::DissolveSection{{3}}));
    EXPECT_EQ(command_for(Rename{{0, 1}, "n"}), Command(command::RenameSection{{0, 1}, "n"}));
}

} // namespace
