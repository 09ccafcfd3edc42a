// The edits a Header Editor tab makes to its document: the section view reports each user action
// as one command, and the tab applies them in order with `run`. A command whose path or entry
// index no longer resolves does nothing.
#pragma once

#include "text_tools/header/document.h"

#include <string>
#include <variant>

namespace header_editor::editor {

using document::IndexPath;

namespace command {
struct SetKey {
    IndexPath path;
    std::size_t entry = 0;
    std::string text;
    bool operator==(const SetKey&) const = default;
};
struct SetValue {
    IndexPath path;
    std::size_t entry = 0;
    std::string text;
    bool operator==(const SetValue&) const = default;
};
struct RenameSection {
    IndexPath path;
    std::string text;
    bool operator==(const RenameSection&) const = default;
};
// An entry with key "key" and an empty value, appended.
struct AddEntry {
    IndexPath path;
    bool operator==(const AddEntry&) const = default;
};
struct RemoveEntry {
    IndexPath path;
    std::size_t entry = 0;
    bool operator==(const RemoveEntry&) const = default;
};
// A section named "section" among the parent's children.
struct AddSection {
    IndexPath parent;
    std::size_t index = 0;
    bool operator==(const AddSection&) const = default;
};
struct RemoveSection {
    IndexPath path;
    bool operator==(const RemoveSection&) const = default;
};
struct DissolveSection {
    IndexPath path;
    bool operator==(const DissolveSection&) const = default;
};
struct MoveSection {
    IndexPath from;
    IndexPath parent;
    std::size_t index = 0;
    bool operator==(const MoveSection&) const = default;
};
struct SwapSections {
    IndexPath a;
    IndexPath b;
    bool operator==(const SwapSections&) const = default;
};
} // namespace command

using Command = std::variant<command::SetKey, command::SetValue, command::RenameSection, command::AddEntry,
                             command::RemoveEntry, command::AddSection, command::RemoveSection,
                             command::DissolveSection, command::MoveSection, command::SwapSections>;

// Applies one command to `doc`.
void run(document::Document& doc, const Command& command);

} // namespace header_editor::editor
