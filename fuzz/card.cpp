// Character cards: the recipe a PNG's private chunk carries reads as a recipe, which round-trips.
#include "characters/character_tool/card.h"
#include "characters/character_tool/recipe.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    auto chunk = character_editor::recipe_chunk(input);
    if (!chunk) return 0;
    if (chunk->data() < input.data() || chunk->data() + chunk->size() > input.data() + input.size())
        fuzz::fail("the recipe chunk lies outside the card", input, *chunk);
    fuzz::round_trip(
        *chunk, [](std::string_view t) { return character_editor::recipe::Recipe::load(t, std::nullopt); },
        [](const auto& r) { return r.store(); });
    return 0;
}
