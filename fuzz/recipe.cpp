// Character recipes.
#include "fuzz/fuzz.h"
#include "characters/character_tool/recipe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    // Recipe::load takes a second argument, given as nullopt here, so a lambda wraps it to fit a
    // check that passes text alone.
    fuzz::round_trip(
        input,
        [](std::string_view t) { return character_editor::recipe::Recipe::load(t, std::nullopt); },
        [](const auto& r) { return r.store(); });
    return 0;
}
