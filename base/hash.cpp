/*
 * Keyed 64-bit hash of a byte string: each whole eight-byte word gets one mixing round, a last
 * word with the leftover bytes and the length gets another, and three more close it.
 */
#include "base/hash.h"

#include <cstring>

namespace base {
namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
};

} // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m = 0;
        // Shifted in lowest byte first, so the word is the same on a machine of either byte order.
        for (int k = 0; k < 8; ++k) m |= std::uint64_t(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
        s.v3 ^= m;
        s.round();
        s.v0 ^= m;
    }
    // The length's low byte sits above at most seven leftover bytes: 11 bytes leave three in bits
    // 0 to 23.
    std::uint64_t b = std::uint64_t(n & 0xff) << 56;
    for (std::size_t k = 0; i + k < n; ++k) b |= std::uint64_t(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
    s.v3 ^= b;
    s.round();
    s.v0 ^= b;
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace base
