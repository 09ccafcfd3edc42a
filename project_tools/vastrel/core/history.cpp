/*
 * Builds the commit list with its graph, and the details of one commit. load collects the
 * references and HEAD as starting points, and walk lists commits from them newest first, up to the
 * limit. With a path filter, filter_history then drops the commits that do not touch it and joins
 * the gaps, asking Trees which commits do. Only then does layout assign the graph lanes, since it
 * draws the parents as the filter left them. Rows and commits are matched by index, so the list
 * may not change order or length after layout.
 */
#include "project_tools/vastrel/core/history.h"

#include "base/unicode.h"
#include "project_tools/vastrel/core/libgit2.h"
#include "project_tools/vastrel/core/packs.h"
#include "project_tools/vastrel/core/paths.h"

#include <algorithm>
#include <ctime>
#include <fmt/format.h>
#include <unordered_set>

namespace vastrel_core::history {

namespace {

struct Walked {
    Oid id, tree;
    std::vector<Oid> parents;
    std::string summary, author, date;
};

std::string signature_line(const git_signature& s) {
    // Two spaces part the address from the date, and %-d prints the day without padding. A missing
    // name or address is shown as empty.
    return fmt::format("{} <{}>  {}", base::to_utf8_lossy(s.name ? s.name : ""),
                       base::to_utf8_lossy(s.email ? s.email : ""),
                       format_time(s.when.time, s.when.offset, "%a %b %-d %H:%M:%S %Y %z"));
}

// A commit found by the walk and not listed yet: read from a pack, its fields; read through the
// reader, its handle, open until it is listed. Either way the commit is read and parsed once.
struct Queued {
    std::int64_t time;   // committer time
    std::uint64_t order; // when it was found: equal times come out in that order
    lg2::Commit commit;
    std::size_t header = 0; // into the walk's headers, when there is no handle
    Oid id;
};

// Later committer time first, then the one found first.
bool listed_after(const Queued& a, const Queued& b) {
    // The heap functions keep the greatest element in front, so "less" here means "listed later".
    // Commits found as 0, 1, 2 with times 5, 9, 9 come out as 1, 2, 0.
    return a.time != b.time ? a.time < b.time : a.order > b.order;
}

// Newest committer time first over every parent, up to `limit` commits. Only the commits listed
// and their parents are read, so the cost follows the limit, not the repository's whole history.
std::expected<void, std::string> walk(git_repository* repo, const std::vector<Oid>& starts, std::size_t limit,
                                      std::vector<Walked>& list) {
    std::vector<Queued> queue;
    // Holds commits from the moment they are queued, not listed, so one reached from several
    // children or references is queued once.
    std::unordered_set<Oid, OidHash> seen;
    std::uint64_t found = 0;
    // The common folder, not the git folder of a linked worktree, is where the objects lie.
    packs::Packs packs(std::filesystem::path(LG2(git_repository_commondir)(repo)) / "objects");
    std::vector<packs::Header> headers;
    // The limit may be far larger than the history, so the room reserved up front is capped, here
    // at 131,072 ids.
    seen.reserve(std::min(limit, std::size_t{1} << 16) * 2);
    auto enqueue = [&](const git_oid& gid) -> std::expected<void, std::string> {
        const Oid id = lg2::to_oid(gid);
        if (!seen.insert(id).second) return {};
        // The pack reader is tried first; a commit it does not give, or one that does not parse,
        // is looked up through libgit2 below.
        if (auto bytes = packs.commit(id)) {
            if (auto header = packs::parse(*bytes)) {
                // headers.size() is the index the header gets in the next line, so the two pushes
                // belong together. An index stays valid when the vector grows, where a pointer
                // would not.
                queue.push_back({header->time, found++, nullptr, headers.size(), id});
                headers.push_back(std::move(*header));
                std::push_heap(queue.begin(), queue.end(), listed_after);
                return {};
            }
        }
        git_commit* raw = nullptr;
        if (LG2(git_commit_lookup)(&raw, repo, &gid) != 0) return std::unexpected(lg2::error_text());
        queue.push_back({LG2(git_commit_time)(raw), found++, lg2::Commit(raw), 0, id});
        std::push_heap(queue.begin(), queue.end(), listed_after);
        return {};
    };
    for (const Oid& s : starts) {
        if (auto queued = enqueue(lg2::to_git(s)); !queued) return queued;
    }
    list.reserve(std::min(limit, std::size_t{1} << 16));
    while (list.size() < limit && !queue.empty()) {
        // pop_heap only moves the newest commit to the back; its fields have to be taken from
        // there before pop_back removes it.
        std::pop_heap(queue.begin(), queue.end(), listed_after);
        lg2::Commit commit = std::move(queue.back().commit);
        const std::size_t header = queue.back().header;
        const Oid id = queue.back().id;
        queue.pop_back();
        Walked w;
        w.id = id;
        // No handle means that the fields came from a pack and lie in `headers`.
        if (!commit) {
            packs::Header& h = headers[header];
            w.tree = h.tree;
            w.parents = std::move(h.parents);
            w.summary = base::to_utf8_lossy(h.summary);
            w.author = base::to_utf8_lossy(h.author);
            w.date = format_time(h.author_time, h.author_offset, "%Y-%m-%d");
            // Frees the texts of a commit that is now listed. `h` must not be used past this
            // block, since enqueue may grow `headers` and move its elements.
            h = {};
        } else {
            git_commit* raw_commit = commit.get();
            const char* summary = LG2(git_commit_summary)(raw_commit);
            if (!summary) return std::unexpected(lg2::error_text());
            const git_signature* author = LG2(git_commit_author)(raw_commit);
            if (!author) return std::unexpected(lg2::error_text());
            const unsigned n = LG2(git_commit_parentcount)(raw_commit);
            for (unsigned i = 0; i < n; ++i) {
                if (const git_oid* p = LG2(git_commit_parent_id)(raw_commit, i)) w.parents.push_back(lg2::to_oid(*p));
            }
            w.tree = lg2::to_oid(*LG2(git_commit_tree_id)(raw_commit));
            w.summary = base::to_utf8_lossy(summary);
            w.author = base::to_utf8_lossy(author->name ? author->name : "");
            w.date = format_time(author->when.time, author->when.offset, "%Y-%m-%d");
        }
        // The last commit's parents would be read for nothing.
        if (list.size() + 1 < limit) {
            for (const Oid& p : w.parents) {
                if (auto queued = enqueue(lg2::to_git(p)); !queued) return queued;
            }
        }
        list.push_back(std::move(w));
    }
    return {};
}

// Every commit of `list` touching the filter keeps its place; its parents become the touching
// commits nearest below it, each once.
void filter_history(std::vector<Walked>& list, const Repository& repo, const paths::Paths& filter) {
    Trees trees(repo);
    // The walk has already read the tree ids, so entry can open these trees without looking up
    // their commits again.
    for (const Walked& w : list) trees.know(w.id, w.tree);
    std::unordered_set<Oid, OidHash> touched;
    for (const Walked& w : list) {
        if (trees.touches(w.id, w.parents, filter)) touched.insert(w.id);
    }
    // `nearest` maps a commit to the touching commits that stand for it: itself if it touches the
    // filter, otherwise those found through its parents. If A has parent B, B has parent C, and
    // only B does not touch it, then nearest[B] is {C} and A gets C as its parent.
    std::unordered_map<Oid, std::vector<Oid>, OidHash> nearest, new_parents;
    // Runs from the end of the list, so that a parent standing below its child is resolved before
    // the child needs it. A parent that the walk did not list is in neither container and drops
    // out.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        std::vector<Oid> built;
        for (const Oid& p : it->parents) {
            if (touched.contains(p)) {
                built.push_back(p);
            } else if (auto n = nearest.find(p); n != nearest.end()) {
                built.insert(built.end(), n->second.begin(), n->second.end());
            }
        }
        // Two parents can lead to the same touching commit; the first mention keeps its place, so
        // the order of the parents is preserved.
        std::vector<Oid> unique;
        std::unordered_set<Oid, OidHash> seen;
        for (const Oid& id : built) {
            if (seen.insert(id).second) unique.push_back(id);
        }
        if (touched.contains(it->id)) {
            nearest[it->id] = {it->id};
            new_parents[it->id] = std::move(unique);
        } else {
            nearest[it->id] = std::move(unique);
        }
    }
    std::erase_if(list, [&](const Walked& w) { return !touched.contains(w.id); });
    for (Walked& w : list) w.parents = std::move(new_parents[w.id]);
}

} // namespace

std::string format_time(std::int64_t seconds, int offset_minutes, const char* pattern) {
    std::int64_t local = 0;
    // Shifting the seconds by the offset lets gmtime_r yield the author's wall clock: 0 seconds at
    // offset 120 becomes 7200, shown as 02:00 with +0200. A sum that overflows gives an empty
    // text.
    if (__builtin_add_overflow(seconds, std::int64_t{offset_minutes} * 60, &local)) return {};
    const std::time_t t = static_cast<std::time_t>(local);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return {};
    tm.tm_gmtoff = static_cast<long>(offset_minutes) * 60; // what %z prints
    char buf[128];
    // strftime returns 0 when the result does not fit the buffer, which gives an empty text too.
    const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

std::optional<Oid> Trees::entry(const Oid& commit_id, std::size_t index, std::string_view path) {
    // The key holds the index of the path, not the path itself, so one Trees object may serve only
    // one filter. Paths that were not found are cached as well.
    const auto key = std::pair{commit_id, index};
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    std::optional<Oid> found;
    git_repository* repo = repo_.impl().repo;
    git_tree* raw_tree = nullptr;
    if (auto known = trees_.find(commit_id); known != trees_.end()) {
        git_oid tree_id = lg2::to_git(known->second);
        if (LG2(git_tree_lookup)(&raw_tree, repo, &tree_id) != 0) raw_tree = nullptr;
    } else {
        // Taken for commits whose tree is not known yet, such as parents beyond the walk's limit.
        git_oid gid = lg2::to_git(commit_id);
        git_commit* raw_commit = nullptr;
        if (LG2(git_commit_lookup)(&raw_commit, repo, &gid) == 0) {
            lg2::Commit commit(raw_commit);
            if (LG2(git_commit_tree)(&raw_tree, raw_commit) != 0) raw_tree = nullptr;
        }
    }
    if (raw_tree) {
        lg2::Tree tree(raw_tree);
        git_tree_entry* raw_entry = nullptr;
        const std::string p(path);
        if (LG2(git_tree_entry_bypath)(&raw_entry, raw_tree, p.c_str()) == 0) {
            lg2::TreeEntry e(raw_entry);
            found = lg2::to_oid(*LG2(git_tree_entry_id)(raw_entry));
        }
    }
    cache_.emplace(key, found);
    return found;
}

bool Trees::touches(const Oid& commit, const std::vector<Oid>& parents, const paths::Paths& filter) {
    const auto& prefixes = filter.prefixes;
    // Without prefixes nothing counts as touched, so load skips filtering altogether for an empty
    // filter.
    if (prefixes.empty()) return false;
    // A root commit has nothing to be compared with, so it touches the filter when one of the
    // paths exists in it.
    if (parents.empty()) {
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            if (entry(commit, i, prefixes[i])) return true;
        }
        return false;
    }
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        const std::optional<Oid> mine = entry(commit, i, prefixes[i]);
        bool same_as_some = false;
        for (const Oid& p : parents) {
            // Entry ids are compared, so a folder counts as changed when anything below it did. A
            // path absent on both sides is equal as well.
            if (entry(p, i, prefixes[i]) == mine) {
                same_as_some = true;
                break;
            }
        }
        // A path counts only if it differs from every parent. A merge that takes each path
        // unchanged from one parent or another is therefore not listed.
        if (!same_as_some) return true;
    }
    return false;
}

// Each lane holds the commit it waits for next, or nothing. For a merge M of A and B, which both
// have parent C: M takes column 0 and leaves A in lane 0 and B in lane 1; A passes lane 0 on to C;
// B, in column 1, finds C already waited for in lane 0 and frees its own lane; C ends lane 0.
std::vector<Row> layout(const std::vector<std::pair<Oid, std::vector<Oid>>>& pairs) {
    std::vector<std::optional<Oid>> lanes;
    std::vector<Row> rows;
    rows.reserve(pairs.size());
    // The leftmost empty lane is reused before a new one is added, which keeps the graph narrow.
    // Lanes are emptied but never removed, so an index from `previous` is still valid later in the
    // row.
    auto free_lane = [&] {
        for (std::size_t j = 0; j < lanes.size(); ++j) {
            if (!lanes[j]) return j;
        }
        lanes.emplace_back();
        return lanes.size() - 1;
    };
    for (const auto& [id, parents] : pairs) {
        const std::vector<std::optional<Oid>> previous = lanes;
        Row row;
        std::optional<std::size_t> waited;
        for (std::size_t j = 0; j < previous.size(); ++j) {
            if (previous[j] == id) {
                waited = j;
                break;
            }
        }
        row.column = waited ? *waited : free_lane();
        // The lane that waited for this commit ends in its node, so the graph draws that segment
        // instead of leaving a gap between a continued lane and its node.
        if (waited) row.joins.push_back(*waited);
        for (auto& lane : lanes) {
            if (lane == id) lane.reset();
        }
        // The commit holds its own column while its parents are placed. Otherwise free_lane could
        // give that column to a second parent when the first is already waited for elsewhere.
        lanes[row.column] = id;
        for (std::size_t k = 0; k < parents.size(); ++k) {
            const Oid& p = parents[k];
            auto held = std::find(lanes.begin(), lanes.end(), std::optional<Oid>(p));
            if (held != lanes.end()) {
                row.parents.push_back(static_cast<std::size_t>(held - lanes.begin()));
                continue;
            }
            // The first parent continues in the commit's column, so a plain line of history stays
            // in one lane.
            const std::size_t target = k == 0 ? row.column : free_lane();
            lanes[target] = p;
            row.parents.push_back(target);
        }
        // Still true only when no parent took over the column: a root commit, or one whose first
        // parent has a lane already.
        if (lanes[row.column] == id) lanes[row.column].reset();
        for (std::size_t j = 0; j < previous.size(); ++j) {
            // A lane passes straight through the row if it waits for the same commit before and
            // after it.
            if (previous[j] && lanes[j] == previous[j]) row.through.push_back(j);
        }
        std::size_t widest = row.column;
        for (const auto* list : {&row.joins, &row.through, &row.parents}) {
            for (std::size_t j : *list) widest = std::max(widest, j);
        }
        row.width = widest + 1;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::expected<std::vector<Commit>, std::string> load(const Repository& repository, std::size_t limit,
                                                     const paths::Paths& filter) {
    git_repository* repo = repository.impl().repo;
    std::unordered_map<Oid, std::vector<std::string>, OidHash> refs;
    std::vector<Oid> starts;
    std::unordered_set<Oid, OidHash> started;

    git_reference_iterator* raw_iter = nullptr;
    if (LG2(git_reference_iterator_new)(&raw_iter, repo) != 0) return std::unexpected(lg2::error_text());
    lg2::ReferenceIterator iter(raw_iter);
    for (std::size_t failures = 0; failures < (std::size_t{1} << 20);) {
        git_reference* raw_ref = nullptr;
        const int rc = LG2(git_reference_next)(&raw_ref, raw_iter);
        if (rc == GIT_ITEROVER) break;
        if (rc != 0) {
            ++failures;
            continue;
        }
        lg2::Reference ref(raw_ref);
        git_object* raw_target = nullptr;
        // Peeling to any type follows annotated tags down to what they point at, so a tag's name
        // is shown at its commit. A reference that leads nowhere is skipped.
        if (LG2(git_reference_peel)(&raw_target, raw_ref, GIT_OBJECT_ANY) != 0) continue;
        lg2::Object target(raw_target);
        const Oid id = lg2::to_oid(*LG2(git_object_id)(raw_target));
        refs[id].push_back(base::to_utf8_lossy(LG2(git_reference_shorthand)(raw_ref)));
        // A tag on a tree or a blob names no history; walking from it would fail the whole load.
        if (LG2(git_object_type)(raw_target) == GIT_OBJECT_COMMIT && started.insert(id).second) starts.push_back(id);
    }
    // The iterator covers only names below refs/, so a detached HEAD that no reference names has
    // to be added here to be listed.
    if (auto head = repository.head(); head && !started.contains(*head)) {
        git_oid gid = lg2::to_git(*head);
        git_object* raw = nullptr;
        if (LG2(git_object_lookup)(&raw, repo, &gid, GIT_OBJECT_COMMIT) == 0) {
            lg2::Object keep(raw);
            starts.push_back(*head);
        }
    }
    // A repository without commits gives an empty list, not an error.
    if (starts.empty()) return std::vector<Commit>{};

    std::vector<Walked> list;
    auto walked = walk(repo, starts, limit, list);
    if (!walked) return std::unexpected(std::move(walked.error()));

    // The limit has been applied to the walk already, so a filtered list can hold fewer commits
    // than `limit` even when older ones would match.
    if (!filter.prefixes.empty()) filter_history(list, repository, filter);

    std::vector<std::pair<Oid, std::vector<Oid>>> pairs;
    pairs.reserve(list.size());
    for (const Walked& w : list) pairs.emplace_back(w.id, w.parents);
    std::vector<Row> rows = layout(pairs);

    std::vector<Commit> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        Walked& w = list[i];
        auto r = refs.find(w.id);
        out.push_back({w.id, std::move(w.summary), std::move(w.author), std::move(w.date),
                       r != refs.end() ? r->second : std::vector<std::string>{}, std::move(rows[i])});
    }
    return out;
}

std::expected<Details, std::string> details(const Repository& repository, const Oid& id) {
    git_oid gid = lg2::to_git(id);
    git_commit* raw_commit = nullptr;
    if (LG2(git_commit_lookup)(&raw_commit, repository.impl().repo, &gid) != 0) return std::unexpected(lg2::error_text());
    lg2::Commit commit(raw_commit);
    const git_signature* author = LG2(git_commit_author)(raw_commit);
    const git_signature* committer = LG2(git_commit_committer)(raw_commit);
    const char* message = LG2(git_commit_message_raw)(raw_commit);
    if (!author || !committer || !message) return std::unexpected(lg2::error_text());
    Details d;
    d.author = signature_line(*author);
    std::string committer_line = signature_line(*committer);
    // The committer is set only if the name, address or time differs from the author's, so an
    // ordinary commit shows a single line.
    if (committer_line != d.author) d.committer = std::move(committer_line);
    d.message = base::to_utf8_lossy(message);
    const unsigned n = LG2(git_commit_parentcount)(raw_commit);
    for (unsigned i = 0; i < n; ++i) {
        if (const git_oid* p = LG2(git_commit_parent_id)(raw_commit, i)) d.parents.push_back(lg2::to_oid(*p).hex(8));
    }
    return d;
}

} // namespace vastrel_core::history
