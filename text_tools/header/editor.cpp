/*
 * Manages the editor's tabs: it opens files or shows the tab that has them, saves them, and
 * settles changes made on disk. Small files are read at once; large ones go to a worker, and
 * `finish_openings` turns the results into tabs. User actions arrive in `perform`, where closing,
 * quitting or reloading over unsaved edits leaves a question in `pending` or, for some reloads in
 * a host, a request to the host. `carry_out` then does what a pending question asked about. The
 * constructor and `remove_tab` leave at least one tab in place.
 */
#include "text_tools/header/editor.h"

#include "base/paths.h"
#include "platform/dialogs/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

namespace header_editor::editor {

namespace {

// The active document's folder, else the working folder, else the dialog's own default.
std::optional<std::filesystem::path> start_folder(const std::optional<std::filesystem::path>& path) {
    // A bare file name has no parent path and falls through to the working folder.
    if (path && path->has_parent_path()) return path->parent_path();
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return here;
}

} // namespace

// Keeps only the latest refusal, which stays until a later open succeeds or finds its file already
// shown.
void EditorApp::refused(const std::string& error) {
    fmt::print(stderr, "{}\n", error);
    open_refusal = error;
}

// A file that cannot be opened does not stop the ones after it. If none opens, an empty tab takes
// their place.
EditorApp::EditorApp(const std::vector<std::filesystem::path>& paths) {
    for (const std::filesystem::path& path : paths) {
        auto tab = Tab::open_with(path, own_store);
        if (tab) {
            tabs.push_back(std::move(*tab));
        } else {
            refused(tab.error());
        }
    }
    if (tabs.empty()) tabs.emplace_back();
}

void EditorApp::open(const std::filesystem::path& path) {
    // Tabs hold the store's normalised path; the caller's may be relative.
    const std::filesystem::path normalised = base::normalised_absolute(path);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const std::optional<std::filesystem::path>& shown = tabs[i].path();
        if (shown && (base::paths_equal(*shown, path) || base::paths_equal(*shown, normalised))) {
            active = i;
            open_refusal.reset();
            return;
        }
    }
    // The file is already being read by a worker; a second request would end in two tabs for it.
    for (const Opening& opening : openings)
        if (base::paths_equal(opening.path, path) || base::paths_equal(opening.path, normalised)) return;
    std::error_code ec;
    // When the size cannot be read, the direct open below is tried, and its error is the one
    // reported.
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size >= worker_open_bytes) {
        // The lambda holds its own copy of the path, since the read can outlast this call. The
        // store is fixed now, so the tab is bound to the one in use when the file was asked for;
        // that store must outlive the opening.
        openings.push_back(Opening{path, &store(), decltype(Opening::worker)::start([path] { return read_header(path); })});
        return;
    }
    auto tab = Tab::open_with(path, store());
    if (!tab) {
        refused(tab.error());
        return;
    }
    open_refusal.reset();
    tabs.push_back(std::move(*tab));
    active = tabs.size() - 1;
}

// Returns true when at least one tab was added; a refused file alone does not count.
bool EditorApp::finish_openings() {
    bool opened = false;
    // Only the front is tested, so tabs appear in the order they were asked for: a finished second
    // file waits for a slower first one.
    while (!openings.empty() && openings.front().worker.ready()) {
        Opening done = std::move(openings.front());
        openings.erase(openings.begin());
        auto read = done.worker.take();
        if (!read) {
            refused(read.error());
            continue;
        }
        open_refusal.reset();
        tabs.push_back(Tab::open_read(done.path, std::move(*read), *done.store));
        active = tabs.size() - 1;
        opened = true;
    }
    return opened;
}

// Goes through `open` first, so that a file without a tab gets one and a file with a tab becomes
// the active one.
void EditorApp::reload_file(const std::filesystem::path& path) {
    open(path);
    // An open that failed left another tab shown.
    const auto& shown = tabs[active].path();
    // A large file may also still be with its worker, with another tab active; that tab must not
    // be reloaded in its place.
    if (shown && (base::paths_equal(*shown, path) || base::paths_equal(*shown, base::normalised_absolute(path))))
        tabs[active].reload();
}

bool EditorApp::save(const std::filesystem::path& path) {
    if (active >= tabs.size()) return false;
    // The host's Ctrl+S reaches here without passing the tab's own Save: the session keeps the
    // question's promise that nothing overwrites the outside change until the user chooses.
    return tabs[active].save_to(path, store());
}

std::optional<std::filesystem::path> EditorApp::save_path() const {
    if (active >= tabs.size()) return std::nullopt;
    return tabs[active].doc.save_path();
}

std::vector<pellock::Unsaved> EditorApp::unsaved() const {
    std::vector<pellock::Unsaved> out;
    // Tabs without a save path are listed as well, though `save_unsaved` passes over them.
    for (const Tab& tab : tabs)
        if (tab.is_modified()) out.push_back({tab.title(), tab.doc.save_path()});
    return out;
}

pellock::SavedFiles EditorApp::save_unsaved() {
    pellock::SavedFiles out;
    // A failed save does not end the loop; it is reported as false next to its path. If several
    // tabs ask, the last of them ends up active.
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const auto target = tabs[i].doc.save_path();
        if (!tabs[i].is_modified() || !target) continue;
        // A tab that asks (an outside change, also one no poll saw yet) is shown, not written.
        const bool saved = tabs[i].doc.save().has_value();
        if (!saved && tabs[i].doc.question()) active = i;
        out.emplace_back(*target, saved);
    }
    return out;
}

bool EditorApp::is_modified() const {
    return std::any_of(tabs.begin(), tabs.end(), [](const Tab& tab) { return tab.is_modified(); });
}

std::optional<std::filesystem::path> EditorApp::active_path() const {
    if (active >= tabs.size()) return std::nullopt;
    return tabs[active].path();
}

// Keeps `active` inside the list, or at 0 when it is empty: if it was 2 and two tabs remain, it
// becomes 1.
void EditorApp::clamp_active() { active = tabs.empty() ? 0 : std::min(active, tabs.size() - 1); }

void EditorApp::remove_tab(std::size_t index) {
    // The last tab stays; `perform` turns closing it into quitting.
    if (index >= tabs.size() || tabs.size() < 2) return;
    tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
    clamp_active();
}

void EditorApp::save_tab(std::size_t index) {
    // Saving is blocked while the tab asks about an outside change (a removed file asks where).
    if (index >= tabs.size() || tabs[index].disk_conflict() || tabs[index].changed_elsewhere()) return;
    auto saved = tabs[index].doc.save();
    if (saved) return;
    if (saved.error().kind == pellock::SaveError::Kind::NoPath) {
        // `ask_save_path` works on the active tab, so the tab without a path has to become active
        // first.
        active = index;
        ask_save_path();
    } else {
        fmt::print(stderr, "save failed: {}\n", saved.error().text());
    }
}

void EditorApp::ask_save_path() {
    // Inside a host no dialog opens here; the flag asks the host to choose the name and save.
    if (hosted) {
        save_as_requested = true;
        return;
    }
    if (active >= tabs.size()) return;
    const std::optional<std::filesystem::path>& current = tabs[active].path();
    dialogs::SaveOptions options;
    options.folder = start_folder(current);
    if (current) {
        if (auto name = base::file_name(*current)) options.file_name = base::display(*name);
    }
    // A cancelled dialog gives no path, and nothing is written.
    if (auto chosen = dialogs::save_file(options)) (void)tabs[active].save_to(*chosen, store());
}

void EditorApp::perform(EditorAction action) {
    switch (action) {
    case EditorAction::NewTab:
        tabs.emplace_back();
        active = tabs.size() - 1;
        break;
    case EditorAction::OpenFile: {
        const auto folder = active < tabs.size() ? start_folder(tabs[active].path()) : start_folder(std::nullopt);
        std::optional<std::filesystem::path> chosen = dialogs::open_file(folder, {});
        // Three outcomes are kept apart: no value when the dialog was cancelled, an error when the
        // file was refused, or a tab.
        std::optional<std::expected<Tab, std::string>> tab;
        if (chosen) tab = Tab::open_with(*chosen, store());
        if (tab && *tab) {
            open_refusal.reset();
            tabs.push_back(std::move(**tab));
        } else if (tab) {
            refused(tab->error());
        }
        active = tabs.size() - 1;
        break;
    }
    case EditorAction::SaveTab:
        save_tab(active);
        break;
    case EditorAction::SaveTabAs:
        ask_save_path();
        break;
    case EditorAction::ReloadTab:
        if (active >= tabs.size()) break;
        // A modified file in a host is handed over as an open request. Standing alone, or without
        // a file, the editor asks its own question, and an unmodified tab reloads at once.
        if (tabs[active].is_modified() && hosted && tabs[active].path()) {
            open_request = quorlin::files::open_here(*tabs[active].path(), true);
        } else if (tabs[active].is_modified()) {
            pending = Pending{Pending::Kind::ConfirmReload, active};
        } else {
            tabs[active].reload();
        }
        break;
    case EditorAction::CloseTab:
        if (tabs.size() < 2) {
            // Goes through the quit action rather than setting the flag, so unsaved changes are
            // still asked about.
            perform(EditorAction::QuitEditor);
        } else if (tabs[active].is_modified()) {
            pending = Pending{Pending::Kind::ConfirmClose, active};
        } else {
            remove_tab(active);
        }
        break;
    case EditorAction::QuitEditor:
        // Looks at every tab, not just the active one, as quitting closes them all.
        if (is_modified()) {
            pending = Pending{Pending::Kind::ConfirmQuit, 0};
        } else {
            quit_requested = true;
        }
        break;
    }
}

void EditorApp::answer_disk(std::size_t index, DiskChoice choice) {
    // The tab may be gone by the time the answer comes.
    if (index >= tabs.size()) return;
    Tab& tab = tabs[index];
    switch (choice) {
    case DiskChoice::Reload:
        tab.reload();
        break;
    case DiskChoice::Overwrite: {
        // Must come before the save: a tab still asking about the outside change is not written.
        tab.doc.keep_mine();
        auto saved = tab.doc.save();
        // Recorded for a failed save too, with the outcome beside the path.
        if (const auto& path = tab.path()) own_save = pellock::OwnSave{*path, saved.has_value()};
        if (!saved) fmt::print(stderr, "save failed: {}\n", saved.error().text());
        break;
    }
    case DiskChoice::Merge:
        // Merging needs a conflict that still stands. `keep_mine` follows only when `merge_disk`
        // reports success.
        if (tab.disk_conflict() != true) break;
        // The merged text is an unsaved edit over the file's new content, which is seen now.
        if (tab.doc.with_document([](pellock::Document<document::Document>& d) { return d.merge_disk(); }))
            tab.doc.keep_mine();
        break;
    }
}

// Does not test for unsaved changes again. The question holds a tab's index, not the tab, so the
// tabs must keep their places between asking and answering.
void EditorApp::carry_out(const Pending& question) {
    switch (question.kind) {
    case Pending::Kind::ConfirmQuit:
        quit_requested = true;
        break;
    case Pending::Kind::ConfirmClose:
        remove_tab(question.tab);
        break;
    case Pending::Kind::ConfirmReload:
        if (question.tab < tabs.size()) tabs[question.tab].reload();
        break;
    }
}

} // namespace header_editor::editor
