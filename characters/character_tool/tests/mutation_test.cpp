// Truncated, mutated and random card bytes and recipe texts give values or errors, never a
// crash, a hang or a read outside the input.
#include <gtest/gtest.h>

#include <random>

#include "characters/character_tool/card.h"
#include "characters/character_tool/recipe.h"
#include "characters/character_tool/tests/fixture.h"

namespace character_editor {
namespace {

// Uses each kind of section once, so cuts and edits land in imports, tags, meshes, materials and
// scenes alike.
const std::string sample_recipe =
    "@import arms\n@import parts/legs.mesh as L\n\n# Meta\n\n## Tags\n\nface:soft\n\n"
    "# Meshes\n\n## Body\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n@target b\nd 0 1 0 0\n\n"
    "# Materials\n\nteeth #010203\nskin skin.png\n\n"
    "# Scenes\n\n## main\n@object head\n@weight a 0.25\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n@target a\nd 0 1 "
    "0 0\n"
    "subdivide 2\n\n@object body\n@material skin\n@mesh Body\n";

// Loading either succeeds with at most one scene or fails with an error that prints.
void check_recipe(std::string_view text) {
    // A recipe that loads must also survive being stored; the stored text itself is not compared.
    auto recipe = recipe::Recipe::load(text, std::nullopt);
    if (recipe) {
        EXPECT_LE(recipe->document.scenes.size(), 1u);
        (void)recipe->store();
    } else {
        EXPECT_FALSE(recipe.error().debug_string().empty());
    }
}

// Finding no chunk is a valid result. A chunk that is found is a view into `bytes`, so both its
// ends must lie within them.
void check_card(std::string_view bytes) {
    auto chunk = recipe_chunk(bytes);
    if (!chunk) return;
    EXPECT_GE(chunk->data(), bytes.data());
    EXPECT_LE(chunk->data() + chunk->size(), bytes.data() + bytes.size());
    check_recipe(*chunk);
}

TEST(Mutation, CardsAndRecipes) {
    const std::string card = character_test::png(
        {{"IHDR", std::string(13, '\1')}, {"IDAT", "pixels"}, {"chEd", sample_recipe}, {"IEND", ""}});
    // The fixed seed gives the same inputs in each run, so a failure can be repeated.
    std::mt19937 rng(20261216);
    auto byte = [&] { return static_cast<char>(rng() & 0xFF); };

    // Tries each length from nothing up to the whole card, so the input ends at every possible
    // place.
    for (std::size_t n = 0; n <= card.size(); ++n)
        check_card(std::string_view(card).substr(0, n));
    for (std::size_t n = 0; n <= sample_recipe.size(); n += 3)
        check_recipe(std::string_view(sample_recipe).substr(0, n));

    for (int round = 0; round < 3000; ++round) {
        std::string bytes = card;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % bytes.size();
            switch (rng() % 3) {
            case 0:
                bytes[at] = byte();
                break;
            case 1:
                bytes.erase(at, 1 + rng() % 8);
                break;
            default:
                bytes.insert(at, 1, byte());
                break;
            }
            // An erase can remove the last bytes, and the next edit would then take a remainder by
            // zero when choosing its position.
            if (bytes.empty()) bytes = card;
        }
        check_card(bytes);
    }
    for (int round = 0; round < 300; ++round) {
        std::string random(rng() % 200, '\0');
        for (char& c : random)
            c = byte();
        check_card(random);
        // The signature in front lets the random bytes reach the chunk reading. Its length is
        // given explicitly as 8.
        check_card(std::string("\x89PNG\r\n\x1a\n", 8) + random);
        check_recipe(random);
    }
}

} // namespace
} // namespace character_editor
