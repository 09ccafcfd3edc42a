// The bundled example project is what a newcomer opens first: its assets must read in their tools.

#include "audio/track/track_sections.h"
#include "base/files.h"
#include "mesh/document.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

const std::filesystem::path project = QUORLIN_EXAMPLE_PROJECT;

TEST(ExampleProject, track_reads_and_prints_back_unchanged) {
    auto text = base::read_file(project / "assets" / "theme.track");
    ASSERT_TRUE(text);
    auto doc = sulvane::TrackDocument::parse_with(*text, true);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->serialize(), *text);
}

TEST(ExampleProject, mesh_reads_and_prints_back_unchanged) {
    auto text = base::read_file(project / "assets" / "meadow.mesh");
    ASSERT_TRUE(text);
    auto doc = game_mesh::Document::parse(*text);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->to_text(), *text);
}

} // namespace
