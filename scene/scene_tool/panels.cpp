// The Scene tool's header (per-frame housekeeping, the bar, the modules menu, the question, the
// conflict window, the status line) and its hierarchy pane.
#include "scene/scene_tool/editor.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <memory>
#include <span>
#include <fmt/format.h>

#include "base/derived.h"
#include "base/paths.h"
#include "panels/arborel/hierarchy.h"
#include "panels/confirm/confirm.h"
#include "panels/confirm/session_question.h"
#include "panels/handed.h"
#include "panels/panel.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gui/typing.h"
#include "platform/gui/text.h"
#include "platform/gui/text_field.h"
#include "scene/scene_editor/document.h"
#include "scene/scene_editor/scene.h"
#include "scene/scene_editor/tree.h"

namespace scene_editor {

namespace {

struct ShownRows;

// The tree widget's view of one node of the object tree: the row at the same place in its list as
// its node in the tree, so a row holds nothing but where the list is.
class Row final : public arborel::Node {
  public:
    explicit Row(const ShownRows& shown) : shown_(&shown) {}
    std::string_view name() const override;
    std::size_t child_count() const override;
    const arborel::Node& child(std::size_t index) const override;
    bool accepts_children() const override { return true; }

  private:
    [[nodiscard]] std::size_t node() const;
    const ShownRows* shown_;
};

// The tree the pane shows and its rows, kept while the objects, the filter and the joints switch
// stay as they were: a scene of many objects is not walked into a new tree every frame. Kept where
// it was made, since its rows point at it.
struct ShownRows {
    hierarchy::ShownTree tree;
    std::vector<Row> rows;
    // The names the rows read: the record's of this frame. A tree is kept only while the record's
    // tables are those it was made from, so they are the names it was made from.
    NameList names;

    [[nodiscard]] std::span<const Row> top() const { return std::span<const Row>(rows).first(tree.top_count()); }
};

std::size_t Row::node() const { return static_cast<std::size_t>(this - shown_->rows.data()); }
std::string_view Row::name() const {
    const std::size_t object = shown_->tree.object(node());
    return object < shown_->names.size() ? std::string_view(shown_->names[object]) : std::string_view();
}
std::size_t Row::child_count() const { return shown_->tree.child_count(node()); }
const arborel::Node& Row::child(std::size_t index) const {
    return shown_->rows[shown_->tree.first_child(node()) + index];
}

std::unique_ptr<ShownRows> make_shown_tree(const Loaded& loaded, std::string_view filter, bool show_joints) {
    std::vector<bool> joints(loaded.rotate_rebuild.begin(), loaded.rotate_rebuild.end());
    std::vector<bool> instance_parts(loaded.in_instance.begin(), loaded.in_instance.end());
    std::unique_ptr<bool[]> joint_flags(new bool[joints.size()]);
    std::unique_ptr<bool[]> instance_flags(new bool[instance_parts.size()]);
    for (std::size_t i = 0; i < joints.size(); ++i) joint_flags[i] = joints[i];
    for (std::size_t i = 0; i < instance_parts.size(); ++i) instance_flags[i] = instance_parts[i];
    auto shown = hierarchy::visibility(loaded.names(), loaded.parents, std::span(joint_flags.get(), joints.size()),
                                       std::span(instance_flags.get(), instance_parts.size()), filter, show_joints);
    auto made = std::make_unique<ShownRows>();
    made->tree = hierarchy::shown_tree(loaded.parents, shown);
    made->rows.assign(made->tree.size(), Row(*made));
    return made;
}

// What the tree was made from besides the record's tables: the filter and the joints switch.
struct TreeView {
    std::string filter;
    bool show_joints = false;
    friend bool operator==(const TreeView&, const TreeView&) = default;
};

} // namespace

struct KeptHierarchy {
    base::Derived<std::unique_ptr<ShownRows>, base::DerivedKey<TreeView>> tree;
};

std::uint64_t HierarchyPane::trees_made() const { return kept ? kept->tree.made() : 0; }

namespace {

// The tree of `loaded` as the pane shows it. A record's tables never change in place: the number
// of the build that made them stands for them (none for the empty record, whose tree is made every
// frame).
const ShownRows& shown_tree_of(HierarchyPane& pane, const Loaded& loaded) {
    if (!pane.kept) pane.kept = std::make_shared<KeptHierarchy>();
    base::Derived<std::unique_ptr<ShownRows>, base::DerivedKey<TreeView>>& tree = pane.kept->tree;
    if (loaded.tables == 0) tree.forget();
    const auto& shown = tree.get({loaded.tables, {pane.filter, pane.show_joints}},
                                 [&] { return make_shown_tree(loaded, pane.filter, pane.show_joints); });
    // The names the rows read are the record's of this frame, which has the tables they were made from.
    shown->names = loaded.names();
    return *shown;
}

constexpr ImU32 status_green = IM_COL32(144, 238, 144, 255);
constexpr ImU32 status_red = IM_COL32(255, 128, 128, 255);

const char* question_for(PendingAction action) {
    switch (action) {
    case PendingAction::New: return "Start a new scene without saving the current one?";
    case PendingAction::OpenDialog:
    case PendingAction::Open: return "Open another scene without saving the current one?";
    case PendingAction::Reload: return "Reload from disk, discarding the current changes?";
    }
    return "";
}

// Colours of labels of rows with children, by depth.
constexpr ImU32 depth_palette[] = {IM_COL32(108, 182, 255, 255), IM_COL32(141, 219, 140, 255),
                                   IM_COL32(240, 183, 47, 255), IM_COL32(210, 168, 255, 255),
                                   IM_COL32(118, 227, 234, 255)};

} // namespace

// Under the pointer only, whatever pane was pressed last: the host hands the Scene's panes the keys
// while the pointer is over them, and a pane pressed last keeps them with the pointer elsewhere.
// A pane the host handed the keys (a press on its tab, a command key on its tab strip) takes them
// as if under the pointer.
std::optional<Command> SceneEditor::shortcuts(gui::Ui& ui) {
    if (pending || gui::text_field_typing()) return std::nullopt;
    if (!ui.is_pointer_over() && !(editor_panels::is_handed(ui) && editor_panels::is_active(ui))) return std::nullopt;
    return scene_editor::shortcuts(ui.input());
}

std::optional<std::string> SceneEditor::module_list(gui::Ui& ui, const std::vector<std::string>& modules) {
    std::vector<std::string> imported = imported_names();
    std::vector<std::string> names = modules;
    for (const auto& name : imported) {
        if (std::find(modules.begin(), modules.end(), name) == modules.end()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        ui.label("No .mesh files in the library folders yet.");
        return std::nullopt;
    }
    std::optional<std::string> clicked;
    const ImU32 marking = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    for (const auto& name : names) {
        bool ticked = std::find(imported.begin(), imported.end(), name) != imported.end();
        bool missing = std::find(modules.begin(), modules.end(), name) == modules.end();
        ImGui::PushID(name.c_str());
        if (missing) ImGui::PushStyleColor(ImGuiCol_Text, marking);
        bool box = ticked;
        if (ImGui::Checkbox(gui::display_text(name).c_str(), &box)) clicked = name;
        if (missing) {
            ImGui::PopStyleColor();
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Imported by the scene, but no library folder holds it");
        }
        ImGui::PopID();
    }
    return clicked;
}

bool SceneEditor::folder_list(gui::Ui& ui) {
    ui.label("Directories an @import name is looked up in, after the scene's own.");
    std::optional<std::size_t> removed;
    for (std::size_t i = 0; i < settings.folders.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::SmallButton("×")) removed = i;
        ImGui::SameLine();
        ui.label(settings.folders[i].string());
        ImGui::PopID();
    }
    bool changed = false;
    if (removed) {
        settings.folders.erase(settings.folders.begin() + static_cast<std::ptrdiff_t>(*removed));
        changed = true;
    }
    if (ImGui::Button("Add folder…")) {
        if (auto chosen = dialogs::pick_folder()) {
            if (std::find(settings.folders.begin(), settings.folders.end(), *chosen) == settings.folders.end()) {
                settings.folders.push_back(*chosen);
                changed = true;
            }
        }
    }
    return changed;
}

void SceneEditor::draw_conflict_window(gui::Ui& ui) {
    // The session's one question; content that does not load has nothing to merge.
    using editor_panels::confirm::ConflictChoice;
    const std::optional<ConflictChoice> choice = editor_panels::confirm::session_choice(ui.context(), session, true);
    if (choice == ConflictChoice::Reload) reload_from_disk();
    if (choice == ConflictChoice::Merge) merge_from_disk();
    if (choice == ConflictChoice::Overwrite) overwrite_disk();
}

void SceneEditor::opening_note(gui::Ui& ui) const {
    if (!opening) return;
    ui.note_centered(fmt::format("Opening {}…", base::display(opening->path.filename())));
}

void SceneEditor::header(gui::Ui& ui) {
    poll_open();
    follow_changes();

    if (auto drop = document::openable_drop(ui.input().dropped_files())) {
        fs::path path = *drop;
        (void)ui.input().take_dropped_files();
        ask_before(Pending{PendingAction::Open, path});
    }

    std::optional<Command> command = std::exchange(queued_command, std::nullopt);
    if (!command) command = shortcuts(ui);

    // The toolbar continues on the next row where an item would pass the pane's edge.
    const float right = ui.rect().max.x - ImGui::GetStyle().WindowPadding.x;
    auto next = [&](const char* label) {
        const float width =
            ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
        if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
    };
    if (ImGui::Button("New")) command = Command::New;
    next("Open");
    if (ImGui::Button("Open")) command = Command::Open;
    next("Reload");
    ImGui::BeginDisabled(!file());
    if (ImGui::Button("Reload")) command = Command::Reload;
    ImGui::EndDisabled();
    next("|");
    ImGui::TextDisabled("|");
    next("Save");
    ImGui::BeginDisabled(!file());
    if (ImGui::Button("Save")) command = Command::Save;
    ImGui::EndDisabled();
    next("Save As");
    if (ImGui::Button("Save As")) command = Command::SaveAs;
    next("|");
    ImGui::TextDisabled("|");
    const std::string modules_label = fmt::format("Modules ({})###scene_modules", session.value().document.imports.size());
    next(modules_label.c_str());
    const float toolbar_end = modules_menu(ui, modules_label);

    if (command) run(*command);
    if (command == Command::FocusFilter) hierarchy_pane.focus_filter = true;

    if (pending) ask_pending(ui);
    using pellock::session::Question;
    if (session.question() == Question::Conflict || session.question() == Question::Unreadable)
        draw_conflict_window(ui);

    if (status) {
        // Beside the toolbar when a good part of it fits there, else below it; wrapped at the edge.
        const float room = right - toolbar_end - ImGui::GetStyle().ItemSpacing.x;
        const std::string shown = gui::display_text(*status);
        if (room >= std::min(ImGui::CalcTextSize(shown.c_str()).x, 240.0f)) ImGui::SameLine();
        bool failed = status->starts_with("Failed");
        ImGui::PushStyleColor(ImGuiCol_Text, failed ? status_red : status_green);
        ImGui::PushTextWrapPos(right - ImGui::GetWindowPos().x);
        gui::text_wrapped(*status);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
}

// The button and its menu: a module ticked or unticked is an edit of the imports (one undo step);
// a change of the library folders is saved and the scene built again, without a step. Gives the
// button's right edge, where the bar ends.
float SceneEditor::modules_menu(gui::Ui& ui, const std::string& label) {
    if (ImGui::Button(label.c_str())) ImGui::OpenPopup("scene_modules_menu");
    const float end = ImGui::GetItemRectMax().x;
    if (!ImGui::BeginPopup("scene_modules_menu")) return end;
    const std::optional<std::string> toggled = module_list(ui, settings::scan_modules(settings.folders));
    ImGui::Separator();
    const bool folders_changed = folder_list(ui);
    ImGui::EndPopup();
    if (folders_changed) {
        settings::save(settings);
        rebuild_without_sync();
    }
    if (toggled) {
        (void)edit_in_place([&](game_mesh::Document& edited) {
            auto& imports = edited.imports;
            auto it = std::find_if(imports.begin(), imports.end(),
                                   [&](const auto& import) { return import_name(import.path) == *toggled; });
            if (it != imports.end()) {
                imports.erase(it);
            } else {
                imports.push_back(game_mesh::Import{*toggled, std::nullopt});
            }
            return true;
        });
        rebuild_from_root_scene();
    }
    return end;
}

// The tool's own question before a load over unsaved edits: Save runs the load once the save left
// nothing unsaved (a Save As left to the host asks again next frame), Discard runs it at once.
void SceneEditor::ask_pending(gui::Ui& ui) {
    auto answer = editor_panels::confirm::confirm_unsaved(ui.context(), question_for(pending->action));
    if (!answer) return;
    using editor_panels::confirm::UnsavedChoice;
    if (*answer == UnsavedChoice::Save) {
        if (file()) {
            save_current();
        } else {
            save_as();
        }
        if (!is_modified()) execute(*std::exchange(pending, std::nullopt));
    } else if (*answer == UnsavedChoice::Discard) {
        execute(*std::exchange(pending, std::nullopt));
    } else {
        pending.reset();
    }
}

void SceneEditor::hierarchy_content(gui::Ui& ui) {
    if (!queued_command) queued_command = shortcuts(ui);
    if (queued_command == Command::FocusFilter) hierarchy_pane.focus_filter = true;
    poll_open();
    if (opening) {
        opening_note(ui);
        return;
    }

    ImGui::TextUnformatted("Objects");
    ImGui::Separator();

    // The filter row.
    bool any_joint = std::find(loaded.rotate_rebuild.begin(), loaded.rotate_rebuild.end(), true) !=
                     loaded.rotate_rebuild.end();
    if (any_joint) {
        ImGui::Checkbox("Joints", &hierarchy_pane.show_joints);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("List the skeleton's joints, which the viewport already draws");
        ImGui::SameLine();
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (hierarchy_pane.focus_filter) {
        ImGui::SetKeyboardFocusHere();
        hierarchy_pane.focus_filter = false;
    }
    gui::input_text("##scene_editor_filter", hierarchy_pane.filter, 0, "Filter");

    const ShownRows& tree_of_objects = shown_tree_of(hierarchy_pane, loaded);
    const hierarchy::ShownTree& nodes = tree_of_objects.tree;

    // The viewport's selection into the tree.
    if (!loaded.selection.empty() && !gui::text_field_typing() &&
        ui.input().consume_key(gui::Key::Escape, {}, gui::Match::Logical)) {
        loaded.selection.clear();
    }
    auto paths = hierarchy::follow_selection(loaded.selection, nodes);
    auto held = hierarchy_pane.tree_selection.selected_paths();
    if (!paths.empty() && paths != held) {
        hierarchy_pane.tree_selection.clear();
        hierarchy_pane.tree_selection.select_all(paths);
        hierarchy_pane.tree_selection.changed = true;
    } else if (paths.empty() && !held.empty()) {
        hierarchy_pane.tree_selection.clear();
        hierarchy_pane.tree_selection.changed = true;
    }

    const std::span<const Row> rows = tree_of_objects.top();
    arborel::Hierarchy tree;
    tree.row_spacing = 1.0f;
    tree.palette = depth_palette;
    tree.selection = &hierarchy_pane.tree_selection;
    tree.id = ui.make_id("hierarchy");
    tree.default_open = true;
    tree.insert_buttons = true;
    tree.renamable = true;
    tree.type_to_jump = true;
    tree.multi_select = true;
    tree.arm_timeout = 1.5;
    // The rows are made again exactly when their key changes, so the count of makings stands for them.
    tree.version = hierarchy_pane.kept->tree.made();
    std::vector<arborel::Change> changes;
    // The rows scroll in a region of their own, which also clips them: scrolled up, they stay below
    // the heading and the filter.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 room = ImGui::GetContentRegionAvail();
    ui.child("scene_objects", gui::Rect{at, {at.x + room.x, at.y + room.y}}, [&](gui::Ui& area) {
        changes = tree.show(area, rows);
    }, {gui::Scroll::Vertical});

    // A rename left with Up or Down moves the selection on as well: the rename keeps it by name.
    const bool keeps_selection =
        changes.empty() || (changes.size() == 1 && std::holds_alternative<arborel::change::Rename>(changes.front()));
    if (keeps_selection && hierarchy_pane.tree_selection.changed) {
        std::vector<std::size_t> picked;
        auto listed = hierarchy_pane.tree_selection.selected_paths();
        for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
            if (auto index = hierarchy::tree_index(nodes, *it)) picked.push_back(*index);
        }
        loaded.selection = std::move(picked);
    }
    hierarchy_pane.tree_selection.changed = false;
    if (!changes.empty()) apply_tree_change(nodes, changes.front());
}

void SceneEditor::apply_tree_change(const hierarchy::ShownTree& nodes, const arborel::Change& change) {
    auto resolve = [&](const std::vector<std::size_t>& path) { return hierarchy::tree_index(nodes, path); };
    auto refuse = [&](std::initializer_list<std::size_t> objects) {
        std::vector<std::size_t> list(objects);
        return refused(list);
    };
    std::vector<std::string> selected = loaded.selected_names();
    game_mesh::Document copy = session.value().document;
    auto& objects = scene::edited_scene_mut(copy).objects;

    if (const auto* insert = std::get_if<arborel::change::Insert>(&change)) {
        auto parent = insert->parent.empty() ? std::nullopt : resolve(insert->parent);
        if (parent && refuse({*parent})) return;
        std::optional<std::string> parent_name;
        if (parent) parent_name = loaded.names()[*parent];
        // The node just before the gap, else the parent itself (nothing at the root level).
        insert_object(parent_name, hierarchy::preceding_sibling(nodes, loaded.names(), insert->parent, insert->index, {}));
        return;
    }
    if (const auto* move = std::get_if<arborel::change::Move>(&change)) {
        auto moved = resolve(move->from);
        if (!moved || refuse({*moved})) return;
        std::optional<std::size_t> parent = move->parent.empty() ? std::nullopt : resolve(move->parent);
        if (parent && refuse({*parent})) return;
        const std::string name = loaded.names()[*moved];
        auto after = hierarchy::preceding_sibling(nodes, loaded.names(), parent ? move->parent : std::vector<std::size_t>{},
                                                  move->index, name);
        scene::reparent_in_scene(objects, name, parent ? std::optional(loaded.names()[*parent]) : std::nullopt);
        hierarchy::move_in_scene(objects, name, after);
    } else if (const auto* swap = std::get_if<arborel::change::Swap>(&change)) {
        auto a = resolve(swap->from), b = resolve(swap->to);
        if (!a || !b || refuse({*a, *b})) return;
        scene::swap_parents_in_scene(objects, loaded.names()[*a], loaded.names()[*b]);
        hierarchy::swap_positions_in_scene(objects, loaded.names()[*a], loaded.names()[*b]);
    } else if (const auto* remove = std::get_if<arborel::change::Remove>(&change)) {
        auto object = resolve(remove->path);
        if (!object || refuse({*object})) return;
        scene::delete_in_scene(objects, loaded.names()[*object]);
    } else if (const auto* dissolve = std::get_if<arborel::change::RemoveKeepContents>(&change)) {
        auto object = resolve(dissolve->path);
        if (!object || refuse({*object})) return;
        scene::dissolve_in_scene(objects, loaded.names()[*object]);
    } else if (const auto* rename_change = std::get_if<arborel::change::Rename>(&change)) {
        auto object = resolve(rename_change->path);
        if (!object) return;
        rename(*object, rename_change->name);
        return;
    }
    commit_root_scene(copy, selected);
}

} // namespace scene_editor
