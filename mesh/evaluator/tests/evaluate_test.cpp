/*
 * Checks how a modifier stack is folded over a mesh, and the mask and hole filling steps on their
 * own. A call to evaluate yields either an error or a mesh with the modifiers still pending, plus
 * the reason when one was deferred. The tests tell three ways of stopping apart: a modifier of a
 * later stage, a modifier refused by its size or by the bevel, and a topology fault that fails the
 * whole call. Expected sizes are worked out by hand from small fixtures, so a change to vertex
 * order, face order or message text shows up here.
 */
#include "mesh/evaluator/evaluate.h"

#include <gtest/gtest.h>

#include <random>

#include "mesh/evaluator/subdivision.h"
#include "mesh/evaluator/tests/fixtures.h"

namespace game_mesh::evaluator {
namespace {

using Stage = EvaluationStage;
using U32s = std::vector<std::uint32_t>;

Modifier mirror_x() {
    return {Modifier::Mirror{Axis::X}};
}

// Stages are ordered Import, Build, Runtime, and evaluation stops at the first modifier whose
// stage is later than the one asked for.
TEST(Evaluate, AppliesThePrefixUpToTheStage) {
    const Stack stack{{mirror_x(), Stage::Build},
                      {{Modifier::Array{2, {3, 0, 0}}}, Stage::Runtime},
                      {{Modifier::Solidify{0.1f}}, Stage::Build}};
    auto built = evaluate(fixtures::triangle(), stack, Stage::Build);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->mesh.faces.size(), 2u);
    // The solidify stays pending although its own stage is Build, because it follows the Runtime
    // array. Running it early would change the order of the stack.
    EXPECT_EQ(built->pending, (Stack{stack[1], stack[2]}));
    EXPECT_FALSE(built->deferred);

    auto none = evaluate(fixtures::triangle(), stack, Stage::Import);
    EXPECT_EQ(none->mesh, fixtures::triangle());
    EXPECT_EQ(none->pending, stack);
    auto empty = evaluate(fixtures::triangle(), {}, Stage::Runtime);
    EXPECT_TRUE(empty->pending.empty());

    auto all = evaluate(fixtures::triangle(), stack, Stage::Runtime);
    // The mirror, the array of two and the solidify each double the triangle's vertices: 3, 6, 12,
    // 24.
    EXPECT_EQ(all->mesh.positions.size(), 24u);
}

// The operator is a linear map built from the cage, so applying it to the cage's own positions
// must reproduce the evaluator's result. Positions are compared index by index and faces exactly,
// so both paths have to number vertices alike.
TEST(Evaluate, SubdivisionAgreesWithTheOperatorAndZeroLevelsTouchNothing) {
    const Stack stack{{{Modifier::Subdivision{2, LimitSurface::Project}}, Stage::Build}};
    auto out = evaluate(fixtures::cube(), stack, Stage::Build);
    ASSERT_TRUE(out);
    auto op = SubdivisionOperator::build(fixtures::cube(), {{2, LimitSurface::Project}}, 1);
    const auto posed = op->apply(fixtures::cube().positions);
    ASSERT_EQ(out->mesh.positions.size(), posed.size());
    for (std::size_t i = 0; i < posed.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out->mesh.positions[i][k], posed[i][k], 1e-5f);
    EXPECT_EQ(out->mesh.faces, op->faces);

    Mesh two_corners{{{0, 0, 0}, {1, 0, 0}}, {{0, 1}}};
    // A face of two corners is too short for the half-edge conversion, so getting it back
    // unchanged shows that zero levels skip the conversion.
    auto zero = evaluate(two_corners, {{{Modifier::Subdivision{0, LimitSurface::Project}}, Stage::Build}}, Stage::Build);
    EXPECT_EQ(zero->mesh, two_corners);
}

// A face naming a missing vertex makes the call return an error and no mesh, while a shape the
// bevel can't handle keeps the work done so far and leaves the rest pending.
TEST(Evaluate, TopologyFaultsFailButBevelRefusalsDefer) {
    Mesh bad{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 7}}};
    auto failed = evaluate(bad, {{{Modifier::Subdivision{1, LimitSurface::Project}}, Stage::Build}}, Stage::Build);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "face 0 references vertex 7 outside the mesh");

    // A T-junction the bevel cannot make: the mirror before it stays, the bevel and the rest wait.
    Mesh tee{{{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {2, 1, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {1, -1, 1}, {2, -1, 1}},
             {{0, 1, 2, 3, 4}, {1, 0, 5, 6}, {2, 1, 7, 8}}};
    const Stack stack{{{Modifier::Array{2, {0, 0, 5}}}, Stage::Build},
                      {{Modifier::Bevel{0.1f, 2}}, Stage::Build},
                      {{Modifier::FillHoles{}}, Stage::Build}};
    auto deferred = evaluate(tee, stack, Stage::Build);
    ASSERT_TRUE(deferred);
    // The array ran first and doubled the three faces to six. The fill after the bevel must wait
    // too, though nothing is wrong with it, since pending is the unapplied tail of the stack.
    EXPECT_EQ(deferred->mesh.faces.size(), 6u);
    EXPECT_EQ(deferred->pending, (Stack{stack[1], stack[2]}));
    ASSERT_TRUE(deferred->deferred);
    EXPECT_EQ(deferred->deferred->text(), "bevel: the face corner at vertex 1 is degenerate");
}

TEST(Evaluate, EveryModifierIsRefusedFromItsSizeBeforeItRuns) {
    // A cube after a mirror has 16 vertices and 48 corners (64 elements); each budget below is just
    // under what the modifier would make of it, and the one after at it. Mirror and solidify each
    // double the mesh: repeated, they once grew without any check.
    const std::uint64_t cube_after_mirror = 64;
    struct Case {
        Modifier modifier;
        std::uint64_t makes;
        std::string prefix;
    };
    // Sizes are upper bounds in elements, vertices plus corners. For the subdivision, 16 old
    // vertices, 48 edge points (as if no two faces shared an edge) and 12 face points join 4 * 48
    // = 192 corners, 268 in all. Filling holes allows one new corner for each existing one, 16 +
    // 96 = 112.
    const Case cases[] = {
        {{Modifier::Subdivision{1, LimitSurface::Keep}}, 16 + 48 + 12 + 192, "Subdivision { levels: 1, limit_surface: Keep } "},
        {mirror_x(), 2 * cube_after_mirror, "Mirror { axis: X } "},
        {{Modifier::Solidify{0.1f}}, 2 * cube_after_mirror, "Solidify { thickness: 0.1 } "},
        {{Modifier::Array{3, {1, 0, 0}}}, 3 * cube_after_mirror, "Array { count: 3, offset: [1, 0, 0] } "},
        {{Modifier::FillHoles{}}, 16 + 2 * 48, "FillHoles "},
    };
    for (const auto& c : cases) {
        const Stack stack{{mirror_x(), Stage::Build}, {c.modifier, Stage::Build}};
        // One byte short of the need. The smallest case still allows 112 elements, so the leading
        // mirror, which makes 64, fits and only the second modifier is deferred.
        const std::uint64_t under = c.makes * element_bytes - 1;
        auto out = evaluate(fixtures::cube(), stack, Stage::Build, under);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->mesh.positions.size(), 16u) << c.prefix;
        EXPECT_EQ(out->pending.size(), 1u) << c.prefix;
        ASSERT_TRUE(out->deferred) << c.prefix;
        EXPECT_EQ(out->deferred->kind, Error::Kind::OverBudget);
        EXPECT_EQ(out->deferred->elements, c.makes) << c.prefix;
        EXPECT_EQ(out->deferred->text().rfind(c.prefix + "would need about ", 0), 0u) << out->deferred->text();
        EXPECT_NE(out->deferred->text().find("left of the 128 MiB a scene may hold"), std::string::npos);
        // A need equal to the budget is accepted.
        auto at = evaluate(fixtures::cube(), stack, Stage::Build, under + 1);
        ASSERT_TRUE(at);
        EXPECT_TRUE(at->pending.empty()) << c.prefix;
        EXPECT_FALSE(at->deferred) << c.prefix;
    }
    // Out of all budget: the whole scene's is named, and the need saturates rather than wrapping.
    const Case huge[] = {
        {{Modifier::Subdivision{40, LimitSurface::Keep}}, 0, "Subdivision { levels: 40, limit_surface: Keep } "},
        {{Modifier::Array{4294967295u, {1, 0, 0}}}, 0, "Array { count: 4294967295, offset: [1, 0, 0] } "},
        {{Modifier::Bevel{0.1f, 100000}}, 0, "Bevel { width: 0.1, segments: 100000 } "},
    };
    // These cases leave makes at 0 because it isn't read here. Forty levels multiply the corners
    // by 4^40 = 2^80, which no 64-bit count can hold, so this case relies on the saturation.
    for (const auto& c : huge) {
        auto out = evaluate(fixtures::cube(), {{mirror_x(), Stage::Build}, {c.modifier, Stage::Build}}, Stage::Build);
        ASSERT_TRUE(out && out->deferred);
        EXPECT_EQ(out->deferred->text().rfind(c.prefix + "would need about ", 0), 0u) << out->deferred->text();
        EXPECT_NE(out->deferred->text().find("GiB, more than the 128 MiB a scene may hold"), std::string::npos)
            << out->deferred->text();
    }
}

// The cube has 8 vertices and 24 corners, 32 elements. Doubled 24 times that is 2^29, past 128 MiB
// even at one byte each, so the stack can't finish.
TEST(Evaluate, RepeatedSolidifyStopsAtTheBudget) {
    Stack stack;
    for (int i = 0; i < 24; ++i) stack.push_back({Modifier{Modifier::Solidify{0.1f}}, Stage::Build});
    auto out = evaluate(fixtures::cube(), stack, Stage::Build);
    ASSERT_TRUE(out && out->deferred);
    EXPECT_LE(element_count(out->mesh) * element_bytes, scene_budget);
    // Each solidify of the closed cube doubles it: the next would have passed the budget.
    EXPECT_GT(element_count(out->mesh) * element_bytes * 2, scene_budget);
    EXPECT_FALSE(out->pending.empty());
}

// A face survives only if all its corners are selected. Face {2, 3, 4} mixes weights 1 and 0, so
// it is dropped both with and without inversion.
TEST(Mask, KeepsSelectedFacesAndRenumbers) {
    Mesh two{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}, {3, 4, 5}, {2, 3, 4}}};
    const std::vector<float> weights{1, 1, 1, 0, 0, 0};
    auto kept = apply_mask(two, weights, false);
    EXPECT_EQ(kept.faces, (std::vector<game_mesh::Face>{{0, 1, 2}}));
    auto inverted = apply_mask(two, weights, true);
    EXPECT_EQ(inverted.faces, (std::vector<game_mesh::Face>{{0, 1, 2}}));
    // Old vertices 3, 4 and 5 become 0, 1 and 2, which is why the inverted face list looks the
    // same as the first one.
    EXPECT_EQ(inverted.positions, (std::vector<Vec3>{{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}));
    // A weight of exactly 0.5 doesn't select vertex 2, so the first face goes as well.
    EXPECT_TRUE(apply_mask(two, {1, 1, 0.5f, 0, 0, 0}, false).faces.empty());
    // A face naming a missing vertex is dropped whole, its earlier vertices kept.
    auto missing = apply_mask(Mesh{two.positions, {{0, 1, 9}}}, {}, true);
    // With no weights at all, inversion leaves vertices 0 and 1 selected. Both are kept before
    // index 9 turns out to be missing.
    EXPECT_TRUE(missing.faces.empty());
    EXPECT_EQ(missing.positions.size(), 2u);
}

TEST(FillHoles, ClosesHolesTheSameWayEveryTime) {
    auto quad = fill_holes(fixtures::quad());
    // The new face runs against the quad's winding, so each shared edge is walked once in each
    // direction.
    EXPECT_EQ(quad.faces, (std::vector<game_mesh::Face>{{0, 1, 2, 3}, {3, 2, 1, 0}}));
    EXPECT_EQ(fill_holes(fixtures::cube()), fixtures::cube());
    Mesh open_cube = fixtures::cube();
    open_cube.faces.erase(open_cube.faces.begin() + 1);
    auto closed = fill_holes(open_cube);
    ASSERT_EQ(closed.faces.size(), 6u);
    // The first boundary edge in face order is 5 -> 4, so the chain starts at 5.
    EXPECT_EQ(closed.faces[5], (U32s{6, 7, 4, 5}));
    // Two faces sharing a two-edge hole ({0,1,2} and {1,0,3} leave no hole of three vertices).
    Mesh pair{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 1, 0}}};
    // Each directed edge of {0, 1, 2} runs the other way in {2, 1, 0}, so there is no boundary
    // edge and nothing to fill.
    EXPECT_EQ(fill_holes(pair), pair);
}

// The seed is fixed, so a failing round can be repeated. An error is an accepted outcome.
TEST(Evaluate, RandomStacksGiveAValueOrAnError) {
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        Mesh m = round % 2 ? fixtures::cube() : fixtures::mixed_patch();
        // The extra index may repeat a corner of the face or lie past the cube's 8 vertices, which
        // feeds broken topology to the modifiers.
        if (rng() % 3 == 0) m.faces[rng() % m.faces.size()].push_back(rng() % 12);
        Stack stack;
        for (std::uint32_t i = 0, n = rng() % 4; i < n; ++i) {
            // The ranges include the degenerate settings: zero levels, zero segments, zero copies,
            // and a mask of five weights for a cube of eight vertices.
            switch (rng() % 7) {
            case 0: stack.push_back({{Modifier::Subdivision{static_cast<std::uint32_t>(rng() % 3), LimitSurface::Project}}, Stage::Build}); break;
            case 1: stack.push_back({mirror_x(), Stage::Build}); break;
            case 2: stack.push_back({{Modifier::Bevel{0.05f, static_cast<std::uint32_t>(rng() % 3)}}, Stage::Build}); break;
            case 3: stack.push_back({{Modifier::Solidify{0.1f}}, Stage::Build}); break;
            case 4: stack.push_back({{Modifier::Array{static_cast<std::uint32_t>(rng() % 4), {1, 0, 0}}}, Stage::Build}); break;
            case 5: stack.push_back({{Modifier::Mask{{1, 1, 0, 1, 1}, rng() % 2 == 0}}, Stage::Build}); break;
            default: stack.push_back({{Modifier::FillHoles{}}, Stage::Build}); break;
            }
        }
        auto out = evaluate(m, stack, Stage::Build);
        if (out) {
            EXPECT_LE(out->pending.size(), stack.size());
        }
    }
}

} // namespace
} // namespace game_mesh::evaluator
