#include "documents/store.h"
#include "shell/workspace.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using quorlin::Pane;

// Panes of the tab group holding `pane`, in tab order.
std::vector<Pane> group_of(const quorlin::Dock& dock, Pane pane) {
    const auto& t = dock.tree.tiles;
    auto tile = t.find_pane(pane);
    if (!tile) return {};
    auto parent = t.parent_of(*tile);
    if (!parent) return {};
    std::vector<Pane> out;
    for (auto child : tiles::children_of(*t.container(*parent))) {
        if (const Pane* p = t.pane(child)) out.push_back(*p);
    }
    return out;
}

class WorkspaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quorlin-ws-XXXXXX";
        root = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ws = std::make_unique<quorlin::Workspace>(nullptr, gpu::TextureFormat::Rgba8Unorm, quorlin::default_layout());
    }
    void TearDown() override {
        ws.reset();
        fs::remove_all(root);
    }
    fs::path root;
    std::unique_ptr<quorlin::Workspace> ws;
};

TEST(DefaultLayout, holds_every_panel_of_the_default_tools_once) {
    auto layout = quorlin::default_layout();
    const auto& t = layout.dock.tree.tiles;
    const std::size_t panels[] = {1, 3, 2, 1, 1, 1, 2, 1, 1, 1, 4, 1, 1};
    for (std::size_t tool = 0; tool < 13; ++tool) {
        for (std::size_t p = 0; p < panels[tool]; ++p) EXPECT_TRUE(t.find_pane({tool, p})) << tool << "," << p;
    }
    EXPECT_EQ(group_of(layout.dock, {1, 1}).size(), 6u);
    EXPECT_EQ(group_of(layout.dock, {8, 0}).size(), 8u);
    EXPECT_TRUE(t.tabs(layout.main_group));
    EXPECT_EQ(*t.pane(*t.tabs(layout.main_group)->active), (Pane{1, 1}));
    EXPECT_EQ(layout.dock.tree.id, "quorlin-tree");
}

TEST(DefaultLayout, is_group_needs_two_panes_of_one_tool) {
    tiles::Tiles<Pane> t;
    auto one = quorlin::tab_group(t, {{10, 0}});
    auto two = quorlin::tab_group(t, {{10, 1}, {10, 2}});
    auto mixed = quorlin::tab_group(t, {{10, 3}, {1, 0}});
    auto nested = t.insert_tab_tile({two});
    EXPECT_FALSE(quorlin::is_group(t, one));
    EXPECT_TRUE(quorlin::is_group(t, two));
    EXPECT_FALSE(quorlin::is_group(t, mixed));
    EXPECT_FALSE(quorlin::is_group(t, nested));
}

TEST_F(WorkspaceTest, default_tools_get_their_editors_on_first_use_or_one_per_call_in_order) {
    auto& tools = ws->tools;
    ASSERT_EQ(tools.size(), 13u);
    // Titles and the modified mark are asked every frame; they make no editor.
    for (const auto& t : tools) {
        EXPECT_FALSE(t.is_modified());
        EXPECT_FALSE(t.panel_title(0).empty());
        EXPECT_FALSE(t.built()) << t.kind_name();
    }
    (void)tools[4].save_path();
    EXPECT_TRUE(tools[4].built());
    std::vector<std::size_t> made;
    while (true) {
        std::vector<bool> before;
        for (const auto& t : tools) before.push_back(t.built());
        if (!ws->make_one_waiting_tool()) break;
        for (std::size_t i = 0; i < tools.size(); ++i)
            if (!before[i] && tools[i].built()) made.push_back(i);
    }
    EXPECT_EQ(made, (std::vector<std::size_t>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12}));
    for (const auto& t : tools) EXPECT_TRUE(t.built());
}

TEST_F(WorkspaceTest, a_new_scene_tool_lands_in_the_main_group_as_a_group_of_three_with_the_viewport_active) {
    auto t = quorlin::tool::Tool::spawn("Scene", nullptr, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
    ASSERT_TRUE(t);
    std::size_t i = ws->add_tool_to(std::move(*t), std::nullopt);
    EXPECT_EQ(i, 13u);
    const auto& tiles = ws->dock.tree.tiles;
    auto viewport = tiles.find_pane({13, 1});
    ASSERT_TRUE(viewport);
    auto group = tiles.parent_of(*viewport);
    ASSERT_TRUE(group);
    EXPECT_EQ(tiles::children_of(*tiles.container(*group)).size(), 3u);
    EXPECT_EQ(tiles.parent_of(*group), ws->default_group);
    EXPECT_EQ(tiles.tabs(*group)->active, viewport);
    EXPECT_EQ(tiles.tabs(ws->default_group)->active, group);
}

TEST_F(WorkspaceTest, a_build_tool_added_with_a_project_open_works_on_that_project) {
    fs::create_directories(root / "game");
    std::ofstream(root / "game" / "Cargo.toml") << "[package]\nname = \"g\"\n";
    auto t = quorlin::tool::Tool::spawn("Build", nullptr, gpu::TextureFormat::Rgba8Unorm, root / "game");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->editor().project_folder(), root / "game");
}

TEST_F(WorkspaceTest, without_the_default_group_a_tool_skips_one_tools_own_groups) {
    ws->dock.tree.tiles.remove(ws->default_group);
    ws->default_group = tiles::TileId{999999};
    auto t = quorlin::tool::Tool::spawn("Text", nullptr, gpu::TextureFormat::Rgba8Unorm, std::nullopt);
    std::size_t i = ws->add_tool_to(std::move(*t), std::nullopt);
    auto mates = group_of(ws->dock, {i, 0});
    ASSERT_FALSE(mates.empty());
    // Never the Image tool's own tools and layers group.
    bool only_image = true;
    for (const auto& p : mates) only_image = only_image && (p.tool == 10 || p.tool == i);
    EXPECT_FALSE(only_image);
}

TEST_F(WorkspaceTest, routing_reuses_a_tool_of_the_kind_unless_a_new_tab_is_asked) {
    ws->route({root / "a.mesh", std::nullopt, false}, nullptr);
    EXPECT_EQ(ws->tools.size(), 13u);
    ws->route({root / "b.mesh", std::nullopt, true}, nullptr);
    EXPECT_EQ(ws->tools.size(), 14u);
    EXPECT_EQ(ws->tools.back().kind_name(), "Scene");
    ws->route({root / "x.gz", std::nullopt, false}, nullptr);
    EXPECT_EQ(ws->tools.size(), 14u);
}

TEST_F(WorkspaceTest, opening_a_project_reads_its_run_command_and_remembers_it) {
    fs::create_directories(root / "game");
    std::ofstream(root / "game" / "project.cfg") << "run   cargo run --release\n";
    fs::create_directories(root / "blank");
    std::ofstream(root / "blank" / "project.cfg") << "run    \n";
    ws->open_project(root / "blank");
    ASSERT_TRUE(ws->project);
    EXPECT_FALSE(ws->project->run);
    ws->open_project(root / "game");
    ASSERT_TRUE(ws->project && ws->project->run);
    EXPECT_EQ(*ws->project->run, "cargo run --release");
    auto known = quorlin::projects::load();
    ASSERT_EQ(known.recent.size(), 2u);
    EXPECT_EQ(known.recent.front(), root / "game");
}

// A song tool that records where it was asked to save.
class RecordingEditor final : public quorlin::tool::Editor {
  public:
    explicit RecordingEditor(std::vector<fs::path>& saves) : saves_(saves) {}
    void open(const fs::path&, pellock::store::DocumentStore&) override {}
    bool save(const fs::path& path, pellock::store::DocumentStore&) override {
        saves_.push_back(path);
        return true;
    }
    std::optional<quorlin::files::Open> panel_ui(std::size_t, gui::Ui&) override { return std::nullopt; }

  private:
    std::vector<fs::path>& saves_;
};

TEST_F(WorkspaceTest, save_as_adds_the_filter_extension_and_asks_before_replacing_that_file) {
    // A stand-in dialog: the save dialog answers "<root>/song", the question answers as $ANSWER.
    fs::create_directories(root / "bin");
    {
        std::ofstream z(root / "bin" / "zenity");
        z << "#!/bin/sh\ncase \"$*\" in *--question*) exit \"$ANSWER\";; esac\necho " << (root / "song").string()
          << "\n";
    }
    fs::permissions(root / "bin" / "zenity", fs::perms::owner_all);
    std::string path = (root / "bin").string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    std::vector<fs::path> saves;
    std::size_t i = ws->add_tool_to(quorlin::tool::Tool("Song", std::make_unique<RecordingEditor>(saves)), std::nullopt);

    setenv("ANSWER", "1", 1);
    ws->save(i, quorlin::Destination::Chosen);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0], root / "song.track");
    EXPECT_EQ(ws->status, "Saved song.track");

    std::ofstream(root / "song.track") << "# Songs\n";
    ws->save(i, quorlin::Destination::Chosen);
    EXPECT_EQ(saves.size(), 1u) << "replaced a file the user never confirmed";
    setenv("ANSWER", "0", 1);
    ws->save(i, quorlin::Destination::Chosen);
    EXPECT_EQ(saves.size(), 2u);
}

// An editor whose workspace save fails and that later saves the same file on its own (the
// Header Editor's "Overwrite the file").
class SelfSavingEditor final : public quorlin::tool::Editor {
  public:
    void open(const fs::path&, pellock::store::DocumentStore&) override {}
    bool save(const fs::path&, pellock::store::DocumentStore&) override { return false; }
    std::optional<fs::path> save_path() const override { return fs::path("/p/player.stats"); }
    std::optional<std::pair<fs::path, bool>> take_own_save() override { return std::exchange(own, std::nullopt); }
    std::optional<quorlin::files::Open> panel_ui(std::size_t, gui::Ui&) override { return std::nullopt; }
    std::optional<std::pair<fs::path, bool>> own;
};

TEST_F(WorkspaceTest, the_status_describes_the_latest_save_also_one_a_tool_made_itself) {
    auto editor = std::make_unique<SelfSavingEditor>();
    SelfSavingEditor& self = *editor;
    std::size_t i = ws->add_tool_to(quorlin::tool::Tool("Header Editor", std::move(editor)), std::nullopt);
    ws->save(i, quorlin::Destination::Current);
    EXPECT_EQ(ws->status, "Could not save player.stats");
    ws->note_own_saves();
    EXPECT_EQ(ws->status, "Could not save player.stats") << "no save happened since";
    self.own = std::pair{fs::path("/p/player.stats"), true};
    ws->note_own_saves();
    EXPECT_EQ(ws->status, "Saved player.stats");
}

// Kind and content of a file to the tool that opens it.
TEST_F(WorkspaceTest, files_reach_the_tool_that_can_edit_them_by_name_and_content) {
    using std::string_literals::operator""s;
    const std::string png_signature = "\x89PNG\r\n\x1a\n"s;
    auto chunk = [](std::string type, std::string data) {
        std::string out;
        for (int shift : {24, 16, 8, 0}) out += static_cast<char>((data.size() >> shift) & 0xFF);
        return out + type + data + "\0\0\0\0"s;
    };
    const std::string drawing = "# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw M a L b\n"
                                "# Strokes\n## p\npressures 1 1\naverage 1\npasses 1\n";
    const std::string shape = "# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw M a L b Z\n"
                              "# Animations\n## idle\n### 0\nduration 1\n";
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string_view> want;
    };
    const Case cases[] = {
        {"drawing.shapes", drawing, "Draw"},
        {"shape.shapes", shape, "Shape"},
        {"points.shapes", "# Points\na 1 2\n", "Shape"}, // no strokes: the Draw tool would drop the points
        {"SHAPE.SHAPES", shape, "Shape"},
        {"empty.shapes", "", "Draw"},
        {"notes.shapes", "# Notes\nhello\n", "Draw"},
        {"broken.shapes", "stray line\n", "Draw"},
        {"binary.shapes", "\xff\xfe\x00"s, "Draw"},
        {"card.png", png_signature + chunk("IHDR", "x") + chunk("chEd", "@import body.mesh\n"), "Character"},
        {"plain.png", png_signature + chunk("IHDR", "x"), "Image"},
        {"truncated.png", png_signature + "\0\0\1\0chEd"s, "Image"},
        {"card.PNG", png_signature + chunk("chEd", "x"), "Image"}, // the card reader takes only .png
        {"hero.mesh", "# Meta\n", "Scene"}, // a recipe is a scene file by content too
        {"photo.tif", "", "Viewer"},
        {"photo.WEBP", "", "Viewer"},
        {"sprite.dwv", "", "Image"},
        {"song.TRACK", "", "Song"},
        {"archive.GZ", "", std::nullopt},
    };
    for (const Case& c : cases) {
        std::ofstream(root / c.name, std::ios::binary) << c.content;
        EXPECT_EQ(quorlin::tool::Tool::kind_for_file(root / c.name), c.want) << c.name;
    }
    EXPECT_EQ(quorlin::tool::Tool::kind_for_file(root / "missing.shapes"), "Draw");
    ws->route({root / "shape.shapes", std::nullopt, false}, nullptr);
    EXPECT_EQ(ws->tools.back().kind_name(), "Shape");
}

} // namespace
