// Texts in the writer's own form read and print back unchanged, and the records they read into
// survive a second write and read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <functional>

#include "mesh/document.h"
#include "mesh/same_bits.h"
#include "mesh/sections.h"

namespace {

using game_mesh::Document;

// The first test compares these character by character, so an entry must be in the exact form the
// writer prints, apart from newlines at its end. Counts inside an entry have to agree as well: the
// Rock mesh has four `v` lines and four `w` lines, one of them empty, and its faces of 3 and 4
// corners go with seven `t` lines under `@uv`. Numbers stand without exponents, and `-0` keeps its
// sign.
const std::vector<std::string> canonical_texts = {
    "",
    "@import lib/rocks.mesh as rocks\n"
    "@import https://example.org/trees.mesh\n",
    "# Meta\n"
    "\n"
    "@title Forest\n"
    "@author Ana\n"
    "\n"
    "## Description\n"
    "\n"
    "A small wood.\n"
    "  Indented.\n"
    "\n"
    "## Tags\n"
    "\n"
    "outdoor\n"
    "green\n",
    "# Meshes\n"
    "\n"
    "## Rock\n"
    "\n"
    "@shade smooth 30\n"
    "\n"
    "v 0 0 0\n"
    "v 1 0 0.5\n"
    "v 0 -1 100000000000000000000\n"
    "v 0.1 0.0000001 -0\n"
    "\n"
    "f 0 1 2\n"
    "f 0 2 3 1\n"
    "\n"
    "@slot stone\n"
    "@slot \"mossy stone\"\n"
    "s 1 1\n"
    "\n"
    "@uv UVMap\n"
    "t 0 0\n"
    "t 1 0\n"
    "t 0 1\n"
    "t 0 0\n"
    "t 1 1\n"
    "t 0 1\n"
    "t 1 0\n"
    "\n"
    "w 0 1 1 0.5\n"
    "w\n"
    "w 0 0.25\n"
    "w 0 0 1 0 2 0 3 0\n"
    "\n"
    "@group top\n"
    "g 2\n"
    "g 1 0.9999\n"
    "g 1 0.5\n"
    "\n"
    "@target bulge\n"
    "d 2 0 0 0.1\n"
    "\n"
    "## Far\n"
    "\n"
    "@geometry \"scans/far rock.ply\"\n"
    "\n"
    "@shade smooth\n"
    "\n"
    "@slot a\n"
    "@slot b\n"
    "s 7 1\n",
    "# Textures\n"
    "\n"
    "bark textures/bark.png\n"
    "\"wet leaf\" \"textures/wet leaf.png\"\n"
    "\n"
    "# Materials\n"
    "\n"
    "trunk bark #804020\n"
    "leaf \"wet leaf\" alpha mask 0.5\n"
    "glass alpha blend\n"
    "skin #ffcc99\n"
    "tint #ff000080\n"
    "\"\" loose.png\n",
    "# Scenes\n"
    "\n"
    "## Main\n"
    "@object \"Big Box\"\n"
    "\n"
    "@at 1 2 3\n"
    "@rotate 0.25 0 0\n"
    "@pose 0 0 0.25\n"
    "@scale 2 2 2\n"
    "@parent Root\n"
    "@material skin\n"
    "@uv box 0.5\n"
    "@shade smooth\n"
    "@tag kind hero big\n"
    "@tag flag\n"
    "@joint\n"
    "@anchor head\n"
    "@joints hip \"left knee\"\n"
    "@weight smile 0.5 @stage import\n"
    "@weight frown 1\n"
    "@weight blink 0 @stage build\n"
    "\n"
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 0 1 0\n"
    "\n"
    "f 0 1 2\n"
    "\n"
    "subdivide 2\n"
    "mirror x @stage runtime\n"
    "bevel 0.1 segments 3\n"
    "solidify 0.05 @stage import\n"
    "array 3 offset 1 0 0\n"
    "mask legs invert\n"
    "mask arms\n"
    "fill_holes\n"
    "\n"
    "@hair\n"
    "@scalp Head\n"
    "@children 10\n"
    "@clump 0.5\n"
    "@length-var 0.25\n"
    "@seed 7\n"
    "\n"
    "@strand 3\n"
    "p 0 0 0\n"
    "p 0 0 1\n"
    "\n"
    "@strand\n"
    "p 1 1 1\n"
    "\n"
    "@object Root\n"
    "\n"
    "\n"
    "@object T1\n"
    "\n"
    "@override\n"
    "@instance Tree\n"
    "\n"
    "@object Box\n"
    "\n"
    "@mesh Cube\n"
    "\n"
    "@object \"the scan\"\n"
    "\n"
    "@geometry scans/a.glb\n"
    "\n"
    "@slot a\n"
    "@slot b\n"
    "s 3 1\n"
    "\n"
    "## Empty\n",
    "# Animations\n"
    "\n"
    "## walk\n"
    "@fps 24\n"
    "\n"
    "@channel hip.translation linear\n"
    "k 0 0 0 0\n"
    "k 12 0 1 0\n"
    "\n"
    "@channel arm.L.rotation step\n"
    "k 0 1 0 0 0\n"
    "k 48 0.70710677 0 0 0.70710677\n"
    "\n"
    "@channel \"big box.scale\" linear\n"
    "k 0 1 1 1\n"
    "\n"
    "@channel face.morph \"wide smile\" linear\n"
    "k 0 0\n"
    "k 10 1\n"
    "\n"
    "## idle\n"
    "\n"
    "@channel hip.rotation linear\n",
};

// Checks the text first and the records second. Equal text shows that the writer reproduces its
// own form, and comparing the second parse with the first shows that the printed text carries the
// same records.
TEST(MeshRoundTrip, canonical_texts_print_back_unchanged) {
    for (const auto& text : canonical_texts) {
        auto doc = Document::parse(text);
        ASSERT_TRUE(doc) << doc.error().to_string() << "\n" << text;
        std::string expected = text;
        // The writer trims trailing white space and ends with exactly one newline.
        while (!expected.empty() && (expected.back() == '\n'))
            expected.pop_back();
        // The empty text passes the loop untouched and becomes a lone newline, which is what an
        // empty document prints. The emptiness test in the loop is there for that entry, since
        // back() on an empty string is undefined.
        expected += '\n';
        EXPECT_EQ(doc->to_text(), expected);
        auto again = Document::parse(doc->to_text());
        ASSERT_TRUE(again) << again.error().to_string();
        EXPECT_EQ(*again, *doc);
    }
}

// Feeds lines to one object and compares the whole printed document, so a default that was written
// by mistake shows up as an extra line.
TEST(MeshRoundTrip, values_equal_to_defaults_are_left_out) {
    struct Case {
        std::string object_lines;
        std::string written;
    };
    // A default is dropped by value, not by whether the text named it. A single `@scale 2` fills
    // the three axes and is written out in full. The default stage depends on the line: `@stage
    // build` vanishes from a modifier and `@stage runtime` from a weight, while canonical_texts
    // keeps `@stage runtime` on a mirror and `@stage build` on a weight. NaN differs from the
    // default 0, so that `@at` line stays. Rows that start with a newline belong to a paragraph of
    // their own below the object's directives.
    const std::vector<Case> cases = {
        {"", ""},
        {"@scale 2\n", "@scale 2 2 2\n"},
        {"@rotate 0 0 0\n@pose 0 0 0\n@at 0 0 0\n@scale 1 1 1\n", ""},
        {"@shade flat\n", ""},
        {"subdivide 1 @stage build\n", "\nsubdivide 1\n"},
        {"bevel 0.5\n", "\nbevel 0.5 segments 1\n"},
        {"array 2\n", "\narray 2 offset 0 0 0\n"},
        {"@weight a 1 @stage runtime\n", "@weight a 1\n"},
        {"@tag label   big    red\n", "@tag label big red\n"},
        {"@tag \"two words\"\n", "@tag \"two words\"\n"},
        {"@at nan 0 0\n", "@at NaN 0 0\n"},
        {"@joints\n", ""},
        {"@hair\n@clump 0\n", "\n@hair\n"},
    };
    for (const auto& c : cases) {
        auto doc = Document::parse("# Scenes\n## s\n@object o\n" + c.object_lines);
        ASSERT_TRUE(doc) << doc.error().to_string() << "\n" << c.object_lines;
        // The object header is followed by its directives and then a blank line. With `written`
        // empty the tail is just newlines, which the loop below removes, so the expected text ends
        // with `@object o`.
        std::string expected = "# Scenes\n\n## s\n@object o\n\n" + c.written;
        // Needs no test for emptiness, because the string starts with `# Scenes` and the loop
        // stops at the last character that is not a newline.
        while (expected.back() == '\n')
            expected.pop_back();
        EXPECT_EQ(doc->to_text(), expected + "\n") << c.object_lines;
    }
}

// A value the reader would take apart (blanks kept, a word that begins with a quote) is written so
// that it reads back whole; one whose words read back as it is written as it is.
TEST(MeshRoundTrip, a_tag_value_reads_back_as_it_was) {
    // Pairs of a value and the full line the writer must give for it. A double blank, a blank or
    // tab at either end, an empty value and a word that begins with a quote call for quoting, and
    // quotes inside a quoted value are doubled: `a "b c"` becomes `"a ""b c"""`. In `x"y #1` the
    // quote stands inside a word, so the value goes out bare.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"big red", "@tag k big red"},
        {"x\"y #1", "@tag k x\"y #1"},
        {"a  b", "@tag k \"a  b\""},
        {" lead", "@tag k \" lead\""},
        {"trail\t", "@tag k \"trail\t\""},
        {"\"quoted\" word", "@tag k \"\"\"quoted\"\" word\""},
        {"a \"b c\"", "@tag k \"a \"\"b c\"\"\""},
        {"", "@tag k \"\""},
    };
    for (const auto& [value, line] : cases) {
        auto doc = Document::parse("# Scenes\n## s\n@object o\n");
        ASSERT_TRUE(doc);
        // The tag is set on the record instead of in the parsed text, so the value reaches the
        // writer exactly as given, with no reading step that could already have changed its blanks
        // or quotes.
        doc->scenes.at(0).objects.edit(0).tags = {game_mesh::Tag{"k", value}};
        const std::string text = doc->to_text();
        // The newlines on both sides make the search match a whole line. Without them the line for
        // the empty value, `@tag k ""`, would also be found at the start of a longer line such as
        // `@tag k """quoted"" word"`.
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << text;
        auto back = Document::parse(text);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(back->scenes.at(0).objects.at(0).tags.at(0).value, value) << text;
    }
}

// A material that has nothing but a name leaves no trace in the text, not even the section header.
TEST(MeshRoundTrip, plain_materials_are_not_written) {
    Document doc;
    // The fields are name, texture index, path, colour and alpha mode. Here everything after the
    // name is empty or default.
    doc.materials.push_back({"plain", std::nullopt, "", std::nullopt, {}});
    EXPECT_EQ(doc.to_text(), "\n");
    // The plain material is still in the list at this point, so the second print shows that it is
    // skipped line by line while `red` is written. An alpha of 255 is left out of the colour,
    // giving `#ff0000`; the canonical `#ff000080` shows the longer form.
    doc.materials.push_back({"red", std::nullopt, "", game_mesh::Color{255, 0, 0, 255}, {}});
    EXPECT_EQ(doc.to_text(), "# Materials\n\nred #ff0000\n");
}

// The list of imports that could not be read is part of the record but not of the text: a copy
// carries it, and printing gives the same lone newline as an empty document.
TEST(MeshRoundTrip, unread_imports_are_copied_but_never_written) {
    Document doc;
    doc.unread_imports.push_back("missing.mesh");
    Document copy = doc;
    EXPECT_EQ(copy.unread_imports, doc.unread_imports);
    EXPECT_EQ(copy.to_text(), "\n");
}

// Looks at the parsed values themselves. A round trip alone would also pass if the quotes were
// kept as part of the name on both reads.
TEST(MeshRoundTrip, a_name_with_a_blank_reads_back_without_quotes) {
    auto doc = Document::parse("# Scenes\n## s\n@object \"big box\"\n@parent \"the root\"\n");
    ASSERT_TRUE(doc);
    const auto& o = doc->scenes.at(0).objects.at(0);
    EXPECT_EQ(o.name, "big box");
    EXPECT_EQ(o.parent, "the root");
}

} // namespace

namespace {

// Pins the values a fresh record starts with. The writer leaves out values equal to the defaults,
// so changing one of these changes what a text without that line means.
TEST(MeshObject, defaults_and_posed_transform) {
    game_mesh::Object o;
    EXPECT_EQ(o.transform.translation, (game_mesh::Vec3{0, 0, 0}));
    EXPECT_EQ(o.transform.scale, (game_mesh::Vec3{1, 1, 1}));
    EXPECT_EQ(o.pose, game_mesh::Rotor{});
    EXPECT_EQ(o.shade, game_mesh::Shade::flat());
    EXPECT_FALSE(o.parts().hair);
    EXPECT_EQ(game_mesh::Animation{}.fps, 1.0f);
    EXPECT_TRUE(game_mesh::Material{}.is_plain());
    // Rotation and pose are each a quarter turn in the same plane, so together they make a half
    // turn of 180 degrees. A rotor holds the cosine and sine of half the angle, here 90 degrees,
    // which gives s = 0 and xy = 1.
    auto doc = game_mesh::Document::parse(
        "# Scenes\n## s\n@object o\n@rotate 0 0 0.25\n@pose 0 0 0.25\n@at 1 2 3\n");
    ASSERT_TRUE(doc);
    auto posed = doc->scenes[0].objects[0].posed_transform();
    EXPECT_EQ(posed.translation, (game_mesh::Vec3{1, 2, 3}));
    // The rotor comes from trigonometry in float, so it is compared with a tolerance, whereas the
    // translation passes through unchanged and is compared exactly.
    EXPECT_NEAR(posed.rotation.s, 0.0f, 1e-6);
    EXPECT_NEAR(posed.rotation.xy, 1.0f, 1e-6);
}

// Names and tags that would begin a line with "#", names that start with a quote and mask groups
// with blanks read back as themselves.
TEST(MeshRoundTrip, names_and_tags_that_start_with_a_hash_or_a_quote_read_back) {
    // These texts need not be in the writer's form, so the loop compares records and not text. A
    // quote that is not closed is part of the name, as in `"Other`, and the blanks before
    // `#outdoor` keep that tag line from being taken for a header. The checks after the loop pick
    // entries 0 and 2 by index, so new texts belong at the end.
    const char* texts[] = {
        "# Textures\n\n\"#bark\" bark.png\n\n# Materials\n\n\"#wood\" \"#bark\"\n",
        "# Meta\n\n## Tags\n\n  #outdoor\n",
        "# Scenes\n## s\n@object a\n@instance \"Other\n@object b\n@parent \"a\n",
        "# Scenes\n## s\n@object o\nmask \"my group\"\n@object p\nmask \"my group\" invert\n",
    };
    for (const char* text : texts) {
        auto doc = Document::parse(text);
        ASSERT_TRUE(doc) << doc.error().to_string();
        const std::string printed = doc->to_text();
        auto again = Document::parse(printed);
        ASSERT_TRUE(again) << again.error().to_string() << "\n" << printed;
        EXPECT_EQ(*again, *doc) << printed;
    }
    auto doc = Document::parse(texts[0]);
    // The sizes are asserted first because the lines below index the vectors without a bounds
    // check.
    ASSERT_TRUE(doc && doc->materials.size() == 1 && doc->textures.size() == 1);
    EXPECT_EQ(doc->textures[0].name, "#bark");
    EXPECT_EQ(doc->materials[0].name, "#wood");
    auto scene = Document::parse(texts[2]);
    ASSERT_TRUE(scene);
    // The opening quote has no partner, so it stays in the name instead of being stripped as in
    // `"#bark"`.
    EXPECT_EQ(scene->scenes.at(0).objects.at(1).parent, "\"a");
}

// Names with quotes and blanks in every place a name is written read back as themselves, and a
// text holding them prints the same the second time.
TEST(MeshRoundTrip, hostile_names_read_back_as_themselves_wherever_they_stand) {
    // Mixes the cases that quoting has to tell apart: lone, paired and doubled quotes, quotes at
    // the start, middle and end of a word, blanks at the ends or in a row, a tab, a no-break space
    // and a leading `#`.
    const std::vector<std::string> names = {
        "\" e M",      "\"",    "\"\"",   "a \"b\" c", "\"q\"",    "\"half",   "in\"side",     "end\"",
        "two  blanks", " lead", "trail ", "#hash",     "\"#x y\"", "tab\tq\"", "\u00a0nbsp\"", "x\"\"\"y z",
    };
    // Puts one name into many fields of a single document, so that a place that quotes differently
    // from the others fails with the printed text in the message.
    for (const auto& name : names) {
        Document doc;
        doc.textures.push_back({"t" + name, name + ".png"});
        // Index and path must agree with the texture pushed above. The text names the texture, and
        // the reader fills in both its index and its path, so a different path here would make the
        // comparison fail.
        doc.materials.push_back({name, 0, name + ".png", game_mesh::Color{1, 2, 3, 255}, {}});
        // Here the name stands as a plain path. The texture is called `t` plus the name, so the
        // path cannot be mistaken for a texture name and the index stays empty after reading.
        doc.materials.push_back(
            {name + "2", std::nullopt, name, std::nullopt, game_mesh::AlphaMode::blend()});
        game_mesh::Object parent;
        parent.name = name;
        parent.material = name;
        parent.tags.push_back({name, std::nullopt});
        parent.edit_parts().joints.push_back(name);
        parent.edit_parts().slots.push_back(name);
        parent.edit_parts().uv_layers.push_back({name, {}});
        game_mesh::Object child;
        // The suffix keeps the child apart from its parent, so that `child.parent` points to one
        // object.
        child.name = name + "!";
        child.parent = name;
        child.edit_parts().instance = name;
        doc.scenes.push_back({"s", {parent, child}});
        const std::string printed = doc.to_text();
        auto read = Document::parse(printed);
        ASSERT_TRUE(read) << read.error().to_string() << "\n" << printed;
        // Both checks are needed: equal records show that nothing was lost, and equal text shows
        // that a second save does not change the document.
        EXPECT_EQ(*read, doc) << printed;
        EXPECT_EQ(read->to_text(), printed);
    }
    // A material line whose name is a lone quote and whose texture text holds blanks.
    for (const char* text : {"# Materials\n\n\" e M\n", "# Textures\n\n\"t my file.png\n"}) {
        // These two lines are not in the writer's form, so what counts is that the records survive
        // a print and a second read, whatever the printed line looks like.
        auto doc = Document::parse(text);
        ASSERT_TRUE(doc) << doc.error().to_string();
        auto again = Document::parse(doc->to_text());
        ASSERT_TRUE(again) << doc->to_text();
        EXPECT_EQ(*again, *doc) << doc->to_text();
    }
}

// The header `## ` carries no name, and parsing fails instead of dropping the object together with
// its `@at` line. The last check reads the same text with a name added, which ties the refusal to
// the name alone.
TEST(MeshRoundTrip, a_legacy_object_without_a_name_is_refused_rather_than_lost_on_save) {
    auto doc = Document::parse("# Objects\n\n## \n@at 1 2 3\n");
    ASSERT_FALSE(doc);
    EXPECT_NE(doc.error().to_string().find("an object of the legacy `# Objects` section needs a name"),
              std::string::npos)
        << doc.error().to_string();
    EXPECT_TRUE(Document::parse("# Objects\n\n## box\n@at 1 2 3\n"));
}

// An object's block read back alone gives what reading the whole printed document gives for it,
// or nothing where the rest of the document could read it otherwise.
TEST(MeshRoundTrip, an_object_read_back_alone_is_the_object_the_whole_text_gives) {
    using game_mesh::Object;
    // `edit` changes the first object of a fresh document, and `alone` says whether read_back must
    // return an object for it.
    struct Case {
        const char* what;
        std::function<void(Object&)> edit;
        bool alone; // the block alone tells
    };
    // A newline inside a tag value puts the rest of the value on a line of its own. `# Meshes` or
    // `@object B` there would act on the document around the block, so the block cannot answer by
    // itself and read_back gives nothing. A carriage return does not have that effect, while bytes
    // that are not UTF-8 are refused too.
    const std::vector<Case> cases{
        {"an empty object", [](Object&) {}, true},
        {"transform, tags and modifiers",
         [](Object& o) {
             // The negative zero matters because -0.0f == 0.0f holds for floats, so a lost sign
             // would not show in a plain comparison of the numbers.
             o.transform.translation = {-0.0f, 1.5f, 2};
             o.tags.push_back({"note", "two  blanks"});
             o.edit_parts().modifiers.push_back({game_mesh::ModifierSpec{game_mesh::ModifierSpec::Bevel{0.1f, 2}}});
             o.shade = game_mesh::Shade::smooth_angle(40);
         },
         true},
        {"a flat shade keeping an angle",
         [](Object& o) {
             o.shade = {game_mesh::Shade::Mode::Flat, 30};
         },
         true},
        {"a tag value ending in a blank, written quoted",
         [](Object& o) {
             o.tags.push_back({"note", "end "});
         },
         true},
        {"a tag value opening a section",
         [](Object& o) {
             o.tags.push_back({"note", "x\n# Meshes"});
         },
         false},
        {"a tag value opening an object",
         [](Object& o) {
             o.tags.push_back({"note", "x\n@object B"});
         },
         false},
        {"a carriage return inside a tag value",
         [](Object& o) {
             o.tags.push_back({"note", "a\rb"});
         },
         true},
        {"a tag value that is not UTF-8",
         [](Object& o) {
             o.tags.push_back({"note", "\xff"});
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        // The second object follows the edited one so that the whole text has something after the
        // block. The size check further down would catch an edit that swallowed `B` or added an
        // object.
        doc.scenes.push_back({"main", {Object{}, Object{}}});
        doc.scenes[0].objects.edit(0).name = "A";
        doc.scenes[0].objects.edit(1).name = "B";
        c.edit(doc.scenes[0].objects.edit(0));
        auto back = game_mesh::sections::read_back(doc.scenes[0].objects[0]);
        // Checked in both directions: an object returned where the block cannot tell is as much a
        // failure as none where it can. Cases that rightly give nothing end on the next line.
        ASSERT_EQ(back.has_value(), c.alone);
        if (!back) continue;
        auto whole = Document::parse(doc.to_text());
        ASSERT_TRUE(whole) << whole.error().to_string();
        ASSERT_EQ(whole->scenes.at(0).objects.size(), 2u);
        // The comparison is with what the whole document reads, not with the edited object,
        // because read_back stands in for a full print and parse, including whatever that changes.
        EXPECT_TRUE(game_mesh::same_bits(*back, whole->scenes[0].objects[0]));
    }
}

} // namespace
