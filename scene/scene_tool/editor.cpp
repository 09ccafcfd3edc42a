#include "scene/scene_tool/editor.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/files.h"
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

std::string trimmed(std::string_view s) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::optional<fs::path> parent_folder(const std::optional<pellock::store::DocHandle>& handle) {
    if (!handle || !handle->path().has_parent_path()) return std::nullopt;
    return handle->path().parent_path();
}

} // namespace

SceneEditor::SceneEditor(std::optional<GpuTarget> target)
    : settings(settings::load()), bindings(pad_bindings()), schema(header_editor::schema::Schema::for_extension("mesh")),
      gpu(std::move(target)) {}

SceneEditor::~SceneEditor() = default;

bool SceneEditor::handles(const fs::path& path) {
    auto ext = path.extension();
    return ext == ".mesh" || ext == ".unity" || ext == ".prefab";
}

std::optional<fs::path> SceneEditor::save_path() const {
    if (!handle) return std::nullopt;
    return handle->path();
}

std::expected<Loaded, std::string> SceneEditor::build(const fs::path& path, std::string_view text) {
    return scene_editor::build(path, text, settings, decoded_textures, &loaded);
}

std::expected<Loaded, std::string> SceneEditor::build_root(const game_mesh::Document& root) {
    if (auto made = scene_editor::rebuild(handle->path(), root, settings, decoded_textures, loaded))
        return std::move(*made);
    return build(handle->path(), root.to_text());
}

void SceneEditor::missing_import_status() {
    if (loaded.missing_imports.empty()) {
        status.reset();
        return;
    }
    std::string names;
    for (const auto& n : loaded.missing_imports) {
        if (!names.empty()) names += ", ";
        names += n;
    }
    status = fmt::format("Imported nothing for {} — no file of that name beside the scene", names);
}

void SceneEditor::open(const fs::path& path) {
    if (is_unity(path)) {
        auto converted = game_mesh::Document::from_unity_file(path);
        if (!converted) {
            status = fmt::format("Failed to load {}: {}", path.string(), converted.error().to_string());
            return;
        }
        open_text(path, converted->to_text());
        return;
    }
    auto bytes = base::read_file(path);
    if (!bytes) {
        status = fmt::format("Failed to load {}: {}", path.string(), bytes.error());
        return;
    }
    if (auto bad = scene_document::utf8_error(*bytes)) {
        status = fmt::format("Failed to load {}: {}", path.string(), *bad);
        return;
    }
    open_text(path, *bytes);
}

void SceneEditor::open_text(const fs::path& path, const std::string& text) {
    auto next_schema = header_editor::schema::Schema::for_file(path);
    pellock::store::DocHandle entry = store.open(path, text);
    auto built = build(entry.path(), text);
    if (!built) {
        if (is_unity(path)) {
            status = document::conversion_failure(path, built.error(), text);
        } else {
            status = fmt::format("Failed to load {}: {}", path.string(), built.error());
        }
        return;
    }
    schema = std::move(next_schema);
    preview_clip.reset();
    clip_time = 0;
    clip_playing = false;
    deformed_key.reset();
    pellock::Document<scene_document::SceneDocument> doc(scene_document::SceneDocument{built->root});
    doc.path = path;
    doc.rewatch();
    loaded = std::move(*built);
    seen_version = entry.version();
    handle = std::move(entry);
    document = std::move(doc);
    missing_import_status();
    modified = false;
    conflict = false;
}

void SceneEditor::commit_document() {
    if (!document) return;
    document->value = scene_document::SceneDocument{loaded.root};
    document->pending_edit = true;
    document->commit();
}

bool SceneEditor::save(const fs::path& path) {
    // Every save ends here, the workspace's keys included: `.mesh` text must never replace a
    // Unity file.
    if (is_unity(path)) {
        status =
            fmt::format("{} was imported from Unity — use Save As to give it a .mesh path", path.string());
        return false;
    }
    // Until the user answers the conflict window, no save writes over the change on disk.
    if (conflict) {
        status = "File changed on disk while you have unsaved changes — resolve it";
        return false;
    }
    std::string text = loaded.root.to_text();
    if (!document) document.emplace(scene_document::SceneDocument{loaded.root});
    commit_document();
    if (auto written = document->save_as(path); !written) {
        status = fmt::format("Failed to save {}: {}", path.string(), written.error().text());
        return false;
    }
    auto entry = store.write(path, text);
    status = fmt::format("Saved {}", path.string());
    seen_version = entry.version();
    handle = std::move(entry);
    modified = false;
    conflict = false;
    return true;
}

void SceneEditor::save_current() {
    if (!handle) return;
    (void)save(fs::path(handle->path()));
}

void SceneEditor::overwrite_disk() {
    if (!handle) return;
    conflict = false;
    if (!save(fs::path(handle->path()))) conflict = true;
}

void SceneEditor::save_as() {
    if (host_save_as) {
        save_as_requested = true;
        return;
    }
    dialogs::SaveOptions options;
    options.filter = dialogs::Filter{"game-mesh", {"mesh"}};
    options.file_name = "untitled.mesh";
    options.folder = parent_folder(handle);
    auto chosen = dialogs::save_file(options);
    if (!chosen) return;
    if (!chosen->has_extension()) chosen->replace_extension("mesh");
    if (save(*chosen)) open(*chosen);
}

void SceneEditor::adopt_document(std::string_view words) {
    if (!document) return;
    std::string text = document->value.store();
    if (!handle) return;
    auto built = build(handle->path(), text);
    if (!built) {
        status = fmt::format("Failed to load {}: {}", handle->path().string(), built.error());
        // The change on disk is not shown, so a later save must not write the old scene over it
        // without the user choosing to.
        conflict = true;
        return;
    }
    camera::Camera kept = loaded.camera;
    loaded = std::move(*built);
    loaded.camera = kept;
    conflict = false;
    status = fmt::format("{} {}", words, handle->path().string());
    handle->write(text);
    seen_version = handle->version();
}

void SceneEditor::execute(const Pending& action) {
    switch (action.action) {
    case PendingAction::New:
        loaded = Loaded::empty();
        handle.reset();
        document.reset();
        seen_version = 0;
        status.reset();
        modified = false;
        conflict = false;
        break;
    case PendingAction::OpenDialog: {
        std::vector<dialogs::Filter> filters{{"scene", {"mesh", "unity", "prefab"}}, {"game-mesh", {"mesh"}}};
        if (auto chosen = dialogs::open_file(parent_folder(handle), filters)) open(*chosen);
        break;
    }
    case PendingAction::Open:
        if (action.path) open(*action.path);
        break;
    case PendingAction::Reload:
        if (handle) open(fs::path(handle->path()));
        break;
    }
}

void SceneEditor::run(Command command) {
    auto ask = [&](Pending action) {
        if (modified) {
            pending = std::move(action);
        } else {
            execute(action);
        }
    };
    switch (command) {
    case Command::New: ask({PendingAction::New, {}}); break;
    case Command::Open: ask({PendingAction::OpenDialog, {}}); break;
    case Command::Reload: ask({PendingAction::Reload, {}}); break;
    case Command::Save: save_current(); break;
    case Command::SaveAs: save_as(); break;
    case Command::Undo: undo(); break;
    case Command::Redo: redo(); break;
    case Command::Duplicate: duplicate_selected(); break;
    case Command::FrameSelection: frame_selected(); break;
    case Command::AddObject: {
        if (loaded.selection.empty()) {
            insert_object(std::nullopt, std::nullopt);
        } else {
            std::size_t last = loaded.selection.back();
            std::optional<std::string> parent;
            if (auto p = loaded.parents[last]) parent = loaded.names[*p];
            insert_object(parent, loaded.names[last]);
        }
        break;
    }
    case Command::Delete: delete_selected(); break;
    case Command::Dissolve: dissolve_selected(); break;
    case Command::ClearSelection: loaded.selection.clear(); break;
    case Command::FocusFilter: break; // the hierarchy pane gives its field the keyboard
    }
}

void SceneEditor::undo() {
    if (!document) return;
    // An edit still pending lives in the root only: it becomes its own step before stepping back.
    commit_document();
    if (!document->undo()) {
        modified = document->is_modified();
        return;
    }
    loaded.root = document->value.document;
    rebuild_without_sync();
    modified = document->is_modified();
}

void SceneEditor::redo() {
    if (!document) return;
    if (document->redo()) {
        loaded.root = document->value.document;
        rebuild_without_sync();
    }
    modified = document->is_modified();
}

bool SceneEditor::focus_object(std::string_view name) {
    auto it = std::find(loaded.names.begin(), loaded.names.end(), name);
    if (it == loaded.names.end()) return false;
    loaded.select(static_cast<std::size_t>(it - loaded.names.begin()), false);
    frame_selected();
    return true;
}

void SceneEditor::frame_selected() {
    auto parts = visible_parts(loaded.bounds, loaded.parents, loaded.selection);
    // With nothing selected the whole scene is framed, the way back from a view that shows nothing.
    if (parts.empty()) {
        for (std::size_t i = 0; i < loaded.bounds.size(); ++i)
            if (loaded.bounds[i]) parts.push_back(i);
    }
    if (parts.empty()) return;
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t part : parts) {
        Bounds box;
        const auto& m = part < loaded.world.size() ? loaded.world[part] : matrix4::Matrix4::identity();
        if (part < loaded.bounds.size() && loaded.bounds[part]) {
            box = world_aabb(m, *loaded.bounds[part]);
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
    loaded.camera.distance = std::max(std::max(r, 0.5f) / std::tan(camera::half_fov) * 1.25f, 0.1f);
}

void SceneEditor::adopt_build(Loaded next, const std::vector<std::string>& names) {
    camera::Camera kept = loaded.camera;
    loaded = std::move(next);
    loaded.camera = kept;
    loaded.selection.clear();
    for (const auto& name : names) {
        auto it = std::find(loaded.names.begin(), loaded.names.end(), name);
        if (it != loaded.names.end()) loaded.selection.push_back(static_cast<std::size_t>(it - loaded.names.begin()));
    }
    missing_import_status();
}

void SceneEditor::adopt_build_keep_indices(Loaded next) {
    std::vector<std::size_t> old = loaded.selection;
    camera::Camera kept = loaded.camera;
    loaded = std::move(next);
    loaded.camera = kept;
    for (std::size_t i : old) {
        if (i < loaded.names.size()) loaded.selection.push_back(i);
    }
    missing_import_status();
}

void SceneEditor::commit_root_scene(const game_mesh::Document& root, const std::vector<std::string>& names) {
    if (!handle) return;
    auto built = build_root(root);
    if (!built) {
        status = fmt::format("Failed to apply change: {}", built.error());
        return;
    }
    adopt_build(std::move(*built), names);
    modified = true;
    commit_document();
}

void SceneEditor::rebuild_from_root_scene(bool finished) {
    if (!handle) return;
    auto built = build_root(loaded.root);
    if (!built) {
        status = fmt::format("Failed to apply modifier: {}", built.error());
        return;
    }
    adopt_build_keep_indices(std::move(*built));
    transform_edited(finished);
}

void SceneEditor::rebuild_without_sync() {
    if (!handle) return;
    auto built = build_root(loaded.root);
    if (!built) return;
    adopt_build_keep_indices(std::move(*built));
}

void SceneEditor::insert_object(const std::optional<std::string>& parent, const std::optional<std::string>& follow) {
    if (!handle) save_as();
    if (!handle) return;
    game_mesh::Document copy = loaded.root;
    auto& objects = scene::edited_scene_mut(copy).objects;
    game_mesh::Object object;
    object.name = scene::unique_name(objects, "Empty");
    object.parent = parent;
    std::string name = object.name;
    auto at = objects.begin();
    if (follow) {
        auto it = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.name == *follow; });
        if (it != objects.end()) at = it + 1;
    }
    objects.insert(at, std::move(object));
    auto built = build_root(copy);
    if (!built) {
        status = fmt::format("Failed to add object: {}", built.error());
        return;
    }
    adopt_build(std::move(*built), {name});
    modified = true;
    commit_document();
}

bool SceneEditor::refused(std::span<const std::size_t> objects) {
    auto refusal = loaded.structural(objects);
    if (refusal) status = std::move(*refusal);
    return refusal.has_value();
}

void SceneEditor::duplicate_selected() {
    if (loaded.selection.empty() || refused(loaded.selection)) return;
    game_mesh::Document copy = loaded.root;
    auto& objects = scene::edited_scene_mut(copy).objects;
    std::vector<std::string> copies;
    for (const auto& name : loaded.selected_names()) {
        if (auto made = scene::duplicate_in_scene(objects, name)) copies.push_back(*made);
    }
    if (!copies.empty()) commit_root_scene(copy, copies);
}

void SceneEditor::delete_selected() {
    if (loaded.selection.empty() || refused(loaded.selection)) return;
    game_mesh::Document copy = loaded.root;
    auto& objects = scene::edited_scene_mut(copy).objects;
    for (const auto& name : loaded.selected_names()) scene::delete_in_scene(objects, name);
    commit_root_scene(copy, {});
}

void SceneEditor::dissolve_selected() {
    if (loaded.selection.empty()) return;
    std::size_t last = loaded.selection.back();
    if (refused(std::span(&last, 1))) return;
    game_mesh::Document copy = loaded.root;
    scene::dissolve_in_scene(scene::edited_scene_mut(copy).objects, loaded.names[last]);
    commit_root_scene(copy, {});
}

void SceneEditor::rename(std::size_t object, std::string_view typed) {
    if (object >= loaded.names.size() || refused(std::span(&object, 1))) return;
    std::string name = trimmed(typed);
    const std::string& old = loaded.names[object];
    if (name == old) return;
    if (name.empty()) {
        // An object written without a name is skipped when the file is read again.
        status = "An object needs a name";
        return;
    }
    game_mesh::Document copy = loaded.root;
    auto& objects = scene::edited_scene_mut(copy).objects;
    if (std::any_of(objects.begin(), objects.end(), [&](const auto& o) { return o.name == name; })) {
        status = fmt::format("Name “{}” already exists", name);
        return;
    }
    std::vector<std::string> names = loaded.selected_names();
    std::replace(names.begin(), names.end(), old, name);
    scene::rename_in_scene(objects, old, name);
    commit_root_scene(copy, names);
}

void SceneEditor::transform_edited(bool finished) {
    modified = true;
    if (document) document->pending_edit = true;
    if (finished) commit_document();
}

std::vector<std::string> SceneEditor::imported_names() const {
    std::vector<std::string> out;
    for (const auto& import : loaded.root.imports) out.push_back(import_name(import.path));
    return out;
}

void SceneEditor::follow_changes() {
    if (document) {
        if (auto change = document->poll()) {
            if (*change == pellock::DiskChange::Reloaded) {
                adopt_document("Reloaded");
                modified = false;
            } else {
                conflict = true;
                status = "File changed on disk while you have unsaved changes — resolve it";
            }
            return;
        }
    }
    if (!handle || handle->version() == seen_version) return;
    seen_version = handle->version();
    auto built = build(handle->path(), handle->read());
    if (!built) return;
    adopt_build_keep_indices(std::move(*built));
    modified = true;
}

void SceneEditor::reload_from_disk() {
    if (document) {
        if (auto r = document->reload(); !r) {
            status = fmt::format("Reload failed: {}", r.error().debug());
            return;
        }
    }
    adopt_document("Reloaded");
    modified = false;
}

void SceneEditor::merge_from_disk() {
    // The merge starts from the document's value, which must hold every edit made so far.
    commit_document();
    if (document && document->merge_disk()) {
        adopt_document("Merged the disk changes into");
        modified = true;
        return;
    }
    status = "The changes conflict — reload or overwrite";
}

} // namespace scene_editor
