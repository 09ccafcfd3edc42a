/*
 * Reads the state of a working tree through the git program and moves single hunks in and out of
 * the index. The raw status text is parsed into staged and unstaged entries; an entry then selects
 * a diff, which is split into hunks that each carry a complete patch. Such a patch can be handed
 * back to stage or unstage that hunk alone. No state is kept between calls, so lists and hunks
 * describe the moment they were read.
 */
#include "project_tools/vastrel/core/worktree.h"

#include "base/unicode.h"
#include "project_tools/vastrel/core/git.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vastrel_core::worktree {

namespace {

using diff::ChangeKind;

// A copy counts as added and a type change as modified. A space or "!" gives nothing, which keeps
// unchanged columns and ignored files out of both lists.
std::optional<ChangeKind> kind_of(char letter) {
    switch (letter) {
    case 'A':
    case 'C': return ChangeKind::Added;
    case 'D': return ChangeKind::Deleted;
    case 'M':
    case 'T': return ChangeKind::Modified;
    case 'R': return ChangeKind::Renamed;
    case 'U': return ChangeKind::Conflicted;
    default: return std::nullopt;
    }
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                          s.back() == '\v' || s.back() == '\f'))
        s.remove_suffix(1);
    return s;
}

// Reads that must not run programs the repository configures.
const std::vector<std::string> no_fsmonitor = {"-c", "core.fsmonitor=false"};

} // namespace

std::expected<std::string, std::string> raw_status(const std::filesystem::path& folder,
                                                   const std::vector<std::string>& prefixes) {
    std::vector<std::string> args = no_fsmonitor;
    // Without optional locks, status does not write a refreshed index back, so it cannot get in
    // the way of another git command. The -z form ends paths with a zero byte and leaves them
    // unquoted, and "--" keeps a prefix that starts with a dash from being read as an option.
    for (const char* a : {"--no-optional-locks", "status", "--porcelain=v1", "-z", "--"}) args.emplace_back(a);
    args.insert(args.end(), prefixes.begin(), prefixes.end());
    return git::run(folder, args);
}

Changes parse(std::string_view text) {
    std::vector<std::string_view> records;
    std::size_t start = 0;
    // Going one past the end also collects a last record without a zero byte. After a closing zero
    // byte this adds an empty record, which the length check below skips.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\0') {
            records.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    Changes out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string_view r = records[i];
        if (r.size() < 3) continue;
        const char x = r[0], y = r[1];
        std::string path(r.substr(3));
        // Untracked files have "?" in both columns but get one entry, in the unstaged list.
        if (x == '?') {
            out.unstaged.push_back({path, path, ChangeKind::Untracked});
            continue;
        }
        std::string label = path;
        // Only the first column announces a source path. For "R  new.txt", "old.txt" the label
        // joins both names, the path stays new.txt, and i moves on so the source is not parsed as
        // a record.
        if (x == 'R' || x == 'C') {
            std::size_t j = i + 1;
            while (j < records.size() && records[j].empty()) ++j;
            if (j < records.size()) {
                label = std::string(records[j]) + " \u2192 " + path;
                i = j;
            } else {
                // No source follows: the label stays the plain path, and i at the end stops the
                // loop after this entry.
                i = j;
            }
        }
        // The columns are independent, so "MM" puts the file in both lists, and so does the
        // conflict "UU".
        if (auto k = kind_of(x)) out.staged.push_back({label, path, *k});
        if (auto k = kind_of(y)) out.unstaged.push_back({label, path, *k});
    }
    // Sorted by the path, not the label, so a rename stands where its new name belongs.
    auto by_path = [](const Entry& a, const Entry& b) { return a.path < b.path; };
    std::stable_sort(out.staged.begin(), out.staged.end(), by_path);
    std::stable_sort(out.unstaged.begin(), out.unstaged.end(), by_path);
    return out;
}

// Expects the diff of one file: what comes before the first "@@" is taken as the header for all
// its hunks.
std::vector<diff::Hunk> split_hunks(std::string_view text) {
    std::vector<diff::Hunk> hunks;
    std::string header;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        std::string_view line = text.substr(pos, end - pos);
        pos = end;
        // Body lines start with a space, plus, minus or backslash, so file content cannot be
        // mistaken for a hunk header.
        if (line.size() >= 2 && line.starts_with("@@")) {
            diff::Hunk h;
            h.header = std::string(trim_end(line));
            // Starting with the file header makes each patch complete for git apply, whichever
            // other hunks are left out.
            h.patch = header + std::string(line);
            hunks.push_back(std::move(h));
            continue;
        }
        if (hunks.empty()) {
            header += line;
            continue;
        }
        diff::Hunk& h = hunks.back();
        *h.patch += line;
        diff::LineKind kind = diff::LineKind::Context;
        if (line[0] == '+') kind = diff::LineKind::Added;
        if (line[0] == '-') kind = diff::LineKind::Removed;
        if (line[0] == '\\') kind = diff::LineKind::NoNewline;
        // Drops the marker and trailing whitespace for display only; the patch above has the line
        // unchanged, as git needs it to match.
        h.lines.push_back({std::string(trim_end(line.substr(1))), kind});
    }
    return hunks;
}

std::expected<bool, std::string> has_zero_byte(const std::filesystem::path& file) {
    // The close-on-exec flag keeps the descriptor out of programs started meanwhile.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            int e = errno;
            ::close(fd);
            return std::unexpected(std::string(std::strerror(e)));
        }
        if (n == 0) break;
        // Searches only the n bytes just read, since the rest of the buffer can hold data from an
        // earlier block.
        if (std::memchr(buf, 0, static_cast<std::size_t>(n))) {
            ::close(fd);
            return true;
        }
    }
    ::close(fd);
    return false;
}

std::expected<std::vector<diff::Hunk>, std::string> patch(const std::filesystem::path& folder, const Entry& entry,
                                                          bool unstaged) {
    if (entry.kind == ChangeKind::Untracked) {
        // If the file cannot be read, the code goes on to git diff instead of calling it binary.
        if (auto zero = has_zero_byte(folder / entry.path); zero && *zero) {
            return std::vector<diff::Hunk>{diff::Hunk{"binary file", {}, std::nullopt}};
        }
        std::vector<std::string> args = no_fsmonitor;
        for (const char* a : {"diff", "--no-color", "--no-ext-diff", "--no-textconv", "--no-index", "--", "/dev/null"})
            args.emplace_back(a);
        args.push_back(entry.path);
        // With --no-index git exits with 1 when the files differ, the normal case here, so the
        // exit status is not treated as an error.
        auto out = git::run_raw(folder, args);
        if (!out) return std::unexpected(out.error());
        auto hunks = split_hunks(base::to_utf8_lossy(out->stdout_text));
        // The index has no such file for a single hunk to apply to, so these hunks are for display
        // only.
        for (auto& h : hunks) h.patch.reset();
        return hunks;
    }
    std::vector<std::string> args = no_fsmonitor;
    for (const char* a : {"diff", "--no-color", "--no-ext-diff", "--no-textconv"}) args.emplace_back(a);
    // With --cached the diff compares the last commit with the index, otherwise the index with the
    // working tree.
    if (!unstaged) args.emplace_back("--cached");
    args.emplace_back("--");
    args.push_back(entry.path);
    auto text = git::run(folder, args);
    if (!text) return std::unexpected(text.error());
    return split_hunks(*text);
}

std::expected<void, std::string> apply_hunk(const std::filesystem::path& folder, std::string_view patch, bool stage) {
    // Only the index changes; the file in the working tree stays as it is.
    std::vector<std::string> args{"apply", "--cached"};
    // Unstaging applies the same patch backwards, so it must come from the staged diff to match
    // the index.
    if (!stage) args.emplace_back("--reverse");
    args.emplace_back("-");
    auto out = git::run_raw(folder, args, patch);
    if (!out) return std::unexpected(out.error());
    if (!out->success) return std::unexpected(git::error_text(out->stderr_text));
    return {};
}

} // namespace vastrel_core::worktree
