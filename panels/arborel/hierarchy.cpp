#include "panels/arborel/hierarchy.h"

#include "base/unicode.h"

#include "panels/arborel/pass.h"
#include "panels/arborel/keys.h"
#include "platform/gui/text_field.h"
#include "platform/gui/typing.h"

#include "platform/gui/toolkit_internal.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace arborel {

namespace detail {

ImGuiID salted(ImGuiID id, std::string_view salt) {
    return ImHashStr(salt.data(), salt.size(), id);
}

ImGuiID global_key(std::string_view name) {
    return ImHashStr(name.data(), name.size(), 0);
}

ImU32 scaled(ImU32 color, float factor) {
    ImU32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float channel = static_cast<float>((color >> shift) & 0xFF) * factor + 0.5f;
        out |= static_cast<ImU32>(std::clamp(channel, 0.0f, 255.0f)) << shift;
    }
    return out;
}

ImGuiID drag_key() {
    return global_key("arborel-drag-payload");
}
ImGuiID armed_key() {
    return global_key("arborel-armed-removal");
}

const ImGuiID active_tree_key = global_key("arborel-active-tree");

namespace {

bool any_click() {
    for (int button = 0; button < 3; ++button)
        if (ImGui::IsMouseReleased(button)) return true;
    return false;
}

bool any_press() {
    for (int button = 0; button < 3; ++button)
        if (ImGui::IsMouseClicked(button)) return true;
    return false;
}

// The active-tree entry after a press outside every tree; no tree's id is 0.
constexpr ImGuiID no_tree = 0;

} // namespace

Pass::Pass(const Hierarchy& settings, gui::Ui& ui, const Callback& prefix, const Callback& extra,
           const Callback& body)
    : settings_(settings), ui_(ui), context_(ui.context()), prefix_(prefix), extra_(extra), body_(body),
      tree_(settings.id.value_or(ui.id())), selection_(settings.selection), slots_(ui.painter()),
      frame_(ui.context().frame_number()), now_(ImGui::GetTime()) {
    if (ImGui::IsMousePosValid()) pointer_ = ImGui::GetIO().MousePos;
    // The payload ends in the frame after its release: the release frame's targets may still take it.
    if (Payload* held = context_.find_memory<Payload>(drag_key())) {
        // Gone after its release frame, and when no tree was drawn while it was held (a release
        // then went unseen and must not land later).
        if ((held->released_at != 0 && held->released_at != frame_) || held->seen + 1 < frame_) {
            context_.forget(drag_key());
        } else {
            held->seen = frame_;
            if (held->released_at == 0 && !ImGui::IsMouseDown(ImGuiMouseButton_Left))
                held->released_at = frame_;
            dragging_ = true;
        }
    }
}

Payload* Pass::payload() const {
    Payload* held = context_.find_memory<Payload>(drag_key());
    return held != nullptr && held->tree == tree_ ? held : nullptr;
}

void Pass::drag_source(const gui::Response& response, const IndexPath& path) {
    if (response.drag_started && response.drag_button == gui::PointerButton::Primary) {
        if (selection_ != nullptr) selection_->click_select(path);
        context_.memory<Payload>(drag_key()) = Payload{tree_, path, 0, false, frame_};
        dragging_ = true;
    }
    if (response.dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
}

ImU32 Pass::depth_color(std::size_t depth) const {
    if (settings_.palette.empty()) return ImGui::GetColorU32(ImGuiCol_Text);
    return settings_.palette[depth % settings_.palette.size()];
}

void Pass::become_active() {
    context_.memory<ActiveTree>(active_tree_key).id = tree_;
}

void Pass::select(const IndexPath& path) {
    row_clicked_ = true;
    if (selection_ != nullptr) {
        selection_->click_select(path);
        selection_->clicked = true;
    }
    become_active();
}

void Pass::toggle_select(const IndexPath& path) {
    row_clicked_ = true;
    if (selection_ != nullptr) {
        selection_->click_toggle(path);
        selection_->clicked = true;
    }
    become_active();
}

void Pass::request_range_select(const IndexPath& path) {
    row_clicked_ = true;
    range_target_ = path;
    if (selection_ != nullptr) selection_->clicked = true;
    become_active();
}

void Pass::click_rule(const IndexPath& path) {
    const gui::Modifiers held = ui_.input().modifiers();
    if (!settings_.multi_select)
        select(path);
    else if (held.command())
        toggle_select(path);
    else if (held.shift)
        request_range_select(path);
    else
        select(path);
}

bool Pass::renaming(const IndexPath& path) const { return renaming_node(node_id(tree_, path)); }

bool Pass::renaming_node(ImGuiID node) const {
    if (!settings_.renamable) return false;
    const ImGuiID field = salted(node, "##rename");
    return context_.find_memory<RenameBuffer>(salted(node, "arborel-rename-buffer")) != nullptr ||
           context_.find_memory<RenameRequest>(salted(field, "arborel-rename-request")) != nullptr ||
           ImGui::GetActiveID() == field;
}

void Pass::commit_rename(const IndexPath& path, const IndexPath& next) {
    const ImGuiID buffer_key = salted(node_id(tree_, path), "arborel-rename-buffer");
    if (const RenameBuffer* buffer = context_.find_memory<RenameBuffer>(buffer_key);
        buffer != nullptr && buffer->document == gui::document_token())
        changes.push_back(change::Rename{path, buffer->text});
    context_.forget(buffer_key);
    if (ImGui::GetActiveID() == rename_id(tree_, path)) ImGui::ClearActiveID();
    if (selection_ != nullptr) selection_->select(next);
}

void Pass::apply(const hierarchy::keyboard::Outcome& outcome) {
    changes.insert(changes.end(), outcome.changes.begin(), outcome.changes.end());
    if (outcome.set_open) set_open(context_, tree_, outcome.set_open->first, outcome.set_open->second);
    if (outcome.rename) focus_rename(context_, tree_, *outcome.rename);
}

void Pass::keyboard() {
    using hierarchy::keyboard::Action;
    if (selection_ == nullptr) return;
    if (const ActiveTree* active = context_.find_memory<ActiveTree>(active_tree_key);
        active && active->id != tree_)
        return;
    // A modal window above the tree blocks its keys as it blocks the pointer.
    if (ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
        modal != nullptr && !ImGui::IsWindowChildOf(ImGui::GetCurrentWindow(), modal, true))
        return;
    Selection& selection = *selection_;
    gui::Input& input = ui_.input();
    auto row_of = [&](const std::optional<IndexPath>& path) -> std::optional<std::size_t> {
        if (!path) return std::nullopt;
        for (std::size_t i = 0; i < rows().size(); ++i)
            if (rows()[i].path == *path) return i;
        return std::nullopt;
    };
    const ImGuiID typed_key = salted(tree_, "arborel-typed");

    // A text field typing keeps its keys; only the rename field's Up and Down leave it.
    if (gui::text_field_typing()) {
        const std::optional<IndexPath> reference = selection.cursor ? selection.cursor : selection.primary;
        if (!reference || ImGui::GetActiveID() != rename_id(tree_, *reference)) return;
        // Only Up and Down leave the field; other keys stay with the text (they are not consumed).
        for (const gui::Event& event : input.events()) {
            const auto* press = std::get_if<gui::KeyEvent>(&event);
            if (press == nullptr || !press->pressed) continue;
            std::optional<Action> action = hierarchy::keyboard::action_for(press->logical, press->modifiers);
            if (!action || action->kind != Action::Kind::Move ||
                (action->direction != hierarchy::keyboard::Direction::Up &&
                 action->direction != hierarchy::keyboard::Direction::Down))
                continue;
            input.consume_key(press->logical, {}, gui::Match::Logical);
            context_.forget(typed_key);
            std::optional<std::size_t> i = row_of(reference);
            if (!i) return;
            const bool up = action->direction == hierarchy::keyboard::Direction::Up;
            if (up && *i > 0)
                commit_rename(*reference, rows()[*i - 1].path);
            else if (!up && *i + 1 < rows().size())
                commit_rename(*reference, rows()[*i + 1].path);
            return;
        }
        return;
    }

    if (!rename_cancelled_ && selection.primary && Hierarchy::clear_on_escape(ui_)) {
        if (selection.others.empty())
            selection.clear();
        else
            selection.select(IndexPath(*selection.primary));
        return;
    }
    std::optional<Action> action = Action::pressed(input);
    if (!action) {
        if (settings_.type_to_jump && input.has_text()) {
            std::string typed = input.text();
            // Rows are given their keys only when a jump needs them: lower-casing every name each
            // frame would cost a long tree more than drawing what shows of it.
            if (index_ != nullptr) collect_nodes();
            for (std::size_t k = 0; k < rows().size() && k < row_nodes_.size(); ++k)
                rows()[k].key = base::to_lowercase(row_nodes_[k]->name());
            // The typed text goes to the tree alone: ImGui's text fields drawn later do not get it.
            // (gui::Input offers no way to drop text events, so its list still shows them.)
            ImGui::GetIO().InputQueueCharacters.resize(0);
            const hierarchy::keyboard::Typed* stored =
                context_.find_memory<hierarchy::keyboard::Typed>(typed_key);
            auto jump = hierarchy::keyboard::jump_to_typed(
                stored ? std::optional(*stored) : std::nullopt, typed, now_, rows(),
                row_of(selection.cursor ? selection.cursor : selection.primary));
            context_.memory<hierarchy::keyboard::Typed>(typed_key) = jump.typed;
            if (jump.row) selection.select(rows()[*jump.row].path);
        }
        return;
    }
    context_.forget(typed_key);
    if (rows().empty()) return;
    std::optional<std::size_t> i = row_of(selection.cursor ? selection.cursor : selection.primary);
    if (!i) {
        selection.select(rows().front().path);
        return;
    }
    std::optional<float> height;
    if (auto stored = row_rect(context_, tree_, rows()[*i].path)) height = stored->height();
    const std::size_t page = hierarchy::keyboard::page_rows(ui_.clip_rect().height(), height);
    apply(
        hierarchy::keyboard::apply_action(selection, rows(), *i, *action, page,
                                          {settings_.multi_select, settings_.renamable, settings_.arrange}));
}

void Pass::finish() {
    if (range_target_ && selection_ != nullptr) select_range(*selection_, rows(), *range_target_);

    // A click on the region's free part, below or beside what was drawn, clears the selection.
    if (!row_clicked_ && selection_ != nullptr && any_click() && pointer_) {
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        const gui::Rect used{ui_.rect().min, window->DC.CursorMaxPos};
        const gui::Rect visible = ui_.clip_rect();
        const ImVec2 p = *pointer_;
        const bool inside =
            p.x >= visible.min.x && p.x <= visible.max.x && p.y >= visible.min.y && p.y <= visible.max.y;
        const bool on_used = p.x >= used.min.x && p.x <= used.max.x && p.y >= used.min.y && p.y <= used.max.y;
        if (inside && !on_used && ui_.is_pointer_over()) selection_->clear();
    }

    // The keys follow the pointer's presses: a press on the tree's region makes it the active
    // tree, and a press outside takes the keys away from it, so Delete in another pane never
    // removes this tree's selection. An entry naming no tree keeps every tree quiet until one is
    // pressed.
    if (pointer_ && any_press()) {
        const gui::Rect visible = ui_.clip_rect();
        const ImVec2 p = *pointer_;
        const bool inside = p.x >= visible.min.x && p.x <= visible.max.x && p.y >= visible.min.y &&
                            p.y <= visible.max.y && ui_.is_pointer_over();
        const ActiveTree* active = context_.find_memory<ActiveTree>(active_tree_key);
        if (inside)
            become_active();
        else if (active == nullptr || active->id == tree_)
            context_.memory<ActiveTree>(active_tree_key).id = no_tree;
    }

    keyboard();
    index_ = nullptr;

    std::optional<Armed>& armed = context_.memory<std::optional<Armed>>(armed_key());
    disarm_on_click(armed, frame_, any_click());
}

} // namespace detail

void release_keys(gui::Context& context) {
    context.forget(detail::active_tree_key);
}

bool Hierarchy::clear_on_escape(gui::Ui& ui) {
    return ui.input().consume_key(gui::Key::Escape, {}, gui::Match::Logical);
}

std::vector<Change> Hierarchy::show_level(gui::Ui& ui, const Node& top, const Callback& prefix,
                                          const Callback& extra, const Callback& body) {
    ImGui::PushStyleVar(ImGuiStyleVar_IndentSpacing, indent);
    if (row_spacing)
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, *row_spacing));
    std::vector<Change> changes;
    {
        detail::Pass pass(*this, ui, prefix, extra, body);
        // A body's height is the caller's: a tree with bodies lays out from its row index only when
        // the caller says how tall its bodies are.
        if (body && !body_height)
            pass.nodes_ui(top, {}, true);
        else
            pass.indexed_ui(top);
        pass.finish();
        changes = std::move(pass.changes);
    }
    ImGui::PopStyleVar(row_spacing ? 2 : 1);
    return changes;
}

ImGuiID node_id(ImGuiID tree, std::span<const std::size_t> path) {
    const ImGuiID seed = detail::salted(tree, "arborel-node");
    // The length goes in too, so [] and [0] differ even where the hash of nothing equals the seed.
    // Every row asks for its id each frame: paths of usual depths are widened on the stack.
    constexpr std::size_t held = 32;
    std::array<std::uint64_t, held + 1> local{};
    std::vector<std::uint64_t> deep;
    std::uint64_t* wide = local.data();
    if (path.size() > held) {
        deep.resize(path.size() + 1);
        wide = deep.data();
    }
    std::copy(path.begin(), path.end(), wide);
    wide[path.size()] = path.size();
    return ImHashData(wide, (path.size() + 1) * sizeof(std::uint64_t), seed);
}

ImGuiID rename_id(ImGuiID tree, std::span<const std::size_t> path) {
    // The id ImGui gives a field labelled "##rename" under the node id.
    return detail::salted(node_id(tree, path), "##rename");
}

std::optional<gui::Rect> row_rect(gui::Context& context, ImGuiID tree, std::span<const std::size_t> path) {
    const auto* stored = context.find_memory<detail::RowRect>(detail::salted(node_id(tree, path), "arborel-row"));
    if (stored == nullptr || stored->frame + 1 < context.frame_number()) return std::nullopt;
    return stored->rect;
}

std::optional<gui::Response> row_response(gui::Context& context, ImGuiID tree,
                                          std::span<const std::size_t> path) {
    const auto* recorded =
        context.find_memory<detail::RowResponse>(detail::salted(node_id(tree, path), "row-drag"));
    // Rows no longer drawn keep their last record; only one from this frame or the last counts.
    if (recorded == nullptr || recorded->frame + 1 < context.frame_number()) return std::nullopt;
    return recorded->response;
}

void set_open(gui::Context& context, ImGuiID tree, std::span<const std::size_t> path, bool open) {
    context.memory<detail::OpenState>(node_id(tree, path)).open = open;
    detail::reshaped(context, tree);
}

std::optional<bool> stored_open(gui::Context& context, ImGuiID tree, std::span<const std::size_t> path) {
    if (const detail::OpenState* state = context.find_memory<detail::OpenState>(node_id(tree, path)))
        return state->open;
    return std::nullopt;
}

void focus_rename(gui::Context& context, ImGuiID tree, std::span<const std::size_t> path) {
    context.memory<detail::RenameRequest>(detail::salted(rename_id(tree, path), "arborel-rename-request"));
    context.memory<detail::RenamePath>(detail::salted(tree, "arborel-rename-path")).path.assign(path.begin(), path.end());
}

} // namespace arborel
