// Every message of the item readers, reached through a whole document so that the line number
// is the document line the user sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/document.h"
#include "mesh/tests/test_files.h"

namespace {

using game_mesh::Document;

// One row of a test table. A row holds just what differs between cases, since `expect_errors`
// supplies the document before the body and works out the line number.
struct Case {
    std::string body; // lines of the item, after the heading (and `@object o` for objects)
    // Message without its `line N: ` prefix, which `expect_errors` puts in front. The comparison
    // is exact, so backticks and punctuation count.
    std::string error;
};

using mesh_test::error_of;

// Runs each row as its own small document made of `prefix`, the body and a final newline.
// `first_line` is the document line on which the body starts, so it must be one more than the
// number of newlines in `prefix`, blank lines included. The earlier lines of a body only set the
// scene and must be accepted by the reader, because the expected number points at the last one.
void expect_errors(const std::string& prefix, std::size_t first_line, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The failing line is the last of the body.
        std::size_t lines = static_cast<std::size_t>(std::count(c.body.begin(), c.body.end(), '\n'));
        std::string expected = "line " + std::to_string(first_line + lines) + ": " + c.error;
        // The newline added here ends the failing line and is left out of the count above, which
        // looks at the body alone. A mismatch does not stop the loop, and as the rows share this
        // one statement, the streamed body is what tells which row failed.
        EXPECT_EQ(error_of(prefix + c.body + "\n"), expected) << c.body;
    }
}

// Some rows fix which of two faults is reported. `t 0.5` has no open `@uv` and too few numbers,
// and the count wins; `t 0.5 0.5` is well formed, so the missing `@uv` shows. In the same way nine
// values after `w` are an odd number and give the pairs message, while ten make five whole pairs
// and reach the limit of 4. A change in the order of the reader's checks shows up in these rows.
TEST(MeshItemErrors, mesh_block_lines) {
    expect_errors("# Meshes\n\n## m\n", 4,
                  {
                      {"v 1 2", "vertex `v` expects 3 numbers"},
                      {"v 1 2 x 4", "expected a number, found `x`"},
                      {"f 0 1", "face `f` expects at least 3 indices"},
                      {"f 0 1 -2", "expected an integer, found `-2`"},
                      {"f 0 1 2.5 4", "expected an integer, found `2.5`"},
                      {"w 0", "`w` expects joint-index/weight pairs"},
                      {"w 0 1 0 1 0 1 0 1 0", "`w` expects joint-index/weight pairs"},
                      {"w 0 1 0 1 0 1 0 1 0 1", "`w` allows at most 4 influences"},
                      {"w x 1", "expected a joint index, found `x`"},
                      {"w 0 y", "expected a weight, found `y`"},
                      {"@uv", "@uv expects a name"},
                      {"@uv a b", "@uv expects a single name"},
                      {"@uv a\nt 0.5", "`t` expects `<u> <v>`"},
                      {"t 0.5", "`t` expects `<u> <v>`"},
                      {"t 0.5 0.5", "`t` texcoord before any `@uv`"},
                      {"@uv a\nt q 1", "expected a number, found `q`"},
                      {"@group", "@group expects a name"},
                      {"g", "`g` expects a vertex index"},
                      {"@group a\ng -1", "expected a vertex index, found `-1`"},
                      {"@group a\ng 1 w", "expected a weight, found `w`"},
                      {"@group a\ng 5 0.5 x", "`g` expects `<vertex-index> [weight]`"},
                      {"g 5", "`g` weight before any `@group`"},
                      {"@slot", "@slot expects a name"},
                      {"s", "expected `s` face index"},
                      {"s x", "expected `s` face index, found `x`"},
                      {"s 0", "expected `s` slot index"},
                      {"s 0 +", "expected `s` slot index, found `+`"},
                      {"s 0 0 0", "s has unexpected extra arguments"},
                      {"@target", "@target expects a name"},
                      {"@target a b", "@target expects a single name"},
                      {"d 0 1 2 3", "delta `d` before any `@target`"},
                      {"@target a\nd 0 1 2", "`d` expects `<index> <dx> <dy> <dz>`"},
                      {"@target a\nd z 1 2 3", "expected a vertex index, found `z`"},
                      {"@target a\nd 0 1 z 3", "expected a number, found `z`"},
                      {"@shade", "`@shade` expects `smooth` or `flat`"},
                      {"@shade soft", "expected a shading mode (smooth/flat), found `soft`"},
                      {"@shade flat 30", "`@shade flat` takes no angle"},
                      {"@shade smooth x", "expected a smoothing angle in degrees, found `x`"},
                      {"@shade smooth 30 x", "`@shade` expects a single mode"},
                      {"@geometry", "@geometry expects a name"},
                      {"@weight a 1", "unexpected `@weight` in a `# Meshes` block"},
                      {"p 1 2 3", "unexpected `p` in a `# Meshes` block"},
                  });
}

TEST(MeshItemErrors, end_of_mesh_block) {
    // Errors found after the last line name the line they concern.
    EXPECT_EQ(error_of("# Meshes\n## m\n@geometry a.ply\nv 0 0 0\n"),
              "line 3: a mesh with `@geometry` cannot also have inline `v`/`f` lines");
    EXPECT_EQ(error_of("# Meshes\n## m\nv 0 0 0\nv 0 0 0\nv 0 0 0\nf 0 1 2\ns 0 0\n"),
              "line 7: `s` face assignment without any `@slot`");
    // Two faces have the indices 0 and 1, so 2 is the first index out of range. The slot index 0
    // is valid, which keeps the face index the one fault of the `s` line.
    EXPECT_EQ(error_of("# Meshes\n## m\nf 0 1 2\nf 0 1 2\n@slot a\ns 2 0\n"),
              "line 6: `s` face index 2 is past the 2 faces");
    // The reverse of the case above: face 1 is the last valid face, and slot 1 is the first index
    // past a single `@slot`.
    EXPECT_EQ(error_of("# Meshes\n## m\nf 0 1 2\nf 0 1 2\n@slot a\ns 1 1\n"),
              "line 6: `s` slot index 1 is past the 1 `@slot` entries");
    // With `@geometry` the block has no `f` lines to count, so a face index is held against a
    // fixed limit instead. The message therefore speaks of the limit, 16777216 or 2 to the power
    // 24, and not of a number of faces.
    EXPECT_EQ(error_of("# Meshes\n## m\n@geometry a.ply\n@slot a\ns 99999999 0\n"),
              "line 5: `s` face index 99999999 is past the limit of 16777216 faces");
}

// A line with an unknown first word is called a directive when it starts with `@` and a modifier
// when it does not, as `@frobnicate` and `k` show. For hair settings the value is read before the
// check for `@hair`: `@seed x` complains about `x`, and only the well-formed `@seed 3` reports the
// missing `@hair`. The `@stage` suffix gives the same messages after `@weight` as after a
// modifier. The last two rows show that inline geometry in an object is refused with the texts
// used in a mesh block.
TEST(MeshItemErrors, object_lines) {
    expect_errors(
        "# Scenes\n\n## s\n@object o\n", 5,
        {
            {"@at 1 2", "expected 3 numbers"},
            {"@at 1 2 x", "expected a number, found `x`"},
            {"@rotate 1", "expected 3 numbers"},
            {"@pose 1 2 3 4", "expected 3 numbers"},
            {"@scale 1 2", "`@scale` expects 1 or 3 numbers"},
            {"@scale q", "expected a number, found `q`"},
            {"@parent", "@parent expects a name"},
            {"@material a b", "@material expects a single name"},
            {"@anchor", "@anchor expects a name"},
            {"@instance", "@instance expects a name"},
            {"@mesh", "@mesh expects a name"},
            {"@geometry", "@geometry expects a name"},
            {"@joint x", "@joint has unexpected extra arguments"},
            {"@override x", "@override has unexpected extra arguments"},
            {"@tag", "`@tag` expects a key"},
            {"@weight", "`@weight` expects `<target> <value>`"},
            {"@weight smile", "expected `@weight` value"},
            {"@weight smile x", "expected `@weight` value, found `x`"},
            {"@weight smile 1 @stage", "`@stage` expects a stage (import/build/runtime)"},
            {"@weight smile 1 @stage later", "expected a stage (import/build/runtime), found `later`"},
            {"@weight smile 1 extra", "`@weight` expects `<target> <value> [@stage <import|build|runtime>]`"},
            {"@uv", "`@uv` expects `box <scale>` or a layer name"},
            {"@uv box", "expected `@uv box` scale"},
            {"@uv box x", "expected `@uv box` scale, found `x`"},
            {"@uv box 1 2", "@uv box has unexpected extra arguments"},
            {"@uv a b", "`@uv` expects a single layer name"},
            {"@import x", "`@import` is reserved and has no resolver yet"},
            {"@hair x", "@hair has unexpected extra arguments"},
            {"@scalp", "@scalp expects a name"},
            {"@hair\n@scalp a b", "@scalp expects a single name"},
            {"@children", "expected @children"},
            {"@children x", "expected @children, found `x`"},
            {"@hair\n@children 1 2", "@children has unexpected extra arguments"},
            {"@clump", "expected @clump"},
            {"@hair\n@clump 1 2", "@clump has unexpected extra arguments"},
            {"@length-var z", "expected @length-var, found `z`"},
            {"@seed x", "expected @seed, found `x`"},
            {"@seed 3", "hair directive before `@hair`"},
            {"@strand", "hair directive before `@hair`"},
            {"@hair\n@strand 1 2", "`@strand` expects an optional anchor vertex index"},
            {"@hair\n@strand x", "expected a scalp vertex index, found `x`"},
            {"@hair\np 1 2 3", "`p` point before any `@strand`"},
            {"p 1 2 3", "`p` point before any `@strand`"},
            {"@hair\n@strand\np 1 2", "`p` expects `<x> <y> <z>`"},
            {"@hair\n@strand\np 1 2 x", "expected a number, found `x`"},
            {"@frobnicate", "unknown directive `@frobnicate`"},
            {"k 1 2", "unknown modifier `k`"},
            {"subdivide", "expected subdivide level"},
            {"subdivide x", "expected subdivide level, found `x`"},
            {"subdivide 1 2", "subdivide has unexpected extra arguments"},
            {"subdivide 2 @stage", "`@stage` expects a stage (import/build/runtime)"},
            {"subdivide 2 @stage soon", "expected a stage (import/build/runtime), found `soon`"},
            {"mirror", "mirror expects an axis"},
            {"mirror xy", "expected an axis (x/y/z), found `xy`"},
            {"mirror x y", "mirror has unexpected extra arguments"},
            {"bevel", "expected bevel width"},
            {"bevel w", "expected bevel width, found `w`"},
            {"bevel 0.1 segments", "bevel expects `<width> [segments <n>]`"},
            {"bevel 0.1 segments x", "expected a segment count, found `x`"},
            {"bevel 0.1 3", "bevel expects `<width> [segments <n>]`"},
            {"solidify", "expected solidify thickness"},
            {"solidify t", "expected solidify thickness, found `t`"},
            {"solidify 1 2", "solidify has unexpected extra arguments"},
            {"array", "expected array count"},
            {"array -1", "expected array count, found `-1`"},
            {"array 2 offset 1 2 x", "expected a number, found `x`"},
            {"array 2 offset 1 2", "array expects `<count> [offset <x> <y> <z>]`"},
            {"mask", "mask expects a group name"},
            {"mask g yes", "mask expects `<group> [invert]`"},
            {"mask g invert x", "mask expects `<group> [invert]`"},
            {"fill_holes now", "fill_holes has unexpected extra arguments"},
            {"v 1 2", "vertex `v` expects 3 numbers"},
            {"t 1 1", "`t` texcoord before any `@uv`"},
        });
}

// Covers combinations of lines that are each valid alone but cannot stand together in one object,
// and `s` indices that need the counts of the block. The rows that expect `parsed` mark where such
// a rule stops, so they matter as much as the errors.
TEST(MeshItemErrors, end_of_object_block) {
    const std::string head = "# Scenes\n## s\n@object o\n";
    // The error is expected on the `@override` line, 4, and not on the `v` line that breaks the
    // rule.
    EXPECT_EQ(error_of(head + "@override\nv 0 0 0\n"),
              "line 4: an `@override` object cannot carry geometry-defining fields");
    EXPECT_EQ(error_of(head + "@at 1 2 3\n@override\nsubdivide 1\n"),
              "line 5: an `@override` object cannot carry geometry-defining fields");
    EXPECT_EQ(error_of(head + "@geometry a.glb\nv 0 0 0\n"),
              "line 4: an object with `@geometry` cannot also have inline `v`/`f` lines");
    // When both directives are present, the message and the line are those of `@mesh`, even though
    // `@geometry` comes later.
    EXPECT_EQ(error_of(head + "@mesh Cube\n@geometry a.glb\n"),
              "line 4: an object with `@mesh` cannot also carry inline geometry");
    // A single `w` line is enough to count as inline geometry next to `@mesh`, without a vertex or
    // a face.
    EXPECT_EQ(error_of(head + "@mesh Cube\nw 0 1\n"),
              "line 4: an object with `@mesh` cannot also carry inline geometry");
    // An object with neither faces nor a geometry file has a known face count of zero, so even
    // index 0 is out of range.
    EXPECT_EQ(error_of(head + "@slot a\ns 0 0\n"), "line 5: `s` face index 0 is past the 0 faces");
    // With a geometry file the faces come from elsewhere: only the slot index is checked.
    EXPECT_EQ(error_of(head + "@geometry a.glb\n@slot a\ns 9 0\n"), "parsed");
    // The same document as the one before except for the slot index. Face 9 still passes
    // unchecked, but slot 1 is past the single `@slot`.
    EXPECT_EQ(error_of(head + "@geometry a.glb\n@slot a\ns 9 1\n"),
              "line 6: `s` slot index 1 is past the 1 `@slot` entries");
    // Weights and tags are allowed beside `@override`, so `w` is not among its geometry-defining
    // fields, although it is refused beside `@mesh`.
    EXPECT_EQ(error_of(head + "@override\nw 0 1\n@tag a b\n"), "parsed");
}

// The number of values after the keyframe time depends on the property of the open channel: 4 for
// rotation, 3 for translation and scale, 1 for morph. `k 0 1 0 0` is thus time 0 and three values,
// one short of a rotation. Unlike `t` in a mesh block, `k` is checked for its context first: `k x`
// reports the missing `@channel`, not the bad time.
TEST(MeshItemErrors, clip_lines) {
    expect_errors(
        "# Animations\n\n## walk\n", 4,
        {
            {"@fps", "expected @fps rate"},
            {"@fps x", "expected @fps rate, found `x`"},
            {"@channel", "`@channel` expects `<target>.<property>`"},
            {"@channel hip linear", "`@channel` target `hip` needs a `.<property>` suffix"},
            {"@channel hip.position linear", "unknown channel property `position`"},
            {"@channel face.morph", "`@channel <target>.morph` expects a morph-target name"},
            {"@channel hip.rotation", "`@channel` expects an interpolation mode"},
            {"@channel face.morph smile", "`@channel` expects an interpolation mode"},
            {"@channel hip.rotation smooth", "expected an interpolation mode (step/linear), found `smooth`"},
            {"k x", "keyframe `k` before any `@channel`"},
            {"@channel hip.rotation step\nk", "expected keyframe time"},
            {"@channel hip.rotation step\nk t 1 0 0 0", "expected keyframe time, found `t`"},
            {"@channel hip.rotation step\nk 0 1 0 z 0", "expected a number, found `z`"},
            {"@channel hip.rotation step\nk 0 1 0 0", "rotation keyframe expects 4 values"},
            {"@channel hip.translation step\nk 0 1 0", "translation/scale keyframe expects 3 values"},
            {"@channel hip.scale step\nk 0 1 0 0 0", "translation/scale keyframe expects 3 values"},
            {"@channel face.morph smile linear\nk 0 0.5 1", "morph keyframe expects 1 value"},
            {"v 1 2 3", "unexpected `v` in animation ``"},
        });
}

TEST(MeshItemErrors, texture_and_material_lines_count_from_the_section) {
    // Texture and material errors count the collected lines of all such sections from 1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"# Textures\n\nwood\n", "line 1: texture `wood` has no path"},
        {"# Textures\nwood a.png\n# Meshes\n# Textures\nwood b.png\n",
         "line 2: texture `wood` is declared twice"},
        {"# Materials\nm #zz\n", "line 1: material `m` has malformed colour `#zz`"},
        {"# Materials\nok #fff\nplain alpha opaque\n",
         "line 2: material `plain` has no texture path, colour or alpha mode"},
        {"# Materials\nbare\n", "line 1: material `bare` has no texture path, colour or alpha mode"},
        {"# Materials\nhair alpha\n", "line 1: material `hair` has unknown alpha mode ``"},
        {"# Materials\nhair alpha glow\n", "line 1: material `hair` has unknown alpha mode `glow`"},
        {"# Materials\nhair alpha mask\n", "line 1: material `hair` alpha mask needs a cutoff value"},
        {"# Materials\nhair alpha mask x\n", "line 1: material `hair` alpha mask needs a cutoff value"},
        {"# Materials\nhair alpha blend x\n",
         "line 1: material `hair` has extra tokens after its alpha mode"},
        {"# Materials\nhair alpha mask 0.5 x\n",
         "line 1: material `hair` has extra tokens after its alpha mode"},
    };
    // `expect_errors` cannot serve here, because it derives the number from the position in the
    // document. The expected texts carry their line numbers written out.
    for (const auto& [text, error] : cases)
        EXPECT_EQ(error_of(text), error) << text;
}

} // namespace
