/*
 * Checks the tool's logic that needs no GPU: scattering dial weights from a seed, keeping a
 * history of snapshots, and deriving status texts, clips, slot names, colours and bounds from a
 * scene. Scenes and weights are built by hand with dials and object, and results are mostly
 * compared exactly. The tests are independent of each other, but within one the steps share a
 * randomizer, history or scene, so their order matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "characters/character_tool/history.h"
#include "characters/character_tool/randomize.h"
#include "characters/character_tool/slots.h"
#include "characters/character_tool/viewport_values.h"

namespace character_editor {
namespace {

using game_mesh::EvaluationStage;
using game_mesh::MorphWeight;
using game_mesh::loader::LoadedObject;
using game_mesh::loader::LoadedScene;

// Makes weights of 0 in the Runtime stage, so two calls with the same names compare equal, which
// the history test relies on.
std::vector<MorphWeight> dials(std::initializer_list<const char*> names) {
    std::vector<MorphWeight> out;
    for (const char* n : names)
        out.push_back({n, 0.0f, EvaluationStage::Runtime});
    return out;
}

TEST(Randomizer, ScattersBitForBit) {
    // This is the state that seeded() makes from a clock reading 123456789 nanoseconds past a full
    // second, as the clock test below shows.
    constexpr std::uint64_t seed = 0x9E3779B97F4A7C15ULL ^ 123456789;
    randomize::Randomizer all{seed};
    auto weights = dials({"a", "b", "c"});
    all.scatter(weights, {});
    // Hexadecimal literals pin the exact float, here about 0.775, so a change in the sequence or
    // in the rounding shows up.
    EXPECT_EQ(weights[0].value, 0x1.8c95bcp-1f);
    EXPECT_EQ(weights[1].value, 0x1.ee64cp-3f);
    EXPECT_EQ(weights[2].value, 0x1.d8c4c8p-1f);
    EXPECT_EQ(all.state, 0xe3136a96993d31a3ULL);

    randomize::Randomizer locked{seed};
    weights = dials({"a", "b", "c"});
    weights[1].value = 0.3f;
    locked.scatter(weights, {"b"});
    // The locked b draws nothing from the sequence: a gets the same first value as before, and c
    // now gets the value that b got above.
    EXPECT_EQ(weights[0].value, 0x1.8c95bcp-1f);
    EXPECT_EQ(weights[1].value, 0.3f);
    EXPECT_EQ(weights[2].value, 0x1.ee64cp-3f);
    EXPECT_EQ(locked.state, 0x2aceedd4249a2f72ULL) << "four steps";

    std::vector<MorphWeight> none;
    // Without dials no step is taken, so the state stays where the last scatter left it.
    locked.scatter(none, {});
    EXPECT_EQ(locked.state, 0x2aceedd4249a2f72ULL);
}

TEST(Randomizer, SeedFromTheClock) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    // The 1700000000 whole seconds leave no trace in the seed; the nanoseconds past the second are
    // what is mixed in.
    EXPECT_EQ(randomize::Randomizer::seeded(epoch + seconds(1700000000) + nanoseconds(123456789)).state,
              0x9E3779B97F4A7C15ULL ^ 123456789);
    // A time before the epoch has a seed of its own, not the one that 999999999 nanoseconds past a
    // second would give.
    EXPECT_EQ(randomize::Randomizer::seeded(epoch - nanoseconds(1)).state, 0xBB728D283026A108ULL);
}

TEST(History, CommitsDistinctStatesOnly) {
    history::History h({dials({"a"}), 1});
    h.commit({dials({"a"}), 1});
    EXPECT_EQ(h.snapshots.size(), 1u) << "equal to the current snapshot";
    // The same weights without the 1 beside them are a new state: both parts of a snapshot count
    // in the comparison.
    h.commit({dials({"a"}), std::nullopt});
    h.commit({dials({"a", "b"}), std::nullopt});
    EXPECT_EQ(h.snapshots.size(), 3u);
    EXPECT_EQ(h.cursor, 2u);

    auto nan = dials({"a"});
    nan[0].value = std::nanf("");
    h.commit({nan, 1});
    h.commit({nan, 1});
    EXPECT_EQ(h.snapshots.size(), 5u) << "a NaN weight never equals anything";

    // Committing from index 1 keeps snapshots 0 and 1, drops the three after them and appends the
    // new one, which makes 3 with the cursor on the last.
    h.cursor = 1;
    h.commit({dials({"z"}), 2});
    EXPECT_EQ(h.snapshots.size(), 3u) << "later snapshots are dropped";
    EXPECT_EQ(h.cursor, 2u);
}

TEST(ViewportValues, StatusSubdivisionAndClips) {
    EXPECT_EQ(editor::dropped_imports_status({}), std::nullopt);
    EXPECT_EQ(editor::dropped_imports_status({"arms", "lib/legs.mesh"}),
              "Could not load: arms, lib/legs.mesh");

    auto recipe =
        recipe::Recipe::load("# Scenes\n\n## s\n@object a\n@mesh Cube\nmirror x\n\n"
                             "@object b\n@mesh Cube\nmirror y\nsubdivide 2\n\n@object c\n@mesh Cube\n"
                             "subdivide 1\n",
                             std::nullopt);
    ASSERT_TRUE(recipe);
    // Object a has a mirror but no subdivide and must be passed over; the 2 of b is the answer,
    // and the 1 of c does not replace it.
    EXPECT_EQ(editor::subdivision_level(*recipe), 2u);
    EXPECT_EQ(editor::subdivision_level(recipe::Recipe{}), std::nullopt);

    LoadedScene scene;
    game_mesh::Animation wave;
    wave.name = "wave";
    wave.fps = 24;
    wave.channels.push_back({"a",
                             {game_mesh::Curve::Translation{{{0, {0, 0, 0}}, {48, {1, 0, 0}}}}},
                             game_mesh::Interpolation::Linear});
    // This clip has no channels and comes first in the scene, yet the list must leave it out.
    game_mesh::Animation empty;
    empty.name = "empty";
    scene.animations = {empty, wave};
    EXPECT_EQ(editor::clip_list(scene), (std::vector<editor::ClipInfo>{{"wave", wave.duration_seconds()}}));
}

// Builds an object with just the parts the slot tests look at. The one triangle has indices but no
// positions, because those tests ask only whether there are faces.
LoadedObject object(std::vector<std::string> slots, std::optional<std::string> material, bool faces,
                    bool hair = false) {
    LoadedObject o;
    o.edit_parts().slots = std::move(slots);
    o.material = std::move(material);
    if (faces) o.faces = {{0, 1, 2}};
    if (hair) o.edit_parts().hair.emplace();
    return o;
}

TEST(Slots, ColoursByMaterialThenKeyword) {
    LoadedScene scene;
    auto material = [](std::string name, std::optional<game_mesh::Color> colour) {
        game_mesh::Material m;
        m.name = std::move(name);
        m.colour = colour;
        return m;
    };
    // teeth is listed twice and the first entry wins, its 51 giving 51 / 255 = 0.2. nail has no
    // colour, so its name decides as if there were no material.
    scene.materials = {material("teeth", game_mesh::Color{255, 0, 51, 255}), material("nail", std::nullopt),
                       material("teeth", game_mesh::Color{0, 0, 0, 255})};
    const std::array<float, 3> brown{0.18f, 0.12f, 0.08f}, eye{0.25f, 0.35f, 0.55f}, skin{0.9f, 0.79f, 0.68f};
    // Keywords are found anywhere in the name, in either case. Their order matters: Eyelash and
    // EYEBROW_L contain "eye" too but must come out brown. A name without a keyword, even an empty
    // one, gets the skin colour.
    const std::vector<std::pair<std::string, std::array<float, 3>>> cases{
        {"teeth", {1.0f, 0.0f, 0.2f}},
        {"nail", {0.94f, 0.92f, 0.88f}},
        {"Eyelash", brown},
        {"EYEBROW_L", brown},
        {"eye_white", eye},
        {"left_eye_white", eye},
        {"Hairband", brown},
        {"gums", {0.66f, 0.24f, 0.26f}},
        {"Mouth", {0.66f, 0.24f, 0.26f}},
        {"toenail", {0.94f, 0.92f, 0.88f}},
        {"cloth", skin},
        {"", skin},
    };
    for (const auto& [name, colour] : cases)
        EXPECT_EQ(slots::slot_color(scene, name), colour) << name;

    // Channels are scaled by 255 and rounded to the nearest: for cloth 0.9 gives about 229.5 and
    // becomes 230, and 0.79 gives 201.45 and becomes 201.
    EXPECT_EQ(
        slots::initial_material_colors(scene, {"teeth", "cloth", "eye"}),
        (recipe::SlotColors{{"teeth", {255, 0, 51}}, {"cloth", {230, 201, 173}}, {"eye", {64, 89, 140}}}));
}

TEST(Slots, NamesAndDrawables) {
    const std::vector<LoadedObject> objects{
        object({"skin", "shirt"}, "ignored", true),
        object({}, "skin", true),
        object({}, std::nullopt, true),
        object({"empty"}, std::nullopt, false),
        object({}, "Brows", false, true),
        object({"zebra"}, std::nullopt, true, true),
    };
    // Names are sorted with capitals first and listed once each, though skin is given twice. An
    // object's slots win over its material, and a slot without faces is left out. Hair takes its
    // object's material, as with Brows, or "hair" where there is none, as in the last object.
    EXPECT_EQ(slots::material_slot_names(objects),
              (std::vector<std::string>{"Brows", "hair", "shirt", "skin", "zebra"}));
    // Objects 3 and 4 have no faces, so the fourth drawable is object 5. The results point into
    // the vector passed in, which must outlive them.
    const auto drawn = slots::drawable(objects);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[3], &objects[5]);
}

TEST(Slots, BoundsIgnoreNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LoadedScene scene;
    // An empty scene, or one where no coordinate is a number, falls back to a radius of 1 around
    // the origin.
    EXPECT_EQ(slots::bounds_of(scene).radius, 1.0f);
    scene.objects.push_back(object({}, std::nullopt, false));
    scene.objects[0].positions = {{nan, nan, nan}};
    EXPECT_EQ(slots::bounds_of(scene).centre, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(slots::bounds_of(scene).radius, 1.0f);

    // NaN is skipped per coordinate, not per point: x runs from -1 to 3, y from -2 to 4 and z from
    // 2 to 6. The radius is half the diagonal, from 16 + 36 + 16 = 68. The first object counts
    // although it has no faces.
    scene.objects[0].positions = {{-1, nan, 2}, {3, 4, nan}};
    scene.objects.push_back(object({}, std::nullopt, true));
    scene.objects[1].positions = {{nan, -2, 6}};
    const auto b = slots::bounds_of(scene);
    EXPECT_EQ(b.centre, (std::array<float, 3>{1, 1, 4}));
    EXPECT_EQ(b.radius, 0.5f * std::sqrt(68.0f));

    // The centre's sum is taken in double: in f32 it would overflow.
    scene.objects[1].positions = {{3.0e38f, 0, 0}, {3.2e38f, 0, 0}};
    // The first object has to go: its x of -1 would pull the centre down to about 1.6e38, below
    // the bound checked next.
    scene.objects.erase(scene.objects.begin());
    EXPECT_GT(slots::bounds_of(scene).centre[0], 3.0e38f);
    EXPECT_TRUE(std::isfinite(slots::bounds_of(scene).centre[0]));
}

} // namespace
} // namespace character_editor
