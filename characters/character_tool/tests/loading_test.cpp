/*
 * Runs the loaders on real files in a throwaway working folder, from single lookups up to whole
 * characters. A path from a file may be read as written and may fall back to the asset folders by
 * file name; a path from a card is reduced to its name and looked up in the asset folders only.
 * The later tests build on those lookups to assemble scenes, find the dials and compare exact
 * error messages. The asset base is shared by the whole process, so a test that sets it must clear
 * it again.
 */
#include "characters/character_tool/loading.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/files.h"
#include "characters/character_tool/card.h"
#include "characters/character_tool/tests/fixture.h"
#include "platform/images/testing/hostile_files.h"
#include "platform/images/images.h"

namespace character_editor {
namespace {

namespace fs = std::filesystem;
using character_test::png;
using game_mesh::EvaluationStage;
using game_mesh::MorphWeight;

// All three vertices have z 0, so any other z in a loaded scene comes from a morph target.
const std::string triangle_ply =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n2 0 0\n0 4 0\n3 0 1 2\n";

// A module whose object takes its cage from a PLY file and has one morph target.
const std::string torso_module =
    "# Scenes\n\n## main\n@object torso\n@geometry torso.ply\n@weight belly 0.25\n"
    "@target belly\nd 0 0 0 1\n";

// Goes through the real encoder because the textures must decode; the `png` helper leaves its CRCs
// at zero and suits only chunk reading. If encoding fails, the result is empty and the texture
// expectations fail.
std::string png_image() {
    const std::vector<std::uint8_t> rgba{1, 2, 3, 255};
    auto bytes = images::encode_rgba8(images::ImageFormat::Png, 1, 1, rgba);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class Readers : public character_test::InWorkingFolder {};

TEST_F(Readers, ModuleFallBacks) {
    put("assets/library/arms.mesh", "library arms");
    put("assets/library/rock.mesh", "a mesh text");
    put("assets/library/rock.glb", "library rock");
    put("here/legs.mesh", "own legs");
    put("here/assets/library/x", "");
    // Opening a pipe for reading blocks until a writer appears, so the loader has to check the
    // file type first or this test would hang.
    ASSERT_EQ(::mkfifo("here/pipe.mesh", 0600), 0);

    struct Case {
        std::string name;
        fs::path path;
        Source source;
        std::optional<std::string> bytes;
    };
    // The missing parts/arms.mesh is looked up as arms.mesh in the library, and a bare "arms" gets
    // the mesh extension. From a file, a missing rock.glb gives nothing, although the library
    // holds both rock.mesh and rock.glb; from a card the same name finds the library's rock.glb.
    // For a card, here/legs.mesh gives nothing even though that file exists, since the library has
    // no legs.
    const std::vector<Case> cases{
        {"the file itself", "here/legs.mesh", Source::Files, "own legs"},
        {"missing, by file name", "parts/arms.mesh", Source::Files, "library arms"},
        {"missing, no extension", "arms", Source::Files, "library arms"},
        {"a missing geometry file is not a mesh text", "here/rock.glb", Source::Files, {}},
        {"not a regular file", "here/pipe.mesh", Source::Files, {}},
        {"no file name", "here/..", Source::Files, {}},
        {"card: never the path written", "here/legs.mesh", Source::Card, {}},
        {"card: modules by name", "/elsewhere/arms", Source::Card, "library arms"},
        {"card: geometry by name", "../../rock.glb", Source::Card, "library rock"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_bytes(c.path, c.source), c.bytes) << c.name;
}

// With a project open the asset folders are the project's, wherever the program was started.
TEST_F(Readers, AssetFoldersLieInTheOpenProject) {
    put("game/assets/library/arms.mesh", "project arms");
    put("game/assets/faces/round.shape", "round face");
    put("assets/library/arms.mesh", "working folder arms");
    set_asset_base(fs::absolute("game"));
    // There is no parts folder, so each of these reads falls back to the library, and the text
    // shows which library was used.
    EXPECT_EQ(load_bytes("parts/arms.mesh"), "project arms");
    EXPECT_EQ(face_text("round"), "round face");
    EXPECT_EQ(stems_in(asset_folder("library"), "mesh"), std::vector<std::string>{"arms"});
    // Clearing the base returns lookups to the working folder and keeps it from leaking into later
    // tests. The checks above are EXPECTs, so a failed one still reaches this line.
    set_asset_base({});
    EXPECT_EQ(load_bytes("parts/arms.mesh"), "working folder arms");
}

TEST_F(Readers, TexturesFacesAndStems) {
    put("skins/own.png", png_image());
    put("assets/textures/shared.png", png_image());
    // The shared folder holds an unreadable file of the same name, so loading skins/own.png
    // succeeds only if the path as written comes first.
    put("assets/textures/own.png", "not a png");
    put("assets/textures/notpng.png", "GIF89a");
    auto texture = load_texture("skins/own.png");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 1u);
    EXPECT_EQ(texture->rgba, (std::vector<std::uint8_t>{1, 2, 3, 255}));
    EXPECT_TRUE(load_texture("gone/shared.png")) << "by file name in assets/textures";
    EXPECT_FALSE(load_texture("notpng.png"));
    // A PNG header asking for 8000 x 8000 pixels over 59 bytes is refused before decoding.
    put("skins/huge.png", images::testing::as_text(images::testing::png_header(8000, 8000)));
    // 8000 x 8000 pixels at four bytes each would take 256 million bytes.
    EXPECT_FALSE(load_texture("skins/huge.png"));
    EXPECT_FALSE(load_texture("skins/own.png", Source::Card)) << "a card's path is never read";
    EXPECT_TRUE(load_texture("/x/shared.png", Source::Card));

    put("assets/faces/soft.shape", "soft face");
    put("assets/faces/bad.shape", "\xff");
    // Sits one folder above the faces, exactly where "../secret" would lead if a face name could
    // carry a path.
    put("assets/secret.shape", "outside");
    put("assets/faces/sub/inner.shape", "inner");
    EXPECT_EQ(face_text("soft"), "soft face");
    EXPECT_EQ(face_text("soft.v2"), "soft face") << "the last dot-suffix gives way to the extension";
    // A face must be a plain name: separators are refused even for sub/inner, which exists inside
    // the faces folder. The file for "bad" exists too, but its single byte is not valid UTF-8.
    for (const char* refused : {"../secret", "sub/inner", "/etc/passwd", "..", "bad", "missing", ""})
        EXPECT_EQ(face_text(refused), std::nullopt) << refused;

    for (const char* name : {"arms.mesh", "Body.mesh", "legs.MESH", "readme.txt", ".mesh", "z.tar.mesh"})
        put(fs::path("lib") / name, "");
    // The extension must match in case, so legs.MESH is left out, and .mesh counts as a name
    // without an extension. The order is by character code, which puts Body before arms, and only
    // the last suffix is cut from z.tar.mesh.
    EXPECT_EQ(stems_in("lib", "mesh"), (std::vector<std::string>{"Body", "arms", "z.tar"}));
    EXPECT_TRUE(stems_in("no such folder", "mesh").empty());
}

TEST_F(Readers, AListingShowsAFileAddedOrRemovedWhileItIsKept) {
    // The folder does not exist yet, which must give an empty listing and not an error. refresh
    // returns true only when the names have changed since the last look.
    StemListing listing("later", "mesh");
    EXPECT_TRUE(listing.stems().empty());
    EXPECT_FALSE(listing.refresh());
    put("assets/later/hero.mesh", "");
    EXPECT_TRUE(listing.refresh()) << "the folder made after the listing";
    EXPECT_EQ(listing.stems(), std::vector<std::string>{"hero"});
    EXPECT_FALSE(listing.refresh());
    put("assets/later/arms.mesh", "");
    EXPECT_TRUE(listing.refresh());
    EXPECT_EQ(listing.stems(), (std::vector<std::string>{"arms", "hero"}));
    fs::remove(asset_folder("later") / "hero.mesh");
    EXPECT_TRUE(listing.refresh());
    EXPECT_EQ(listing.stems(), std::vector<std::string>{"arms"});
}

TEST_F(Readers, RootReaderServesTheTextForTheRootOnly) {
    put("chars/arms.mesh", "arms on disk");
    put("chars/hero.mesh", "hero on disk");
    // The given text differs from the file on disk, so a read shows which of the two was served.
    RootReader reader("chars/hero.mesh", "unsaved text", Source::Files);
    // The root is recognised however its path is spelled: doubled slashes, a dot folder and a
    // trailing slash all still give the unsaved text.
    EXPECT_EQ(reader("chars//hero.mesh"), "unsaved text");
    EXPECT_EQ(reader("chars/./hero.mesh/"), "unsaved text");
    EXPECT_EQ(reader("chars/arms.mesh"), "arms on disk");
}

class Loading : public character_test::InWorkingFolder {};

TEST_F(Loading, DialledWeights) {
    const std::string text =
        "# Meshes\n\n## Shape\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n@target b\nd 0 1 0 0\n@target c\nd 1 1 0 "
        "0\n\n"
        "# Scenes\n\n## hero\n@object plain\n\n@object first\n@weight b 0.5\n@weight a 0.25\n"
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n@target a\nd 0 1 0 0\n@target b\nd 0 0 1 0\n\n"
        "@object second\n@mesh Shape\n@weight c 0.75\n";
    auto dials = dialled_weights(text, "hero.mesh");
    ASSERT_TRUE(dials) << dials.error();
    // Weights are gathered over all objects, with each name once. The object "first" gives a and
    // b, listed in this order although the text sets b before a. "second" gets its targets from
    // the mesh Shape, where b is already known and only c is new.
    EXPECT_EQ(dials->weights, (std::vector<MorphWeight>{{"a", 0.25f, EvaluationStage::Runtime},
                                                        {"b", 0.5f, EvaluationStage::Runtime},
                                                        {"c", 0.75f, EvaluationStage::Runtime}}));
    // The dial target is the first object that has morph targets, so "plain" is passed over.
    EXPECT_EQ(dials->target, "first");
    EXPECT_EQ(dials->scene, "hero");

    auto none = dialled_weights("# Scenes\n\n## s\n@object x\n@mesh Cube\n", "r.mesh");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->weights.empty());
    EXPECT_EQ(none->target, std::nullopt);

    put("extra.mesh", "# Scenes\n\n## other\n@object y\n");
    // Scenes are counted after the imports are merged: "other" from the module and "s" from the
    // text make two.
    EXPECT_EQ(dialled_weights("@import extra.mesh\n\n# Scenes\n\n## s\n@object x\n", "r.mesh"),
              std::unexpected(std::string("a character file describes one scene, this one describes 2")));
    // A missing import is not an error in itself; the load fails because no scene is left.
    EXPECT_EQ(dialled_weights("@import missing\n", "r.mesh"),
              std::unexpected(std::string("the file describes no scene")));
    EXPECT_FALSE(dialled_weights("# Scenes\n\n## s\n@object x\n@frobnicate\n", "r.mesh"));
}

TEST_F(Loading, RecipeWithAPlyModuleAndAMissingOne) {
    put("assets/library/body.mesh", torso_module);
    // The only copy of the geometry lies beside the recipe and not beside the module, so the name
    // inside the module has to resolve against the recipe's folder.
    put("chars/torso.ply", triangle_ply);
    put("chars/hero.mesh",
        "@import body.mesh\n@import wings\n\n# Scenes\n\n## main\n@object head\n@mesh Cube\n");

    auto character = load_character("chars/hero.mesh");
    ASSERT_TRUE(character) << character.error();
    const auto& scene = character->scene;
    // Both texts call their scene main, so their objects join in one scene, with the module's
    // torso ahead of the recipe's head.
    ASSERT_EQ(scene.objects.size(), 2u);
    EXPECT_EQ(scene.objects[0].name, "torso");
    EXPECT_EQ(scene.objects[0].positions.size(), 3u);
    // The missing module is recorded under the recipe's folder and the rest of the character still
    // loads.
    EXPECT_EQ(scene.unread_imports, (std::vector<std::string>{"chars/wings"}));
    EXPECT_EQ(character->weights, (std::vector<MorphWeight>{{"belly", 0.25f, EvaluationStage::Runtime}}));

    // The dial target now exists in the recipe, as a patch of the module's object.
    auto recipe = character->recipe.value();
    ASSERT_TRUE(recipe.dial_target);
    EXPECT_EQ(recipe.document.scenes[0].objects[*recipe.dial_target].name, "torso");
    EXPECT_EQ(character->recipe.path(), fs::path("chars/hero.mesh"));
    // This changes a copy of the recipe; the loaded character keeps its 0.25.
    recipe.set_weights({{"belly", 0.5f, EvaluationStage::Runtime}});
    auto again = load_scene_text("chars/hero.mesh", recipe.store(), "main");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->objects[0].positions.size(), 3u) << "the module's geometry survives the dial target";
    // The target moves vertex 0 by 1 along z, so a weight of 0.5 lifts it from 0 to 0.5. The
    // module's own weight would give 0.25.
    EXPECT_EQ(again->objects[0].positions[0][2], 0.5f) << "and its weight applies";
}

TEST_F(Loading, SceneOnlyInAModuleKeepsItsName) {
    put("assets/library/body.mesh",
        "# Scenes\n\n## hero\n@object torso\n@geometry torso.ply\n@target belly\nd 0 0 0 1\n");
    put("torso.ply", triangle_ply);
    put("only.mesh", "@import body\n");
    auto character = load_character("only.mesh");
    ASSERT_TRUE(character) << character.error();
    // The recipe text has no scene of its own, so the part added for the dials must go under the
    // module's scene name, hero. Under another name the reload would count two scenes and fail.
    // The recipe is moved out here, so `character` must not use it afterwards.
    auto reloaded = assemble_character("only.mesh", std::move(character->recipe));
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_EQ(reloaded->scene.objects.size(), 1u);
}

TEST_F(Loading, CardsUseTheAssetFoldersOnly) {
    put("assets/library/body.mesh", torso_module);
    put("assets/library/torso.ply", triangle_ply);
    // Planted beside the staged file and at the paths the card names: never read.
    put(temp() / "body.mesh", "# Scenes\n\n## main\n@object planted\n");
    // Reading this broken file would make the load fail, so success shows that the library's copy
    // was used.
    put(temp() / "torso.ply", "ply\nbroken");
    // The import is cut down to body.mesh and found in the library. The one-byte IHDR shows that
    // reading a recipe does not need a decodable image.
    put("cards/card.png", png({{"IHDR", "x"},
                               {"chEd", "@import ../../secret/body.mesh\n\n# Meta\n\n## Tags\n\n"
                                        "face:../x\n"}}));

    auto character = load_character("cards/card.png");
    ASSERT_TRUE(character) << character.error();
    ASSERT_EQ(character->scene.objects.size(), 1u);
    EXPECT_EQ(character->scene.objects[0].name, "torso");
    EXPECT_EQ(character->scene.objects[0].positions.size(), 3u);
    EXPECT_EQ(character->recipe.path(), staged_card_path());
    // Whether a recipe came from a card is told from its path alone, so the staged path has to
    // stay with the recipe for later reads to keep the card rules.
    EXPECT_EQ(source_of(*character->recipe.path()), Source::Card);
    // The recipe keeps the face name as written; the refusal comes when the face is looked up.
    EXPECT_EQ(face_text(*character->recipe.value().face()), std::nullopt);
}

TEST_F(Loading, Messages) {
    put("three.mesh", "# Scenes\n\n## a\n@object x\n\n## b\n@object y\n\n## c\n@object z\n");
    put("card.PNG", png({{"chEd", "x"}}));
    put("noscene.mesh", "# Materials\n\nskin #ffffff\n");
    put("badgeom.mesh", "# Scenes\n\n## main\n@object rock\n@geometry rock.glb\n");
    put("rock.glb", "not a glb");

    // Three scenes in one text already fail in parsing, with a different message from scenes that
    // only add up through imports.
    EXPECT_EQ(load_character("three.mesh"), std::unexpected(std::string("Parse(SeveralScenes(3))")));
    EXPECT_EQ(load_character("card.PNG"), std::unexpected(std::string("Parse(NotUtf8)")));
    EXPECT_EQ(load_character("noscene.mesh"), std::unexpected(std::string("the file describes no scene")));
    // The file does not exist, yet the message is the one about a missing recipe chunk, not a read
    // error.
    EXPECT_EQ(load_character("gone.png"),
              std::unexpected(std::string("gone.png is not a character card (no recipe chunk)")));
    auto missing = load_character("gone.mesh");
    // Stops here on an unexpected success, since error() may only be called on a failed result.
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Read(")) << missing.error();
    auto bad = load_character("badgeom.mesh");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("Failed to load badgeom.mesh: object geometry file `rock.glb`"))
        << bad.error();
}

// Without morph targets there is no dial target to add, so the recipe keeps its single object and
// does not count as modified just from being loaded.
TEST_F(Loading, NoDialsLeaveTheRecipeAlone) {
    put("plain.mesh", "# Scenes\n\n## main\n@object box\n@mesh Cube\n");
    auto character = load_character("plain.mesh");
    ASSERT_TRUE(character) << character.error();
    EXPECT_TRUE(character->weights.empty());
    EXPECT_EQ(character->recipe.value().document.scenes[0].objects.size(), 1u);
    EXPECT_FALSE(character->recipe.is_modified());
}

} // namespace
} // namespace character_editor
