/*
 * Follows a drawn face from the rig to the screen. Objects without geometry are projected into
 * anchor frames, named points are placed in those frames, expressions shift the points, and the
 * paths through them become strokes in pixels. The last test loads face sets into a FaceLayer and
 * checks what happens to its expression weights. One small face set text serves the blending, path
 * and loading tests, so a change to it affects all three.
 */
#include "characters/character_tool/face_layer.h"

#include <gtest/gtest.h>

namespace {

using namespace character_editor::face_layer;
using game_mesh::loader::LoadedObject;
using matrix4::Matrix4;

// The object has no positions, which is what makes it an anchor. The translation sits in elements
// 12 to 14 of the matrix.
LoadedObject empty_at(std::string name, float x, float y, float z) {
    LoadedObject o;
    o.name = std::move(name);
    o.world = Matrix4::identity();
    o.world.m[12] = x;
    o.world.m[13] = y;
    o.world.m[14] = z;
    return o;
}

// Eyes one unit apart at z 1.6 on a head at z 1.5, so the anchors sit 0.1 along their own z.
std::vector<LoadedObject> rig(float eye_gap = 1.0f) {
    std::vector<LoadedObject> objects{empty_at("Head", 0, 0, 1.5f), empty_at("Eye.L", -eye_gap / 2, 0, 1.6f),
                                      empty_at("Eye.R", eye_gap / 2, 0, 1.6f), empty_at("Brow", 0, 0.5f, 0)};
    // A single vertex is enough to keep Body from becoming an anchor.
    LoadedObject body = empty_at("Body", 0, 0, 0);
    body.positions = {{0, 0, 0}};
    objects.push_back(body);
    return objects;
}

Matrix4 mirror_x() {
    Matrix4 m = Matrix4::identity();
    m.m[0] = -1;
    return m;
}

TEST(FaceAnchors, frames_at_the_eyes_depth_and_only_for_empties) {
    const auto anchors = anchor_map(rig(), Matrix4::identity(), 200, 100);
    ASSERT_TRUE(anchors);
    EXPECT_FALSE(anchors->contains("Body")); // has geometry
    const Frame& brow = anchors->at("Brow");
    // Identity projection: x in -1..1 maps to 0..200, y to 100..0. Depth does not move x or y.
    EXPECT_FLOAT_EQ(brow.origin[0], 100);
    // Height 0.5 is a quarter of the way down from the top: (1 - 0.5) / 2 * 100 = 25.
    EXPECT_FLOAT_EQ(brow.origin[1], 25);
    // One unit, here also the distance between the eyes, covers half of the 200 pixel width.
    EXPECT_FLOAT_EQ(brow.x_axis[0], 100);
    EXPECT_FLOAT_EQ(brow.x_axis[1], 0);
    EXPECT_FLOAT_EQ(brow.y_axis[0], 0);
    // The y axis is positive while screen y grows downwards, so a larger y in a face set lies
    // lower on the screen.
    EXPECT_FLOAT_EQ(brow.y_axis[1], 50);
}

// A missing eye gives no map at all, while a mirrored view or eyes at the same spot give a map
// without frames. Callers have to handle both results.
TEST(FaceAnchors, nothing_without_the_rig_and_no_frame_mirrored_or_collapsed) {
    auto objects = rig();
    objects.erase(objects.begin() + 2); // no Eye.R
    EXPECT_FALSE(anchor_map(objects, Matrix4::identity(), 200, 100));
    const auto behind = anchor_map(rig(), mirror_x(), 200, 100);
    ASSERT_TRUE(behind);
    EXPECT_TRUE(behind->empty());
    const auto collapsed = anchor_map(rig(0.0f), Matrix4::identity(), 200, 100);
    ASSERT_TRUE(collapsed);
    EXPECT_TRUE(collapsed->empty());
    // A point behind the camera (w below 0) drops its object.
    Matrix4 flip = Matrix4::identity();
    flip.m[15] = -1;
    EXPECT_TRUE(anchor_map(rig(), flip, 200, 100)->empty());
}

TEST(FaceAnchors, a_later_object_of_the_same_name_wins) {
    auto objects = rig();
    objects.push_back(empty_at("Brow", 0.5f, 0, 0));
    // The later Brow at x 0.5 lands at (0.5 + 1) / 2 * 200 = 150; the first one would give 100.
    EXPECT_FLOAT_EQ(anchor_map(objects, Matrix4::identity(), 200, 100)->at("Brow").origin[0], 150);
}

TEST(FacePoints, resolving_by_the_name_before_the_first_dot) {
    AnchorMap anchors{{"Brow", Frame{{10, 20}, {2, 0}, {0, 3}}}};
    const auto r = resolve_point("Brow.inner.left", {1, 2}, anchors);
    ASSERT_TRUE(r);
    // The point is the origin plus its coordinates along the axes: 10 + 1 * 2 = 12 and 20 + 2 * 3
    // = 26. The scale matches the y axis length of 3, not the x axis length of 2.
    EXPECT_FLOAT_EQ(r->x, 12);
    EXPECT_FLOAT_EQ(r->y, 26);
    EXPECT_FLOAT_EQ(r->scale, 3);
    // The dot is required but the part after it may be empty. Without a dot even the name of a
    // known anchor does not resolve.
    EXPECT_TRUE(resolve_point("Brow.", {0, 0}, anchors));
    EXPECT_FALSE(resolve_point("Brow", {0, 0}, anchors));
    EXPECT_FALSE(resolve_point("Mouth.a", {0, 0}, anchors));
}

// Lost has no anchor in the tests, "up" has a first frame whose 9 9 must not show in any blend,
// and "empty" has no frames at all.
constexpr std::string_view face_set = "# Points\n"
                                      "Brow.a 0 0\n"
                                      "Brow.b 1 0\n"
                                      "Lost.c 0 1\n"
                                      "# Paths\n"
                                      "## line\ndraw M Brow.a L Brow.b\nstroke ff000080 2\n"
                                      "## lost\ndraw M Lost.c L Brow.b\nstroke 00ff00 1\n"
                                      "## filled\ndraw M Brow.a L Brow.b Z\nfill 0000ff\n"
                                      "# Animations\n"
                                      "## up\n### 0\nduration 1\nBrow.b 9 9\n### 1\nduration 1\nBrow.b 1 -1\n"
                                      "## left\n### 0\nduration 1\nBrow.b -1 -1\n"
                                      "## empty\n";

// Each expression moves the points from where the previous one left them towards its last frame,
// by its weight. With up at 1 and then left at 0.5, Brow.b goes from (1, 0) to (1, -1) and then
// halfway to (-1, -1), which is (0, -1). In the other order it ends at (1, -1). A negative weight
// acts as 0, and unknown or frameless expressions are skipped.
TEST(FacePoints, expressions_blend_from_their_last_frame_in_order) {
    auto shapes = game_shapes::Shapes::from_str(face_set);
    ASSERT_TRUE(shapes) << shapes.error().message();
    const struct {
        std::vector<Expression> expressions;
        game_shapes::Vector b;
    } cases[] = {
        {{{"up", 0}, {"left", 0}}, {1, 0}},
        {{{"up", 1}}, {1, -1}},
        {{{"up", 0.5f}}, {1, -0.5f}},
        {{{"up", -1}}, {1, 0}},
        {{{"up", 1}, {"left", 0.5f}}, {0, -1}},
        {{{"left", 0.5f}, {"up", 1}}, {1, -1}},
        {{{"missing", 1}, {"empty", 1}}, {1, 0}},
    };
    for (const auto& c : cases) {
        const auto points = blended_points(*shapes, c.expressions);
        EXPECT_FLOAT_EQ(points[1].x, c.b.x);
        EXPECT_FLOAT_EQ(points[1].y, c.b.y);
        EXPECT_FLOAT_EQ(points[0].x, 0);
    }
}

TEST(FacePaths, stroked_at_the_first_points_scale_and_never_filled) {
    auto shapes = game_shapes::Shapes::from_str(face_set);
    ASSERT_TRUE(shapes);
    AnchorMap anchors{{"Brow", Frame{{10, 20}, {4, 0}, {0, 5}}}};
    const auto paths = face_paths(*shapes, {}, anchors);
    ASSERT_EQ(paths.size(), 1u); // "lost" starts at an unresolved point, "filled" has no stroke
    // The stroke width of 2 is multiplied by the scale of 5 at Brow.a.
    EXPECT_FLOAT_EQ(paths[0].width, 10);
    EXPECT_FLOAT_EQ(paths[0].color[0], 1);
    EXPECT_NEAR(paths[0].color[3], 128 / 255.0f, 1e-6);
    ASSERT_EQ(paths[0].steps.size(), 2u);
    // Step 0 is the move to Brow.a; the line to Brow.b at (1, 0) ends at 10 + 1 * 4 = 14.
    const auto& line = std::get<StrokedPath::Line>(paths[0].steps[1]);
    EXPECT_FLOAT_EQ(line.to[0], 14);
    EXPECT_FLOAT_EQ(line.to[1], 20);
}

TEST(FaceLayerLoading, a_new_face_set_restarts_the_expressions_and_a_bad_one_changes_nothing) {
    FaceLayer layer;
    ASSERT_TRUE(layer.load_shapes(face_set));
    ASSERT_EQ(layer.expressions.size(), 3u);
    EXPECT_EQ(layer.expressions[0].name, "up");
    layer.expressions[0].weight = 1;
    // The text fails to parse, so the layer must keep both its expressions and the weight set by
    // hand above.
    EXPECT_FALSE(layer.load_shapes("# Points\np nonsense\n"));
    EXPECT_EQ(layer.expressions[0].weight, 1);
    ASSERT_TRUE(layer.load_shapes("# Points\nBrow.a 0 0\n# Paths\n## p\ndraw M Brow.a\nstroke 000 1\n"
                                  "# Animations\n## smile\n### 0\nduration 1\nBrow.a 1 1\n"));
    ASSERT_EQ(layer.expressions.size(), 1u);
    EXPECT_EQ(layer.expressions[0].name, "smile");
    EXPECT_EQ(layer.expressions[0].weight, 0);
}

} // namespace
