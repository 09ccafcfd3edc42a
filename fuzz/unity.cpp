// Unity scenes and prefabs: what reads assembles into a mesh document that prints stably.
#include "fuzz/fuzz.h"
#include "mesh/document.h"
#include "mesh/unity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = game_mesh::unity::parse(fuzz::text(data, size));
    if (!parsed) return 0;
    game_mesh::Document doc = parsed->assemble({{"door", "Door.prefab"}}, std::nullopt);
    const std::string once = doc.to_text();
    auto back = game_mesh::Document::parse(once);
    if (!back) fuzz::fail("converted text does not read back", once, "");
    fuzz::same_print(once, back->to_text());
    return 0;
}
