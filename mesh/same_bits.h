// Bit-for-bit comparison of document records. Their `==` compares numbers by value (0 equals -0,
// NaN equals nothing) and skips values a mode leaves unused (a flat shade's angle, an opaque
// material's cutoff); a record printed again or evaluated again needs its exact bits. True means
// the records are equal and every number has the same bits; NaN never compares the same, so a
// record holding one counts as changed.
#pragma once

#include <span>
#include <vector>

#include "mesh/document.h"

namespace game_mesh {

[[nodiscard]] bool same_bits(const Object& a, const Object& b);
[[nodiscard]] bool same_bits(const Mesh& a, const Mesh& b);
[[nodiscard]] bool same_bits(const Material& a, const Material& b);
[[nodiscard]] bool same_bits(const Animation& a, const Animation& b);

template <class T> [[nodiscard]] bool same_bits(std::span<const T> a, std::span<const T> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

template <class T> [[nodiscard]] bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return same_bits(std::span<const T>(a), std::span<const T>(b));
}

template <class T> [[nodiscard]] bool same_bits(const List<T>& a, const List<T>& b) {
    return a.shares(b) || same_bits(a.get(), b.get());
}

// Elements one list shares with the other are the same without a look at them.
template <class T>
[[nodiscard]] bool same_bits(const pellock::SharedList<T>& a, const pellock::SharedList<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!a.shares(i, b, i) && !same_bits(a[i], b[i])) return false;
    return true;
}

} // namespace game_mesh
