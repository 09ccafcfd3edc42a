// Hashes what opening a story gives over a corpus: the reader's result or error, the graph loaded
// with its companion files (and the warnings printed on the way), and the opened document's stored
// bytes and companion texts. Run it before and after a change to the readers: equal lines mean
// equal results. The corpus is the example story, the benchmark story, fixed hostile texts,
// generated random, malformed and mutated stories with random companions, and the example story at
// 1x to 10,000x with its companions.
//
// Usage: story_digest [cases-to-dump...]   (prints one hash per case, then the total; the cases
// named are also printed whole)
#include "story_graph/braidline_editor_core/files.h"

#include "base/files.h"
#include "bench/support/generated_story.h"
#include "bench/support/scaled.h"
#include "story_graph/braidline_editor_core/layout.h"
#include "documents/document.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using braidline_editor_core::graph::Graph;

// One input to the digest. An empty optional means the companion file is not written at all, while
// an empty string writes a file of zero bytes, so the two are different cases.
struct Case {
    std::string story;
    std::optional<std::string> layout, wiring;
};

// Everything written to standard error while `f` runs.
template <class F> std::string captured_stderr(const fs::path& file, F&& f) {
    // Anything still buffered belongs to the old destination, so it is flushed before descriptor 2
    // is pointed at the file.
    std::fflush(stderr);
    // Keeps the real standard error alive, so that it can be put back after `f`. The restore runs
    // only once `f` has returned normally.
    int saved = ::dup(2);
    // O_TRUNC drops the text captured for the case before, since the same path is used for each
    // case.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    f();
    // What `f` left in the buffer must reach the file before descriptor 2 is restored, or it would
    // show on the terminal and be absent from the hash.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    auto text = base::read_file(file);
    return text ? *text : std::string("<no capture>");
}

// Writes the reader's result as text in the order it is stored, so a mere reordering of events,
// alternatives or aspects changes the hash too.
std::string dump_named(const braidline_parser::NamedBraidlineInfo& n) {
    std::string out;
    for (const auto& e : n.info.events) {
        out += "event";
        for (const auto& a : e.alternatives) {
            out += " [";
            // Aspect 0 going from 1 to 2 prints as "0:1>2,", and an alternative without changes as
            // " []".
            for (const auto& [aspect, t] : a) out += fmt::format("{}:{}>{},", aspect, t.from, t.to);
            out += "]";
        }
        out += " affected";
        e.affected.for_each([&](std::uint64_t i) { out += fmt::format(" {}", i); });
        out += '\n';
    }
    for (const auto& a : n.info.aspects) {
        out += "aspect changed_by";
        for (auto e : a.changed_by) out += fmt::format(" {}", e);
        out += " involved";
        a.involved.for_each([&](std::uint64_t i) { out += fmt::format(" {}", i); });
        out += '\n';
    }
    // Names may contain spaces, so the parts are joined with a control character: with a space,
    // the paths {"a b", "c"} and {"a", "b c"} would print alike.
    for (const auto& p : n.event_paths) out += fmt::format("path {}\n", fmt::join(p, "\x1f"));
    for (const auto& a : n.aspect_names) out += fmt::format("names {}={}\n", a.name, fmt::join(a.values, "\x1f"));
    return out;
}

std::string bits(float f) {
    return fmt::format("{:08x}", std::bit_cast<std::uint32_t>(f));
}

// Includes the length and offsets beside the text, so two lines with the same text but different
// offsets still hash differently.
std::string dump_line(const line_editing::TextLine& t) {
    return fmt::format("'{}'/{}/{}", t.text(), t.length(), fmt::join(t.offsets(), ","));
}

// Covers alternatives, events, aspects, wiring and idle dialogs with their cursors and positions.
// A new field of the graph is hashed only once it is printed here.
std::string dump_graph(const Graph& g) {
    std::string out;
    for (const auto& alternatives : g.alternatives) {
        out += "alts";
        for (const auto& a : alternatives) {
            // Capacity is part of the digest, but only up to 4: capacities 0 to 3 print as they
            // are, and 4, 8 or 100 all print as "cap4". Larger reservations can thus change
            // without changing the hash.
            out += fmt::format(" [cap{}:", a.capacity() >= 4 ? 4 : a.capacity());
            for (const auto& c : a) out += fmt::format("{}:{}>{},", c.aspect, c.values[0], c.values[1]);
            out += "]";
        }
        out += '\n';
    }
    for (const auto& e : g.events) {
        out += fmt::format("ev {} c{} g{}", dump_line(e.name), e.cursor, fmt::join(e.group, "\x1f"));
        for (const auto& p : e.positions) out += fmt::format(" {}/{}", bits(p[0]), bits(p[1]));
        out += '\n';
    }
    for (const auto& a : g.aspects) {
        out += fmt::format("as {} c{}", dump_line(a.name), a.cursor);
        for (const auto& v : a.values)
            out += fmt::format(" ({} c{} {}/{})", dump_line(v.name), v.cursor, bits(v.position[0]), bits(v.position[1]));
        out += '\n';
    }
    for (const auto& w : g.wiring)
        out += fmt::format("wi {} c{} {} c{}\n", dump_line(w.owner.line), w.owner.cursor, dump_line(w.dialog.line),
                           w.dialog.cursor);
    for (const auto& [name, dialog] : g.idle) out += fmt::format("idle '{}' '{}'\n", name, dialog);
    return out;
}

// Takes one case through parsing, loading with a path, loading without one, opening as a document
// and an edit-free commit. Each step appends to one text, and a failure is recorded as text too,
// so errors are compared like results.
std::string dump_case(const Case& k, const fs::path& dir) {
    fs::path story = dir / "story.brdx", layout = dir / "story.brlx", wiring = dir / "story.brwx";
    // All cases share one directory. Without this, a case with no layout or wiring would be read
    // with the companions of an earlier case.
    for (const auto& p : {story, layout, wiring}) fs::remove(p);
    auto write = [](const fs::path& p, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the readers open the file. Binary mode keeps "\r\n" and stray bytes as given.
        std::ofstream(p, std::ios::binary) << bytes;
    };
    write(story, k.story);
    if (k.layout) write(layout, *k.layout);
    if (k.wiring) write(wiring, *k.wiring);
    std::string out;
    auto named = braidline_parser::parse_braidline(k.story);
    // The word at the very start of the dump matters: main counts a case as a reader error when
    // the dump begins with "error".
    out += named ? "parsed\n" + dump_named(*named) : "error " + named.error().to_string() + "\n";
    std::string err = captured_stderr(dir / "stderr", [&] {
        auto loaded = Graph::load(k.story, story);
        out += loaded ? "loaded\n" + dump_graph(*loaded) : "load error " + loaded.error().message + "\n";
        // The same text without a path, so nothing tells the loader where companions would be.
        // Comparing it with the dump above shows what they contributed.
        auto bare = Graph::load(k.story, std::nullopt);
        out += bare ? "bare\n" + dump_graph(*bare) : "bare error " + bare.error().message + "\n";
        auto doc = pellock::Document<Graph>::open(story);
        if (!doc) {
            // Not every open error is a parse error. The pointer is null for the others, which are
            // printed through debug() instead.
            const auto* parse = doc.error().parse_error();
            out += "open error " + (parse ? parse->message : doc.error().debug()) + "\n";
            // Leaves only the lambda: the text gathered so far is kept, and standard error is
            // still restored and appended.
            return;
        }
        out += fmt::format("open modified {} saved_bytes\n{}\nstore\n{}\n", doc->is_modified(), doc->saved_bytes(),
                           doc->value.store());
        out += dump_graph(doc->value);
        // Only the file name is printed, because the directory has a random name that would change
        // the hash on each run.
        for (const auto& extra : doc->value.extra_files(story))
            out += fmt::format("extra {}\n{}\n", extra.path.filename().string(), extra.bytes);
        // Flags an edit although the value is unchanged. The modified flag and history size
        // printed next record how commit() treats an edit that changed nothing.
        doc->pending_edit = true;
        doc->commit();
        out += fmt::format("after commit modified {} snapshots {}\n", doc->is_modified(), doc->history.size());
    });
    return out + "stderr\n" + err;
}

// 64-bit FNV-1a: each byte is xored in before the multiplication, which wraps modulo 2^64. The
// bytes are read as unsigned, since a signed 0xff would be sign-extended and flip all the upper
// bits of the hash.
std::uint64_t fnv(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// ---- the corpus ----------------------------------------------------------------------------------

struct Random {
    std::mt19937_64 engine;
    // Gives 0 to n - 1. For n = 0 it returns 0 without dividing by zero and without drawing from
    // the engine.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : engine() % n; }
    // chance(30) holds for the draws 0 to 29; chance(0) never holds and chance(100) always does.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    // The list must not be empty, as below(0) would still lead to v[0]. Callers with lists that
    // may be empty check them first.
    template <class T> const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
};

// Joins one to three pieces. Even without `hostile` the name may be only spaces, so callers can't
// count on text being left after trimming.
std::string random_name(Random& r, bool hostile) {
    static const std::vector<std::string> pieces = {"door", "key",  "Hall", "a",  "b",     "x",  "y",  " ",
                                                    "-",    "_",    "é",    "門", "value", "2",  "Z9", "open"};
    static const std::vector<std::string> bad = {".", "*", "!", "\t", "\xc2\xa0", "\xff", "\x01", ">", ":"};
    std::string name;
    for (std::size_t i = 0, n = 1 + r.below(3); i < n; ++i) name += r.pick(pieces);
    // The position counts bytes, so the insertion may split "é" or "門" and leave invalid UTF-8.
    if (hostile && r.chance(8)) name.insert(r.below(name.size() + 1), r.pick(bad));
    if (r.chance(10)) name = " " + name + "  ";
    return name;
}

// Builds one condition such as "door: closed > open; ajar". Known aspects are preferred, so that
// conditions often refer to declared ones.
std::string random_atom(Random& r, const std::vector<std::string>& aspects, bool hostile) {
    std::string aspect = aspects.empty() || r.chance(15) ? random_name(r, hostile) : r.pick(aspects);
    if (hostile && r.chance(3)) return aspect; // no ":"
    std::string out = aspect + (r.chance(50) ? ": " : ":");
    for (std::size_t i = 0, n = r.chance(80) ? 1 : 1 + r.below(3); i < n; ++i) {
        if (i > 0) out += r.chance(50) ? "; " : ";";
        // An empty value gives forms like "a: ; x" or "a:  > y" in ordinary stories as well, not
        // only in hostile ones.
        out += r.chance(10) ? std::string() : random_name(r, hostile);
        if (r.chance(40)) out += (r.chance(50) ? " > " : ">") + random_name(r, hostile);
        if (hostile && r.chance(2)) out += " > z";
    }
    return out;
}

std::string random_expression(Random& r, const std::vector<std::string>& aspects, bool hostile, int depth) {
    std::string out;
    for (std::size_t i = 0, n = r.chance(60) ? 1 : 1 + r.below(4); i < n; ++i) {
        if (i > 0) out += r.chance(50) ? (r.chance(50) ? " & " : "&") : (r.chance(50) ? " | " : "|");
        // The depth limit ends the recursion: groups open at depths 0, 1 and 2, so at most three
        // nest before junk is inserted.
        if (depth < 3 && r.chance(20)) out += "(" + random_expression(r, aspects, hostile, depth + 1) + ")";
        else out += random_atom(r, aspects, hostile);
    }
    if (hostile && r.chance(4)) {
        static const std::vector<std::string> junk = {"(", ")", "&", "|", "()", " & ", "(x: y)", "#c"};
        out.insert(r.below(out.size() + 1), r.pick(junk));
    }
    return out;
}

// Besides the text, it fills `keys` with each event's path joined by spaces and `aspects` with the
// declared names. The companion generators draw from these, so that many of their headings match
// the story.
std::string random_story(Random& r, bool hostile, std::vector<std::string>& keys, std::vector<std::string>& aspects) {
    std::string eol = r.chance(20) ? "\r\n" : "\n";
    std::string out;
    for (std::size_t i = 0, n = r.below(5); i < n; ++i) {
        std::string name = random_name(r, hostile);
        aspects.push_back(std::string(base::trim(name)));
        out += name + (hostile && r.chance(5) ? " " : ": ") + random_name(r, hostile) + eol;
        if (r.chance(20)) out += "  " + eol;
    }
    if (hostile && r.chance(10)) out += aspects.empty() ? "q: z" + eol : aspects.front() + ": dup" + eol;
    out += eol;
    std::vector<std::string> path;
    for (std::size_t e = 0, n = r.below(12); e < n; ++e) {
        // A heading goes at most one level below the current path, and never past level 3. After
        // one level-1 event, the next is at level 1 or 2.
        std::size_t level = 1 + r.below(std::min<std::size_t>(path.size() + 1, 3));
        if (hostile && r.chance(5)) level = path.size() + 2;
        std::string name = random_name(r, hostile);
        // Cuts the path back to the parent. The min keeps a skipped level from adding empty names:
        // with one name in the path and level 3, it stays at one name and the new one becomes the
        // second.
        path.resize(std::min(path.size(), level - 1));
        path.push_back(std::string(base::trim(name)));
        std::string key;
        for (const auto& p : path) key += (key.empty() ? "" : " ") + p;
        keys.push_back(key);
        out += std::string(level, '#') + (r.chance(80) ? " " : "") + name + eol;
        if (r.chance(50)) out += eol;
        // Mostly stories that read: every alternative moves its own value of a selector aspect,
        // and each other line names an aspect of its own.
        bool valid = !hostile && r.chance(75);
        std::string selector = fmt::format("sel{}", r.below(3));
        for (std::size_t b = 0, blocks = r.below(4); b < blocks; ++b) {
            if (b > 0) out += r.chance(80) ? eol : "   " + eol;
            for (std::size_t l = 0, lines = 1 + r.below(3); l < lines; ++l) {
                if (!valid) {
                    out += random_expression(r, aspects, hostile, 0);
                } else if (l == 0) {
                    // For selector sel0 and block 1 this gives "sel0: f1 > t1" or "(sel0: f1b >
                    // t1b | sel0: g1b > u1b)". The block number keeps the values of different
                    // blocks apart.
                    out += r.chance(30) ? fmt::format("({}: f{}b > t{}b | {}: g{}b > u{}b)", selector, b, b, selector, b, b)
                                        : fmt::format("{}: f{} > t{}", selector, b, b);
                } else {
                    // The line number ends the name, so the lines of a block get different aspects
                    // here, such as "own1" and "door2".
                    std::string own = fmt::format("{}{}", aspects.empty() || r.chance(50) ? "own" : aspects[r.below(aspects.size())], l);
                    out += own + ": " + random_name(r, false);
                    if (r.chance(30)) out += " > " + random_name(r, false);
                    if (r.chance(20)) out += fmt::format(" & x{}: {}; {}", l, random_name(r, false), random_name(r, false));
                }
                // The comment holds operators and an open parenthesis, which would change or break
                // the expression if the reader did not cut the comment off first.
                if (r.chance(10)) out += " # a comment & | (";
                out += eol;
            }
        }
    }
    if (hostile && r.chance(5)) out += "# e" + eol + "   # x" + eol;
    if (r.chance(10) && !out.empty()) out.pop_back(); // no final line end
    return out;
}

// 40% are multiples of 1/8 from -1000 to 1499.875, which a float holds exactly. The rest are edge
// forms: signs, missing digits, text, 1e40 beyond the float range and 1e-50 too small for it.
std::string random_number(Random& r) {
    static const std::vector<std::string> forms = {"0",   "-0",  "12.5", "-128", "1e3", "1E-2", "+5", ".5",
                                                   "5.",  "nan", "inf",  "-inf", "x",   "0x10", "",   "1e40",
                                                   "1,5", "3.4028235e38", "1e-50", "00012", "-.0"};
    if (r.chance(40)) return fmt::format("{}", static_cast<float>(r.below(20000)) / 8.0f - 1000.0f);
    return r.pick(forms);
}

// Most lines fit their section, "pos" under events and "value" under aspects. The others vary the
// heading's case, depth or spacing, or swap the keyword, to exercise what the reader skips or
// rejects.
std::string random_layout(Random& r, const std::vector<std::string>& keys, const std::vector<std::string>& aspects) {
    std::string out;
    std::string eol = r.chance(20) ? "\r\n" : "\n";
    for (std::size_t s = 0, n = 1 + r.below(4); s < n; ++s) {
        bool events = r.chance(55);
        out += std::string(r.chance(90) ? "# " : "#  ") + (r.chance(90) ? (events ? "events" : "aspects") : "Events") + eol;
        for (std::size_t h = 0, m = r.below(6); h < m; ++h) {
            std::string key = r.chance(80) && !(events ? keys : aspects).empty() ? r.pick(events ? keys : aspects)
                                                                                : "unknown";
            out += std::string(r.chance(95) ? 2 : 3, '#') + " " + (r.chance(10) ? " " + key + " " : key) + eol;
            for (std::size_t l = 0, k = r.below(5); l < k; ++l) {
                std::string word = r.chance(85) ? (events ? "pos" : "value") : (r.chance(50) ? "pos" : "value");
                std::string sep = r.chance(80) ? " " : (r.chance(50) ? "  " : "\t");
                out += (r.chance(10) ? "  " : "") + word + sep + random_number(r) + sep + random_number(r);
                if (r.chance(50)) out += " " + random_name(r, false) + (r.chance(30) ? "  big" : "");
                out += eol;
                if (r.chance(10)) out += eol;
            }
        }
    }
    return out;
}

std::string random_wiring(Random& r, const std::vector<std::string>& keys) {
    std::string out;
    std::string eol = r.chance(20) ? "\r\n" : "\n";
    for (std::size_t s = 0, n = 1 + r.below(3); s < n; ++s) {
        bool events = r.chance(65);
        out += std::string("# ") + (events ? "events" : "idle") + eol;
        for (std::size_t h = 0, m = r.below(5); h < m; ++h) {
            // No generated event has this key, so the section refers to an event that the story
            // lacks.
            std::string key = r.chance(80) && !keys.empty() ? r.pick(keys) : "nobody\x01";
            out += "## " + key + eol;
            for (std::size_t l = 0, k = r.below(4); l < k; ++l) {
                static const std::vector<std::string> words = {"owner", "dialog", "owner:", "Dialog", "note"};
                // The empty separator runs the keyword into the name, as in "ownerdoor".
                static const std::vector<std::string> seps = {" ", "   ", "\t", ""};
                out += (r.chance(10) ? "  " : "") + r.pick(words) + r.pick(seps) +
                       (r.chance(80) ? random_name(r, false) + (r.chance(20) ? " b  " : "") : "") + eol;
            }
        }
    }
    return out;
}

// Makes one to four byte-level edits: erase, insert, cut off or copy a piece elsewhere. It stops
// once the text is empty, since no position is left to edit.
void mutate(Random& r, std::string& text) {
    static const std::vector<std::string> words = {"#", "\n", "(", ")", "&", "|", ":", ";", ">", "\xff", "\n\n", "; x", "\r"};
    for (std::size_t e = 0, n = 1 + r.below(4); e < n && !text.empty(); ++e) {
        std::size_t at = r.below(text.size());
        switch (r.below(4)) {
        case 0: text.erase(at, 1 + r.below(6)); break;
        case 1: text.insert(at, r.pick(words)); break;
        case 2: text.resize(at); break;
        default: text.insert(r.below(text.size()), text.substr(at, 1 + r.below(60)));
        }
    }
}

std::vector<Case> corpus() {
    std::vector<Case> cases;
    auto example = base::read_file(fs::path(QUORLIN_SOURCE_DIR) / "examples/tiny_game/assets/story/evening.brdx");
    // If the example can't be read its case is left out, and the numbers of all later cases drop
    // by one.
    if (example) cases.push_back({*example, {}, {}});
    {
        // The benchmark's story with both companions, as the document writes them.
        Graph g = bench_support::generated_story();
        std::string layout = braidline_editor_core::files::store_layout(g);
        // Absent wiring becomes an empty file here, whereas the scaled cases at the end pass the
        // optional on and write no file.
        std::string wiring = braidline_editor_core::files::store_wiring(g).value_or("");
        cases.push_back({g.store(), layout, wiring});
    }
    std::string doubling, nested = "(a0: x | a0: y)", many;
    // Sixteen lines with two values each: fully combined, 2^16 = 65,536 possibilities.
    for (int i = 0; i < 16; ++i) doubling += fmt::format("a{}: x; y\n", i);
    // Wraps the text 39 times, adding a two-way choice each time. That makes 40 choices, or 2^40
    // combinations, from a short line.
    for (int i = 1; i < 40; ++i) nested = fmt::format("({} & (a{}: x | a{}: y))", nested, i, i);
    // Here the load is spread out: 2^12 = 4,096 combinations per event, and 163,840 over the 40
    // events.
    for (int e = 0; e < 40; ++e) {
        many += fmt::format("# e{}\n", e);
        for (int i = 0; i < 12; ++i) many += fmt::format("a{}: x; y\n", i);
    }
    // 300 conditions joined by "&" add no choices but make each combination long. After the twelve
    // lines below, full expansion would hold 4,096 x 312 = 1,277,952 changes.
    std::string long_line = "b0: x";
    for (int i = 1; i < 300; ++i) long_line += fmt::format(" & b{}: x", i);
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += fmt::format("a{}: x; y\n", i);
    // Parentheses nested 256 and 257 deep test both sides of a limit, 255 opened against 256
    // closed leaves one too many, and 100,000 would exhaust the stack of a reader that recurses
    // without bound.
    for (std::string text : {
             std::string(), std::string("door: closed\nkey: none\n\n# Hall\n\n## Find key\n\nkey: none > found\n\n"
                                        "## Open door\n\ndoor: closed > open\nkey: found\n\n"),
             std::string("# E\na: x | a: y\nc: z\n\na: w # note\n# Two\ndoor: open; ajar\n# Last\n"),
             "# e\n" + doubling, "# e\n" + nested + "\n", "# e\n" + twelve + long_line + "\n", many,
             "# e\n" + twelve, "# e\n" + std::string(100000, '(') + "a: x" + std::string(100000, ')') + "\n",
             "# e\n" + std::string(256, '(') + "a: x" + std::string(256, ')') + "\n",
             "# e\n" + std::string(257, '(') + "a: x" + std::string(257, ')') + "\n",
             "# e\n" + std::string(255, '(') + "a: x" + std::string(256, ')') + "\n",
             std::string("# e\n(a: x)(b: y)\n(a: x) b: y\na: x (b: y)\n"), std::string("# e\n(a: x\n"),
             std::string("# e\na: x)\n"), std::string("# e\na: x & )\n"), std::string("# e\n()\n"),
             std::string("# e\n& a: x\n"), std::string("# e\na: x & | b: y\n"), std::string("# e\na: x &\n"),
             std::string("# e\n(a: x) b: y & c: z\n"), std::string("# e\na: x; ; y > \n"),
             std::string("# e\n\na: x\n\na: x\n"), std::string("# e\na: x & a: y\n"),
             std::string("door open\n"), std::string("d*: x\n"), std::string("# a.b\n"), std::string("## a\n"),
             std::string("# e\n\xff\n"), std::string("a: b\n\n# x\n## y\n### z\n## w\n# v\nq: r\n"),
         })
        cases.push_back({text, {}, {}});
    // The fixed seed repeats the draws from run to run. One engine serves all the random cases, so
    // an added or removed draw in a generator also alters the cases after it.
    Random r{std::mt19937_64(20261216)};
    for (int i = 0; i < 1500; ++i) {
        std::vector<std::string> keys, aspects;
        // 500 of the 1,500 cases are hostile and 300 are mutated below; 100 are both, the first at
        // i = 9.
        bool hostile = i % 3 == 0;
        Case k{random_story(r, hostile, keys, aspects), {}, {}};
        if (r.chance(70)) k.layout = random_layout(r, keys, aspects);
        if (r.chance(60)) k.wiring = random_wiring(r, keys);
        if (i % 5 == 4) {
            // Mutation comes after the companions are built, so their keys still name events and
            // aspects of the unmutated story.
            mutate(r, k.story);
            if (k.layout) mutate(r, *k.layout);
            if (k.wiring && r.chance(50)) mutate(r, *k.wiring);
        }
        cases.push_back(std::move(k));
    }
    // The example at 1x to 10,000x, laid out, with both companions (last, so that the earlier
    // cases keep their numbers).
    for (std::size_t n = 1; n <= 10000; n *= 10) {
        auto g = Graph::load(bench_support::scaled::story(n), std::nullopt);
        if (!g) std::exit(1);
        // Must run before store_layout, so that the stored layout holds the computed positions.
        braidline_editor_core::layout::auto_layout(*g);
        cases.push_back({g->store(), braidline_editor_core::files::store_layout(*g),
                         braidline_editor_core::files::store_wiring(*g)});
    }
    return cases;
}

} // namespace

int main(int argc, char** argv) {
    std::set<std::size_t> shown;
    // An argument that is not a number becomes 0 and shows case 0; numbers past the last case have
    // no effect.
    for (int i = 1; i < argc; ++i) shown.insert(static_cast<std::size_t>(std::atol(argv[i])));
    std::string pattern = (fs::temp_directory_path() / "story-digest-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so from here on `pattern` is the path of the new
    // directory.
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    auto cases = corpus();
    std::uint64_t total = 0;
    std::size_t errors = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string dump = dump_case(cases[i], pattern);
        // Tests the start of the dump only, so failures of the later load or open steps are not
        // counted.
        if (dump.rfind("error", 0) == 0) ++errors;
        std::uint64_t h = fnv(dump);
        // The multiplication makes the total depend on order: hashes 2 and 5 give 67, while 5 and
        // 2 give 157. Adding a case changes it as well.
        total = total * 31 + h;
        fmt::print("{} {:016x}\n", i, h);
        if (shown.contains(i)) fmt::print("story\n{}\n{}\n", cases[i].story, dump);
    }
    fmt::print("cases {} reader errors {} total {:016x}\n", cases.size(), errors, total);
    std::error_code ignored;
    // With an error code the call reports failure without throwing, so leftover files don't spoil
    // a finished run.
    fs::remove_all(pattern, ignored);
    return 0;
}
