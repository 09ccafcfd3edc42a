// QUORLIN_ADDRESS_SANITIZER is defined when AddressSanitizer instruments the build: g++ says so by
// a macro of its own, clang by a feature test.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QUORLIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORLIN_ADDRESS_SANITIZER 1
#endif
#endif
