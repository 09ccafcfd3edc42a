// Reserving the large arrays a reader fills once. On the machines this runs on, the first write to
// a fresh 4 KB page costs far more than the write itself, and a reader's output is mostly fresh
// pages; so a large reservation asks for its page-aligned interior to be backed by huge pages
// before anything is written there (only advice: without transparent huge pages nothing changes).
#pragma once

#include <cstddef>
#include <vector>

namespace game_mesh {

void advise_huge_pages(const void* start, std::size_t bytes);

// A std::vector or a shared list (documents/shared_vector.h).
template <class V> void reserve_fresh(V& v, std::size_t n) {
    v.reserve(n);
    advise_huge_pages(v.data(), v.capacity() * sizeof(typename V::value_type));
}

} // namespace game_mesh
