/*
 * Draws a header document as editable rows and returns the user's edits as commands, leaving the
 * document itself untouched. The document's own entries come first, then a tree of sections whose
 * bodies are drawn by the same entry code; both append to one command list, and the tree's
 * structural changes are translated and added last. Paths and indices in the commands refer to the
 * document as it was drawn, and the tree's nodes point into it, so it must not change until the
 * drawing returns.
 */
#include "text_tools/header/render.h"

#include "text_tools/header/value_widget.h"

#include "panels/arborel/hierarchy.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"
#include "platform/gui/text_field.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace header_editor::render {

namespace {

// The tree's view of a section. Its children are made when the tree first asks for them, so a
// frame makes nodes only for the rows it reaches, not for every section of the document.
class SectionNode final : public arborel::Node {
  public:
    // Keeps only a pointer, so the section must outlive the node and stay where it is in memory.
    explicit SectionNode(const document::Section& section) : section_(&section) {}
    std::string_view name() const override { return section_->name; }
    std::size_t child_count() const override { return section_->children.size(); }
    // Filled once and never resized afterwards, so references handed out earlier stay valid for
    // the node's life. The member is mutable because the tree asks through a const interface. The
    // index is not checked: it must be below child_count().
    const arborel::Node& child(std::size_t index) const override {
        if (!children_) {
            children_ = std::make_unique<std::vector<SectionNode>>();
            children_->reserve(section_->children.size());
            for (const document::Section& child : section_->children) children_->emplace_back(child);
        }
        return (*children_)[index];
    }
    bool accepts_children() const override { return true; }
    const document::Section& section() const { return *section_; }

  private:
    const document::Section* section_;
    mutable std::unique_ptr<std::vector<SectionNode>> children_;
};

constexpr std::array<ImU32, 5> palette = {IM_COL32(108, 182, 255, 255), IM_COL32(141, 219, 140, 255),
                                          IM_COL32(240, 183, 47, 255), IM_COL32(210, 168, 255, 255),
                                          IM_COL32(118, 227, 234, 255)};

// Merges several lambdas into one callable for std::visit, which picks the overload by the
// alternative held. An alternative that no lambda accepts fails to compile.
template <class... F> struct Overload : F... {
    using F::operator()...;
};
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace

// A button without fill or border until the pointer is over it: only the resting colours are made
// transparent, so the style's hovered and pressed fills still show. The three pushed colours are
// popped together, and the count must match.
bool small_action_button(std::string_view text) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0, 0, 0, 0));
    const bool clicked = ImGui::SmallButton(gui::display_text(text).c_str());
    ImGui::PopStyleColor(3);
    return clicked;
}

// Widgets edit copies of the key and value, and a change becomes a command naming the entry by
// section path and index; an empty path means the document's own entries. The loop therefore runs
// over an unchanged list even when a remove button is pressed in the middle of it.
void entries_ui(gui::Ui& ui, const std::vector<document::Entry>& entries, const document::IndexPath& path,
                const schema::Schema& schema, const std::optional<std::filesystem::path>& base,
                std::vector<Command>& out) {
    // The path's length goes into the id too, so the document's rows and a section's never meet.
    ImGui::PushID("header-entries");
    ImGui::PushID(static_cast<int>(path.size()));
    for (std::size_t index : path) ImGui::PushID(static_cast<int>(index));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (small_action_button("\u00d7")) out.push_back(editor::command::RemoveEntry{path, i});
        ImGui::SameLine();
        std::string key(entries[i].key());
        ImGui::SetNextItemWidth(140.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        const bool key_changed = gui::input_text("##key", key, 0, "key");
        ImGui::PopStyleColor();
        if (key_changed) out.push_back(editor::command::SetKey{path, i, std::move(key)});
        ImGui::SameLine();
        std::string value(entries[i].value());
        // The type is looked up by the key still in the document, not the copy edited just above,
        // so a renamed key gets its new widget only once the command has been applied.
        if (value::value_widget(ui, value, schema.value_type(entries[i].key()), base)) {
            out.push_back(editor::command::SetValue{path, i, std::move(value)});
        }
        ImGui::PopID();
    }
    if (small_action_button("+ entry")) out.push_back(editor::command::AddEntry{path});
    // These two pops and the loop below undo the name, the length and one id per path index: the
    // path {2, 0} pushed four ids in all. A missed pop would change the ids of whatever is drawn
    // next.
    ImGui::PopID();
    ImGui::PopID();
    for (std::size_t n = 0; n < path.size(); ++n) ImGui::PopID();
}

// Maps each kind of tree change to one document command with the same paths and indices. Each
// lambda states its return type because std::visit needs the same type from all of them, and the
// command structs differ.
Command command_for(const arborel::Change& change) {
    namespace c = editor::command;
    return std::visit(Overload{
                          [](const arborel::change::Insert& x) -> Command { return c::AddSection{x.parent, x.index}; },
                          [](const arborel::change::Move& x) -> Command {
                              return c::MoveSection{x.from, x.parent, x.index};
                          },
                          [](const arborel::change::Swap& x) -> Command { return c::SwapSections{x.from, x.to}; },
                          [](const arborel::change::Remove& x) -> Command { return c::RemoveSection{x.path}; },
                          [](const arborel::change::RemoveKeepContents& x) -> Command {
                              return c::DissolveSection{x.path};
                          },
                          [](const arborel::change::Rename& x) -> Command { return c::RenameSection{x.path, x.name}; },
                      },
                      change);
}

std::vector<Command> document_ui(gui::Ui& ui, const document::Document& doc, const schema::Schema& schema,
                                 const std::optional<std::filesystem::path>& base, float bottom_room,
                                 std::uint64_t view, std::optional<std::uint64_t> version) {
    // A nonzero view gets its own ids for the scroll area and the tree, so state kept under those
    // ids is separate for each view; 0 falls back to the id of the surrounding ui.
    const ImGuiID view_id = view == 0 ? ui.id() : ui.make_id(view);
    const ImGuiID tree_id = ImHashStr("sections", 0, view_id);
    // Outlined fields and buttons even when not hovered.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(60, 60, 60, 255));

    std::vector<Command> commands;
    // Only the top level is made each frame; the tree reaches further down only where it draws.
    std::vector<SectionNode> nodes;
    nodes.reserve(doc.sections.size());
    for (const document::Section& section : doc.sections) nodes.emplace_back(section);

    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The section view ends bottom_room above the pane's lower edge, leaving that strip to the
    // caller. The clamp stops the height going negative: with the cursor at 500, the pane ending
    // at 560 and 100 reserved, the bottom would be 460, so it becomes 500 and the view is empty.
    const gui::Rect area{at, {ui.rect().max.x, std::max(at.y, ui.rect().max.y - bottom_room)}};
    ui.child(
        ImHashStr("header-section-view", 0, view_id), area,
        [&](gui::Ui& inner) {
            // Pushed before the line heights below are worked out, since they read this spacing
            // from the style. Popped at the end of the same callback.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1.0f));
            entries_ui(inner, doc.entries, {}, schema, base, commands);

            arborel::Hierarchy tree;
            tree.palette = palette;
            tree.arm_timeout = 1.5;
            tree.id = tree_id;
            tree.indent = 24.0f;
            tree.default_open = true;
            tree.collapsible_leaves = true;
            tree.insert_buttons = true;
            tree.renamable = true;
            tree.arrange = arborel::Arrange::Free;
            tree.version = version;
            // A section's entries take a line each and "+ entry" one of its own, so that only the
            // rows in view are laid out; a value widget of another height is measured when drawn.
            const float entry_line = std::floor(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y);
            const float button_line = std::floor(ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y);
            // With entry lines of 20 and a button line of 14, a section of three entries is
            // estimated at 74. The cast holds because the top-level nodes and the children they
            // make are all SectionNode.
            tree.body_height = [&](const arborel::Node& node, const arborel::IndexPath&) {
                const auto entries = static_cast<float>(static_cast<const SectionNode&>(node).section().entries.size());
                return entries * entry_line + button_line;
            };
            std::vector<arborel::Change> changes = tree.show<SectionNode>(
                inner, nodes, [&](gui::Ui& row, const arborel::Node& node, const arborel::IndexPath& path) {
                    entries_ui(row, static_cast<const SectionNode&>(node).section().entries, path, schema, base,
                               commands);
                });
            // Structural changes go after the entry edits, whose paths name sections as drawn.
            // Were the removal of section 0 applied first, a value set in section 1 would land in
            // what had been section 2.
            for (const arborel::Change& change : changes) commands.push_back(command_for(change));
            ImGui::PopStyleVar();
        },
        gui::ChildOptions{gui::Scroll::Vertical, false});

    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    return commands;
}

} // namespace header_editor::render
