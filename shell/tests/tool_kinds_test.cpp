/*
 * Checks the tables that tie a file to a tool kind, and a kind to its icon, panels and save
 * filter. A path is matched by name alone here, with an optional callback saying whether a header
 * schema covers it. The cases pin down which rule wins when several could apply.
 */
#include "shell/tool_kinds.h"

#include <gtest/gtest.h>

namespace {

using namespace quorlin::tool;

// The kind's name, so the cases read as the names the user sees.
std::optional<std::string_view> named(std::optional<Kind> kind) {
    // An empty optional stays empty through transform, so a file that no tool opens compares equal
    // to nullopt.
    return kind.transform(name_of);
}

TEST(ToolKinds, kind_for_path_follows_the_test_order) {
    struct Case {
        const char* path;
        std::optional<std::string_view> want;
    };
    // Cargo.toml must match in exact case, so cargo.toml is plain text, while extensions match in
    // any case. Unknown or absent extensions fall back to Text, but some known ones, such as gz
    // and fbx, give no tool at all.
    const Case cases[] = {
        {"game/Cargo.toml", "Build"}, {"cargo.toml", "Text"},    {"a/b.pk", "Dialog"},
        {"x.mesh", "Scene"},          {"x.prefab", "Scene"},     {"x.unity", "Scene"},
        {"song.track", "Song"},       {"song.TRACK", "Song"},    {"a.MP3", "Sound"},
        {"a.mid", "Sound"},           {"a.PNG", "Image"},        {"a.webp", "Viewer"},
        {"a.WEBP", "Viewer"},         {"a.tif", "Viewer"},       {"a.shapes", "Draw"},
        {"story.brdx", "Braidline"},  {"hero.mirrel", "Mirrel"}, {"fire.particle", "Particles"},
        {"README", "Text"},           {".bashrc", "Text"},       {"a.gz", std::nullopt},
        {"a.fbx", std::nullopt},      {"a.woff2", std::nullopt}, {"a.GZ", std::nullopt},
        {"a.dwv", "Image"},           {"a.\xFF", "Text"},        {"notes.txt", "Text"},
        {"a.DWV", "Image"},           {"B.MESH", "Scene"},       {"c.Pk", "Dialog"},
        {"d.SHAPES", "Draw"},         {"e.TIFF", "Viewer"},      {"f.Brdx", "Braidline"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(named(kind_for_path(c.path, nullptr)), c.want) << c.path;
}

TEST(ToolKinds, a_header_schema_takes_files_after_cargo_and_dialog) {
    // Claiming every path shows the order of the checks: whatever still gets another kind was
    // decided before the schema was asked.
    auto schema_for_everything = [](const std::filesystem::path&) { return true; };
    EXPECT_EQ(named(kind_for_path("a.track", schema_for_everything)), "Header Editor");
    EXPECT_EQ(named(kind_for_path("a.png", schema_for_everything)), "Header Editor");
    EXPECT_EQ(named(kind_for_path("a.pk", schema_for_everything)), "Dialog");
    EXPECT_EQ(named(kind_for_path("Cargo.toml", schema_for_everything)), "Build");
}

TEST(ToolKinds, icons_and_panel_names) {
    EXPECT_EQ(icon_for("Scene"), "\U0001F3AC");
    EXPECT_EQ(icon_for("Text"), "\U0001F5B9");
    // An unknown name gets the Text icon.
    EXPECT_EQ(icon_for("Nonsense"), "\U0001F5B9");
    EXPECT_EQ(panel_name(Kind::Scene, 2), "Inspector");
    // An index past the tool's panels gives the kind's own name.
    EXPECT_EQ(panel_name(Kind::Scene, 7), "Scene");
    EXPECT_EQ(panel_name(Kind::Image, 3), "Frames");
    EXPECT_EQ(panel_name(Kind::Song, 4), "Song");
    EXPECT_EQ(panel_count(Kind::Image), 4u);
    // Panels count from zero, so the Scene's main one is its second.
    EXPECT_EQ(main_panel(Kind::Scene), 1u);
    EXPECT_EQ(main_panel(Kind::Braidline), 0u);
}

TEST(ToolKinds, save_filters_by_kind) {
    EXPECT_EQ(save_filter(Kind::Song)->extensions.front(), "track");
    // The sprite file first: it keeps every frame and layer.
    EXPECT_EQ(save_filter(Kind::Image)->extensions.front(), "dwv");
    EXPECT_EQ(save_filter(Kind::Image)->extensions.size(), 6u);
    // Kinds without a filter return an empty optional, so callers must test it before reading the
    // extensions.
    EXPECT_FALSE(save_filter(Kind::Text));
    EXPECT_FALSE(save_filter(Kind::HeaderEditor));
    EXPECT_TRUE(is_document_kind(Kind::Scene));
    EXPECT_FALSE(is_document_kind(Kind::Terminal));
}

} // namespace

