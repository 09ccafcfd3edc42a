#include "shell/workspace_dock.h"

#include "panels/arborel/keys.h"
#include "panels/confirm/question.h"
#include "panels/handed.h"
#include "platform/gui/input.h"
#include "platform/gui/text.h"
#include "platform/gui/typing.h"
#include "platform/gui/ui.h"
#include "shell/workspace.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"
#include <vector>

namespace quorlin {

namespace {

bool any_press() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.MouseClicked[ImGuiMouseButton_Left] || io.MouseClicked[ImGuiMouseButton_Right] ||
           io.MouseClicked[ImGuiMouseButton_Middle];
}

// The frame's keyboard (key presses and text, held keys, and the keys and typed characters in
// ImGui's io), taken out while a pane without the keys is drawn and put back after it. Key
// releases stay, so a key let go over another pane no longer counts as held in this one; pointer
// events, drops and screenshots stay too. What was taken stays readable for an open question.
class KeyboardHold {
  public:
    explicit KeyboardHold(gui::Input& input) : input_(input), saved_(input) {
        std::vector<gui::Event> rest, taken;
        for (const gui::Event& e : input.events()) {
            const auto* key = std::get_if<gui::KeyEvent>(&e);
            const bool keyboard = (key && key->pressed) || std::holds_alternative<gui::TextEvent>(e);
            (keyboard ? taken : rest).push_back(e);
        }
        // No io and no hidden-key list: nothing drawn now can hide a key for later frames.
        input.begin(std::move(rest), input.modifiers(), {}, nullptr, nullptr);
        input.hold_out(std::move(taken));
        ImGuiIO& io = ImGui::GetIO();
        std::copy(std::begin(io.KeysDown), std::end(io.KeysDown), down_.begin());
        std::copy(std::begin(io.KeysDownDuration), std::end(io.KeysDownDuration), duration_.begin());
        std::copy(std::begin(io.KeysDownDurationPrev), std::end(io.KeysDownDurationPrev),
                  duration_prev_.begin());
        std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
        std::fill(std::begin(io.KeysDownDuration), std::end(io.KeysDownDuration), -1.0f);
        std::fill(std::begin(io.KeysDownDurationPrev), std::end(io.KeysDownDurationPrev), -1.0f);
        // Copied by hand: the toolkit's own vector copy hands memcpy a null pointer when empty.
        typed_.assign(io.InputQueueCharacters.begin(), io.InputQueueCharacters.end());
        io.InputQueueCharacters.resize(0);
    }
    ~KeyboardHold() {
        ImGuiIO& io = ImGui::GetIO();
        std::copy(down_.begin(), down_.end(), std::begin(io.KeysDown));
        std::copy(duration_.begin(), duration_.end(), std::begin(io.KeysDownDuration));
        std::copy(duration_prev_.begin(), duration_prev_.end(), std::begin(io.KeysDownDurationPrev));
        io.InputQueueCharacters.resize(static_cast<int>(typed_.size()));
        std::copy(typed_.begin(), typed_.end(), io.InputQueueCharacters.begin());
        // A key the pane took (a question's answer, from the keys held out) is taken for the
        // whole frame: no later pane, field or command sees it.
        const std::vector<int> consumed(input_.consumed().begin(), input_.consumed().end());
        input_ = std::move(saved_);
        for (int scancode : consumed) input_.consume_scancode(scancode);
    }
    KeyboardHold(const KeyboardHold&) = delete;
    KeyboardHold& operator=(const KeyboardHold&) = delete;

  private:
    static constexpr std::size_t keys = IM_ARRAYSIZE(ImGuiIO::KeysDown);
    gui::Input& input_;
    gui::Input saved_;
    std::array<bool, keys> down_{};
    std::array<float, keys> duration_{}, duration_prev_{};
    std::vector<ImWchar> typed_;
};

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
    // Sized for the 1000 x 700 window: each tab group holds no more tabs than its width shows on
    // one row, and the lower group runs under the left column, so the document editors get the
    // window's width.
    tiles::Tiles<Pane> t;
    auto files = t.insert_pane({0, 0});
    auto hierarchy = t.insert_pane({1, 0});
    auto left = t.insert_vertical_tile({files, hierarchy});
    auto group_a = tab_group(t, {{1, 1}, {2, 1}, {4, 0}, {10, 0}, {6, 0}});
    auto top = t.insert_horizontal_tile({left, group_a});
    auto group_b = tab_group(t, {{5, 0}, {8, 0}, {12, 0}, {11, 0}, {3, 0}, {7, 0}, {6, 1}});
    auto main = t.insert_vertical_tile({top, group_b});
    auto group_c = tab_group(t, {{1, 2}, {2, 0}});
    // The Sound tool shares the tallest group of the right column, where its playlist shows
    // several rows under the whole transport; the Image layers go down beside the frames.
    auto group_d = tab_group(t, {{10, 1}, {9, 0}});
    auto group_e = tab_group(t, {{10, 3}, {10, 2}});
    auto right = t.insert_vertical_tile({group_c, group_d, group_e});
    auto root = t.insert_horizontal_tile({main, right});
    auto set_shares = [&](tiles::TileId id, std::vector<float> shares) {
        if (auto* c = t.container(id)) {
            if (auto* linear = std::get_if<tiles::Linear>(c)) linear->shares = std::move(shares);
        }
    };
    set_shares(root, {0.75f, 0.25f});
    set_shares(main, {0.56f, 0.44f});
    set_shares(top, {0.25f, 0.75f});
    set_shares(left, {0.55f, 0.45f});
    set_shares(right, {0.365f, 0.44f, 0.195f});
    return {Dock::from_tree(tiles::Tree<Pane>("quorlin-tree", std::move(t), root)), group_a};
}

namespace {

// The dock's splits from the root, depth first: the store's own order follows its hash table,
// which changes as the first frame gives bare panes their tab groups, so only the tree's order
// names the same split in the next window.
template <class D> auto splits_of(D& dock) {
    std::vector<decltype(std::get_if<tiles::Linear>(dock.tree.tiles.container(tiles::TileId{})))> out;
    for (tiles::TileId id : tiles::tree_order(dock.tree.tiles, dock.tree.root))
        if (auto* c = dock.tree.tiles.container(id))
            if (auto* linear = std::get_if<tiles::Linear>(c)) out.push_back(linear);
    return out;
}

} // namespace

std::vector<std::vector<float>> split_shares(const Dock& dock) {
    std::vector<std::vector<float>> out;
    for (const tiles::Linear* linear : splits_of(dock)) out.push_back(linear->shares);
    return out;
}

void apply_split_shares(Dock& dock, const std::vector<std::vector<float>>& shares) {
    auto splits = splits_of(dock);
    if (splits.size() != shares.size()) return;
    for (std::size_t i = 0; i < splits.size(); ++i)
        if (splits[i]->shares.size() != shares[i].size()) return;
    for (std::size_t i = 0; i < splits.size(); ++i)
        splits[i]->shares = shares[i];
}

void KeyFocus::give(const Pane& pane) {
    pane_ = pane;
    handed_ = true;
    typing_.reset();
    moved_since_given_ = false;
}

void KeyFocus::clear() { *this = KeyFocus{}; }

std::optional<Pane> KeyFocus::strip_under(gui::Ui& region) const {
    for (const Strip& strip : strips_) {
        for (const Spot& body : bodies_) {
            if (std::find(strip.panes.begin(), strip.panes.end(), body.pane) == strip.panes.end()) continue;
            // The bar spans its group's width, over the pane it shows.
            const gui::Rect bar{{std::min(strip.min_x, body.min_x), strip.min_y},
                                {std::max(strip.max_x, body.max_x), std::max(strip.max_y, std::min(body.min_y, strip.max_y + 8))}};
            if (region.is_pointer_over(bar)) return body.pane;
        }
    }
    return std::nullopt;
}

// A key pressed in this frame that the tool of `pane` binds to a command, or Ctrl (the command
// key) with a key: a command, not typing, which the tool answers or, not binding it, leaves alone.
// Ctrl+S and Ctrl+Shift+S stay the save of the pane that has the keys.
static bool command_key_pressed(const gui::Input& input, const Pane& pane,
                                const std::function<bool(const Pane&, const gui::KeyEvent&)>& binds) {
    for (const gui::Event& e : input.events()) {
        const auto* key = std::get_if<gui::KeyEvent>(&e);
        if (!key || !key->pressed) continue;
        const bool command = key->modifiers.command() && !key->modifiers.alt;
        if (command && key->logical == gui::Key::S) continue;
        if (command || (binds && binds(pane, *key))) return true;
    }
    return false;
}

void KeyFocus::begin(gui::Ui& region, const std::function<bool(const Pane&)>& follows_pointer,
                     const std::function<Pane(const Pane&)>& main_of,
                     const std::function<bool(const Pane&, const gui::KeyEvent&)>& binds) {
    bodies_ = std::move(bodies_now_);
    tabs_ = std::move(tabs_now_);
    strips_ = std::move(strips_now_);
    bodies_now_.clear();
    tabs_now_.clear();
    strips_now_.clear();
    const bool pressed = any_press();
    // Under the pointer and not covered by a menu, a popup or a modal question.
    auto under_pointer = [&](const std::vector<Spot>& spots) -> std::optional<Pane> {
        for (const Spot& s : spots)
            if (region.is_pointer_over(gui::Rect{{s.min_x, s.min_y}, {s.max_x, s.max_y}})) return s.pane;
        return std::nullopt;
    };
    if (pressed) {
        if (auto body = under_pointer(bodies_)) {
            pane_ = body;
            handed_ = false;
            typing_.reset();
        } else if (auto tab = under_pointer(tabs_)) {
            give(*tab);
        } else {
            // A press above the panes (a question's button, a menu, the top bar) says nothing of
            // where the user works: the pointer resting there takes no keys until it moves.
            moved_since_given_ = false;
        }
    }
    for (const gui::Event& e : region.input().events())
        moved_since_given_ = moved_since_given_ || std::holds_alternative<gui::PointerMovedEvent>(e);
    const std::optional<Pane> pointed = under_pointer(bodies_);
    // The tab strip is part of the tool's pane: its commands act from there as over its view,
    // whichever of its panes or another tool's was pressed last, and whatever rule the tool reads
    // them by (the regions of the pane given the keys are handed them).
    if (!pressed && !pointed && !typing_) {
        if (const std::optional<Pane> strip = strip_under(region)) {
            Pane target = main_of ? main_of(*strip) : *strip;
            if (std::none_of(bodies_.begin(), bodies_.end(), [&](const Spot& s) { return s.pane == target; }))
                target = *strip;
            if (command_key_pressed(region.input(), target, binds) && (pane_ != target || !handed_)) give(target);
        }
    }
    active_ = pane_ ? pane_ : pointed;
    if (typing_) {
        now_ = typing_;
    } else if (pointed && follows_pointer(*pointed) && moved_since_given_) {
        now_ = pointed;
    } else {
        now_ = pane_ ? pane_ : pointed;
    }
}

void KeyFocus::end() { typing_ = now_ && gui::text_field_typing() ? now_ : std::nullopt; }

void KeyFocus::body_drawn(const Pane& pane, const gui::Rect& r) {
    bodies_now_.push_back({pane, r.min.x, r.min.y, r.max.x, r.max.y});
}

void KeyFocus::tab_drawn(const Pane& pane, const gui::Rect& r) {
    tabs_now_.push_back({pane, r.min.x, r.min.y, r.max.x, r.max.y});
}

void KeyFocus::bar_drawn(std::span<const Pane> panes, const gui::Rect& end) {
    Strip strip{{panes.begin(), panes.end()}, end.min.x, end.min.y, end.max.x, end.max.y};
    for (const Spot& tab : tabs_now_) {
        if (std::find(panes.begin(), panes.end(), tab.pane) == panes.end()) continue;
        strip.min_x = std::min(strip.min_x, tab.min_x);
        strip.min_y = std::min(strip.min_y, tab.min_y);
        strip.max_x = std::max(strip.max_x, tab.max_x);
        strip.max_y = std::max(strip.max_y, tab.max_y);
    }
    strips_now_.push_back(std::move(strip));
}

bool KeyFocus::take_handed(const Pane& pane) {
    if (!handed_ || pane_ != pane) return false;
    handed_ = false;
    return true;
}

std::string Draw::title(const Pane& pane) {
    if (pane.tool >= tools_.size()) return {};
    return tool::marked_title(tools_[pane.tool].panel_title(pane.panel), tools_, pane.tool);
}

std::string Draw::steady_title(const Pane& pane) {
    return pane.tool < tools_.size() ? tools_[pane.tool].steady_title(pane.panel) : std::string();
}

std::optional<std::string> Draw::group_title(std::span<const Pane> panes) {
    if (panes.empty()) return std::nullopt;
    std::size_t tool = panes.front().tool;
    for (const auto& p : panes) {
        if (p.tool != tool) return std::nullopt;
    }
    if (tool >= tools_.size()) return std::nullopt;
    const auto& t = tools_[tool];
    return tool::marked_title(fmt::format("{}{} {}", t.is_modified() ? "* " : "", tool::icon_for(t.kind()), t.shown_name()),
                              tools_, tool);
}

bool Draw::may_close(const Pane& pane) {
    if (pane.tool >= tools_.size() || !tools_[pane.tool].is_modified() || !layout) return true;
    // A modified tool's pane closes without a question only while the document stays on screen:
    // its main pane (the Scene's viewport) is another pane still in the dock. Closing the main
    // pane, or a pane of a tool whose main pane is gone, asks as the last tab does.
    const Pane main{pane.tool, tool::main_panel(tools_[pane.tool].kind())};
    if (pane != main) {
        for (tiles::TileId id : layout->ids()) {
            if (const Pane* other = layout->pane(id); other && *other == main) return true;
        }
    }
    if (!close_request) close_request = pane;
    return false;
}

editor_panels::accent::Hue Draw::hue(const Pane& pane) {
    if (pane.tool >= tools_.size()) return editor_panels::accent::Hue::Neutral;
    return hue_of_family(tool::accent_family(tools_[pane.tool].kind()));
}

void Draw::ui(const Pane& pane, gui::Ui& ui) {
    if (pane.tool >= tools_.size()) return;
    tool::Tool& t = tools_[pane.tool];
    keys_.body_drawn(pane, ui.rect());
    const bool keys = keys_.has_keys(pane);
    // A pane without the keys is drawn with the keyboard taken out, so none of its widgets, trees or
    // shortcuts act on a key meant for another pane.
    std::optional<KeyboardHold> held;
    if (!keys) held.emplace(ui.input());
    // Handed over in a frame without a press, so the press that gave the keys (on a tab, on a row
    // that opened a file) cannot take them back from the pane's regions and tree.
    if (keys && !any_press() && keys_.take_handed(pane)) {
        editor_panels::hand_active(ui.context(), ui.rect());
        arborel::release_keys(ui.context());
    }
    auto scope = editor_panels::accent::apply(ui, hue(pane), base_, vividness_);
    // A question the tool asks now sits over this pane and names the tool.
    const editor_panels::confirm::PaneScope asked_here(ui.context(), ui.rect(), std::string(t.kind_name()),
                                                      pane.tool);
    const ImGuiID active_before = ImGui::GetActiveID();
    if (auto request = t.panel_ui(pane.panel, ui)) {
        open_request = std::move(*request);
        open_from = pane.tool;
    }
    // A field that took the focus here without the keys would show a caret that no key reaches.
    if (!keys && ImGui::GetActiveID() != active_before && gui::text_field_typing()) keys_.claim(pane);
    if (t.editor().take_save_as_request()) save_request = std::pair{pane.tool, Destination::Chosen};
    if (t.editor().take_new_request()) new_request = pane.tool;
    for (const auto& change : t.editor().take_relocations()) {
        if (store) store->relocated(change);
        for (auto& other : tools_) {
            if (other.built()) other.editor().relocated(change);
        }
    }
    if (auto scene = t.editor().take_play_request()) play_request = std::move(*scene);
}

std::optional<std::size_t> Draw::document_to_save() const {
    const auto holds_documents = [&](std::size_t tool) {
        return tool < tools_.size() && tool::is_document_kind(tools_[tool].kind());
    };
    if (const std::optional<Pane> pane = keys_.active_pane(); pane && holds_documents(pane->tool)) return pane->tool;
    // The keyboard is in a pane without documents (a Files search or rename, a Terminal): the
    // shortcut saves the document tool under the pointer, else the one used last, so the save the
    // user asks for is never dropped for the field that has the keys.
    const ImVec2 at = ImGui::GetIO().MousePos;
    for (const KeyFocus::Spot& s : keys_.bodies_drawn())
        if (holds_documents(s.pane.tool) && at.x >= s.min_x && at.x < s.max_x && at.y >= s.min_y && at.y < s.max_y)
            return s.pane.tool;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < tools_.size(); ++i)
        if (holds_documents(i) && tools_[i].used > 0 && (!last || tools_[i].used > tools_[*last].used)) last = i;
    return last;
}

void Draw::take_save_shortcut(gui::Input& input) {
    const std::optional<Pane> active = keys_.active_pane();
    if (!active) return;
    // A terminal's Ctrl+S is its program's (flow control), not a save.
    if (active->tool < tools_.size() && tools_[active->tool].kind() == tool::Kind::Terminal) return;
    const std::optional<std::size_t> tool = document_to_save();
    if (!tool) return;
    gui::Modifiers ctrl_shift;
    ctrl_shift.ctrl = true;
    ctrl_shift.shift = true;
    gui::Modifiers ctrl;
    ctrl.ctrl = true;
    // Taken out of the input, so no panel sees the shortcut.
    if (input.consume_key(gui::Key::S, ctrl_shift, gui::Match::Exact)) {
        save_request = std::pair{*tool, Destination::Chosen};
    } else if (input.consume_key(gui::Key::S, ctrl, gui::Match::Exact)) {
        save_request = std::pair{*tool, Destination::Current};
    }
}

void Draw::bar_ui(gui::Ui& ui, tiles::TileId group, std::span<const Pane> panes) {
    keys_.bar_drawn(panes, ui.rect());
    const std::string popup = fmt::format("add-tool-{}", group.value);
    if (ImGui::SmallButton(gui::display_text("\u2795").c_str())) ImGui::OpenPopup(popup.c_str());
    if (ImGui::BeginPopup(popup.c_str())) {
        for (auto kind : tool::add_menu_kinds) {
            const std::string label =
                gui::display_text(fmt::format("{} {}", tool::icon_for(kind), tool::name_of(kind)));
            if (ImGui::Selectable(label.c_str())) {
                add_request = std::pair{group, kind};
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
}

} // namespace quorlin
