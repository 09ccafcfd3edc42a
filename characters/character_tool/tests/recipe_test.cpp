/*
 * Checks that recipe text loads into a Recipe or fails with an exact error, and that edits change
 * just the parts of the document they should. A Recipe holds the parsed document beside
 * dial_target, an index into the objects of its first scene, which loading picks and weight edits
 * go through. The edit tests call several setters on one loaded Recipe, so later expectations
 * depend on the earlier calls. The last test also stores its edited document and loads it again to
 * see that nothing is lost.
 */
#include "characters/character_tool/recipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace character_editor::recipe {
namespace {

// Object 0 takes its geometry from a named mesh and object 1 has a target of its own, so a loader
// that took the first candidate of either kind would answer 0 instead of 1.
const std::string mesh_then_targets =
    "# Meshes\n\n## Body\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n\n"
    "# Scenes\n\n## hero\n@object shell\n@mesh Body\n\n"
    "@object head\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n@target smile\nd 0 1 0 0\n";

// A failed load is reported without ending the test, and the caller goes on with an empty Recipe.
Recipe load_ok(const std::string& text) {
    auto recipe = Recipe::load(text, std::nullopt);
    EXPECT_TRUE(recipe) << (recipe ? "" : recipe.error().debug_string());
    return recipe ? *recipe : Recipe{};
}

TEST(RecipeLoad, ErrorsAndDialTargetChoice) {
    struct Case {
        std::string name, text;
        // When this is empty the load must succeed, and dial_target is compared instead; that one
        // is empty too where no object qualifies.
        std::optional<std::string> error;
        std::optional<std::size_t> dial_target;
    };
    const std::vector<Case> cases{
        {"not utf-8", "# Scenes\n\n## a\n@object \xff\n", "NotUtf8", {}},
        {"two scenes", "# Scenes\n\n## a\n@object x\n\n## b\n@object y\n", "SeveralScenes(2)", {}},
        {"no scene", "@import arms\n", {}, {}},
        {"own targets win over a mesh name", mesh_then_targets, {}, 1},
        {"a mesh name is the second choice",
         "# Scenes\n\n## a\n@object plain\n\n@object body\n@mesh Cube\n",
         {},
         1},
        {"no object qualifies", "# Scenes\n\n## a\n@object plain\n", {}, {}},
    };
    for (const auto& c : cases) {
        auto recipe = Recipe::load(c.text, std::nullopt);
        if (c.error) {
            ASSERT_FALSE(recipe) << c.name;
            EXPECT_EQ(recipe.error().debug_string(), *c.error) << c.name;
            EXPECT_EQ(fmt::format("{}", recipe.error()), *c.error) << c.name;
        } else {
            ASSERT_TRUE(recipe) << c.name << ": " << recipe.error().debug_string();
            EXPECT_EQ(recipe->dial_target, c.dial_target) << c.name;
        }
    }
    // An unknown directive is a parse error, matched by its prefix alone so that the details after
    // it stay free to change.
    auto broken = Recipe::load("# Scenes\n\n## a\n@object x\n@frobnicate\n", std::nullopt);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().debug_string().starts_with("Parse(Line {")) << broken.error().debug_string();
}

TEST(RecipeEdit, DialTargetAndWeights) {
    Recipe empty = load_ok("");
    empty.set_weights({{"smile", 1, game_mesh::EvaluationStage::Runtime}});
    EXPECT_TRUE(empty.document.scenes.empty()) << "no dial target: nothing changes";

    // With no scene to use, a scene called main is made with one override object in it, and
    // dial_target points at that object.
    empty.ensure_dial_target("body");
    ASSERT_EQ(empty.document.scenes.size(), 1u);
    EXPECT_EQ(empty.document.scenes[0].name, "main");
    ASSERT_EQ(empty.document.scenes[0].objects.size(), 1u);
    game_mesh::Object body;
    body.name = "body";
    body.is_override = true;
    EXPECT_EQ(empty.document.scenes[0].objects[0], body);
    EXPECT_EQ(empty.dial_target, 0u);
    empty.ensure_dial_target("other");
    EXPECT_EQ(empty.document.scenes[0].objects.size(), 1u) << "a chosen dial target stays";

    Recipe named = load_ok("# Scenes\n\n## s\n@object a\n\n@object b\n\n@object b\n");
    // Two objects are called b: the first of them, index 1, is chosen and no third is added.
    named.ensure_dial_target("b");
    EXPECT_EQ(named.dial_target, 1u);
    EXPECT_EQ(named.document.scenes[0].objects.size(), 3u);

    Recipe recipe = load_ok(mesh_then_targets);
    using game_mesh::EvaluationStage;
    // A weight is kept from a magnitude of 0.0001 upwards: 0.00005 is dropped, 0.0001 itself
    // stays, and -0.2 stays because its sign does not count. NaN is dropped as well.
    recipe.set_weights({{"smile", 0.5f, EvaluationStage::Runtime},
                        {"tiny", 0.00005f, EvaluationStage::Runtime},
                        {"frown", -0.2f, EvaluationStage::Build},
                        {"edge", 0.0001f, EvaluationStage::Import},
                        {"nan", std::nanf(""), EvaluationStage::Runtime}});
    const std::vector<game_mesh::MorphWeight> kept{{"smile", 0.5f, EvaluationStage::Runtime},
                                                   {"frown", -0.2f, EvaluationStage::Build},
                                                   {"edge", 0.0001f, EvaluationStage::Import}};
    EXPECT_EQ(recipe.document.scenes[0].objects[1].parts().morph_weights, kept);
    EXPECT_TRUE(recipe.document.scenes[0].objects[0].parts().morph_weights.empty());

    // The recipe has two objects, so 7 is past the end and must be checked before it is used as an
    // index.
    recipe.dial_target = 7;
    recipe.set_weights({{"smile", 1, EvaluationStage::Runtime}});
    EXPECT_EQ(recipe.document.scenes[0].objects[1].parts().morph_weights, kept) << "a stale index changes nothing";
}

TEST(RecipeEdit, ModulesFaceAndColours) {
    Recipe recipe =
        load_ok("@import arms as A\n@import legs\n@import arms\n\n# Meta\n\n## Tags\n\nface:soft\nhero\n"
                "face:long\n\n# Materials\n\nskin skin.png\n");
    // Imports are listed in file order with their duplicates, and an alias given by "as" is not
    // part of the name.
    EXPECT_EQ(recipe.modules(), (std::vector<std::string>{"arms", "legs", "arms"}));
    // legs is already imported and the second tail repeats the first, so the two names add one
    // entry. Removing arms takes out both of its imports, the aliased one too.
    recipe.add_module("legs");
    recipe.add_module("tail");
    recipe.add_module("tail");
    recipe.remove_module("arms");
    recipe.remove_module("nothing");
    EXPECT_EQ(recipe.modules(), (std::vector<std::string>{"legs", "tail"}));
    // An import by path names the library module of its file's name: ticking that module again
    // adds nothing, and unticking it removes the import.
    Recipe hero = load_ok("@import ../library/hat.mesh\n@import tail.v2.mesh\n");
    // The library's stems: its files' names without ".mesh".
    hero.add_module("hat");
    // Just the last ".mesh" is cut from a file's name, so the inner dot of tail.v2 is kept and the
    // import is recognised.
    hero.add_module("tail.v2");
    EXPECT_EQ(hero.modules(), (std::vector<std::string>{"../library/hat.mesh", "tail.v2.mesh"}));
    hero.remove_module("hat");
    EXPECT_EQ(hero.modules(), (std::vector<std::string>{"tail.v2.mesh"}));
    EXPECT_EQ(module_name("../library/hat.mesh"), "hat");
    // A name that is nothing but the extension stays whole instead of becoming empty.
    EXPECT_EQ(module_name(".mesh"), ".mesh");

    // Of several face tags the first is read. set_face removes them all and appends the new one,
    // which leaves hero in front.
    EXPECT_EQ(recipe.face(), "soft");
    recipe.set_face("slim");
    EXPECT_EQ(recipe.document.meta.tags, (std::vector<std::string>{"hero", "face:slim"}));
    // A face tag with nothing after the colon is a face with an empty name; without the colon it
    // is an ordinary tag, so there is no face.
    EXPECT_EQ(load_ok("# Meta\n\n## Tags\n\nface:\n").face(), "");
    EXPECT_EQ(load_ok("# Meta\n\n## Tags\n\nface\n").face(), std::nullopt);

    // skin is there already and is coloured in place, while eyes is appended. The second call
    // names eyes alone, so skin must keep its colour, and both get an alpha of 255.
    recipe.set_material_colors({{"eyes", {1, 2, 3}}, {"skin", {10, 20, 30}}});
    recipe.set_material_colors({{"eyes", {4, 5, 6}}});
    const auto& materials = recipe.document.materials;
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0].name, "skin");
    EXPECT_EQ(materials[0].path, "skin.png") << "the texture stays";
    EXPECT_EQ(materials[0].colour, (game_mesh::Color{10, 20, 30, 255}));
    EXPECT_EQ(materials[1].name, "eyes");
    EXPECT_EQ(materials[1].colour, (game_mesh::Color{4, 5, 6, 255}));

    // What was edited survives the stored text.
    Recipe again = load_ok(recipe.store());
    EXPECT_EQ(again.document, recipe.document);
}

} // namespace
} // namespace character_editor::recipe
