/*
 * Draws the story's aspects and its tree of events, and hands what the user changes back to the
 * editor. Widgets only note an action while they read the graph; it is carried out once the
 * drawing that reads the graph is done. The tree is built from the events' group paths and cached
 * by document version; changes made in it are applied to a copy, flattened into rows and given to
 * the editor as a whole. One shared `editing` value holds the field in use and its text, for text
 * fields and pickers alike, and keeps that field drawn when it scrolls out of view.
 */
#include "story_graph/braidline_editor/outline.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/unicode.h"
#include "platform/gui/text.h"
#include "platform/gui/text_field.h"

namespace braidline_editor::outline {

namespace {

using braidline_editor_core::editor::Editor;
using braidline_editor_core::graph::Alternatives;
using braidline_editor_core::graph::Graph;
using Editing = std::optional<std::pair<Field, std::string>>;

// Twice the height of a framed widget, so it grows with the font; serves as a least width and,
// halved, as the indent.
float interaction_width() {
    return ImGui::GetFrameHeight() * 2;
}

// Never below 1, because ImGui reads an item width of zero or less as a special request, not as a
// width.
float rest_of_row() {
    return std::max(ImGui::GetContentRegionAvail().x, 1.0f);
}

// Each index picks a child one level deeper: {2, 0} is the first child of the third root. Null for
// the empty path and for any index past the end. The pointer holds only until a list on its way
// changes.
OutlineNode* resolve(std::vector<OutlineNode>& roots, const arborel::IndexPath& path) {
    std::vector<OutlineNode>* list = &roots;
    OutlineNode* node = nullptr;
    for (std::size_t index : path) {
        if (index >= list->size()) return nullptr;
        node = &(*list)[index];
        list = &node->children;
    }
    return node;
}

// The child list a parent path names (the roots for the empty path).
std::vector<OutlineNode>* children_of(std::vector<OutlineNode>& roots, const arborel::IndexPath& parent) {
    // The empty path needs its own case, as `resolve` answers it with null.
    if (parent.empty()) return &roots;
    OutlineNode* node = resolve(roots, parent);
    return node ? &node->children : nullptr;
}

// Checks the labels of the whole tree, groups included. With "Event" and "Event 3" present it
// gives "Event 2"; the search ends because the tree holds finitely many names.
std::string new_event_name(const std::vector<OutlineNode>& roots) {
    std::vector<std::string> names;
    collect_names(roots, names);
    auto taken = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    if (!taken("Event")) return "Event";
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = fmt::format("{} {}", "Event", n);
        if (!taken(candidate)) return candidate;
    }
}

// Carries out one change on the tree. Each case checks its paths before altering anything, so a
// path that leads nowhere leaves the tree as it was, and insert positions past the end are clamped
// to the end.
void apply_one(std::vector<OutlineNode>& roots, const arborel::Change& change) {
    using namespace arborel::change;
    if (const auto* insert = std::get_if<Insert>(&change)) {
        auto* list = children_of(roots, insert->parent);
        if (!list) return;
        OutlineNode node;
        // This kind has no event in the graph yet, and `flatten` therefore does not set an index
        // on its row.
        node.kind = NodeKind::NewEvent;
        node.label = new_event_name(roots);
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(std::min(insert->index, list->size())), std::move(node));
    } else if (const auto* move = std::get_if<Move>(&change)) {
        if (move->from.empty() || !arborel::can_move_into(move->from, move->parent)) return;
        arborel::IndexPath old_parent(move->from.begin(), move->from.end() - 1);
        const std::size_t old_index = move->from.back();
        auto* source = children_of(roots, old_parent);
        // Both lists must be found before the node is taken out, or it would have nowhere to go
        // and be lost.
        if (!source || old_index >= source->size() || !children_of(roots, move->parent)) return;
        // Later siblings shift down once the node is out: adjust the target to the tree without it.
        arborel::IndexPath parent = move->parent;
        std::size_t index = move->index;
        // The target's path may run through a later sibling of the moved node. Moving {0} into
        // parent {2} takes out the first root, so the parent is then found at {1}.
        if (parent.size() > old_parent.size() && std::equal(old_parent.begin(), old_parent.end(), parent.begin()) &&
            parent[old_parent.size()] > old_index)
            --parent[old_parent.size()];
        // Within one list the target position shifts as well: in a, b, c, d, moving b from 1 to 3
        // inserts at 2 once b is out, giving a, c, b, d.
        if (parent == old_parent && old_index < index) --index;
        OutlineNode node = std::move((*source)[old_index]);
        source->erase(source->begin() + static_cast<std::ptrdiff_t>(old_index));
        // Looked up anew, since the erase has shifted nodes and an earlier pointer could now name
        // a different one.
        auto* target = children_of(roots, parent);
        if (!target) return;
        target->insert(target->begin() + static_cast<std::ptrdiff_t>(std::min(index, target->size())), std::move(node));
    } else if (const auto* swap = std::get_if<Swap>(&change)) {
        if (!arborel::can_swap(swap->from, swap->to)) return;
        OutlineNode* a = resolve(roots, swap->from);
        OutlineNode* b = resolve(roots, swap->to);
        if (!a || !b) return;
        // The nodes trade places with everything beneath them.
        std::swap(*a, *b);
    } else if (const auto* remove = std::get_if<Remove>(&change)) {
        // The node goes with all its children. Once the full path resolves, its parent list exists
        // and its last index is in range, so neither is checked again.
        if (remove->path.empty() || !resolve(roots, remove->path)) return;
        auto* list = children_of(roots, arborel::IndexPath(remove->path.begin(), remove->path.end() - 1));
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(remove->path.back()));
    } else if (const auto* dissolve = std::get_if<RemoveKeepContents>(&change)) {
        OutlineNode* node = dissolve->path.empty() ? nullptr : resolve(roots, dissolve->path);
        if (!node) return;
        // The children are moved out first because the erase destroys the node holding them. They
        // then take its place in order: a, g(x, y), b becomes a, x, y, b.
        std::vector<OutlineNode> kids = std::move(node->children);
        auto* list = children_of(roots, arborel::IndexPath(dissolve->path.begin(), dissolve->path.end() - 1));
        auto at = list->begin() + static_cast<std::ptrdiff_t>(dissolve->path.back());
        at = list->erase(at);
        list->insert(at, std::make_move_iterator(kids.begin()), std::make_move_iterator(kids.end()));
    } else if (const auto* rename = std::get_if<Rename>(&change)) {
        // Only the label changes, but `flatten` uses it as a path element, so renaming a group
        // regroups every event beneath it.
        if (OutlineNode* node = resolve(roots, rename->path)) node->label = rename->name;
    }
}

std::string lower(std::string_view text) {
    return base::to_lowercase(text);
}

// The event or aspect a field belongs to.
std::optional<std::uint64_t> event_of(const Field& field) {
    return std::visit(
        [](const auto& f) -> std::optional<std::uint64_t> {
            // Chosen by whether the alternative has a member of that name, so a field without an
            // event, such as an aspect's name, gives none.
            if constexpr (requires { f.event; }) return f.event;
            else return std::nullopt;
        },
        field.value);
}
std::optional<std::uint64_t> aspect_of(const Field& field) {
    return std::visit(
        [](const auto& f) -> std::optional<std::uint64_t> {
            if constexpr (requires { f.aspect; }) return f.aspect;
            else return std::nullopt;
        },
        field.value);
}

// Whether rows from `top` to `bottom` (screen points) fall outside the window's visible part.
bool out_of_view(float top, float bottom) {
    // A block that merely touches the edge still counts as in view.
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    return bottom < clip.Min.y || top > clip.Max.y;
}

// An event's variants block, or the room it took when it is out of view and unchanged: a long
// story costs what the view shows. The block being edited is always drawn, or its field would
// lose the keyboard.
void event_block(gui::Ui& ui, Editor& editor, OutlineState& state, std::uint64_t event) {
    const Graph& g = editor.graph();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float row = ImGui::GetFrameHeightWithSpacing();
    const Alternatives none{};
    // An event without an entry in the list of alternatives is treated as one with no variants.
    const Alternatives& variants = event < g.alternatives.size() ? g.alternatives[event] : none;
    auto size_of = [](const auto& variant) -> std::uint64_t { return variant.size(); };
    // Grows only. An entry left from an earlier story does no harm, because its row height and
    // change counts are compared before its height is used.
    if (state.blocks.size() < g.events.size()) state.blocks.resize(g.events.size());
    BlockHeight* known = event < state.blocks.size() ? &state.blocks[event] : nullptr;
    const bool edited = state.editing && event_of(state.editing->first) == event;
    // Compared in place: every event's block is looked at each frame, drawn or not.
    const bool measured =
        known && known->row == row && std::ranges::equal(known->changes, variants, {}, {}, size_of);
    // A block never drawn takes about its two lines a change, one to add a change a variant and one
    // for "+ variant", until it comes into view and is measured.
    float height = measured ? known->height : row;
    // Variants with 1 and 3 changes are taken as 1 + 3 + 7 = 11 rows.
    if (!measured)
        for (const auto& variant : variants) height += row * static_cast<float>(2 * size_of(variant) + 1);
    if (!edited && out_of_view(start.y, start.y + height)) {
        // The cursor still moves by the block's height, so the rows below and the scroll range
        // stay where they would be with the block drawn.
        ImGui::SetCursorScreenPos({start.x, start.y + height});
        return;
    }
    event_ui(ui, editor, state.editing, event);
    if (!known) return;
    // A different font or style changes the row height, which makes the stored height count as
    // unmeasured.
    known->row = row;
    if (!measured) {
        known->changes.clear();
        for (const auto& variant : variants) known->changes.push_back(size_of(variant));
    }
    // The distance the cursor travelled is the true height, and it is renewed each time the block
    // is drawn.
    known->height = ImGui::GetCursorScreenPos().y - start.y;
}

} // namespace

// A text that differs for each field, used for ImGui ids and the names of suggestion windows.
// ChangeAspect for event 4, variant 0, change 2 gives "change aspect 4 0 2"; a value's key also
// carries its endpoint, which keeps the From and To pickers of one change apart.
std::string Field::key() const {
    return std::visit(
        [](const auto& f) -> std::string {
            using T = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<T, AspectName>) return fmt::format("aspect {}", f.aspect);
            else if constexpr (std::is_same_v<T, DefaultValue>) return fmt::format("default {}", f.aspect);
            else if constexpr (std::is_same_v<T, NewAspect>) return "new aspect";
            else if constexpr (std::is_same_v<T, ChangeAspect>)
                return fmt::format("change aspect {} {} {}", f.event, f.variant, f.change);
            else if constexpr (std::is_same_v<T, ChangeValue>)
                return fmt::format("change value {} {} {} {}", static_cast<int>(f.endpoint), f.event, f.variant, f.change);
            else return fmt::format("add aspect {} {}", f.event, f.variant);
        },
        value);
}

// Puts events in graph order and makes a group where its first event needs it. With A in group x,
// B in none and C in x, the roots are x(A, C) and B.
std::vector<OutlineNode> build_tree(const Graph& graph) {
    std::vector<OutlineNode> roots;
    for (std::uint64_t e = 0; e < graph.events.size(); ++e) {
        std::vector<OutlineNode>* list = &roots;
        for (const auto& element : graph.events[e].group) {
            // Matches by label whatever the node's kind: an event already standing there under
            // that name takes the later event as its child, and `flatten` writes such nesting back
            // as a path.
            auto it = std::find_if(list->begin(), list->end(), [&](const OutlineNode& n) { return n.label == element; });
            if (it == list->end()) {
                OutlineNode group;
                group.kind = NodeKind::Group;
                group.label = element;
                list->push_back(std::move(group));
                // Fetched again because `push_back` may move the list's storage and leave `it`
                // dangling.
                it = list->end() - 1;
            }
            list = &it->children;
        }
        OutlineNode event;
        event.kind = NodeKind::Event;
        event.event = e;
        event.label = graph.events[e].name.text();
        list->push_back(std::move(event));
    }
    return roots;
}

// Each change reads its paths against the tree as the changes before it left it, so the order must
// be kept.
void apply_changes(std::vector<OutlineNode>& roots, const std::vector<arborel::Change>& changes) {
    for (const auto& change : changes) apply_one(roots, change);
}

// Appends to `out` without clearing it, and takes group labels as well as event names.
void collect_names(const std::vector<OutlineNode>& nodes, std::vector<std::string>& out) {
    for (const auto& node : nodes) {
        out.push_back(node.label);
        collect_names(node.children, out);
    }
}

// The reverse of `build_tree`: a depth-first walk that gives each event a row with the labels
// above it as its path. A group yields no row and lives on only in its events' paths, so an empty
// group disappears. `path` is shared by the recursion, and each push is undone before the next
// sibling.
void flatten(const std::vector<OutlineNode>& nodes, std::vector<std::string>& path, std::vector<OutlineEvent>& out) {
    for (const auto& node : nodes) {
        if (node.kind != NodeKind::Group) {
            OutlineEvent row;
            if (node.kind == NodeKind::Event) row.index = node.event;
            row.path = path;
            row.name = node.label;
            out.push_back(std::move(row));
        }
        path.push_back(node.label);
        flatten(node.children, path, out);
        path.pop_back();
    }
}

// Keeps the choices whose label contains the trimmed text, ignoring case, and adds an entry for a
// new name at the end unless a label matches fully. For "Mood" and "Tone", typing "mo" offers
// "Mood" and "+ mo", while "mood" offers "Mood" alone. Empty text is contained in every label, so
// it offers all choices and nothing new.
std::vector<std::pair<Pick, std::string>> suggestions(const std::vector<Choice>& choices, std::string_view typed) {
    std::string trimmed(base::trim(typed));
    std::string query = lower(trimmed);
    std::vector<std::pair<Pick, std::string>> out;
    bool exact = false;
    for (const auto& [index, label] : choices) {
        std::string l = lower(label);
        if (l == query) exact = true;
        if (l.find(query) != std::string::npos) out.push_back({Pick{Pick::Existing{index}}, label});
    }
    if (!query.empty() && !exact) out.push_back({Pick{Pick::New{trimmed}}, fmt::format("+ {}", trimmed)});
    return out;
}

std::string value_label(const Graph& graph, std::uint64_t aspect, std::uint64_t value) {
    std::string name = graph.value_name_at(aspect, value);
    return name.empty() ? "(default)" : name;
}

std::vector<Choice> aspect_options(const Graph& graph) {
    std::vector<Choice> out;
    for (std::uint64_t a = 0; a < graph.aspects.size(); ++a) out.emplace_back(a, graph.aspect_name_at(a));
    return out;
}

// Gives a text only in the frame the field is left, and only if it differs from `current`, so the
// callers note no action during typing. While the field is active, `editing` mirrors its draft and
// marks the row that must stay drawn.
std::optional<std::string> text_field(gui::Ui&, Editing& editing, const Field& field, const std::string& current,
                                      float width, std::string_view hint) {
    ImGui::PushID(fmt::format("outline field {}", field.key()).c_str());
    ImGui::SetNextItemWidth(width);
    // The typing belongs to the name it began on: another name under it (another story opened, a
    // reload, an undo) ends it, and it renames nothing.
    const gui::Draft draft = gui::draft_text("##text", current, 0, std::string(hint).c_str());
    ImGui::PopID();
    const bool mine = editing && editing->first == field;
    if (draft.left) {
        // Cleared only by its owner, since another field may have claimed `editing` by the time
        // this one reports that it was left.
        if (mine) editing.reset();
        if (draft.text != current) return draft.text;
        return std::nullopt;
    }
    if (draft.active)
        editing = std::pair{field, draft.text};
    else if (mine)
        editing.reset();
    return std::nullopt;
}

// A text field with a list of suggestions beneath it. The current name is shown only as the hint;
// the typed text lives in `editing` from frame to frame until something is picked or the focus
// goes. The result is set in the single frame of the pick.
std::optional<Pick> picker(gui::Ui&, Editing& editing, const Field& field, std::string_view hint, float width,
                           const std::vector<Choice>& choices) {
    const bool mine = editing && editing->first == field;
    std::string text = mine ? editing->second : std::string();
    ImGui::PushID(fmt::format("outline field {}", field.key()).c_str());
    ImGui::SetNextItemWidth(width);
    const bool entered = gui::input_text("##pick", text, ImGuiInputTextFlags_EnterReturnsTrue, gui::display_text(hint).c_str());
    // Starts each use from empty text, which makes the list open with all the choices.
    if (ImGui::IsItemActivated()) text.clear();
    const bool focused = ImGui::IsItemActive();
    const ImVec2 below{ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y};
    const float edit_width = ImGui::GetItemRectSize().x;
    ImGui::PopID();

    // A picker not in use stops here, before any suggestions are built.
    if (!focused && !mine && !entered) return std::nullopt;
    if (focused) editing = std::pair{field, text};
    auto offered = suggestions(choices, text);
    std::optional<Pick> picked;
    // Enter takes the first suggestion. Matches come before the new entry, so "mo" with "Mood" on
    // offer picks "Mood"; Enter creates a name only when nothing matches.
    if (entered && !offered.empty()) picked = offered.front().first;

    bool popup_hovered = false;
    if (!entered && !offered.empty()) {
        ImGui::SetNextWindowPos(below);
        // A height of 0 lets ImGui fit the window to its list.
        ImGui::SetNextWindowSize({edit_width, 0});
        // Drawn as a tooltip window that takes no focus on appearing, so the keyboard stays with
        // the text field.
        const auto flags = ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                           ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_AlwaysAutoResize;
        if (ImGui::Begin(fmt::format("##outline suggestions {}", field.key()).c_str(), nullptr, flags)) {
            for (std::size_t i = 0; i < offered.size(); ++i) {
                // Ids go by position because labels can repeat: several unnamed values all read
                // "(default)".
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(gui::display_text(offered[i].second).c_str(), false)) picked = offered[i].first;
                ImGui::PopID();
            }
            // Without this flag ImGui would report no hover while the text field is the active
            // item.
            popup_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        }
        // ImGui needs `End` after every `Begin`, even one that returned false.
        ImGui::End();
    }
    if (picked) {
        editing.reset();
        // Releases the keyboard, or the still active field would claim `editing` again in the next
        // frame.
        if (focused) ImGui::ClearActiveID();
        return picked;
    }
    // A press on a suggestion takes the focus from the field before its click completes.
    if (!focused && !popup_hovered) editing.reset();
    return std::nullopt;
}

bool small_action_button(std::string_view text) {
    return ImGui::SmallButton(gui::display_text(text).c_str());
}

// Draws the variants of one event with their changes and carries out at most one action. The
// variant and change numbers in an action are positions in the lists as drawn, so it must be
// applied to that same state; if two widgets report in one frame, the later one stands.
void event_ui(gui::Ui& ui, Editor& editor, Editing& editing, std::uint64_t event) {
    struct SetAspect {
        std::uint64_t variant, change;
        Pick pick;
    };
    struct SetValue {
        std::uint64_t variant, change;
        Endpoint endpoint;
        Pick pick;
    };
    struct AddChange {
        std::uint64_t variant;
        Pick pick;
    };
    struct RemoveChange {
        std::uint64_t variant, change;
    };
    struct AddVariant {};
    std::optional<std::variant<SetAspect, SetValue, AddChange, RemoveChange, AddVariant>> action;

    const Graph& g = editor.graph();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float iw = interaction_width();
    // Ids nest by event, variant and change, since the same button texts come back at every level.
    ImGui::PushID(static_cast<int>(event));
    const auto all_aspects = aspect_options(g);
    for (std::uint64_t v = 0; v < g.group_count(event); ++v) {
        if (v > 0) ImGui::Separator();
        ImGui::PushID(static_cast<int>(v));
        const auto changes = g.changes_at(event, v);
        // Tells whether some change of this variant already has the aspect; `except` leaves out
        // the change being edited, so its own aspect stays on offer.
        auto used_by_others = [&](std::uint64_t aspect, std::optional<std::uint64_t> except) {
            for (std::uint64_t c = 0; c < changes.size(); ++c) {
                if (except && *except == c) continue;
                if (changes[c].aspect == aspect) return true;
            }
            return false;
        };
        for (std::uint64_t c = 0; c < changes.size(); ++c) {
            const auto& change = changes[c];
            ImGui::PushID(static_cast<int>(c));
            if (small_action_button("×")) action = RemoveChange{v, c};
            ImGui::SameLine();
            // Offers the change's own aspect and the unused ones. Where a variant changes aspects
            // 0 and 2 out of 0 to 2, the picker of the first change offers 0 and 1, and "add
            // aspect" below offers only 1.
            std::vector<Choice> aspect_choices;
            for (const auto& choice : all_aspects)
                if (choice.first == change.aspect || !used_by_others(choice.first, c)) aspect_choices.push_back(choice);
            if (auto pick = picker(ui, editing, Field{Field::ChangeAspect{event, v, c}}, g.aspect_name_at(change.aspect),
                                   rest_of_row(), aspect_choices))
                action = SetAspect{v, c, *pick};

            ImGui::Indent(iw / 2);
            std::vector<Choice> values;
            for (std::uint64_t j = 0; j < g.value_count(change.aspect); ++j)
                values.emplace_back(j, value_label(g, change.aspect, j));
            // Takes one `iw` off each half to leave room for the arrow between the fields: with
            // 308 points free, a spacing of 8 and `iw` of 40, each field gets 150 - 40 = 110.
            const float half = std::max((ImGui::GetContentRegionAvail().x - spacing) * 0.5f, iw) - iw;
            if (auto pick = picker(ui, editing, Field{Field::ChangeValue{Endpoint::From, event, v, c}},
                                   value_label(g, change.aspect, change.values[0]), half, values))
                action = SetValue{v, c, Endpoint::From, *pick};
            ImGui::SameLine();
            ImGui::TextUnformatted(gui::display_text("➡").c_str());
            ImGui::SameLine();
            if (auto pick = picker(ui, editing, Field{Field::ChangeValue{Endpoint::To, event, v, c}},
                                   value_label(g, change.aspect, change.values[1]), half, values))
                action = SetValue{v, c, Endpoint::To, *pick};
            ImGui::Unindent(iw / 2);
            ImGui::PopID();
        }
        ImGui::Indent(iw / 2);
        std::vector<Choice> free_aspects;
        for (const auto& choice : all_aspects)
            if (!used_by_others(choice.first, std::nullopt)) free_aspects.push_back(choice);
        if (auto pick = picker(ui, editing, Field{Field::AddAspect{event, v}}, "add aspect", rest_of_row(), free_aspects))
            action = AddChange{v, *pick};
        ImGui::Unindent(iw / 2);
        ImGui::PopID();
    }
    if (small_action_button("+ variant")) action = AddVariant{};
    ImGui::PopID();

    if (!action) return;
    // Run after the last widget, because these calls can alter the very lists the loops above were
    // walking.
    std::visit(
        [&](auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, SetAspect>) editor.set_change_aspect(event, a.variant, a.change, a.pick);
            else if constexpr (std::is_same_v<T, SetValue>)
                editor.set_change_value(event, a.variant, a.change, a.endpoint == Endpoint::To, a.pick);
            else if constexpr (std::is_same_v<T, AddChange>) editor.add_change(event, a.variant, a.pick);
            else if constexpr (std::is_same_v<T, RemoveChange>) editor.remove_change(event, a.variant, a.change);
            else editor.add_change_group(event);
        },
        *action);
}

// Lays out the aspect list first and the event tree below it, in one scrolling area, so both share
// the window whose visible part decides which rows are drawn.
void OutlinePanel::ui(gui::Ui& ui) {
    ui.child("braidline outline", ui.rect(), [&](gui::Ui& inner) {
        Editing& editing = state_.editing;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float iw = interaction_width();
        struct Rename {
            std::uint64_t aspect;
            std::string name;
        };
        struct SetDefault {
            std::uint64_t aspect;
            std::string name;
        };
        struct Remove {
            std::uint64_t aspect;
        };
        struct Create {
            std::string name;
        };
        std::optional<std::variant<Rename, SetDefault, Remove, Create>> action;
        {
            const Graph& g = editor_.graph();
            // Every aspect row is one line high: only those in view (and the one being edited) are
            // drawn, each at its place.
            const ImVec2 top = ImGui::GetCursorScreenPos();
            const float row = ImGui::GetFrameHeightWithSpacing();
            const std::optional<std::uint64_t> edited = editing ? aspect_of(editing->first) : std::nullopt;
            for (std::uint64_t a = 0; a < g.aspects.size(); ++a) {
                // Placed by index and not after the row before, so skipped rows need no layout:
                // with rows of 24 points, aspect 10 sits 240 below the top.
                const float y = top.y + row * static_cast<float>(a);
                // With no aspect field in use `edited` is empty and equals no index, which leaves
                // the view test alone to decide.
                if (a != edited && out_of_view(y, y + row)) continue;
                ImGui::SetCursorScreenPos({top.x, y});
                ImGui::PushID(static_cast<int>(a));
                if (small_action_button("×")) action = Remove{a};
                ImGui::SameLine();
                const float half = std::max((ImGui::GetContentRegionAvail().x - spacing) * 0.5f, iw);
                if (auto name = text_field(inner, editing, Field{Field::AspectName{a}}, g.aspect_name_at(a), half, "aspect"))
                    action = Rename{a, *name};
                ImGui::SameLine();
                // The default is the aspect's value at index 0, so editing it renames that value.
                if (auto name = text_field(inner, editing, Field{Field::DefaultValue{a}}, g.value_name_at(a, 0),
                                           rest_of_row(), "default"))
                    action = SetDefault{a, *name};
                ImGui::PopID();
            }
            // Moves below the full list, drawn or not, so that the scroll range covers every
            // aspect.
            ImGui::SetCursorScreenPos({top.x, top.y + row * static_cast<float>(g.aspects.size())});
            ImGui::Indent(iw / 2);
            // The current text is empty, so leaving the field empty counts as unchanged and
            // creates nothing.
            if (auto name = text_field(inner, editing, Field{Field::NewAspect{}}, std::string(), rest_of_row(), "new aspect"))
                action = Create{*name};
            ImGui::Unindent(iw / 2);
        }
        // Applied before the tree is fetched, so the lookup below uses the document version this
        // edit leaves behind.
        if (action) {
            std::visit(
                [&](auto& a) {
                    using T = std::decay_t<decltype(a)>;
                    if constexpr (std::is_same_v<T, Rename>) editor_.rename_aspect(a.aspect, a.name);
                    else if constexpr (std::is_same_v<T, SetDefault>) editor_.rename_value(a.aspect, 0, a.name);
                    else if constexpr (std::is_same_v<T, Remove>) editor_.remove_aspect(a.aspect);
                    else editor_.create_aspect(a.name);
                },
                *action);
        }
        ImGui::Dummy({0, ImGui::GetStyle().ItemSpacing.y * 2});

        const std::vector<OutlineNode>& shown =
            state_.tree.get(editor_.document.version(), [&] { return build_tree(editor_.graph()); });
        arborel::Hierarchy tree;
        // The hierarchy object lasts for one frame, so the selection has to live in the panel's
        // state.
        tree.selection = &state_.selection;
        tree.default_open = true;
        tree.renamable = true;
        tree.insert_buttons = true;
        tree.id = inner.make_id("braidline outline tree");
        auto changes = tree.show(inner, shown, [&](gui::Ui& row, const arborel::Node& node, const arborel::IndexPath&) {
            // The cast holds because every node handed to `show` is an OutlineNode. Groups have no
            // variants and get no block.
            const auto& n = static_cast<const OutlineNode&>(node);
            if (n.kind == NodeKind::Event) event_block(row, editor_, state_, n.event);
        });
        if (changes.empty()) return;
        // The changes go to a copy: the cached tree must keep matching its document version,
        // whatever the editor makes of the rows.
        std::vector<OutlineNode> roots = shown;
        apply_changes(roots, changes);
        std::vector<std::string> path;
        std::vector<OutlineEvent> rows;
        flatten(roots, path, rows);
        // The rows describe the whole outline, not the difference: a removed event is simply
        // missing from them, and a new one has no index set.
        editor_.apply_outline(rows);
    }, {gui::Scroll::Vertical});
}

} // namespace braidline_editor::outline
