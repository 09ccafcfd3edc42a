// Layered character definitions.
#include "fuzz/fuzz.h"
#include "characters/sprite_layers/definition.h"

// Parser and printer go in as two lambdas, so the shared round-trip check needs to know nothing
// about the character type.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using mirrel::CharacterDefinition;
    fuzz::round_trip(
        fuzz::text(data, size), [](std::string_view t) { return CharacterDefinition::try_parse(t); },
        [](const CharacterDefinition& d) { return d.to_string(); });
    return 0;
}
