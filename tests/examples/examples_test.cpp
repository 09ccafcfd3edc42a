// The bundled example project is what a newcomer opens first: every asset must read in its tool's
// reader, and the text formats are already in the form their tool writes, so opening and saving
// an asset without an edit changes nothing.

#include "audio/track/track_sections.h"
#include "base/files.h"
#include "characters/character_tool/loading.h"
#include "characters/sprite_layers/compositing.h"
#include "characters/sprite_layers/definition.h"
#include "dialog/dialog_editor/document.h"
#include "image_tools/dotwright/io.h"
#include "mesh/document.h"
#include "particles/effect.h"
#include "shapes/draw_tool/drawing.h"
#include "shapes/shape_tool/document.h"
#include "story_graph/braidline_editor_core/graph.h"
#include "text_tools/header/document.h"
#include "text_tools/header/schema.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;

// The build has to define this macro as the path of the example project; every asset below is
// found from it.
const fs::path project = QUORLIN_EXAMPLE_PROJECT;
const fs::path assets = project / "assets";

// A failed read is recorded with its path but does not end the test: the caller goes on with an
// empty string, so a parse error that follows may only be a consequence of the missing file.
std::string read(const fs::path& path) {
    auto text = base::read_file(path);
    EXPECT_TRUE(text) << path;
    return text.value_or(std::string());
}

// Reads the asset with a document format's reader and writes it back.
template <class Format> void reads_back_unchanged(const fs::path& relative) {
    const fs::path path = assets / relative;
    const std::string text = read(path);
    // Format needs a static load taking the text and its path, and a store that returns the text.
    // The comparison is byte for byte, so even a changed line ending or a missing final newline
    // counts as a difference.
    auto loaded = Format::load(text, path);
    // A fatal assertion leaves only this helper, not the test that called it, so one unreadable
    // asset does not keep the remaining ones from being checked.
    ASSERT_TRUE(loaded) << relative;
    EXPECT_EQ(loaded->store(), text) << relative;
}

TEST(ExampleProject, track_reads_and_prints_back_unchanged_in_an_audible_range) {
    const std::string text = read(assets / "theme.track");
    auto doc = sulvane::TrackDocument::parse_with(text, true);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->serialize(), text);
    // Pitch 0 is A4 (440 Hz): the tune stays within an octave and a half of it.
    for (const auto& line : {"lead 0 -9 1", "lead 3 3 2"}) EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(ExampleProject, mesh_reads_and_prints_back_unchanged) {
    // The mesh document has parse and to_text in place of load and store, so the shared helper
    // cannot take it and the round trip is spelled out here.
    const std::string text = read(assets / "meadow.mesh");
    auto doc = game_mesh::Document::parse(text);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->to_text(), text);
}

TEST(ExampleProject, text_assets_read_back_unchanged_in_their_tools) {
    reads_back_unchanged<dialog_editor::document::Document>("story/intro.pk");
    reads_back_unchanged<braidline_editor_core::graph::Graph>("story/evening.brdx");
    // The two .shapes files go through different readers, so the extension alone does not tell
    // which type to name here.
    reads_back_unchanged<shape_editor::document::ShapesDocument>("art/emblem.shapes");
    reads_back_unchanged<vector_draw::stroke::Drawing>("art/sketch.shapes");
    reads_back_unchanged<simple_particles::effect::ParticleEffect>("art/sparks.particle");
    reads_back_unchanged<header_editor::document::Document>("characters/hero.look");
}

TEST(ExampleProject, the_drawing_holds_strokes_and_the_shapes_document_a_filled_path) {
    auto drawing = vector_draw::stroke::Drawing::load(read(assets / "art" / "sketch.shapes"), std::nullopt);
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->strokes.size(), 1u);
    // The Draw tool draws in pane pixels: the sketch spans a good part of a pane, not a speck.
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    // The bounds start inverted, so the first point replaces all four. A stroke without points
    // would leave the width near -2e9 and fail the size checks below.
    for (const auto& point : drawing->strokes[0]->points) {
        left = std::min(left, point.x);
        right = std::max(right, point.x);
        top = std::min(top, point.y);
        bottom = std::max(bottom, point.y);
    }
    EXPECT_GE(right - left, 200.0f);
    EXPECT_GE(bottom - top, 100.0f);
    // A shapes document without strokes is no drawing for the Draw tool.
    EXPECT_FALSE(vector_draw::stroke::Drawing::load(read(assets / "art" / "emblem.shapes"), std::nullopt));
}

TEST(ExampleProject, sprite_decodes_in_the_image_tool) {
    auto decoded = dotwright::io::decode_image(assets / "art" / "hero.png");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sprite.width, 16u);
    EXPECT_EQ(decoded->sprite.height, 16u);
}

TEST(ExampleProject, mirrel_character_composites_every_layer) {
    const fs::path path = assets / "characters" / "knight.mirrel";
    const std::string text = read(path);
    auto definition = mirrel::CharacterDefinition::try_parse(text);
    ASSERT_TRUE(definition) << definition.error().message();
    EXPECT_EQ(definition->to_string(), text);
    // One index per layer, all zero. The vector is sized from the parsed definition, so adding a
    // layer to the asset needs no change here.
    const std::vector<std::size_t> first(definition->layers.size(), 0);
    // The definition's own folder is passed along with it, so the character must stay beside the
    // files it refers to.
    auto picture = mirrel::compositing::composite(*definition, path.parent_path(), first);
    ASSERT_TRUE(picture) << picture.error().text;
    // The result has two levels: the outer one tells whether compositing failed, the inner one
    // whether there is a picture at all. Both must hold before the width is read through the
    // double dereference.
    ASSERT_TRUE(*picture) << "no layer contributed";
    EXPECT_EQ((*picture)->width, 8u);
}

TEST(ExampleProject, character_recipe_loads_with_its_library_module) {
    auto character = character_editor::load_character(assets / "characters" / "hero.mesh");
    ASSERT_TRUE(character) << character.error();
    std::vector<std::string> names;
    for (const auto& object : character->scene.objects) names.push_back(object.name);
    // The comparison covers order as well as names, so moving torso ahead of hat in the scene
    // fails too.
    EXPECT_EQ(names, (std::vector<std::string>{"hat", "torso"}));
    // Imports that were not read are listed in the scene, so a successful load is not enough to
    // show that the library module was found.
    EXPECT_TRUE(character->scene.unread_imports.empty());
    ASSERT_EQ(character->weights.size(), 1u);
    EXPECT_EQ(character->weights[0].target, "belly");
}

TEST(ExampleProject, header_schema_types_every_key_of_the_header_document) {
    const auto schema = header_editor::schema::parse(read(assets / "characters" / "look.schema"));
    using header_editor::schema::ValueKind;
    EXPECT_EQ(schema.value_type("title").kind, ValueKind::Text);
    EXPECT_EQ(schema.value_type("tint").kind, ValueKind::Color);
    // The whole type is compared, range included: a slider from 0 to 5 would fail although its
    // kind is the same.
    EXPECT_EQ(schema.value_type("size"), header_editor::schema::ValueType::slider(0, 10));
    auto doc = header_editor::document::Document::load(read(assets / "characters" / "hero.look"), std::nullopt);
    ASSERT_TRUE(doc);
    // The check runs one way: each key of the document needs a type in the schema, but the schema
    // may describe keys that the document does not use.
    for (const auto& entry : doc->entries) EXPECT_TRUE(schema.types.contains(std::string(entry.key()))) << entry.key();
}

} // namespace
