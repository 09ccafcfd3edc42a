// The content type of the Scene tool's document: one mesh document, read from `.mesh` text without
// resolving its imports, printed by the mesh writer, and merged line by line through the shared
// three-way text merge. Its undo history is kept in steps: the span of one scene's objects that an
// edit changed, and any other part whole only when it changed, so moving one object of a large
// scene keeps that object, not another copy of the document. The history's snapshot, the steps and
// the value share the objects and meshes they have in common (mesh/document.h).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "documents/history.h"
#include "mesh/document.h"

namespace scene_editor::scene_document {

struct SceneDocument {
    using Error = std::string;
    // Saved in the line ending of the file it was read from.
    static constexpr bool keeps_line_ending = true;
    // The saved bytes are printed from the history when a disk check needs them, not kept beside it.
    static constexpr bool saved_from_history = true;
    // A number the file writes in another form (7.10543e-15), and anything else the writer would
    // say otherwise, stays as the file has it on the lines no edit touched.
    static constexpr bool keeps_read_text = true;
    game_mesh::Document document;

    // Text that is not UTF-8 gives the standard decoding messages; a parse error its own text.
    [[nodiscard]] static std::expected<SceneDocument, Error> load(std::string_view bytes,
                                                                  const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const;
    // store() == other.store(), found from the objects that differ when nothing else does, so that
    // committing an edit of one object does not print the whole document twice.
    [[nodiscard]] bool same_stored(const SceneDocument& other) const;
    // None on a conflict or when the merged text does not load.
    [[nodiscard]] static std::optional<SceneDocument> merge(std::string_view base, std::string_view ours,
                                                            std::string_view theirs,
                                                            const std::optional<std::filesystem::path>& path);
};

// "invalid utf-8 sequence of {} bytes from index {}" (the length of the maximal invalid
// subpart) or "incomplete utf-8 byte sequence from index {}"; none for valid UTF-8.
[[nodiscard]] std::optional<std::string> utf8_error(std::string_view bytes);

// Where an edit of a scene document lies, as the editor knows it: among the objects of one scene,
// its first `prefix` and last `suffix` objects left as they were, and nothing else changed.
struct SceneHint {
    std::size_t scene = 0;
    std::size_t prefix = 0, suffix = 0;
};

// The step between two scene documents (see the top of this file).
struct SceneStep {
    template <class M> using Part = pellock::history::PartStep<M>;
    Part<std::vector<game_mesh::Import>> imports;
    Part<std::vector<std::string>> unread_imports;
    Part<game_mesh::Meta> meta;
    Part<game_mesh::Meshes> meshes;
    Part<std::vector<game_mesh::Texture>> textures;
    Part<std::vector<game_mesh::Material>> materials;
    Part<std::vector<game_mesh::Animation>> animations;
    // The objects of one scene, when that is all that changed of the scenes; else the scenes whole.
    std::size_t scene = 0;
    pellock::history::SharedListStep<game_mesh::Object> objects;
    Part<std::vector<game_mesh::Scene>> scenes;
    // The two sides store the same bytes.
    bool unchanged = false;
};

} // namespace scene_editor::scene_document

template <> struct pellock::history::Steps<scene_editor::scene_document::SceneDocument> {
    using Step = scene_editor::scene_document::SceneStep;
    using Hint = scene_editor::scene_document::SceneHint;
    static Step make(const scene_editor::scene_document::SceneDocument& from,
                     const scene_editor::scene_document::SceneDocument& to);
    static Step make(const scene_editor::scene_document::SceneDocument& from,
                     const scene_editor::scene_document::SceneDocument& to, const Hint& hint);
    static bool widen(Hint& into, const Hint& more);
    static void forward(scene_editor::scene_document::SceneDocument& value, const Step& step);
    static void backward(scene_editor::scene_document::SceneDocument& value, const Step& step);
    static bool unchanged(const Step& step) { return step.unchanged; }
};
