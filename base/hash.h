// Hashes whose values are stored or compared across runs: FNV-1a 32 and 64, SipHash-1-3.
#pragma once

#include <cstdint>
#include <string_view>

namespace base {

inline constexpr std::uint32_t fnv1a32_offset = 0x811c9dc5U;
inline constexpr std::uint32_t fnv1a32_prime = 16777619U;

[[nodiscard]] constexpr std::uint32_t fnv1a32(std::string_view bytes, std::uint32_t h = fnv1a32_offset) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= fnv1a32_prime;
    }
    return h;
}

inline constexpr std::uint64_t fnv1a64_offset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t fnv1a64_prime = 0x100000001b3ULL;

[[nodiscard]] constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t h = fnv1a64_offset) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= fnv1a64_prime;
    }
    return h;
}

[[nodiscard]] std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

} // namespace base
