// The modifier stack evaluator: applies the longest prefix of a stack whose stages are at most
// the requested one, each modifier to the previous result. A modifier that a step refuses without
// a topology fault (a bevel it cannot make, an unsupported one, one whose output would pass the
// budget) is deferred with the rest of the stack, and why is kept beside the pending entries.
#pragma once

#include <expected>

#include "mesh/evaluator/types.h"

namespace game_mesh::evaluator {

// `budget`: the bytes the output of each modifier may hold (what the scene's objects before this
// one left); without it, the whole of a scene's.
[[nodiscard]] std::expected<EvaluationOutput, Error> evaluate(const Mesh& mesh, const Stack& modifiers,
                                                              EvaluationStage stage);
[[nodiscard]] std::expected<EvaluationOutput, Error> evaluate(const Mesh& mesh, const Stack& modifiers,
                                                              EvaluationStage stage, std::uint64_t budget);
// The vertices plus corners `modifier` would make of `mesh`, at most: what its budget check reads.
// Where a bound is cheaper than the count and still fits `budget`, the bound.
[[nodiscard]] std::uint64_t output_elements(const Mesh& mesh, const Modifier& modifier, std::uint64_t budget);
// Keeps the faces whose vertices all weigh more than 0.5 (inverted: none of them does), renumbering
// vertices in first-use order.
[[nodiscard]] Mesh apply_mask(const Mesh& mesh, const std::vector<float>& weights, bool invert);
// Closes every hole with one face. Boundary edges are taken in face and corner order, so the same
// mesh always gets the same faces.
[[nodiscard]] Mesh fill_holes(const Mesh& mesh);

} // namespace game_mesh::evaluator
