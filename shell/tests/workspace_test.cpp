#include "base/files.h"
#include "documents/store.h"
#include "documents/tests/note.h"
#include "documents/write_atomic.h"
#include "documents/written.h"
#include "panels/arborel/hierarchy.h"
#include "panels/dock/adapter.h"
#include "platform/gui/testing.h"
#include "platform/gui/text_field.h"
#include "platform/gui/typing.h"
#include "platform/tiles/ui.h"
#include "shell/shortcut_table.h"
#include "shell/workspace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include "platform/gui/toolkit_stdlib.h"
#include <thread>

namespace {

namespace fs = std::filesystem;
using quorlin::Pane;
using Pending = quorlin::Workspace::Pending;
using editor_panels::confirm::UnsavedChoice;

// The contract's answers of a tool holding one document that never changes, saves nothing and has
// no status, and no session (its file is looked for on disk); each fake below overrides what its
// test is about.
struct FakeEditor : quorlin::tool::DocumentTool {
    void open(const fs::path&, pellock::store::DocumentStore&) override {}
    void reload(const fs::path& path, pellock::store::DocumentStore& store) override { open(path, store); }
    bool save(const fs::path&, pellock::store::DocumentStore&) override { return false; }
    std::optional<fs::path> save_path() const override { return std::nullopt; }
    bool take_save_as_request() override { return false; }
    std::optional<fs::path> save_as_start() const override { return std::nullopt; }
    bool is_modified() const override { return false; }
    std::vector<quorlin::tool::Unsaved> unsaved() const override { return quorlin::tool::shown_unsaved(*this); }
    std::optional<std::string> status_line() const override { return std::nullopt; }
    void drop_status() override {}
    quorlin::tool::ShownDocument shown() const override { return {save_path(), std::nullopt, 0}; }

  protected:
    void draw(std::size_t, gui::Ui&) override {}
    std::optional<quorlin::files::Open> take_open_request() override { return std::nullopt; }
};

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
    // The save dialog, answering the path in $ANSWER (cancelled without one); each call's
    // arguments are added, one a line, to the file it returns.
    fs::path stub_save_dialog() {
        fs::create_directories(root / "bin");
        const fs::path log = root / "asked";
        std::ofstream(root / "bin" / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << log.string()
                                                << "\n[ -n \"$ANSWER\" ] && echo \"$ANSWER\"\n[ -n \"$ANSWER\" ]\n";
        fs::permissions(root / "bin" / "zenity", fs::perms::owner_all);
        const std::string path = (root / "bin").string() + ":" + std::getenv("PATH");
        setenv("PATH", path.c_str(), 1);
        return log;
    }
    static std::vector<std::string> lines_of(const fs::path& file) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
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
    EXPECT_EQ(group_of(layout.dock, {1, 1}).size(), 5u);
    EXPECT_EQ(group_of(layout.dock, {8, 0}).size(), 7u);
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

TEST_F(WorkspaceTest, default_tools_get_their_editors_on_first_use_or_the_slow_ones_one_per_call_in_order) {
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
    // Song (8) and Sound (9) open an audio device; the others wait for their first use.
    EXPECT_EQ(made, (std::vector<std::size_t>{8, 9}));
    for (std::size_t i = 0; i < tools.size(); ++i)
        EXPECT_EQ(tools[i].built(), i == 4 || i == 8 || i == 9) << tools[i].kind_name();
}

TEST_F(WorkspaceTest, a_new_scene_tool_lands_in_the_main_group_as_a_group_of_three_with_the_viewport_active) {
    auto t = quorlin::tool::Tool::spawn("Scene", nullptr, gpu::TextureFormat::Rgba8Unorm, std::nullopt,
                                        *ws->store);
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
    auto t = quorlin::tool::Tool::spawn("Build", nullptr, gpu::TextureFormat::Rgba8Unorm, root / "game",
                                        *ws->store);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->editor().project_side()->project_folder(), root / "game");
}

TEST_F(WorkspaceTest, without_the_default_group_a_tool_skips_one_tools_own_groups) {
    ws->dock.tree.tiles.remove(ws->default_group);
    ws->default_group = tiles::TileId{999999};
    auto t =
        quorlin::tool::Tool::spawn("Text", nullptr, gpu::TextureFormat::Rgba8Unorm, std::nullopt, *ws->store);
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

// An editor that records what it was asked to open, holding unsaved edits when told to.
class Recording final : public FakeEditor {
  public:
    Recording(std::vector<fs::path>& opened, bool beside) : opened_(opened), beside_(beside) {}
    void open(const fs::path& path, pellock::store::DocumentStore&) override {
        opened_.push_back(path);
        shown = path;
    }
    std::optional<fs::path> save_path() const override { return shown; }
    bool is_modified() const override { return modified; }
    bool opens_beside() const override { return beside_; }
    std::optional<fs::path> shown;
    bool modified = false;

  private:
    std::vector<fs::path>& opened_;
    bool beside_;
};

TEST_F(WorkspaceTest, opening_another_file_over_unsaved_edits_waits_for_the_question) {
    struct Case {
        const char* what;
        bool beside;
        bool modified;
        const char* second;
        bool asks;
        bool reopens;
    };
    const Case cases[] = {
        {"clean: opens", false, false, "b.mesh", false, true},
        {"modified, another file: asks", false, true, "b.mesh", true, false},
        {"modified, the same file: shown as it is", false, true, "a.mesh", false, false},
        {"tabs of its own: opens beside", true, true, "b.mesh", false, true},
    };
    for (const auto& c : cases) {
        std::vector<fs::path> opened;
        auto editor = std::make_unique<Recording>(opened, c.beside);
        Recording& recording = *editor;
        ws->tools[1] = quorlin::tool::Tool(quorlin::tool::Kind::Scene, std::move(editor));
        ws->pending = Pending::None;
        ws->pending_open.reset();
        ws->route({root / "a.mesh", std::nullopt, false}, nullptr);
        recording.modified = c.modified;
        ws->route({root / c.second, std::nullopt, false}, nullptr);
        EXPECT_EQ(opened.size(), c.reopens ? 2u : 1u) << c.what;
        EXPECT_EQ(ws->pending, c.asks ? Pending::Open : Pending::None) << c.what;
        if (c.asks) {
            ASSERT_TRUE(ws->pending_open) << c.what;
            EXPECT_EQ(ws->pending_open->first.path, root / c.second);
            EXPECT_EQ(ws->pending_open->second, 1u);
            // A request while the question is up leaves the one being answered.
            ws->route({root / "c.mesh", std::nullopt, false}, nullptr);
            EXPECT_EQ(ws->pending_open->first.path, root / c.second);
        }
        EXPECT_EQ(ws->tools.size(), 13u) << c.what;
    }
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
class RecordingEditor final : public FakeEditor {
  public:
    explicit RecordingEditor(std::vector<fs::path>& saves) : saves_(saves) {}
    void open(const fs::path&, pellock::store::DocumentStore&) override {}
    bool save(const fs::path& path, pellock::store::DocumentStore&) override {
        saves_.push_back(path);
        return true;
    }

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
    std::size_t i = ws->add_tool_to(
        quorlin::tool::Tool(quorlin::tool::Kind::Song, std::make_unique<RecordingEditor>(saves)),
        std::nullopt);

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

// An editor whose document is staged in the temporary folder (a character card's recipe).
class StagedEditor final : public FakeEditor {
  public:
    explicit StagedEditor(fs::path start) : start_(std::move(start)) {}
    void open(const fs::path&, pellock::store::DocumentStore&) override {}
    bool save(const fs::path&, pellock::store::DocumentStore&) override { return true; }
    std::optional<fs::path> save_path() const override {
        return fs::path("/tmp/staged/character_editor_card.mesh");
    }
    std::optional<fs::path> save_as_start() const override { return start_; }

  private:
    fs::path start_;
};

TEST_F(WorkspaceTest, save_as_starts_where_the_editor_says_its_document_came_from) {
    // A stand-in dialog that writes down how it was asked and is cancelled.
    fs::create_directories(root / "bin");
    const fs::path log = root / "zenity.log";
    {
        std::ofstream z(root / "bin" / "zenity");
        z << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " << log.string() << "\nexit 1\n";
    }
    fs::permissions(root / "bin" / "zenity", fs::perms::owner_all);
    std::string path = (root / "bin").string() + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    std::size_t i =
        ws->add_tool_to(quorlin::tool::Tool(quorlin::tool::Kind::Character,
                                            std::make_unique<StagedEditor>(root / "cards" / "hero.mesh")),
                        std::nullopt);
    ws->save(i, quorlin::Destination::Chosen);
    std::ifstream in(log);
    std::string line;
    std::vector<std::string> args;
    std::string asked;
    while (std::getline(in, line)) {
        args.push_back(line);
        asked += line + " ";
    }
    EXPECT_NE(std::ranges::find(args, "--filename=" + (root / "cards").string() + "/hero.mesh"), args.end())
        << asked;
}

// An editor whose modified document's file was removed: no place to save, but the file it had.
class RemovedEditor final : public FakeEditor {
  public:
    void open(const fs::path&, pellock::store::DocumentStore&) override {}
    bool is_modified() const override { return true; }
    std::optional<fs::path> save_as_start() const override { return fs::path("/project/story/intro.pk"); }
};

TEST(ToolEditor, a_removed_documents_close_question_names_its_file) {
    const auto unsaved = RemovedEditor().unsaved();
    ASSERT_EQ(unsaved.size(), 1u);
    EXPECT_EQ(unsaved[0].name, "intro.pk");
    EXPECT_EQ(unsaved[0].path, std::nullopt);
}

// An editor whose workspace save fails and that later saves the same file on its own (the
// Header Editor's "Overwrite the file").
class SelfSavingEditor final : public FakeEditor {
  public:
    void open(const fs::path&, pellock::store::DocumentStore&) override {}
    bool save(const fs::path&, pellock::store::DocumentStore&) override { return false; }
    std::optional<fs::path> save_path() const override { return fs::path("/p/player.stats"); }
    bool is_modified() const override { return modified; }
    std::optional<quorlin::tool::SaveReport> take_own_save() override { return std::exchange(own, std::nullopt); }
    std::optional<quorlin::tool::SaveReport> own;
    bool modified = true;
};

TEST_F(WorkspaceTest, the_status_describes_the_latest_save_also_one_a_tool_made_itself) {
    auto editor = std::make_unique<SelfSavingEditor>();
    SelfSavingEditor& self = *editor;
    std::size_t i = ws->add_tool_to(quorlin::tool::Tool(quorlin::tool::Kind::HeaderEditor, std::move(editor)),
                                    std::nullopt);
    ws->save(i, quorlin::Destination::Current);
    EXPECT_EQ(ws->status, "Could not save player.stats");
    ws->note_saves();
    EXPECT_EQ(ws->status, "Could not save player.stats") << "no save happened since";
    self.own = quorlin::tool::SaveReport{fs::path("/p/player.stats"), true};
    self.modified = false;
    ws->note_saves();
    EXPECT_EQ(ws->status, "Saved player.stats");
    ws->drop_stale_status();
    EXPECT_EQ(ws->status, "Saved player.stats") << "nothing happened to the document since";
    // The next edit of that document: "Saved" no longer describes it.
    self.modified = true;
    ws->drop_stale_status();
    EXPECT_FALSE(ws->status);

    // A failure is dropped once the document is saved some other way (reloaded, or written by the
    // tool without telling the workspace).
    ws->save(i, quorlin::Destination::Current);
    EXPECT_EQ(ws->status, "Could not save player.stats");
    ws->drop_stale_status();
    EXPECT_TRUE(ws->status);
    self.modified = false;
    ws->drop_stale_status();
    EXPECT_FALSE(ws->status);
}

// Kind and content of a file to the tool that opens it.
TEST_F(WorkspaceTest, files_reach_the_tool_that_can_edit_them_by_name_and_content) {
    using std::string_literals::operator""s;
    const std::string png_signature = "\x89PNG\r\n\x1a\n"s;
    auto chunk = [](std::string type, std::string data) {
        std::string out;
        for (int shift : {24, 16, 8, 0})
            out += static_cast<char>((data.size() >> shift) & 0xFF);
        return out + type + data + "\0\0\0\0"s;
    };
    const std::string drawing = "# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw M a L b\n"
                                "# Strokes\n## p\npressures 1 1\naverage 1\npasses 1\n";
    const std::string shape = "# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw M a L b Z\n"
                              "# Animations\n## idle\n### 0\nduration 1\n";
    // Past 64 KiB a shapes file is told by its lines alone, not read whole: the same answer for a
    // text that reads, a broken one goes to the Shape tool.
    std::string large_points = "# Points\n", large_paths = "# Paths\n", large_strokes = "# Strokes\n";
    for (int i = 0; i < 2000; ++i) {
        large_points += fmt::format("p{} 1 2\n", i);
        large_paths += fmt::format("## s{}\nfill red\ndraw M p{} L p{}\n", i, i, i);
        large_strokes += fmt::format("## s{}\npressures 1 1\naverage 1\npasses 1\n", i);
    }
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string_view> want;
    };
    const Case cases[] = {
        {"large_drawing.shapes", large_points + large_paths + large_strokes, "Draw"},
        {"large_shape.shapes", large_points + large_paths, "Shape"},
        {"large_broken.shapes", large_points + large_paths + "## q\nfill red\ndraw M nowhere\n", "Shape"},
        {"drawing.shapes", drawing, "Draw"},
        {"shape.shapes", shape, "Shape"},
        {"points.shapes", "# Points\na 1 2\n", "Shape"}, // no strokes: the Draw tool would drop the points
        {"SHAPE.SHAPES", shape, "Shape"},
        {"empty.shapes", "", "Draw"},
        // Around what decides it: the stroke data section, its name in other places, broken data.
        {"no_stroke_data.shapes", "# Points\na 1 2\nb 3 4\n# Paths\n## p\nfill red\ndraw M a L b\n", "Shape"},
        {"named_strokes.shapes", "# Points\na 1 2\nb 3 4\n# Paths\n## Strokes\nfill red\ndraw M a L b\n",
         "Shape"},
        {"broken_strokes.shapes", drawing + "## q\npressures x\n", "Shape"},
        {"strokes_only.shapes", "# Strokes\n## p\npressures 1 1\naverage 1\npasses 1\n", "Draw"},
        {"notes.shapes", "# Notes\nhello\n", "Draw"},
        {"broken.shapes", "stray line\n", "Draw"},
        {"binary.shapes", "\xff\xfe\x00"s, "Draw"},
        {"card.png", png_signature + chunk("IHDR", "x") + chunk("chEd", "@import body.mesh\n"), "Character"},
        {"plain.png", png_signature + chunk("IHDR", "x"), "Image"},
        {"truncated.png", png_signature + "\0\0\1\0chEd"s, "Image"},
        {"card.PNG", png_signature + chunk("chEd", "x"), "Image"}, // the card reader takes only .png
        {"hero.mesh", "# Meta\n", "Scene"},                        // a recipe is a scene file by content too
        {"photo.tif", "", "Viewer"},
        {"photo.WEBP", "", "Viewer"},
        {"sprite.dwv", "", "Image"},
        {"song.TRACK", "", "Song"},
        {"archive.GZ", "", std::nullopt},
    };
    for (const Case& c : cases) {
        std::ofstream(root / c.name, std::ios::binary) << c.content;
        EXPECT_EQ(quorlin::tool::Tool::kind_for_file(root / c.name).transform(quorlin::tool::name_of), c.want)
            << c.name;
    }
    EXPECT_EQ(quorlin::tool::Tool::kind_for_file(root / "missing.shapes"), quorlin::tool::Kind::Draw);
    ws->route({root / "shape.shapes", std::nullopt, false}, nullptr);
    EXPECT_EQ(ws->tools.back().kind_name(), "Shape");
    EXPECT_EQ(ws->keys.pane(), (Pane{ws->tools.size() - 1, 0})) << "an opened tool's pane takes the keys";
}

// A picture opens in the Image tool, or in the Viewer when the request names it (Files' "Open in").
TEST_F(WorkspaceTest, an_open_request_may_name_the_tool_it_opens_in) {
    const fs::path picture = root / "red.png";
    std::ofstream(picture, std::ios::binary) << "\x89PNG\r\n\x1a\n";
    quorlin::files::Open open{picture, std::nullopt};
    open.tool = "Viewer";
    ws->route(open, nullptr);
    ASSERT_EQ(ws->tools.back().kind_name(), "Viewer");
    EXPECT_EQ(ws->tools.back().save_path(), picture);
}

// Stands in for a tool's panel: acts on (and takes) every key it is shown, and tells whether ImGui
// showed it keys or typing too. The "Files" one is a real tree with its first row selected.
struct KeyProbe final : FakeEditor {
    struct Row final : arborel::Node {
        std::string label;
        std::string_view name() const override { return label; }
        std::size_t child_count() const override { return 0; }
        const Node& child(std::size_t) const override { return *this; }
        bool accepts_children() const override { return false; }
    };
    KeyProbe(std::string name, std::vector<std::string>& log, bool tree)
        : name(std::move(name)), log(log), tree(tree) {
        for (const char* label : {"Cargo.toml", "assets", "src"}) {
            Row row;
            row.label = label;
            rows.push_back(row);
        }
        selection.select(std::vector<std::size_t>{0});
    }
    void open(const fs::path&, pellock::store::DocumentStore&) override {}
    bool is_modified() const override { return false; }
    void draw(std::size_t, gui::Ui& ui) override {
        rect = ui.rect();
        if (field) {
            ImGui::InputText("##probe-field", &field_text);
            field_rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        }
        const ImGuiIO& io = ImGui::GetIO();
        bool imgui_saw = io.InputQueueCharacters.Size > 0;
        for (float held : io.KeysDownDuration)
            imgui_saw = imgui_saw || held == 0.0f;
        if (tree) {
            arborel::Hierarchy h;
            h.id = ImGuiID(4242);
            h.selection = &selection;
            h.multi_select = true;
            const bool had = !selection.selected_paths().empty();
            for (const auto& change : h.show(ui, rows))
                if (std::holds_alternative<arborel::change::Remove>(change)) log.push_back(name + " Delete");
            if (had && selection.selected_paths().empty()) log.push_back(name + " Escape");
            if (selection.selected_paths().size() == rows.size()) log.push_back(name + " SelectAll");
            if (auto r = arborel::row_rect(ui.context(), ImGuiID(4242), std::vector<std::size_t>{0}))
                first_row = *r;
            return;
        }
        typed += ui.input().text();
        const std::vector<gui::Event> events(ui.input().events().begin(), ui.input().events().end());
        for (const gui::Event& e : events) {
            const auto* k = std::get_if<gui::KeyEvent>(&e);
            if (!k || !k->pressed) continue;
            log.push_back(name + (k->logical == gui::Key::Escape ? " Escape" : " key"));
            if (consumes_keys) (void)ui.input().consume(*k);
        }
        if (imgui_saw && events.empty()) log.push_back(name + " imgui");
    }
    std::string name;
    std::vector<std::string>& log;
    bool tree;
    std::vector<Row> rows;
    arborel::Selection selection;
    gui::Rect rect, first_row;
    std::string typed;
    // Whether a press it saw is taken, as a command's is: a taken press types nothing.
    bool consumes_keys = true;
    // A text field at the top of the panel.
    bool field = false;
    std::string field_text;
    gui::Rect field_rect;
};

// (last press, pointer position, key) to the pane that acts, and only once: the pane last pressed,
// except that the Scene's panes take the keys while the pointer is over them and a text field
// typing keeps them; nothing while a question holds the keyboard.
TEST(KeyFocus, the_keys_go_to_one_pane_by_press_pointer_and_typing) {
    enum Where { FilesRow, SceneView, SongView, SongField, BraidlineView, BraidlineTab, Nowhere };
    struct Case {
        const char* what;
        Where press, pointer;
        gui::Key key;
        gui::Modifiers mods;
        std::vector<std::string> acted;
        std::optional<std::size_t> saved = std::nullopt;
    };
    const gui::Modifiers none{}, ctrl{.ctrl = true};
    const Case cases[] = {
        {"the tree keeps its keys with the pointer away",
         FilesRow,
         SongView,
         gui::Key::Delete,
         none,
         {"Files Delete"}},
        {"a press elsewhere takes them from the tree",
         SceneView,
         FilesRow,
         gui::Key::Delete,
         none,
         {"Scene key"}},
        {"Escape acts once", SceneView, SceneView, gui::Key::Escape, none, {"Scene Escape"}},
        {"Escape in the tree clears it alone", FilesRow, SongView, gui::Key::Escape, none, {"Files Escape"}},
        {"Ctrl+A is the Song's", SongView, BraidlineView, gui::Key::A, ctrl, {"Song key"}},
        {"Ctrl+A never selects the tree's rows from Braidline",
         BraidlineView,
         FilesRow,
         gui::Key::A,
         ctrl,
         {"Braidline key"}},
        {"a press on a tab gives its pane the keys",
         BraidlineTab,
         FilesRow,
         gui::Key::H,
         ctrl,
         {"Braidline key"}},
        {"a press outside every pane keeps them", Nowhere, FilesRow, gui::Key::H, ctrl, {"Braidline key"}},
        {"the Scene takes them under the pointer, whatever was pressed", SongView, SceneView, gui::Key::Num3, none,
         {"Scene key"}},
        {"and from a tree", FilesRow, SceneView, gui::Key::Delete, none, {"Scene key"}},
        {"the Scene last pressed keeps them away from its panes", SceneView, BraidlineView, gui::Key::L, ctrl,
         {"Scene key"}},
        {"a typing field keeps them under the Scene's pointer", SongField, SceneView, gui::Key::K, none,
         {"Song key"}},
        {"a command key with the pointer on a tab strip goes to that strip's tool", SongView, BraidlineTab,
         gui::Key::Z, ctrl, {"Braidline key"}},
        {"also on the free end of the strip", SongView, Nowhere, gui::Key::Y, ctrl, {"Scene key"}},
        {"a plain key there stays with the pane pressed", SongView, BraidlineTab, gui::Key::K, none, {"Song key"}},
        {"and so does Ctrl+S", SongView, BraidlineTab, gui::Key::S, ctrl, {}, 2},
        {"Ctrl+S saves the pane last pressed", SongView, BraidlineView, gui::Key::S, ctrl, {}, 2},
        {"also with the pointer over the Scene", SongView, SceneView, gui::Key::S, ctrl, {}, 2},
        {"but not from a pane without documents", FilesRow, BraidlineView, gui::Key::S, ctrl, {}},
    };

    gui::testing::Harness harness;
    harness.set_display_size({1200, 600});
    std::vector<std::string> log;
    std::vector<quorlin::tool::Tool> tools;
    std::vector<KeyProbe*> probes;
    for (const char* kind : {"Files", "Scene", "Song", "Braidline"}) {
        auto probe = std::make_unique<KeyProbe>(kind, log, std::string_view(kind) == "Files");
        probes.push_back(probe.get());
        tools.emplace_back(*quorlin::tool::kind_named(kind), std::move(probe));
    }
    probes[2]->field = true;
    tiles::Tiles<Pane> t;
    std::vector<tiles::TileId> groups;
    for (std::size_t i = 0; i < tools.size(); ++i)
        groups.push_back(quorlin::tab_group(t, {{i, 0}}));
    auto root = t.insert_horizontal_tile(groups);
    quorlin::Dock dock = quorlin::Dock::from_tree(tiles::Tree<Pane>("keys-tree", std::move(t), root));
    quorlin::KeyFocus keys;
    std::optional<std::pair<std::size_t, quorlin::Destination>> saved;
    bool asking = false;
    auto follows_pointer = [&](const Pane& p) {
        return quorlin::tool::keys_follow_pointer(tools[p.tool].kind(), p.panel);
    };
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            harness.frame([&](gui::Ui& ui) {
                keys.begin(ui, follows_pointer);
                if (asking) keys.withhold();
                quorlin::Draw draw(tools, keys, editor_panels::accent::Base::Dark, 1.0f);
                draw.take_save_shortcut(ui.input());
                editor_panels::dock::Adapter<Pane> adapter(draw, dock);
                tiles::ui(dock.tree, adapter, ui);
                keys.end();
                if (draw.save_request) saved = draw.save_request;
            });
        }
    };
    frames(3);
    auto point = [&](Where w) -> ImVec2 {
        switch (w) {
        case FilesRow:
            return probes[0]->first_row.center();
        case SceneView:
            return probes[1]->rect.center();
        case SongView:
            return probes[2]->rect.center();
        case SongField:
            return probes[2]->field_rect.center();
        case BraidlineView:
            return probes[3]->rect.center();
        case BraidlineTab:
            return {probes[3]->rect.min.x + 24, probes[3]->rect.min.y - 10};
        case Nowhere:
            break;
        }
        return {probes[1]->rect.center().x, probes[1]->rect.min.y - 10}; // a tab bar's free middle
    };
    // Before any press the pane under the pointer has them.
    harness.pointer_move(point(SongView));
    frames(2);
    harness.key_tap(gui::Key::K);
    frames(3);
    EXPECT_EQ(log, std::vector<std::string>{"Song key"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (KeyProbe* p : probes)
            p->selection.select(std::vector<std::size_t>{0});
        harness.click(point(c.press));
        frames(3);
        harness.pointer_move(point(c.pointer));
        frames(2);
        log.clear();
        saved.reset();
        harness.key_down(c.key, c.mods);
        frames(2);
        harness.key_up(c.key); // the modifiers let go with it
        frames(2);
        EXPECT_EQ(log, c.acted);
        EXPECT_EQ(saved ? std::optional(saved->first) : std::nullopt, c.saved);
    }
    EXPECT_EQ(keys.pane(), (Pane{0, 0}));

    // A field confirmed with Enter gives the keys back: over the Scene, the Scene's again.
    harness.click(point(SongField));
    frames(3);
    harness.pointer_move(point(SceneView));
    frames(2);
    harness.text("ab");
    frames(2);
    harness.key_tap(gui::Key::Enter);
    frames(4);
    EXPECT_EQ(probes[2]->field_text, "ab");
    log.clear();
    harness.key_tap(gui::Key::Num2);
    frames(3);
    EXPECT_EQ(log, std::vector<std::string>{"Scene key"});

    // While the workspace asks, Escape and Ctrl+S reach no pane; the keys come back after.
    harness.click(point(SceneView));
    frames(3);
    asking = true;
    log.clear();
    saved.reset();
    for (auto [key, mods] : {std::pair{gui::Key::Escape, none}, std::pair{gui::Key::S, ctrl}}) {
        harness.key_down(key, mods);
        frames(2);
        harness.key_up(key, mods);
        frames(2);
    }
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_FALSE(saved);
    asking = false;
    harness.key_tap(gui::Key::Escape);
    frames(3);
    EXPECT_EQ(log, std::vector<std::string>{"Scene Escape"});
}

// The window's close button or a control command asks while the keys typed just before are still
// queued, handed out a few per frame: they reach the pane they were typed into, and the question
// takes only the keys that came after it.
TEST_F(WorkspaceTest, a_question_asked_from_outside_the_frames_lets_the_keys_typed_before_it_through) {
    gui::testing::Harness harness;
    std::vector<std::string> log;
    std::vector<quorlin::tool::Tool> tools;
    auto owned = std::make_unique<KeyProbe>("Text", log, false);
    KeyProbe* text = owned.get();
    // A text pane types the keys it hears, as a field does, rather than taking them as commands.
    text->consumes_keys = false;
    tools.emplace_back(quorlin::tool::Kind::Text, std::move(owned));
    tiles::Tiles<Pane> t;
    auto root = quorlin::tab_group(t, {{0, 0}});
    quorlin::Dock dock = quorlin::Dock::from_tree(tiles::Tree<Pane>("ask-tree", std::move(t), root));
    std::vector<bool> asked;
    bool cancelled = false;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const std::uint64_t fed = harness.adapter().fed();
            harness.frame([&](gui::Ui& ui) {
                ws->keys.begin(ui, [](const Pane&) { return false; });
                const bool asking = ws->asking(fed);
                asked.push_back(asking);
                if (asking) ws->keys.withhold();
                quorlin::Draw draw(tools, ws->keys, editor_panels::accent::Base::Dark, 1.0f);
                editor_panels::dock::Adapter<Pane> adapter(draw, dock);
                tiles::ui(dock.tree, adapter, ui);
                ws->keys.end();
                if (asking && ui.input().key_pressed(gui::Key::Escape)) {
                    cancelled = true;
                    ws->pending = Pending::None;
                }
            });
        }
    };
    frames(3);
    harness.click(text->rect.center());
    frames(3);
    for (auto [key, typed] : {std::pair{gui::Key::K, "K"}, std::pair{gui::Key::E, "e"}, std::pair{gui::Key::P, "p"},
                              std::pair{gui::Key::T, "t"}}) {
        harness.key_down(key);
        harness.text(typed);
        harness.key_up(key);
    }
    for (Pending what : {Pending::Close, Pending::Layout}) {
        SCOPED_TRACE(static_cast<int>(what));
        log.clear();
        text->typed.clear();
        asked.clear();
        cancelled = false;
        if (what == Pending::Layout) {
            for (auto [key, typed] : {std::pair{gui::Key::E, "e"}, std::pair{gui::Key::D, "d"}}) {
                harness.key_down(key);
                harness.text(typed);
                harness.key_up(key);
            }
        }
        ws->ask_after_input(what, harness.adapter().mark());
        frames(1);
        EXPECT_FALSE(asked.back()) << "asked before the keys typed ahead of it were handed out";
        harness.key_tap(gui::Key::Escape);
        frames(14);
        EXPECT_EQ(text->typed, what == Pending::Close ? "Kept" : "ed");
        EXPECT_EQ(log, std::vector<std::string>(what == Pending::Close ? 4 : 2, "Text key"));
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(ws->pending, Pending::None);
    }
    // A request made in a frame is asked from the next one on: the keys after it answer.
    ws->ask_after_input(Pending::Close, 0);
    asked.clear();
    log.clear();
    text->typed.clear();
    harness.key_tap(gui::Key::D);
    frames(2);
    EXPECT_EQ(asked, (std::vector<bool>{true, true}));
    EXPECT_TRUE(text->typed.empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(WorkspaceTest, a_played_project_shows_what_it_printed_and_how_it_ended_in_the_play_output) {
    // A game whose build fails: cargo's reason goes to standard error, after a line on standard output.
    const fs::path game = root / "game.sh";
    std::ofstream(game) << "#!/bin/sh\necho building\necho 'error: could not compile' >&2\nexit 1\n";
    fs::permissions(game, fs::perms::owner_all);
    struct Case {
        std::string run;
        std::vector<std::string> lines;
        std::string status;
    };
    for (const Case& c :
         {Case{"true", {"\u2192 true", "\u2192 Exited with exit status: 0"}, "The project ended"},
          Case{game.string(),
               {"\u2192 " + game.string(), "building", "error: could not compile",
                "\u2192 Exited with exit status: 1"},
               "The project stopped: exit status: 1"}}) {
        SCOPED_TRACE(c.run);
        ws->status.reset();
        ws->play_output.clear();
        ws->project = quorlin::Project{root, c.run};
        ws->play(nullptr);
        ASSERT_EQ(ws->launched.size(), 1u);
        EXPECT_EQ(ws->status, "Started " + c.run);
        for (int i = 0; i < 500 && !ws->launched.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ws->watch_launched();
        }
        EXPECT_TRUE(ws->launched.empty());
        EXPECT_EQ(ws->status, c.status);
        EXPECT_EQ(ws->play_status, ws->status);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i + 1 < ws->play_output.line_count(); ++i)
            lines.emplace_back(ws->play_output.line(i));
        // The two streams reach the view in no fixed order between them.
        if (lines.size() == 4 && lines[1] != "building") std::swap(lines[1], lines[2]);
        EXPECT_EQ(lines, c.lines);
    }
    ws->project = quorlin::Project{root, std::string("/no/such/game")};
    ws->play(nullptr);
    EXPECT_TRUE(ws->launched.empty());
    EXPECT_TRUE(ws->status && ws->status->starts_with("failed to launch the project: ")) << ws->status.value_or("");
    EXPECT_EQ(ws->play_status, ws->status);
    EXPECT_TRUE(ws->play_output.ends_with(*ws->status + "\n"));
}

} // namespace

namespace {

TEST_F(WorkspaceTest, the_dock_sizes_the_user_set_are_kept_for_the_next_window_of_the_same_layout) {
    const auto defaults = quorlin::split_shares(ws->dock);
    ASSERT_FALSE(defaults.empty());
    // The first frame tidies the tree (bare panes get tab groups of their own), then the user
    // drags every split; the next window, not yet drawn, gets each split's own sizes.
    ws->dock.tree.simplify();
    auto sizes = defaults;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        for (std::size_t j = 0; j < sizes[i].size(); ++j) sizes[i][j] = static_cast<float>(i * 10 + j + 1);
    quorlin::apply_split_shares(ws->dock, sizes);
    ws->keep_dock_sizes();
    auto next = std::make_unique<quorlin::Workspace>(nullptr, gpu::TextureFormat::Rgba8Unorm,
                                                     quorlin::default_layout());
    EXPECT_EQ(quorlin::split_shares(next->dock), sizes);
    // Nor does that window write the kept sizes over before the user changes them.
    next->keep_dock_sizes();
    next.reset();
    next = std::make_unique<quorlin::Workspace>(nullptr, gpu::TextureFormat::Rgba8Unorm, quorlin::default_layout());
    EXPECT_EQ(quorlin::split_shares(next->dock), sizes);

    // Sizes kept for another arrangement of splits, or unreadable ones, leave the default.
    for (const char* text : {"split 0.5 0.5\n", "split 0.2 nan 0.8\nsplit 1\n", "not a split\n"}) {
        std::ofstream(root / "config" / "quorlin" / "layout.cfg") << text;
        next = std::make_unique<quorlin::Workspace>(nullptr, gpu::TextureFormat::Rgba8Unorm,
                                                    quorlin::default_layout());
        EXPECT_EQ(quorlin::split_shares(next->dock), defaults) << text;
    }
    EXPECT_EQ(quorlin::dock_sizes::parse("split 0.25 0.75\nsplit 1 -1\nsplit\nsplit 2 3 x\n"),
              (quorlin::dock_sizes::Shares{{0.25f, 0.75f}}));
}

// An editor with a status line of its own, as the Dialog tool's "Saved.".
class StatusEditor final : public FakeEditor {
  public:
    void open(const fs::path&, pellock::store::DocumentStore&) override {}
    bool is_modified() const override { return modified; }
    std::optional<std::string> status_line() const override { return status; }
    void drop_status() override { status.reset(); }
    bool modified = false;
    std::optional<std::string> status;
};

TEST_F(WorkspaceTest, a_tools_own_status_goes_with_the_first_edit_of_its_clean_document) {
    auto made = std::make_unique<StatusEditor>();
    StatusEditor& editor = *made;
    (void)ws->add_tool_to(quorlin::tool::Tool(quorlin::tool::Kind::Dialog, std::move(made)), std::nullopt);
    editor.status = "Saved.";
    ws->drop_stale_status();
    ws->drop_stale_status();
    EXPECT_EQ(editor.status, "Saved.") << "nothing changed";
    editor.modified = true; // typed into the saved document
    ws->drop_stale_status();
    EXPECT_FALSE(editor.status);

    // A status the edit itself brought stays; so does one of a document already modified.
    editor.modified = false;
    ws->drop_stale_status();
    editor.modified = true;
    editor.status = "Saved, but spokel reports: line 3";
    ws->drop_stale_status();
    EXPECT_TRUE(editor.status);
    ws->drop_stale_status();
    EXPECT_TRUE(editor.status);
}

} // namespace

namespace {

// Documents that say whether they hold unsaved changes and record what saved them.
struct FakeDocs final : FakeEditor {
    struct Doc {
        std::string name;
        bool modified = false;
        bool saves = true; // false: the save is refused (an outside change to answer)
    };
    std::vector<Doc> docs;
    std::vector<std::string>& written;
    FakeDocs(std::vector<Doc> docs, std::vector<std::string>& written)
        : docs(std::move(docs)), written(written) {}

    void open(const fs::path&, pellock::store::DocumentStore&) override {}
    bool is_modified() const override {
        return std::any_of(docs.begin(), docs.end(), [](const Doc& d) { return d.modified; });
    }
    // The shown document is the first; a save through it writes only that one.
    std::optional<fs::path> save_path() const override { return fs::path("/project") / docs.front().name; }
    bool save(const fs::path&, pellock::store::DocumentStore&) override {
        written.push_back(docs.front().name);
        docs.front().modified = false;
        return true;
    }
    std::vector<quorlin::tool::Unsaved> unsaved() const override {
        std::vector<quorlin::tool::Unsaved> out;
        for (const Doc& d : docs)
            if (d.modified) out.push_back({d.name, fs::path("/project") / d.name});
        return out;
    }
    quorlin::tool::SavedFiles save_unsaved(pellock::store::DocumentStore&) override {
        quorlin::tool::SavedFiles out;
        for (Doc& d : docs) {
            if (!d.modified) continue;
            if (d.saves) {
                written.push_back(d.name);
                d.modified = false;
            }
            out.emplace_back(fs::path("/project") / d.name, d.saves);
        }
        return out;
    }
};

// A tool of `kind` over a fake holding `docs`, whose saves are noted in `written`.
quorlin::tool::Tool fake_tool(quorlin::tool::Kind kind, std::vector<FakeDocs::Doc> docs,
                              std::vector<std::string>& written) {
    return {kind, std::make_unique<FakeDocs>(std::move(docs), written)};
}

// The window's close with two tools holding edits, one of them in a background tab: the question
// names every modified document, Save writes exactly those (never the clean live tab), and the
// window closes without asking again.
TEST_F(WorkspaceTest, the_close_question_names_and_saves_exactly_the_modified_documents_of_every_tool) {
    std::vector<std::string> written;
    ws->tools.clear();
    // The Text tool's live tab is the clean project.cfg; notes.txt, behind it, holds the edits.
    ws->tools.push_back(
        fake_tool(quorlin::tool::Kind::Text, {{"project.cfg", false}, {"notes.txt", true}}, written));
    ws->tools.push_back(
        fake_tool(quorlin::tool::Kind::Song, {{"second.track", false}, {"theme.track", true}}, written));
    ws->tools.push_back(fake_tool(quorlin::tool::Kind::Scene, {{"meadow.mesh", false}}, written));
    ws->ask_after_input(Pending::Close, 0);
    EXPECT_EQ(ws->pending_question(),
              "Save changes before closing?\nnotes.txt, theme.track have unsaved changes");
    ws->answer(UnsavedChoice::Save, nullptr);
    EXPECT_EQ(written, (std::vector<std::string>{"notes.txt", "theme.track"}));
    EXPECT_TRUE(ws->close_approved);
    EXPECT_FALSE(ws->is_modified());
    EXPECT_EQ(ws->status, "Saved notes.txt, theme.track");
}

// One file in several tools: each tab showing it names the other kinds that hold it with unsaved
// edits, each once, whatever spelling of the path they hold; a tool's own edits, a file held only in
// a tab not shown, a clean holder and a tool not made yet name nothing.

// Every tool kind, its panes beside another tool's pane that was pressed last: Ctrl+Z with the
// pointer on its tab strip goes to it, as in its view, and so does every key its command-key table names;
// a plain key the table does not name stays with the pane pressed. No chord of a table names two
// commands.
TEST(KeyFocus, every_tools_command_keys_act_from_its_tab_strip_as_over_its_view) {
    using quorlin::tool::Kind;
    const gui::Modifiers none{}, ctrl{.ctrl = true};
    for (int k = 0; k <= static_cast<int>(Kind::Git); ++k) {
        const Kind kind = static_cast<Kind>(k);
        const std::string name(quorlin::tool::name_of(kind));
        SCOPED_TRACE(name);
        const auto& table = quorlin::tool::command_keys(kind);
        for (std::size_t a = 0; a < table.size(); ++a)
            for (std::size_t b = a + 1; b < table.size(); ++b)
                EXPECT_FALSE(table[a].chord == table[b].chord && table[a].what != table[b].what)
                    << editor_panels::shortcuts::text_of(table[a].chord) << " is both " << table[a].what << " and "
                    << table[b].what;

        gui::testing::Harness harness;
        harness.set_display_size({1200, 600});
        std::vector<std::string> log;
        std::vector<quorlin::tool::Tool> tools;
        std::vector<KeyProbe*> probes;
        for (const auto& [probe_kind, probe_name] : {std::pair{Kind::Files, std::string("Other")}, std::pair{kind, name}}) {
            auto probe = std::make_unique<KeyProbe>(probe_name, log, false);
            probes.push_back(probe.get());
            tools.emplace_back(probe_kind, std::move(probe));
        }
        tiles::Tiles<Pane> t;
        std::vector<Pane> panes;
        for (std::size_t p = 0; p < quorlin::tool::panel_count(kind); ++p) panes.push_back({1, p});
        auto root = t.insert_horizontal_tile({quorlin::tab_group(t, {{0, 0}}), quorlin::tab_group(t, panes)});
        quorlin::Dock dock = quorlin::Dock::from_tree(tiles::Tree<Pane>("strip-tree", std::move(t), root));
        quorlin::KeyFocus keys;
        auto frames = [&](int n) {
            for (int i = 0; i < n; ++i) {
                harness.frame([&](gui::Ui& ui) {
                    keys.begin(
                        ui, [](const Pane&) { return false; },
                        [&](const Pane& p) { return Pane{p.tool, quorlin::tool::main_panel(tools[p.tool].kind())}; },
                        [&](const Pane& p, const gui::KeyEvent& press) {
                            return quorlin::tool::binds(tools[p.tool].kind(), press);
                        });
                    quorlin::Draw draw(tools, keys, editor_panels::accent::Base::Dark, 1.0f);
                    editor_panels::dock::Adapter<Pane> adapter(draw, dock);
                    tiles::ui(dock.tree, adapter, ui);
                    keys.end();
                });
            }
        };
        frames(3);
        const ImVec2 view = probes[1]->rect.center();
        const ImVec2 strip{probes[1]->rect.max.x - 20, probes[1]->rect.min.y - 10};
        auto acted = [&](ImVec2 at, gui::Key key, gui::Modifiers mods, std::size_t pressed = 0) {
            harness.click(probes[pressed]->rect.center());
            frames(3);
            harness.pointer_move(at);
            frames(2);
            log.clear();
            harness.key_down(key, mods);
            frames(2);
            harness.key_up(key);
            frames(2);
            // Who acted, once: the probe logs Escape by its name.
            std::vector<std::string> who;
            for (const std::string& line : log) who.push_back(line.substr(0, line.rfind(' ')));
            return who;
        };
        const std::vector<std::string> by_tool{name}, by_other{"Other"};
        EXPECT_EQ(acted(strip, gui::Key::Z, ctrl), by_tool) << "Ctrl+Z on the tab strip";
        EXPECT_EQ(acted(view, gui::Key::Z, ctrl, 1), by_tool) << "Ctrl+Z in the view";
        for (const auto& entry : table) {
            const auto& c = entry.chord;
            if (c.ctrl) continue;
            const gui::Modifiers mods{.shift = c.shift, .alt = c.alt};
            EXPECT_EQ(acted(strip, c.key, mods), by_tool)
                << editor_panels::shortcuts::text_of(c) << " (" << entry.what << ") on the tab strip";
        }
        EXPECT_EQ(acted(strip, gui::Key::K, none), by_other) << "a key the table does not name";
    }
}

TEST(AlsoModifiedIn, names_the_other_kinds_holding_the_shown_file_modified) {
    using quorlin::tool::Kind;
    std::vector<std::string> written;
    std::vector<quorlin::tool::Tool> tools;
    tools.push_back(fake_tool(Kind::Dialog, {{"story/intro.pk", false}}, written));
    // Shows notes.txt; the script is an edited tab behind it.
    tools.push_back(fake_tool(Kind::Text, {{"notes.txt", false}, {"story/intro.pk", true}}, written));
    tools.push_back(fake_tool(Kind::Text, {{"story/../story/intro.pk", true}}, written));
    tools.push_back(fake_tool(Kind::Braidline, {{"story/intro.pk", false}}, written));
    tools.emplace_back(Kind::Song, [] { return std::unique_ptr<quorlin::tool::Editor>(); });
    using Kinds = std::vector<std::string_view>;
    EXPECT_EQ(quorlin::tool::also_modified_in(tools, 0), Kinds{"Text"});
    EXPECT_EQ(quorlin::tool::also_modified_in(tools, 1), Kinds{});
    // The other Text tool's edits count; its own do not.
    EXPECT_EQ(quorlin::tool::also_modified_in(tools, 2), Kinds{"Text"});
    EXPECT_EQ(quorlin::tool::also_modified_in(tools, 4), Kinds{});
    EXPECT_FALSE(tools[4].built());
    EXPECT_EQ(quorlin::tool::marked_title("Dialog", tools, 3), "Dialog (also modified in Text)");
    EXPECT_EQ(quorlin::tool::marked_title("Text", tools, 1), "Text");
    static_cast<FakeDocs&>(tools[0].editor()).docs.front().modified = true;
    EXPECT_EQ(quorlin::tool::also_modified_in(tools, 3), (Kinds{"Dialog", "Text"}));
    static_cast<FakeDocs&>(tools[1].editor()).docs.back().modified = false;
    static_cast<FakeDocs&>(tools[2].editor()).docs.back().modified = false;
    EXPECT_EQ(quorlin::tool::also_modified_in(tools, 0), Kinds{});
}

// A tool's main tab names its file, with the mark while modified; its other tabs and its steady
// title (what the bar breaks its rows by) keep the kind's names whatever the file.
TEST(PanelTitle, the_main_tab_names_the_file_and_the_steady_title_the_kind) {
    using quorlin::tool::Kind;
    std::vector<std::string> written;
    struct Case {
        Kind kind;
        std::size_t panel;
        bool modified;
        std::string title, steady;
    };
    const auto icon = [](Kind k) { return std::string(quorlin::tool::icon_for(k)) + " "; };
    const Case cases[] = {
        {Kind::Dialog, 0, false, icon(Kind::Dialog) + "intro.pk", icon(Kind::Dialog) + "Dialog"},
        {Kind::Dialog, 0, true, "* " + icon(Kind::Dialog) + "intro.pk", icon(Kind::Dialog) + "Dialog"},
        {Kind::Character, 1, false, icon(Kind::Character) + "intro.pk", icon(Kind::Character) + "Character"},
        {Kind::Character, 0, true, "* " + icon(Kind::Character) + "Controls", icon(Kind::Character) + "Controls"},
    };
    for (const Case& c : cases) {
        auto tool = fake_tool(c.kind, {{"story/intro.pk", c.modified}}, written);
        EXPECT_EQ(tool.panel_title(c.panel), c.title) << c.title;
        EXPECT_EQ(tool.steady_title(c.panel), c.steady) << c.title;
    }
}

// Documents in tabs of the tool's own, one of which it reads again at the workspace's word.
struct FakeTabs final : FakeEditor {
    FakeDocs docs;
    std::vector<std::string> reloaded;
    FakeTabs(std::vector<FakeDocs::Doc> list, std::vector<std::string>& written) : docs(std::move(list), written) {}
    void open(const fs::path& path, pellock::store::DocumentStore& store) override { docs.open(path, store); }
    void reload(const fs::path& path, pellock::store::DocumentStore&) override {
        reloaded.push_back(path.filename());
        for (auto& d : docs.docs)
            if (d.name == path.filename()) d.modified = false;
    }
    bool opens_beside() const override { return true; }
    bool is_modified() const override { return docs.is_modified(); }
    std::optional<fs::path> save_path() const override { return docs.save_path(); }
    bool save(const fs::path& path, pellock::store::DocumentStore& store) override { return docs.save(path, store); }
    std::vector<quorlin::tool::Unsaved> unsaved() const override { return docs.unsaved(); }
    quorlin::tool::SavedFiles save_unsaved(pellock::store::DocumentStore& store) override {
        return docs.save_unsaved(store);
    }
};

// A tool's Reload of one of its tabs asks the workspace's question about that tab alone: Save
// writes only it, Discard writes nothing, and either way that tab alone is read again; a tab
// without edits is read again without a question.
TEST_F(WorkspaceTest, a_reload_in_a_tool_with_tabs_asks_about_that_tab_alone) {
    for (const UnsavedChoice choice : {UnsavedChoice::Save, UnsavedChoice::Discard}) {
        std::vector<std::string> written;
        ws->tools.clear();
        ws->tools.emplace_back(quorlin::tool::Kind::Song,
                               std::make_unique<FakeTabs>(
                                   std::vector<FakeDocs::Doc>{{"theme.track", true}, {"second.track", true},
                                                              {"third.track", false}},
                                   written));
        auto& tabs = static_cast<FakeTabs&>(ws->tools[0].editor());
        const quorlin::files::Open reload{"/project/theme.track", {}, false, true, true};
        ws->route(reload, nullptr);
        ASSERT_EQ(ws->pending, Pending::Open);
        EXPECT_EQ(ws->pending_question(), "Save changes before reloading?\ntheme.track has unsaved changes");
        EXPECT_TRUE(tabs.reloaded.empty());
        ws->answer(choice, nullptr);
        EXPECT_EQ(written, choice == UnsavedChoice::Save ? std::vector<std::string>{"theme.track"}
                                                         : std::vector<std::string>{});
        EXPECT_EQ(tabs.reloaded, std::vector<std::string>{"theme.track"});
        EXPECT_TRUE(ws->tools[0].is_modified()) << "second.track keeps its edits";

        ws->route({"/project/third.track", {}, false, true, true}, nullptr);
        EXPECT_EQ(ws->pending, Pending::None);
        EXPECT_EQ(tabs.reloaded, (std::vector<std::string>{"theme.track", "third.track"}));
    }
}

// A tool's own New over unsaved edits waits for the workspace's question about that tool: Cancel
// keeps the edits, Save writes them first, Discard starts anew without writing; over a clean
// document it starts at once.
TEST_F(WorkspaceTest, a_tools_new_over_edits_asks_the_workspaces_question) {
    struct FakeNew final : FakeEditor {
        bool modified = true;
        int started = 0, saved = 0;
        void open(const fs::path&, pellock::store::DocumentStore&) override {}
        bool is_modified() const override { return modified; }
        std::optional<fs::path> save_path() const override { return fs::path("/project/meadow.mesh"); }
        bool save(const fs::path&, pellock::store::DocumentStore&) override {
            ++saved;
            modified = false;
            return true;
        }
        void start_new() override {
            ++started;
            modified = false;
        }
        };
    ws->tools.clear();
    ws->tools.emplace_back(quorlin::tool::Kind::Scene, std::make_unique<FakeNew>());
    ws->tools.emplace_back(quorlin::tool::Kind::Dialog, std::make_unique<FakeNew>());
    auto& scene = static_cast<FakeNew&>(ws->tools[0].editor());
    ws->request_new(0);
    ASSERT_EQ(ws->pending, Pending::New);
    EXPECT_EQ(ws->pending_question(), "Save changes before starting anew?\nmeadow.mesh has unsaved changes");
    ws->answer(UnsavedChoice::Cancel, nullptr);
    EXPECT_EQ(scene.started, 0);
    EXPECT_TRUE(scene.modified);
    ws->request_new(0);
    ws->answer(UnsavedChoice::Save, nullptr);
    EXPECT_EQ(scene.saved, 1);
    EXPECT_EQ(scene.started, 1);
    scene.modified = true;
    ws->request_new(0);
    ws->answer(UnsavedChoice::Discard, nullptr);
    EXPECT_EQ(scene.saved, 1);
    EXPECT_EQ(scene.started, 2);
    EXPECT_TRUE(ws->tools[1].is_modified()) << "the other tool is not at stake";
    ws->request_new(0);
    EXPECT_EQ(ws->pending, Pending::None);
    EXPECT_EQ(scene.started, 3);
}

// One file held by two tools: the question says which tool each name is in.
TEST_F(WorkspaceTest, the_close_question_names_the_tool_where_a_file_name_repeats) {
    std::vector<std::string> written;
    ws->tools.clear();
    ws->tools.push_back(fake_tool(quorlin::tool::Kind::Mirrel, {{"knight.mirrel", true}}, written));
    ws->tools.push_back(fake_tool(quorlin::tool::Kind::Text, {{"knight.mirrel", true}, {"notes.txt", true}}, written));
    ws->ask_after_input(Pending::Close, 0);
    EXPECT_EQ(ws->pending_question(), "Save changes before closing?\nknight.mirrel in Mirrel, knight.mirrel in Text, "
                                      "notes.txt have unsaved changes");
    // One file in two tabs of one kind tells the tabs apart; an untitled document names its tool.
    ws->tools.clear();
    ws->tools.push_back(fake_tool(quorlin::tool::Kind::Text, {{"notes.txt", true}}, written));
    ws->tools.push_back(fake_tool(quorlin::tool::Kind::Text, {{"notes.txt", true}}, written));
    ws->tools.push_back(fake_tool(quorlin::tool::Kind::Draw, {{"Untitled", true}}, written));
    ws->ask_after_input(Pending::Close, 0);
    EXPECT_EQ(ws->pending_question(), "Save changes before closing?\nnotes.txt in Text, notes.txt in another Text "
                                      "tab, Untitled in Draw have unsaved changes");
}

// A document that cannot be saved (its file changed on disk unseen) stops the close instead of
// asking again in a loop; the others are saved, and its tool is shown.
TEST_F(WorkspaceTest, a_save_the_close_question_cannot_make_stops_the_close_without_asking_again) {
    std::vector<std::string> written;
    ws->tools.clear();
    ws->tools.push_back(
        fake_tool(quorlin::tool::Kind::Text, {{"notes.txt", true}, {"project.cfg", true, false}}, written));
    ws->ask_after_input(Pending::Close, 0);
    EXPECT_EQ(ws->pending_question(),
              "Save changes before closing?\nnotes.txt, project.cfg have unsaved changes");
    ws->answer(UnsavedChoice::Save, nullptr);
    EXPECT_EQ(written, std::vector<std::string>{"notes.txt"});
    EXPECT_FALSE(ws->close_approved);
    EXPECT_EQ(ws->pending, Pending::None);
    EXPECT_EQ(ws->status, "Could not save project.cfg");
    EXPECT_TRUE(ws->dock.contains(Pane{0, 0}));
}

// Closing the last tab of a modified tool waits for the question: Cancel keeps the tab and the
// edits, Discard drops the edits and closes the tab; an open that reaches the tool afterwards shows
// its tab again in the group it left.
TEST_F(WorkspaceTest, closing_the_tab_of_a_modified_tool_asks_and_a_later_open_shows_it_again) {
    std::vector<std::string> written;
    ws->tools.clear();
    ws->tools.push_back(fake_tool(quorlin::tool::Kind::Dialog, {{"intro.pk", true}}, written));
    tiles::Tiles<Pane> t;
    const auto other = t.insert_pane(Pane{5, 0});
    const auto group = t.insert_tab_tile({t.insert_pane(Pane{0, 0}), other});
    ws->dock = quorlin::Dock::from_tree(tiles::Tree<Pane>("close-tree", std::move(t), group));

    quorlin::KeyFocus keys;
    quorlin::Draw draw(ws->tools, keys, editor_panels::accent::Base::Dark, 1.0f);
    draw.layout = &ws->dock.tree.tiles;
    EXPECT_FALSE(draw.may_close(Pane{0, 0}));
    ASSERT_EQ(draw.close_request, (Pane{0, 0}));
    ws->pending_tab_close = draw.close_request;
    ws->ask_after_input(Pending::CloseTab, 0);
    EXPECT_EQ(ws->pending_question(), "Save changes before closing?\nintro.pk has unsaved changes");
    ws->answer(UnsavedChoice::Cancel, nullptr);
    EXPECT_TRUE(ws->dock.contains(Pane{0, 0}));
    EXPECT_TRUE(ws->tools[0].is_modified());

    ws->pending_tab_close = Pane{0, 0};
    ws->ask_after_input(Pending::CloseTab, 0);
    ws->answer(UnsavedChoice::Discard, nullptr);
    EXPECT_FALSE(ws->dock.contains(Pane{0, 0}));
    EXPECT_FALSE(ws->tools[0].is_modified());
    EXPECT_TRUE(written.empty());

    ws->route(quorlin::files::Open{root / "intro.pk", {}, false}, nullptr);
    EXPECT_TRUE(ws->dock.contains(Pane{0, 0}));
    EXPECT_EQ(group_of(ws->dock, Pane{0, 0}), (std::vector<Pane>{Pane{5, 0}, Pane{0, 0}}));
}

// A tool whose main pane was closed while another of its panes stayed: a file opened into it shows
// that pane again, as the active tab, so what was opened is seen.
TEST_F(WorkspaceTest, opening_into_a_tool_whose_main_pane_was_closed_shows_that_pane_again) {
    std::vector<std::string> written;
    ws->tools.clear();
    ws->tools.push_back(fake_tool(quorlin::tool::Kind::Image, {{"hero.png", false}}, written));
    tiles::Tiles<Pane> t;
    const auto group = t.insert_tab_tile({t.insert_pane(Pane{0, 0}), t.insert_pane(Pane{0, 3})});
    ws->dock = quorlin::Dock::from_tree(tiles::Tree<Pane>("main-closed", std::move(t), group));
    ws->dock.remove(Pane{0, 0});
    ASSERT_FALSE(ws->dock.contains(Pane{0, 0}));

    ws->route(quorlin::files::Open{root / "hero.png", {}, false}, nullptr);
    EXPECT_TRUE(ws->dock.contains(Pane{0, 0}));
    EXPECT_TRUE(ws->dock.contains(Pane{0, 3}));
    const auto& tiles = ws->dock.tree.tiles;
    const auto tile = tiles.find_pane(Pane{0, 0});
    ASSERT_TRUE(tile);
    const auto parent = tiles.parent_of(*tile);
    ASSERT_TRUE(parent && tiles.tabs(*parent));
    EXPECT_EQ(tiles.tabs(*parent)->active, *tile);
}

} // namespace

namespace {

// A document tool's editor over one file, in either way a document may take its file's removal:
// dropping the save path (keeping the file as where Save As starts) or keeping it.
struct RemovableEditor final : FakeEditor {
    RemovableEditor(fs::path path, bool keeps_path) : path(std::move(path)), keeps_path(keeps_path) {}
    fs::path path;
    bool keeps_path;
    std::vector<fs::path> saves;
    std::optional<fs::path> save_path() const override {
        if (!keeps_path && !fs::exists(path)) return std::nullopt;
        return path;
    }
    std::optional<fs::path> save_as_start() const override { return path; }
    bool save(const fs::path& to, pellock::store::DocumentStore&) override {
        saves.push_back(to);
        std::ofstream(to) << "saved\n";
        path = to;
        return true;
    }
};

// Every document tool, whatever its document does once another program deletes its file: the main
// tab and the tool's tab group keep the file's name with "(removed)", Ctrl+S asks where to save
// starting at the old file (and writes nothing when that is cancelled, the top bar unchanged), and
// the file saved there is the tab's name again.
TEST_F(WorkspaceTest, a_removed_files_tabs_keep_its_name_and_a_plain_save_asks_where_in_every_tool) {
    const fs::path log = stub_save_dialog();
    const auto asked = [&] { return lines_of(log); };
    using quorlin::tool::Kind;
    for (const auto& info : quorlin::tool::kinds) {
        if (!quorlin::tool::is_document_kind(info.kind)) continue;
        for (const bool keeps_path : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {}", quorlin::tool::name_of(info.kind), keeps_path ? "keeps" : "drops"));
            const fs::path file = root / "knight2.doc";
            std::ofstream(file) << "mine\n";
            fs::remove(log);
            unsetenv("ANSWER");
            auto made = std::make_unique<RemovableEditor>(file, keeps_path);
            RemovableEditor& editor = *made;
            const std::size_t i = ws->add_tool_to(quorlin::tool::Tool(info.kind, std::move(made)), std::nullopt);
            quorlin::tool::Tool& t = ws->tools[i];
            const std::size_t main = quorlin::tool::main_panel(info.kind);
            t.look_at_file(true);
            EXPECT_EQ(t.panel_title(main), fmt::format("{} knight2.doc", quorlin::tool::icon_for(info.kind)));

            fs::remove(file);
            t.look_at_file(true);
            EXPECT_EQ(t.panel_title(main), fmt::format("{} knight2.doc (removed)", quorlin::tool::icon_for(info.kind)));
            EXPECT_EQ(t.shown_name(), "knight2.doc (removed)");

            ws->status = "Saved other.pk";
            ws->save(i, quorlin::Destination::Current);
            const auto lines = asked();
            EXPECT_NE(std::find(lines.begin(), lines.end(), "--save"), lines.end()) << "Ctrl+S did not ask";
            EXPECT_NE(std::find(lines.begin(), lines.end(), "--filename=" + file.string()), lines.end());
            EXPECT_TRUE(editor.saves.empty()) << "a cancelled Save As wrote";
            EXPECT_FALSE(fs::exists(file)) << "the removed file was written back";
            EXPECT_EQ(ws->status, "Saved other.pk");
            EXPECT_EQ(t.shown_name(), "knight2.doc (removed)");

            setenv("ANSWER", (root / "knight3.doc").c_str(), 1);
            ws->save(i, quorlin::Destination::Current);
            EXPECT_EQ(editor.saves, std::vector<fs::path>{root / "knight3.doc"});
            EXPECT_EQ(ws->status, "Saved knight3.doc");
            EXPECT_EQ(t.shown_name(), "knight3.doc");
            fs::remove(root / "knight3.doc");
        }
    }
    unsetenv("ANSWER");
}

// A document tool over a real session bound to the window's store, as every tool on the base
// holds its document: the base learns the tab's name, the file's removal and the fields' document
// from the session alone. Its pane polls the session, as a tool's pane does each frame.
struct SessionTool final : quorlin::tool::DocumentTool {
    using Session = pellock::session::Session<pellock::testing::Note>;
    SessionTool(pellock::store::DocumentStore& store, const fs::path& path)
        : session(*Session::open(store, path, *base::read_file(path))) {}
    Session session;
    std::optional<quorlin::tool::SaveReport> own;
    std::uint64_t drawn_under = 0;
    void open(const fs::path&, pellock::store::DocumentStore&) override {}
    void reload(const fs::path&, pellock::store::DocumentStore&) override {}
    bool save(const fs::path& to, pellock::store::DocumentStore& store) override {
        return session.save_as(to, &store).has_value();
    }
    std::optional<fs::path> save_path() const override { return session.save_path(); }
    std::optional<fs::path> save_as_start() const override { return session.path(); }
    bool is_modified() const override { return session.is_modified(); }
    std::vector<quorlin::tool::Unsaved> unsaved() const override { return session.unsaved(); }
    quorlin::tool::ShownDocument shown() const override { return quorlin::tool::shown_of(session); }
    std::optional<std::string> status_line() const override { return std::nullopt; }
    void drop_status() override {}
    bool take_save_as_request() override { return false; }

  protected:
    void draw(std::size_t, gui::Ui&) override {
        (void)session.poll();
        drawn_under = gui::document_token();
    }
    std::optional<quorlin::files::Open> take_open_request() override { return std::nullopt; }
    std::optional<quorlin::tool::SaveReport> take_own_save() override { return std::exchange(own, std::nullopt); }
};

// Every document tool on the base: its main tab names the file its session shows, its fields are
// drawn over that document, and once the file is gone (trashed in the Files tool, which the store
// learns, or deleted by another program, which the session's watch learns) the tab keeps the name
// with "(removed)" without a look of its own at the disk, and Ctrl+S asks where to save, at the old
// file. Each kind of save then reaches the top bar.
TEST_F(WorkspaceTest, a_document_tools_name_removal_fields_and_saves_come_from_its_session) {
    const fs::path log = stub_save_dialog();
    const auto asked = [&] { return lines_of(log); };
    gui::testing::Harness harness;
    enum class Gone { Trashed, Deleted };
    for (const auto& info : quorlin::tool::kinds) {
        if (!quorlin::tool::is_document_kind(info.kind)) continue;
        for (const Gone gone : {Gone::Trashed, Gone::Deleted}) {
            SCOPED_TRACE(fmt::format("{}, {}", info.name, gone == Gone::Trashed ? "trashed" : "deleted"));
            const fs::path file = root / "knight2.doc";
            std::ofstream(file) << "mine\n";
            fs::remove(log);
            unsetenv("ANSWER");
            auto made = std::make_unique<SessionTool>(*ws->store, file);
            SessionTool& tool = *made;
            const std::size_t i = ws->add_tool_to(quorlin::tool::Tool(info.kind, std::move(made)), std::nullopt);
            quorlin::tool::Tool& t = ws->tools[i];
            const std::size_t main = quorlin::tool::main_panel(info.kind);
            const auto draw = [&] { harness.frame([&](gui::Ui& ui) { (void)t.panel_ui(main, ui); }); };
            draw();
            EXPECT_EQ(t.panel_title(main), fmt::format("{} knight2.doc", info.icon));
            EXPECT_NE(tool.drawn_under, 0u);
            EXPECT_EQ(tool.drawn_under, tool.session.serial()) << "its fields were drawn outside its document";

            fs::remove(file);
            if (gone == Gone::Trashed) {
                ws->store->removed(file);
            } else {
                for (int tries = 0; tries < 400 && !tool.session.removed(); ++tries) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    draw();
                }
            }
            // Modified too: only a save under a new name keeps it.
            EXPECT_EQ(t.panel_title(main), fmt::format("* {} knight2.doc (removed)", info.icon));

            ws->status = "Saved other.pk";
            ws->save(i, quorlin::Destination::Current);
            const auto lines = asked();
            EXPECT_NE(std::find(lines.begin(), lines.end(), "--save"), lines.end()) << "Ctrl+S did not ask";
            EXPECT_NE(std::find(lines.begin(), lines.end(), "--filename=" + file.string()), lines.end());
            EXPECT_FALSE(fs::exists(file)) << "the removed file was written back";
            EXPECT_EQ(ws->status, "Saved other.pk");
            EXPECT_EQ(t.shown_name(), "knight2.doc (removed)");

            setenv("ANSWER", (root / "knight3.doc").c_str(), 1);
            ws->save(i, quorlin::Destination::Current);
            EXPECT_EQ(base::read_file(root / "knight3.doc").value_or(""), "mine\n");
            EXPECT_EQ(ws->status, "Saved knight3.doc");
            EXPECT_EQ(t.shown_name(), "knight3.doc");
            draw();
            EXPECT_EQ(tool.drawn_under, tool.session.serial());

            // The tool's own button, failed and then written, says so as the workspace's Save does.
            tool.own = quorlin::tool::SaveReport{root / "knight3.doc", false};
            ws->note_written(pellock::take_written());
            EXPECT_EQ(ws->status, "Could not save knight3.doc");
            tool.own = quorlin::tool::SaveReport{root / "knight3.doc", true};
            ws->note_written(pellock::take_written());
            EXPECT_EQ(ws->status, "Saved knight3.doc");
            fs::remove(root / "knight3.doc");
        }
    }
    unsetenv("ANSWER");
}

} // namespace

namespace {

// An editor that shows one file and may write it (or another) by itself, as a question's Overwrite
// or its own Save button does, without telling the workspace.
struct WritingEditor final : FakeEditor {
    explicit WritingEditor(fs::path path) : path(std::move(path)) {}
    fs::path path;
    std::optional<fs::path> save_path() const override { return path; }
    bool save(const fs::path& to, pellock::store::DocumentStore&) override { return write(to); }
    bool write(const fs::path& to) const { return pellock::write_atomic(to, "written\n").has_value(); }
};

// The top bar says every save of a tool's file, however it was made, once; a file no tool shows
// (an export) is no save of a document.
TEST_F(WorkspaceTest, the_top_bar_says_every_save_of_a_tools_file_whoever_made_it) {
    (void)pellock::take_written(); // what earlier tests wrote
    using quorlin::tool::Kind;
    auto add = [&](Kind kind, const char* name) -> WritingEditor& {
        auto made = std::make_unique<WritingEditor>(root / name);
        WritingEditor& editor = *made;
        (void)ws->add_tool_to(quorlin::tool::Tool(kind, std::move(made)), std::nullopt);
        return editor;
    };
    WritingEditor& mirrel = add(Kind::Mirrel, "knight2.mirrel");
    WritingEditor& character = add(Kind::Character, "hero.mesh");
    const std::size_t mirrel_index = ws->tools.size() - 2;
    struct Case {
        const char* what;
        std::function<void()> save;
        std::string status;
    };
    const Case cases[] = {
        {"the workspace's Save", [&] { ws->save(mirrel_index, quorlin::Destination::Current); }, "Saved knight2.mirrel"},
        {"a question's Overwrite of the file the tool now shows",
         [&] {
             mirrel.path = root / "knight3.mirrel";
             ASSERT_TRUE(mirrel.write(mirrel.path));
         },
         "Saved knight3.mirrel"},
        {"another tool's own Save", [&] { ASSERT_TRUE(character.write(character.path)); }, "Saved hero.mesh"},
        {"an export no tool shows", [&] { ASSERT_TRUE(character.write(root / "hero.png")); }, "Saved hero.mesh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.save();
        // What the next frame does with the files written since the last.
        ws->note_written(pellock::take_written());
        EXPECT_EQ(ws->status, c.status);
    }
    // The workspace's own save is said once: a status dropped since stays dropped.
    ws->save(mirrel_index, quorlin::Destination::Current);
    ws->status.reset();
    ws->note_written(pellock::take_written());
    EXPECT_FALSE(ws->status);
}

} // namespace
