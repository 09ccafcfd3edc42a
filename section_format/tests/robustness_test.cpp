// Random, truncated and mutated input must give a document or an error value: never a crash, a
// hang or runaway memory; and whatever parses must print to a text that reads back stably.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "section_format/config_lines.h"
#include "section_format/document.h"
#include "section_format/simple_color.h"
#include "section_format/tests/fixture.h"

namespace section_format::testing {
namespace {

// Pieces are joined without separators, so "#" and "##" can build a deeper heading and a title can
// end up in the middle of a line. "\n" is listed three times to be picked more often, which gives
// more line starts. "\xff" and "\xc3" are bytes that do not form UTF-8 on their own.
const std::vector<std::string> fragments = {
    "#", "##", "###", "####", " ", "  ", "\t", "\n", "\n", "\n", "\r\n", "\r", "@import ", "@title ", "@author ",
    "@", "Meta", "Notes", "Scenes", "Clips", "Tags", "Description", "bad", "ref ", "x", "y", "\xff", "\xc3",
    "\u00a0", "\u3000", "broken", " as ", " refresh", "lib.track", "../a", "/abs", "std:kit", "https://h/p/",
};

std::string random_text(std::mt19937& rng, std::size_t pieces) {
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) text += fragments[pick(rng)];
    return text;
}

// Makes up to four one-byte edits, each replacing, erasing or inserting. The text is taken by
// value, so the caller's seed stays intact for the next call.
std::string mutate(std::mt19937& rng, std::string text) {
    std::uniform_int_distribution<int> op(0, 2);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 4 && !text.empty(); ++round) {
        // Rebuilt in each round because the length changes. The bounds are inclusive, and for an
        // empty text size() - 1 would wrap around, which the loop condition prevents.
        std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
        switch (op(rng)) {
        case 0: text[at(rng)] = static_cast<char>(byte(rng)); break;
        case 1: text.erase(at(rng), 1); break;
        // Inserts one of '#', newline, space or '@', the characters that shape headings and
        // directives, so that the edit is likely to change the structure.
        default: text.insert(at(rng), 1, "#\n @"[static_cast<std::size_t>(byte(rng)) % 4]); break;
        }
    }
    return text;
}

// Parses, prints, and checks that the printed text reads back to a document that prints the
// same text again: a saved file always reopens as what was saved.
void exercise(const std::string& text) {
    for (bool strict : {false, true}) {
        auto doc = TestDocument::parse_with(text, strict);
        if (!doc) {
            // Refusing the input is a valid outcome, provided that the error says something.
            EXPECT_FALSE(doc.error().message().empty());
            continue;
        }
        const std::string once = doc->serialize();
        auto again = TestDocument::parse_with(once, false);
        // A failed ASSERT leaves only this function; the loop in the calling test goes on with its
        // next text.
        ASSERT_TRUE(again) << "printed text does not read back:\n" << once;
        // The comparison is between the first and second printing, not with the input, because
        // printing changes spacing and need not give back the text as it was read.
        ASSERT_EQ(again->serialize(), once) << "from:\n" << text;
    }
}

// Holds imports, meta blocks, free lines, nested blocks and an unknown section, so that a cut or
// an edit can land in each kind of content.
const std::string seed_document = "@import lib.track as lib refresh\n@import std:kit\n\n# Meta\n@title A song\n"
                                  "## Tags\nx\n## Description\nline\n\n# Notes\nfree\n## a\nref b\n### deep\n1\n"
                                  "## b\nbody\n# Scenes\n## s\nobj\n# Clips\n## c\n### f\n# Other\nu\n## i\n";

TEST(Robustness, random_text_never_crashes_and_prints_stably) {
    // The fixed seed makes a failure repeatable with the same standard library. How the
    // distributions turn the generator's numbers into values is left to each library, so another
    // one may produce other texts.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<std::size_t> length(0, 60);
    for (int i = 0; i < 4000; ++i) exercise(random_text(rng, length(rng)));
}

TEST(Robustness, every_truncation_and_random_mutations_of_a_document) {
    // The upper bound is included, so the run goes from the empty text to the whole document, with
    // a cut after every byte.
    for (std::size_t n = 0; n <= seed_document.size(); ++n) exercise(seed_document.substr(0, n));
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; ++i) exercise(mutate(rng, seed_document));
}

TEST(Robustness, import_resolution_over_random_documents_ends) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    // These are the resolved paths, as the loader sees them, so that many of the random imports
    // find a document and cycles form.
    const std::vector<std::string> names = {"/p/lib.track", "/p/a", "/abs", "std:kit", "https://h/p/x", "/p/../a"};
    for (int round = 0; round < 400; ++round) {
        std::map<std::string, std::string> files;
        for (const auto& name : names) {
            std::string text;
            // substr(3) takes off the "/p/" that resolution against the base puts back:
            // "/p/lib.track" is imported as "lib.track" and "/p/../a" as "../a". For the other
            // names the cut leaves a different path, such as "s" from "/abs", which adds imports
            // that find nothing.
            for (int k = 0; k < 3; ++k) text += "@import " + names[rng() % names.size()].substr(3) + "\n";
            files[name] = text + random_text(rng, length(rng));
        }
        int calls = 0;
        auto loader = [&](const std::filesystem::path& path, bool) -> std::optional<std::string> {
            ++calls;
            auto it = files.find(path.native());
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
        auto doc = TestDocument::parse_with("@import lib.track\n@import a as q\n@import /abs\n", false);
        ASSERT_TRUE(doc);
        // Even rounds are strict. There a stray line in the random text may end the resolution
        // with an error, which is accepted as long as it has a message.
        auto result = doc->resolve_imports_with_strictness(std::filesystem::path("/p"), false, round % 2 == 0, loader);
        if (!result) {
            EXPECT_FALSE(result.error().message().empty());
        }
        EXPECT_LE(calls, 50); // every key is loaded at most once
        // Printed even if the resolution failed: the document must still give a text that can be
        // read back.
        std::string printed = doc->serialize();
        EXPECT_TRUE(TestDocument::parse_with(printed, false));
    }
}

TEST(Robustness, a_large_document_parses_quickly) {
    std::string text = "# Notes\n";
    for (int i = 0; i < 100000; ++i) text += "## item" + std::to_string(i) + "\nline one\nref item0\n\n";
    // Started after the text is built, so only parsing and printing are timed.
    const auto start = std::chrono::steady_clock::now();
    auto doc = TestDocument::parse_with(text, false);
    ASSERT_TRUE(doc);
    const std::string printed = doc->serialize();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(doc->sections.notes.items.size(), 100000u);
    // One blank line more after the title, one less at the end of the last item.
    EXPECT_EQ(printed.size(), text.size());
    // Generous: catches quadratic behaviour, not machine speed (sanitiser builds included).
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 20);
}

TEST(Robustness, deeply_nested_blocks_read_and_print) {
    constexpr std::size_t depth = 3000;
    std::string text = "# Other\n";
    // Each heading is one level below the one before, so the blocks form a single chain. The text
    // grows with the square of the depth, to about 4.5 million '#' characters at 3000 levels.
    for (std::size_t level = 2; level <= depth; ++level) text += std::string(level, '#') + " b\nx\n";
    auto doc = TestDocument::parse_with(text, false);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->unknown.size(), 1u);
    const std::string printed = doc->serialize();
    // The title is one line, and each of the 2999 blocks prints a blank line, its heading and its
    // "x": 1 + 3 * 2999 = 8998, which is 3 * 3000 - 2.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), static_cast<std::ptrdiff_t>(3 * depth - 2));
}

TEST(Robustness, configuration_readers_take_random_and_mutated_files) {
    const auto path = std::filesystem::temp_directory_path() / ("sect-robust-config-" + std::to_string(::getpid()));
    const std::string seed = "top 1\n# A\n## B\nk v\n# C\nk w\n\nspaced   out  value \r\n";
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    // Odd rounds use random pieces, even rounds an edited copy of the seed.
    for (int i = 0; i < 1500; ++i) {
        const std::string text = i % 2 ? random_text(rng, length(rng)) : mutate(rng, seed);
        // Binary mode keeps "\r\n" as written on every platform. The temporary stream closes at
        // the end of the statement, so the readers below see the whole text.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        auto config = config_lines::parse_config(path);
        if (config) {
            // Looking up a listed key must give the value listed with it.
            for (const auto& [key, value] : config->entries()) EXPECT_EQ(config->get(key), value) << text;
        } else {
            EXPECT_FALSE(config.error().message().empty());
        }
        auto map = key_values::file_to_key_value_map(path);
        // Other errors are accepted as they are; only a duplicate is checked further, as the key
        // it names must occur literally in the file.
        if (!map && map.error().kind == key_values::Error::Kind::DuplicateKey) {
            EXPECT_NE(text.find(map.error().key), std::string::npos) << text;
        }
    }
    std::filesystem::remove(path);
}

TEST(Robustness, random_colour_texts) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> len(0, 10);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        // The length is drawn once, at the start of the loop. Bytes of 128 and above are included,
        // and they are negative where char is signed.
        for (int k = len(rng); k > 0; --k) text += static_cast<char>(byte(rng));
        auto color = simple_color::Color::from_str(text);
        if (color) {
            // The printed form may differ from the input text, but it has to read back as the same
            // colour.
            EXPECT_EQ(simple_color::Color::from_str(color->to_string()), color);
        }
    }
}

} // namespace
} // namespace section_format::testing
