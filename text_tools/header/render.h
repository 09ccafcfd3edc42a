// The section view of a Header Editor tab: the document's own entries, then its sections as a tree
// (the tree widget) with each section's entries inside its node. It never changes the document:
// every edit becomes a Command, returned in drawing order (entry rows top to bottom, then the
// tree's structural changes) for the tab to apply.
#pragma once

#include "text_tools/header/command.h"
#include "text_tools/header/document.h"
#include "text_tools/header/schema.h"

#include "panels/arborel/change.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace gui {
class Ui;
}

namespace header_editor::render {

using editor::Command;

// The section view from the cursor down to the region's end, less `bottom_room` points kept free
// below it (for the tab's banners, so they never move the rows). `view` names the view's scroll and
// open branches, so that each tab keeps its own. `version` is the document's (its session's), under
// which the section tree keeps its rows; without one they are compared with the document each frame.
[[nodiscard]] std::vector<Command> document_ui(gui::Ui& ui, const document::Document& doc,
                                               const schema::Schema& schema,
                                               const std::optional<std::filesystem::path>& base,
                                               float bottom_room = 0.0f, std::uint64_t view = 0,
                                               std::optional<std::uint64_t> version = std::nullopt);

// One list of entries (of the node at `path`), each a row of "×", key field and value widget,
// then "+ entry"; appends the rows' commands to `out`.
void entries_ui(gui::Ui& ui, const std::vector<document::Entry>& entries, const document::IndexPath& path,
                const schema::Schema& schema, const std::optional<std::filesystem::path>& base,
                std::vector<Command>& out);

// A small button with its label in the weak text colour, framed only while hovered or pressed.
bool small_action_button(std::string_view text);

[[nodiscard]] Command command_for(const arborel::Change& change);

} // namespace header_editor::render
