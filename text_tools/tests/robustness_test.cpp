// Random and broken input through the text operations: no crash, no stall, results in bounds.
#include "text_tools/core/completion.h"
#include "text_tools/core/edits.h"
#include "text_tools/core/lineops.h"
#include "text_tools/core/options.h"
#include "text_tools/core/search.h"
#include "text_tools/core/syntax.h"
#include "text_tools/core/text_area.h"
#include "text_tools/core/wordops.h"

#include "base/unicode.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace brennic_core;

// Joins up to 60 fragments chosen to collide: comment markers, quotes, escapes, line ends and
// multi-byte characters. The lone "\xff" and "\xc3" make many of the results invalid UTF-8.
std::string random_text(std::mt19937& rng) {
    static const std::string pieces[] = {"a", "Z", "_", "9", " ", "\t", "\n", "#", "# ", "//", "/*", "*/", "\"",
                                         "\\", "\xc3\xa9", "\xe2\x86\x91", "\xf0\x9f\x8e\xac", "\xff", "\xc3", "\r"};
    std::string out;
    const int n = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < n; ++i) out += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
    return out;
}

TEST(Robustness, random_texts_through_every_operation) {
    // The fixed seed makes a failing round repeatable. Every draw advances the same generator, so
    // adding or moving one changes the inputs that follow it.
    std::mt19937 rng(12345);
    syntax::Syntax s;
    s.line_comment = "//";
    s.block_comment = syntax::Block{"/*", "*/", true};
    s.quote = U'"';
    s.escape = U'\\';
    s.keywords = {"a"};
    for (int round = 0; round < 2000; ++round) {
        const std::string text = random_text(rng);
        const std::size_t n = base::char_count(text);
        // Both positions may lie up to two past the character count, so the operations also meet
        // positions beyond the end.
        const std::size_t c = std::uniform_int_distribution<std::size_t>(0, n + 2)(rng);
        const std::size_t d = std::uniform_int_distribution<std::size_t>(0, n + 2)(rng);

        std::size_t last = 0;
        // Spans must be in order, non-empty, free of overlap and inside the text; touching ones
        // are allowed, since a start may equal the last end.
        for (const syntax::Span& span : s.spans(text)) {
            ASSERT_LE(last, span.start);
            ASSERT_LT(span.start, span.end);
            ASSERT_LE(span.end, text.size());
            last = span.end;
        }
        // A move only reorders text, so the byte count has to stay the same.
        for (int kind = 0; kind < 3; ++kind)
            for (bool down : {false, true})
                if (auto moved = lineops::move_segment(text, c, kind, down)) {
                    ASSERT_EQ(moved->first.size(), text.size());
                }
        // The returned position is checked against the new text, not the old one. The parity of c
        // picks the last argument.
        if (auto swapped = wordops::swap(text, c, d, c % 2 == 0)) {
            ASSERT_LE(std::get<2>(*swapped), base::char_count(std::get<0>(*swapped)));
        }
        (void)search::find_matches(text, text.substr(0, text.size() / 3));
        (void)search::replace_all(text, "a", "bb");
        (void)completion::collect_words(text);
        ASSERT_LE(completion::char_to_byte(text, c), text.size());
        const auto [ws, we] = completion::current_word(text, c);
        ASSERT_LE(ws, we);
        (void)edits::dedent_line(text, c, 4);
        (void)edits::newline_indent(text, c);
        const auto [p, q] = edits::changed_range(text, random_text(rng));
        ASSERT_LE(p, q);
        (void)options::Options::parse(text);

        std::string edited = text;
        // Here the positions are limited to n, so the selection starts inside the text.
        text_area::Selection sel{std::min(c, n), std::min(d, n)};
        text_area::replace_selection(edited, sel, "x");
        (void)text_area::erase_backward(edited, sel, true);
        // The word deletion may have emptied the text, and even then the layout must give a row.
        const auto rows = text_area::layout_rows(base::decode_utf8(edited), 5, [](char32_t) { return 1.0f; });
        ASSERT_FALSE(rows.empty());
    }
}

} // namespace
