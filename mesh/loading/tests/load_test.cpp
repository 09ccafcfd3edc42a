/*
 * Builds small documents in memory, loads them through a reader backed by a map instead of the
 * disk, and checks the objects, notes and error texts that come back. Most tests go through
 * `load`, which writes the document to text first, so the writer and the parser are exercised
 * along with the loader. The later tests load a scene again after an edit, reusing the first load,
 * and demand the same result as a load from scratch. One test reads a real project file from the
 * source tree.
 */
#include "mesh/loading/loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "mesh/tests/test_files.h"

namespace game_mesh::loader {
namespace {

using Files = std::map<std::string, std::string>;

// The returned reader owns its copy of the map, so it may outlive the caller's. Paths are compared
// as exact strings, and a path that is not in the map gives no text, which stands for a file that
// cannot be loaded.
sections::ImportReader reader_of(Files files) {
    return [files = std::move(files)](const std::filesystem::path& p) -> std::optional<std::string> {
        const auto it = files.find(p.string());
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
}

// Files passed in sit beside the root under `/p`, and an entry for `/p/root.mesh` would be
// overwritten by the document's own text. Evaluation runs at the build stage, so runtime modifiers
// and weights stay pending.
std::expected<LoadedScene, LoadError> load(const Document& doc, Files files = {},
                                           std::optional<std::string> scene = std::nullopt) {
    files["/p/root.mesh"] = doc.to_text();
    return load_selected("/p/root.mesh", scene, EvaluationStage::Build, reader_of(std::move(files)));
}

// Has no geometry of its own. The documents made by `with_scene` define no meshes, so the loader
// itself must know `Cube`. Tests that give the object another source of geometry reset `mesh`
// first.
Object cube_object(std::string name) {
    Object o;
    o.name = std::move(name);
    o.mesh = "Cube";
    return o;
}

// A single face from x = 0.5 to 2 and y = 0 to 1, carried by the object itself. No vertex lies on
// x = 0, so a mirror across that plane has no points in common with the original.
Object quad_object(std::string name) {
    Object o;
    o.name = std::move(name);
    o.edit_parts().cage.positions = {{0.5f, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0.5f, 1, 0}};
    o.edit_parts().cage.faces = {{0, 1, 2, 3}};
    return o;
}

Document with_scene(std::vector<Object> objects) {
    Document d;
    d.scenes.push_back(Scene{"Main", std::move(objects)});
    return d;
}

// Modifiers default to the build stage and are therefore applied by `load`; pass the runtime stage
// to see one left pending.
StagedModifier line(ModifierSpec spec, EvaluationStage stage = EvaluationStage::Build) {
    return StagedModifier{std::move(spec), stage};
}

// Each case spoils one thing in an otherwise small scene and names the start of the error it must
// give. Where a scene holds more than one problem, the text also fixes which of them is reported.
TEST(Load, EachFailureHasItsText) {
    struct Case {
        std::string name;
        std::function<Document()> make;
        std::string text;
        Files files = {};
    };
    // Four skin entries match the four corners of the quad, but only the first has an influence,
    // on joint 0 with weight 1. The `@joints` list is left empty, which is already an error; the
    // cases below add a list to reach the later checks.
    auto skinned = [] {
        Object o = quad_object("Skin");
        o.edit_parts().skin.resize(4);
        o.edit_parts().skin.edit(0).influences[0] = Influence{0, 1};
        return o;
    };
    const std::vector<Case> cases{
        {"no scenes", [] { return Document{}; }, "document contains no scenes"},
        {"unknown mesh", [] { auto o = cube_object("A"); o.mesh = "Sphere"; return with_scene({o}); },
         "object references unknown mesh `Sphere`"},
        {"unknown parent", [] { auto o = cube_object("A"); o.parent = "Nobody"; return with_scene({o}); },
         "object `A` parents onto unknown object `Nobody`"},
        {"parent cycle", [] {
             // B and C parent each other, while A only leads into the loop: A to B to C to B. The
             // error still names A, so an object whose chain of parents never ends counts as part
             // of the cycle.
             auto a = cube_object("A"), b = cube_object("B"), c = cube_object("C");
             a.parent = "B"; b.parent = "C"; c.parent = "B";
             return with_scene({a, b, c}); },
         "object `A` is part of a `@parent` cycle"},
        {"unknown morph target", [] {
             // The weight belongs to the runtime stage and would not be baked, yet its target name
             // must be known at load.
             auto o = cube_object("A"); o.edit_parts().morph_weights.push_back({"smile", 1, EvaluationStage::Runtime});
             return with_scene({o}); },
         "object `A` weights unknown morph target `smile`"},
        {"morph vertex", [] {
             auto o = quad_object("A");
             // The quad has vertices 0 to 3, so 4 is the first index past the end. The check must
             // compare with the count itself and not let an equal index through.
             o.edit_parts().morph_targets.push_back({"smile", {{4, {1, 0, 0}}}});
             o.edit_parts().morph_weights.push_back({"smile", 1, EvaluationStage::Build});
             return with_scene({o}); },
         "morph target `smile` delta references vertex index 4 out of range"},
        {"geometry missing", [] { auto o = cube_object("A"); o.mesh.reset(); o.edit_parts().geometry = "rock.ply"; return with_scene({o}); },
         "object geometry file `rock.ply` could not be loaded"},
        {"geometry ply", [] { auto o = cube_object("A"); o.mesh.reset(); o.edit_parts().geometry = "rock.ply"; return with_scene({o}); },
         "object geometry file `rock.ply` could not be read: ", {{"/p/rock.ply", "ply\nformat nonsense\n"}}},
        {"geometry glb", [] { auto o = cube_object("A"); o.mesh.reset(); o.edit_parts().geometry = "rock.ply"; return with_scene({o}); },
         "object geometry file `rock.ply` could not be read: ", {{"/p/rock.ply", "PLY"}}},
        {"skin without joints", [&] { return with_scene({skinned()}); },
         "object `Skin` has skin weights but no `@joints` list"},
        {"unknown joint", [&] { auto o = skinned(); o.edit_parts().joints = {"Bone"}; return with_scene({o}); },
         "skin references unknown joint `Bone`"},
        {"joint index", [&] {
             // A list of one joint allows only index 0. The wrong index sits on the second vertex,
             // so checking just the first entry would miss it.
             auto o = skinned(); o.edit_parts().joints = {"Bone"}; o.edit_parts().skin.edit(1).influences[0] = Influence{3, 1};
             auto bone = cube_object("Bone"); return with_scene({o, bone}); },
         "skin weight references joint index 3 out of range"},
        {"mask group", [] {
             // The cube carries no vertex groups, so the name has nothing to refer to.
             auto o = cube_object("A"); o.edit_parts().modifiers.push_back(line({ModifierSpec::Mask{"top", false}}));
             return with_scene({o}); },
         "object `A` has a mask modifier for unknown vertex group `top`"},
        {"evaluation", [] {
             auto o = quad_object("A"); o.edit_parts().cage.faces = {{0, 1, 7}};
             // The operator cannot be built for this cage, silently; the evaluator then fails.
             o.edit_parts().modifiers.push_back(line({ModifierSpec::Subdivide{1}}));
             return with_scene({o}); },
         "modifier evaluation failed: face 0 references vertex 7 outside the mesh"},
        {"anchor unbound", [] {
             // The joint asks to sit at a group called `tip`, but it is alone in the scene, so no
             // object carries the group.
             auto joint = cube_object("Bone"); joint.is_joint = true; joint.edit_parts().anchor = "tip";
             return with_scene({joint}); },
         "joint `Bone` anchors to vertex group `tip`, carried by no skinned object bound to it"},
        {"anchor ambiguous", [] {
             auto joint = cube_object("Bone"); joint.is_joint = true; joint.edit_parts().anchor = "tip";
             auto a = cube_object("A"), b = cube_object("B");
             // Turns both cubes into quads that bind to the joint and carry `tip`. The name is
             // read from the old object inside the lambda before the assignment replaces it.
             for (auto* o : {&a, &b}) { o->mesh.reset(); *o = [&] { auto q = quad_object(o->name); q.edit_parts().joints = {"Bone"}; q.edit_parts().groups = {{"tip", {{0, 1}}}}; return q; }(); }
             return with_scene({joint, a, b}); },
         "joint `Bone` anchor group `tip` is carried by more than one bound skinned object"},
        {"anchor weightless", [] {
             auto joint = cube_object("Bone"); joint.is_joint = true; joint.edit_parts().anchor = "tip";
             // The only weight is on vertex 9, which the quad does not have. It adds nothing to
             // the total, so the group counts as weightless and a division by zero is avoided.
             auto a = quad_object("A"); a.edit_parts().joints = {"Bone"}; a.edit_parts().groups = {{"tip", {{9, 1}}}};
             return with_scene({joint, a}); },
         "joint `Bone` anchor group `tip` has zero total weight"},
        {"hair scalp", [] {
             auto scalp = quad_object("Head");
             auto hair = cube_object("Hair"); hair.mesh.reset();
             // The strand is tied to vertex 4 of a quad whose last vertex is 3, and the message
             // gives both the index and the count.
             hair.edit_parts().hair = Hair{"Head", {GuideStrand{4, {{0, 0, 0}, {0, 0, 1}}}}, 0, 0, 0, 0};
             return with_scene({scalp, hair}); },
         "hair object `Hair` has a strand anchored to scalp vertex 4, past the 4 vertices of `Head`"},
        {"hair budget", [] {
             auto hair = cube_object("Hair"); hair.mesh.reset();
             // One guide with 4,000,000,000 children of 2 points each makes 8,000,000,000 points.
             // That does not fit in 32 bits, so the exact figure in the message also shows that
             // the count is made in a wider type, before any strand is grown.
             hair.edit_parts().hair = Hair{std::nullopt, {GuideStrand{std::nullopt, {{0, 0, 0}, {0, 0, 1}}}}, 4000000000u, 0, 0, 0};
             return with_scene({hair}); },
         "hair object `Hair` would grow 8000000000 strand points, more than the 20000000 allowed"},
        {"anchor cycle", [] {
             // J is placed by a group on A, A hangs from K, and K is itself placed by an anchor,
             // so J's place would depend on another anchored joint. K's own group `other` is
             // carried by nobody, but the error about J is the one reported.
             auto j = cube_object("J"); j.is_joint = true; j.edit_parts().anchor = "tip";
             auto a = quad_object("A"); a.edit_parts().joints = {"J"}; a.edit_parts().groups = {{"tip", {{0, 1}}}}; a.parent = "K";
             auto k = cube_object("K"); k.is_joint = true; k.edit_parts().anchor = "other";
             return with_scene({j, a, k}); },
         "joint `J` anchor mesh is parented onto anchored joint `K`, forming an anchor cycle"},
        {"instance", [] { auto o = cube_object("A"); o.mesh.reset(); o.edit_parts().instance = "Nope"; return with_scene({o}); },
         "`@instance Nope` references an unknown scene"},
    };
    for (const auto& c : cases) {
        auto loaded = load(c.make(), c.files);
        ASSERT_FALSE(loaded) << c.name;
        // Only the first `c.text.size()` characters are compared, so a case can stop where the
        // detail from a file reader begins, as the two `could not be read: ` cases do.
        EXPECT_EQ(loaded.error().to_string().substr(0, c.text.size()), c.text) << c.name;
    }
    EXPECT_EQ(load_selected("/p/x.mesh", std::nullopt, EvaluationStage::Build, reader_of({})).error().to_string(),
              "root file `/p/x.mesh` could not be loaded");
    // The byte 0xff cannot occur anywhere in UTF-8, so the file is found but refused before
    // parsing.
    EXPECT_EQ(load_selected("/p/x.mesh", std::nullopt, EvaluationStage::Build, reader_of({{"/p/x.mesh", "\xff"}}))
                  .error()
                  .to_string(),
              "root file `/p/x.mesh` is not valid UTF-8 text");
    // Asking an empty document for a scene by name gives a different text from the first case,
    // which asks for none.
    EXPECT_EQ(load(Document{}, {}, "Main").error().to_string(), "document has no scene named `Main`");
    // A vertex line with two coordinates does not parse. Just the kind of the error is checked, so
    // the parser is free to word its message.
    EXPECT_EQ(load_selected("/p/x.mesh", std::nullopt, EvaluationStage::Build,
                            reader_of({{"/p/x.mesh", "# Meshes\n## m\nv 1 2\n"}}))
                  .error()
                  .kind,
              LoadError::Kind::Parse);
    // A plain cube loads with the same helper. The failure then comes from posing, which looks the
    // animation up by name.
    auto fine = load(with_scene({cube_object("A")}));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->pose_with({std::string("walk"), 0}, {}).error().to_string(), "scene has no animation named `walk`");
}

// An object that names a mesh is kept by the loaded scene as the parsed object itself, and its
// worked form (made again for a pose) and its evaluation hold the mesh's geometry, not a copy of it;
// neither the root's object nor the mesh changes. An object baked at the build stage keeps its own
// worked copy.
TEST(Load, AnObjectNamingAMeshSharesItsGeometry) {
    auto parsed = Document::parse("# Meshes\n\n## Rock\n\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n\n"
                                  "# Scenes\n\n## Main\n@object A\n@mesh Rock\n@object B\n@mesh Rock\n");
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    const Document root = *parsed;
    // Expansion and loading are called separately here, because the test needs the expanded
    // document to compare with the one the loaded scene keeps.
    const auto expanded = expand_root("/p/root.mesh", root.to_text(), "/p", reader_of({}));
    ASSERT_TRUE(expanded);
    auto loaded = load_expanded(*expanded, "/p", std::nullopt, EvaluationStage::Build, reader_of({}));
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    // The const view picks the const overloads, so looking at the document here does not go
    // through a way of editing it. The address checks below compare storage just as the load left
    // it.
    const auto& worked = std::as_const(loaded->document);
    const auto& rock = worked.meshes[0].data.cage;
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(worked.scenes[0].objects.shares(i, expanded->scenes[0].objects, i)) << i;
    // Resolving the scene clears the mesh name and puts the mesh's cage in its place, which is why
    // `mesh` must be empty on each worked object.
    const Scene resolved = worked_scene(worked.scenes[0], worked.meshes);
    for (const Object& object : resolved.objects) {
        EXPECT_FALSE(object.mesh) << object.name;
        // Compares addresses, not values. A copy of the cage would hold equal points and still
        // fail here.
        EXPECT_EQ(object.parts().cage.positions.data(), rock.positions.data()) << object.name;
        EXPECT_EQ(object.parts().cage.faces.data(), rock.faces.data()) << object.name;
    }
    for (const LoadedObject& object : std::as_const(loaded->objects)) {
        EXPECT_EQ(object.positions.data(), rock.positions.data()) << object.name;
        EXPECT_EQ(object.faces.data(), rock.faces.data()) << object.name;
        // Nothing but its cage: no block of other parts is made for it.
        EXPECT_FALSE(object.held_parts.held()) << object.name;
    }
    // Nor an operator table, where no object is subdivided.
    EXPECT_TRUE(loaded->operators->empty());
    EXPECT_EQ(loaded->objects[1].positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    // `root` is a separate copy of the parsed document, so a load that wrote into shared storage
    // would show up as a difference or as a cage on its first object.
    EXPECT_EQ(root, *parsed);
    EXPECT_TRUE(std::as_const(root).scenes[0].objects[0].parts().cage.positions.empty());

    Document baking = root;
    // The target lifts vertex 0 of the mesh by 1 along z. Both objects use the mesh, but only the
    // second one weights the target, and it does so at the build stage.
    baking.meshes.edit(0).data.edit_parts().morph_targets.push_back({"up", {{0, {0, 0, 1}}}});
    baking.scenes[0].objects.edit(1).edit_parts().morph_weights.push_back({"up", 1, EvaluationStage::Build});
    const auto baked = load(baking);
    ASSERT_TRUE(baked) << baked.error().to_string();
    // The first object still names its mesh. The second has its morph baked in, so it can no
    // longer point at the unchanged mesh and holds its own cage.
    EXPECT_TRUE(std::as_const(baked->document).scenes[0].objects[0].mesh);
    EXPECT_FALSE(std::as_const(baked->document).scenes[0].objects[1].mesh);
    const auto posed = baked->pose_with({}, {});
    ASSERT_TRUE(posed) << posed.error().to_string();
    // Posing must read the baked cage for the second object only: vertex 0 is at the origin for
    // the first and at (0, 0, 1) for the second.
    EXPECT_EQ(posed->objects[0].positions[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(posed->objects[1].positions[0], (Vec3{0, 0, 1}));
}

TEST(Load, SubdividedCubeUsesItsOperatorAndReposes) {
    auto o = cube_object("Box");
    o.edit_parts().modifiers.push_back(line({ModifierSpec::Subdivide{1}}));
    o.transform.translation = {1, 2, 3};
    auto loaded = load(with_scene({o}));
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_EQ(loaded->objects.size(), 1u);
    // One subdivision keeps the 8 corners and adds a point per edge and per face: 8 + 12 + 6 = 26
    // vertices. Each of the 6 faces becomes 4, which gives 24.
    EXPECT_EQ(loaded->objects[0].positions.size(), 26u);
    EXPECT_EQ(loaded->objects[0].faces.size(), 24u);
    // Column 3 holds the translation, and row 0 of it is x.
    EXPECT_EQ(loaded->objects[0].world.at(3, 0), 1.0f);
    ASSERT_TRUE(loaded->operators && (*loaded->operators)[0]);
    auto posed = loaded->pose_with({}, {});
    ASSERT_TRUE(posed);
    // With no clip and no overrides, posing must give the loaded positions again, exactly and not
    // just within a tolerance.
    EXPECT_EQ(posed->objects[0].positions, loaded->objects[0].positions);
    EXPECT_EQ(posed->operators, loaded->operators);  // shared, not copied
    const auto copy = loaded->clone();
    // The three owners are the loaded scene, the posed one and the clone. A deep copy of the
    // operator table in either place would lower the count.
    EXPECT_EQ(loaded->operators.use_count(), 3);
    EXPECT_EQ(copy.objects[0].positions, loaded->objects[0].positions);
}

std::string repeated(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line + "\n";
    return out;
}

// Counts an element for each vertex and one for each face corner; a cube has 8 + 6 * 4 = 32.
// Multiplied by `element_bytes`, the sum can be compared with the scene's budget.
std::uint64_t scene_elements(const LoadedScene& scene) {
    std::uint64_t n = 0;
    for (const auto& o : scene.objects) {
        n += o.positions.size();
        for (const auto& f : o.faces) n += f.size();
    }
    return n;
}

TEST(Load, ScenesThatWouldPassTheBudgetAreRefusedQuicklyWithTheObjectAndTheModifier) {
    // Files of a few lines that once took gigabytes: one cube subdivided ten or nine times, four
    // such cubes, and cubes solidified over and over (each doubles the mesh).
    const std::string cube = "# Scenes\n## main\n@object A\n@mesh Cube\n";
    // Holds no `@object` line, so that the case below can repeat it under four different names.
    const std::string subdivided = "@mesh Cube\nsubdivide 10\n";
    struct Case {
        std::string name, text, note;
    };
    // With each solidify doubling the mesh, a step that needs 160 MiB follows one of about 80 MiB,
    // which still fits in 128. Twenty and twenty-four lines therefore stop at the same step, and
    // the lines after it make no difference.
    const Case cases[] = {
        {"subdivide 10", cube + "subdivide 10\n", "A: `subdivide 10` not applied: it would need about 5.3 GiB"},
        {"four objects", "# Scenes\n## main\n@object A\n" + subdivided + "@object B\n" + subdivided + "@object C\n" +
                             subdivided + "@object D\n" + subdivided,
         "D: `subdivide 10` not applied: it would need about 5.3 GiB"},
        {"subdivide 9", cube + "subdivide 9\n", "A: `subdivide 9` not applied: it would need about 1.3 GiB"},
        {"24 solidify", cube + repeated("solidify 0.1", 24), "A: `solidify 0.1` not applied: it would need about 160 MiB"},
        {"20 solidify", cube + repeated("solidify 0.1", 20), "A: `solidify 0.1` not applied: it would need about 160 MiB"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        auto loaded = load_selected("/p/root.mesh", std::nullopt, EvaluationStage::Build,
                                    reader_of({{"/p/root.mesh", c.text}}));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Going over the budget is not a load error. The scene loads without the refused modifier
        // and says so in a note.
        ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().to_string();
        EXPECT_LT(seconds, 30.0) << c.name; // the unbounded runs took minutes and gigabytes
        // Measures what was really built, so an estimate that is too low would be noticed even
        // when the notes read well.
        EXPECT_LE(scene_elements(*loaded) * evaluator::element_bytes, evaluator::scene_budget) << c.name;
        std::string notes;
        for (const auto& n : loaded->notes) notes += n + "\n";
        EXPECT_NE(notes.find(c.note), std::string::npos) << c.name << ": " << notes;
        EXPECT_NE(notes.find("more than the 128 MiB a scene may hold"), std::string::npos) << notes;
        // The refused line and those after it stay pending on the object, as the file has them.
        EXPECT_FALSE(loaded->objects.back().parts().modifiers.empty()) << c.name;
    }
}

TEST(Load, TheBudgetIsTheWholeScenesAndReloadsCountItAlike) {
    // A cube subdivided six times (through its operator) takes about 19 MiB, a cube arrayed 4,000
    // times about 20 MiB: with five arrays after it the scene has 12 MiB left, and the sixth array
    // is refused with what the others left.
    std::string text = "# Scenes\n## main\n@object O0\n@mesh Cube\nsubdivide 6\n";
    // Each array makes 4,000 cubes of 32 elements, 128,000 in all. The subdivided cube comes to
    // about the same: 24,576 faces with 98,304 corners, plus 24,578 vertices, make 122,882.
    for (int i = 1; i < 7; ++i) text += fmt::format("@object O{}\n@mesh Cube\narray 4000 offset 2 0 0\n", i);
    auto loaded = load_selected("/p/root.mesh", std::nullopt, EvaluationStage::Build, reader_of({{"/p/root.mesh", text}}));
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_TRUE(loaded->operators && (*loaded->operators)[0]);
    // Each step splits a quad into four, and 4 to the sixth power is 4,096, for each of the cube's
    // 6 faces.
    EXPECT_EQ(loaded->objects[0].faces.size(), 6u * 4096);
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(loaded->objects[i].faces.size(), 6u * 4000) << i;
    // The refused array leaves the plain cube with its 6 faces; it is not cut down to a smaller
    // count that would fit.
    EXPECT_EQ(loaded->objects[6].faces.size(), 6u);
    ASSERT_EQ(loaded->notes.size(), 1u);
    EXPECT_EQ(loaded->notes[0], "O6: `array 4000 offset 2 0 0` not applied: it would need about 20 MiB, more than the "
                                "12 MiB left of the 128 MiB a scene may hold");
    // Posing evaluates again under the same budget.
    auto posed = loaded->pose_with({}, {});
    // The sixth array has to be refused again and the fifth has to pass again, or the scene would
    // change its shape when posed.
    ASSERT_TRUE(posed);
    EXPECT_EQ(posed->objects[6].faces.size(), 6u);
    EXPECT_EQ(posed->objects[5].faces.size(), 6u * 4000);
    // A load made again from this one, with the subdivided object gone, lets the last one through.
    auto expanded = expand_root("/p/root.mesh", text.substr(0, text.find("@object O0\n")) + text.substr(text.find("@object O1\n")), "/p",
                                reader_of({}));
    ASSERT_TRUE(expanded);
    std::vector<std::optional<std::size_t>> from;
    // Tells the new load where each object stood before: new object 0 was at 1, and new object 5
    // was at 6.
    for (std::size_t i = 1; i < 7; ++i) from.push_back(i);
    auto again = load_again(*expanded, "/p", EvaluationStage::Build, reader_of({}), *loaded, from);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->objects.size(), 6u);
    // Six arrays of about 20 MiB come to about 120, under the 128 allowed. The last object is
    // given as kept although its array was refused before, so its old evaluation must not simply
    // be reused.
    EXPECT_EQ(again->objects[5].faces.size(), 6u * 4000);
    // The note about the refused array belongs to the first load and must not be carried over.
    EXPECT_TRUE(again->notes.empty());
}

TEST(Load, ProvenanceCarriesAttributesThroughTheMirror) {
    auto o = quad_object("Half");
    // Vertices 1 and 2 carry different weights, so a mix-up between them in the mirrored half
    // would show.
    o.edit_parts().groups = {{"edge", {{1, 0.5f}, {2, 1}}}};
    o.edit_parts().uv_layers = {{"UVMap", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}};
    o.edit_parts().slots = {"a", "b"};
    o.edit_parts().face_slots = {1};
    o.edit_parts().modifiers.push_back(line({ModifierSpec::Mirror{Axis::X}}));
    // The solidify belongs to the runtime stage, so a build-stage load applies the mirror before
    // it and leaves this one on the object.
    o.edit_parts().modifiers.push_back(line({ModifierSpec::Solidify{0.1f}}, EvaluationStage::Runtime));
    auto loaded = load(with_scene({o}));
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    const auto& e = loaded->objects[0];
    EXPECT_TRUE(e.held_parts.held());
    EXPECT_EQ(e.positions.size(), 8u);
    // The new face takes the slot of the face it was mirrored from, so slot 1 appears twice.
    EXPECT_EQ(e.parts().face_slots, (std::vector<std::uint32_t>{1, 1}));
    ASSERT_EQ(e.parts().modifiers.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ModifierSpec::Solidify>(e.parts().modifiers[0].modifier.kind));
    ASSERT_EQ(e.parts().groups.size(), 1u);
    // Mirrored vertices follow the original four, so vertex 1 has its twin at 5 and vertex 2 at 6,
    // each with the weight of its source.
    EXPECT_EQ(e.parts().groups[0].weights,
              (std::vector<GroupWeight>{{1, 0.5f}, {2, 1}, {5, 0.5f}, {6, 1}}));
    // Mirrored corners run in reverse: the mirror of corner 3 comes first.
    EXPECT_EQ(e.parts().uv_layers[0].coords[4], (std::array<float, 2>{0, 1}));
}

TEST(Load, MorphAtRuntimeMatchesTheBakedWeight) {
    // Builds the same face twice, differing just in the weight and its stage. The subdivision
    // after the morph checks that the moved cage is what gets subdivided on both routes.
    auto make = [](float weight, EvaluationStage stage) {
        auto o = quad_object("Face");
        o.edit_parts().morph_targets.push_back({"smile", {{2, {0, 0, 1}}, {3, {0.5f, 0, 0}}}});
        o.edit_parts().morph_weights.push_back({"smile", weight, stage});
        o.edit_parts().modifiers.push_back(line({ModifierSpec::Subdivide{1}}));
        return with_scene({o});
    };
    auto baked = load(make(0.75f, EvaluationStage::Build));
    auto runtime = load(make(0.0f, EvaluationStage::Runtime));
    ASSERT_TRUE(baked && runtime);
    // Once a build weight is baked, its target is gone from the loaded document and cannot be
    // applied a second time.
    EXPECT_TRUE(baked->document.scenes[0].objects[0].parts().morph_targets.empty());
    // The override takes the place of the document's weight of 0. At 0.75, vertex 2 rises by 0.75
    // and vertex 3 moves 0.375 along x before the subdivision.
    auto morphed = runtime->morph({{"smile", 0.75f}});
    ASSERT_TRUE(morphed);
    ASSERT_EQ(morphed->objects[0].positions.size(), baked->objects[0].positions.size());
    for (std::size_t i = 0; i < morphed->objects[0].positions.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(morphed->objects[0].positions[i][k], baked->objects[0].positions[i][k], 1e-6f);
    // An empty set of overrides leaves the document's own weight in force, so the result equals
    // the loaded positions exactly.
    EXPECT_EQ(runtime->morph({})->objects[0].positions, runtime->objects[0].positions);
}

TEST(Load, ParentsPoseRotorsAndClips) {
    auto parent = cube_object("Root");
    parent.transform.translation = {10, 0, 0};
    auto child = quad_object("Child");
    child.parent = "Root";
    child.transform.translation = {0, 1, 0};
    // A rotor holds the cosine and sine of half the angle. Both are 0.7071 at 45 degrees, so the
    // turn is 90.
    child.pose = Rotor{0.70710678f, 0.70710678f, 0, 0};  // a quarter turn about z
    Document d = with_scene({parent, child});
    Animation walk;
    walk.name = "walk";
    // At one frame a second, a time in seconds and a frame number are the same figure, which keeps
    // the keys easy to follow.
    walk.fps = 1;
    // The root goes from the origin to z = 4 over two frames, so linear interpolation gives z = 2
    // at time 1.
    walk.channels.push_back({"Root", {Curve::Translation{{{0, {0, 0, 0}}, {2, {0, 0, 4}}}}}, Interpolation::Linear});
    d.animations.push_back(walk);
    auto loaded = load(d);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    const auto& world = loaded->objects[1].world;
    // The child's own offset (0, 1, 0) is added to the parent's (10, 0, 0). The child's pose turns
    // it in place and does not move it.
    EXPECT_NEAR(world.at(3, 0), 10.0f, 1e-6f);
    EXPECT_NEAR(world.at(3, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(world.at(0, 1), 1.0f, 1e-6f);  // x turned onto y by the pose rotor
    auto clip = loaded->pose_and_morph("walk", 1.0f, {});
    ASSERT_TRUE(clip);
    // The sampled translation replaces the root's (10, 0, 0) and is not added to it, so x falls
    // back to 0.
    EXPECT_NEAR(clip->objects[1].world.at(3, 0), 0.0f, 1e-6f);  // the clip moved the root to (0, 0, 2)
    EXPECT_NEAR(clip->objects[1].world.at(3, 2), 2.0f, 1e-6f);
    // A failing pose leaves the objects as they were.
    auto copy = loaded->clone();
    // No animation is called `run`, so the call fails, and the clone must keep the matrices it
    // had.
    EXPECT_FALSE(copy.pose_with_object_morphs_into({std::string("run"), 0}, {}));
    EXPECT_EQ(copy.objects[1].world, loaded->objects[1].world);
}

TEST(Load, SkinWithFewerEntriesKeepsEveryVertex) {
    auto bone = cube_object("Bone");
    bone.is_joint = true;
    auto skin = quad_object("Skin");
    skin.edit_parts().joints = {"Bone"};
    // Two entries for four vertices. The last two vertices have no influence at all, and they must
    // not be dropped or read past the end of the skin.
    skin.edit_parts().skin.resize(2);
    skin.edit_parts().skin.edit(0).influences[0] = Influence{0, 1};
    skin.edit_parts().skin.edit(1).influences[0] = Influence{0, 1};
    skin.edit_parts().modifiers.push_back(line({ModifierSpec::Subdivide{1}}));
    auto loaded = load(with_scene({bone, skin}));
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    // The quad's 4 corners, 4 edge points and 1 face point make 9 vertices; losing the unskinned
    // corners would give fewer.
    EXPECT_EQ(loaded->objects[1].positions.size(), 9u);
    EXPECT_EQ(loaded->objects[1].world, matrix4::Matrix4::identity());
}

TEST(Load, GeometryFilesResolveAgainstTheRootFolder) {
    auto o = cube_object("Rock");
    o.mesh.reset();
    // The path in the document is relative, while the reader knows the file as `/p/rock.ply`. The
    // load succeeds only if the root's folder is put in front.
    o.edit_parts().geometry = "rock.ply";
    const std::string ply =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    auto loaded = load(with_scene({o}), {{"/p/rock.ply", ply}});
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->objects[0].positions.size(), 3u);
    EXPECT_EQ(loaded->objects[0].faces, (std::vector<game_mesh::Face>{{0, 1, 2}}));
}

TEST(Load, BinaryGltfGeometryReplacesTheCage) {
    std::string bin;
    // Nine floats make three positions of 12 bytes each, which gives the 36 bytes that the JSON
    // states for the buffer and its view.
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f}) bin.append(reinterpret_cast<const char*>(&f), 4);
    const std::string json =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36}],"bufferViews":[{"buffer":0,"byteOffset":0,)"
        R"("byteLength":36}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})";
    auto o = cube_object("Rock");
    o.mesh.reset();
    o.edit_parts().geometry = "models/rock.glb";
    // `make_glb` packs the JSON and the binary data into one file. The folder in the object's path
    // must be kept when it is joined to the root's.
    auto loaded = load(with_scene({o}), {{"/p/models/rock.glb", mesh_test::make_glb(json, bin)}});
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_EQ(loaded->objects[0].positions.size(), 3u);
    EXPECT_EQ(loaded->objects[0].positions[2], (Vec3{0, -1, 0}));  // glTF z becomes -y
    // The primitive gives no indices, so its three vertices are taken in order as one triangle.
    EXPECT_EQ(loaded->objects[0].faces.size(), 1u);
}

TEST(Load, TheExampleProjectsMeshLoads) {
    const std::filesystem::path root = std::filesystem::path(QUORLIN_SOURCE_DIR) / "examples/tiny_game/assets/meadow.mesh";
    // Both returns spell out the same optional type, because a lambda without a declared return
    // type needs them to agree. Binary mode keeps the bytes from being translated.
    auto loaded = load_selected(root, std::nullopt, EvaluationStage::Build, [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        if (!in) return std::optional<std::string>{};
        return std::optional<std::string>{std::string(std::istreambuf_iterator<char>(in), {})};
    });
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    // Stops the test before the first object is read from an empty list.
    ASSERT_FALSE(loaded->objects.empty());
    EXPECT_EQ(loaded->objects[0].name, "Ground");
    // Its object names no mesh, so it has no geometry of its own.
    EXPECT_EQ(loaded->objects[0].material, std::optional<std::string>("grass"));
}

TEST(Load, AnchoredJointFollowsItsCarrierGroup) {
    auto joint = cube_object("Bone");
    joint.is_joint = true;
    joint.edit_parts().anchor = "tip";
    // This offset is far from the group on purpose: the anchor must override it, so none of the
    // fives may show up in the joint's world matrix.
    joint.transform.translation = {5, 5, 5};
    auto carrier = quad_object("Arm");
    carrier.edit_parts().joints = {"Bone"};
    carrier.edit_parts().groups = {{"tip", {{1, 1}, {2, 1}}}};  // centroid (2, 0.5, 0)
    carrier.transform.translation = {0, 0, 1};
    // The document gives this target no weight, so it has no effect on the load itself. It lifts
    // both vertices of the group by 2.
    carrier.edit_parts().morph_targets.push_back({"lift", {{1, {0, 0, 2}}, {2, {0, 0, 2}}}});
    auto loaded = load(with_scene({joint, carrier}));
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    // The group's centroid (2, 0.5, 0) goes through the carrier's translation (0, 0, 1), which
    // puts the joint at (2, 0.5, 1).
    EXPECT_EQ(loaded->objects[0].world.at(3, 0), 2.0f);
    EXPECT_EQ(loaded->objects[0].world.at(3, 1), 0.5f);
    EXPECT_EQ(loaded->objects[0].world.at(3, 2), 1.0f);
    auto lifted = loaded->morph({{"lift", 1}});
    ASSERT_TRUE(lifted);
    // The centroid rises to z = 2 and the carrier adds 1. This holds only because anchors are
    // resolved from the morphed cage and not from the stored one.
    EXPECT_EQ(lifted->objects[0].world.at(3, 2), 3.0f);  // moves with the carrier's morph
}

TEST(Load, MutatedDocumentsLoadOrFail) {
    auto o = cube_object("Box");
    o.edit_parts().modifiers.push_back(line({ModifierSpec::Subdivide{1}}));
    o.edit_parts().modifiers.push_back(line({ModifierSpec::Bevel{0.1f, 2}}));
    auto q = quad_object("Sheet");
    q.parent = "Box";
    q.edit_parts().groups = {{"g", {{0, 1}}}};
    q.edit_parts().modifiers.push_back(line({ModifierSpec::Mirror{Axis::Y}}));
    q.edit_parts().modifiers.push_back(line({ModifierSpec::Mask{"g", true}}));
    // The starting text is valid and mixes parents, groups and several modifiers, so a small
    // change can hit many parts of the format.
    const std::string text = with_scene({o, q}).to_text();
    // The fixed seed makes each run try the same 300 texts, so a failing round can be repeated.
    std::mt19937 rng(21);
    const std::string alphabet = "0123456789 -.\n@#abcxyz";
    for (int round = 0; round < 300; ++round) {
        std::string mutated = text;
        // Replaces one to four characters in place. The length stays the same, and the same
        // position may be hit twice.
        for (int k = 0, n = 1 + int(rng() % 4); k < n && !mutated.empty(); ++k)
            mutated[rng() % mutated.size()] = alphabet[rng() % alphabet.size()];
        auto loaded = load_selected("/p/root.mesh", std::nullopt, EvaluationStage::Build,
                                    reader_of({{"/p/root.mesh", mutated}}));
        // A failed load is a good outcome here, since many changes break the text. When a load
        // succeeds, it must have evaluated every object of the chosen scene.
        if (loaded) {
            EXPECT_EQ(loaded->objects.size(), loaded->document.scenes[loaded->scene_index].objects.size());
        }
    }
}

TEST(Load, HairGuidesMoveWithTheirScalpVertex) {
    auto scalp = quad_object("Head");
    // Lifts vertex 2 of the scalp, at (2, 1, 0), by half a unit. The first guide is tied to that
    // vertex and starts at the same point.
    scalp.edit_parts().morph_targets.push_back({"grow", {{2, {0, 0, 0.5f}}}});
    auto hair = cube_object("Hair");
    hair.mesh.reset();
    // With no children asked for, the strands are the guides themselves, so their points can be
    // compared directly.
    hair.edit_parts().hair = Hair{"Head", {GuideStrand{2, {{2, 1, 0}, {2, 1, 1}}}, GuideStrand{std::nullopt, {{0, 0, 0}, {0, 0, 1}}}},
                     0, 0, 0, 0};
    auto loaded = load(with_scene({scalp, hair}));
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_TRUE(loaded->objects[1].parts().hair);
    EXPECT_EQ((*loaded->objects[1].parts().hair)[0].points[0], (Vec3{2, 1, 0}));  // nothing moved yet
    auto grown = loaded->morph({{"grow", 1}});
    ASSERT_TRUE(grown);
    const auto& strands = *grown->objects[1].parts().hair;
    // Both points of the guide move by the vertex's offset of 0.5, so the strand is shifted whole
    // and not stretched from its root.
    EXPECT_EQ(strands[0].points, (std::vector<Vec3>{{2, 1, 0.5f}, {2, 1, 1.5f}}));
    EXPECT_EQ(strands[1].points, (std::vector<Vec3>{{0, 0, 0}, {0, 0, 1}}));  // unanchored guide stays
}

// One edit of a document, with the places from which the second load may reuse objects. A case
// fills either `kept` or `from`, since the helper joins the two lists into one.
struct AgainCase {
    const char* what;
    std::function<void(Document&)> edit;
    // One flag per object when the edit leaves their order alone. True says that the object's own
    // text is unchanged, even if something it reads, such as its parent, was edited.
    std::vector<bool> kept;
    // For edits that add or remove objects: each object's place in the first load.
    std::vector<std::optional<std::size_t>> from = {};
};

// Gives the list itself and not a copy, so edits made through it change the document.
Objects& first_objects(Document& d) { return d.scenes[0].objects; }

// Loads the text once, then for each edit compares a load built on the first with a load from
// scratch. Expectations need not be written out per case, because the full load provides them.
void expect_load_again_as_load(const std::string& text, const std::vector<AgainCase>& cases) {
    auto original = Document::parse(text);
    ASSERT_TRUE(original) << original.error().to_string();
    // Goes through text again, so both loads get exactly what a saved file would give them.
    auto expand = [](const Document& d) {
        return expand_root("/p/root.mesh", d.to_text(), "/p", reader_of({}));
    };
    auto first = load_expanded(*expand(*original), "/p", std::nullopt, EvaluationStage::Build, reader_of({}));
    ASSERT_TRUE(first) << first.error().to_string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Document edited = *original;
        c.edit(edited);
        auto expanded = expand(edited);
        ASSERT_TRUE(expanded);
        std::vector<std::optional<std::size_t>> from = c.from;
        // Turns the flags into places: {true, false} becomes {0, none}. With `from` filled in,
        // `kept` is empty and the loop adds nothing.
        for (std::size_t i = 0; i < c.kept.size(); ++i)
            from.push_back(c.kept[i] ? std::optional<std::size_t>(i) : std::nullopt);
        auto again = load_again(*expanded, "/p", EvaluationStage::Build, reader_of({}), *first, from);
        auto whole = load_expanded(*expanded, "/p", std::nullopt, EvaluationStage::Build, reader_of({}));
        ASSERT_TRUE(again && whole);
        // The documents must agree as well as the evaluated objects, since later posing works from
        // the document.
        EXPECT_EQ(again->document, whole->document);
        ASSERT_EQ(again->objects.size(), whole->objects.size());
        for (std::size_t i = 0; i < whole->objects.size(); ++i) {
            const auto& a = again->objects[i];
            const auto& b = whole->objects[i];
            // Compared exactly, without a tolerance: reused and newly made objects have to be bit
            // for bit what the full load gives.
            EXPECT_EQ(a.positions, b.positions) << a.name;
            EXPECT_EQ(a.faces, b.faces) << a.name;
            EXPECT_EQ(a.world, b.world) << a.name;
            EXPECT_EQ(a.material, b.material) << a.name;
            EXPECT_EQ(a.parts().hair.has_value(), b.parts().hair.has_value()) << a.name;
            if (a.parts().hair && b.parts().hair) {
                ASSERT_EQ(a.parts().hair->size(), b.parts().hair->size());
                for (std::size_t s = 0; s < a.parts().hair->size(); ++s)
                    EXPECT_EQ((*a.parts().hair)[s].points, (*b.parts().hair)[s].points);
            }
        }
        EXPECT_EQ(again->operators->size(), whole->operators->size());
        // A kept object's subdivision operator is the first load's own, not a copy of it.
        for (std::size_t i = 0; i < from.size(); ++i) {
            // Skips objects that are new or changed and those that had no operator. Both texts
            // used here hold a subdivided object, so the first load's table is not empty when it
            // is indexed.
            if (from[i] && (*first->operators)[*from[i]]) {
                EXPECT_EQ(&*(*again->operators)[i], &*(*first->operators)[*from[i]]) << i;
            }
        }
    }
    // A place past the first load's objects is no load again.
    std::vector<std::optional<std::size_t>> past(first->objects.size());
    // Valid places run from 0 to size - 1, so the size itself is the first one that must be
    // refused.
    past.back() = first->objects.size();
    EXPECT_FALSE(load_again(*expand(*original), "/p", EvaluationStage::Build, reader_of({}), *first, past));
}


// A load made again after an edit of some objects gives what loading the edited document gives:
// objects that read others (a skin and its joint, hair and its scalp) and children of a moved
// parent are evaluated again, the rest keep their evaluation.
TEST(LoadAgain, GivesWhatTheLoadOfTheEditedDocumentGives) {
    // In scene order the objects are Bone 0, Skin 1, Head 2, Child 3 and Alone 4. The flags and
    // places in the cases refer to these numbers.
    const std::string text =
        "# Scenes\n\n## main\n@object Bone\n@joint\n@at 0 0 1\n@object Skin\n@joints Bone\n"
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 0 1 2 3\nw 0 1\nw 0 1\nw 0 1\nw 0 1\n"
        "@object Head\n@mesh Cube\n@hair\n@strand 0\np 0 0 0\np 0 0 1\n"
        "@object Child\n@parent Head\n@mesh Cube\n@at 0 2 0\n@object Alone\n@mesh Cube\n@at 5 0 0\nsubdivide 1\n";
    // Moving Bone or Head leaves Skin and Child marked as kept although they read the moved
    // object, so these cases fail if a kept object is reused blindly. In the last case Head ends
    // up behind its child, so parents cannot be expected to come first.
    expect_load_again_as_load(text, {
        {"nothing", [](Document&) {}, {true, true, true, true, true}},
        {"the joint's pose",
         [](Document& d) { first_objects(d).edit(0).pose = make_rotor(0.96f, 0.28f, 0, 0); },
         {false, true, true, true, true}},
        {"the scalp's place",
         [](Document& d) {
             first_objects(d).edit(2).transform.translation = {0, 0, 3};
         },
         {true, true, false, true, true}},
        {"a subdivision",
         [](Document& d) { first_objects(d).edit(4).edit_parts().modifiers.push_back({ModifierSpec{ModifierSpec::Subdivide{1}}}); },
         {true, true, true, true, false}},
        {"the child's material",
         [](Document& d) { first_objects(d).edit(3).material = "red"; },
         {true, true, true, false, true}},
        {"the child removed", [](Document& d) { first_objects(d).erase(first_objects(d).begin() + 3); }, {}, {0, 1, 2, 4}},
        {"an object added first",
         [](Document& d) {
             // Takes a copy by value before inserting, because the insertion may move the list's
             // storage. The copy has a subdivision of its own but no place in the first load.
             auto added = first_objects(d)[4];
             added.name = "Added";
             first_objects(d).insert(first_objects(d).begin(), added);
         },
         {},
         {std::nullopt, 0, 1, 2, 3, 4}},
        {"the head moved last, its child after it",
         [](Document& d) { first_objects(d).rotate(2, 3, first_objects(d).size()); },
         {},
         {0, 1, 3, 4, 2}},
    });
}

// Where no object reads another, kept objects are not worked again: a child of a moved parent takes
// its mesh and is evaluated again all the same, and a changed object is checked and baked.
TEST(LoadAgain, OfObjectsThatReadNoOtherGivesWhatTheLoadGives) {
    // The objects are Root 0, Child 1, Grandchild 2, Alone 3 and Own 4. The three generations show
    // whether a move of the root reaches past its direct child.
    const std::string text =
        "# Meshes\n\n## Leaf\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n\n"
        "# Scenes\n\n## main\n@object Root\n@mesh Cube\n@at 0 0 1\n"
        "@object Child\n@parent Root\n@mesh Leaf\n@at 0 2 0\n@object Grandchild\n@parent Child\n@mesh Cube\n"
        "@object Alone\n@mesh Cube\n@at 5 0 0\nsubdivide 1\n@object Own\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n";
    // Removing the grandchild shifts the later objects down, so new place 2 comes from old place
    // 3. Moving the root last gives the places 1, 2, 3, 4, 0, and a child then stands before its
    // parent.
    expect_load_again_as_load(text, {
        {"nothing", [](Document&) {}, {true, true, true, true, true}},
        {"the root moved", [](Document& d) { first_objects(d).edit(0).transform.translation = {1, 2, 3}; },
         {false, true, true, true, true}},
        {"the child's mesh", [](Document& d) { first_objects(d).edit(1).mesh = "Cube"; }, {true, false, true, true, true}},
        {"a build-stage morph baked",
         [](Document& d) {
             // Own is the one object here with vertices of its own. Its first vertex is raised by
             // 1 at the build stage, so the second load has to bake it just as a first load does.
             auto& parts = first_objects(d).edit(4).edit_parts();
             parts.morph_targets.push_back({"up", {{0, {0, 0, 1}}}});
             parts.morph_weights.push_back({"up", 1, EvaluationStage::Build});
         },
         {true, true, true, true, false}},
        {"the grandchild removed", [](Document& d) { first_objects(d).erase(first_objects(d).begin() + 2); },
         {}, {0, 1, 3, 4}},
        {"the root moved last",
         [](Document& d) { first_objects(d).rotate(0, 1, first_objects(d).size()); },
         {}, {1, 2, 3, 4, 0}},
        {"an object added first",
         [](Document& d) {
             // The copy of Alone goes to the front, so each old object moves up by one and the
             // kept operator must be found at its new index, 4 instead of 3.
             auto added = first_objects(d)[3];
             added.name = "Added";
             first_objects(d).insert(first_objects(d).begin(), added);
         },
         {}, {std::nullopt, 0, 1, 2, 3, 4}},
    });
}

} // namespace
} // namespace game_mesh::loader
