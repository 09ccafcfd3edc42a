// The `.brdx` reader: a small story as the writer lays it out, the reader's errors with their
// lines, alternatives from blocks and value lists, and robustness over mutated texts.
#include <gtest/gtest.h>

#include <random>
#include <time.h>

#include "story_graph/braidline_parser/braidline_parser.h"
#include "story_graph/braidline_parser/bytes.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace {

using namespace braidline_parser;
using braidline::Transition;

// This thread's processor time in milliseconds: what a read costs, whatever else the machine runs
// (a refusal that blew up would take minutes, not the few seconds a loaded machine adds).
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

TEST(StoryReader, small_story) {
    auto story = parse_braidline("door: closed\nkey: none\n\n# Hall\n\n## Find key\n\nkey: none > found\n\n"
                                 "## Open door\n\ndoor: closed > open\nkey: found\n\n");
    ASSERT_TRUE(story) << story.error().to_string();
    ASSERT_EQ(story->aspect_names.size(), 2u);
    EXPECT_EQ(story->aspect_names[0].name, "door");
    EXPECT_EQ(story->aspect_names[0].values, (std::vector<std::string>{"closed", "open"}));
    EXPECT_EQ(story->aspect_names[1].values, (std::vector<std::string>{"none", "found"}));
    using Paths = std::vector<std::vector<std::string>>;
    EXPECT_EQ(story->event_paths, (Paths{{"Hall", "Find key"}, {"Hall", "Open door"}}));
    const auto& events = story->info.events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].alternatives, (std::vector<braidline::Alternative>{{{1, Transition{0, 1}}}}));
    EXPECT_EQ(events[1].alternatives,
              (std::vector<braidline::Alternative>{{{0, Transition{0, 1}}, {1, Transition{1, 1}}}}));
}

// The word-at-a-time scans against the standard ones, at every length up to a few words and every
// place of the byte sought, its repeats, a near miss (a byte one less) and nothing to find.
TEST(StoryReader, byte_scans_agree_with_the_standard_ones) {
    for (std::size_t n = 0; n <= 20; ++n) {
        for (std::size_t at = 0; at <= n; ++at) {
            std::string text(n, 'a');
            for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 7);
            if (at < n) text[at] = ':';
            if (at + 3 < n) text[at + 3] = ':';
            if (at > 0) text[at - 1] = '9'; // ':' - 1
            const std::string_view view = std::string_view(text);
            EXPECT_EQ(bytes::find(view, ':'), view.find(':')) << text;
            std::string other = text;
            if (at < n) other[at] = 'x';
            EXPECT_EQ(bytes::same(view, other), view == other) << text;
            // Only the text's own bytes count, wherever it lies.
            const std::string copy = " " + text;
            EXPECT_EQ(bytes::hash(view), bytes::hash(std::string_view(copy).substr(1))) << text;
        }
    }
}

TEST(StoryReader, alternatives_and_events) {
    auto story = parse_braidline("# E\na: x | a: y\nc: z\n\na: w # note\n# Two\ndoor: open; ajar\n# Last\n");
    ASSERT_TRUE(story) << story.error().to_string();
    const auto& events = story->info.events;
    ASSERT_EQ(events.size(), 3u);
    // [a: x, c: z], [a: y, c: z], [a: w]
    ASSERT_EQ(events[0].alternatives.size(), 3u);
    EXPECT_EQ(events[0].alternatives[0].size(), 2u);
    EXPECT_EQ(events[0].alternatives[1][0].second.from, 2u); // y, after the empty value and x
    EXPECT_EQ(events[0].alternatives[2][0].second.from, 3u);
    EXPECT_EQ(events[1].alternatives.size(), 2u);
    EXPECT_TRUE(events[2].alternatives.empty());
    EXPECT_EQ(story->aspect_names[0].values, (std::vector<std::string>{"", "x", "y", "w"}));

    auto empty = parse_braidline("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->info.events.empty() && empty->aspect_names.empty());
}

TEST(StoryReader, errors_with_lines) {
    struct Case {
        std::string_view text;
        std::string message;
    } cases[] = {
        {"# a\n   # x\n", "Line 2: Parsing expression failed: Empty condition"},
        {"## a\n", "Line 1: Subheader without matching header"},
        {"# a.b\n", "Line 1: Invalid character '.' in event name"},
        {"door open\n", "Line 1: Invalid aspect default: door open"},
        {"door: closed\ndoor: closed\n",
         "Line 2: Error adding default aspect: An aspect of this name already exists"},
        {"d*: x\n", "Line 1: Error adding default aspect: Invalid character '*' for condition names"},
        {"# e\n\na: x\n\na: x\n", "Line 2: Encountered conflicting conditions: Conflicting changes might cause "
                                  "ambiguous behavior"},
        {"# e\na: x | b: y\n", "Line 2: Encountered conflicting conditions: Conflicting changes might cause "
                               "ambiguous behavior"},
        {"# e\ndoor: a > b > c\n",
         "Line 2: Parsing expression failed: Error parsing condition: Invalid character '>' for condition names"},
        {"# e\nnothing here\n", "Line 2: Parsing expression failed: Error parsing condition: Invalid condition format"},
        {"# e\n\xff\n", "Line 2: Input error while parsing line"},
    };
    for (const auto& k : cases) {
        auto r = parse_braidline(k.text);
        ASSERT_FALSE(r) << k.text;
        EXPECT_EQ(r.error().to_string(), k.message) << k.text;
    }
}

// A condition line of one atom and one value spec, in every shape the cheap path meets or leaves to
// the general one: names trimmed at the first colon and arrow, comments cut, the bytes that end a
// name's rule reported, and lines with lists or letters beyond ASCII read alike.
TEST(StoryReader, lines_of_one_change) {
    auto read = [](std::string_view line) -> std::string {
        auto r = parse_braidline("# e\n" + std::string(line) + "\n");
        if (!r) return r.error().to_string();
        std::string out;
        for (const auto& a : r->aspect_names) out += fmt::format("{}={} ", a.name, fmt::join(a.values, ","));
        for (const auto& alternative : r->info.events.at(0).alternatives)
            for (const auto& [aspect, t] : alternative) out += fmt::format("[{}:{}>{}]", aspect, t.from, t.to);
        return out;
    };
    const std::string bad = "Line 2: Parsing expression failed: Error parsing condition: Invalid character";
    struct Case {
        std::string_view line;
        std::string read;
    } cases[] = {
        {"door: closed > open", "door=,closed,open [0:1>2]"},
        {"\tdoor \t:\vopen\r\f ", "door=,open [0:1>1]"},
        {"door: closed > open # it was: shut > ajar", "door=,closed,open [0:1>2]"},
        {"door: > open", "door=,open [0:0>1]"},
        {"door:", "door= [0:0>0]"},
        {": x", "=,x [0:1>1]"},
        {"door: a: b", bad + " ':' for condition names"},
        {"do>or: x", bad + " '>' for condition names"},
        {"door: a > b > c", bad + " '>' for condition names"},
        {"door: a.b > c", bad + " '.' for condition names"},
        {"door: a > c.d", bad + " '.' for condition names"},
        {"door: a; b", "door=,a,b [0:1>1][0:2>2]"},
        {"d\xc3\xa9: \xc3\xa0 > b", "d\xc3\xa9=,\xc3\xa0,b [0:1>2]"},
        {"nothing here # a: b", "Line 2: Parsing expression failed: Error parsing condition: Invalid condition format"},
    };
    for (const auto& k : cases) EXPECT_EQ(read(k.line), k.read) << k.line;
}

// Conditions that multiply: refused at the event's line, quickly and before they are built.
TEST(StoryReader, crafted_expansions_are_refused_quickly) {
    auto doubling = [](int lines, std::string_view prefix = "a") {
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += fmt::format("{}{}: x; y\n", prefix, i);
        return text;
    };
    std::string long_line = "b0: x";
    for (int i = 1; i < 300; ++i)
        long_line += fmt::format(" & b{}: x", i);
    std::string many_events; // each event just under its own bound
    for (int e = 0; e < 40; ++e)
        many_events += fmt::format("# e{}\n", e) + doubling(12);
    std::string nested = "(a0: x | a0: y)";
    for (int i = 1; i < 40; ++i)
        nested = fmt::format("({} & (a{}: x | a{}: y))", nested, i, i);
    const std::string whole =
        "The story's conditions expand to more than 65536 alternatives or 262144 changes in all";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"# e\n" + doubling(16), "Line 2: Conditions expand to more than 4096 alternatives"},
        {"# e\n" + nested + "\n", "Line 2: Conditions expand to more than 4096 alternatives"},
        // 4,096 alternatives, each lengthened by 300 changes.
        {"# e\n" + doubling(12) + long_line + "\n", "Line 2: " + whole},
        {many_events, fmt::format("Line {}: {}", 2 + 13 * 2, whole)},
        {"# e\n" + std::string(100000, '(') + "a: x" + std::string(100000, ')') + "\n",
         "Line 2: Parsing expression failed: Brackets nested more than 256 deep"},
    };
    for (const auto& k : cases) {
        const double start = thread_ms();
        auto r = parse_braidline(k.text);
        const double ms = thread_ms() - start;
        ASSERT_FALSE(r) << k.message;
        EXPECT_EQ(r.error().to_string(), k.message);
        EXPECT_LT(ms, 2000) << k.message;
    }
    // At its bound an event still reads, with every alternative.
    auto at_bound = parse_braidline("# e\n" + doubling(12));
    ASSERT_TRUE(at_bound) << at_bound.error().to_string();
    EXPECT_EQ(at_bound->info.events[0].alternatives.size(), 4096u);
}

// The reader's two results, the model and the plain lists the graph is built from, agree on
// every text: the same error, or the same alternatives and names.
TEST(StoryReader, lists_agree_with_model) {
    const std::string seed = "door: closed\nkey: none\n\n# Hall\n## Find key\nkey: none > found | key: lost\n\n"
                             "key: found > none\n## Open (door)\n(door: closed > open) & key: found; none\n"
                             "# Lamp\nlamp: off > on; on > off\n\n# Yard\n## Gate\n### Latch\nkey: found\n"
                             "### Bolt\nkey: none\n## Well\nlamp: on\n# Last\n";
    static const std::vector<std::string> words = {"#", "\n", "(", ")", "&", "|", ":", ";", ">", "\n\n", "; x"};
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        std::string text = seed;
        for (int e = 0, n = static_cast<int>(random() % 4); e < n; ++e) {
            std::size_t at = random() % text.size();
            if (random() % 2) text.insert(at, words[random() % words.size()]);
            else text.erase(at, 1 + random() % 4);
        }
        auto model = parse_braidline(text);
        auto lists = parse_braidline_lists(text);
        ASSERT_EQ(model.has_value(), lists.has_value()) << text;
        if (!model) {
            EXPECT_EQ(model.error().to_string(), lists.error().to_string()) << text;
            continue;
        }
        ASSERT_EQ(lists->alternatives.size(), model->info.events.size()) << text;
        for (std::size_t e = 0; e < lists->alternatives.size(); ++e) {
            const auto& expected = model->info.events[e].alternatives;
            ASSERT_EQ(lists->alternatives[e].size(), expected.size()) << text;
            for (std::size_t a = 0; a < expected.size(); ++a)
                EXPECT_EQ(braidline::to_alternative(lists->alternatives[e][a]), expected[a]) << text;
        }
        ASSERT_EQ(lists->event_names.size(), model->event_paths.size()) << text;
        for (std::size_t e = 0; e < model->event_paths.size(); ++e)
            EXPECT_EQ(lists->event_path(e), model->event_paths[e]) << text;
        ASSERT_EQ(lists->aspect_names.size(), model->aspect_names.size()) << text;
        for (std::size_t i = 0; i < lists->aspect_names.size(); ++i) {
            EXPECT_EQ(lists->aspect_names[i].name, model->aspect_names[i].name);
            EXPECT_EQ(lists->aspect_names[i].values, model->aspect_names[i].values);
        }
    }
}

TEST(StoryReader, mutated_texts) {
    const std::string seed = "door: closed\nkey: none\n\n# Hall\n## Find key\nkey: none > found | key: lost\n\n"
                             "## Open (door)\n(door: closed > open) & key: found; none\n";
    static const std::vector<std::string> words = {"#", "\n", "(", ")",    "&",    "|",
                                                   ":", ";",  ">", "\xff", "\n\n", "; x"};
    std::mt19937 random(3);
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        for (int e = 0, n = 1 + static_cast<int>(random() % 5); e < n && !text.empty(); ++e) {
            std::size_t at = random() % text.size();
            switch (random() % 4) {
            case 0: text.erase(at, 1 + random() % 6); break;
            case 1: text.insert(at, words[random() % words.size()]); break;
            case 2:
                text.resize(at);
                break;
            default: // a copied stretch repeats lines and value lists, multiplying alternatives
                text.insert(random() % text.size(), text.substr(at, 1 + random() % 60));
            }
        }
        const double start = thread_ms();
        auto r = parse_braidline(text);
        EXPECT_LT(thread_ms() - start, 1000) << text;
        if (r) {
            EXPECT_EQ(r->event_paths.size(), r->info.events.size());
        }
    }
}

} // namespace
