// The document level: section routing, document checks, assembly, imports with overrides and
// aliases, and instance expansion.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <string>

#include "mesh/instances.h"
#include "mesh/same_bits.h"
#include "mesh/sections.h"
#include "mesh/tests/test_files.h"
#include "mesh/writer.h"

namespace {

using namespace game_mesh;

using mesh_test::error_of;

// Compares complete messages, so both the wording and the line number are pinned.
TEST(MeshSections, document_level_errors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"# meshes\n", "line 0: unknown section `# meshes`"},
        {"# A\n# B\n", "line 0: unknown section `# A`"},
        {"stray\n# Meshes\n", "line 0: line outside any section: `stray`"},
        {"@title x\n", "line 0: line outside any section: `@title x`"},
        {"## item\n", "line 0: subheader without an enclosing header"},
        {"# Meta\n@colour red\n", "line 0: unknown meta directive '@colour'"},
        {"# Objects\n## a\n# Scenes\n## s\n",
         "line 0: a document mixes the legacy `# Objects` section with `# Scenes`"},
        // Line 3 of a mesh item whose first content line is document line 11 is line 13.
        {"\n\n\n\n\n\n\n\n# Meshes\n## m\nv 0 0 0\nv 0 0 0\nv 0 0\n",
         "line 13: vertex `v` expects 3 numbers"},
    };
    for (const auto& [text, error] : cases)
        EXPECT_EQ(error_of(text), error) << text;
}

TEST(MeshSections, preamble_and_imports) {
    // Four forms in one preamble: an indented import and `@importx` are passed over without an
    // error, `refresh` after the alias is ignored, and the plain `b.mesh` line is the one import
    // that remains.
    auto doc = Document::parse("  @import a.mesh\n@import b.mesh as lib refresh\n@importx\n\n# Meshes\n");
    ASSERT_TRUE(doc) << doc.error().to_string();
    ASSERT_EQ(doc->imports.size(), 1u);
    EXPECT_EQ(doc->imports[0].path, "b.mesh");
    EXPECT_EQ(doc->imports[0].alias, "lib");
    // The print is built from the records, so the ignored word, the two skipped lines and the
    // empty `# Meshes` section are gone.
    EXPECT_EQ(doc->to_text(), "@import b.mesh as lib\n");
}

TEST(MeshSections, items_sections_and_objects) {
    // Holds lines that have to be skipped in each kind of section: free text before the first
    // item, everything under a `###` header, an item header among the textures, and text before
    // the first `@object`.
    auto doc = Document::parse(
        "# Meshes\nignored free line\n## Rock\nv 0 0 0\n### nested\nnot read\n# Meshes\n## Rock\nv 1 1 1\n"
        "# Textures\nbark bark.png\n## name only\nignored\n"
        "# Scenes\n## s\nbefore any object\n@object \"big box\"\nv 1 2 3\n@object \"\"\nv x\n@object \"q\n");
    ASSERT_TRUE(doc) << doc.error().to_string();
    // Parsing keeps both meshes called Rock, in text order, even though they come from two
    // separate `# Meshes` sections. Dropping later duplicates happens when imports are resolved.
    ASSERT_EQ(doc->meshes.size(), 2u);
    EXPECT_EQ(doc->meshes[0].data.cage.positions, (std::vector<Vec3>{{0, 0, 0}}));
    EXPECT_EQ(doc->meshes[1].data.cage.positions, (std::vector<Vec3>{{1, 1, 1}}));
    ASSERT_EQ(doc->textures.size(), 1u);
    ASSERT_EQ(doc->scenes.size(), 1u);
    const auto& objects = doc->scenes[0].objects;
    // `@object ""` opens no object, and the lines after it go unread up to the next `@object`.
    // That is why the malformed `v x` raises no error.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].name, "big box");
    EXPECT_EQ(objects[0].parts().cage.positions.size(), 1u);
    EXPECT_EQ(objects[1].name, "\"q");
    // "@object" alone is an ordinary line of the open object.
    EXPECT_EQ(error_of("# Scenes\n## s\n@object a\n@object\n"), "line 4: unknown directive `@object`");
}

// Objects that name the same material, parent or mesh hold one text for it; other names stay apart.
TEST(MeshSections, repeated_names_share_one_text) {
    const auto doc = Document::parse("# Scenes\n\n## Main\n@object Root\n@object A\n@parent Root\n@material grass\n"
                                     "@mesh Cube\n@object B\n@parent Root\n@material grass\n@mesh Cube\n"
                                     "@object C\n@parent A\n@material stone\n@mesh Cube\n");
    ASSERT_TRUE(doc) << doc.error().to_string();
    const auto& o = doc->scenes[0].objects;
    // Compares the addresses of the held strings, not their contents, since equal contents would
    // also hold for separate copies. `grass` and `stone` must have different addresses, which
    // shows that sharing goes by name.
    EXPECT_EQ(&*o[1].material, &*o[2].material);
    EXPECT_EQ(&*o[1].parent, &*o[2].parent);
    EXPECT_EQ(&*o[1].mesh, &*o[3].mesh);
    EXPECT_NE(&*o[1].material, &*o[3].material);
    EXPECT_EQ(*o[3].material, "stone");
    EXPECT_EQ(*o[3].parent, "A");
    EXPECT_EQ(doc->to_text(), Document::parse(doc->to_text())->to_text());
}

// Only an object that carries joints, its own geometry, weights, modifiers or hair holds a block for
// them; a copy shares the block until one of them changes it, and an object whose parts were
// emptied is equal to, and prints as, one that never had any.
TEST(MeshSections, rarely_used_parts_are_held_only_by_objects_that_use_them) {
    auto doc = Document::parse("# Scenes\n\n## Main\n@object Plain\n@mesh Cube\n@material grass\n"
                               "@object Rich\n@joints Bone\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\nsubdivide 1\n");
    ASSERT_TRUE(doc) << doc.error().to_string();
    const auto& objects = std::as_const(*doc).scenes[0].objects;
    // Mesh and material are fields of the object itself, so setting them does not create the
    // block.
    EXPECT_FALSE(objects[0].held_parts.held());
    ASSERT_TRUE(objects[1].held_parts.held());
    EXPECT_EQ(objects[1].parts().joints, (std::vector<std::string>{"Bone"}));
    EXPECT_EQ(objects[1].parts().cage.faces.size(), 1u);

    const std::string text = doc->to_text();
    // Copying takes another reference to the same block. The first edit_parts() call on the copy
    // has to separate it, or clearing its modifiers would also clear those of the object in the
    // document; the checks on `objects[1]` and on the printed text guard against that.
    Object copy = objects[1];
    EXPECT_TRUE(copy.held_parts.shares(objects[1].held_parts));
    copy.edit_parts().modifiers.clear();
    EXPECT_FALSE(copy.held_parts.shares(objects[1].held_parts));
    EXPECT_EQ(objects[1].parts().modifiers.size(), 1u);
    EXPECT_EQ(doc->to_text(), text);

    // Takes an object without a block, adds one vertex and removes it again.
    Object emptied = objects[0];
    emptied.edit_parts().cage.positions.push_back({0, 0, 0});
    EXPECT_NE(emptied, objects[0]);
    emptied.edit_parts().cage.positions.clear();
    // The block remains after its contents are gone. Equality, same_bits and the writer must
    // therefore go by contents, not by whether a block is held, or an object would differ from
    // itself after an edit that was undone.
    EXPECT_TRUE(emptied.held_parts.held());
    EXPECT_EQ(emptied, objects[0]);
    EXPECT_TRUE(same_bits(emptied, objects[0]));
    std::string a, b;
    parser::serialize::object_block(a, emptied);
    parser::serialize::object_block(b, objects[0]);
    EXPECT_EQ(a, b);

    // Meshes the same: only one with weights, groups, layers, slots or targets holds a block for them.
    const auto meshes = Document::parse("# Meshes\n\n## Plain\n\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n\n"
                                        "## Slotted\n\n@slot a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n");
    ASSERT_TRUE(meshes) << meshes.error().to_string();
    EXPECT_FALSE(meshes->meshes[0].data.held_parts.held());
    ASSERT_TRUE(meshes->meshes[1].data.held_parts.held());
    // No `s` line assigns a slot, so the single face gets slot 0.
    EXPECT_EQ(meshes->meshes[1].data.parts().face_slots, (std::vector<std::uint32_t>{0}));
    // The source is not in the writer's form, so the first print is compared with the print of its
    // own reading.
    EXPECT_EQ(Document::parse(meshes->to_text())->to_text(), meshes->to_text());
}

TEST(MeshSections, legacy_objects_become_scene_main) {
    // An empty `# Scenes` header beside `# Objects` is accepted. The error about mixing the two,
    // checked in document_level_errors, comes up when both sections hold items.
    auto doc = Document::parse("# Scenes\n# Objects\n## Box\n@mesh Cube\n## Lamp\n@at 0 0 3\n");
    ASSERT_TRUE(doc) << doc.error().to_string();
    ASSERT_EQ(doc->scenes.size(), 1u);
    // The scene made for legacy objects is called `main` in lower case, and its objects keep their
    // order in the text.
    EXPECT_EQ(doc->scenes[0].name, "main");
    ASSERT_EQ(doc->scenes[0].objects.size(), 2u);
    EXPECT_EQ(doc->scenes[0].objects[1].name, "Lamp");
    EXPECT_EQ(doc->scenes[0].objects[1].transform.translation, (Vec3{0, 0, 3}));
}

TEST(MeshSections, materials_name_textures) {
    // A line is taken apart from its end: the alpha clause comes off first, then one colour, and
    // what is left is matched against the texture names. For `a wood #808080 alpha mask 0.5` that
    // leaves `wood`, which names texture 0.
    auto doc = Document::parse("# Textures\nwood \"tex/light wood.png\"\n# Materials\n"
                               "a wood #808080 alpha mask 0.5\nb m alphabet.png\nc wood #ff0000 #00ff00\n"
                               "d ##ffcc99\n");
    ASSERT_TRUE(doc) << doc.error().to_string();
    const auto& m = doc->materials;
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].texture, 0u);
    // The material carries the path of the texture it names, with the quotes of the texture line
    // removed.
    EXPECT_EQ(m[0].path, "tex/light wood.png");
    EXPECT_EQ(m[0].alpha, AlphaMode::mask(0.5f));
    // `alphabet.png` does not start an alpha clause, because `alpha` has to be a whole word. Since
    // `m alphabet.png` names no texture, it is kept as a path, blank included.
    EXPECT_EQ(m[1].path, "m alphabet.png");
    EXPECT_EQ(m[1].texture, std::nullopt);
    // Just the last colour is taken off. The remaining `wood #ff0000` is no longer the name of a
    // texture, so it becomes a path.
    EXPECT_EQ(m[2].path, "wood #ff0000");
    EXPECT_EQ(m[2].colour, (Color{0, 255, 0, 255}));
    // A doubled number sign is accepted, and a colour of six digits gets an alpha of 255.
    EXPECT_EQ(m[3].colour, (Color{255, 204, 153, 255}));
    // Unquoted, the first whole word "alpha" starts the alpha clause.
    EXPECT_EQ(error_of("# Materials\nd x alpha y.png alpha blend\n"),
              "line 1: material `d` has unknown alpha mode `y.png`");
}

// A quoted texture text is one unit, so paths holding the word "alpha" or a word starting with "#"
// read back as written, and every material the writer prints reads back as itself.
TEST(MeshSections, quoted_texture_paths_keep_alpha_and_number_sign_words) {
    auto doc = Document::parse("# Materials\nd \"x alpha y.png\" alpha blend\ne \"my #1.png\" #ff0000\n");
    ASSERT_TRUE(doc) << doc.error().to_string();
    EXPECT_EQ(doc->materials[0].path, "x alpha y.png");
    EXPECT_EQ(doc->materials[0].alpha, AlphaMode::blend());
    EXPECT_EQ(doc->materials[1].path, "my #1.png");
    EXPECT_EQ(doc->materials[1].colour, (Color{255, 0, 0, 255}));

    // The loops combine 11 paths, 2 colours and 3 alpha modes into 66 documents of one material
    // each. The paths imitate the parts of a material line, so a path written without the quotes
    // it needs would lose words to the colour or to the alpha clause.
    const std::vector<std::string> paths{"x alpha y.png", "alpha",          "my #1.png", "#",
                                         "a alpha blend", "q\" alpha #1\"", "\"lone",    "t #ff0000",
                                         " lead.png",     "wood",           "a\"b c\""};
    const std::vector<std::optional<Color>> colours{std::nullopt, Color{1, 2, 3, 255}};
    const std::vector<AlphaMode> alphas{AlphaMode::opaque(), AlphaMode::blend(), AlphaMode::mask(0.25f)};
    for (const auto& path : paths) {
        for (const auto& colour : colours) {
            for (const auto& alpha : alphas) {
                Document written;
                written.textures.push_back({"wood", "w.png"});
                game_mesh::Material material{"m", std::nullopt, path, colour, alpha};
                // `wood` is also the name of the texture in this document, so the text leads to
                // that texture. The expected material is therefore built as the reader resolves
                // it, with index 0 and path `w.png`.
                if (path == "wood") material = {"m", 0, "w.png", colour, alpha};
                written.materials.push_back(material);
                const std::string printed = written.to_text();
                auto read = Document::parse(printed);
                ASSERT_TRUE(read) << read.error().to_string() << "\n" << printed;
                EXPECT_EQ(read->materials, written.materials) << printed;
            }
        }
    }
}

// Stands in for the file system: `texts` maps a path to its contents, and `reads` records the
// requests in order, which lets a test check how often and when a file is asked for.
struct Files {
    std::map<std::string, std::string> texts;
    std::vector<std::string> reads;
    // The returned function captures `this`, so the Files object has to outlive it. The tests keep
    // theirs in a local variable declared before the call.
    sections::ImportReader reader() {
        return [this](const std::filesystem::path& path) -> std::optional<std::string> {
            // Recorded before the lookup, so a request for a path that is not in `texts` counts as
            // a read too.
            reads.push_back(path.string());
            auto it = texts.find(path.string());
            // An empty result says that the file could not be read. resolve_imports does not fail
            // on that but lists the path in unread_imports.
            if (it == texts.end()) return std::nullopt;
            return it->second;
        };
    }
};

TEST(MeshImports, first_definition_wins_and_files_are_read_once) {
    Files files;
    // The two files import each other and the root imports both, so the test would not end, or
    // would read files again, if visited files were not remembered.
    files.texts["/p/a.mesh"] =
        "@import b.mesh\n# Meshes\n## Rock\nv 2 2 2\n## Tree\nv 3 3 3\n## Tree\nv 9 9 9\n"
        "# Textures\nbark a-bark.png\n";
    files.texts["/p/b.mesh"] =
        "@import a.mesh\n# Meshes\n## Bush\nv 4 4 4\n# Textures\nbark b-bark.png\nleaf leaf.png\n";
    // Definitions are taken from the root first, then from a.mesh, then from b.mesh. The root's
    // Rock beats the one in a.mesh, the first of two Trees within a.mesh wins, and `bark` comes
    // from the root, which leaves `leaf` as the second texture.
    auto doc = sections::resolve_imports("@import a.mesh\n@import b.mesh\n@import missing.mesh\n"
                                         "# Meshes\n## Rock\nv 1 1 1\n# Textures\nbark root.png\n",
                                         std::filesystem::path("/p"), files.reader());
    ASSERT_TRUE(doc) << doc.error().to_string();
    // Resolved imports are removed, so the result stands on its own and does not name its sources.
    EXPECT_TRUE(doc->imports.empty());
    std::vector<std::string> names;
    for (const auto& m : doc->meshes)
        names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Rock", "Tree", "Bush"}));
    EXPECT_EQ(doc->meshes[0].data.cage.positions[0], (Vec3{1, 1, 1}));
    EXPECT_EQ(doc->meshes[1].data.cage.positions[0], (Vec3{3, 3, 3}));
    ASSERT_EQ(doc->textures.size(), 2u);
    EXPECT_EQ(doc->textures[0].path, "root.png");
    // The path is listed as it was asked for, joined to the base directory, and not as the
    // `@import` line spells it.
    EXPECT_EQ(doc->unread_imports, (std::vector<std::string>{"/p/missing.mesh"}));
    EXPECT_EQ(files.reads, (std::vector<std::string>{"/p/a.mesh", "/p/b.mesh", "/p/missing.mesh"}));
}

TEST(MeshImports, scenes_merge_and_overrides_patch) {
    Files files;
    // The trailing `# Objects` header is empty and so does not clash with the scenes above it.
    files.texts["/p/lib.mesh"] =
        "# Scenes\n## Main\n@object B\n@at 1 1 1\n@mesh Rock\n@tag keep 1\n@weight smile 0.5\n@object C\n"
        "## Hidden\n@object H\n# Objects\n";
    auto doc =
        sections::resolve_imports("@import lib.mesh\n# Scenes\n## Main\n@object B\n@override\n@material red\n"
                                  "@tag added\n@weight smile 1 @stage build\n@weight blink 1\n@object A\n"
                                  "## Hidden\n",
                                  std::filesystem::path("/p"), files.reader());
    ASSERT_TRUE(doc) << doc.error().to_string();
    ASSERT_EQ(doc->scenes.size(), 2u);
    const auto& main = doc->scenes[0].objects;
    ASSERT_EQ(main.size(), 3u);
    // Imported objects come first in their own order, with the override applied in place, and new
    // objects of the importing scene follow. B therefore stays in front although the root also
    // lists it, C is untouched and A comes last.
    EXPECT_EQ(main[0].name, "B");
    // The override names neither a position nor a mesh, so both stay as imported, while
    // `@material` is taken from it.
    EXPECT_EQ(main[0].transform.translation, (Vec3{1, 1, 1}));
    EXPECT_EQ(main[0].mesh, "Rock");
    EXPECT_EQ(main[0].material, "red");
    // The mark is cleared once the patch has been applied, because the merged B is a complete
    // object.
    EXPECT_FALSE(main[0].is_override);
    ASSERT_EQ(main[0].tags.size(), 2u);
    EXPECT_EQ(main[0].tags[1].key, "added");
    // Weights are matched by name: `smile` is replaced where it stands, its stage included, and
    // `blink` is appended. Adding both would have given three entries.
    ASSERT_EQ(main[0].parts().morph_weights.size(), 2u);
    EXPECT_EQ(main[0].parts().morph_weights[0].value, 1.0f);
    EXPECT_EQ(main[0].parts().morph_weights[0].stage, EvaluationStage::Build);
    EXPECT_EQ(main[1].name, "C");
    EXPECT_EQ(main[2].name, "A");
    // A same-named importing scene without objects hides the imported one.
    EXPECT_TRUE(doc->scenes[1].objects.empty());
}

TEST(MeshImports, an_alias_qualifies_colliding_names) {
    Files files;
    // Rock and Main exist in the root as well, Forest does not. The collision decides what happens
    // to a name: with an alias the imported item is kept under a qualified name, where without one
    // it would be dropped or merged.
    files.texts["/p/lib.mesh"] = "# Meshes\n## Rock\nv 5 5 5\n# Scenes\n## Main\n@object R\n@mesh Rock\n"
                                 "## Forest\n@object T\n@instance Main\n";
    auto doc = sections::resolve_imports(
        "@import lib.mesh as lib\n# Meshes\n## Rock\nv 1 1 1\n# Scenes\n## Main\n@object X\n",
        std::filesystem::path("/p"), files.reader());
    ASSERT_TRUE(doc) << doc.error().to_string();
    ASSERT_EQ(doc->meshes.size(), 2u);
    EXPECT_EQ(doc->meshes[1].name, "lib::Rock");
    // The root's Main, `lib::Main` and the imported Forest. Main is not merged here as it is for
    // an import without an alias.
    ASSERT_EQ(doc->scenes.size(), 3u);
    EXPECT_EQ(doc->scenes[1].name, "lib::Main");
    // References other than `@instance` keep their names and now mean the root's items.
    EXPECT_EQ(doc->scenes[1].objects[0].mesh, "Rock");
    // `@instance` follows the renamed scene. Left as `Main`, it would place the root's scene, with
    // object X, in the forest instead of the one that holds R.
    EXPECT_EQ(doc->scenes[2].objects[0].parts().instance, "lib::Main");
}

TEST(MeshImports, failures_name_the_failing_file) {
    Files files;
    // The nested path is joined to the directory of the importing file, which gives
    // `/p/sub/b.mesh`. The error names that inner file and not a.mesh.
    files.texts["/p/a.mesh"] = "@import sub/b.mesh\n";
    files.texts["/p/sub/b.mesh"] = "# Meshes\n## m\nv 1\n";
    files.texts["/p/stray.mesh"] = "hello\n";
    // Valid by itself. It fails because the root uses `# Scenes`, so the check for mixing covers
    // the documents together, and its message has no file name in front.
    files.texts["/p/legacy.mesh"] = "# Objects\n## o\n";
    // The byte 0xff cannot occur in UTF-8. Such a file is treated as one that could not be read
    // and is listed, whereas a file of proper text with a bad line stops the whole import.
    files.texts["/p/bytes.mesh"] = std::string("# Meshes\n\xff\n");
    // Returns a fixed word on success, so a text that unexpectedly parses fails the comparison
    // instead of reading an error that is not there.
    auto fail = [&](const std::string& root) {
        auto doc = sections::resolve_imports(root, std::filesystem::path("/p"), files.reader());
        return doc ? std::string("parsed") : doc.error().to_string();
    };
    EXPECT_EQ(fail("@import a.mesh\n"),
              "failed to parse imported file `/p/sub/b.mesh`: line 3: vertex `v` expects 3 numbers");
    EXPECT_EQ(fail("@import stray.mesh\n"),
              "failed to parse imported file `/p/stray.mesh`: line 0: line outside any section: hello");
    EXPECT_EQ(fail("@import legacy.mesh\n# Scenes\n## s\n"),
              "line 0: a document mixes the legacy `# Objects` section with `# Scenes`");
    auto doc = sections::resolve_imports("@import bytes.mesh\n", std::filesystem::path("/p"), files.reader());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->unread_imports, (std::vector<std::string>{"/p/bytes.mesh"}));
}

TEST(MeshImports, keep_first_per_name) {
    // The key is the first word with its quotes removed, so `"bark"` counts as `bark`. Both later
    // bark lines go, even though they differ in path, while the empty line has no name and stays
    // in its place.
    std::vector<std::string> lines = {"bark a.png", "", "\"bark\" b.png", "leaf c.png", "bark d.png"};
    sections::keep_first_per_name(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"bark a.png", "", "leaf c.png"}));
}

// Gives one string per object, `name<parent`, or the bare name for an object without a parent, so
// a single comparison covers order, names and parents.
std::vector<std::string> names_of(const Scene& scene) {
    std::vector<std::string> out;
    for (const auto& o : scene.objects)
        out.push_back(o.name + (o.parent ? "<" + *o.parent : ""));
    return out;
}

TEST(MeshInstances, expansion_names_parents_and_tags) {
    // The scenes come out in text order: Forest is 0, Tree 1, Empty 2 and UsesEmpty 3.
    auto doc = Document::parse(
        "# Scenes\n## Forest\n@object T1\n@instance Tree\n@tag color red\n@material bark\n"
        "@object T2\n@instance Tree\n"
        "## Tree\n@object Trunk\n@tag color blue\n@tag size 2\n@object Leaves\n@parent Trunk\n"
        "## Empty\n## UsesEmpty\n@object E\n@instance Empty\n");
    ASSERT_TRUE(doc) << doc.error().to_string();
    auto flat = instances::resolve_instances(*doc);
    ASSERT_TRUE(flat) << flat.error().to_string();
    // The copies stand before the object that placed them, and that object stays in the list. A
    // copy is called object/scene/name, which keeps the trunks of T1 and T2 apart. Trunk has no
    // parent in its scene and so hangs from T1, while the parent of Leaves is rewritten to the new
    // name of its own Trunk.
    EXPECT_EQ(names_of(flat->scenes[0]),
              (std::vector<std::string>{"T1/Tree/Trunk<T1", "T1/Tree/Leaves<T1/Tree/Trunk", "T1",
                                        "T2/Tree/Trunk<T2", "T2/Tree/Leaves<T2/Tree/Trunk", "T2"}));
    const auto& root = flat->scenes[0].objects[0];
    // The tags of the placing object win: `color blue` is taken out of Trunk, `size` remains, and
    // `color red` from T1 is appended, hence size first and color second.
    ASSERT_EQ(root.tags.size(), 2u);
    EXPECT_EQ(root.tags[0].key, "size");
    EXPECT_EQ(root.tags[1].value, "red");
    EXPECT_EQ(root.material, "bark");
    // Leaves has a parent inside the scene, so it does not get the material that T1 hands to the
    // top object.
    EXPECT_EQ(flat->scenes[0].objects[1].material, std::nullopt);
    // The reference is removed once it has been expanded, so resolving the result again would not
    // place the scene twice.
    EXPECT_FALSE(flat->scenes[0].objects[2].parts().instance);
    EXPECT_EQ(flat->scenes[1], doc->scenes[1]);
    // Placing an empty scene is not an error; it adds nothing, and E remains.
    EXPECT_EQ(names_of(flat->scenes[3]), (std::vector<std::string>{"E"}));
}

TEST(MeshInstances, errors) {
    // Dereferences the parse result unchecked, so the texts given to it have to parse; the errors
    // tested here come from the expansion alone.
    auto flat = [](const std::string& text) {
        auto doc = Document::parse(text);
        auto r = instances::resolve_instances(*doc);
        return r ? std::string("ok") : r.error().to_string();
    };
    EXPECT_EQ(flat("# Scenes\n## A\n@object x\n@instance A\n"), "instance cycle detected through `A`");
    EXPECT_EQ(flat("# Scenes\n## A\n@object x\n@instance B\n## B\n@object y\n@instance A\n"),
              "instance cycle detected through `A`");
    // No other scene places `Unused`, yet its reference is checked, since scenes are resolved
    // whether or not something uses them.
    EXPECT_EQ(flat("# Scenes\n## Unused\n@object x\n@instance Nowhere\n"),
              "`@instance Nowhere` references an unknown scene");
    // Ten instances per level, seven levels deep, would be ten million objects.
    std::string text = "# Scenes\n";
    // Levels L0 to L6 place the next level ten times, and the placing objects are counted too. L7
    // holds 1 object, so L6 grows to 10 * 1 + 10 = 20, L5 to 210, L4 to 2110, L3 to 21110, L2 to
    // 211110 and L1 to 2111110. L1 is the first to pass 1000000, which is why the message names it
    // and not L0.
    for (int level = 0; level < 7; ++level) {
        text += "## L" + std::to_string(level) + "\n";
        for (int i = 0; i < 10; ++i)
            text += "@object o" + std::to_string(i) + "\n@instance L" + std::to_string(level + 1) + "\n";
    }
    text += "## L7\n@object leaf\n";
    EXPECT_EQ(flat(text), "instances of `L1` expand to more than 1000000 objects");
}

} // namespace

namespace {

TEST(MeshImports, legacy_override_objects_patch_imported_ones) {
    Files files;
    files.texts["/p/lib.mesh"] = "# Objects\n## B\n@mesh Rock\n@at 1 0 0\n## C\n@mesh Cube\n";
    // Legacy objects of both files end up in one scene, so they merge by name as ordinary scenes
    // do. B is marked as an override and keeps the imported mesh while gaining a material. C is
    // not marked, so it replaces the imported C as a whole instead of being combined with it.
    auto doc = sections::resolve_imports("@import lib.mesh\n# Objects\n## B\n@override\n@material red\n## C\n@at 5 5 5\n",
                                         std::filesystem::path("/p"), files.reader());
    ASSERT_TRUE(doc) << doc.error().to_string();
    const auto& objects = doc->scenes.at(0).objects;
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].name, "B");
    EXPECT_EQ(objects[0].mesh, "Rock");
    EXPECT_EQ(objects[0].material, "red");
    // Without `@override` the importing object stays as it is.
    EXPECT_EQ(objects[1].mesh, std::nullopt);
    EXPECT_EQ(objects[1].transform.translation, (Vec3{5, 5, 5}));
}

} // namespace
