/*
 * Turns the text sections of a mesh document into `Document` records and merges the sections of
 * imported documents. `parse_document` and `resolve_imports` both go from `ParsedDocument` through
 * `reject_stray_meta` to `document_from_parsed`; the second also loads imports and drops repeated
 * texture and material lines in between. Section parsers leave the names of meshes, clips and
 * legacy objects empty, and `document_from_parsed` fills them from the section items. Errors
 * travel through the section format as `SfError`, wrapped by `positioned` and unwrapped by
 * `from_document`.
 */
#include "mesh/sections.h"

#include <algorithm>

#include <fmt/format.h>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/paths.h"
#include "base/unicode.h"
#include "mesh/item_readers.h"
#include "mesh/names.h"
#include "mesh/writer.h"

namespace game_mesh::sections {

ParseError from_document(const SfError& error) {
    using K = SfError;
    if (error.as<K::SubheaderWithoutHeader>() || error.as<K::OutsideSection>()) {
        return ParseError::at_line(0, error.message());
    }
    if (auto* in = error.as<K::InSection>()) {
        // A boxed `ParseError` comes back whole, with its own kind; other errors keep only their
        // message.
        if (auto* mesh = section_format::unbox<ParseError>(in->error)) return *mesh;
        return ParseError::at_line(0, in->error->message());
    }
    if (auto* at = error.as<K::AtLine>()) {
        if (auto* mesh = section_format::unbox<ParseError>(at->error); mesh && mesh->line_error()) {
            return ParseError::at_line(at->line, mesh->line_error()->message);
        }
        return ParseError::at_line(at->line, at->error->message());
    }
    // Whatever is left is taken to be `InImport`, so a further kind of error needs its own branch
    // above. The recursion keeps one path per level: an error in c, imported by b, becomes import
    // b around import c.
    auto& import = *error.as<K::InImport>();
    return ParseError::import(import.path, from_document(*import.error));
}

// Puts the line of an error, if it has one, on the outside of the `SfError`, where it can be read
// without unboxing the `ParseError`.
SfError positioned(const ParseError& error) {
    if (auto* line = error.line_error()) return SfError::at_line(line->line, error);
    return SfError::in_section(error);
}

std::expected<MeshSection, SfError> MeshSection::parse(std::span<const std::string> lines) {
    auto numbered = parser::number_lines(lines);
    auto data = parser::parse_mesh_block(numbered);
    if (!data) return std::unexpected(positioned(data.error()));
    // The section's lines do not carry the mesh's name, so it stays empty until
    // `document_from_parsed` takes it from the item.
    return MeshSection{Mesh{"", std::move(*data)}};
}

std::expected<AnimationSection, SfError> AnimationSection::parse(std::span<const std::string> lines) {
    auto numbered = parser::number_lines(lines);
    auto clip = parser::parse_clip("", numbered);
    if (!clip) return std::unexpected(positioned(clip.error()));
    return AnimationSection{std::move(*clip)};
}

std::expected<ObjectSection, SfError> ObjectSection::parse(std::span<const std::string> lines) {
    auto numbered = parser::number_lines(lines);
    auto object = parser::parse_object("", numbered);
    if (!object) return std::unexpected(positioned(object.error()));
    return ObjectSection{std::move(*object)};
}

// Splits the section at its `@object` lines and parses the lines between them as one object each.
// Lines before the first `@object` belong to no object and are passed over. The first object that
// fails ends the parse with its error.
std::expected<SceneSection, SfError> SceneSection::parse(std::span<const std::string> lines) {
    SceneSection scene;
    // Room for every object at once: growing a list of large records moves them all, again and again.
    scene.objects.reserve(static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        const std::string_view text = base::trim(line);
        return text.size() >= 8 && text.starts_with("@object ");
    })));
    std::string name;
    std::vector<parser::NumberedLine> collected;
    bool open = false;
    // Finishes the object collected so far. It runs when the next `@object` line appears and once
    // more after the loop, and does nothing for the first header, when no object is open yet.
    auto close = [&]() -> std::expected<void, SfError> {
        // A header such as `@object ""` leaves the name empty, and that object is skipped together
        // with its lines.
        if (open && !name.empty()) {
            auto object = parser::parse_object(name, collected);
            if (!object) return std::unexpected(positioned(object.error()));
            scene.objects.push_back(std::move(*object));
        }
        collected.clear();
        return {};
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view text = base::trim(lines[i]);
        // The prefix is 8 characters long with its space, which is what `substr(8)` cuts below. A
        // bare `@object` loses its trailing space to `trim`, does not match, and counts as an
        // ordinary line.
        if (text.size() >= 8 && text.starts_with("@object ")) {
            if (auto ok = close(); !ok) return std::unexpected(std::move(ok.error()));
            std::string_view object_name = base::trim(text.substr(8));
            // One pair of quotes comes off: `@object "Left arm"` gives the name Left arm. The size
            // test keeps a lone quote from being taken for both ends.
            if (object_name.size() >= 2 && object_name.front() == '"' && object_name.back() == '"') {
                object_name = object_name.substr(1, object_name.size() - 2);
            }
            name = std::string(object_name);
            open = true;
            continue;
        }
        if (open) collected.push_back({lines[i], i + 1});
    }
    // No header follows the last object, so it is closed here.
    if (auto ok = close(); !ok) return std::unexpected(std::move(ok.error()));
    return scene;
}

void SceneSection::rename_references(const section_format::Renames& renames) {
    for (auto& object : objects) {
        // Reads go through the const accessor, and `edit_parts` is called only for an object whose
        // instance really changes. Each name is looked up once: with a to b and b to c in the map,
        // an object placing a ends up with b.
        if (!std::as_const(object).parts().instance) continue;
        if (auto it = renames.find(std::string_view(*std::as_const(object).parts().instance));
            it != renames.end()) {
            object.edit_parts().instance = it->second;
        }
    }
}

// `this` is the imported scene and `existing` the one importing it. The result starts with the
// imported objects in their order, and those of `existing` are laid over them by name. Imported a,
// b with existing b (an override) and c gives a, patched b, c.
void SceneSection::merge_onto(SceneSection& existing) const {
    // A same-named importing scene without objects hides the imported one.
    if (existing.objects.empty()) return;
    std::vector<Object> merged = objects;
    for (const auto& object : existing.objects) {
        // The pointer into `merged` stays valid while it is used, because the list grows only when
        // no match was found.
        Object* found = nullptr;
        for (auto& candidate : merged) {
            if (candidate.name == object.name) {
                found = &candidate;
                break;
            }
        }
        if (found && object.is_override) {
            imports::apply_overrides(*found, object);
        } else if (found) {
            *found = object;
        } else {
            // An override without a counterpart is added as it stands, still marked as an
            // override.
            merged.push_back(object);
        }
    }
    existing.objects = std::move(merged);
}

void ObjectSection::merge_onto(ObjectSection& existing) const {
    // Only an override takes anything from the imported object; a full object of the same name
    // stays as it is.
    if (!existing.object.is_override) return;
    Object patched = object;
    imports::apply_overrides(patched, existing.object);
    existing.object = std::move(patched);
}

// The result has three outcomes: true when the section was one of these six, false when the name
// is not known here, and an error when the block could not be read. The names must match exactly,
// case included.
std::expected<bool, SfError> MeshSections::try_parse_into(std::string_view name,
                                                          std::vector<std::string>& lines,
                                                          std::vector<section_format::Instance>& children) {
    std::expected<void, SfError> done;
    if (name == "Meshes") {
        done = meshes.append_block(lines, children);
    } else if (name == "Textures") {
        done = textures.append_block(lines, children);
    } else if (name == "Materials") {
        done = materials.append_block(lines, children);
    } else if (name == "Animations") {
        done = animations.append_block(lines, children);
    } else if (name == "Scenes") {
        done = scenes.append_block(lines, children);
    } else if (name == "Objects") {
        done = objects.append_block(lines, children);
    } else {
        return false;
    }
    if (!done) return std::unexpected(std::move(done.error()));
    return true;
}

namespace {
template <class T> void stamp(section_format::SectionList<T>& list, const std::filesystem::path& path) {
    for (auto& item : list.items) {
        // An item that already has an origin keeps it, so stamping a merged list again does not
        // replace the path of the file an item came from.
        if (!item.origin) item.origin = path;
    }
}
} // namespace

void MeshSections::set_origin(const std::filesystem::path& path) {
    stamp(meshes, path);
    stamp(textures, path);
    stamp(materials, path);
    stamp(animations, path);
    stamp(scenes, path);
    stamp(objects, path);
}

// Renames in `imported` the names that collide with ours. The renames of the five lists are
// gathered before the first one is applied, since applying them changes the very names
// `collisions` looks at, and a scene may refer to a renamed mesh.
void MeshSections::qualify_collisions(MeshSections& imported, std::string_view alias) const {
    section_format::Renames renames;
    auto gather = [&](const auto& mine, const auto& theirs) {
        // One map serves all kinds. If a mesh and a material both collide under the same name, the
        // entry gathered first, the mesh's, is kept.
        for (auto& [from, to] : mine.collisions(theirs, alias))
            renames.try_emplace(from, to);
    };
    gather(meshes, imported.meshes);
    gather(textures, imported.textures);
    gather(materials, imported.materials);
    gather(animations, imported.animations);
    gather(scenes, imported.scenes);
    if (renames.empty()) return;
    imported.meshes.apply_renames(renames);
    imported.textures.apply_renames(renames);
    imported.materials.apply_renames(renames);
    imported.animations.apply_renames(renames);
    imported.scenes.apply_renames(renames);
    // Legacy objects add no renames of their own but still have to follow those of the other
    // lists.
    imported.objects.apply_renames(renames);
}

void MeshSections::merge_first_wins(MeshSections&& imported) {
    meshes.merge_first_wins(std::move(imported.meshes));
    textures.merge_first_wins(std::move(imported.textures));
    materials.merge_first_wins(std::move(imported.materials));
    animations.merge_first_wins(std::move(imported.animations));
    scenes.merge_first_wins(std::move(imported.scenes));
    objects.merge_first_wins(std::move(imported.objects));
}

// Fails on the first section of unknown name, or else on the first preamble line that is neither
// blank nor an import. It has to run before `document_from_parsed`, which looks at neither of
// them.
std::expected<void, ParseError> reject_stray_meta(const ParsedDocument& parsed) {
    if (!parsed.unknown.empty()) {
        return std::unexpected(
            ParseError::at_line(0, fmt::format("unknown section `# {}`", parsed.unknown.front().name)));
    }
    for (const auto& line : parsed.preamble) {
        std::string_view text = base::trim(line);
        if (text.empty() || text.starts_with("@import")) continue;
        return std::unexpected(ParseError::at_line(0, fmt::format("line outside any section: `{}`", text)));
    }
    return {};
}

std::expected<std::vector<Texture>, SfError> textures_from(std::span<const std::string> lines) {
    std::vector<Texture> textures;
    auto numbered = parser::number_lines(lines);
    if (auto ok = parser::materials::parse_textures(numbered, textures); !ok) {
        return std::unexpected(positioned(ok.error()));
    }
    return textures;
}

std::expected<std::vector<Material>, SfError> materials_from(std::span<const std::string> lines,
                                                             const std::vector<Texture>& textures) {
    std::vector<Material> materials;
    auto numbered = parser::number_lines(lines);
    if (auto ok = parser::materials::parse_materials(numbered, textures, materials); !ok) {
        return std::unexpected(positioned(ok.error()));
    }
    return materials;
}

namespace {

// The names objects repeat (a material, a parent, a mesh that many objects place) hold one text
// between them, as a copy of an object would.
void share_repeated_names(std::vector<Scene>& scenes) {
    // Each key is a view of the text held by the `Name` stored beside it, so the map needs no
    // second copy. Materials, parents and meshes share the one map: a material and a mesh both
    // called Steel end up with the same text.
    std::unordered_map<std::string_view, Name> seen;
    auto share = [&](Name& name) {
        if (!name) return;
        const auto [it, added] = seen.try_emplace(*name, name);
        if (!added) name = it->second;
    };
    for (auto& scene : scenes)
        for (auto& object : scene.objects.edits()) {
            share(object.material);
            share(object.parent);
            share(object.mesh);
        }
}

} // namespace

// Moves the contents out of `parsed`, so whatever a caller still needs from it, such as the
// preamble, must be taken first. On an error the half-built document is dropped.
std::expected<Document, ParseError> document_from_parsed(ParsedDocument&& parsed) {
    Document document;
    auto& s = parsed.sections;
    for (auto& item : s.scenes.items)
        document.scenes.push_back(Scene{item.name, std::move(item.value.objects)});
    if (!s.objects.items.empty()) {
        if (!s.scenes.items.empty()) {
            return std::unexpected(
                ParseError::at_line(0, "a document mixes the legacy `# Objects` section with `# Scenes`"));
        }
        // Legacy objects have no scene of their own and are gathered, in their order, into a
        // single one named main.
        Scene main{"main", {}};
        for (auto& item : s.objects.items) {
            // A nameless object could not be written back under `# Scenes`, so it is refused
            // here rather than dropped on the next save.
            if (item.name.empty()) {
                return std::unexpected(ParseError::at_line(
                    0, "an object of the legacy `# Objects` section needs a name"));
            }
            item.value.object.name = item.name;
            main.objects.push_back(std::move(item.value.object));
        }
        document.scenes.push_back(std::move(main));
    }
    // This waits until both sources of scenes have been added, so that names are shared across the
    // whole document.
    share_repeated_names(document.scenes);
    auto textures = textures_from(s.textures.lines);
    if (!textures) return std::unexpected(from_document(textures.error()));
    document.textures = std::move(*textures);
    document.meshes.reserve(s.meshes.items.size());
    for (auto& item : s.meshes.items)
        document.meshes.push_back(Mesh{item.name, std::move(item.value.mesh.data)});
    // Materials are parsed against the finished texture list, so the textures must already be in
    // the document here.
    auto materials = materials_from(s.materials.lines, document.textures);
    if (!materials) return std::unexpected(from_document(materials.error()));
    document.materials = std::move(*materials);
    for (auto& item : s.animations.items) {
        item.value.clip.name = item.name;
        document.animations.push_back(std::move(item.value.clip));
    }
    document.meta = Meta{std::move(parsed.meta.title), std::move(parsed.meta.description),
                         std::move(parsed.meta.author), std::move(parsed.meta.tags)};
    return document;
}

namespace {
std::vector<Import> imports_from_preamble(std::span<const std::string> preamble) {
    std::vector<Import> out;
    for (auto& record : section_format::imports::parse_imports(preamble)) {
        out.push_back(Import{std::move(record.path), std::move(record.alias)});
    }
    return out;
}
} // namespace

// Parses a document without loading its imports: they are only listed in `imports`. Repeated
// texture or material names are not dropped on this path, unlike in `resolve_imports`.
std::expected<Document, ParseError> parse_document(std::string_view text) {
    auto parsed = ParsedDocument::parse_with(text, false);
    if (!parsed) return std::unexpected(from_document(parsed.error()));
    if (auto ok = reject_stray_meta(*parsed); !ok) return std::unexpected(std::move(ok.error()));
    // Taken now because the next call moves out of `parsed`.
    auto imports = imports_from_preamble(parsed->preamble);
    auto document = document_from_parsed(std::move(*parsed));
    if (!document) return document;
    document->imports = std::move(imports);
    return document;
}

// Writes the object as text and parses that text again, giving none when it would not come back as
// exactly one object. The result is not compared with `object`; that is left to the caller.
std::optional<Object> read_back(const Object& object) {
    std::string text;
    parser::serialize::object_block(text, object);
    if (!base::is_valid_utf8(text)) return std::nullopt;
    std::string_view body = text;
    while (!body.empty() && body.back() == '\n')
        body.remove_suffix(1);
    // Line feeds at the end are the writer's and do not count, but other white space at the end of
    // the text means none.
    if (base::trim_end(body).size() != body.size()) return std::nullopt;
    // Cut as the section format cuts a document: at each line feed, the carriage returns before it
    // dropped with it.
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < body.size();) {
        std::size_t end = body.find('\n', begin);
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = body.substr(begin, end - begin);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Such a line would open a section in a document instead of belonging to the object, for
        // example when a text field holds a line break followed by `# Scenes`.
        if (!line.empty() && line.front() == '#') return std::nullopt;
        lines.emplace_back(line);
        begin = end + 1;
    }
    auto scene = SceneSection::parse(lines);
    // A line break followed by `@object ` inside a field would yield two objects, and an empty
    // name none; both are refused.
    if (!scene || scene->objects.size() != 1) return std::nullopt;
    return std::move(scene->objects.front());
}

// Keeps the first line for each name, in order, taking a line's first token as its name: lines for
// wood, stone, wood leave the first two. Lines without a readable first token are all kept, for
// the section's parser to judge.
void keep_first_per_name(std::vector<std::string>& lines) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    for (auto& line : lines) {
        parser::names::Tokens tokens(line);
        auto first = tokens.next();
        // The set gets its own copy of the name, because the line is moved away right after.
        if (first && !seen.insert(std::string(*first)).second) continue;
        kept.push_back(std::move(line));
    }
    lines = std::move(kept);
}

// Parses a document and merges its imports into it, with file access left to `reader`. An import
// that cannot be read is recorded in `unread_imports`, while an error from resolving ends the
// call.
std::expected<Document, ParseError> resolve_imports(std::string_view text,
                                                    const std::optional<std::filesystem::path>& base,
                                                    const ImportReader& reader) {
    auto parsed = ParsedDocument::parse_with(text, false);
    if (!parsed) return std::unexpected(from_document(parsed.error()));
    if (auto ok = reject_stray_meta(*parsed); !ok) return std::unexpected(std::move(ok.error()));
    std::vector<std::string> unread;
    auto loader = [&](const std::filesystem::path& path, bool) -> std::optional<std::string> {
        auto bytes = reader(path);
        // Bytes that are not valid UTF-8 count as unread, just like a file the reader could not
        // supply.
        if (!bytes || !base::is_valid_utf8(*bytes)) {
            unread.push_back(base::display(path));
            return std::nullopt;
        }
        return bytes;
    };
    auto ok = parsed->resolve_imports_with_strictness(base, false, true, loader);
    if (!ok) return std::unexpected(from_document(ok.error()));
    // Textures and materials are kept as raw lines until `document_from_parsed` parses them, so
    // names repeated after the merge must be dropped before that call.
    keep_first_per_name(parsed->sections.textures.lines);
    keep_first_per_name(parsed->sections.materials.lines);
    auto document = document_from_parsed(std::move(*parsed));
    if (!document) return document;
    document->unread_imports = std::move(unread);
    return document;
}

} // namespace game_mesh::sections

namespace game_mesh {

// Reads no files; a caller that needs imported content goes through `resolve_imports`.
std::expected<Document, parser::ParseError> Document::parse(std::string_view text) {
    return sections::parse_document(text);
}

} // namespace game_mesh
