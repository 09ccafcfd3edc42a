// A cube whose faces are split into n × n quads, every corner shared: the cage the mesh benchmarks
// subdivide, bevel and load. Works for any mesh type with `positions` and `faces` lists.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

namespace bench_support {

template <class M> M split_cube(int n) {

    M m;
    std::map<std::array<int, 3>, std::uint32_t> index;
    auto vertex = [&](std::array<int, 3> g) {
        auto [it, added] = index.emplace(g, static_cast<std::uint32_t>(m.positions.size()));
        if (added) m.positions.push_back({2.0f * g[0] / n - 1, 2.0f * g[1] / n - 1, 2.0f * g[2] / n - 1});
        return it->second;
    };
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    auto at = [&](int a, int b) {
                        std::array<int, 3> g{};
                        g[axis] = side * n;
                        g[u] = a;
                        g[v] = b;
                        return vertex(g);
                    };
                    typename std::remove_cvref_t<decltype(m.faces)>::value_type f{at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                    if (side == 0) std::reverse(f.begin(), f.end());
                    m.faces.push_back(std::move(f));
                }
        }
    return m;
}

} // namespace bench_support
