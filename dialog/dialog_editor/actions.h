// The edits the Dialog tool's panes ask for. Panes never touch the lines: they describe a change
// as an Action and the tool applies it to the document it holds, as one undo step.
#pragma once

#include "dialog/dialog_editor/document.h"
#include "documents/session.h"

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace dialog_editor::actions {

using document::Document;
using document::SectionPath;

struct Action {
    struct SetSpeaker { SectionPath path; std::size_t box; std::string name; };
    struct SetContent { SectionPath path; std::size_t box, row; std::string text; };
    struct SplitContentLine { SectionPath path; std::size_t box, row, position; };
    struct JoinContentLine { SectionPath path; std::size_t box, row; };
    struct InsertContentLine { SectionPath path; std::size_t box, row; std::string text; };
    struct RemoveContentLine { SectionPath path; std::size_t box, row; };
    struct InsertEventLine { SectionPath path; std::size_t box, row; std::string text; std::size_t depth; };
    struct SetEventDepth { SectionPath path; std::size_t box, row, depth; };
    struct BreakBlock { SectionPath path; std::size_t box, row; std::string name; };
    struct MoveUnit { SectionPath path; std::size_t box, row; bool down; };
    struct MoveBlock { SectionPath path; std::size_t box; bool down; };
    struct RemoveBlock { SectionPath path; std::size_t box; };
    struct MergeBlock { SectionPath path; std::size_t box; };
    struct InsertBlock { SectionPath path; std::size_t index; std::string name, text; };
    struct InsertSection { SectionPath parent; std::size_t index; };
    struct DeleteSection { SectionPath path; };
    struct DissolveSection { SectionPath path; };
    struct MoveSection { SectionPath path, parent; std::size_t index; };
    struct SwapSections { SectionPath a, b; };
    struct RenameSection { SectionPath path; std::string name; };

    std::variant<SetSpeaker, SetContent, SplitContentLine, JoinContentLine, InsertContentLine, RemoveContentLine,
                 InsertEventLine, SetEventDepth, BreakBlock, MoveUnit, MoveBlock, RemoveBlock, MergeBlock, InsertBlock,
                 InsertSection, DeleteSection, DissolveSection, MoveSection, SwapSections, RenameSection>
        kind;
};

// (moved, new row index) for MoveUnit; (false, 0) for every other action.
std::pair<bool, std::size_t> apply_to(Document& document, Action action);

// `apply_to` on the document a tool holds, as one undo step made from the lines the edit touched;
// the other panes are offered the text when they next look.
std::pair<bool, std::size_t> apply_as_step(pellock::session::Session<Document>& document, Action action);

} // namespace dialog_editor::actions
