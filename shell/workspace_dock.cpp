#include "shell/workspace_dock.h"

#include "panels/dock/drop.h"
#include "panels/panel.h"
#include "platform/gui/input.h"
#include "platform/gui/text.h"
#include "platform/gui/ui.h"
#include "shell/workspace.h"

#include <fmt/format.h>
#include <imgui.h>

namespace quorlin {

namespace {

editor_panels::accent::Hue hue_of_family(int family) {
    using editor_panels::accent::Hue;
    static constexpr Hue hues[] = {Hue::Blue, Hue::Violet, Hue::Green, Hue::Amber, Hue::Teal, Hue::Neutral};
    return hues[family < 0 || family > 5 ? 5 : family];
}

} // namespace

tiles::TileId tab_group(tiles::Tiles<Pane>& t, const std::vector<Pane>& panes) {
    std::vector<tiles::TileId> ids;
    for (const auto& p : panes) ids.push_back(t.insert_pane(p));
    return t.insert_tab_tile(std::move(ids));
}

bool is_group(const tiles::Tiles<Pane>& t, tiles::TileId tile) {
    const tiles::Container* c = t.container(tile);
    if (!c) return false;
    auto children = tiles::children_of(*c);
    if (children.size() < 2) return false;
    std::optional<std::size_t> tool;
    for (auto child : children) {
        const Pane* p = t.pane(child);
        if (!p) return false;
        if (tool && *tool != p->tool) return false;
        tool = p->tool;
    }
    return true;
}

DefaultLayout default_layout() {
    tiles::Tiles<Pane> t;
    auto files = t.insert_pane({0, 0});
    auto hierarchy = t.insert_pane({1, 0});
    auto left = t.insert_vertical_tile({files, hierarchy});
    auto group_a = tab_group(t, {{1, 1}, {2, 1}, {4, 0}, {10, 0}, {6, 0}, {7, 0}});
    auto group_b = tab_group(t, {{5, 0}, {6, 1}, {8, 0}, {9, 0}, {12, 0}, {11, 0}, {3, 0}, {10, 3}});
    auto middle = t.insert_vertical_tile({group_a, group_b});
    auto group_c = tab_group(t, {{1, 2}, {2, 0}});
    auto group_d = tab_group(t, {{10, 1}, {10, 2}});
    auto right = t.insert_vertical_tile({group_c, group_d});
    auto root = t.insert_horizontal_tile({left, middle, right});
    auto set_shares = [&](tiles::TileId id, std::vector<float> shares) {
        if (auto* c = t.container(id)) {
            if (auto* linear = std::get_if<tiles::Linear>(c)) linear->shares = std::move(shares);
        }
    };
    set_shares(root, {0.19f, 0.58f, 0.23f});
    set_shares(left, {0.55f, 0.45f});
    set_shares(middle, {0.7f, 0.3f});
    set_shares(right, {0.45f, 0.55f});
    return {Dock::from_tree(tiles::Tree<Pane>("quorlin-tree", std::move(t), root)), group_a};
}

std::string Draw::title(const Pane& pane) {
    if (pane.tool >= tools_.size()) return {};
    return tools_[pane.tool].panel_title(pane.panel);
}

std::optional<std::string> Draw::group_title(std::span<const Pane> panes) {
    if (panes.empty()) return std::nullopt;
    std::size_t tool = panes.front().tool;
    for (const auto& p : panes) {
        if (p.tool != tool) return std::nullopt;
    }
    if (tool >= tools_.size()) return std::nullopt;
    const auto& t = tools_[tool];
    return fmt::format("{}{} {}", t.is_modified() ? "* " : "", tool::icon_for(t.kind_name()), t.kind_name());
}

editor_panels::accent::Hue Draw::hue(const Pane& pane) {
    if (pane.tool >= tools_.size()) return editor_panels::accent::Hue::Neutral;
    return hue_of_family(tool::accent_family(tools_[pane.tool].kind_name()));
}

void Draw::ui(const Pane& pane, gui::Ui& ui) {
    if (pane.tool >= tools_.size()) return;
    tool::Tool& t = tools_[pane.tool];
    const bool active = editor_panels::is_active(ui) || editor_panels::dock::last_press_inside(ui.rect());
    if (active && tool::is_document_kind(t.kind_name())) {
        gui::Input& input = ui.input();
        gui::Modifiers ctrl_shift;
        ctrl_shift.ctrl = true;
        ctrl_shift.shift = true;
        gui::Modifiers ctrl;
        ctrl.ctrl = true;
        // Taken out of the input, so no panel drawn after this one sees the shortcut.
        if (input.consume_key(gui::Key::S, ctrl_shift, gui::Match::Exact)) {
            save_request = std::pair{pane.tool, Destination::Chosen};
        } else if (input.consume_key(gui::Key::S, ctrl, gui::Match::Exact)) {
            save_request = std::pair{pane.tool, Destination::Current};
        }
    }
    auto scope = editor_panels::accent::apply(ui, hue(pane), base_, vividness_);
    if (auto request = t.panel_ui(pane.panel, ui)) open_request = std::move(*request);
    if (t.editor().take_save_as_request()) save_request = std::pair{pane.tool, Destination::Chosen};
    if (t.kind_name() == "Scene") {
        if (auto scene = t.editor().take_play_request()) play_request = std::move(*scene);
    }
}

void Draw::bar_ui(gui::Ui& ui, tiles::TileId group, std::span<const Pane>) {
    (void)ui;
    const std::string popup = fmt::format("add-tool-{}", group.value);
    if (ImGui::SmallButton(gui::display_text("\u2795").c_str())) ImGui::OpenPopup(popup.c_str());
    if (ImGui::BeginPopup(popup.c_str())) {
        for (auto kind : tool::add_menu_kinds) {
            const std::string label = gui::display_text(fmt::format("{} {}", tool::icon_for(kind), kind));
            if (ImGui::Selectable(label.c_str())) {
                add_request = std::pair{group, std::string(kind)};
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
}

} // namespace quorlin
