/*
 * Draws the Git tool's pane anew each frame and turns clicks and keys into calls on the session.
 * git_ui starts a background poll when one is due, takes over a finished one, then cuts the pane
 * up with successive edge_panel calls, each of which returns the area left for the next. The
 * panels read the session and mostly record what was asked in action_, where a later request
 * replaces an earlier one; run carries it out once everything is drawn, so the lists are not
 * changed by it while they are walked. Keys are looked at only in a frame that recorded no action,
 * and the focus set while drawing decides which list the arrows step.
 */
#include "project_tools/vastrel/gui/app.h"

#include "base/unicode.h"
#include "panels/accent.h"
#include "platform/gui/context.h"
#include "platform/gui/ui.h"
#include "platform/gui/typing.h"
#include "platform/gui/text_field.h"

#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include <algorithm>
#include <cfloat>
#include <fmt/format.h>

namespace vastrel::app {

using namespace vastrel_core;
using session::CommitFile;
using session::CommitRow;
using session::FileRef;
using session::Selected;
using session::WorkTreeFile;
using session::WorkTreeRow;

namespace {

// Shared by the working-tree strip, the list clipper and commit_row. The clipper works out the
// visible rows from this height, so each row has to advance the cursor by exactly this much.
constexpr float row_height = 22.0f;
// In seconds, as ImGui::GetTime counts them.
constexpr double poll_interval = 1.5;

// The length has to match the modulus in lane_color.
constexpr ImU32 lane_colors[8] = {
    IM_COL32(92, 157, 255, 255), IM_COL32(109, 212, 126, 255), IM_COL32(255, 166, 87, 255),
    IM_COL32(212, 126, 255, 255), IM_COL32(255, 209, 84, 255), IM_COL32(79, 214, 210, 255),
    IM_COL32(255, 126, 154, 255), IM_COL32(158, 167, 179, 255),
};
// These are entries of the graph's palette, so changing one also recolours the diff lines, the
// hunk headers, the current branch or the working-tree mark that uses it.
constexpr ImU32 blue = lane_colors[0], green = lane_colors[1], amber = lane_colors[4], pink = lane_colors[6];

// Colours repeat after eight lanes: of the twelve lanes drawn, lane 9 gets 9 % 8 = 1, the colour
// of lane 1.
ImU32 lane_color(std::size_t lane) { return lane_colors[lane % 8]; }
ImU32 theme(ImGuiCol c) { return ImGui::GetColorU32(c); }

// `text` where it reads on the selection fill, else the dark or light text that reads best there.
ImU32 on_selection(ImU32 text) {
    namespace accent = editor_panels::accent;
    // The cast keeps the low byte of the shifted value, which is the one channel wanted. Alpha is
    // set to 255, so a translucent fill is judged as if it were opaque.
    auto colour = [](ImU32 c) {
        return accent::Color{static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT), static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
                             static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT), 255};
    };
    // ImGuiCol_Header is what the selected history rows are filled with, so the contrast is taken
    // against that colour.
    const accent::Color fill = colour(theme(ImGuiCol_Header));
    if (accent::contrast_ratio(colour(text), fill) >= 4.5f) return text;
    const ImU32 dark = IM_COL32(18, 18, 18, 255), light = IM_COL32(250, 250, 250, 255);
    // On a tie the dark text wins.
    return accent::contrast_ratio(colour(dark), fill) >= accent::contrast_ratio(colour(light), fill) ? dark : light;
}
ImU32 weak() { return theme(ImGuiCol_TextDisabled); }

// The switch has no default label, so a compiler can warn when a new kind is added without a
// symbol. The return after it covers a value outside the enumerators.
std::string_view change_symbol(diff::ChangeKind k) {
    switch (k) {
    case diff::ChangeKind::Added: return "+";
    case diff::ChangeKind::Deleted: return "\u2212";
    case diff::ChangeKind::Modified: return "~";
    case diff::ChangeKind::Renamed: return "\u2192";
    case diff::ChangeKind::Untracked: return "?";
    case diff::ChangeKind::Conflicted: return "!";
    }
    return "?";
}

// The prefix views point at string literals, so they stay valid after the call. Context lines
// leave the switch and share the fallback, a blank prefix that keeps their text aligned with the
// added and removed lines.
std::pair<std::string_view, ImU32> line_style(diff::LineKind k) {
    switch (k) {
    case diff::LineKind::Added: return {"+", green};
    case diff::LineKind::Removed: return {"-", pink};
    case diff::LineKind::NoNewline: return {"\\", blue};
    case diff::LineKind::Context: break;
    }
    return {" ", weak()};
}

// A font of the context at a size of our own (the atlas bakes one size per role; ImGui scales it).
struct FontAt {
    ImFont* font;
    float size;
};
// The 12.5 limit picks the role for the sizes in use: the 11 point chips take Small, the 13 point
// row texts take Body.
FontAt proportional(gui::Ui& ui, float size) {
    return {ui.context().font(size < 12.5f ? gui::FontRole::Small : gui::FontRole::Body), size};
}
FontAt monospace(gui::Ui& ui, float size) { return {ui.context().font(gui::FontRole::Monospace), size}; }
// Both ends of the view are passed, so the text needs no terminating zero, and FLT_MAX turns
// wrapping off, so the result is the size without automatic line breaks.
ImVec2 measure(FontAt f, std::string_view text) {
    return f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}
// AddText gets a zero-terminated string here, which a view does not promise, so the converted copy
// is what is drawn. ImGui turns it into vertices during the call, so the copy may end with this
// function.
void paint(ImDrawList* list, FontAt f, ImVec2 pos, ImU32 color, std::string_view text) {
    const std::string shown = gui::display_text(text);
    list->AddText(f.font, f.size, pos, color, shown.c_str());
}

// Draws labels in `f` inside the current window until dropped.
class WithFont {
  public:
    // ImGui scales the pushed font's own size, so the factor is the wanted size over that one: 12
    // points from a font of 16 gives 0.75. Callers that pass ImGui::GetFontSize() have it
    // evaluated before the push and so keep the surrounding size with another face.
    explicit WithFont(FontAt f) {
        ImGui::PushFont(f.font);
        ImGui::SetWindowFontScale(f.size / f.font->FontSize);
    }
    // The scale goes back to 1, not to an earlier value, so an object of this class expects to
    // start in a window whose scale is 1.
    ~WithFont() {
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
    }
};

void space(float points) { ImGui::Dummy({0.0f, points}); }
// The text plus the frame padding on both sides, as ImGui sizes a button. git_ui needs this width
// before the button is drawn, to know how wide the status text may run.
float button_width(std::string_view label) {
    return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}
void strong(gui::Ui& ui, std::string_view text) { ui.label_colored(theme(ImGuiCol_Text), text); }

enum class Edge : std::uint8_t { Top, Bottom, Left };
// A negative size means the user has not dragged this edge yet. drag_start holds the size at the
// start of a drag, so that drag_delta is added to a fixed base and not to a size the drag has
// already changed.
struct EdgeMemory {
    float size = -1.0f;
    float drag_start = 0.0f;
};

// A panel's size: the default, or the user's drag once there was one.
struct EdgeSize {
    // min_size is applied after default_most and wins over it: a limit of 10 with a minimum of 20
    // gives 20.
    float default_size;
    float min_size;
    // The most the default may take, so the panels after it keep their room; a drag may take more.
    float default_most = FLT_MAX;
};

// One panel along an edge of `area`, its size the user's drag (kept per id) or the default; draws
// `body` in a child region and the separator at the inner edge, and returns the rest of the area.
// A resizable panel's edge carries a grip, so the user sees it can be dragged.
gui::Rect edge_panel(gui::Ui& ui, gui::Rect area, std::string_view name, Edge edge, EdgeSize sizes, bool resizable,
                     gui::ChildOptions options, const std::function<void(gui::Ui&)>& body) {
    // The grip strip is 6 wide and centred on the separator, so the pointer catches the edge up to
    // 3 points to either side of it.
    constexpr float margin = 4.0f, grip = 6.0f, grip_length = 32.0f, grip_thickness = 3.0f;
    // A drag never hides what follows the panel: its edge stays this far from the area's end.
    constexpr float keep_after = 48.0f;
    // The parent's id seeds the hash, so a name has to be unique only within its parent. The
    // dragged size is stored under this id, and a renamed panel starts again from its default.
    const ImGuiID id = ImHashStr(name.data(), name.size(), ui.id());
    EdgeMemory& memory = ui.context().memory<EdgeMemory>(id);
    const float room = edge == Edge::Left ? area.width() : area.height();
    const float min_size = sizes.min_size;
    // A dragged size is limited on reading, not in memory, so a panel squeezed by a small window
    // grows back with it. With room 100 and a drag of 320 the panel gets min(320, 52) = 52.
    float size = memory.size >= 0.0f ? std::min(memory.size, room - keep_after)
                                     : std::min(sizes.default_size, sizes.default_most);
    size = std::max(size, min_size);
    // The room has the last word, even over the minimum: room 60 and a minimum of 96 give 60, and
    // the rest is empty. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp requires, when the area has a negative extent.
    size = std::clamp(size, 0.0f, std::max(0.0f, room));
    gui::Rect panel = area, rest = area;
    ImVec2 a, b;
    // Panel and rest share the edge at `size`, and a and b become the ends of the separator on it.
    // A left panel of 190 in an area from x 0 to 900 takes 0 to 190 and leaves 190 to 900.
    if (edge == Edge::Left) {
        panel.max.x = rest.min.x = area.min.x + size;
        a = {panel.max.x, area.min.y}, b = {panel.max.x, area.max.y};
    } else if (edge == Edge::Top) {
        panel.max.y = rest.min.y = area.min.y + size;
        a = {area.min.x, panel.max.y}, b = {area.max.x, panel.max.y};
    } else {
        panel.min.y = rest.max.y = area.max.y - size;
        a = {area.min.x, panel.min.y}, b = {area.max.x, panel.min.y};
    }
    ui.child(id, panel.shrink(margin), body, options);
    ui.painter()->AddLine(a, b, theme(ImGuiCol_Separator), 1.0f);
    if (resizable) {
        const bool across = edge == Edge::Left;
        const gui::Rect handle = across ? gui::Rect{{a.x - grip / 2, a.y}, {a.x + grip / 2, b.y}}
                                        : gui::Rect{{a.x, a.y - grip / 2}, {b.x, a.y + grip / 2}};
        // The panel's id seeds this one, so each panel's grip is its own. A length of 0 makes
        // ImHashStr read up to the terminating zero.
        const gui::Response r = ui.interact(handle, ImHashStr("resize", 0, id), gui::Sense::Drag);
        if (r.hovered || r.dragged) ImGui::SetMouseCursor(across ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
        const ImVec2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
        const ImVec2 half = across ? ImVec2{grip_thickness / 2, grip_length / 2} : ImVec2{grip_length / 2, grip_thickness / 2};
        const ImGuiCol look = r.dragged ? ImGuiCol_SeparatorActive : r.hovered ? ImGuiCol_SeparatorHovered : ImGuiCol_Separator;
        ui.painter()->AddRectFilled({mid.x - half.x, mid.y - half.y}, {mid.x + half.x, mid.y + half.y}, theme(look),
                                    grip_thickness / 2);
        // Starts from the size drawn now, not the stored one, so an edge that was limited above
        // does not jump when it is grabbed. This has to come before the drag below, which reads
        // drag_start.
        if (r.drag_started) memory.drag_start = size;
        if (r.dragged) {
            // A bottom panel grows as the pointer goes up, hence the sign: from a size of 120, a
            // drag of -30 in y gives 150.
            const float delta = across ? r.drag_delta.x : edge == Edge::Top ? r.drag_delta.y : -r.drag_delta.y;
            // The panel is already laid out, so the new size shows in the next frame.
            memory.size = std::max(min_size, memory.drag_start + delta);
        }
    }
    return rest;
}

} // namespace

// The text starts one lane width past the row's last drawn lane: width 3 gives 14 * 4 = 56. A row
// of width 15 with its node in column 15 gets node lane 11 and a text start of 14 * 13 = 182.
RowGeometry row_geometry(const history::Row& row) {
    return {std::min(row.column, drawn_lanes - 1),
            lane_width * static_cast<float>(std::min(row.width, drawn_lanes) + 1)};
}

// Binary search over byte lengths, measuring each try with the ellipsis added. For eight ASCII
// letters where five fit, it tries 4 (fits), 6 (too wide) and 5 (fits), and returns five letters
// and the ellipsis. Text that fits whole comes back unchanged, with cut false.
Fitted fit_text(const ImFont* font, float size, std::string_view text, float width) {
    auto w = [&](std::string_view s) { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x; };
    if (w(text) <= width) return {std::string(text), false};
    // The longest start on a character boundary that fits with the ellipsis after it.
    std::size_t lo = 0, hi = text.size();
    while (lo < hi) {
        // Rounding up keeps mid above lo, so an accepted mid moves lo forward: with lo 4 and hi 5
        // it tries 5, where rounding down would try 4 forever. The loop below then steps back over
        // UTF-8 continuation bytes, so no character is split.
        std::size_t mid = (lo + hi + 1) / 2;
        while (mid > lo && mid < text.size() && (static_cast<unsigned char>(text[mid]) & 0xC0) == 0x80) --mid;
        if (mid == lo) break;
        if (w(std::string(text.substr(0, mid)) + "\u2026") <= width) {
            lo = mid;
        } else {
            hi = mid - 1;
            while (hi > lo && hi < text.size() && (static_cast<unsigned char>(text[hi]) & 0xC0) == 0x80) --hi;
        }
    }
    // With lo still 0 this is the bare ellipsis, which may itself be wider than `width`; a caller
    // that minds has to check first, as commit_row does for its chips.
    return {std::string(text.substr(0, lo)) + "\u2026", true};
}

std::expected<GitApp, std::string> GitApp::make(const std::filesystem::path& folder) {
    auto s = session::Session::make(folder);
    if (!s) return std::unexpected(s.error());
    return GitApp(std::move(*s));
}

// The typed message and branch name were meant for the repository shown before, so they are
// dropped, whatever the outcome of the open.
void GitApp::open(const std::filesystem::path& path) {
    session.open(path);
    message.clear();
    branch_name.clear();
}

void GitApp::git_ui(gui::Ui& ui) {
    // last_poll begins at 0, so the first poll starts once ImGui's clock has passed the interval.
    // Later ones are counted from the start of the previous poll, not from its end.
    const double now = ImGui::GetTime();
    if (now - last_poll > poll_interval) {
        last_poll = now;
        session.start_poll();
    }
    // The reads run on a worker; their result shows in the first frame after they are done.
    (void)session.finish_poll();
    // The poll runs while the user is idle too: the window wakes for it.
    ui.context().wake_after(poll_interval - (now - last_poll));
    // Both belong to one frame. The panels under the pointer set focus again below, so handle_keys
    // sees where the pointer is now.
    focus = Focus::None;
    action_.reset();

    // The order of the edge_panel calls is the layout: the status bar takes the full width, the
    // branches the full height above it, and each later panel a share of what remains.
    gui::Rect area = ui.rect();
    // The status (a git error can run to several lines) wrapped beside the button, in a bar as tall
    // as the status shown now, so a short one gives the room back; a long one takes at most a
    // quarter of the pane and scrolls, and the lists keep theirs.
    const float beside = area.width() - 8.0f - button_width("Reload") - ImGui::GetStyle().ItemSpacing.x -
                         ImGui::GetStyle().ScrollbarSize;
    const float status_text = std::max(ImGui::GetFrameHeight(),
                                       gui::wrapped_text_size(session.status, std::max(beside, 1.0f)).y +
                                           2.0f * ImGui::GetStyle().FramePadding.y);
    // The 8 makes up for the margin of 4 that edge_panel takes off on each side. In a pane 600
    // high, a status needing 200 gets min(200, 150) + 8 = 158.
    const float status_height = std::min(status_text, std::max(ImGui::GetFrameHeight(), area.height() / 4)) + 8.0f;
    // Not resizable, so no dragged size is ever stored and the height follows the status in each
    // frame.
    area = edge_panel(ui, area, "status", Edge::Bottom, {status_height, 20.0f}, false,
                      {.scroll = gui::Scroll::Vertical}, [&](gui::Ui& p) { status_bar(p); });
    area = edge_panel(ui, area, "branches", Edge::Left, {190.0f, 96.0f, area.width() / 3}, true,
                      {.scroll = gui::Scroll::Vertical}, [&](gui::Ui& p) { branch_panel(p); });
    // In a short pane the history gives way first: the files, the commit box and the diff below it
    // keep their room, and the history keeps the working-tree row and a few commits.
    const float below_history = 220.0f, least_history = 4.0f * row_height + 8.0f;
    std::optional<Selected> clicked;
    // The default is 320, less in a short pane: with 500 left it is 500 - 220 = 280, and with 250
    // left it is least_history, 4 * 22 + 8 = 96.
    area = edge_panel(ui, area, "history", Edge::Top,
                      {320.0f, 20.0f, std::max(least_history, area.height() - below_history)}, true, {},
                      [&](gui::Ui& p) { clicked = history_panel(p); });
    // Applied after the history is drawn, so the selection does not change halfway through its
    // rows, and before the panels below, which then read the new selection in the same frame.
    if (clicked) session.select(*clicked);
    area = edge_panel(ui, area, "files", Edge::Left, {280.0f, 96.0f, area.width() / 2}, true,
                      {.scroll = gui::Scroll::Vertical}, [&](gui::Ui& p) { file_panel(p); });
    // The commit box and the details leave the diff at least a few lines, but the commit box keeps
    // its button row and three lines of message: in a short pane the diff gives way first.
    const float least_diff = 80.0f;
    // Adds up the layout of commit_panel: a gap, the button row, a gap, three text lines with
    // their padding, and 8 for the panel's margins. A change there has to be repeated here.
    const float least_commit = 4.0f + ImGui::GetFrameHeight() + 4.0f + 3.0f * ImGui::GetTextLineHeightWithSpacing() +
                               2.0f * ImGui::GetStyle().FramePadding.y + 8.0f;
    if (session.selected && std::holds_alternative<WorkTreeRow>(*session.selected)) {
        area = edge_panel(ui, area, "commit", Edge::Bottom,
                          {120.0f, 20.0f, std::max(least_commit, area.height() - least_diff)}, true, {},
                          [&](gui::Ui& p) { commit_panel(p); });
    }
    if (session.details) {
        // The limit can be negative in a very short pane; edge_panel's minimum then applies: with
        // 60 left, min(110, -20) is raised to 20.
        area = edge_panel(ui, area, "details", Edge::Top, {110.0f, 20.0f, area.height() - least_diff}, true,
                          {.scroll = gui::Scroll::Vertical}, [&](gui::Ui& p) { detail_panel(p); });
    }
    ui.child(
        "hunks", area.shrink(4.0f),
        [&](gui::Ui& c) {
            // Without vertical spacing the diff lines sit directly under one another; the
            // horizontal spacing is kept for the button beside the header.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0f});
            const auto file = session.file;
            for (const diff::Hunk& h : session.hunks) {
                if (auto a = hunk_view(c, h, file)) action_ = std::move(a);
            }
            ImGui::PopStyleVar();
        },
        {.scroll = gui::Scroll::Both});

    if (action_) {
        // Moving out of the optional leaves it engaged, so the reset is what empties it.
        run(std::move(*action_));
        action_.reset();
    } else if (ui.is_pointer_over()) {
        handle_keys(ui);
    }
}

void GitApp::status_bar(gui::Ui& ui) {
    // Acts at once and not through action_. The status bar is the first panel drawn, so the ones
    // after it read the session as the reload left it.
    if (ui.button("Reload")) session.reload();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    gui::text_wrapped(session.status);
}

void GitApp::branch_panel(gui::Ui& ui) {
    space(4.0f);
    if (ui.small_button("New")) action_ = actions::CreateBranch{};
    ImGui::SameLine();
    // In ImGui a width of -FLT_MIN stretches the field to the right edge.
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (gui::input_text("##branch_name", branch_name, ImGuiInputTextFlags_EnterReturnsTrue, "branch name"))
        action_ = actions::CreateBranch{};
    const auto& b = session.branches;
    // An empty list shows no title. `remote` keeps the current-branch mark off the remote names
    // and lets switch_target shorten them; `switchable` is false for tags, which therefore ignore
    // a double-click.
    auto section = [&](const char* title, const std::vector<std::string>& names, bool switchable, bool remote) {
        if (names.empty()) return;
        space(6.0f);
        strong(ui, title);
        for (const std::string& name : names) {
            const bool current = !remote && b.current == name;
            ImGui::PushID(name.c_str());
            if (current) ImGui::PushStyleColor(ImGuiCol_Text, on_selection(green));
            // The result is not used: a single click does nothing, and only the double-click below
            // records an action.
            ui.selectable(current ? "\u25CF " + name : "  " + name, current);
            if (current) ImGui::PopStyleColor();
            if (switchable) {
                if (ImGui::IsItemHovered()) ui.tooltip("double-click to check out");
                if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                    action_ = actions::Switch{switch_target(name, remote)};
                }
            }
            ImGui::PopID();
        }
    };
    ImGui::PushClipRect(ui.clip_rect().min, ui.clip_rect().max, true);
    section("Branches", b.local, true, false);
    section("Remotes", b.remote, true, true);
    section("Tags", b.tags, false, false);
    ImGui::PopClipRect();
}

// Cuts at the first slash only, so the remote "origin/feat/x" gives "feat/x". A local "feat/x"
// stays whole, as does a remote name without a slash.
std::string switch_target(const std::string& name, bool remote) {
    const std::size_t slash = name.find('/');
    return remote && slash != std::string::npos ? name.substr(slash + 1) : name;
}

std::optional<Selected> GitApp::history_panel(gui::Ui& ui) {
    if (ui.is_pointer_over()) focus = Focus::History;
    std::optional<Selected> clicked;
    const gui::Rect all = ui.rect();
    float top = all.min.y;
    // The working-tree row lies outside the scrolling child, so it stays in view however far the
    // commits are scrolled. Without a workdir it is left out and the commits start at the top.
    if (session.workdir) {
        const gui::Rect strip{{all.min.x, top}, {all.max.x, top + row_height}};
        const gui::Response r = ui.interact(strip, ui.make_id("worktree"), gui::Sense::Click);
        ImDrawList* list = ui.painter();
        const bool selected = session.selected && std::holds_alternative<WorkTreeRow>(*session.selected);
        if (selected) list->AddRectFilled(strip.min, strip.max, theme(ImGuiCol_Header), 2.0f);
        else if (r.hovered) list->AddRectFilled(strip.min, strip.max, theme(ImGuiCol_HeaderHovered), 2.0f);
        const float middle = top + row_height / 2;
        const ImU32 mark = selected ? on_selection(amber) : amber;
        // An open ring, where commits have filled dots. Its centre at 7 is half a lane width,
        // which lines it up with the first lane of the graph below.
        list->AddCircle({strip.min.x + 7.0f, middle}, 4.0f, mark, 12, 1.5f);
        const auto& w = session.worktree;
        const FontAt f = proportional(ui, 13.0f);
        const bool dirty = !w.staged.empty() || !w.unstaged.empty();
        const std::string text = dirty ? fmt::format("Working tree \u2014 {} staged, {} unstaged", w.staged.size(),
                                                     w.unstaged.size())
                                       : std::string("Working tree \u2014 clean");
        paint(list, f, {strip.min.x + 28.0f, middle - measure(f, text).y / 2},
              dirty ? mark : selected ? on_selection(weak()) : weak(), text);
        if (r.clicked) clicked = WorkTreeRow{};
        top += row_height;
    }
    ui.child(
        "rows", {{all.min.x, top}, all.max},
        [&](gui::Ui& rows) {
            // The clipper counts on rows exactly row_height apart; item spacing would add to each
            // one and shift the list against its scroll position.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(session.commits.size()), row_height);
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    if (commit_row(rows, static_cast<std::size_t>(i)).clicked)
                        clicked = CommitRow{static_cast<std::size_t>(i)};
                }
            }
            clipper.End();
            ImGui::PopStyleVar();
        },
        {.scroll = gui::Scroll::Vertical});
    return clicked;
}

gui::Response GitApp::commit_row(gui::Ui& ui, std::size_t index) {
    const history::Commit& c = session.commits[index];
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const gui::Rect strip = gui::Rect::from_min_size(at, {width, row_height});
    // Reserves the row's height before the visibility test, so a row that is skipped still moves
    // the cursor on. Such a row returns an empty response.
    ImGui::Dummy({width, row_height});
    if (!ImGui::IsRectVisible(strip.min, strip.max)) return {};
    const gui::Response r = ui.interact(strip, ui.make_id(static_cast<std::uint64_t>(index)), gui::Sense::Click);
    ImDrawList* list = ui.painter();
    const bool selected = session.selected && *session.selected == Selected{CommitRow{index}};
    if (selected) list->AddRectFilled(strip.min, strip.max, theme(ImGuiCol_Header), 2.0f);
    else if (r.hovered) list->AddRectFilled(strip.min, strip.max, theme(ImGuiCol_HeaderHovered), 2.0f);

    const history::Row& row = c.row;
    const RowGeometry g = row_geometry(row);
    // The 11 is half of row_height and has to change with it.
    const float top = strip.min.y, bottom = strip.max.y, middle = top + 11.0f;
    // The centre of a lane: lane 2 lies at 2.5 * 14 = 35 from the row's left edge. Neighbouring
    // rows use the same positions, so their lines meet at the shared border.
    auto x = [&](std::size_t lane) { return strip.min.x + (static_cast<float>(lane) + 0.5f) * lane_width; };
    const ImVec2 node{x(g.node_lane), middle};
    // Through lanes run the full height, joins come from the top edge into the node, and parents
    // leave it for the bottom edge. The node is painted last and covers the line ends.
    for (std::size_t j : row.through) {
        if (j < drawn_lanes) list->AddLine({x(j), top}, {x(j), bottom}, lane_color(j), 1.5f);
    }
    for (std::size_t j : row.joins) {
        if (j < drawn_lanes) list->AddLine({x(j), top}, node, lane_color(j), 1.5f);
    }
    for (std::size_t j : row.parents) {
        if (j < drawn_lanes) list->AddLine(node, {x(j), bottom}, lane_color(j), 1.5f);
    }
    list->AddCircleFilled(node, 4.0f, lane_color(g.node_lane), 12);

    float text_x = strip.min.x + g.text_start;
    const FontAt chip = proportional(ui, 11.0f), body = proportional(ui, 13.0f), mono = monospace(ui, 12.0f);
    // The lane colour at 35 % over the row: ImGui blends straight alpha, so the colour keeps its
    // channels and only the alpha (89) is scaled.
    const ImU32 chip_color = (lane_color(row.column) & ~IM_COL32_A_MASK) | (ImU32{89} << IM_COL32_A_SHIFT);
    // In a narrow row the right-hand texts give way, the date and author first, then the id, so that
    // the chips and some of the summary keep their room; a chip that still does not fit is cut.
    constexpr float least_summary = 60.0f;
    // Where the chips would end uncut: each takes its text, 8 of padding and a gap of 4, the same
    // steps the drawing loop takes below.
    float chips_end = text_x;
    for (const std::string& name : c.refs) chips_end += measure(chip, name).x + 8.0f + 4.0f;
    const std::string by = fmt::format("{}  {}", c.author, c.date);
    const ImVec2 by_size = measure(body, by);
    const std::string short_id = c.id.hex(8);
    const ImVec2 id_size = measure(mono, short_id);
    const float by_x = strip.max.x - 8.0f - by_size.x;
    // With chips ending at 100, an author text 150 wide and an id 60 wide, a row of 600 leaves 442
    // - 12 - 60 - 8 - 100 = 262 and shows both. A row of 380 leaves 42, under 60, so the author
    // and date go; the id then moves right to 312 and stays, with 204 to spare.
    const bool show_by = by_x - 12.0f - id_size.x - 8.0f - chips_end >= least_summary;
    const float id_x = (show_by ? by_x - 12.0f : strip.max.x - 8.0f) - id_size.x;
    const bool show_id = id_x - 8.0f - chips_end >= least_summary;
    const float limit = show_id ? id_x - 8.0f : strip.max.x - 8.0f;
    list->PushClipRect(strip.min, strip.max, true);
    for (const std::string& name : c.refs) {
        const float room = limit - text_x - 8.0f;
        // Once not even an ellipsis fits, this chip and the ones after it are left out.
        if (room < measure(chip, "\u2026").x) break;
        const Fitted shown = fit_text(chip.font, chip.size, name, room);
        const ImVec2 size = measure(chip, shown.text);
        const ImVec2 corner{text_x, middle - size.y / 2 - 1.0f};
        list->AddRectFilled(corner, {corner.x + size.x + 8.0f, corner.y + size.y + 2.0f}, chip_color, 3.0f);
        paint(list, chip, {corner.x + 4.0f, corner.y + 1.0f}, theme(ImGuiCol_Text), shown.text);
        text_x = corner.x + size.x + 8.0f + 4.0f;
    }
    if (show_by) paint(list, body, {by_x, middle - by_size.y / 2}, weak(), by);
    if (show_id) paint(list, mono, {id_x, middle - id_size.y / 2}, weak(), short_id);
    // Converted before fitting, so the text measured is the text drawn; that is also why it goes
    // straight to AddText. The room can be negative after the chips, hence the max.
    const Fitted summary = fit_text(body.font, body.size, gui::display_text(c.summary),
                                    std::max(0.0f, limit - text_x));
    list->AddText(body.font, body.size, {text_x, middle - measure(body, summary.text).y / 2}, theme(ImGuiCol_Text),
                  summary.text.c_str());
    list->PopClipRect();
    if (summary.cut && r.hovered) ui.tooltip(c.summary);
    return r;
}

void GitApp::file_panel(gui::Ui& ui) {
    if (ui.is_pointer_over()) focus = Focus::Files;
    ImGui::PushClipRect(ui.clip_rect().min, ui.clip_rect().max, true);
    if (session.selected && std::holds_alternative<WorkTreeRow>(*session.selected)) {
        working_files(ui);
    } else {
        // Lives to the end of this branch only, so the working-tree list, which sets its own font
        // per row, does not run inside it.
        WithFont mono(monospace(ui, ImGui::GetFontSize()));
        for (std::size_t i = 0; i < session.changes.size(); ++i) {
            const auto& change = session.changes[i];
            ImGui::PushID(static_cast<int>(i));
            const bool open = session.file == FileRef{CommitFile{i}};
            if (ui.selectable(fmt::format("{} {}", change_symbol(change.kind), change.path), open))
                action_ = actions::Open{CommitFile{i}};
            ImGui::PopID();
        }
    }
    ImGui::PopClipRect();
}

void GitApp::working_files(gui::Ui& ui) {
    // Once the pointer has left the panel nothing needs holding in place, and the lists return to
    // their natural position.
    if (pin_ && !ui.is_pointer_over()) {
        pin_.reset();
        pin_offset_ = 0;
    }
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pin_offset_);
    // Where this frame drew the pinned row. Its distance from the clicked height is added to
    // pin_offset_: a row wanted at 300 but drawn at 278 adds 22, and at 300 in the next frame adds
    // 0. If its list is now empty this stays unset and the offset keeps its value.
    std::optional<float> pinned_at;
    auto list = [&](const char* title, const std::vector<worktree::Entry>& entries, bool unstaged) {
        space(4.0f);
        strong(ui, title);
        if (entries.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, weak());
            ui.label("nothing"); // the toolkit's fonts have no italic face
            ImGui::PopStyleColor();
            return;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Both lists count from 0, so the list's letter keeps their buttons' ids apart.
            ImGui::PushID(unstaged ? "u" : "s");
            ImGui::PushID(static_cast<int>(i));
            if (pin_ && pin_->unstaged == unstaged && i == std::min(pin_->index, entries.size() - 1))
                pinned_at = ImGui::GetCursorScreenPos().y;
            if (ui.small_button(unstaged ? "Stage" : "Unstage")) {
                // The index refers to the lists as drawn now; git_ui runs the action later in this
                // same frame, before another poll result can replace them.
                action_ = actions::Stage{unstaged, i};
                pin_ = Pin{unstaged, i, ImGui::GetItemRectMin().y};
            }
            ImGui::SameLine();
            const FileRef ref = WorkTreeFile{unstaged, i};
            WithFont mono(monospace(ui, ImGui::GetFontSize()));
            if (ui.selectable(fmt::format("{} {}", change_symbol(entries[i].kind), entries[i].label), session.file == ref))
                action_ = actions::Open{ref};
            ImGui::PopID();
            ImGui::PopID();
        }
    };
    list("Staged", session.worktree.staged, false);
    list("Unstaged", session.worktree.unstaged, true);
    // Laid out a frame behind: the next frame puts the pinned row back under the pointer.
    if (pin_ && pinned_at) pin_offset_ += pin_->y - *pinned_at;
}

void GitApp::commit_panel(gui::Ui& ui) {
    space(4.0f);
    // A commit needs something staged and a message that is not just blanks.
    const bool can = !session.worktree.staged.empty() && !base::trim(message).empty();
    ImGui::BeginDisabled(!can);
    if (ui.button("Commit")) action_ = actions::Commit{};
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui.label(fmt::format("{} staged", session.worktree.staged.size()));
    space(4.0f);
    // Taken before the field moves the cursor, since the hint is painted over the field's top left
    // corner afterwards. The hint goes away as soon as the field is active, even while it is
    // empty.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    gui::input_text_multiline("##message", message, {-FLT_MIN, -FLT_MIN});
    if (message.empty() && !ImGui::IsItemActive()) {
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        ui.painter()->AddText({at.x + pad.x, at.y + pad.y}, weak(), "Commit message");
    }
}

void GitApp::detail_panel(gui::Ui& ui) {
    // The caller has to make sure details are present, as git_ui does.
    const history::Details& d = *session.details;
    space(4.0f);
    {
        WithFont mono(monospace(ui, ImGui::GetFontSize()));
        ui.label_colored(weak(), d.author);
        if (d.committer) ui.label_colored(weak(), fmt::format("committed by {}", *d.committer));
        if (!d.parents.empty()) ui.label_colored(weak(), fmt::format("parents  {}", fmt::join(d.parents, "  ")));
        space(6.0f);
        ui.label(base::trim_end(d.message));
    }
    space(4.0f);
}

std::optional<Action> GitApp::hunk_view(gui::Ui& ui, const diff::Hunk& hunk, const std::optional<FileRef>& file) {
    std::optional<Action> out;
    // The hunks' buttons share their labels, so the address of the hunk, distinct for each element
    // of the list, keeps their ids apart.
    ImGui::PushID(&hunk);
    // Null for a file of a commit or for no file, so the button appears only for working-tree
    // files whose hunk carries a patch.
    const auto* w = file ? std::get_if<WorkTreeFile>(&*file) : nullptr;
    if (hunk.patch && w) {
        // The side the file is shown from decides the direction: an unstaged file's hunk is
        // staged, a staged one's is taken out. The patch is copied into the action, which so does
        // not depend on the hunk still existing when it runs.
        if (ui.small_button(w->unstaged ? "Stage hunk" : "Unstage hunk")) out = actions::ApplyHunk{*hunk.patch, w->unstaged};
        ImGui::SameLine();
    }
    WithFont mono(monospace(ui, ImGui::GetFontSize()));
    ui.label_colored(blue, hunk.header);
    for (const diff::Line& line : hunk.lines) {
        const auto [prefix, color] = line_style(line.kind);
        ui.label_colored(color, fmt::format("{}{}", prefix, line.text));
    }
    space(6.0f);
    ImGui::PopID();
    return out;
}

void GitApp::commit_message() {
    // Empties the field before the commit; the text goes back only if the commit fails and the
    // field is still empty.
    std::string text = std::exchange(message, {});
    // A commit git refuses keeps what the user typed.
    if (!session.commit(text) && message.empty()) message = std::move(text);
}

void GitApp::run(Action action) {
    std::visit(
        [&](auto& a) {
            using T = std::decay_t<decltype(a)>;
            // The last else stands for CreateBranch, so a new alternative of Action needs a branch
            // of its own before it, or it would create a branch. That else also empties the name
            // field, whatever comes of the creation.
            if constexpr (std::is_same_v<T, actions::Open>) session.open_file(a.file);
            else if constexpr (std::is_same_v<T, actions::Stage>) session.stage(a.from_unstaged, a.index);
            else if constexpr (std::is_same_v<T, actions::ApplyHunk>) session.apply_hunk(a.stage, a.patch);
            else if constexpr (std::is_same_v<T, actions::Commit>) commit_message();
            else if constexpr (std::is_same_v<T, actions::Switch>) session.switch_to(a.name);
            else session.create_branch(std::exchange(branch_name, {}));
        },
        action);
}

namespace {

namespace keys = editor_panels::shortcuts;
// Ctrl as named, Shift and Alt not looked at.
constexpr keys::Chord ctrl_loose(gui::Key key) { return {key, true, false, false, false, true}; }
// The order matters: handle_keys takes only the first two entries while a text field types, so the
// commands that must work there come first and the arrows last.
constexpr keys::Binding<KeyCommand> command_keys_table[] = {
    {ctrl_loose(gui::Key::R), KeyCommand::Reload, "Reload"},
    {ctrl_loose(gui::Key::Enter), KeyCommand::Commit, "Commit"},
    {keys::loose(gui::Key::ArrowDown), KeyCommand::Down, "Next"},
    {keys::loose(gui::Key::ArrowUp), KeyCommand::Up, "Previous"},
};

} // namespace

std::span<const keys::Binding<KeyCommand>> command_keys() { return command_keys_table; }

void GitApp::handle_keys(gui::Ui& ui) {
    // While a field types, its arrows are its own.
    const std::span<const keys::Binding<KeyCommand>> table =
        gui::text_field_typing() ? command_keys().first(2) : command_keys();
    const std::vector<KeyCommand> asked = keys::taken(ui.input(), table);
    auto has = [&](KeyCommand c) { return std::find(asked.begin(), asked.end(), c) != asked.end(); };
    // With the pointer over neither list, focus is None and the arrows step the history.
    auto step = [&](session::Direction d) {
        if (focus == Focus::Files) session.step_file(d);
        else session.step(d);
    };
    if (has(KeyCommand::Reload)) session.reload();
    if (has(KeyCommand::Down)) step(session::Direction::Down);
    if (has(KeyCommand::Up)) step(session::Direction::Up);
    // Ctrl+Enter does not pass through the Commit button's check; what session.commit returns
    // decides whether the message is kept.
    if (has(KeyCommand::Commit)) commit_message();
}

} // namespace vastrel::app
