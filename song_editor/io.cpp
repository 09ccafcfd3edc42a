/*
 * Moves songs between the app's tabs and files, URLs and import links, and reports the outcome in
 * the status line. Opening goes through `load_path`, which switches to a tab that already has the
 * file, offers a conversion for old files, or opens a new tab and then its imports. Saving commits
 * the pending undo step first and is refused while an outside change waits for an answer.
 * `app.live` stands for the active tab, so code that walks `app.documents` treats the active index
 * apart. Questions to the user are parked in `pending_confirm` or `pending_upgrade` and taken out
 * when answered.
 */
#include "song_editor/io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "audio/track/upgrade.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "documents/line_ending.h"
#include "documents/project_folders.h"
#include "documents/write_atomic.h"
#include "platform/dialogs/dialogs.h"
#include "platform/http/http.h"
#include "section_format/imports.h"

namespace melvarn::io {

namespace {

const dialogs::Filter track_filter{"Track", {"track"}};

// Absolute, links kept: a save then replaces a linked file in place rather than writing through
// the link to wherever it leads. `same_file` still finds a file open under another name.
std::filesystem::path absolute_path(const std::filesystem::path& path) {
    return pellock::normalised_absolute(path);
}

// A bare file name has no parent, so it gives none rather than an empty path.
std::optional<std::filesystem::path> folder_of(const std::optional<std::filesystem::path>& path) {
    if (path && path->has_parent_path()) return path->parent_path();
    return std::nullopt;
}

std::string live_display(const App& app) { return app.live.path() ? display_path(*app.live.path()) : std::string(); }

std::string save_error_text(const pellock::SaveError& e) {
    // The system's reason is added only for a failed write that carries an error code.
    if (e.kind == pellock::SaveError::Kind::Write && e.io)
        return fmt::format("{} ({})", e.text(), e.io.message());
    return std::string(e.text());
}

// The index of a tab (live or background) whose file is `path`.
std::optional<std::size_t> tab_of_file(const App& app, const std::filesystem::path& path) {
    // The active tab is compared through `app.live`, and its slot in `documents` is skipped below.
    if (app.live.path() && document::same_file(*app.live.path(), path)) return app.active_document;
    for (std::size_t i = 0; i < app.documents.size(); ++i) {
        if (i == app.active_document || !app.documents[i].path()) continue;
        if (document::same_file(*app.documents[i].path(), path)) return i;
    }
    return std::nullopt;
}

void after_reload(App& app) {
    // The selection and the undo steps belong to the content before the reload, so both are
    // dropped.
    app.live.selection = selection::Nothing{};
    app.clear_history();
}

} // namespace

std::string display_path(const std::filesystem::path& path) {
    std::string name = path.filename().native();
    if (!name.empty() && base::is_valid_utf8(name)) return name;
    // A path without a file name, such as "/", or with a name that is not UTF-8 is shown whole,
    // with the unreadable bytes replaced.
    return base::to_utf8_lossy(path.native());
}

std::optional<std::filesystem::path> dialog(const App& app) {
    // The live file's folder comes first, then the folder of the last dialog, then the working
    // directory. If that can't be read either, the result is an empty path rather than none.
    if (auto folder = folder_of(app.live.path())) return folder;
    if (app.dialog_folder) return app.dialog_folder;
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return std::filesystem::path();
    return cwd;
}

// ---- Opening -----------------------------------------------------------------------------------

void load_path(App& app, const std::filesystem::path& requested) {
    std::filesystem::path path = absolute_path(requested);
    // A file that is open in some tab is only switched to, so its text is not read again here;
    // `reload_path` relies on this and reloads by itself.
    if (auto open = tab_of_file(app, path)) {
        app.activate_document(*open);
        app.status = fmt::format("Switched to {}", display_path(app.live.path().value_or(path)));
        return;
    }
    auto bytes = base::read_file(path, sulvane::max_track_bytes);
    if (!bytes) {
        app.status = fmt::format("Open failed: {}", bytes.error());
        return;
    }
    if (!base::is_valid_utf8(*bytes)) {
        app.status = "Open failed: stream did not contain valid UTF-8";
        return;
    }
    auto parsed = sulvane::TrackDocument::parse_with(*bytes, false);
    if (!parsed) {
        app.status = fmt::format("Open failed: {}", parsed.error().message());
        return;
    }
    // With no free lines under its sounds, a document the upgrade converts nothing of is left as
    // parsed, and the open reads the song from it rather than parsing the text again.
    const bool kept_as_parsed = parsed->sections.sounds.lines.empty();
    std::string stem = path.stem().native();
    // The upgrade takes the file's stem as a name, or "song" when the stem is empty or not UTF-8.
    auto upgraded = sulvane::upgrade_pre_0_20(*parsed, !stem.empty() && base::is_valid_utf8(stem) ? stem : "song");
    if (!upgraded) {
        app.status = fmt::format("Open failed: {}", upgraded.error().message());
        return;
    }
    // True means something was converted. Nothing is opened or written yet: the new text waits in
    // `pending_upgrade` for `accept_upgrade` or `leave_upgrade`.
    if (*upgraded) {
        // The converted file is written in the old one's line ending.
        app.pending_upgrade.emplace(path, pellock::with_line_ending(parsed->serialize(), pellock::line_ending_of(*bytes).value_or(pellock::LineEnding::Lf)));
        app.status = fmt::format("{} is from before 0.20 — convert it to open it", display_path(path));
        return;
    }
    // No tab of this tool holds the entry now, so the store takes the text just read rather than
    // an older one left from a closed tab.
    pellock::store::DocHandle handle = app.store().open(path, std::move(*bytes));
    auto state = document::DocumentState::opened(
        std::move(handle), kept_as_parsed ? std::optional(std::move(*parsed)) : std::nullopt);
    if (!state) {
        app.status = fmt::format("Open failed: {}", state.error().to_string());
        return;
    }
    app.open_document(std::move(*state));
    app.clear_history();
    app.fit_view = true;
    const auto& song = app.song();
    // The library shows the first kind the song has, in the order layers, other layers, motifs; an
    // empty song shows Sounds.
    if (!song.layers.empty()) app.library_tab = LibraryTab::Sounds;
    else if (!song.other_layers.empty()) app.library_tab = LibraryTab::Layers;
    else if (!song.motifs.empty()) app.library_tab = LibraryTab::Motifs;
    else app.library_tab = LibraryTab::Sounds;
    app.status = app.load_status(display_path(path));
    // The set lives for this one open and is shared by the whole recursion, so each imported file
    // is handled once.
    std::set<std::filesystem::path> visited;
    open_imports_of(app, app.active_document, visited);
}

void open_dialog(App& app) {
    auto file = dialogs::open_file(dialog(app), {track_filter});
    if (!file) return;
    // The folder is remembered before loading, so the next dialog can start there even if this
    // file fails to open.
    app.dialog_folder = file->parent_path();
    load_path(app, *file);
}

void open_url(App& app, const std::string& url) {
    auto body = http::get(url);
    if (!body) {
        // A body over the size limit counts as a failed read; other errors count as a failed open.
        bool read = body.error().kind == http::Error::Kind::TooLarge;
        app.status = fmt::format("{} failed: {}", read ? "Read" : "Open", body.error().message);
        return;
    }
    if (!base::is_valid_utf8(*body)) {
        app.status = "Read failed: stream did not contain valid UTF-8";
        return;
    }
    // Relative imports resolve against the URL's folder, so they are links too; the document may
    // not make the tool read local files.
    auto base = section_format::imports::nested_base(std::filesystem::path(url));
    auto song = format::parse_resolved(*body, base, true);
    if (!song) {
        app.status = fmt::format("Open failed: {}", song.error().message());
        return;
    }
    auto state = document::DocumentState::from_song(std::move(*song));
    // When the URL yields no folder, the URL itself serves as the base, so the song still counts
    // as coming from a link.
    state.url_base = base ? base : std::optional<std::filesystem::path>(std::filesystem::path(url));
    app.open_document(std::move(state));
    app.clear_history();
    app.fit_view = true;
    app.status = app.load_status(url);
}

void new_song(App& app) {
    app.open_document(document::DocumentState());
    app.clear_history();
    app.status = "New song";
}

std::filesystem::path upgrade_target(const std::filesystem::path& old) {
    std::string stem = old.stem().native();
    if (stem.empty() || !base::is_valid_utf8(stem)) stem = "song";
    // "songs/tune.track" becomes "songs/tune_upgraded.track", in the same folder; an unusable stem
    // gives "song_upgraded.track".
    return old.parent_path() / fmt::format("{}_upgraded.{}", stem, "track");
}

void accept_upgrade(App& app) {
    // The offer is taken out before anything can fail, so after a failure the old file has to be
    // opened again to get a new offer.
    auto pending = std::exchange(app.pending_upgrade, std::nullopt);
    if (!pending) return;
    std::filesystem::path target = upgrade_target(pending->first);
    // The place is checked before the claim below creates a file there.
    if (auto allowed = pellock::check_in_project(target); !allowed) {
        app.status = fmt::format("Conversion failed: {}", allowed.error().message());
        return;
    }
    // The name is claimed exclusively without following links, so neither an existing file nor a
    // planted link is ever written through; the text then replaces the empty claim atomically.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Kept at once, since the calls that build the message may change errno.
        int error = errno;
        if (error == EEXIST) app.status = fmt::format("{} exists already — move it away first", display_path(target));
        else app.status = fmt::format("Conversion failed: {}", std::strerror(error));
        return;
    }
    ::close(fd);
    // If the text can't be written, the empty claim is removed; left behind, it would make the
    // next attempt fail with "exists already".
    if (auto written = pellock::write_atomic(target, pending->second); !written) {
        std::error_code ec;
        std::filesystem::remove(target, ec);
        app.status = fmt::format("Conversion failed: {}", written.error().message());
        return;
    }
    // The converted file is opened from disk like any other, and the old file stays untouched.
    load_path(app, target);
}

void leave_upgrade(App& app) {
    // Nothing was written while the offer stood, so dropping it is enough.
    auto pending = std::exchange(app.pending_upgrade, std::nullopt);
    if (pending) app.status = fmt::format("{} was left as it is", display_path(pending->first));
}

// ---- Saving, reloading, outside changes --------------------------------------------------------

namespace {

using pellock::session::Question;

// While an outside change of the file, or content that no longer reads, waits for the user's
// answer, no save writes over it; nor while the Source text does not parse.
bool refuses_save(App& app) {
    // Source text that does not parse is not what the song holds: writing would drop it.
    if (app.live.source_error) {
        app.status = "Source doesn't parse — fix it or revert it before saving";
        return true;
    }
    const auto& question = app.live.doc.question();
    // A removed file has no outside content that a save could overwrite, so this question does not
    // block.
    if (!question || *question == Question::Removed) return false;
    app.status = "File changed on disk — reload it or overwrite it before saving";
    return true;
}

// What waits for the user in the tab, for the status line.
std::string question_status(const document::DocumentState& tab) {
    // Without a question this falls through to the conflict text; `poll_watcher` calls it right
    // after one was raised.
    switch (tab.doc.question().value_or(Question::Conflict)) {
    case Question::Unreadable:
        return fmt::format("{} changed on disk and no longer reads: {}", tab.title(),
                           tab.doc.refusal().value_or("it cannot be read"));
    case Question::Removed:
        return fmt::format("{} was removed — save it under a new name to keep it", tab.title());
    case Question::Conflict: break;
    }
    return "File changed on disk while you have unsaved changes — resolve it";
}

} // namespace

void save_current(App& app) {
    if (refuses_save(app)) return;
    // The step the save records keeps the view, as a frame's does.
    app.commit_undo_frame(false);
    auto saved = app.live.doc.save();
    if (!saved) {
        // A song without a file goes on to save-as. If the save itself came upon an outside
        // change, `refuses_save` is called for its status text and its result is ignored.
        if (saved.error().kind == pellock::SaveError::Kind::NoPath) save_as_current(app);
        else if (app.live.asking()) refuses_save(app);
        else app.status = fmt::format("Save failed: {}", save_error_text(saved.error()));
        return;
    }
    app.status = fmt::format("Saved {}", live_display(app));
}

void save_as_current(App& app) {
    // When hosted, only a request flag is set here and no dialog opens.
    if (app.hosted) {
        app.save_as_requested = true;
        return;
    }
    std::string name = app.live.path() ? document::title_of(app.live.path()) : "untitled";
    if (name == "untitled") name = fmt::format("untitled.{}", "track");
    dialogs::SaveOptions options{dialog(app), name, track_filter};
    auto target = dialogs::save_file(options);
    if (!target) return;
    // Only a missing extension is filled in: "tune" becomes "tune.track", while "tune.txt" stays.
    if (!target->has_extension()) target->replace_extension("track");
    app.dialog_folder = target->parent_path();
    save_to(app, *target);
}

bool save_to(App& app, const std::filesystem::path& target) {
    // The workspace's save comes here with the document's own path.
    const auto own = app.live.doc.save_path();
    // An open question stops a save over the document's own file. A save to another path can't
    // overwrite that outside change, so it goes on.
    if (own && base::paths_equal(*own, target) && refuses_save(app)) return false;
    app.commit_undo_frame(false);
    // The save may raise the question itself. `refuses_save` then sets the status, and the plain
    // failure text is used only when it has nothing to report.
    if (auto saved = app.handle_save_as(target); !saved) {
        // A change on disk that no poll saw yet is asked about now.
        if (!refuses_save(app)) app.status = fmt::format("Save failed: {}", save_error_text(saved.error()));
        return false;
    }
    app.status = fmt::format("Saved {}", display_path(target));
    return true;
}

namespace {

const document::DocumentState& tab(const App& app, std::size_t index) {
    // The active tab's current state is in `app.live`, so its slot is not read.
    return index == app.active_document ? app.live : app.documents[index];
}

} // namespace

std::vector<pellock::Unsaved> unsaved(const App& app) {
    std::vector<pellock::Unsaved> out;
    // With no entries in `documents` the live song still counts as one tab.
    const std::size_t tabs = std::max<std::size_t>(app.documents.size(), 1);
    for (std::size_t i = 0; i < tabs; ++i) {
        const document::DocumentState& state = i < app.documents.size() ? tab(app, i) : app.live;
        if (state.is_modified()) out.push_back({state.title(), state.doc.save_path()});
    }
    return out;
}

pellock::SavedFiles save_unsaved(App& app) {
    pellock::SavedFiles out;
    const std::size_t shown = app.active_document;
    std::optional<std::size_t> asking;
    // The second condition runs the loop once for the live song when `documents` is empty.
    for (std::size_t i = 0; i < app.documents.size() || (i == 0 && app.documents.empty()); ++i) {
        // Songs without a file are passed over and do not show up in the result, as there is no
        // path to write them to.
        if (!tab(app, i).is_modified() || !tab(app, i).doc.save_path()) continue;
        // `save_to` works on the live tab, so each tab is brought up before it is saved.
        app.activate_document(i);
        // A copy, because the path is still needed after the save has worked on the document.
        const std::filesystem::path target = *app.live.doc.save_path();
        // A background tab has not polled its file: the save checks it and asks rather than
        // writing over an outside change.
        const bool saved = save_to(app, target);
        if (!saved && app.live.asking() && !asking) asking = i;
        out.emplace_back(target, saved);
    }
    // Ends on the first tab whose save raised a question, so the user sees what to answer;
    // otherwise the tab shown before comes back.
    app.activate_document(asking.value_or(shown));
    return out;
}

void reload_current(App& app) {
    if (!app.live.path()) {
        app.status = "No file to reload";
        return;
    }
    auto reloaded = app.live.doc.with_document([](pellock::Document<format::Track>& d) { return d.reload(); });
    if (!reloaded) {
        // A parse error is reported in its own words, other failures by their general text.
        const auto* parse = reloaded.error().parse_error();
        app.status = fmt::format("Reload failed: {}", parse ? parse->to_string() : std::string(reloaded.error().text()));
        return;
    }
    after_reload(app);
    app.status = fmt::format("Reloaded {}", live_display(app));
}

void open_or_ask(App& app) {
    // An unmodified song goes straight to the dialog. With unsaved changes, a hosted app passes
    // the chosen file on as a request, and a standalone one asks first and opens the dialog from
    // `answer_confirm`.
    if (!app.live.is_modified()) {
        open_dialog(app);
    } else if (app.hosted) {
        auto file = dialogs::open_file(dialog(app), {track_filter});
        if (!file) return;
        app.dialog_folder = file->parent_path();
        app.open_request = quorlin::files::open_here(*file);
    } else {
        app.pending_confirm = PendingConfirm{PendingConfirm::Kind::Open, app.active_document};
    }
}

void reload_or_ask(App& app) {
    // A modified song without a file also goes to `reload_current`, which then just says there is
    // nothing to reload, so no question is asked in vain.
    if (!app.live.is_modified() || !app.live.path())
        reload_current(app);
    else if (app.hosted)
        app.open_request = quorlin::files::open_here(*app.live.path(), true);
    else
        app.pending_confirm = PendingConfirm{PendingConfirm::Kind::Reload, app.active_document};
}

void reload_path(App& app, const std::filesystem::path& path) {
    // For a file that is already open this only switches tabs, so the reload below is what brings
    // in the new content.
    load_path(app, path);
    // An open that failed left another tab live.
    if (app.live.path() && document::same_file(*app.live.path(), absolute_path(path))) reload_current(app);
}

void poll_watcher(App& app) {
    using pellock::session::Polled;
    // Read before the poll, which may raise the question; comparing the two keeps a standing
    // question from being announced each time.
    const bool was_asking = app.live.asking();
    switch (app.live.doc.poll()) {
    case Polled::Reloaded:
        // The selection and history go with the old content, and an error about the old Source
        // text no longer applies.
        after_reload(app);
        app.live.source_error.reset();
        app.status = fmt::format("Reloaded {}", live_display(app));
        break;
    case Polled::Asked:
        // Announced once; the question stays until it is answered.
        if (!was_asking) app.status = question_status(app.live);
        break;
    case Polled::Followed:
    case Polled::Nothing: break;
    }
    // Background tabs are polled too, but their titles are collected so that many changes make one
    // message.
    std::vector<std::string> reloaded, asked;
    for (std::size_t i = 0; i < app.documents.size(); ++i) {
        if (i == app.active_document) continue;
        auto& tab = app.documents[i];
        const bool was = tab.asking();
        auto result = tab.doc.poll();
        if (result == Polled::Reloaded) {
            tab.source_error.reset();
            tab.selection = selection::Nothing{};
            reloaded.push_back(tab.title());
        } else if (result == Polled::Asked && !was) {
            asked.push_back(tab.title());
        }
    }
    // Tabs that need an answer take precedence over quiet reloads. Either message replaces what
    // the live tab's poll put in the status line.
    if (!asked.empty())
        app.status = fmt::format("{} changed on disk with unsaved edits — switch to that tab to resolve it",
                                 fmt::join(asked, ", "));
    else if (!reloaded.empty())
        app.status = fmt::format("Reloaded {} in the background", fmt::join(reloaded, ", "));
}

void reload_conflict(App& app) {
    // Asked before `take_outside`, which may change the state this depends on; it picks the reason
    // shown on failure.
    const bool shared = app.live.doc.taking_entry();
    if (!app.live.doc.take_outside()) {
        std::string reason = shared ? "the shared text does not parse"
                                    : app.live.doc.refusal().value_or(app.live.path() ? "could not read file" : "no file");
        app.status = fmt::format("Reload failed: {}", reason);
        return;
    }
    app.live.selection = selection::Nothing{};
    app.clamp_selection();
    app.clear_history();
    app.status = fmt::format("Reloaded {} from disk", live_display(app));
}

void overwrite_conflict(App& app) {
    // The question is answered in favour of the song in memory before saving, since a save while
    // it stands is refused.
    app.live.doc.keep_mine();
    app.commit_undo_frame(false);
    auto saved = app.live.doc.save();
    if (!saved) {
        if (saved.error().kind == pellock::SaveError::Kind::NoPath) save_as_current(app);
        else app.status = fmt::format("Save failed: {}", save_error_text(saved.error()));
        return;
    }
    app.status = fmt::format("Overwrote {} with your version", live_display(app));
}

void answer_confirm(App& app, ConfirmAnswer answer) {
    // Taking the question out first means it is answered once; Cancel drops it and changes nothing
    // else.
    auto pending = std::exchange(app.pending_confirm, std::nullopt);
    if (!pending || answer == ConfirmAnswer::Cancel) return;
    // `save_current` returns nothing and may end in a cancelled or merely requested save-as, so
    // success is judged by whether changes remain.
    auto save_then = [&] {
        save_current(app);
        return !app.live.is_modified();
    };
    using Kind = PendingConfirm::Kind;
    switch (pending->kind) {
    case Kind::Open:
        // The comma expression discards the changes and yields true, so the dialog opens after a
        // discard or a completed save, but not after a failed one.
        if (answer == ConfirmAnswer::Save ? save_then() : (app.discard_live(), true)) open_dialog(app);
        break;
    case Kind::Reload:
        if (answer == ConfirmAnswer::Save ? save_then() : (app.discard_live(), true)) reload_current(app);
        break;
    case Kind::Quit:
        // Discard confirms the close for all tabs. After a save only the close is requested, so
        // `hold_close` asks again if another tab still has changes.
        if (answer == ConfirmAnswer::Discard) {
            app.close_confirmed = true;
            app.window_close_requested = true;
        } else if (save_then()) {
            app.window_close_requested = true;
        }
        break;
    case Kind::CloseTab:
        if (answer == ConfirmAnswer::Discard) {
            app.close_document(pending->index);
        } else {
            // `save_current` saves the live tab, so the tab to close is activated first. It stays
            // open if the save leaves changes behind.
            app.activate_document(pending->index);
            if (save_then()) app.close_document(pending->index);
        }
        break;
    }
}

// True means the window must stay open. A question about quitting that is already up is left
// alone, while one of another kind is replaced.
bool hold_close(App& app) {
    if (app.close_confirmed) return false;
    bool modified = app.live.is_modified();
    for (std::size_t i = 0; i < app.documents.size() && !modified; ++i)
        if (i != app.active_document && app.documents[i].is_modified()) modified = true;
    if (!modified) return false;
    if (!app.pending_confirm || app.pending_confirm->kind != PendingConfirm::Kind::Quit)
        app.pending_confirm = PendingConfirm{PendingConfirm::Kind::Quit, 0};
    return true;
}

// ---- Import links ------------------------------------------------------------------------------

std::optional<std::filesystem::path> pathdiff_relative(const std::filesystem::path& target,
                                                       const std::filesystem::path& base) {
    std::error_code et, eb;
    // Resolves links and needs both paths to exist; if either fails there is no relative path, and
    // the caller keeps the path it had.
    auto t = std::filesystem::canonical(target, et);
    auto b = std::filesystem::canonical(base, eb);
    if (et || eb) return std::nullopt;
    auto ti = t.begin(), bi = b.begin();
    while (ti != t.end() && bi != b.end() && *ti == *bi) ++ti, ++bi;
    std::filesystem::path out;
    // Each folder left in the base costs one "..". From /a/c to /a/b/x.track the shared part is
    // /a, which gives ../b/x.track.
    for (; bi != b.end(); ++bi) out /= "..";
    for (; ti != t.end(); ++ti) out /= *ti;
    // Both paths are the same place, and an empty import path would be of no use.
    if (out.empty()) return std::nullopt;
    return out;
}

void add_import_path(App& app, const std::filesystem::path& path) {
    // The path stays as given when the song has no folder yet or no relative path can be formed.
    std::filesystem::path chosen = path;
    if (auto folder = folder_of(app.live.path()))
        if (auto relative = pathdiff_relative(path, *folder)) chosen = *relative;
    app.add_import(base::to_utf8_lossy(chosen.native()));
}

void add_import_dialog(App& app) {
    auto file = dialogs::open_file(dialog(app), {track_filter});
    if (!file) return;
    app.dialog_folder = file->parent_path();
    add_import_path(app, *file);
}

void add_import_link(App& app, const std::string& url) {
    // The link is not added to the live song: a one-line document is parsed and opened in a tab of
    // its own. If the link can't be resolved, the parse error is shown and no tab opens.
    std::string text = fmt::format("@import {}\n", url);
    auto song = format::parse_resolved(text, std::nullopt);
    if (!song) {
        app.status = fmt::format("Import failed: {}", song.error().message());
        return;
    }
    app.open_document(document::DocumentState::from_song(std::move(*song)));
    app.clear_history();
    app.fit_view = true;
    app.status = fmt::format("New song importing {}", url);
}

void activate_import(App& app, const std::string& import_path) {
    if (section_format::imports::is_url(import_path)) return;
    // Relative paths count from the live file's folder, the same way `open_imports_of` resolves
    // them, so the tab opened there is found again.
    auto resolved =
        absolute_path(section_format::imports::resolve_import_path(folder_of(app.live.path()), import_path));
    if (auto open = tab_of_file(app, resolved)) {
        app.activate_document(*open);
        return;
    }
    load_path(app, resolved);
}

void open_imports_of(App& app, std::size_t tab, std::set<std::filesystem::path>& visited) {
    const document::DocumentState* state = tab == app.active_document ? &app.live
                                           : tab < app.documents.size() ? &app.documents[tab]
                                                                         : nullptr;
    if (!state) return;
    std::vector<std::string> paths;
    // The paths are copied out, and the folder below too, because opening and activating tabs
    // changes `app.live` and `documents`, which `state` points into.
    for (const auto& i : state->song().imports) paths.push_back(i.path);
    auto base = folder_of(state->path());
    for (const auto& text : paths) {
        if (section_format::imports::is_url(text)) continue;
        auto resolved = absolute_path(section_format::imports::resolve_import_path(base, text));
        // This ends import cycles. If A imports B and B imports A, A is entered once more through
        // its open tab, finds B already visited and stops.
        if (!visited.insert(resolved).second) continue;
        if (auto open = tab_of_file(app, resolved)) {
            // A file that is already open gets no second tab, but its own imports are still
            // followed.
            open_imports_of(app, *open, visited);
            continue;
        }
        auto bytes = base::read_file(resolved, sulvane::max_track_bytes);
        // An import that can't be read or opened is skipped without a message, so the rest still
        // open.
        if (!bytes) continue;
        auto handle = app.store().open(resolved, std::move(*bytes));
        auto opened = document::DocumentState::opened(std::move(handle));
        if (!opened) continue;
        opened->opened_for_import = true;
        // Opening makes the new tab active. Its index is noted for the recursion, then the user's
        // tab is brought back.
        std::size_t remembered = app.active_document;
        app.open_document(std::move(*opened));
        std::size_t added = app.active_document;
        app.activate_document(remembered);
        open_imports_of(app, added, visited);
    }
}

std::vector<imports::ImportUsage> compute_import_usage(App& app) {
    const auto& song = app.song();
    std::vector<imports::ImportUsage> out;
    if (song.imports.empty()) return out;
    // Works from the serialized text: for each import the song is parsed again without that
    // import's line, and the names that vanish are the ones it provides. This costs one parse per
    // import.
    const std::string text = app.live.doc.value().store();
    auto base = folder_of(app.live.path());
    using Name = imports::Name;
    // What the song refers to: tunings and sounds from its layers and motif instances, the motifs
    // placed, and waves from the harmonics of its sounds.
    std::set<Name> used;
    for (const auto& layer : song.layers) {
        if (layer.parts().tuning) used.insert({Name::Kind::Tuning, *layer.parts().tuning});
        for (const auto& note : layer.notes) used.insert({Name::Kind::Sound, note.sound});
        for (const auto& p : layer.motif_instances) {
            used.insert({Name::Kind::Motif, p.name});
            used.insert({Name::Kind::Sound, p.sound});
            if (p.tuning) used.insert({Name::Kind::Tuning, *p.tuning});
        }
    }
    for (const auto& [name, sound] : song.sounds)
        for (const auto& h : sound.harmonics) used.insert({Name::Kind::Wave, h.wave});
    std::set<Name> all = imports::provided_names(song);
    std::vector<std::string> lines;
    // Running up to and including the size keeps an empty last line, so "a\n" gives "a" and "" and
    // joins back to the same text.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    for (std::size_t j = 0; j < song.imports.size(); ++j) {
        imports::ImportUsage usage{song.imports[j].path, {}, {}};
        std::size_t seen = 0;
        std::optional<std::size_t> at;
        // Import j is matched to the j-th line starting with "@import ", so the list and the text
        // must have the same order. The count rises only on such lines.
        for (std::size_t k = 0; k < lines.size() && !at; ++k) {
            std::string_view l = lines[k];
            // For a blank line the search finds nothing and returns a huge value; the minimum
            // turns that into removing the whole line.
            l.remove_prefix(std::min(l.find_first_not_of(" \t"), l.size()));
            if (l.starts_with("@import ") && seen++ == j) at = k;
        }
        if (at) {
            std::string without;
            bool first = true;
            for (std::size_t k = 0; k < lines.size(); ++k) {
                if (k == *at) continue;
                if (!first) without += '\n';
                without += lines[k];
                first = false;
            }
            // If the song doesn't parse without this line, both lists stay empty.
            if (auto parsed = format::parse_resolved(without, base)) {
                auto rest = imports::provided_names(*parsed);
                // A name that another import still provides is also in `rest`, so it is not
                // credited to this one.
                for (const auto& name : all)
                    if (!rest.contains(name)) usage.provided.push_back(name);
                for (const auto& name : usage.provided)
                    if (used.contains(name)) usage.used.push_back(name);
            }
        }
        // Added even when the line was not found, so entry j of the result belongs to import j.
        out.push_back(std::move(usage));
    }
    return out;
}

} // namespace melvarn::io
