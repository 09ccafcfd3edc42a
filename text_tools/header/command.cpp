/*
 * Turns one command into a change of the document tree. `run` picks the branch by the command's
 * type; entry edits look up their list here, while removing, dissolving, moving and swapping
 * sections are left to the document's own methods. Paths are resolved anew for each command,
 * because the one before it may have shifted the positions.
 */
#include "text_tools/header/command.h"

#include <algorithm>

namespace header_editor::editor {

namespace {

// The pointer leads into the entry vector and holds only until that list next changes, so callers
// use it at once.
document::Entry* entry_at(document::Document& doc, const IndexPath& path, std::size_t index) {
    std::vector<document::Entry>* entries = doc.entries_at(path);
    if (!entries || index >= entries->size()) return nullptr;
    return &(*entries)[index];
}

// Joins the lambdas into one callable, so that overload resolution finds the branch; a command
// type without a lambda does not compile.
template <class... F> struct Overload : F... {
    using F::operator()...;
};
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace

void run(document::Document& doc, const Command& command) {
    std::visit(Overload{
                   [&](const command::SetKey& c) {
                       if (document::Entry* e = entry_at(doc, c.path, c.entry)) e->set_key(c.text);
                   },
                   [&](const command::SetValue& c) {
                       if (document::Entry* e = entry_at(doc, c.path, c.entry)) e->set_value(c.text);
                   },
                   [&](const command::RenameSection& c) {
                       if (document::Section* s = doc.section_at(c.path)) s->name = c.text;
                   },
                   [&](const command::AddEntry& c) {
                       if (auto* entries = doc.entries_at(c.path)) entries->push_back({"key", {}});
                   },
                   [&](const command::RemoveEntry& c) {
                       auto* entries = doc.entries_at(c.path);
                       // The section may exist while the entry does not, and erasing past the end
                       // would be undefined.
                       if (entries && c.entry < entries->size())
                           entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(c.entry));
                   },
                   [&](const command::AddSection& c) {
                       // No deeper than the reader accepts, or the section would not read back.
                       if (c.parent.size() >= document::max_depth) return;
                       if (auto* children = doc.children_at(c.parent)) {
                           // An index past the end appends: with 2 children, index 5 becomes 2.
                           auto at = children->begin() + static_cast<std::ptrdiff_t>(std::min(c.index, children->size()));
                           children->insert(at, document::Section{"section", {}, {}});
                       }
                   },
                   [&](const command::RemoveSection& c) { doc.remove_section(c.path); },
                   [&](const command::DissolveSection& c) { doc.dissolve_section(c.path); },
                   [&](const command::MoveSection& c) { doc.move_section(c.from, c.parent, c.index); },
                   [&](const command::SwapSections& c) { doc.swap_sections(c.a, c.b); },
               },
               command);
}

} // namespace header_editor::editor
