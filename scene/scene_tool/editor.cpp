/*
 * Keeps two things in step: the record on show in loaded, and the document in session, which holds
 * the undo steps. A structural edit copies the session's document, changes the copy, builds it
 * with build_root, adopts the result and only then writes loaded.root back with root_changed.
 * Undo, redo and changes from outside go the other way, from the session to a new build. Opening
 * runs at once or, for large files, in a worker whose result poll_open collects. An open or a
 * structural edit whose build fails leaves the shown record in place and tells why in status.
 */
#include "scene/scene_tool/editor.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/files.h"
#include "base/paths.h"
#include "mesh/unity.h"
#include "platform/dialogs/dialogs.h"
#include "scene/scene_editor/document.h"
#include "scene/scene_editor/scene.h"

namespace scene_editor {

namespace {

bool is_unity(const fs::path& path) {
    auto ext = path.extension();
    return ext == ".unity" || ext == ".prefab";
}

// Only these six ASCII characters count as space, so the bytes of UTF-8 names are left whole. A
// text of spaces alone comes back empty, which rename turns down.
std::string trimmed(std::string_view s) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::optional<fs::path> parent_folder(const std::optional<fs::path>& file) {
    if (!file || !file->has_parent_path()) return std::nullopt;
    return file->parent_path();
}

// The native open dialog over the files the tool opens.
std::optional<fs::path> choose_scene(const std::optional<fs::path>& folder) {
    return dialogs::open_file(folder, {{"scene", {"mesh", "unity", "prefab"}}, {"game-mesh", {"mesh"}}});
}

// A document of its own, in no store and watching no file.
SceneSession unshared(const game_mesh::Document& root, std::optional<fs::path> path = std::nullopt) {
    pellock::Document<scene_document::SceneDocument> doc(scene_document::SceneDocument{root});
    doc.path = std::move(path);
    return SceneSession(std::move(doc));
}

} // namespace

// session is built from loaded.root, so loaded must be declared before session in the class:
// members are initialised in that order, whatever this list says.
SceneEditor::SceneEditor(std::optional<GpuTarget> target)
    : settings(settings::load()), session(unshared(loaded.root)),
      schema(header_editor::schema::Schema::for_extension("mesh")) {
    picture.gpu = std::move(target);
}

SceneEditor::~SceneEditor() = default;

bool SceneEditor::handles(const fs::path& path) {
    auto ext = path.extension();
    return ext == ".mesh" || ext == ".unity" || ext == ".prefab";
}

std::expected<Loaded, std::string> SceneEditor::build(const fs::path& path, std::string_view text) {
    return scene_editor::build(path, text, settings, decoded_textures, &loaded);
}

// Tries the rebuild from the shown record first and falls back to a full build from the document's
// text, whose error is the one callers see. file() must hold a path, so the callers here check it
// beforehand.
std::expected<Loaded, std::string> SceneEditor::build_root(const game_mesh::Document& root) {
    if (auto made = scene_editor::rebuild(*file(), root, settings, decoded_textures, loaded))
        return std::move(*made);
    return build(*file(), root.to_text());
}

// Overwrites status in every case, clearing it when there is nothing to tell, so a message of the
// caller's own has to be set afterwards. With imports a and b missing and one note n, it reads
// "Imported nothing for a, b — no file of that name beside the scene; n".
void SceneEditor::missing_import_status() {
    // What the load read leniently is said too, as a geometry file's skipped header line.
    std::string notes;
    if (loaded.scene)
        for (const auto& n : loaded.scene->notes) notes += (notes.empty() ? "" : "; ") + n;
    if (loaded.missing_imports.empty()) {
        if (notes.empty()) status.reset();
        else status = std::move(notes);
        return;
    }
    std::string names;
    for (const auto& n : loaded.missing_imports) {
        if (!names.empty()) names += ", ";
        names += n;
    }
    status = fmt::format("Imported nothing for {} — no file of that name beside the scene", names);
    if (!notes.empty()) *status += "; " + notes;
}

void SceneEditor::open(const fs::path& path) {
    // A later open replaces one under way.
    opening.reset();
    if (is_unity(path)) {
        auto converted = game_mesh::Document::from_unity_file(path);
        if (!converted) {
            status = fmt::format("Failed to load {}: {}", path.string(), converted.error().to_string());
            return;
        }
        open_text(path, converted->to_text());
        return;
    }
    std::error_code size_error;
    if (const auto size = fs::file_size(path, size_error); !size_error && size >= worker_open_bytes) {
        start_open(path, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt);
        return;
    }
    auto bytes = base::read_file(path);
    if (!bytes) {
        status = fmt::format("Failed to load {}: {}", path.string(), bytes.error());
        return;
    }
    // Checked before the text can reach the store or a build.
    if (auto bad = scene_document::utf8_error(*bytes)) {
        status = fmt::format("Failed to load {}: {}", path.string(), *bad);
        return;
    }
    open_text(path, *bytes);
}

// The first round of an open passes the path alone. A further round, started by finish_open,
// passes the bytes already read, the text to show instead, and the store entry with the version
// that text had.
void SceneEditor::start_open(const fs::path& path, std::optional<std::string> bytes, std::optional<std::string> shown,
                             std::optional<pellock::store::DocHandle> entry, std::uint64_t version,
                             std::optional<std::string> focus) {
    // Only values cross to the worker: the texts and copies of the settings and the decoded images.
    auto work = [path, bytes = std::move(bytes), shown = std::move(shown), settings = settings,
                 textures = decoded_textures]() mutable {
        return open_scene(path, std::move(bytes), std::move(shown), settings, std::move(textures));
    };
    // entry and version stay here rather than crossing to the worker; finish_open compares the
    // entry with the text the worker built from.
    opening = Opening{path, decltype(Opening::worker)::start(std::move(work)), std::move(entry), version,
                      std::move(focus)};
    status = fmt::format("Opening {}…", path.string());
}

void SceneEditor::poll_open() {
    if (opening && opening->worker.ready()) finish_open();
}

void SceneEditor::finish_open() {
    if (!opening) return;
    Opening done = std::move(*opening);
    // Emptied before the result is used: start_open below may fill it again, and focus_object
    // would only store the name while an opening is set.
    opening.reset();
    auto opened = done.worker.take();
    const fs::path& path = done.path;
    if (!opened) {
        status = fmt::format("Failed to load {}: {}", path.string(), opened.error());
        return;
    }
    // Images already decoded are kept and new ones added. This comes before the text is compared,
    // so a second round is handed them too.
    for (auto& [image, texture] : opened->textures) decoded_textures.try_emplace(image, std::move(texture));
    const fs::path normal = base::normalised_absolute(path);
    // The shown file opened again takes the file's text, over edits the user chose to drop; any
    // other file shows another pane's unsaved text of it, read again when it is not what was read.
    const bool again = session.handle() && base::paths_equal(session.handle()->path(), normal);
    pellock::store::DocHandle entry = again        ? store_->write(path, opened->bytes)
                                      : done.entry ? std::move(*done.entry)
                                                   : store_->open(path, opened->bytes);
    // A version from an earlier round belongs to the text that round read, so it is kept; an entry
    // just written or opened gives its current one.
    std::uint64_t version = again || !done.entry ? entry.version() : done.version;
    // The build counts only if the entry still holds the text it was made from. Say the file holds
    // A and another pane has unsaved B: the first round built A, the entry holds B, so a second
    // round builds B, with the bytes of A passed along. A text that changes during a round causes
    // one more.
    if (!entry.holds(opened->shown ? *opened->shown : opened->bytes)) {
        version = entry.version();
        std::string text = entry.read();
        start_open(path, std::move(opened->bytes), std::move(text), std::move(entry), version, std::move(done.focus));
        return;
    }
    schema = header_editor::schema::Schema::for_file(path);
    preview.chosen.reset();
    preview.time = 0;
    preview.playing = false;
    preview.deformed.reset();
    loaded = std::move(opened->loaded);
    // The document rests on the file's bytes already (open_scene).
    session = SceneSession::opened_resting(std::move(entry), version, std::move(opened->document));
    missing_import_status();
    // Last, because it looks the name up in the new record; a name that is not there is let go in
    // silence.
    if (done.focus) (void)focus_object(*done.focus);
}

void SceneEditor::relocated(const pellock::store::Relocation& change) {
    if (session.handle() || !file()) return;
    if (auto to = pellock::store::relocated_path(*file(), change)) session.relocate(std::move(*to));
}

// Builds into locals and replaces the members together at the end, so a text that does not build
// leaves the shown scene as it was.
void SceneEditor::open_text(const fs::path& path, const std::string& text) {
    auto next_schema = header_editor::schema::Schema::for_file(path);
    const fs::path normal = base::normalised_absolute(path);
    // The shown file opened again takes the file's text, over edits the user chose to drop.
    const bool again =
        !is_unity(path) && session.handle() && base::paths_equal(session.handle()->path(), normal);
    std::optional<SceneSession> next;
    std::string shown = text;
    if (!is_unity(path) && !again) {
        // Another pane's unsaved text of the file is what the scene shows.
        auto opened = SceneSession::open(*store_, path, text);
        if (!opened) {
            status = fmt::format("Failed to load {}: {}", path.string(), opened.error());
            return;
        }
        shown = opened->handle()->read();
        next = std::move(*opened);
    }
    auto built = build(next ? *next->path() : normal, shown);
    if (!built) {
        if (is_unity(path)) {
            status = document::conversion_failure(path, built.error(), text);
        } else {
            status = fmt::format("Failed to load {}: {}", path.string(), built.error());
        }
        return;
    }
    if (again) {
        // Written only now that the file's text has built: a file that cannot be shown must not
        // take the place of the unsaved edits. The session is opened after the write, so that it
        // starts from the new text.
        store_->write(path, text);
        auto opened = SceneSession::open(*store_, path, text);
        if (!opened) {
            status = fmt::format("Failed to load {}: {}", path.string(), opened.error());
            return;
        }
        next = std::move(*opened);
    }
    // The converted text of a Unity file is not the file's: neither shared nor watched, and saved
    // only under a new path.
    if (!next) next = unshared(built->root, path);
    schema = std::move(next_schema);
    preview.chosen.reset();
    preview.time = 0;
    preview.playing = false;
    preview.deformed.reset();
    // Moves out of built, so the unshared session above has to take its root first.
    loaded = std::move(*built);
    session = std::move(*next);
    missing_import_status();
}

// Returns true only when the file was written, which save_as waits for before it opens the new
// path. When the folder changes, the references are rebased in the session first, and that change
// is taken back if the writing fails.
bool SceneEditor::save(const fs::path& path) {
    // Every save ends here, the workspace's keys included: `.mesh` text must never replace a
    // Unity file.
    if (is_unity(path)) {
        status =
            fmt::format("{} was imported from Unity — use Save As to give it a .mesh path", path.string());
        return false;
    }
    // The references are written for the file's folder, so a save into another one rewrites them
    // (and the record shows them so).
    std::optional<game_mesh::Document> saved_before;
    std::vector<std::string> kept;
    if (file()) {
        const fs::path from = base::normalised_absolute(*file()).parent_path();
        const fs::path to = base::normalised_absolute(path).parent_path();
        if (!base::paths_equal(from, to)) {
            game_mesh::Document value = session.value().document;
            auto rebased = document::rebase_references(value, from, to, settings.folders);
            // Taken even when nothing was rewritten, so the user learns which references stayed as
            // they were.
            kept = std::move(rebased.kept);
            if (rebased.changed) {
                saved_before = session.value().document;
                session.change([&](scene_document::SceneDocument& d) { d.document = std::move(value); });
                // loaded.root has to follow, because root_changed writes it over the session's
                // document and would bring the old references back.
                loaded.root = session.value().document;
            }
        }
    }
    // A save to the file itself waits while the session asks; it also asks about an outside
    // change its poll has not seen yet.
    if (auto written = session.save_as(path, store_); !written) {
        // Back as it was: an edit that restores the last step makes no step.
        if (saved_before) {
            session.edit([&](scene_document::SceneDocument& d) { d.document = std::move(*saved_before); });
            loaded.root = session.value().document;
        }
        if (written.error().kind == pellock::SaveError::Kind::Conflict) {
            asked();
        } else {
            status = fmt::format("Failed to save {}: {}", path.string(), written.error().text());
        }
        return false;
    }
    if (kept.empty()) {
        status = fmt::format("Saved {}", path.string());
    } else {
        std::string names;
        for (const std::string& k : kept) names += (names.empty() ? "" : ", ") + k;
        status = fmt::format("Saved {} — kept as written, naming no file from the old folder: {}", path.string(),
                             names);
    }
    return true;
}

void SceneEditor::save_current() {
    if (!file()) return;
    // A removed file is saved where the user chooses.
    if (!save_path()) {
        save_as();
        return;
    }
    (void)save(*save_path());
}

// The order matters: keep_mine settles the question first, as a save to the file waits while the
// session asks; then the shown root goes into the session, and only then is it written.
void SceneEditor::overwrite_disk() {
    session.keep_mine();
    // The shown scene is the user's version, also where the file's could not be shown.
    root_changed(true);
    save_current();
}

void SceneEditor::save_as() {
    // Only a request is left for the host, so the scene has no new path yet when this returns.
    if (host.save_as) {
        host.save_as_requested = true;
        return;
    }
    dialogs::SaveOptions options;
    options.filter = dialogs::Filter{"game-mesh", {"mesh"}};
    options.file_name = "untitled.mesh";
    options.folder = parent_folder(file());
    auto chosen = dialogs::save_file(options);
    if (!chosen) return;
    // A typed level becomes level.mesh, while level.unity keeps its extension and is turned down
    // by save.
    if (!chosen->has_extension()) chosen->replace_extension("mesh");
    if (save(*chosen)) open(*chosen);
}

// Brings the record up to a value the session has already taken, so it makes no edit of its own.
// The words open the status line, as in "Reloaded level.mesh".
void SceneEditor::adopt_document(std::string_view words) {
    if (!file()) return;
    auto built = build(*file(), session.value().store());
    if (!built) {
        status = fmt::format("Failed to load {}: {}", file()->string(), built.error());
        // The value is not shown, so no save may write the shown scene over it unasked.
        session.refuse(built.error());
        return;
    }
    // The build comes with a camera of its own; the view must not jump when only the content
    // changed.
    camera::Camera kept = loaded.camera;
    loaded = std::move(*built);
    loaded.camera = kept;
    status = fmt::format("{} {}", words, file()->string());
}

// Puts the session's open question into words and settles nothing; the answers come through
// overwrite_disk, reload_from_disk, merge_from_disk or a save under a new name.
void SceneEditor::asked() {
    using pellock::session::Question;
    if (!session.question()) return;
    switch (*session.question()) {
    case Question::Conflict:
        status = "File changed on disk while you have unsaved changes — resolve it";
        break;
    case Question::Unreadable:
        status = fmt::format("Failed to load {}: {}", file() ? file()->string() : session.name(),
                             session.refusal().value_or(""));
        break;
    case Question::Removed:
        status = fmt::format("{} was removed — save the scene under a new name to keep it", session.name());
        break;
    }
}

void SceneEditor::execute(const Pending& action) {
    switch (action.action) {
    case PendingAction::New:
        // Otherwise poll_open would later put the file under way in place of the new, empty scene.
        opening.reset();
        loaded = Loaded::empty();
        session = unshared(loaded.root);
        status.reset();
        break;
    case PendingAction::OpenDialog:
        if (auto chosen = choose_scene(parent_folder(file()))) open(*chosen);
        break;
    case PendingAction::Open:
        if (action.path) open(*action.path);
        break;
    case PendingAction::Reload:
        if (file()) open(fs::path(*file()));
        break;
    }
}

// Has three outcomes: with no unsaved edits the action runs at once; without a host that saves, it
// waits in pending; with one, the request is handed to the host.
void SceneEditor::ask_before(Pending action) {
    if (!is_modified()) {
        execute(action);
        return;
    }
    if (!host.save_as) {
        pending = std::move(action);
        return;
    }
    if (action.action == PendingAction::New) {
        host.new_requested = true;
        return;
    }
    // The workspace asks (save, discard, cancel) and then opens the file into this tool.
    if (action.action == PendingAction::OpenDialog) {
        // The host's request carries a path, so the dialog comes before the question here.
        // Cancelled, it leaves path empty and nothing is requested.
        action.path = choose_scene(parent_folder(file()));
    } else if (action.action == PendingAction::Reload) {
        action.path = file();
    }
    if (action.path)
        host.open_request = quorlin::files::open_here(*action.path, action.action == PendingAction::Reload);
}

void SceneEditor::run(Command command) {
    // While a file opens only another load may start: the shown document is about to go.
    if (opening && command != Command::New && command != Command::Open && command != Command::Reload) return;
    switch (command) {
    case Command::New:
        ask_before({PendingAction::New, {}});
        break;
    case Command::Open:
        ask_before({PendingAction::OpenDialog, {}});
        break;
    case Command::Reload:
        ask_before({PendingAction::Reload, {}});
        break;
    case Command::Save: save_current(); break;
    case Command::SaveAs: save_as(); break;
    case Command::Undo: undo(); break;
    case Command::Redo: redo(); break;
    case Command::Duplicate: duplicate_selected(); break;
    case Command::FrameSelection: frame_selected(); break;
    // The new object becomes a sibling right behind the last one in the selection: with Lamp under
    // Room selected, Empty gets Room as its parent and follows Lamp. With no selection it has no
    // parent and goes to the front.
    case Command::AddObject: {
        if (loaded.selection.empty()) {
            insert_object(std::nullopt, std::nullopt);
        } else {
            std::size_t last = loaded.selection.back();
            std::optional<std::string> parent;
            if (auto p = loaded.parents[last]) parent = loaded.names()[*p];
            insert_object(parent, loaded.names()[last]);
        }
        break;
    }
    case Command::Delete: delete_selected(); break;
    case Command::Dissolve: dissolve_selected(); break;
    case Command::ClearSelection: loaded.selection.clear(); break;
    case Command::FocusFilter: break; // the hierarchy pane gives its field the keyboard
    }
}

// The session already holds the earlier document after its undo, so only the record is built
// again; going through root_changed would write an edit over the step just undone.
void SceneEditor::undo() {
    // The document holds every edit made so far; one still pending becomes its own step first.
    if (session.undo()) rebuild_without_sync();
}

void SceneEditor::redo() {
    if (session.redo()) rebuild_without_sync();
}

bool SceneEditor::focus_object(std::string_view name) {
    // Held for finish_open, with a later name replacing an earlier one. True here means the name
    // was taken in hand, not that it was found.
    if (opening) {
        opening->focus = std::string(name);
        return true;
    }
    auto it = std::find(loaded.names().begin(), loaded.names().end(), name);
    if (it == loaded.names().end()) return false;
    loaded.select(static_cast<std::size_t>(it - loaded.names().begin()), false);
    frame_selected();
    return true;
}

// Gathers one world box around the chosen parts and points the camera at its middle. Only the fly
// camera gets its distance from the box; with any other navigation, stand places the camera.
void SceneEditor::frame_selected() {
    auto parts = visible_parts(loaded.geometry, loaded.parents, loaded.selection);
    // With nothing selected the whole scene is framed, the way back from a view that shows nothing.
    if (parts.empty()) {
        for (std::size_t i = 0; i < loaded.geometry.size(); ++i)
            if (loaded.has_bounds(i)) parts.push_back(i);
    }
    if (parts.empty()) return;
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t part : parts) {
        Bounds box;
        const auto& m = part < loaded.world_count() ? loaded.world_of(part) : matrix4::Matrix4::identity();
        if (const auto bounds = loaded.bounds_of(part)) {
            box = world_aabb(m, *bounds);
        } else {
            std::array<float, 3> origin{m.at(3, 0), m.at(3, 1), m.at(3, 2)};
            box = {origin, origin};
        }
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min<double>(lo[i], box.min[i]);
            hi[i] = std::max<double>(hi[i], box.max[i]);
        }
    }
    for (int i = 0; i < 3; ++i) loaded.camera.target[i] = static_cast<float>((lo[i] + hi[i]) / 2);
    if (loaded.camera.navigation != camera::Navigation::Fly) {
        loaded.camera.stand(loaded.collision, settings);
        return;
    }
    double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    float r = static_cast<float>(0.5 * std::sqrt(dx * dx + dy * dy + dz * dz));
    // r is half the box's diagonal: a box of 2 by 2 by 1 has a diagonal of 3, so r is 1.5. The 0.5
    // keeps a single point from pulling the camera right up to it, and 1.25 leaves a margin around
    // the content.
    loaded.camera.distance = std::max(std::max(r, 0.5f) / std::tan(camera::half_fov) * 1.25f, 0.1f);
}

// Finds the selection again by name, since adding or deleting objects shifts the indices. Names
// that are gone drop out, and the camera stays where it was.
void SceneEditor::adopt_build(Loaded next, const std::vector<std::string>& names) {
    camera::Camera kept = loaded.camera;
    loaded = std::move(next);
    loaded.camera = kept;
    loaded.selection.clear();
    for (const auto& name : names) {
        auto it = std::find(loaded.names().begin(), loaded.names().end(), name);
        if (it != loaded.names().end()) loaded.selection.push_back(static_cast<std::size_t>(it - loaded.names().begin()));
    }
    missing_import_status();
}

// Keeps the selection by index, so an object stays selected when undo gives it back an older name;
// an index past the end, as after undoing an addition, drops out.
void SceneEditor::adopt_build_keep_indices(Loaded next) {
    std::vector<std::size_t> old = loaded.selection;
    camera::Camera kept = loaded.camera;
    loaded = std::move(next);
    loaded.camera = kept;
    for (std::size_t i : old) {
        if (i < loaded.names().size()) loaded.selection.push_back(i);
    }
    missing_import_status();
}

// Adopting has to come before root_changed, which writes loaded.root into the session. A document
// that does not build reaches neither.
void SceneEditor::commit_root_scene(const game_mesh::Document& root, const std::vector<std::string>& names) {
    if (!file()) return;
    auto built = build_root(root);
    if (!built) {
        status = fmt::format("Failed to apply change: {}", built.error());
        return;
    }
    adopt_build(std::move(*built), names);
    root_changed(true);
}

// With finished false the change is only held in the session; the call that passes true commits
// it.
void SceneEditor::rebuild_from_root_scene(bool finished) {
    if (!file()) return;
    auto built = build_root(session.value().document);
    if (built) {
        adopt_build_keep_indices(std::move(*built));
    } else {
        status = fmt::format("Failed to apply modifier: {}", built.error());
    }
    // The edit is in the root, as the build read it back or as made: a save writes it.
    root_changed(finished);
}

void SceneEditor::rebuild_without_sync() {
    if (!file()) return;
    // The document is the session's: the record shown is built from it, or, when it does not
    // build, stays shown over it.
    auto built = build_root(session.value().document);
    if (!built) {
        loaded.stand_over(session.value().document);
        return;
    }
    adopt_build_keep_indices(std::move(*built));
}

void SceneEditor::insert_object(const std::optional<std::string>& parent, const std::optional<std::string>& follow) {
    // With a host, save_as only leaves a request, so a scene without a file still has none and the
    // next check ends this call.
    if (!file()) save_as();
    if (!file()) return;
    game_mesh::Document copy = session.value().document;
    auto& objects = scene::edited_scene_mut(copy).objects;
    game_mesh::Object object;
    object.name = scene::unique_name(objects, "Empty");
    object.parent = parent;
    // Copied because object is moved into the list before the name is needed for the selection.
    std::string name = object.name;
    // Looked through as read only: reaching the objects for change would copy each one.
    const game_mesh::Objects& seen = objects;
    auto at = seen.begin();
    if (follow) {
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& o) { return o.name == *follow; });
        if (it != seen.end()) at = it + 1;
    }
    objects.insert(at, std::move(object));
    auto built = build_root(copy);
    if (!built) {
        status = fmt::format("Failed to add object: {}", built.error());
        return;
    }
    adopt_build(std::move(*built), {name});
    root_changed(true);
}

// True means the caller must stop; the reason is already in status.
bool SceneEditor::refused(std::span<const std::size_t> objects) {
    auto refusal = loaded.structural(objects);
    if (refusal) status = std::move(*refusal);
    return refusal.has_value();
}

void SceneEditor::duplicate_selected() {
    if (loaded.selection.empty() || refused(loaded.selection)) return;
    game_mesh::Document copy = session.value().document;
    auto& objects = scene::edited_scene_mut(copy).objects;
    std::vector<std::string> copies;
    for (const auto& name : loaded.selected_names()) {
        if (auto made = scene::duplicate_in_scene(objects, name)) copies.push_back(*made);
    }
    if (!copies.empty()) commit_root_scene(copy, copies);
}

void SceneEditor::delete_selected() {
    if (loaded.selection.empty() || refused(loaded.selection)) return;
    game_mesh::Document copy = session.value().document;
    auto& objects = scene::edited_scene_mut(copy).objects;
    for (const auto& name : loaded.selected_names()) scene::delete_in_scene(objects, name);
    commit_root_scene(copy, {});
}

void SceneEditor::dissolve_selected() {
    if (loaded.selection.empty()) return;
    // Of several selected objects only the last in the selection is dissolved.
    std::size_t last = loaded.selection.back();
    if (refused(std::span(&last, 1))) return;
    game_mesh::Document copy = session.value().document;
    scene::dissolve_in_scene(scene::edited_scene_mut(copy).objects, loaded.names()[last]);
    commit_root_scene(copy, {});
}

void SceneEditor::rename(std::size_t object, std::string_view typed) {
    if (object >= loaded.names().size() || refused(std::span(&object, 1))) return;
    std::string name = trimmed(typed);
    // Refers into the record, which commit_root_scene replaces, so its last use has to come before
    // that call.
    const std::string& old = loaded.names()[object];
    if (name == old) return;
    if (name.empty()) {
        // An object written without a name is skipped when the file is read again.
        status = "An object needs a name";
        return;
    }
    game_mesh::Document copy = session.value().document;
    auto& objects = scene::edited_scene_mut(copy).objects;
    // Names must stay unique, as parents and the selection are found by name.
    if (std::any_of(objects.begin(), objects.end(), [&](const auto& o) { return o.name == name; })) {
        status = fmt::format("Name “{}” already exists", name);
        return;
    }
    // The selection is carried over by name, so the old name has to be swapped here or the object
    // would drop out of it.
    std::vector<std::string> names = loaded.selected_names();
    std::replace(names.begin(), names.end(), old, name);
    scene::rename_in_scene(objects, old, name);
    commit_root_scene(copy, names);
}

// Carries the record's root to the session, the opposite direction of rebuild_without_sync. Until
// finished is true the change is held without a commit.
void SceneEditor::root_changed(bool finished) {
    // The other panes see it once the edit is finished (the commit publishes it).
    session.change_held([&](scene_document::SceneDocument& d) { d.document = loaded.root; });
    if (finished) session.commit();
}

std::vector<std::string> SceneEditor::imported_names() const {
    std::vector<std::string> out;
    for (const auto& import : session.value().document.imports) out.push_back(import_name(import.path));
    return out;
}

void SceneEditor::follow_changes() {
    using pellock::session::Polled;
    switch (session.poll()) {
    case Polled::Reloaded:
        adopt_document("Reloaded");
        return;
    case Polled::Followed:
        // Imports are looked up beside the scene, wherever it is now.
        rebuild_without_sync();
        return;
    case Polled::Asked:
        asked();
        return;
    case Polled::Nothing:
        return;
    }
}

void SceneEditor::reload_from_disk() {
    // The record is built again only once the session has taken the outside text; on failure the
    // shown scene stays.
    if (!session.take_outside()) {
        status = fmt::format("Reload failed: {}", session.refusal().value_or("the file cannot be read"));
        return;
    }
    adopt_document("Reloaded");
}

void SceneEditor::merge_from_disk() {
    if (!session.merge_outside()) {
        status = "The changes conflict — reload or overwrite";
        return;
    }
    adopt_document("Merged the disk changes into");
}

} // namespace scene_editor
