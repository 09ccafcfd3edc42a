// Structural edits of a scene's object list: naming, deleting, renaming, dissolving, re-parenting,
// duplicating and swapping objects, and spreading one inspected object's transform change over
// the selection. Objects are known by name (exact bytes) and the tree by parent names, so every
// edit keeps parent links and joint lists consistent. The callers edit a copy of the document and
// commit it whole; nothing here knows the GUI or the undo history.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mesh/document.h"

namespace scene_editor::scene {

using game_mesh::Document;
using game_mesh::Object;
using game_mesh::Objects;
using game_mesh::Transform;

// The first scene, after giving a document without scenes an empty one named "main".
[[nodiscard]] game_mesh::Scene& edited_scene_mut(Document& document);
// One empty scene "main" and nothing else.
[[nodiscard]] Document empty_document();

// `base` when free, else the first free of base.001, base.002, ...
[[nodiscard]] std::string unique_name(const Objects& objects, std::string_view base);
// The name itself and every name below it.
[[nodiscard]] std::unordered_set<std::string> scene_descendants(const Objects& objects,
                                                                std::string_view name);

void delete_in_scene(Objects& objects, std::string_view name);
// Renames the object and every parent link and joint-list entry naming it.
void rename_in_scene(Objects& objects, std::string_view old_name, std::string_view new_name);
// Removes the object only; its children take its parent, keeping their local transforms.
void dissolve_in_scene(Objects& objects, std::string_view name);
void reparent_in_scene(Objects& objects, std::string_view name, std::optional<std::string> parent);
void swap_parents_in_scene(Objects& objects, std::string_view a, std::string_view b);
// Copies the object with its descendants right after the last member of its subtree; the name of
// the top copy, or none when nothing was copied.
std::optional<std::string> duplicate_in_scene(Objects& objects, std::string_view name);

// Per object of a loaded scene, its place among the edited scene's objects, or none for one that an
// import or an instance gave. A scene that imports and places nothing is its own edited scene, each
// object at its own place: the leading run of such objects is held as a count, so that scene's
// table costs nothing per object.
class Places {
  public:
    void push_back(std::optional<std::size_t> place) {
        if (rest_.empty() && place == own_)
            ++own_;
        else
            rest_.push_back(place);
    }
    // Every one of `n` objects at its own place.
    void assign_own(std::size_t n) {
        own_ = n;
        rest_.clear();
        rest_.shrink_to_fit();
    }
    [[nodiscard]] std::size_t size() const { return own_ + rest_.size(); }
    [[nodiscard]] std::optional<std::size_t> operator[](std::size_t i) const {
        return i < own_ ? std::optional<std::size_t>(i) : rest_[i - own_];
    }
    friend bool operator==(const Places& a, const Places& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

  private:
    std::size_t own_ = 0;
    std::vector<std::optional<std::size_t>> rest_;
};

// Spreads the lead's change (its loaded transform now, against `before`) over the selection:
// the others shift by the translation change, scale by the scale ratio and turn by the rotation
// change about their own origins; every selected object with an author in the edited scene gets
// its loaded transform written there.
void apply_to_selection(std::vector<Transform>& loaded_transforms, std::span<const std::size_t> selection,
                        const Places& authorship, Document& edited, std::size_t lead, const Transform& before);
// One other selected object's share of that: `moved` shifts, scales and turns as the lead did from
// `before` to `after`.
void follow(Transform& moved, const Transform& before, const Transform& after);

// For each name, the index of the same-named object of `edited`, or none.
[[nodiscard]] std::vector<std::optional<std::size_t>> authorship(std::span<const std::string> names,
                                                                 const Objects& edited);
// For each object, the index of its parent in the same list, or none.
[[nodiscard]] std::vector<std::optional<std::size_t>> parent_outline(const Objects& objects);

} // namespace scene_editor::scene
