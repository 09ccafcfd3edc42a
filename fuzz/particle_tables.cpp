// The Particles tool's text tables: every entry is one key without blanks and a text that is
// trimmed and holds no line break.
#include "base/unicode.h"
#include "fuzz/fuzz.h"
#include "particles/editor/locale.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    for (const auto& [key, text] : simple_particles_editor::locale::parse(input)) {
        if (key.empty() || key.find_first_of(" \n") != std::string_view::npos)
            fuzz::fail("a key is empty or holds a blank or a line break", input, key);
        if (text.find('\n') != std::string_view::npos || base::trim(text) != text)
            fuzz::fail("a text holds a line break or is not trimmed", input, text);
    }
    return 0;
}
