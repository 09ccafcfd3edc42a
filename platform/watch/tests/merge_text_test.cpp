/*
 * Runs merge_text over a table of base, ours and theirs, comparing each result with the expected
 * text, or with none for a conflict or invalid input.
 */
#include "platform/watch/merge_text.h"

#include <gtest/gtest.h>

namespace pellock {
namespace {

TEST(MergeText, cases) {
    const std::string base = "a\nb\nc\nd\ne\n";
    struct Case {
        const char* name;
        std::string base, ours, theirs;
        std::optional<std::string> merged;
    };
    const Case cases[] = {
        {"changes far apart are both taken", base, "A\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n", "A\nb\nc\nd\nE\n"},
        {"the same line changed differently conflicts", base, "a\nb\nX\nd\ne\n", "a\nb\nY\nd\ne\n",
         std::nullopt},
        {"theirs equal to base gives ours", base, "a\nB\nc\nd\ne\nf\n", base, "a\nB\nc\nd\ne\nf\n"},
        {"ours equal to base gives theirs", base, base, "a\nc\nd\ne\n", "a\nc\nd\ne\n"},
        {"the same change on both sides is clean", base, "a\nb\nZ\nd\ne\n", "a\nb\nZ\nd\ne\n",
         "a\nb\nZ\nd\ne\n"},
        {"line endings are part of their lines", base, "a\r\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n",
         "a\r\nb\nc\nd\nE\n"},
        {"invalid UTF-8 in base", "\xff", "x", "x", std::nullopt},
        {"invalid UTF-8 in ours", base, "a\n\xc3", base, std::nullopt},
        {"invalid UTF-8 in theirs", base, base, "\xed\xa0\x80\n", std::nullopt},
        {"empty texts", "", "", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(merge_text(c.base, c.ours, c.theirs), c.merged) << c.name;
}

} // namespace
} // namespace pellock
