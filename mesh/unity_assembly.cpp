// From Unity records to a mesh document: assets found through `.meta` GUID lines, unique object
// names across every scene, scene "Main" for the file's own objects and one scene per source.
#include "mesh/unity.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/files.h"
#include "base/unicode.h"
#include "mesh/names.h"

namespace game_mesh::unity {

namespace fs = std::filesystem;

namespace {

// Unity lets a name hold any text, but a `.mesh` name ends with its line: line breaks become
// blanks. An empty name is given the fallback, since the reader skips an object block without a
// name.
void join_lines(std::string& text) {
    // Each break character is replaced one for one, so "a\r\nb" ends up with two blanks between
    // "a" and "b".
    std::ranges::replace(text, '\n', ' ');
    std::ranges::replace(text, '\r', ' ');
}

std::string writable_name(std::string_view text, std::string_view fallback) {
    std::string name = base::to_utf8_lossy(text);
    join_lines(name);
    // Only a text of length zero takes the fallback: a name that was a single line break is one
    // blank by now and is kept. With an empty fallback the result can itself be empty.
    if (name.empty()) name = fallback;
    return name;
}

// Scene names are written as headings, which are read back trimmed.
std::string writable_scene_name(std::string_view text) {
    // Trimming after the line breaks have become blanks means a name of nothing but white space
    // ends up empty here and is then called "Prefab". The empty fallback leaves that choice to the
    // next line.
    std::string name(base::trim(writable_name(text, "")));
    return name.empty() ? "Prefab" : name;
}

// Gives the path's bytes unchanged or nothing at all, where to_utf8_lossy would alter them.
// Binding native() to a std::string requires a platform whose paths are made of char, as on POSIX.
std::optional<std::string> utf8_text(const fs::path& path) {
    const std::string& bytes = path.native();
    if (!base::is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
}

// The file name without its last extension, when there is one and it is UTF-8.
std::optional<std::string> stem_of(const fs::path& path) {
    fs::path stem = path.stem();
    // The stem is empty when the path has no file name, for instance when it ends in a separator.
    if (stem.empty()) return std::nullopt;
    return utf8_text(stem);
}

// A material is named after its file's stem.
std::optional<std::string> writable_stem_of(const fs::path& path) {
    auto stem = stem_of(path);
    if (!stem) return std::nullopt;
    return writable_name(*stem, "Material");
}

// Splits with the parser's own tokenizer and joins the tokens again with single blanks. A text
// equal to its own result survives that splitting unchanged, which is the test writable_path_text
// relies on.
std::string words_of(std::string_view text) {
    std::string out;
    const auto split = game_mesh::parser::names::split_tokens(text);
    for (auto word : split.tokens) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// A source path is written as a tag value, which reads back as its words joined by one blank.
std::optional<std::string> writable_path_text(const fs::path& path) {
    auto text = utf8_text(path);
    if (!text) return std::nullopt;
    join_lines(*text);
    // Double quotes are swapped for single ones only if the text fails the round trip, so a path
    // that already survives it keeps its quotes.
    if (words_of(*text) != *text) std::ranges::replace(*text, '"', '\'');
    // If the swap was not enough, the rejoined words themselves are written. The tag then holds
    // what a reader would get back, which may differ from the exact path on disk.
    if (words_of(*text) != *text) *text = words_of(*text);
    return text;
}

// A Unity tag becomes a name without a value, unlike the "source" tag, which carries a path as its
// value.
std::optional<Tag> writable_tag(const std::optional<std::string>& tag) {
    if (!tag) return std::nullopt;
    return Tag{writable_name(*tag, ""), std::nullopt};
}

// Follows the chain from object id to GUID, to asset path, to file stem. The id is that of the
// GameObject, not of its renderer, because read_renderer files the GUID under the object. A gap at
// any step gives no material rather than an error.
std::optional<std::string> material_name(const Parsed& records, std::int64_t id, const AssetPaths& asset_paths) {
    auto guid = records.material_guids.find(id);
    if (guid == records.material_guids.end()) return std::nullopt;
    auto path = asset_paths.find(guid->second);
    if (path == asset_paths.end()) return std::nullopt;
    return writable_stem_of(path->second);
}

// The pointers borrow from the maps of the Parsed they were found in, so a SourceObject must not
// outlive that Parsed. The transform id is kept because children refer to their parent by
// transform, not by GameObject.
struct SourceObject {
    const GameObject* object;
    std::int64_t transform_id;
    const TransformRecord* record;
};

// The object of a source prefab behind one fileID; nested prefab instances stay unexpanded.
std::optional<SourceObject> expand_prefab_source(const Parsed& prefab, std::int64_t id) {
    if (prefab.prefab_instances.contains(id)) return std::nullopt;
    auto object = prefab.game_objects.find(id);
    if (object == prefab.game_objects.end()) return std::nullopt;
    // An object is used only if its transform is both linked and recorded; without one it has
    // neither a placement nor an id by which children could find it.
    auto transform = prefab.transform_of.find(id);
    if (transform == prefab.transform_of.end()) return std::nullopt;
    auto record = prefab.transforms.find(transform->second);
    if (record == prefab.transforms.end()) return std::nullopt;
    return SourceObject{&object->second, transform->second, &record->second};
}

// The parameters come as rotation, position, scale, but Transform is filled as position, rotation,
// scale. Position and scale share a type, so swapping them at a call would still compile.
Transform make_transform(const Rotor& rotation, const Vec3& position, const Vec3& scale) {
    return Transform{position, rotation, scale};
}

// Stands in for a source that could not be expanded: one object named after the scene, so that
// instances still have a scene to refer to. The source tag is left out when the path is unknown or
// not UTF-8.
Object placeholder(const std::string& scene_name, const std::optional<fs::path>& path) {
    Object object;
    object.name = scene_name;
    if (path) {
        if (auto text = writable_path_text(*path)) object.tags.push_back(Tag{"source", *text});
    }
    return object;
}

// Runs over the prefab's order twice. The first pass settles the final names by transform id, the
// second builds the objects; a child may be listed before its parent, so parent names must all
// exist before the first object is built.
std::vector<Object> prefab_scene(const Parsed& prefab, const std::string& scene_name, const fs::path& path,
                                 const AssetPaths& asset_paths, std::unordered_set<std::string>& used_names) {
    std::unordered_map<std::int64_t, std::string> names;
    for (auto id : prefab.order) {
        auto source = expand_prefab_source(prefab, id);
        if (!source) continue;
        // A father of 0 means the reference was absent or unreadable, and a father outside this
        // prefab's transforms cannot be followed, so both cases count as a root.
        bool root = source->record->father == 0 || !prefab.transforms.contains(source->record->father);
        // A root takes the scene name as it is. The caller has already reserved that name in
        // used_names, so sending "Crate" through unique_name again would turn it into "Crate_1".
        names[source->transform_id] =
            root ? scene_name : unique_name(writable_name(source->object->name, "GameObject"), used_names);
    }
    std::vector<Object> objects;
    for (auto id : prefab.order) {
        auto source = expand_prefab_source(prefab, id);
        if (!source) continue;
        const TransformRecord& record = *source->record;
        Object object;
        object.name = names[source->transform_id];
        object.transform = make_transform(record.rotation, record.position, record.scale);
        // This test has to stay the same as in the first pass, or an object could carry the scene
        // name without being treated as a root.
        bool root = record.father == 0 || !prefab.transforms.contains(record.father);
        // The source tag goes on roots only. Other objects point to their parent by name, and one
        // whose father transform belongs to no named object is left without a parent.
        if (root) {
            object.tags.push_back(Tag{"source", writable_path_text(path).value_or("")});
        } else if (auto parent = names.find(record.father); parent != names.end()) {
            object.parent = parent->second;
        }
        if (auto tag = writable_tag(source->object->tag)) object.tags.push_back(std::move(*tag));
        object.material = material_name(prefab, id, asset_paths);
        objects.push_back(std::move(object));
    }
    return objects;
}

} // namespace

// Tries the base first, then the base with _1, _2 and so on: with "Crate" and "Crate_1" taken, the
// result is "Crate_2". The result is also reserved in used_names, so the order of calls decides
// who gets the plain name.
std::string unique_name(std::string_view base, std::unordered_set<std::string>& used_names) {
    std::string candidate(base);
    for (std::uint64_t n = 1; used_names.contains(candidate); ++n) candidate = fmt::format("{}_{}", base, n);
    used_names.insert(candidate);
    return candidate;
}

// Makes one scene for each distinct source GUID, in the order in which instances first mention it,
// and reserves the scene names. It has to run before assign_names, which looks up the GUID of each
// instance in scene_of_guid.
Definitions Parsed::definitions(const AssetPaths& asset_paths, const std::optional<fs::path>& root,
                                std::unordered_set<std::string>& used_names) const {
    Definitions out;
    if (order.empty() || prefab_instances.empty()) return out;
    for (auto id : order) {
        auto instance = prefab_instances.find(id);
        if (instance == prefab_instances.end()) continue;
        const std::string& guid = instance->second.source_guid;
        if (out.scene_of_guid.contains(guid)) continue;
        std::optional<fs::path> path;
        if (auto it = asset_paths.find(guid); it != asset_paths.end()) path = it->second;
        // The scene is named after the asset's file stem. The GUID itself serves as the name when
        // no path was found or the stem is empty or not UTF-8.
        std::string base = guid;
        if (path) base = stem_of(*path).value_or(guid);
        std::string scene_name = unique_name(writable_scene_name(base), used_names);
        // The name is recorded before any reading is tried, so the GUID has an entry even if its
        // source turns out to be unreadable.
        out.scene_of_guid[guid] = scene_name;

        // Each source is read once per GUID, however many instances use it.
        std::optional<Parsed> source;
        // Asset paths are relative to the Assets folder, so a source can be opened only when that
        // root is known. A failed read or parse is not passed on: source stays empty and the scene
        // gets a placeholder, as does any asset that is not a `.prefab`.
        if (path && path->extension() == ".prefab" && root) {
            if (auto text = read_to_string(*root / *path)) {
                if (auto parsed = parse(*text)) source = std::move(*parsed);
            }
        }
        Scene scene{scene_name, {}};
        if (source) {
            scene.objects = prefab_scene(*source, scene_name, *path, asset_paths, used_names);
        } else {
            scene.objects.push_back(placeholder(scene_name, path));
        }
        out.prefab_scenes.push_back(std::move(scene));
    }
    return out;
}

// Fills two maps. object_names goes from GameObject or instance id to the name in the main scene,
// and transform_names goes from transform id to that same name, so that assemble can turn a father
// reference into a parent name.
Names Parsed::assign_names(const Definitions& definitions, std::unordered_set<std::string>& used_names) const {
    Names out;
    // Groups the transforms that state which prefab instance they belong to. An object whose
    // father is such a transform then becomes a child of the instance.
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> children_of_instance;
    for (const auto& [id, record] : transforms) {
        if (record.prefab_instance != 0) children_of_instance[record.prefab_instance].push_back(id);
    }
    for (auto id : order) {
        if (auto instance = prefab_instances.find(id); instance != prefab_instances.end()) {
            // at() throws for an unknown GUID, so the definitions must have been built from these
            // same records.
            const std::string& scene = definitions.scene_of_guid.at(instance->second.source_guid);
            // The scene name is already taken at this point, so the first instance of scene
            // "Crate" without an override becomes "Crate_1". An override that is empty falls back
            // to the scene name and is numbered in the same way.
            std::string name =
                instance->second.name_override
                    ? unique_name(writable_name(*instance->second.name_override, scene), used_names)
                    : unique_name(scene, used_names);
            if (auto children = children_of_instance.find(id); children != children_of_instance.end()) {
                for (auto t : children->second) out.transform_names[t] = name;
                children_of_instance.erase(children);
            }
            out.object_names[id] = std::move(name);
            continue;
        }
        auto object = game_objects.find(id);
        auto transform = transform_of.find(id);
        // An object without a recorded transform gets no name, and assemble then leaves it out
        // because it goes by object_names.
        if (object == game_objects.end() || transform == transform_of.end() ||
            !transforms.contains(transform->second))
            continue;
        std::string name = unique_name(writable_name(object->second.name, "GameObject"), used_names);
        out.transform_names[transform->second] = name;
        out.object_names[id] = std::move(name);
    }
    return out;
}

// Scenes and the objects inside prefabs are named before the main scene's objects, all from one
// used_names set. So if a prefab scene is called "Crate", an object "Crate" in the main scene
// becomes "Crate_1". Swapping the two calls would break the lookup of scene names.
Document Parsed::assemble(const AssetPaths& asset_paths, const std::optional<fs::path>& root) const {
    std::unordered_set<std::string> used_names;
    Definitions definitions = this->definitions(asset_paths, root, used_names);
    Names names = assign_names(definitions, used_names);

    Document document;
    std::unordered_set<std::string> listed_materials;
    Scene main{"Main", {}};
    // An id without a named transform, such as the 0 of an object with no father, gives no parent.
    auto named = [&](std::int64_t id) -> std::optional<std::string> {
        auto it = names.transform_names.find(id);
        if (it == names.transform_names.end()) return std::nullopt;
        return it->second;
    };
    // Walking order rather than the maps keeps objects in file order; unordered maps have no
    // stable order of their own.
    for (auto id : order) {
        auto name = names.object_names.find(id);
        if (name == names.object_names.end()) continue;
        Object object;
        object.name = name->second;
        if (auto instance = prefab_instances.find(id); instance != prefab_instances.end()) {
            const PrefabInstanceRecord& record = instance->second;
            object.transform = make_transform(record.rotation, record.position, record.scale);
            object.edit_parts().instance = definitions.scene_of_guid.at(record.source_guid);
            object.parent = named(record.transform_parent);
        } else {
            auto game_object = game_objects.find(id);
            auto transform = transform_of.find(id);
            if (game_object == game_objects.end() || transform == transform_of.end()) continue;
            auto record = transforms.find(transform->second);
            if (record == transforms.end()) continue;
            object.transform = make_transform(record->second.rotation, record->second.position, record->second.scale);
            object.parent = named(record->second.father);
            if (auto tag = writable_tag(game_object->second.tag)) object.tags.push_back(std::move(*tag));
            object.material = material_name(*this, id, asset_paths);
            // insert reports true only for a new name, so a material shared by several objects is
            // listed once, at its first use.
            if (object.material && listed_materials.insert(*object.material).second)
                document.materials.push_back(Material{*object.material, {}, {}, {}, {}});
        }
        main.objects.push_back(std::move(object));
    }
    // Main always comes first, followed by the prefab scenes in order of first use. Those scenes
    // can be moved out here because definitions is not needed afterwards.
    document.scenes.push_back(std::move(main));
    for (auto& scene : definitions.prefab_scenes) document.scenes.push_back(std::move(scene));
    return document;
}

// Climbs from the file's folder to the nearest one called exactly "Assets", so with nested folders
// of that name the innermost wins. The path is normalised as text beforehand, so ".." parts do not
// disturb the climb.
std::optional<fs::path> assets_folder_of(const fs::path& file) {
    fs::path folder = fs::absolute(file).lexically_normal().parent_path();
    for (;;) {
        if (folder.filename() == "Assets") return folder;
        fs::path up = folder.parent_path();
        // At the top of the file system parent_path returns the same path again; without this test
        // the loop would never end.
        if (up == folder || up.empty()) return std::nullopt;
        folder = std::move(up);
    }
}

// Uses a set, so a GUID shared by many objects is searched for once. Only the given records are
// considered, not those of the prefabs they refer to.
std::unordered_set<std::string> needed_guids(const Parsed& records) {
    std::unordered_set<std::string> out;
    for (const auto& [id, guid] : records.material_guids) out.insert(guid);
    for (const auto& [id, instance] : records.prefab_instances) out.insert(instance.source_guid);
    return out;
}

// Searches the `.meta` files below the Assets folder until each wanted GUID is found. No Assets
// folder, or a GUID that never turns up, just leaves entries out; a folder or `.meta` file that
// cannot be read ends the search with an error.
std::expected<AssetPaths, UnityError> resolve_asset_paths(const fs::path& file,
                                                          const std::unordered_set<std::string>& guids) {
    AssetPaths out;
    if (guids.empty()) return out;
    auto assets = assets_folder_of(file);
    if (!assets) return out;
    // A copy, because found GUIDs are struck off until none are left and the search can stop
    // early.
    std::unordered_set<std::string> wanted = guids;
    // Our own stack: a deep folder tree cannot exhaust the call stack.
    std::vector<fs::path> stack{*assets};
    while (!stack.empty()) {
        fs::path folder = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        std::vector<fs::directory_entry> entries;
        fs::directory_iterator it(folder, ec);
        // A failure to open the folder or to advance within it ends this loop through ec, so the
        // single check below covers both and no entry of a half-read folder is used.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
        if (ec) return std::unexpected(UnityError(UnityError::Read{base::to_utf8_lossy(folder.native()), ec.message()}));
        for (const auto& entry : entries) {
            std::error_code type_error;
            // symlink_status does not follow links, so a linked folder is not entered and a link
            // back to a parent cannot send the walk in circles.
            auto status = entry.symlink_status(type_error);
            if (!type_error && fs::is_directory(status)) {
                stack.push_back(entry.path());
                continue;
            }
            if (entry.path().extension() != ".meta") continue;
            auto text = read_to_string(entry.path());
            if (!text) return std::unexpected(text.error());
            std::optional<std::string> guid;
            std::string_view rest = *text;
            // Stops at the first line that begins with "guid:" in its first column; an indented
            // one does not count.
            while (!rest.empty() && !guid) {
                std::size_t end = rest.find('\n');
                std::string_view line = rest.substr(0, end);
                if (line.starts_with("guid:")) {
                    std::string_view value = line.substr(5);
                    if (end != std::string_view::npos && value.ends_with('\r')) value.remove_suffix(1);
                    guid = std::string(base::trim(value));
                }
                rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            }
            // erase returns 0 both for a GUID nobody asked for and for one already found, so if
            // two `.meta` files carry the same GUID the first one met is kept.
            if (!guid || !wanted.erase(*guid)) continue;
            fs::path relative = folder.lexically_relative(*assets);
            if (relative.empty()) relative = folder;
            // Taking the stem removes only ".meta": "Props/Crate.prefab.meta" gives
            // "Props/Crate.prefab". For a file directly in Assets the relative folder is ".",
            // which the normalisation removes.
            out[*guid] = (relative / entry.path().stem()).lexically_normal();
            if (wanted.empty()) return out;
        }
    }
    return out;
}

// Rejects text that is not valid UTF-8, so the parser can work on views of it without checking
// again. The path is converted lossily, but only for the error message.
std::expected<std::string, UnityError> read_to_string(const fs::path& path) {
    auto bytes = base::read_file(path, read_cap);
    if (!bytes) return std::unexpected(UnityError(UnityError::Read{base::to_utf8_lossy(path.native()), bytes.error()}));
    if (!base::is_valid_utf8(*bytes))
        return std::unexpected(
            UnityError(UnityError::Read{base::to_utf8_lossy(path.native()), "stream did not contain valid UTF-8"}));
    return std::move(*bytes);
}

} // namespace game_mesh::unity

namespace game_mesh {

// Returns the first error from reading, parsing or the asset search. Assembly reports none, since
// unreadable source prefabs become placeholders there. The root passed to it is the same folder
// the asset paths are relative to, so joining the two gives a path that can be opened.
std::expected<Document, unity::UnityError> Document::from_unity_file(const std::filesystem::path& path) {
    auto text = unity::read_to_string(path);
    if (!text) return std::unexpected(text.error());
    auto records = unity::parse(*text);
    if (!records) return std::unexpected(records.error());
    auto asset_paths = unity::resolve_asset_paths(path, unity::needed_guids(*records));
    if (!asset_paths) return std::unexpected(asset_paths.error());
    return records->assemble(*asset_paths, unity::assets_folder_of(path));
}

} // namespace game_mesh
