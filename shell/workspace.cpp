#include "shell/workspace.h"

#include "base/paths.h"
#include "characters/character_tool/asset_files.h"
#include "base/unicode.h"
#include "platform/dialogs/dialogs.h"
#include "section_format/config_lines.h"
#include "shell/launch.h"
#include "documents/project_folders.h"
#include "documents/written.h"
#include "documents/store.h"
#include "panels/confirm/question.h"
#include "shell/window_gui.h"
#include "platform/gui/context.h"

#include <cstdio>
#include <deque>
#include <fmt/format.h>
#include <thread>

namespace quorlin {

namespace fs = std::filesystem;

Workspace::Workspace(std::shared_ptr<Gpu> gpu, gpu::TextureFormat format, DefaultLayout layout)
    : target_format(format), dock(std::move(layout.dock)), default_group(layout.main_group),
      store(std::make_unique<pellock::store::DocumentStore>()), gpu_(std::move(gpu)) {
    tools = tool::default_tools(gpu_, target_format, *store);
    known = projects::load();
    auto look = settings::load();
    theme = look.theme;
    vividness = look.vividness;
    apply_split_shares(dock, dock_sizes::load());
    kept_sizes = split_shares(dock);
}

void Workspace::keep_dock_sizes() {
    auto now = split_shares(dock);
    if (now == kept_sizes) return;
    dock_sizes::store(now);
    kept_sizes = std::move(now);
}

Workspace::~Workspace() = default;

void Workspace::open_project(const fs::path& folder) {
    for (auto& t : tools) {
        if (t.kind() == tool::Kind::Files) t.editor().project_side()->set_roots({folder});
    }
    bool has_files = false;
    for (auto& t : tools)
        has_files = has_files || t.kind() == tool::Kind::Files;
    if (!has_files) {
        if (auto t = tool::Tool::spawn(tool::Kind::Files, gpu_, target_format, folder, *store))
            add_tool_to(std::move(*t), std::nullopt);
    }
    known.remember(folder);
    std::optional<std::string> run;
    if (auto config = config_lines::parse_config(folder / "project.cfg")) {
        if (auto v = config->get("run"); v && !base::trim(*v).empty()) run = std::string(*v);
    }
    project = Project{folder, std::move(run)};
    pellock::set_project_folders({folder});
    character_editor::set_asset_base(folder);
}

void Workspace::route(files::Open request, const std::shared_ptr<Gpu>& gpu) {
    auto kind = request.tool ? tool::kind_named(*request.tool) : tool::Tool::kind_for_file(request.path);
    if (!kind) return;
    // A file a tab shows already is shown there, new tab or not.
    for (std::size_t i = 0; i < tools.size(); ++i)
        if (tools[i].kind() == *kind && tools[i].shows(request.path)) {
            request_open(i, std::move(request));
            return;
        }
    if (!request.new_tab) {
        // The tool of the kind the user worked in last (the first one when none was used yet).
        std::optional<std::size_t> target;
        for (std::size_t i = 0; i < tools.size(); ++i)
            if (tools[i].kind() == *kind && (!target || tools[i].used > tools[*target].used)) target = i;
        if (target) {
            request_open(*target, std::move(request));
            return;
        }
    }
    std::optional<fs::path> folder;
    if (project) folder = project->folder;
    auto t = tool::Tool::spawn(*kind, gpu, target_format, folder, *store);
    if (!t) return;
    t->open(request.path, *store);
    focus_object(add_tool_to(std::move(*t), std::nullopt), request.object);
}

void Workspace::request_open(std::size_t index, files::Open request) {
    if (index >= tools.size()) return;
    const bool drops =
        request.reload ? !tools[index].reload_drops(request.path).empty() : tools[index].open_drops_edits(request.path);
    if (!drops) {
        open_into(index, request);
        return;
    }
    // A second request while a question is up waits for no answer: the first one is being
    // answered, and the top bar says the second was not carried out.
    if (pending == Pending::None) {
        // Asked from a frame, after the input that led to it.
        ask_after_input(Pending::Open, 0);
        pending_open = std::pair{std::move(request), index};
    } else {
        status = fmt::format("{} was not opened: answer the question about unsaved changes first",
                             base::display(request.path.filename()));
        status_about.reset();
    }
    focus(index);
}

void Workspace::request_new(std::size_t index) {
    if (index >= tools.size()) return;
    if (!tools[index].is_modified()) {
        if (auto* doc = tools[index].document()) doc->start_new();
        return;
    }
    if (pending != Pending::None) return;
    ask_after_input(Pending::New, 0);
    pending_new = index;
    focus(index);
}

void Workspace::open_into(std::size_t index, const files::Open& request) {
    if (index >= tools.size()) return;
    // The same file with its unsaved edits is shown as it is, not read again over them.
    if (request.reload)
        tools[index].reload(request.path, *store);
    else if (!tools[index].holds_edits_of(request.path))
        tools[index].open(request.path, *store);
    focus(index);
    focus_object(index, request.object);
}

void Workspace::focus_object(std::size_t index, const std::optional<std::pair<std::string, std::string>>& object) {
    if (!object || index >= tools.size()) return;
    // Only the Scene and Song editors hold objects to focus; the others ignore it.
    tools[index].editor().focus_object(object->first, object->second);
}

std::size_t Workspace::add_tool_to(tool::Tool t, std::optional<tiles::TileId> group) {
    const std::size_t panels = tool::panel_count(t.kind());
    tools.push_back(std::move(t));
    const std::size_t i = tools.size() - 1;
    auto& tiles = dock.tree.tiles;
    const tiles::TileId target = group.value_or(default_group);
    std::optional<tiles::TileId> container;
    if (tiles.container(target)) {
        container = target;
    } else if (dock.tree.root) {
        // Breadth first: the first tab group that is not one tool's own group of panes.
        std::deque<tiles::TileId> queue{*dock.tree.root};
        while (!queue.empty() && !container) {
            tiles::TileId id = queue.front();
            queue.pop_front();
            const tiles::Container* c = tiles.container(id);
            if (!c) continue;
            if (std::holds_alternative<tiles::Tabs>(*c) && !is_group(tiles, id)) {
                container = id;
                break;
            }
            for (auto child : tiles::children_of(*c)) queue.push_back(child);
        }
        if (!container) container = dock.tree.root;
    }
    if (panels == 1) {
        if (container) {
            dock.add_to(*container, Pane{i, 0});
        } else {
            dock.add(Pane{i, 0});
        }
        focus(i);
        return i;
    }
    std::vector<Pane> panes;
    for (std::size_t p = 0; p < panels; ++p) panes.push_back({i, p});
    tiles::TileId group_id = tab_group(tiles, panes);
    if (container && tiles.container(*container)) {
        tiles.add_child(*container, group_id);
    } else if (dock.tree.root) {
        dock.tree.root = tiles.insert_tab_tile({*dock.tree.root, group_id});
    } else {
        // An empty dock: the tool's group becomes the whole layout, so its panes are shown.
        dock.tree.root = group_id;
    }
    focus(i);
    return i;
}

void Workspace::focus(std::size_t index) {
    if (index >= tools.size()) return;
    const std::size_t main = tool::main_panel(tools[index].kind());
    const std::size_t panels = tool::panel_count(tools[index].kind());
    bool shown = false;
    for (std::size_t p = 0; p < panels; ++p)
        shown = shown || dock.contains(Pane{index, p});
    if (!shown) {
        for (std::size_t p = 0; p < panels; ++p)
            dock.add(Pane{index, p});
    } else if (!dock.contains(Pane{index, main})) {
        // Its other panes alone would hide what was just opened.
        dock.add(Pane{index, main});
    }
    if (!dock.tree.root) return;
    keys.give(Pane{index, main});
    dock.tree.make_active([&](tiles::TileId, const Pane& p) { return p.tool == index && p.panel == main; });
}

void Workspace::discard(std::size_t index) {
    if (index >= tools.size()) return;
    std::optional<fs::path> folder;
    if (project) folder = project->folder;
    if (auto fresh = tool::Tool::spawn(tools[index].kind(), gpu_, target_format, folder, *store)) {
        tools[index] = std::move(*fresh);
    }
}

void Workspace::close_tab(const Pane& pane) {
    dock.remove(pane);
    if (keys.pane() == pane) keys.clear();
}

void Workspace::open_play_with(const fs::path& scene, const std::shared_ptr<Gpu>& gpu) {
    for (auto& t : tools) {
        if (t.kind() == tool::Kind::Play) {
            t.open(scene, *store);
            return;
        }
    }
    auto t = tool::Tool::spawn(tool::Kind::Play, gpu, target_format, std::nullopt, *store);
    if (!t) return;
    t->open(scene, *store);
    add_tool_to(std::move(*t), std::nullopt);
}

std::optional<fs::path> Workspace::first_scene() const {
    for (const auto& t : tools) {
        if (t.kind() != tool::Kind::Scene) continue;
        if (auto p = t.save_path()) return p;
    }
    return std::nullopt;
}

void Workspace::rescan() {
    scanned.clear();
    for (const auto& folder : known.folders) scanned.emplace_back(folder, projects::in_folder(folder));
}

bool Workspace::is_modified() const {
    for (const auto& t : tools) {
        if (t.is_modified()) return true;
    }
    return false;
}

void Workspace::reset_layout(const std::shared_ptr<Gpu>& gpu) {
    // Replacing the tools would drop their unsaved work: ask first.
    if (is_modified()) {
        ask_after_input(Pending::Layout, gui ? gui->mark_input() : 0);
        return;
    }
    replace_layout(gpu);
}

void Workspace::ask_after_input(Pending what, std::uint64_t mark) {
    pending = what;
    pending_after = mark;
}

void Workspace::replace_layout(const std::shared_ptr<Gpu>& gpu) {
    layout_reset_ = true;
    seen.clear();
    tools = tool::default_tools(gpu, target_format, *store);
    auto layout = default_layout();
    dock = std::move(layout.dock);
    default_group = layout.main_group;
    // The keys, the active area, the trees' and fields' states go as the old tools did: the new
    // layout starts where a fresh window does.
    keys.clear();
    if (gui) gui->context().forget_widget_state();
    // The project stays open: its files show as they do when the window starts on it.
    if (project)
        for (auto& t : tools)
            if (t.kind() == tool::Kind::Files) t.editor().project_side()->set_roots({project->folder});
}

void Workspace::play(const std::shared_ptr<Gpu>&) {
    if (!project) return;
    auto scene = first_scene();
    if (!project->run) {
        for (auto& t : tools) {
            if (t.kind() != tool::Kind::Build) continue;
            tool::ProjectTool* build = t.editor().project_side();
            if (!build) continue;
            auto folder = build->project_folder();
            if (!folder || !base::paths_equal(*folder, project->folder)) t.open(project->folder, *store);
            std::vector<std::string> args;
            if (scene) args.push_back(base::to_utf8_lossy(scene->native()));
            build->play(args);
            // Its output view is where the run shows.
            focus(static_cast<std::size_t>(&t - tools.data()));
            return;
        }
    }
    launch(scene);
}

void Workspace::play_command(const std::shared_ptr<Gpu>& gpu) {
    auto scene = first_scene();
    if (project) launch(scene);
    if (scene) open_play_with(*scene, gpu);
}

void Workspace::launch(const std::optional<fs::path>& scene) {
    auto args = play_arguments(*project, scene);
    auto started = quorlin::launch_project(*project, scene);
    if (started && !*started) return;
    if (!play_output.empty() && !play_output.ends_with("\n")) play_output.append("\n");
    std::string command;
    for (const auto& a : args)
        command += (command.empty() ? "" : " ") + a;
    play_output.append(fmt::format("→ {}\n", command));
    if (!started) {
        status = play_status = started.error();
        status_about.reset();
        play_output.append(started.error() + "\n");
        return;
    }
    process::Child& child = **started;
    auto [receiver, senders] = tollard::app::LineChannel::make(2);
    std::thread(tollard::app::read_lines, child.take_stdout(), std::move(senders[0])).detach();
    std::thread(tollard::app::read_lines, child.take_stderr(), std::move(senders[1])).detach();
    status = play_status = fmt::format("Started {}", command);
    status_about.reset();
    launched.push_back(Launched{std::move(child), std::move(receiver), std::nullopt});
}

void Workspace::watch_launched() {
    // Lines printed just before the end may still be in the pipes: an ended run waits for its
    // readers to finish, or a moment when something it started keeps the pipes open.
    constexpr auto last_lines = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(launched, [&](Launched& run) {
        run.lines.drain([&](std::string& line) {
            play_output.append(line);
            play_output.append("\n");
        });
        if (!run.ended) {
            auto exit = run.child.try_wait();
            if (!exit) {
                // Not ours to wait for any more: nothing more can be learnt of it.
                return true;
            }
            if (*exit) run.ended = std::pair{**exit, now};
        }
        if (!run.ended || (!run.lines.disconnected() && now - run.ended->second < last_lines)) return false;
        play_output.append(fmt::format("→ Exited with {}\n", run.ended->first.text()));
        status = play_status = ended_line(run.ended->first);
        status_about.reset();
        return true;
    });
}

void Workspace::ui(gui::Ui& ui, const std::shared_ptr<Gpu>& gpu) { draw_frame(ui, gpu); }

bool Workspace::make_one_waiting_tool() {
    for (auto& t : tools) {
        if (t.built() || !tool::made_ahead(t.kind())) continue;
        t.build();
        return true;
    }
    return false;
}

} // namespace quorlin

namespace quorlin {

void Workspace::save(std::size_t index, Destination destination) {
    if (index >= tools.size()) return;
    tool::Tool& t = tools[index];
    auto current = t.save_path();
    // A file another program removed is saved where the user says, starting at its old place, in
    // every tool alike (never written back unasked, whatever the tool's document does then).
    t.look_at_file(true);
    const std::optional<fs::path> removed = t.removed_file();
    fs::path target;
    if (destination == Destination::Chosen || !current || removed) {
        auto filter = tool::save_filter(t.kind());
        dialogs::SaveOptions options;
        auto start = t.save_as_start();
        if (!start) start = removed ? removed : current;
        if (start && start->has_parent_path()) {
            options.folder = start->parent_path();
        } else if (project) {
            options.folder = project->folder;
        } else {
            options.folder = fs::path(".");
        }
        if (filter) {
            options.filter = dialogs::Filter{std::string(filter->name), {}};
            for (auto e : filter->extensions) options.filter->extensions.emplace_back(e);
        }
        if (start) {
            if (auto n = base::file_name(*start)) options.file_name = *n;
        } else if (filter) {
            options.file_name = fmt::format("untitled.{}", filter->extensions.front());
        }
        auto chosen = dialogs::save_file(options);
        if (!chosen) return;
        target = *chosen;
        if (filter && !base::extension(target)) {
            target = base::with_extension(target, filter->extensions.front());
            // The dialog confirmed replacing the name without the extension, not this one.
            std::error_code ec;
            if (fs::exists(target, ec) &&
                !dialogs::confirm(fmt::format("{} already exists. Replace it?", base::display(target)))) {
                return;
            }
        }
    } else {
        target = *current;
    }
    // A tool writing on a worker reports its outcome when it is written.
    if (t.document() && t.document()->start_save(target)) return;
    (void)t.save(target, *store);
    note_saves(index);
    t.look_at_file(true);
}

void Workspace::drop_stale_status() {
    seen.resize(tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (!tools[i].built()) continue;
        tool::DocumentTool* doc = tools[i].document();
        if (!doc) continue;
        Seen now{doc->is_modified(), doc->status_line()};
        // A status the edit itself set (a failure, a warning) was not there before it: it stays.
        if (seen[i] && !seen[i]->modified && now.modified && now.status && now.status == seen[i]->status) {
            doc->drop_status();
            now.status.reset();
        }
        seen[i] = std::move(now);
    }
    if (!status_about) return;
    const auto [index, was_modified] = *status_about;
    if (index < tools.size() && status && tools[index].is_modified() == was_modified) return;
    if (index < tools.size()) status.reset();
    status_about.reset();
}

void Workspace::note_save(const fs::path& target, bool saved, std::size_t tool_index) {
    status_about = std::pair{tool_index, tool_index < tools.size() && tools[tool_index].is_modified()};
    std::string name = base::file_name(target) ? base::to_utf8_lossy(*base::file_name(target)) : base::display(target);
    if (saved) {
        status = fmt::format("Saved {}", name);
        // A question another tab asks about this change names this tab, not another program.
        if (gui && tool_index < tools.size())
            editor_panels::confirm::note_written(gui->context(), target, std::string(tools[tool_index].kind_name()));
    } else if (auto declined = tool_index < tools.size() && tools[tool_index].document()
                                   ? tools[tool_index].document()->take_save_declined()
                                   : std::nullopt) {
        status = std::move(*declined);
    } else if (auto allowed = pellock::check_in_project(target); !allowed) {
        status = fmt::format("Could not save {}: {}", name, allowed.error().message());
    } else {
        status = fmt::format("Could not save {}", name);
    }
}

void Workspace::note_written(const pellock::Written& written) {
    // What the tools saved or exported shows in the file browsers; a document tool hears of every
    // frame's record, its own file's writes being saves of it.
    for (auto& t : tools) {
        if (!t.built() || (!t.document() && written.paths.empty() && !written.dropped)) continue;
        t.editor().note_written(written.paths, written.dropped);
    }
    note_saves();
}

void Workspace::note_saves(std::optional<std::size_t> only) {
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if ((only && i != *only) || !tools[i].built()) continue; // an editor not made yet saved nothing
        tool::DocumentTool* doc = tools[i].document();
        if (!doc) continue;
        for (const tool::SaveReport& saved : doc->take_save_reports()) note_save(saved.path, saved.saved, i);
    }
}

} // namespace quorlin
