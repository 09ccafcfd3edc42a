/*
 * Checks the hierarchy pane's logic on small hand-written scenes, with parents given as indices
 * into the object list. The first two tests follow the path from visibility flags to a built tree
 * and then between objects and index paths. The last takes a drop position to the name the moved
 * object should follow, then applies moves and swaps to a real object list, where each step works
 * on the order the step before it left.
 */
#include "scene/scene_editor/tree.h"

#include <gtest/gtest.h>

namespace scene_editor::hierarchy {
namespace {

std::vector<std::string> names_of(const game_mesh::Objects& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o.name);
    return out;
}

game_mesh::Objects objects_named(std::initializer_list<const char*> names) {
    game_mesh::Objects out;
    for (const char* n : names) {
        game_mesh::Object object;
        object.name = n;
        out.push_back(std::move(object));
    }
    return out;
}

TEST(ObjectTree, FilterShowsMatchesWithTheirAncestorsOnly) {
    // Body > LeftArm, Body > Leg, ARMATURE > Bone (a joint), Rock
    std::vector<std::string> names{"Body", "LeftArm", "Leg", "ARMATURE", "Bone", "Rock"};
    std::vector<std::optional<std::size_t>> parents{std::nullopt, 0, 0, std::nullopt, 3, std::nullopt};
    // Plain arrays, because a span of bool cannot view the packed bits of a std::vector<bool>.
    bool joints[] = {false, false, false, false, true, false};
    bool instance[] = {false, false, false, false, false, false};
    auto shown = visibility(names, parents, joints, instance, "arm", false);
    // "arm" matches LeftArm and ARMATURE whatever their case. Body shows only as an ancestor, and
    // Bone stays out because a match does not bring in its children.
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, true, false, false}));

    // Without a filter a hidden joint's children stand at the root level.
    std::vector<std::string> rig{"Hip", "Thigh"};
    std::vector<std::optional<std::size_t>> rig_parents{std::nullopt, 0};
    bool rig_joints[] = {true, false};
    bool rig_instance[] = {false, false};
    auto tree = shown_tree(rig_parents, visibility(rig, rig_parents, rig_joints, rig_instance, "", false));
    ASSERT_EQ(tree.top_count(), 1u);
    EXPECT_EQ(rig[tree.object(0)], "Thigh");
    // With joints shown, Hip takes the top level again and Thigh moves back below it.
    tree = shown_tree(rig_parents, visibility(rig, rig_parents, rig_joints, rig_instance, "", true));
    ASSERT_EQ(tree.top_count(), 1u);
    ASSERT_EQ(tree.child_count(0), 1u);
    EXPECT_EQ(rig[tree.object(tree.first_child(0))], "Thigh");
}

TEST(ObjectTree, PathsBothWays) {
    std::vector<std::string> names{"A", "B", "C"};
    std::vector<std::optional<std::size_t>> parents{std::nullopt, 0, std::nullopt};
    auto nodes = shown_tree(parents, {true, true, true});
    // The nodes lie level by level as A, C, B, so B is node 2 but object 1; the result is the
    // object number.
    EXPECT_EQ(tree_index(nodes, IndexPath{0, 0}), 1u);
    EXPECT_EQ(tree_index(nodes, IndexPath{}), std::nullopt);
    EXPECT_EQ(tree_index(nodes, IndexPath{0, 1}), std::nullopt);
    // Filled beforehand to show that a failed lookup leaves the caller's path alone.
    IndexPath path{9};
    EXPECT_FALSE(node_path(nodes, 7, path));
    EXPECT_EQ(path, IndexPath{9});
    // The selection lists the newest object last, so B (1) comes out before C (2).
    EXPECT_EQ(follow_selection(std::vector<std::size_t>{2, 1}, nodes), (std::vector<IndexPath>{{0, 0}, {1}}));

    // Children listed after their parents, a leaf between parents, a hidden object (5) whose child
    // (6) stands at the top, and empty levels: every object's path leads back to it.
    // 0 > (2 > 7, 3), 1, 4 > 8 > 9, 6
    std::vector<std::optional<std::size_t>> deep{std::nullopt, std::nullopt, 0, 0, std::nullopt, std::nullopt, 5, 2,
                                                 4, 8};
    std::vector<bool> shown(10, true);
    shown[5] = false;
    // The nodes hold objects 0, 1, 4, 6, 2, 3, 8, 7, 9 in that order. Objects 1 and 6 have no
    // children but stand among parents, so several nodes share one child start, the hard case for
    // finding a node's parent.
    const ShownTree tree = shown_tree(deep, shown);
    const std::pair<std::size_t, IndexPath> expected[] = {
        {0, {0}}, {2, {0, 0}}, {7, {0, 0, 0}}, {3, {0, 1}}, {1, {1}}, {4, {2}}, {8, {2, 0}}, {9, {2, 0, 0}}, {6, {3}}};
    EXPECT_EQ(tree.size(), std::size(expected));
    for (const auto& [object, at] : expected) {
        IndexPath found;
        EXPECT_TRUE(node_path(tree, object, found)) << object;
        EXPECT_EQ(found, at) << object;
        EXPECT_EQ(tree_index(tree, at), object);
    }
    EXPECT_FALSE(node_path(tree, 5, path));
    EXPECT_EQ(tree_index(tree, IndexPath{0, 1, 0}), std::nullopt) << "a leaf has no children";
    // The top level has four nodes, so step 4 is the first one out of range.
    EXPECT_EQ(tree_index(tree, IndexPath{4}), std::nullopt);
}

TEST(ObjectTree, MovedObjectsLandAtTheirDropPosition) {
    // A > (A1, A2), B, C
    std::vector<std::string> names{"A", "A1", "A2", "B", "C"};
    std::vector<std::optional<std::size_t>> parents{std::nullopt, 0, 0, std::nullopt, std::nullopt};
    auto nodes = shown_tree(parents, std::vector<bool>(5, true));
    struct Case {
        IndexPath parent;
        std::size_t position;
        // None means no sibling is skipped; an empty `after` means the front of the list.
        std::optional<std::string> moved;
        std::optional<std::string> after;
    } cases[] = {
        {{0}, 0, "A2", "A"},              // the last child to the front: right after its parent
        {{}, 2, "A", "B"},                // a root to position 2, skipping itself
        {{}, 0, "C", std::nullopt},       // first at the root level
        {{0}, 9, std::nullopt, "A2"},     // past the end: after the last child
        {{7}, 0, "C", std::nullopt},      // a parent path that no longer resolves
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> moved;
        // The view points into the case's own string, which outlives the call because c is a
        // reference.
        if (c.moved) moved = *c.moved;
        EXPECT_EQ(preceding_sibling(nodes, names, c.parent, c.position, moved), c.after) << c.position;
    }

    auto objects = objects_named({"A", "A1", "A2", "B", "C"});
    // Uses the answer of the first case above, so the two functions are checked as the pair that
    // makes up one drop.
    move_in_scene(objects, "A2", std::string("A"));
    EXPECT_EQ(names_of(objects), (std::vector<std::string>{"A", "A2", "A1", "B", "C"}));
    // An unknown name to follow still moves the object, to the front, whereas an unknown name in a
    // swap changes nothing.
    move_in_scene(objects, "C", std::string("missing"));
    EXPECT_EQ(names_of(objects), (std::vector<std::string>{"C", "A", "A2", "A1", "B"}));
    swap_positions_in_scene(objects, "C", "B");
    EXPECT_EQ(names_of(objects), (std::vector<std::string>{"B", "A", "A2", "A1", "C"}));
    swap_positions_in_scene(objects, "C", "nobody");
    EXPECT_EQ(names_of(objects), (std::vector<std::string>{"B", "A", "A2", "A1", "C"}));
}

} // namespace
} // namespace scene_editor::hierarchy
