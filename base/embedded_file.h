// A file carried inside the program: assembled into read-only data at build time from the path the
// build passes, so the program needs no file at run time and the bytes are never copied.
#pragma once

#include <cstdint>
#include <span>

// Defines `name_begin` and `name_end` around the bytes of the file at `path` (a string literal).
// Use once per file, at namespace scope in one source file.
#define BASE_EMBED_FILE(name, path)                                                                          \
    asm(".section .rodata\n"                                                                                 \
        ".balign 16\n" #name "_begin:\n"                                                                     \
        ".incbin \"" path "\"\n" #name "_end:\n"                                                             \
        ".previous\n");                                                                                      \
    extern "C" const std::uint8_t name##_begin[];                                                            \
    extern "C" const std::uint8_t name##_end[]

// The bytes between the two symbols BASE_EMBED_FILE defines.
#define BASE_EMBEDDED_BYTES(name) (std::span<const std::uint8_t>{name##_begin, name##_end})
