// What every fuzz target shares: the input as text, and the round-trip checks of a format that is
// written back. A failed check prints both texts and aborts, so libFuzzer keeps the input.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) {
    return {data, size};
}

[[noreturn]] inline void fail(std::string_view what, std::string_view first, std::string_view second) {
    std::fprintf(stderr, "%.*s\n--- first\n%.*s\n--- second\n%.*s\n--- end\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(first.size()), first.data(), static_cast<int>(second.size()),
                 second.data());
    std::abort();
}

// print(read(print(x))) == print(x): the text a save writes is the text the next save writes.
inline void same_print(std::string_view once, std::string_view again) {
    if (once != again) fail("print(read(print(x))) differs from print(x)", once, again);
}

// The round trip of a format: whatever `read` takes is printed, the print read back and printed
// again. `read` gives an optional or expected value; `print` its text.
template <class Read, class Print> void round_trip(std::string_view input, Read read, Print print) {
    auto x = read(input);
    if (!x) return;
    const std::string once = print(*x);
    auto back = read(once);
    if (!back) fail("print(x) does not read back", input, once);
    if constexpr (std::equality_comparable<std::remove_cvref_t<decltype(*x)>>) {
        // read(print(x)) == x holds for what was printed: x itself may hold what no text says
        // (a trimmed space), so it is checked on the second reading.
        // A value holding a NaN equals nothing, itself included: its texts are compared alone.
        // The NaN test compares two readings, not one with itself, since a value sharing its
        // parts with itself equals itself without comparing them.
        auto third = read(print(*back));
        auto fourth = read(print(*back));
        if (!third || !fourth || (*fourth == *third && !(*third == *back)))
            fail("read(print(x)) differs from x", once, print(*back));
    }
    same_print(once, print(*back));
}

// The round trip of a document type (documents/file_format.h: `load` and `store`).
template <class T> void document_round_trip(std::string_view input) {
    round_trip(
        input, [](std::string_view t) { return T::load(t, std::nullopt); },
        [](const T& d) { return std::string(d.store()); });
}

} // namespace fuzz
