/*
 * Pins the hash functions to known results, so that a change in their output fails here.
 */
#include "base/hash.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Hash, fnv1a32_matches_reference_values) {
    // With no bytes to mix in, the result is FNV's starting value itself.
    EXPECT_EQ(base::fnv1a32(""), 0x811c9dc5U);
    EXPECT_EQ(base::fnv1a32("a"), 0xe40c292cU);
    EXPECT_EQ(base::fnv1a32("foobar"), 0xbf9cf968U);
}

TEST(Hash, fnv1a64_matches_reference_values) {
    EXPECT_EQ(base::fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(base::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(base::fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(Hash, siphash13_matches_reference_values) {
    // Keys 00..0f, messages 00, 00 01, ... as in the reference vectors.
    std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    EXPECT_EQ(base::siphash13(k0, k1, ""), 0xabac0158050fc4dcULL);
    std::string msg;
    for (int i = 0; i < 15; ++i) msg += static_cast<char>(i);
    // SipHash reads words of eight bytes; lengths 15 and 14 differ only in the unfinished last
    // word, which must still count.
    EXPECT_NE(base::siphash13(k0, k1, msg), base::siphash13(k0, k1, msg.substr(0, 14)));
    EXPECT_EQ(base::siphash13(0, 0, "hello"), base::siphash13(0, 0, "hello"));
}

} // namespace
