// One frame of the workspace: the top bar with its menus, the dock, and then the requests the
// frame collected, carried out after the region that raised them has been drawn.

#include "base/paths.h"
#include "base/unicode.h"
#include "platform/dialogs/dialogs.h"
#include "platform/process/process.h"
#include "shell/launch.h"
#include "shell/shortcut_table.h"
#include "documents/written.h"
#include "shell/workspace.h"
#include "shell/window_gui.h"
#include "platform/gui/context.h"
#include "platform/gui/number_field.h"
#include "platform/gui/text.h"
#include "platform/gui/text_field.h"
#include "platform/gui/ui.h"
#include "panels/accent.h"
#include "panels/confirm/confirm.h"
#include "panels/confirm/question.h"
#include "panels/dock/adapter.h"
#include "platform/tiles/ui.h"
#include "project_tools/tollard/panel.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"
#include <sys/stat.h>

namespace quorlin {

namespace fs = std::filesystem;

namespace {

bool has_cargo_toml(const fs::path& folder) {
    struct stat st {};
    return ::stat((folder / "Cargo.toml").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A label as the GUI can draw it (icons above U+FFFF mapped); lives to the end of the call it is in.
struct Label {
    std::string text;
    operator const char*() const { return text.c_str(); }
};
Label L(std::string_view text) { return {gui::widget_label(text)}; }

void hover_text(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", gui::display_text(text).c_str());
}

} // namespace

std::optional<fs::path> cloned(const fs::path& folder) {
    std::string proposed = projects::name_of(folder) + "-copy";
    fs::path parent = folder.has_parent_path() ? folder.parent_path() : folder;
    auto chosen = dialogs::save_file({parent, proposed, std::nullopt});
    if (!chosen) return std::nullopt;
    std::error_code ec;
    if (fs::symlink_status(*chosen, ec).type() != fs::file_type::not_found) {
        std::fputs(fmt::format("{} already exists\n", chosen->string()).c_str(), stderr);
        return std::nullopt;
    }
    if (auto r = projects::clone_into(folder, *chosen); !r) {
        std::fputs(fmt::format("Could not clone the project: {}\n", r.error().message()).c_str(), stderr);
        return std::nullopt;
    }
    return chosen;
}

namespace {

// The Add menu: the kind of tool the user picked, if any.
std::optional<tool::Kind> add_menu() {
    std::optional<tool::Kind> picked;
    if (ImGui::Button(L("\u2795 Add"))) ImGui::OpenPopup("add-menu");
    if (ImGui::BeginPopup("add-menu")) {
        for (auto kind : tool::add_menu_kinds) {
            std::string label = fmt::format("{} {}", tool::icon_for(kind), tool::name_of(kind));
            if (gui::selectable(label)) {
                picked = kind;
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
    return picked;
}

// A folder the user picks, made a cargo project there; none when cancelled or cargo failed.
std::optional<fs::path> new_project() {
    auto f = dialogs::pick_folder();
    if (!f) return std::nullopt;
    auto r = process::run({"cargo", "init", "--bin", f->string()});
    if (!r) {
        std::fputs(fmt::format("Failed to run cargo init: {}\n", r.error()).c_str(), stderr);
        return std::nullopt;
    }
    if (*r != 0) {
        std::fputs(fmt::format("cargo init failed: {}\n", *r).c_str(), stderr);
        return std::nullopt;
    }
    return f;
}

// One watched folder's projects as a submenu, filtered by the text typed over them.
std::optional<fs::path> scanned_menu(const fs::path& folder, const std::vector<fs::path>& found,
                                     std::string& filter) {
    std::optional<fs::path> picked;
    std::string label = "\U0001F5C0 " + projects::name_of(folder) + "##" + folder.string();
    if (!ImGui::BeginMenu(L(label))) return picked;
    ImGui::SetNextItemWidth(180);
    gui::input_text("##filter", filter, 0, "Filter\u2026");
    std::string query = base::to_lowercase(base::trim(filter));
    ImGui::BeginChild("projects", ImVec2(0, std::min(320.0f, 22.0f * float(found.size()) + 8)), false);
    for (const auto& p : found) {
        std::string name = projects::name_of(p);
        if (!query.empty() && base::to_lowercase(name).find(query) == std::string::npos) continue;
        if (gui::selectable(name + "##" + p.string())) {
            picked = p;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndChild();
    ImGui::EndMenu();
    return picked;
}

} // namespace

void Workspace::draw_top_bar(BarRequests& req, const std::shared_ptr<Gpu>& gpu) {
    if (auto kind = add_menu()) req.spawn = kind;
    ImGui::SameLine();
    draw_project_menu(req);
    ImGui::SameLine();
    bool can_play = project && (project->run || has_cargo_toml(project->folder));
    ImGui::BeginDisabled(!can_play);
    if (ImGui::Button(L("\u25B6 Play")) && can_play) play(gpu);
    ImGui::EndDisabled();
    if (!project) {
        hover_text("Open a project first");
    } else if (!can_play) {
        hover_text("This project declares no way to run");
    }
    if (project) {
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        ImGui::SameLine();
        gui::text(projects::name_of(project->folder));
        hover_text(base::display(project->folder).c_str());
    }
    ImGui::SameLine();
    draw_look_menu();
    if (status) draw_status();
}

// The Project menu: recent projects, the watched folders' projects, and the ways to another one.
// Opening it scans the watched folders again.
void Workspace::draw_project_menu(BarRequests& req) {
    bool project_clicked = ImGui::Button(L("\U0001F5C1 Project"));
    if (project_clicked) ImGui::OpenPopup("project-menu");
    if (ImGui::BeginPopup("project-menu")) {
        for (const auto& r : known.recent) {
            std::string label = projects::name_of(r) + "##" + r.string();
            if (gui::selectable(label)) {
                req.project = r;
                ImGui::CloseCurrentPopup();
            }
            hover_text(base::display(r).c_str());
        }
        for (const auto& [folder, found] : scanned) {
            ImGui::Separator();
            if (auto picked = scanned_menu(folder, found, project_filter)) req.project = *picked;
        }
        ImGui::Separator();
        if (ImGui::Button(L("\U0001F5C1 Browse\u2026"))) {
            if (auto f = dialogs::pick_folder()) req.project = *f;
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::Button(L("\U0001F5CB New Project\u2026"))) {
            if (auto f = new_project()) req.project = *f;
            ImGui::CloseCurrentPopup();
        }
        ImGui::BeginDisabled(!project);
        if (ImGui::Button(L("\U0001F5D0 Clone Project\u2026")) && project) {
            req.project = cloned(project->folder);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        if (!project) hover_text("Open a project first");
        if (ImGui::Button(L("\U0001F5C0 Add Project Folder\u2026"))) {
            if (auto f = dialogs::pick_folder()) req.watch = *f;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (project_clicked) rescan();
}

// The Look menu: the theme and the accents' vividness, stored in the settings when changed.
void Workspace::draw_look_menu() {
    Theme new_theme = theme;
    float new_vividness = vividness;
    if (ImGui::Button(L("\U0001F3A8 Look"))) ImGui::OpenPopup("look-menu");
    if (ImGui::BeginPopup("look-menu")) {
        if (ImGui::Selectable(L("\U0001F319 Dark"), new_theme == Theme::Dark, 0, ImVec2(80, 0))) new_theme = Theme::Dark;
        ImGui::SameLine();
        if (ImGui::Selectable(L("\u2600 Light"), new_theme == Theme::Light, 0, ImVec2(80, 0))) new_theme = Theme::Light;
        gui::slider_float("Vividness", &new_vividness, 0.0f, 1.0f);
        ImGui::EndPopup();
    }
    if (new_theme != theme || new_vividness != vividness) {
        theme = new_theme;
        vividness = new_vividness;
        settings::store(theme, vividness);
    }
}

// The status line at the bar's right end.
void Workspace::draw_status() {
    // File names may hold characters above U+FFFF (emoji), which only their display form shows.
    const std::string shown = gui::display_text(*status);
    float w = ImGui::CalcTextSize(shown.c_str()).x;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
    ImGui::TextDisabled("%s", shown.c_str());
    // A started project's line leads to what it printed.
    if (status == play_status) {
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            hover_text("Show the Play output");
        }
        if (ImGui::IsItemClicked()) play_output_shown = true;
    }
}

void Workspace::draw_play_output() {
    if (!play_output_shown) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(
        ImVec2(std::min(720.0f, vp->WorkSize.x - 40), std::min(360.0f, vp->WorkSize.y - 40)),
        ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(
        ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f),
        ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin("Play output", &play_output_shown,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        if (ImGui::Button("Copy")) ImGui::SetClipboardText(play_output.text().c_str());
        ImGui::SameLine();
        if (ImGui::Button("Clear")) play_output.clear();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 pos = ImGui::GetWindowPos(), max = ImGui::GetWindowContentRegionMax();
        const ImVec2 end(pos.x + max.x, pos.y + max.y);
        const gui::Rect area{{at.x, at.y}, {end.x, std::max(end.y, at.y + 1)}};
        gui::Ui ui(gui->context(), ImGui::GetCurrentWindow(), ImGui::GetID("play-output"), area, area);
        tollard::panel::output_view(ui, play_output, area);
    }
    ImGui::End();
}

void Workspace::dress() {
    // Before the frame starts, so that the root region already shows the look.
    gui->context().set_theme(theme == Theme::Light ? gui::Theme::Light : gui::Theme::Dark);
    if (dressed_vividness != vividness) {
        editor_panels::accent::dress(gui->context(), vividness);
        dressed_vividness = vividness;
    }
}

void Workspace::draw_frame(gui::Ui& root, const std::shared_ptr<Gpu>& gpu) {
    for (auto& t : tools) t.look_at_file();
    drop_stale_status();
    watch_launched();
    note_written(pellock::take_written());

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    BarRequests req;
    ImGui::SetNextWindowPos(vp->Pos);
    // Fixed from the font, so the bar has its height on the very first frame.
    const float bar_height = ImGui::GetFrameHeight() + 12;
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x, bar_height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    const ImGuiWindowFlags bar_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("quorlin-bar", nullptr, bar_flags)) draw_top_bar(req, gpu);
    ImGui::End();
    ImGui::PopStyleVar(2);
    // The bar takes the top of the window from the area that floating windows anchor to (the
    // text search bar sits below it), in this frame and, through the build offset, in the next.
    auto* viewport = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport());
    viewport->BuildWorkOffsetMin.y = std::max(viewport->BuildWorkOffsetMin.y, bar_height);
    viewport->WorkOffsetMin.y = std::max(viewport->WorkOffsetMin.y, bar_height);
    viewport->UpdateWorkRect();

    if (req.watch) {
        known.watch(*req.watch);
        rescan();
    }
    if (req.project) open_project(*req.project);
    if (req.spawn) {
        std::optional<fs::path> folder;
        if (project) folder = project->folder;
        if (auto t = tool::Tool::spawn(*req.spawn, gpu, target_format, folder, *store))
            add_tool_to(std::move(*t), std::nullopt);
    }

    // The central area with an inner margin of 8 points, below the bar.
    gui::Rect area = root.rect();
    area.min.y += bar_height + 8;
    area.min.x += 8;
    area.max.x -= 8;
    area.max.y -= 8;
    root.child("quorlin-central", area, [&](gui::Ui& central) { draw_dock(central, gpu); });
    draw_play_output();
    // A split being dragged is stored once it is let go.
    if (!ImGui::IsAnyMouseDown()) keep_dock_sizes();

    ask_pending(gpu);
}

void Workspace::ask_pending(const std::shared_ptr<Gpu>& gpu) {
    if (!asking(gui->input_fed_before_frame())) return;
    // The question before an open into a tool sits over that tool's pane and names it, as the
    // tools' own questions do.
    std::optional<editor_panels::confirm::PaneScope> over;
    if (const std::optional<std::size_t> only = pending_only(); pending == Pending::Open && only && *only < tools.size()) {
        // Of the tool's panes shown, the largest: the question fits there.
        const KeyFocus::Spot* widest = nullptr;
        const auto area = [](const KeyFocus::Spot& s) { return (s.max_x - s.min_x) * (s.max_y - s.min_y); };
        for (const KeyFocus::Spot& s : keys.bodies_drawn())
            if (s.pane.tool == *only && (!widest || area(s) > area(*widest))) widest = &s;
        if (widest)
            over.emplace(gui->context(), gui::Rect{{widest->min_x, widest->min_y}, {widest->max_x, widest->max_y}},
                         std::string(tools[*only].kind_name()), *only);
    }
    if (auto choice = editor_panels::confirm::confirm_unsaved(gui->context(), pending_question())) {
        over.reset();
        answer(*choice, gpu);
    }
}

std::optional<std::size_t> Workspace::pending_only() const {
    // An open puts at stake only the document it would replace, a tab's close only its tool.
    if (pending == Pending::Open && pending_open) return pending_open->second;
    if (pending == Pending::CloseTab && pending_tab_close) return pending_tab_close->tool;
    if (pending == Pending::New && pending_new) return pending_new;
    return std::nullopt;
}

bool Workspace::reloading() const { return pending == Pending::Open && pending_open && pending_open->first.reload; }

std::vector<tool::Unsaved> Workspace::at_stake(std::size_t index) const {
    const auto only = pending_only();
    if (index >= tools.size() || (only && *only != index)) return {};
    if (reloading()) return tools[index].reload_drops(pending_open->first.path);
    return tools[index].unsaved();
}

std::string Workspace::pending_question() const {
    std::vector<std::pair<std::string, std::size_t>> held;
    for (std::size_t i = 0; i < tools.size(); ++i) {
        for (const auto& u : at_stake(i))
            held.emplace_back(u.name, i);
    }
    // A name two tools hold (one file open in both) says which tool each is in, and a second tab of
    // the same tool is told apart from the first; "Untitled" alone would name nothing.
    std::vector<std::string> names;
    for (std::size_t k = 0; k < held.size(); ++k) {
        const auto& [name, i] = held[k];
        const bool repeats = std::count_if(held.begin(), held.end(), [&](const auto& h) { return h.first == name; }) > 1;
        if (!repeats && name != "Untitled") {
            names.push_back(name);
            continue;
        }
        const bool again = std::any_of(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(k), [&](const auto& h) {
            return h.first == name && tools[h.second].kind_name() == tools[i].kind_name();
        });
        names.push_back(again ? fmt::format("{} in another {} tab", name, tools[i].kind_name())
                              : fmt::format("{} in {}", name, tools[i].kind_name()));
    }
    const std::string question =
        pending == Pending::Layout ? "Save changes before resetting the layout?"
        : reloading()              ? "Save changes before reloading?"
        : pending == Pending::New  ? "Save changes before starting anew?"
        : pending == Pending::Open && pending_open
            ? fmt::format("Save changes before opening {}?", base::display(pending_open->first.path.filename()))
            : "Save changes before closing?";
    if (names.empty()) return question;
    return fmt::format("{}\n{} {} unsaved changes", question, fmt::join(names, ", "),
                       names.size() == 1 ? "has" : "have");
}

void Workspace::answer(editor_panels::confirm::UnsavedChoice choice, const std::shared_ptr<Gpu>& gpu) {
    using editor_panels::confirm::UnsavedChoice;
    const std::optional<std::size_t> only = pending_only();
    // A reload into a tool with tabs of its own puts only that file's tab at stake.
    const std::optional<fs::path> reloaded_tab =
        reloading() && pending_open->second < tools.size() && tools[pending_open->second].opens_beside()
            ? std::optional(pending_open->first.path)
            : std::nullopt;
    auto at_stake = [&](std::size_t i) {
        if (reloaded_tab) return i == *only && !tools[i].reload_drops(*reloaded_tab).empty();
        return (!only || *only == i) && i < tools.size() && tools[i].is_modified();
    };
    const Pending what = pending;
    pending = Pending::None;
    auto open = std::exchange(pending_open, std::nullopt);
    auto tab_close = std::exchange(pending_tab_close, std::nullopt);
    auto new_in = std::exchange(pending_new, std::nullopt);
    if (choice == UnsavedChoice::Cancel) return;
    if (choice == UnsavedChoice::Save) {
        // Exactly the documents named: each to its own file, an untitled one where the user says.
        std::vector<std::string> saved;
        std::optional<std::string> failed;
        for (std::size_t i = 0; i < tools.size(); ++i) {
            if (!at_stake(i)) continue;
            tool::SavedFiles tried;
            if (reloaded_tab) {
                // Saved from its own tab, whichever tab is shown now.
                tools[i].open(*reloaded_tab, *store);
                tried.emplace_back(*reloaded_tab, tools[i].save(*reloaded_tab, *store));
            } else {
                tried = tools[i].document()->save_all_unsaved(*store);
            }
            // Said below, with the others saved.
            (void)tools[i].document()->take_save_reports();
            for (const auto& [path, ok] : tried) {
                auto n = base::file_name(path);
                std::string name = n ? base::to_utf8_lossy(*n) : base::display(path);
                if (ok)
                    saved.push_back(std::move(name));
                else if (!failed)
                    failed = std::move(name);
            }
            if (at_stake(i) && !tools[i].save_path()) save(i, Destination::Current);
        }
        if (!saved.empty()) status = fmt::format("Saved {}", fmt::join(saved, ", "));
        if (failed) status = fmt::format("Could not save {}", *failed);
        // What could not be saved (an outside change to answer, a refused write, a cancelled
        // dialog) stops here, and its tool shows why: asking again would loop.
        for (std::size_t i = 0; i < tools.size(); ++i) {
            if (!at_stake(i)) continue;
            focus(i);
            return;
        }
    } else if (what == Pending::CloseTab && tab_close) {
        discard(tab_close->tool);
    }
    if (what == Pending::Close) close_approved = true;
    if (what == Pending::Layout) replace_layout(gpu);
    if (what == Pending::Open && open) open_into(open->second, open->first);
    if (what == Pending::CloseTab && tab_close) close_tab(*tab_close);
    if (what == Pending::New && new_in)
        if (auto* doc = tools[*new_in].document()) doc->start_new();
}

void Workspace::draw_dock(gui::Ui& region, const std::shared_ptr<Gpu>& gpu) {
    using editor_panels::accent::Base;
    keys.begin(
        region,
        [&](const Pane& p) {
            return p.tool < tools.size() && tool::keys_follow_pointer(tools[p.tool].kind(), p.panel);
        },
        [&](const Pane& p) {
            return p.tool < tools.size() ? Pane{p.tool, tool::main_panel(tools[p.tool].kind())} : p;
        },
        [&](const Pane& p, const gui::KeyEvent& press) {
            return p.tool < tools.size() && tool::binds(tools[p.tool].kind(), press);
        });
    if (const auto pane = keys.pane(); pane && pane->tool < tools.size()) tools[pane->tool].used = ++use_count;
    if (asking(gui->input_fed_before_frame()) || editor_panels::confirm::question_holds_keyboard(gui->context()))
        keys.withhold();
    Draw draw(tools, keys, theme == Theme::Light ? Base::Light : Base::Dark, vividness);
    draw.layout = &dock.tree.tiles;
    draw.store = store.get();
    draw.take_save_shortcut(region.input());
    editor_panels::dock::Adapter<Pane> adapter(draw, dock);
    tiles::ui(dock.tree, adapter, region);
    keys.end();
    for (std::size_t i = 0; i < tools.size(); ++i) {
        for (std::size_t panel = 0; panel < tool::panel_count(tools[i].kind()); ++panel) {
            const auto& bodies = keys.bodies_drawn();
            tools[i].note_drawn(panel, std::any_of(bodies.begin(), bodies.end(), [&](const KeyFocus::Spot& s) {
                return s.pane.tool == i && s.pane.panel == panel;
            }));
        }
    }
    note_saves();

    if (draw.add_request) {
        std::optional<fs::path> folder;
        if (project) folder = project->folder;
        if (auto t = tool::Tool::spawn(draw.add_request->second, gpu, target_format, folder, *store)) {
            add_tool_to(std::move(*t), draw.add_request->first);
        }
    }
    if (draw.open_request && draw.open_request->here) {
        request_open(draw.open_from, std::move(*draw.open_request));
    } else if (draw.open_request) {
        route(std::move(*draw.open_request), gpu);
    }
    // Asked from this frame: the press on the cross is the input that led to it.
    if (draw.close_request && pending == Pending::None) {
        ask_after_input(Pending::CloseTab, 0);
        pending_tab_close = draw.close_request;
    }
    if (draw.save_request) save(draw.save_request->first, draw.save_request->second);
    if (draw.new_request) request_new(*draw.new_request);
    if (draw.play_request) open_play_with(*draw.play_request, gpu);
}

} // namespace quorlin
