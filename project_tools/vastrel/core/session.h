// The Git tool's model of one repository: its history, the selected row (the working tree or one
// commit), that row's files, the open file's hunks, the branch lists, the working-tree lists and a
// one-line status. The panels read the fields every frame and call the operations; failures become
// the status text, never an error to the caller (except `make`).
#pragma once

#include "project_tools/vastrel/core/branches.h"
#include "project_tools/vastrel/core/diff.h"
#include "project_tools/vastrel/core/history.h"
#include "project_tools/vastrel/core/paths.h"
#include "project_tools/vastrel/core/repository.h"
#include "project_tools/vastrel/core/worktree.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vastrel_core::session {

inline constexpr std::size_t history_limit = 32768;

struct WorkTreeRow {
    bool operator==(const WorkTreeRow&) const = default;
};
struct CommitRow {
    std::size_t index = 0;
    bool operator==(const CommitRow&) const = default;
};
using Selected = std::variant<WorkTreeRow, CommitRow>;

struct CommitFile {
    std::size_t index = 0;
    bool operator==(const CommitFile&) const = default;
};
struct WorkTreeFile {
    bool unstaged = true; // an index into `worktree.unstaged`, else into `worktree.staged`
    std::size_t index = 0;
    bool operator==(const WorkTreeFile&) const = default;
};
using FileRef = std::variant<CommitFile, WorkTreeFile>;

enum class Direction : std::uint8_t { Down = 0, Up = 1 };

class Session {
  public:
    // The repository holding `folder`, or the discovery error.
    [[nodiscard]] static std::expected<Session, std::string> make(const std::filesystem::path& folder);
    Session(Repository repo, const std::vector<std::filesystem::path>& paths);

    void open(const std::filesystem::path& folder);
    void reload();
    void reload_changes();
    // Looks for outside changes: a moved HEAD reloads everything, a new working-tree status
    // replaces the lists. `poll` reads and applies at once; the window instead starts the reads
    // on a worker (`start_poll`, nothing when one is still running) and applies their result once
    // it is there (`finish_poll`, true then), so a large working tree never holds a frame. A result
    // read before an operation of the tool itself changed the lists is dropped.
    void poll();
    void start_poll();
    bool finish_poll();
    [[nodiscard]] bool polling() const { return pending_.valid(); }
    [[nodiscard]] bool poll_done() const {
        return pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    void select(Selected target);
    void step(Direction direction);
    void open_file(FileRef file);
    void step_file(Direction direction);
    [[nodiscard]] std::vector<FileRef> file_order() const;
    void stage(bool from_unstaged, std::size_t index);
    void apply_hunk(bool stage, const std::string& patch);
    // True when git took the commit.
    bool commit(const std::string& message);
    void create_branch(const std::string& name);
    void switch_to(const std::string& name);

    // The value, or nothing after the error's text went to `status`.
    template <class T>
    std::optional<T> report(std::expected<T, std::string>&& result) {
        if (result) return std::move(*result);
        status = std::move(result.error());
        return std::nullopt;
    }
    bool report(std::expected<void, std::string> result) {
        if (result) return true;
        status = std::move(result.error());
        return false;
    }

    Repository repo;
    std::optional<std::filesystem::path> workdir;
    paths::Paths paths;
    std::optional<Oid> head;
    std::vector<history::Commit> commits;
    std::optional<Selected> selected;
    std::optional<history::Details> details;
    std::vector<diff::FileChange> changes;
    worktree::Changes worktree;
    std::string raw_status;
    std::optional<FileRef> file;
    std::vector<diff::Hunk> hunks;
    branches::Branches branches;
    std::string status;

  private:
    // What a poll read, away from the window's thread.
    struct PollRead {
        std::uint64_t generation = 0;
        std::optional<Oid> head{};
        bool head_moved = false;
        std::expected<std::string, std::string> text; // the raw status
        std::optional<worktree::Changes> parsed{};    // when `text` differs from the lists shown
        // Only when HEAD moved: the history and branches, as `reload` reads them.
        std::expected<std::vector<history::Commit>, std::string> commits{};
        std::expected<branches::Branches, std::string> branch_lists{};
    };
    [[nodiscard]] static PollRead read_poll(std::filesystem::path workdir, paths::Paths paths,
                                            std::optional<Oid> head, std::string shown,
                                            std::uint64_t generation);
    void apply_poll(PollRead read);

    std::future<PollRead> pending_;
    std::uint64_t generation_ = 0;

    void reload_history();
    void finish_reload();
    void refresh_worktree_file();
    [[nodiscard]] const std::vector<worktree::Entry>& list(bool unstaged) const {
        return unstaged ? worktree.unstaged : worktree.staged;
    }
};

} // namespace vastrel_core::session
