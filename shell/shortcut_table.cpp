/*
 * Gathers the command keys of the different tools into one table per kind and answers lookups from
 * it. table_of fetches a kind's rows from the tool, command_keys builds all the tables together on
 * first use and keeps them, and binds tests a key press against the rows of one kind. A kind
 * without command keys has an empty table.
 */
#include "shell/shortcut_table.h"

#include "dialog/dialog_editor/editor.h"
#include "image_tools/dotwright/ui.h"
#include "image_tools/viewer/panel.h"
#include "project_tools/vastrel/gui/app.h"
#include "scene/scene_editor/commands.h"
#include "panels/shortcuts.h"
#include "shapes/draw_tool/app.h"
#include "shapes/shape_tool/main.h"
#include "song_editor/gui/shortcuts.h"
#include "story_graph/braidline_editor/input.h"
#include "text_tools/gui/document.h"
#include "text_tools/header/editor.h"

#include <algorithm>
#include <array>

namespace quorlin::tool {

namespace {

namespace keys = editor_panels::shortcuts;

std::vector<keys::Entry> table_of(Kind kind) {
    switch (kind) {
    case Kind::Dialog: return keys::entries(dialog_editor::command_keys());
    case Kind::HeaderEditor: return keys::entries(header_editor::editor::command_keys());
    case Kind::Song: return keys::entries(melvarn::command_keys());
    // This tool's table needs no conversion through keys::entries.
    case Kind::Draw: return vector_draw::app::command_keys();
    case Kind::Shape: return keys::entries(shape_editor::editor::command_keys());
    case Kind::Scene: return keys::entries(scene_editor::command_keys());
    case Kind::Braidline: return keys::entries(braidline_editor::input::command_keys());
    case Kind::Image: return keys::entries(dotwright::ui::command_keys());
    case Kind::Viewer: return keys::entries(viewer::panel::command_keys());
    case Kind::Text: return keys::entries(praxel::document::command_keys());
    case Kind::Git: return keys::entries(vastrel::app::command_keys());
    // These kinds are listed rather than caught by a default, so a compiler's switch warning can
    // point out a new kind that has no case.
    case Kind::Files:
    case Kind::Play:
    case Kind::Build:
    case Kind::Sound:
    case Kind::Character:
    case Kind::Mirrel:
    case Kind::Particles:
    case Kind::Terminal: break;
    }
    return {};
}

// The tables are indexed by the enum's value, so Git must stay the highest enumerator: a kind
// placed after it would index past the array.
constexpr std::size_t kind_count = static_cast<std::size_t>(Kind::Git) + 1;

} // namespace

const std::vector<keys::Entry>& command_keys(Kind kind) {
    // A static local is initialized once, even with several threads calling, and the returned
    // references stay valid until the program's static objects are destroyed.
    static const std::array<std::vector<keys::Entry>, kind_count> tables = [] {
        std::array<std::vector<keys::Entry>, kind_count> out;
        for (std::size_t k = 0; k < kind_count; ++k) out[k] = table_of(static_cast<Kind>(k));
        return out;
    }();
    return tables[static_cast<std::size_t>(kind)];
}

bool binds(Kind kind, const gui::KeyEvent& press) {
    const auto& table = command_keys(kind);
    // For an empty table any_of is false, so such a kind binds no press.
    return std::any_of(table.begin(), table.end(), [&](const keys::Entry& e) { return keys::matches(e.chord, press); });
}

} // namespace quorlin::tool
