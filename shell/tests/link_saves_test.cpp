// Every tool's Save in a project with planted links: a link to a file outside is replaced by the
// project's own file, a file inside a linked folder that leads outside is refused and the status
// says why; the files outside never change.
#include "base/files.h"
#include "documents/project_folders.h"
#include "documents/store.h"
#include "shell/tests/tool_assets.h"
#include "shell/workspace.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::map<fs::path, std::string> files_in(const fs::path& folder) {
    std::map<fs::path, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[e.path()] = base::read_file(e.path()).value_or("<unreadable>");
    return out;
}

TEST(LinkSaves, no_tool_saves_outside_the_project_through_a_planted_link) {
    const fs::path root = quorlin_test::throwaway_home("links");
    // The example project's assets live outside; the project reaches them through links only.
    const fs::path outside = root / "outside";
    fs::copy(fs::path(QUORLIN_SOURCE_DIR) / "examples/tiny_game/assets", outside, fs::copy_options::recursive);
    const fs::path project = root / "project";
    fs::create_directories(project);
    fs::create_directory_symlink(outside, project / "linked");

    for (const auto& row : quorlin_test::tool_assets) {
        fs::create_symlink(outside / row.asset, project / fs::path(row.asset).filename());
    }
    const auto before = files_in(outside);

    auto ws = std::make_unique<quorlin::Workspace>(nullptr, gpu::TextureFormat::Rgba8Unorm, quorlin::default_layout());
    ws->open_project(project);
    for (const auto& row : quorlin_test::tool_assets) {
        const std::string name = fs::path(row.asset).filename().string();
        auto save_through = [&](const fs::path& path) {
            auto tool = quorlin::tool::Tool::spawn(row.kind, nullptr, gpu::TextureFormat::Rgba8Unorm, project,
                                                   *ws->store);
            if (!tool) return std::string("no tool");
            tool->open(path, *ws->store);
            const std::size_t i = ws->add_tool_to(std::move(*tool), std::nullopt);
            ws->status.reset();
            ws->save(i, quorlin::Destination::Current);
            // The Viewer writes on a worker: its outcome comes as the frames take it up.
            for (int waited = 0; !ws->status && waited < 2000; ++waited) {
                ws->note_saves();
                if (!ws->status) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return ws->status.value_or("<no status>");
        };
        EXPECT_EQ(save_through(project / "linked" / row.asset),
                  fmt::format("Could not save {}: its folder leads outside the project folder", name))
            << row.kind;
        const fs::path file_link = project / name;
        EXPECT_EQ(save_through(file_link), fmt::format("Saved {}", name)) << row.kind;
        EXPECT_FALSE(fs::is_symlink(file_link)) << row.kind;
        EXPECT_TRUE(fs::is_regular_file(file_link)) << row.kind;
    }
    EXPECT_EQ(files_in(outside), before);
    ws.reset();
    pellock::set_project_folders({});
    fs::remove_all(root);
}

} // namespace
