// Small meshes the evaluator tests share.
#pragma once

#include "mesh/evaluator/types.h"

namespace game_mesh::evaluator::fixtures {

inline Mesh cube() {
    return {{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
            {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};
}

inline Mesh quad() {
    return {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}};
}

inline Mesh triangle() {
    return {{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, {{0, 1, 2}}};
}

// An open strip of a quad, a triangle and a pentagon, with a vertex no face uses (index 8).
inline Mesh mixed_patch() {
    return {{{0, 0, 0}, {1, 0, 0.2f}, {2, 0, 0}, {0, 1, 0.1f}, {1, 1, 0.5f}, {2, 1, 0}, {1.5f, 2, 0.3f},
             {0.5f, 2.2f, 0}, {9, 9, 9}},
            {{0, 1, 4, 3}, {1, 2, 5}, {1, 5, 6, 7, 4}}};
}

} // namespace game_mesh::evaluator::fixtures
