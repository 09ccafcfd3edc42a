/*
 * Keeps the lists the panels show in step with one repository. A full reload reads HEAD, history,
 * branches and working-tree lists, then drops the selection, because rows and files are held as
 * indexes into lists that were just replaced. Staging, commits and branch changes go through the
 * git program, after which the affected lists are read again. A poll compares HEAD and the raw
 * status text with the stored ones on a worker thread. `generation_` rises when an operation reads
 * the working-tree lists again, so a poll result from before that can be dropped.
 */
#include "project_tools/vastrel/core/session.h"

#include "base/unicode.h"
#include "project_tools/vastrel/core/git.h"

#include <algorithm>
#include <fmt/format.h>

namespace vastrel_core::session {

std::expected<Session, std::string> Session::make(const std::filesystem::path& folder) {
    auto repo = Repository::discover(folder);
    if (!repo) return std::unexpected(repo.error());
    return Session(std::move(*repo), {});
}

// Members are initialised in the order they are declared, which has to stay `repo`, `workdir`,
// `paths`: the folder is asked of the repository already moved in, and the filter needs the
// folder.
Session::Session(Repository r, const std::vector<std::filesystem::path>& given)
    : repo(std::move(r)), workdir(repo.workdir()), paths(given, workdir) {
    reload();
}

// When discovery fails the present repository stays open and the error becomes the status. On
// success the path filter is dropped, since it was built for the former working folder.
void Session::open(const std::filesystem::path& folder) {
    auto found = Repository::discover(folder);
    if (!found) {
        status = found.error();
        return;
    }
    repo = std::move(*found);
    workdir = repo.workdir();
    paths = {};
    reload();
}

void Session::reload_history() {
    commits = report(history::load(repo, history_limit, paths)).value_or(std::vector<history::Commit>{});
    branches = report(branches::load(repo)).value_or(branches::Branches{});
}

void Session::reload() {
    status.clear();
    head = repo.head();
    reload_history();
    reload_changes();
    finish_reload();
}

// An empty status means that the reads since `reload` cleared it left no error, so the count may
// be written, such as "12 commits touching src, docs". `selected` and `file` hold positions in the
// old lists and go together with what was loaded for them.
void Session::finish_reload() {
    if (status.empty()) {
        status = paths.prefixes.empty()
                     ? fmt::format("{} commits", commits.size())
                     : fmt::format("{} commits touching {}", commits.size(), fmt::join(paths.prefixes, ", "));
    }
    selected.reset();
    changes.clear();
    file.reset();
    hunks.clear();
}

void Session::reload_changes() {
    // Raised even when the read below fails or is skipped, so a poll already running has its
    // result dropped by `finish_poll`.
    ++generation_;
    if (!workdir) return;
    if (auto text = report(worktree::raw_status(*workdir, paths.prefixes))) {
        worktree = worktree::parse(*text);
        raw_status = std::move(*text);
    } else {
        // `raw_status` must stay the text the lists were parsed from. Cleared with them, it
        // differs from the next status that has entries, and a poll fills the lists again.
        worktree = {};
        raw_status.clear();
    }
}

void Session::poll() {
    start_poll();
    if (pending_.valid()) pending_.wait();
    (void)finish_poll();
}

void Session::start_poll() {
    if (!workdir || pending_.valid()) return;
    // The worker gets copies, so the session's fields may change while it runs. A future from
    // `std::async` waits in its destructor, so destroying the session blocks until the read ends.
    pending_ =
        std::async(std::launch::async, &Session::read_poll, *workdir, paths, head, raw_status, generation_);
}

bool Session::finish_poll() {
    if (!poll_done()) return false;
    // `get` empties the future even when the result is then dropped, which lets the next
    // `start_poll` launch a fresh read.
    PollRead read = pending_.get();
    if (read.generation != generation_) return false;
    apply_poll(std::move(read));
    return true;
}

// The worker opens its own handle: one repository object is never used by two threads.
Session::PollRead Session::read_poll(std::filesystem::path workdir, paths::Paths paths,
                                     std::optional<Oid> head, std::string shown, std::uint64_t generation) {
    PollRead read{.generation = generation, .text = std::unexpected(std::string())};
    auto repo = Repository::discover(workdir);
    if (!repo) {
        // As when the status cannot be read: nothing changes.
        read.head = head;
        return read;
    }
    read.head = repo->head();
    read.head_moved = read.head != head;
    if (read.head_moved) {
        read.commits = history::load(*repo, history_limit, paths);
        read.branch_lists = branches::load(*repo);
    }
    read.text = worktree::raw_status(workdir, paths.prefixes);
    // Parsed here to spare the window's thread. After a moved HEAD it is parsed even when the text
    // is the same, because `apply_poll` then takes `parsed` without testing it.
    if (read.text && (read.head_moved || *read.text != shown)) read.parsed = worktree::parse(*read.text);
    return read;
}

void Session::apply_poll(PollRead read) {
    if (read.head_moved) {
        // The steps of `reload`, in its order, from what the worker read.
        status.clear();
        head = read.head;
        commits = report(std::move(read.commits)).value_or(std::vector<history::Commit>{});
        branches = report(std::move(read.branch_lists)).value_or(branches::Branches{});
        ++generation_;
        if (auto text = report(std::move(read.text))) {
            worktree = std::move(*read.parsed);
            raw_status = std::move(*text);
        } else {
            worktree = {};
            raw_status.clear();
        }
        finish_reload();
        return;
    }
    if (!read.text || !read.parsed || *read.text == raw_status) return;
    raw_status = std::move(*read.text);
    worktree = std::move(*read.parsed);
    // With a commit selected the open file comes from `changes`, which a new working-tree status
    // does not touch.
    if (selected && std::holds_alternative<WorkTreeRow>(*selected)) refresh_worktree_file();
}

void Session::select(Selected target) {
    selected = target;
    file.reset();
    hunks.clear();
    changes.clear();
    if (const auto* row = std::get_if<CommitRow>(&target)) {
        if (row->index >= commits.size()) return;
        const Oid id = commits[row->index].id;
        details = report(history::details(repo, id));
        changes = report(diff::changes(repo, id, paths)).value_or(std::vector<diff::FileChange>{});
        if (!changes.empty()) open_file(CommitFile{0});
        return;
    }
    details.reset();
    reload_changes();
    if (!worktree.unstaged.empty()) {
        open_file(WorkTreeFile{true, 0});
    } else if (!worktree.staged.empty()) {
        open_file(WorkTreeFile{false, 0});
    }
}

// The working tree is the row above commit 0. With three commits, Up from commit 0 selects the
// working tree unless the repository is bare, and Down from commit 2 stays there.
void Session::step(Direction direction) {
    const bool down = direction == Direction::Down;
    if (!selected) {
        if (!commits.empty()) select(CommitRow{0});
        return;
    }
    if (std::holds_alternative<WorkTreeRow>(*selected)) {
        if (down) select(CommitRow{0});
        return;
    }
    const std::size_t i = std::get<CommitRow>(*selected).index;
    if (down) {
        if (i + 1 < commits.size()) select(CommitRow{i + 1});
    } else if (i == 0) {
        if (workdir) select(WorkTreeRow{});
    } else {
        select(CommitRow{i - 1});
    }
}

// Keeps the list and the position, not the path: with a, b, c unstaged and b open at 1, a refresh
// that leaves a, c opens c. A position past the end falls back to the first unstaged file, then
// the first staged one, then none.
void Session::refresh_worktree_file() {
    if (file) {
        if (const auto* w = std::get_if<WorkTreeFile>(&*file); w && w->index < list(w->unstaged).size()) {
            open_file(*w);
            return;
        }
    }
    if (!worktree.unstaged.empty()) {
        open_file(WorkTreeFile{true, 0});
    } else if (!worktree.staged.empty()) {
        open_file(WorkTreeFile{false, 0});
    } else {
        file.reset();
        hunks.clear();
    }
}

// `file` is set before the patch is loaded, so a file whose patch cannot be read stays the open
// one, with no hunks and the error in `status`.
void Session::open_file(FileRef target) {
    file = target;
    std::expected<std::vector<diff::Hunk>, std::string> loaded;
    if (const auto* w = std::get_if<WorkTreeFile>(&target)) {
        if (!workdir) return;
        if (w->index >= list(w->unstaged).size()) {
            hunks.clear();
            return;
        }
        loaded = worktree::patch(*workdir, list(w->unstaged)[w->index], w->unstaged);
    } else {
        const std::size_t i = std::get<CommitFile>(target).index;
        if (i >= changes.size()) {
            hunks.clear();
            return;
        }
        loaded = diff::patch(repo, changes[i]);
    }
    hunks = report(std::move(loaded)).value_or(std::vector<diff::Hunk>{});
}

std::vector<FileRef> Session::file_order() const {
    std::vector<FileRef> order;
    if (selected && std::holds_alternative<WorkTreeRow>(*selected)) {
        for (std::size_t i = 0; i < worktree.staged.size(); ++i) order.emplace_back(WorkTreeFile{false, i});
        for (std::size_t i = 0; i < worktree.unstaged.size(); ++i) order.emplace_back(WorkTreeFile{true, i});
    } else {
        for (std::size_t i = 0; i < changes.size(); ++i) order.emplace_back(CommitFile{i});
    }
    return order;
}

void Session::step_file(Direction direction) {
    const std::vector<FileRef> order = file_order();
    // Stays 0 when no file is open or the open one is not in the order, so either direction opens
    // the first file. Down from the last file makes it equal to the size, and the final check then
    // leaves that file open.
    std::size_t n = 0;
    if (file) {
        auto at = std::find(order.begin(), order.end(), *file);
        if (at != order.end()) {
            const auto p = static_cast<std::size_t>(at - order.begin());
            if (direction == Direction::Up) {
                if (p == 0) return;
                n = p - 1;
            } else {
                n = p + 1;
            }
        }
    }
    if (n < order.size()) open_file(order[n]);
}

// The success text is written before the lists are read again, so an error from that reading
// replaces it. The `--` keeps git from taking a path with a leading dash for an option.
void Session::stage(bool from_unstaged, std::size_t index) {
    if (!workdir || index >= list(from_unstaged).size()) return;
    const std::string path = list(from_unstaged)[index].path;
    if (from_unstaged) {
        if (report(git::run(*workdir, {"add", "--", path}))) status = fmt::format("staged {}", path);
    } else {
        if (report(git::run(*workdir, {"reset", "--quiet", "--", path}))) status = fmt::format("unstaged {}", path);
    }
    reload_changes();
    refresh_worktree_file();
}

void Session::apply_hunk(bool to_index, const std::string& patch) {
    if (!workdir) return;
    // The file whose hunk moved stays open: in its own list while it has hunks left there, else
    // in the other list, where the hunk went.
    std::optional<std::string> shown;
    bool shown_unstaged = false;
    if (const auto* w = file ? std::get_if<WorkTreeFile>(&*file) : nullptr; w && w->index < list(w->unstaged).size()) {
        // Remembered by path, because `reload_changes` replaces the lists and the index may then
        // name another file.
        shown = list(w->unstaged)[w->index].path;
        shown_unstaged = w->unstaged;
    }
    if (report(worktree::apply_hunk(*workdir, patch, to_index))) status = to_index ? "staged hunk" : "unstaged hunk";
    reload_changes();
    if (shown) {
        for (const bool unstaged : {shown_unstaged, !shown_unstaged}) {
            const auto& entries = list(unstaged);
            const auto at = std::find_if(entries.begin(), entries.end(),
                                         [&](const worktree::Entry& e) { return e.path == *shown; });
            if (at != entries.end()) {
                open_file(WorkTreeFile{unstaged, static_cast<std::size_t>(at - entries.begin())});
                return;
            }
        }
    }
    refresh_worktree_file();
}

namespace {

std::string first_line(std::string_view text) {
    std::string first(text.substr(0, text.find('\n')));
    if (first.ends_with('\r')) first.pop_back();
    return first;
}

} // namespace

bool Session::commit(const std::string& message) {
    if (!workdir) return false;
    const auto out = report(git::run_raw(*workdir, {"commit", "-m", message}));
    const bool done = out && out->success;
    if (done) {
        status = first_line(base::to_utf8_lossy(out->stdout_text));
        // Taken over here so that the next poll does not see this commit as a moved HEAD and
        // reload everything, which would drop the selection.
        head = repo.head();
        reload_history();
    } else if (out) {
        // Nothing staged and hooks explain on standard output only; a refusal must still say why.
        status = git::error_text(out->stderr_text);
        if (status.empty()) status = first_line(base::trim(base::to_utf8_lossy(out->stdout_text)));
        if (status.empty()) status = "commit failed";
    }
    // Also done after a refusal, since a hook may have changed files before it stopped the commit.
    reload_changes();
    refresh_worktree_file();
    return done;
}

void Session::create_branch(const std::string& name) {
    if (!workdir) return;
    const std::string trimmed(base::trim(name));
    if (trimmed.empty()) return;
    if (!report(git::run(*workdir, {"switch", "--create", trimmed}))) return;
    reload();
    // Set after `reload`, which clears the status and writes its own.
    status = fmt::format("created {}", trimmed);
}

void Session::switch_to(const std::string& name) {
    if (!workdir) return;
    if (!report(git::run(*workdir, {"switch", "--", name}))) return;
    reload();
    status = fmt::format("on {}", name);
}

} // namespace vastrel_core::session
