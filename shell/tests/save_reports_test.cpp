// Every document tool's saves reach the top bar the same way, whoever wrote its file: the
// workspace's Save, or a write made outside it (a question's Overwrite, a button of the tool),
// which the frame's write record hands to the tool. The status then names that file, not the one
// saved before it.
#include "base/files.h"
#include "documents/project_folders.h"
#include "documents/store.h"
#include "documents/write_atomic.h"
#include "documents/written.h"
#include "shell/tests/tool_assets.h"
#include "shell/workspace.h"

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(SaveReports, every_document_tool_says_each_save_of_its_file_whoever_wrote_it) {
    const fs::path root = quorlin_test::throwaway_home("reports");
    const fs::path project = root / "project";
    fs::copy(fs::path(QUORLIN_SOURCE_DIR) / "examples/tiny_game", project, fs::copy_options::recursive);
    fs::create_directories(root / "config" / "header-editor");
    fs::copy(project / "assets/characters/look.schema", root / "config" / "header-editor" / "look.schema");

    std::vector<quorlin_test::ToolAsset> rows(std::begin(quorlin_test::tool_assets),
                                              std::end(quorlin_test::tool_assets));
    rows.push_back({"Sound", "theme.track"});
    auto ws = std::make_unique<quorlin::Workspace>(nullptr, gpu::TextureFormat::Rgba8Unorm,
                                                   quorlin::default_layout());
    ws->open_project(project);
    (void)pellock::take_written();
    for (const auto& row : rows) {
        // A file of its own, so that no other tool shows it.
        const fs::path asset = project / "assets" / row.asset;
        const fs::path file =
            asset.parent_path() /
            fmt::format("{}-{}", std::string_view(row.kind).substr(0, 3), asset.filename().string());
        fs::copy_file(asset, file);
        const std::string name = file.filename().string();
        auto tool = quorlin::tool::Tool::spawn(row.kind, nullptr, gpu::TextureFormat::Rgba8Unorm, project,
                                               *ws->store);
        ASSERT_TRUE(tool) << row.kind;
        tool->open(file, *ws->store);
        const std::size_t i = ws->add_tool_to(std::move(*tool), std::nullopt);
        ASSERT_TRUE(ws->tools[i].document()) << row.kind;
        (void)ws->tools[i].document()->take_save_reports();
        (void)pellock::take_written();

        // The workspace's Save.
        ws->status = "Saved other.txt";
        ws->save(i, quorlin::Destination::Current);
        // The Viewer writes on a worker: its outcome comes as the frames take it up.
        for (int waited = 0; ws->status == "Saved other.txt" && waited < 2000; ++waited) {
            ws->note_saves();
            if (ws->status == "Saved other.txt") std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(ws->status, fmt::format("Saved {}", name)) << row.kind << ": the workspace's Save";
        // Once said, the same write is not said again by the frame's record of it.
        ws->status = "Saved other.txt";
        ws->note_written(pellock::take_written());
        EXPECT_EQ(ws->status, "Saved other.txt") << row.kind << ": a save said twice";

        // A write of its file made outside the workspace's Save.
        const auto bytes = base::read_file(file);
        ASSERT_TRUE(bytes) << row.kind;
        ASSERT_TRUE(pellock::write_atomic(file, *bytes)) << row.kind;
        ws->note_written(pellock::take_written());
        EXPECT_EQ(ws->status, fmt::format("Saved {}", name)) << row.kind << ": a write by something else";
    }
    ws.reset();
    pellock::set_project_folders({});
    fs::remove_all(root);
}

} // namespace
