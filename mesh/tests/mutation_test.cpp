// Random, truncated and mutated input to every reader: each must give a value or an error,
// never a crash, a hang or an unbounded allocation (the sanitizer build checks the memory side).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mesh/document.h"
#include "mesh/glb.h"
#include "mesh/instances.h"
#include "mesh/ply.h"
#include "mesh/sections.h"
#include "mesh/tests/test_files.h"

namespace {

using namespace game_mesh;

// Applies one to four random edits to its own copy of the bytes, so the caller's sample stays
// intact. The generator is passed by reference and moves on with each call, so a failing input can
// be reached again only by repeating the calls before it. The seeds are fixed, but the standard
// leaves the algorithm of the distributions open, so another standard library may produce other
// inputs.
std::string mutate(std::string bytes, std::mt19937& random) {
    // Both ends are included, so there are six kinds of edit, and 5 falls to the `default` branch.
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> byte(0, 255);
    const int edits = 1 + static_cast<int>(random() % 4);
    // Whole tokens that random bytes would rarely form. `4294967295` is the largest 32-bit
    // unsigned value, `1e39` is beyond the range of `float`, and the byte `\xff` never occurs in
    // valid UTF-8. Others start a section or an object, or belong to PLY headers.
    static const std::vector<std::string> words = {
        "\n", " ",   "\"",   "#",      "## x\n", "@object a\n",  "4294967295",
        "-1", "nan", "1e39", "@stage", "\xff",   "end_header\n", "list"};
    // The check for empty is needed on each round: an edit can remove the last byte, and `random()
    // % bytes.size()` would then divide by zero.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        std::size_t at = random() % bytes.size();
        switch (kind(random)) {
        case 0:
            bytes[at] = static_cast<char>(byte(random));
            break;
        case 1:
            // Removes one to eight bytes; `erase` stops at the end of the string when fewer are
            // left.
            bytes.erase(at, 1 + random() % 8);
            break;
        case 2:
            bytes.insert(at, words[random() % words.size()]);
            break;
        case 3:
            // Cuts the text off in front of `at`. When `at` is 0 nothing remains, and the loop
            // ends.
            bytes.resize(at);
            break;
        case 4:
            // Repeats a piece of up to 16 bytes at another place. `substr` returns a separate
            // string, so inserting it into its own source is well defined. The two `random()`
            // calls inside `substr` may run in either order, depending on the compiler.
            bytes.insert(at, bytes.substr(random() % bytes.size(), 1 + random() % 16));
            break;
        default:
            // Flips a single bit. The operation is done in `int`, hence the cast back to `char`.
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
            break;
        }
    }
    return bytes;
}

// A valid document that touches many kinds of section and line, so that an edit is likely to land
// in any of the readers. Its parts refer to each other: object A uses the mesh Rock, T is an
// instance of the scene Tree, and the channels drive A. It must parse unchanged, which the import
// test asserts. Adjacent literals are joined, so the break inside `t 0 0` does not split that
// line.
const char* sample_document =
    "@import lib.mesh as lib\n# Meta\n@title t\n## Tags\na\n"
    "# Meshes\n## Rock\n@shade smooth 30\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n@slot a\ns 0 0\n@uv u\nt 0 "
    "0\nt 1 0\nt 0 1\n"
    "w 0 1\n@group g\ng 0 0.5\n@target t\nd 0 1 1 1\n"
    "# Textures\nbark bark.png\n# Materials\nm bark #ff0000 alpha mask 0.5\n"
    "# Scenes\n## Main\n@object A\n@at 1 2 3\n@rotate 0.25 0 0\n@scale 2\n@mesh Rock\n@weight smile 1 @stage "
    "build\n"
    "subdivide 2 @stage runtime\narray 3 offset 1 0 0\n@hair\n@strand 0\np 0 0 1\n@object T\n@instance Tree\n"
    "## Tree\n@object Trunk\n@tag k v\n"
    "# Animations\n## walk\n@fps 24\n@channel A.rotation linear\nk 0 1 0 0 0\nk 10 0 1 0 0\n"
    "@channel A.morph smile step\nk 0 1\n";

// The first print is compared with the second and not with the input, since printing may lay the
// text out differently. What must hold is that the printed form is stable once it has been
// produced.
TEST(MeshMutation, document_reader_writer_and_instances) {
    std::mt19937 random(1);
    for (int i = 0; i < 3000; ++i) {
        std::string text = mutate(sample_document, random);
        auto doc = Document::parse(text);
        if (!doc) {
            EXPECT_FALSE(doc.error().to_string().empty());
            continue;
        }
        // Whatever reads must print, read back and print the same again; names with double quotes
        // in them cannot be written back, since the format has no escapes.
        const std::string printed = doc->to_text();
        // Runs for texts with a double quote as well, so the reader still has to cope with what
        // was printed, though the outcome is then not checked.
        auto again = Document::parse(printed);
        if (text.find('"') == std::string::npos) {
            EXPECT_TRUE(again) << again.error().to_string() << "\n" << printed;
            // A failed `EXPECT_TRUE` does not leave the test, so the result must be checked again
            // before it is dereferenced.
            if (again) {
                EXPECT_EQ(again->to_text(), printed) << "from:\n" << text;
            }
        }
        (void)instances::resolve_instances(*doc);
        // The sampled values are dropped; the calls just have to return for whatever keyframes and
        // channels survived the edits.
        for (const auto& clip : doc->animations) {
            (void)clip.sample(0.5f);
            (void)clip.sample_morph_weights(0.5f);
        }
    }
}

// Here the importing text is the intact sample and its library is the damaged one. The library
// starts from the same text, so its names collide with the importer's before any renaming, and it
// usually still has an `@import` line of its own.
TEST(MeshMutation, imports_with_mutated_files) {
    std::mt19937 random(2);
    // Parsed without resolving imports, to give the names that must be found again after each
    // merge.
    const auto own = Document::parse(sample_document);
    ASSERT_TRUE(own) << own.error().to_string();
    int merged = 0;
    for (int i = 0; i < 500; ++i) {
        std::string lib = mutate(sample_document, random);
        // Returns the damaged text for any path asked for, so no file is read and `/nowhere` need
        // not exist.
        auto reader = [&](const std::filesystem::path&) -> std::optional<std::string> { return lib; };
        auto doc = sections::resolve_imports(sample_document, std::filesystem::path("/nowhere"), reader);
        if (!doc) {
            EXPECT_FALSE(doc.error().to_string().empty());
            continue;
        }
        // Whatever the import holds, the importing text's own meshes and scenes are all there.
        ++merged;
        // Checks names only, and allows further meshes that came from the library.
        for (const auto& mesh : own->meshes) {
            EXPECT_TRUE(std::ranges::any_of(doc->meshes, [&](const Mesh& m) { return m.name == mesh.name; }))
                << mesh.name << " from:\n"
                << lib;
        }
        for (const auto& scene : own->scenes) {
            EXPECT_TRUE(
                std::ranges::any_of(doc->scenes, [&](const Scene& s) { return s.name == scene.name; }))
                << scene.name << " from:\n"
                << lib;
        }
    }
    // Without this, a run in which each import was refused would pass without having checked a
    // single merge.
    EXPECT_GT(merged, 0);
}

// A file that still reads after the edits may hold other data than before, so the test checks one
// invariant instead of values: each face index is below the number of positions. Code that looks
// up positions by face index depends on it.
TEST(MeshMutation, ply_reader) {
    std::string binary =
        "ply\nformat binary_little_endian 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
        "property float z\nelement face 2\nproperty list uchar uint vertex_indices\nend_header\n";
    for (int v = 0; v < 12; ++v)
        mesh_test::put<float>(binary, static_cast<float>(v % 2));
    // The faces are (0, 1, 2) and (0, 1, 3), both within the 4 vertices. `2u + f` is unsigned like
    // its neighbours, which the braced list needs to have one element type.
    for (int f = 0; f < 2; ++f) {
        mesh_test::put<std::uint8_t>(binary, 3);
        for (std::uint32_t i : {0u, 1u, 2u + f})
            mesh_test::put<std::uint32_t>(binary, i);
    }
    std::string ascii =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    // Both samples must read before they are damaged; otherwise the loop would mostly exercise the
    // early refusals.
    ASSERT_TRUE(CageMesh::from_ply(binary));
    ASSERT_TRUE(CageMesh::from_ply(ascii));
    std::mt19937 random(3);
    for (int i = 0; i < 5000; ++i) {
        // Odd rounds take the binary sample and even rounds the ASCII one, 2500 each.
        auto cage = CageMesh::from_ply(mutate(i % 2 ? binary : ascii, random));
        if (!cage) continue;
        for (const auto& face : cage->faces) {
            for (auto index : face)
                ASSERT_LT(index, cage->positions.size());
        }
    }
}

TEST(MeshMutation, glb_reader) {
    // The bytes follow the buffer views in the JSON below: 9 floats of position are 36 bytes, 6
    // floats of texture coordinate are 24, and 4 indices are 8, together 68. A change here needs
    // the offsets and lengths there changed too.
    std::string bin;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
        mesh_test::put<float>(bin, v);
    for (float v : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f})
        mesh_test::put<float>(bin, v);
    // Three indices are used, as the accessor count says. The fourth fills the last view to 8
    // bytes, so the buffer ends on a multiple of four.
    for (std::uint16_t i : {0, 1, 2, 0})
        mesh_test::put<std::uint16_t>(bin, i);
    const std::string json =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":68}],)"
        R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":24},)"
        R"({"buffer":0,"byteOffset":60,"byteLength":8}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"},)"
        R"({"bufferView":2,"componentType":5123,"count":3,"type":"SCALAR"}],)"
        R"("meshes":[{"name":"m","primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2}]}]})";
    const std::string file = mesh_test::make_glb(json, bin);
    auto good = Document::mesh_geometry_from_glb(file);
    ASSERT_TRUE(good) << good.error().to_string();
    EXPECT_EQ(good->cage.faces.size(), 1u);
    std::mt19937 random(4);
    // Edits fall anywhere in the container. Inserting or erasing bytes does not update the lengths
    // stored in it, so the reader also meets sizes that disagree with the real data.
    for (int i = 0; i < 3000; ++i) {
        std::string bytes = mutate(file, random);
        auto g = Document::mesh_geometry_from_glb(bytes);
        if (!g) continue;
        for (const auto& face : g->cage.faces) {
            for (auto index : face)
                ASSERT_LT(index, g->cage.positions.size());
        }
    }
}

} // namespace
