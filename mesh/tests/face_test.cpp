/*
 * Checks that a face's index list acts like a plain vector, whether its indices fit in the inline
 * room or spill to the heap. Expected contents come from `counting`, and `holds` copies a face out
 * through its iterators, so those checks do not rest on the face's own equality. One test takes
 * sizes 0 to 9 through growth, copy, move and assignment, and the other follows a single face
 * through edits before comparing order.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <utility>
#include <vector>

#include "mesh/face.h"

using game_mesh::Face;

namespace {

std::vector<std::uint32_t> counting(std::size_t n, std::uint32_t from = 1) {
    std::vector<std::uint32_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

bool holds(const Face& f, const std::vector<std::uint32_t>& v) {
    return std::vector<std::uint32_t>(f.begin(), f.end()) == v;
}

} // namespace

// Every size on either side of the inline room behaves as a vector would: growing, copying,
// moving (the source is left empty and usable), and assigning over a face of another size.
TEST(MeshFace, behaves_as_a_vector_of_indices_across_the_inline_limit) {
    for (std::size_t n = 0; n <= 9; ++n) {
        SCOPED_TRACE(n);
        const auto want = counting(n);
        Face grown;
        for (auto v : want)
            grown.push_back(v);
        EXPECT_TRUE(holds(grown, want));
        EXPECT_EQ(grown, Face(want));

        Face copy = grown;
        copy.push_back(99);
        EXPECT_TRUE(holds(grown, want)) << "a copy shares no storage";

        Face moved = std::move(copy);
        EXPECT_EQ(moved.size(), n + 1);
        EXPECT_EQ(moved.back(), 99u);
        EXPECT_TRUE(copy.empty());
        copy.push_back(7);
        EXPECT_TRUE(holds(copy, {7}));

        // These target sizes lie on both sides of the four-index limit, so assignment crosses it
        // in both directions. Old contents start at 50, so a leftover index cannot pass for a new
        // one.
        for (std::size_t m :
             {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{12}}) {
            Face over(counting(m, 50));
            over = grown;
            EXPECT_EQ(over, grown);
            Face taken(counting(m, 50));
            taken = Face(want);
            EXPECT_TRUE(holds(taken, want));
        }
    }
}

TEST(MeshFace, edits_and_order) {
    Face f{1, 2, 3, 4};
    f.insert(f.begin() + 1, 9); // spills to the heap
    EXPECT_TRUE(holds(f, {1, 9, 2, 3, 4}));
    f.erase(f.begin(), f.begin() + 2);
    EXPECT_TRUE(holds(f, {2, 3, 4}));
    f.resize(6, 8);
    EXPECT_TRUE(holds(f, {2, 3, 4, 8, 8, 8}));
    EXPECT_EQ(Face(f.rbegin(), f.rend()), (Face{8, 8, 8, 4, 3, 2}));
    // Order is lexicographic: a prefix sorts before the longer list, otherwise the first differing
    // index decides. A trailing 0 counts as an index.
    EXPECT_LT((Face{1, 2}), (Face{1, 2, 0}));
    EXPECT_LT((Face{1, 2, 3}), (Face{1, 3}));
    EXPECT_NE((Face{1, 2, 3}), (Face{1, 2, 3, 0}));
    f = {5};
    EXPECT_TRUE(holds(f, {5}));
}
