// The Files tool: the workspace's project browser tab. It wraps a `Browser` over the project folder
// with `groups_of` as its groups function, asks before anything is deleted, moves confirmed entries to
// the desktop trash, and turns the browser's open requests into `Open` requests for the workspace.
#pragma once

#include "panels/browser/browser.h"
#include "panels/browser/open_request.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin::files {

namespace fs = std::filesystem;
using editor_panels::browser::Group;

// The object groups shown under a file: none for Markdown, files over 1 MiB, unreadable or non-UTF-8
// files; otherwise `groups_in` of its text.
[[nodiscard]] std::vector<Group> groups_of(const fs::path& path);
// Level-1 "#" lines name groups (a repeated name continues its group), level-2 "##" lines add objects
// to the current group; groups without objects are dropped.
[[nodiscard]] std::vector<Group> groups_in(std::string_view text);

class FileManager {
  public:
    FileManager();

    // Draws the tool for one frame; the open request of a row activated in it, if any.
    [[nodiscard]] std::optional<Open> ui(gui::Ui& ui);

    editor_panels::browser::Browser& browser() { return file_browser_; }
    // The path waiting for the deletion question.
    [[nodiscard]] const std::optional<fs::path>& discard() const { return discard_; }
    // The last failed move to the trash, shown in the tool until the next one is tried.
    [[nodiscard]] const std::optional<std::string>& trash_failure() const { return trash_failure_; }

  private:
    // Shows the deletion question for the pending path and carries out its answer.
    void confirm_discard(gui::Ui& ui);

    editor_panels::browser::Browser file_browser_;
    std::optional<fs::path> discard_;
    std::optional<std::string> trash_failure_;
};

} // namespace quorlin::files
