/*
 * Lists the files a commit changed and turns one of them into hunks. changes has libgit2 compare
 * the commit's tree with that of its first parent, and each delta passes through from_delta and
 * describe to become a FileChange. patch takes such a FileChange, reads the blobs its ids name,
 * and either builds the hunks itself or runs the git program and parses its output. Both ways end
 * in Collector::consume_hunk, so the headers and lines look the same whichever was taken.
 */
#include "project_tools/vastrel/core/diff.h"

#include "base/unicode.h"
#include "project_tools/vastrel/core/git.h"
#include "project_tools/vastrel/core/libgit2.h"
#include "project_tools/vastrel/core/paths.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fmt/format.h>

namespace vastrel_core::diff {

namespace {

// Links, submodules and folders fail this test, so describe gives them no id and patch finds no
// text on that side.
bool regular_file(std::uint32_t mode) { return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE; }

std::optional<Oid> id_if_file(std::uint32_t mode, const std::optional<Oid>& id) {
    return regular_file(mode) ? id : std::nullopt;
}

std::optional<Oid> present(const git_diff_file& f) {
    // libgit2 marks a side that does not exist with an all-zero id; here that becomes an empty
    // optional.
    if (LG2(git_oid_is_zero)(&f.id)) return std::nullopt;
    return lg2::to_oid(f.id);
}

TreeChange from_delta(const git_diff_delta& d) {
    TreeChange c;
    c.location = d.new_file.path ? d.new_file.path : "";
    c.mode = d.new_file.mode;
    c.id = present(d.new_file);
    switch (d.status) {
    case GIT_DELTA_ADDED: c.kind = TreeChange::Kind::Addition; break;
    case GIT_DELTA_DELETED:
        c.kind = TreeChange::Kind::Deletion;
        // The new side of a deletion has neither id nor mode, so the entry is described by its old
        // side instead.
        c.location = d.old_file.path ? d.old_file.path : "";
        c.mode = d.old_file.mode;
        c.id = present(d.old_file);
        break;
    case GIT_DELTA_RENAMED:
    case GIT_DELTA_COPIED: c.kind = TreeChange::Kind::Rewrite; break;
    default: c.kind = TreeChange::Kind::Modification; break; // modified, type change
    }
    c.source_location = d.old_file.path ? d.old_file.path : "";
    c.source_mode = d.old_file.mode;
    c.source_id = present(d.old_file);
    return c;
}

std::optional<std::string> blob_text(git_repository* repo, const std::optional<Oid>& id) {
    if (!id) return std::nullopt;
    git_oid gid = lg2::to_git(*id);
    git_blob* raw = nullptr;
    if (LG2(git_blob_lookup)(&raw, repo, &gid) != 0) return std::nullopt;
    lg2::Blob blob(raw);
    const auto* data = static_cast<const char*>(LG2(git_blob_rawcontent)(raw));
    // The raw content belongs to the blob, which is closed on return, so the bytes are copied. The
    // explicit size keeps zero bytes, which patch looks for.
    return std::string(data, static_cast<std::size_t>(LG2(git_blob_rawsize)(raw)));
}

// Each line keeps its newline, and a last line without one still counts: "a\nb" gives "a\n" and
// "b", and empty text gives no lines. The views point into `text`, which has to outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        out.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// "@@ -a[,b] +c[,d] @@…": git leaves out a count of 1.
std::optional<Collector::Header> parse_header(std::string_view line) {
    Collector::Header h;
    // Reads a number and moves the view past its digits, so that the next check sees the comma,
    // space or sign after it.
    auto number = [&](std::string_view& s, int& out) {
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        if (ec != std::errc()) return false;
        s.remove_prefix(static_cast<std::size_t>(p - s.data()));
        return true;
    };
    // For "@@ -3 +4,2 @@" the old side reads start 3 and keeps the count of 1, and the new side
    // reads start 4 and count 2.
    auto side = [&](std::string_view& s, char sign, int& start, int& count) {
        if (s.empty() || s[0] != sign) return false;
        s.remove_prefix(1);
        if (!number(s, start)) return false;
        count = 1;
        if (!s.empty() && s[0] == ',') {
            s.remove_prefix(1);
            if (!number(s, count)) return false;
        }
        return true;
    };
    if (!line.starts_with("@@ ")) return std::nullopt;
    line.remove_prefix(3);
    if (!side(line, '-', h.old_start, h.old_count) || !line.starts_with(" ")) return std::nullopt;
    line.remove_prefix(1);
    if (!side(line, '+', h.new_start, h.new_count)) return std::nullopt;
    // Whatever follows the new side is ignored, including the function name git may put after the
    // second "@@".
    return h;
}

} // namespace

FileChange describe(const TreeChange& c) {
    const std::string location = base::to_utf8_lossy(c.location);
    switch (c.kind) {
    case TreeChange::Kind::Addition: return {location, std::nullopt, id_if_file(c.mode, c.id), ChangeKind::Added};
    case TreeChange::Kind::Deletion: return {location, id_if_file(c.mode, c.id), std::nullopt, ChangeKind::Deleted};
    case TreeChange::Kind::Modification:
        return {location, id_if_file(c.source_mode, c.source_id), id_if_file(c.mode, c.id), ChangeKind::Modified};
    case TreeChange::Kind::Rewrite:
        return {base::to_utf8_lossy(c.source_location) + " \u2192 " + location, id_if_file(c.source_mode, c.source_id),
                id_if_file(c.mode, c.id), ChangeKind::Renamed};
    }
    return {};
}

void Collector::consume_hunk(const Header& h, const std::vector<RawLine>& lines) {
    Hunk hunk;
    // Both counts are written even when they are 1, so git's "@@ -3 +4,2 @@" becomes "@@ -3,1 +4,2
    // @@". The line text is copied below, so the caller's views need to last only for this call.
    hunk.header = fmt::format("@@ -{},{} +{},{} @@", h.old_start, h.old_count, h.new_start, h.new_count);
    for (const RawLine& l : lines)
        hunk.lines.push_back({std::string(base::trim_end(base::to_utf8_lossy(l.bytes))), l.kind});
    hunks.push_back(std::move(hunk));
}

std::expected<std::vector<FileChange>, std::string> changes(const Repository& repository, const Oid& commit_id,
                                                            const paths::Paths& filter) {
    git_repository* repo = repository.impl().repo;
    git_oid gid = lg2::to_git(commit_id);
    git_commit* raw_commit = nullptr;
    if (LG2(git_commit_lookup)(&raw_commit, repo, &gid) != 0) return std::unexpected(lg2::error_text());
    lg2::Commit commit(raw_commit);
    git_tree* raw_tree = nullptr;
    if (LG2(git_commit_tree)(&raw_tree, raw_commit) != 0) return std::unexpected(lg2::error_text());
    lg2::Tree tree(raw_tree);

    lg2::Tree old_tree; // none: the empty tree
    git_commit* raw_parent = nullptr;
    // Only parent 0 is compared, so a merge shows what it brought into its first parent's line.
    if (LG2(git_commit_parentcount)(raw_commit) > 0 && LG2(git_commit_parent)(&raw_parent, raw_commit, 0) == 0) {
        lg2::Commit parent(raw_parent);
        git_tree* raw_old = nullptr;
        if (LG2(git_commit_tree)(&raw_old, raw_parent) == 0) old_tree.reset(raw_old);
    }

    git_diff* raw_diff = nullptr;
    if (LG2(git_diff_tree_to_tree)(&raw_diff, repo, old_tree.get(), raw_tree, nullptr) != 0)
        return std::unexpected(lg2::error_text());
    lg2::Diff diff(raw_diff);
    git_diff_find_options find{};
    find.version = GIT_DIFF_FIND_OPTIONS_VERSION;
    // Rename detection follows the user's diff.renames setting. The call below rewrites the diff
    // in place, merging pairs of deltas, so the deltas may be counted only after it.
    find.flags = GIT_DIFF_FIND_BY_CONFIG;
    if (LG2(git_diff_find_similar)(raw_diff, &find) != 0) return std::unexpected(lg2::error_text());

    std::vector<FileChange> out;
    const std::size_t n = LG2(git_diff_num_deltas)(raw_diff);
    for (std::size_t i = 0; i < n; ++i) {
        const git_diff_delta* d = LG2(git_diff_get_delta)(raw_diff, i);
        TreeChange c = from_delta(*d);
        if (c.mode == GIT_FILEMODE_TREE) continue;
        FileChange f = describe(c);
        if (filter.matches(f.path)) out.push_back(std::move(f));
    }
    // The key is the shown path, so a rename is placed by its source name.
    std::stable_sort(out.begin(), out.end(), [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
    return out;
}

std::expected<std::vector<Hunk>, std::string> patch(const Repository& repository, const FileChange& change) {
    git_repository* repo = repository.impl().repo;
    const std::optional<std::string> old_text = blob_text(repo, change.old_id);
    const std::optional<std::string> new_text = blob_text(repo, change.new_id);
    const std::string_view a = old_text ? std::string_view(*old_text) : std::string_view();
    const std::string_view b = new_text ? std::string_view(*new_text) : std::string_view();
    // Tested before the equality check, so a binary file whose content did not change, only its
    // mode, still gives the "binary file" hunk.
    if (a.find('\0') != std::string_view::npos || b.find('\0') != std::string_view::npos)
        return std::vector<Hunk>{Hunk{"binary file", {}, std::nullopt}};

    Collector collector;
    // Equal text gives no hunks: a change of mode alone, or a change where neither side is a
    // regular file.
    if (a == b) return collector.hunks;
    // A side without an id has empty text and ends here, so both ids are present when they are
    // dereferenced for the git call below.
    if (a.empty() || b.empty()) {
        // Against an empty side every algorithm gives the same single hunk, and git cannot be asked:
        // it knows no empty blob here.
        const auto lines = split_lines(a.empty() ? b : a);
        const int count = static_cast<int>(lines.size());
        const LineKind kind = a.empty() ? LineKind::Added : LineKind::Removed;
        std::vector<Collector::RawLine> raw;
        for (std::string_view l : lines) raw.push_back({kind, l});
        // An added file of three lines gets "@@ -0,0 +1,3 @@", and a deleted one "@@ -1,3 +0,0
        // @@": the empty side starts at 0.
        collector.consume_hunk(a.empty() ? Collector::Header{0, 0, 1, count} : Collector::Header{1, count, 0, 0}, raw);
        return collector.hunks;
    }

    // The histogram diff with the slider heuristic, which only the git program has, on the two blobs.
    auto out = git::run_raw(repository.git_dir(),
                            {"-c", "core.fsmonitor=false", "diff", "--no-color", "--no-ext-diff", "--no-textconv",
                             "--histogram", "--indent-heuristic", "-U3", "--inter-hunk-context=0", "--text",
                             change.old_id->hex(), change.new_id->hex()});
    // The first check catches a run that gave no outcome, such as a git that did not start or
    // wrote too much; the second catches a git that ran and reported failure.
    if (!out) return std::unexpected(out.error());
    if (!out->success) return std::unexpected(git::error_text(out->stderr_text));

    // Empty until the first hunk, which is how the "diff", "index", "---" and "+++" lines before
    // it get skipped.
    std::optional<Collector::Header> header;
    std::vector<Collector::RawLine> lines;
    // A hunk is complete only when the next header or the end of the output is reached, hence the
    // extra call after the loop. Before the first header it hands on nothing.
    auto flush = [&] {
        if (header) collector.consume_hunk(*header, lines);
        lines.clear();
    };
    for (std::string_view line : split_lines(out->stdout_text)) {
        // File content cannot be mistaken for a header, because inside a hunk every line of it
        // follows a prefix character.
        if (line.starts_with("@@")) {
            flush();
            header = parse_header(line);
            if (!header) return std::unexpected(fmt::format("unreadable hunk header: {}", base::trim_end(line)));
            continue;
        }
        if (!header || line.empty()) continue;
        const char prefix = line[0];
        line.remove_prefix(1);
        if (prefix == '+') lines.push_back({LineKind::Added, line});
        if (prefix == '-') lines.push_back({LineKind::Removed, line});
        // With diff.suppressBlankEmpty set, git writes an empty context line as a bare newline
        // without the leading space; it still has to count as context.
        if (prefix == ' ' || prefix == '\n') lines.push_back({LineKind::Context, line});
        // The "\ No newline" marker has no kind of the writer's and is left out.
    }
    flush();
    return collector.hunks;
}

} // namespace vastrel_core::diff
