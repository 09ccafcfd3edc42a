/*
 * Edits the object list of a mesh document's first scene, where objects refer to each other by
 * name, not by index: parents and joints are strings. Deleting, renaming, dissolving or
 * duplicating an object therefore also has to deal with the objects that name it. Objects are
 * looked at through const access and taken with `edit` only when they change, so untouched ones
 * stay shared. The last functions link evaluated objects to their authored ones by index and carry
 * the lead object's change over to the rest of the selection.
 */
#include "scene/scene_editor/scene.h"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>

namespace scene_editor::scene {

// A document without scenes gets an empty "main" first, so the returned reference has a scene to
// name.
game_mesh::Scene& edited_scene_mut(Document& document) {
    if (document.scenes.empty()) document.scenes.push_back(game_mesh::Scene{"main", {}});
    return document.scenes.front();
}

Document empty_document() {
    Document d;
    d.scenes.push_back(game_mesh::Scene{"main", {}});
    return d;
}

namespace {

// The place of the first object of that name; the objects are only read.
std::optional<std::size_t> first_named(const Objects& objects, std::string_view name) {
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i].name == name) return i;
    return std::nullopt;
}

// The name without a ".NNN" suffix of exactly three ASCII digits after its last dot.
std::string_view strip_number(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot - 1 != 3) return name;
    for (char c : name.substr(dot + 1))
        if (c < '0' || c > '9') return name;
    return name.substr(0, dot);
}

} // namespace

// The base itself when no object has it, even if numbered forms exist; else the lowest free number
// from 1. With Cube, Cube.001 and Cube.003 present, "Cube" gives Cube.002. Three digits are a
// minimum width, so 999 is followed by 1000.
std::string unique_name(const Objects& objects, std::string_view base) {
    // Only the base and its numbered forms can stand in the way: a large scene's other names are
    // passed over without being held.
    std::unordered_set<std::string_view> taken;
    bool base_taken = false;
    for (const Object& o : objects) {
        const std::string_view name = o.name;
        if (!name.starts_with(base)) continue;
        if (name.size() == base.size()) base_taken = true;
        else if (name[base.size()] == '.') taken.insert(name);
    }
    if (!base_taken) return std::string(base);
    // At most as many candidates as there are objects can be taken, so this ends.
    for (std::uint32_t n = 1;; ++n) {
        std::string candidate = fmt::format("{}.{:03}", base, n);
        if (!taken.contains(candidate)) return candidate;
    }
}

// Repeats whole passes until one adds nothing, because a child may stand before its parent in the
// list. With C under B listed before B under A, the first pass from A finds B and the second C.
// The set only grows, so a parent cycle still ends. It holds `name` itself even when no object has
// that name.
std::unordered_set<std::string> scene_descendants(const Objects& objects, std::string_view name) {
    std::unordered_set<std::string> set{std::string(name)};
    for (bool added = true; added;) {
        added = false;
        for (const Object& o : objects) {
            if (o.parent && !set.contains(o.name) && set.contains(*o.parent)) {
                set.insert(o.name);
                added = true;
            }
        }
    }
    return set;
}

void delete_in_scene(Objects& objects, std::string_view name) {
    auto set = scene_descendants(objects, name);
    objects.erase_if([&](const Object& o) { return set.contains(o.name); });
}

void rename_in_scene(Objects& objects, std::string_view old_name, std::string_view new_name) {
    // Only the objects the rename reaches are taken for change; the others stay shared.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const Object& seen = std::as_const(objects)[i];
        const auto& joints = seen.parts().joints;
        // Searched before `edit`, so the joint list is taken for change only when it holds the old
        // name.
        const bool joint_reached = std::find(joints.begin(), joints.end(), old_name) != joints.end();
        const bool reached =
            seen.name == old_name || (seen.parent && *seen.parent == old_name) || joint_reached;
        if (!reached) continue;
        Object& o = objects.edit(i);
        if (o.name == old_name) o.name = new_name;
        if (o.parent && *o.parent == old_name) o.parent = std::string(new_name);
        if (!joint_reached) continue;
        for (std::string& joint : o.edit_parts().joints.edit())
            if (joint == old_name) joint = new_name;
    }
}

void dissolve_in_scene(Objects& objects, std::string_view name) {
    // The parent is copied out before any change; the children then move up to it, or become roots
    // when it is none.
    std::optional<std::string> parent;
    if (auto at = first_named(objects, name)) parent = std::as_const(objects)[*at].parent;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (const auto& p = std::as_const(objects)[i].parent; p && *p == name) objects.edit(i).parent = parent;
    objects.erase_if([&](const Object& o) { return o.name == name; });
}

void reparent_in_scene(Objects& objects, std::string_view name, std::optional<std::string> parent) {
    if (auto at = first_named(objects, name)) objects.edit(*at).parent = std::move(parent);
}

void swap_parents_in_scene(Objects& objects, std::string_view a, std::string_view b) {
    // Both parents are read before either is written, else the second object would get back its
    // own parent.
    std::optional<std::string> parent_a, parent_b;
    if (auto at = first_named(objects, a)) parent_a = std::as_const(objects)[*at].parent;
    if (auto at = first_named(objects, b)) parent_b = std::as_const(objects)[*at].parent;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string& seen = std::as_const(objects)[i].name;
        if (seen == a) {
            objects.edit(i).parent = parent_b;
        } else if (seen == b) {
            objects.edit(i).parent = parent_a;
        }
    }
}

std::optional<std::string> duplicate_in_scene(Objects& objects, std::string_view name) {
    auto set = scene_descendants(objects, name);
    std::vector<Object> copies;
    std::size_t insert_at = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (set.contains(std::as_const(objects)[i].name)) {
            copies.push_back(std::as_const(objects)[i]);
            // Ends up just past the last object of the subtree, which need not be contiguous in
            // the list.
            insert_at = i + 1;
        }
    }
    if (copies.empty()) return std::nullopt;
    std::size_t first_copy = objects.size();
    std::unordered_map<std::string, std::string> renames;
    std::optional<std::string> top;
    for (Object& copy : copies) {
        // Each copy is appended before the next one is named, so two copies cannot get the same
        // name.
        std::string new_name = unique_name(objects, strip_number(copy.name));
        if (copy.name == name) top = new_name;
        renames.emplace(copy.name, new_name);
        copy.name = std::move(new_name);
        objects.push_back(std::move(copy));
    }
    for (std::size_t i = first_copy; i < objects.size(); ++i) {
        Object& o = objects.edit(i);
        if (o.parent) {
            // A parent outside the copied set has no entry and is kept, so the top copy becomes a
            // sibling of its original.
            if (auto it = renames.find(*o.parent); it != renames.end()) o.parent = it->second;
        }
        if (std::as_const(o).parts().joints.empty()) continue;
        for (std::string& joint : o.edit_parts().joints.edit())
            if (auto it = renames.find(joint); it != renames.end()) joint = it->second;
    }
    // Brings the appended copies to `insert_at`: A, B, C, A.001, B.001 with A and B copied becomes
    // A, B, A.001, B.001, C.
    objects.rotate(insert_at, first_copy, objects.size());
    return top;
}

namespace {

// For a unit rotor this is the inverse rotation.
game_mesh::Rotor reverse(const game_mesh::Rotor& r) { return {r.s, -r.xy, -r.xz, -r.yz}; }

} // namespace

void apply_to_selection(std::vector<Transform>& loaded, std::span<const std::size_t> selection,
                        const Places& authorship, Document& edited, std::size_t lead, const Transform& before) {
    // The lead already holds its new transform here, so the loop only writes it to the document;
    // following its own change would apply it twice.
    const Transform after = loaded.at(lead);
    auto& objects = edited_scene_mut(edited).objects;
    for (std::size_t entry : selection) {
        // An entry without an authored object is skipped before its loaded transform is touched,
        // so both sides stay in step.
        if (entry >= loaded.size() || entry >= authorship.size() || !authorship[entry]) continue;
        std::size_t author = *authorship[entry];
        if (author >= objects.size()) continue;
        Transform& tr = loaded[entry];
        if (entry != lead) follow(tr, before, after);
        objects.edit(author).transform = tr;
    }
}

void follow(Transform& moved, const Transform& before, const Transform& after) {
    for (int i = 0; i < 3; ++i) {
        moved.translation[i] += after.translation[i] - before.translation[i];
        // Scale follows by ratio: a lead going from 2 to 3 takes 4 to 6. A zero start has no ratio
        // and leaves that axis alone.
        moved.scale[i] *= before.scale[i] == 0 ? 1.0f : after.scale[i] / before.scale[i];
    }
    // The lead's turn since `before`, applied after the object's own rotation. Translation only
    // gets the offset, so objects turn in place instead of orbiting the lead.
    moved.rotation = after.rotation * reverse(before.rotation) * moved.rotation;
}

std::vector<std::optional<std::size_t>> authorship(std::span<const std::string> names, const Objects& edited) {
    std::unordered_map<std::string_view, std::size_t> index;
    // Names are unique by convention; of a repeated name the last object is the author.
    for (std::size_t i = 0; i < edited.size(); ++i) index[edited[i].name] = i;
    std::vector<std::optional<std::size_t>> out;
    out.reserve(names.size());
    for (const std::string& n : names) {
        auto it = index.find(n);
        out.push_back(it == index.end() ? std::nullopt : std::optional{it->second});
    }
    return out;
}

// A parent name that no object has gives none, the same as a root; of a repeated name the last
// object is the parent.
std::vector<std::optional<std::size_t>> parent_outline(const Objects& objects) {
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < objects.size(); ++i) index[objects[i].name] = i;
    std::vector<std::optional<std::size_t>> out;
    out.reserve(objects.size());
    for (const Object& o : objects) {
        std::optional<std::size_t> p;
        if (o.parent) {
            if (auto it = index.find(*o.parent); it != index.end()) p = it->second;
        }
        out.push_back(p);
    }
    return out;
}

} // namespace scene_editor::scene
