// Hashes whose values are stored or compared across runs: FNV-1a 32 and 64, SipHash-1-3; and one
// for in-memory tables only, whose values nothing may keep.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace base {

// FNV-1a over any unsigned width, from a running value (the offset basis to start).
template <class Word> [[nodiscard]] constexpr Word fnv1a(std::string_view bytes, Word h, Word prime) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= prime;
    }
    return h;
}

inline constexpr std::uint32_t fnv1a32_offset = 0x811c9dc5U;
inline constexpr std::uint32_t fnv1a32_prime = 16777619U;

[[nodiscard]] constexpr std::uint32_t fnv1a32(std::string_view bytes, std::uint32_t h = fnv1a32_offset) {
    return fnv1a(bytes, h, fnv1a32_prime);
}

inline constexpr std::uint64_t fnv1a64_offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t fnv1a64_prime = 0x100000001b3ULL;

[[nodiscard]] constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t h = fnv1a64_offset) {
    return fnv1a(bytes, h, fnv1a64_prime);
}

[[nodiscard]] std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

// A table slot hash taken eight bytes a step, for short names in open-addressing tables: only where
// a name sits in a table depends on it.
[[nodiscard]] inline std::uint64_t table_hash(std::string_view bytes) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = bytes.size() * k;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * k;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    for (std::size_t shift = 0; i < bytes.size(); ++i, shift += 8)
        tail |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << shift;
    h = (h ^ tail) * k;
    return h ^ (h >> 32);
}

} // namespace base
