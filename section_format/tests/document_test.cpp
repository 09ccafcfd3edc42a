#include "section_format/document.h"

#include <gtest/gtest.h>

#include "section_format/tests/fixture.h"

namespace section_format::testing {
namespace {

TEST(Document, compiles_and_round_trips) {
    auto doc = TestDocument::parse_with("# Notes\n## a\nx\n", false);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->serialize(), "# Notes\n\n## a\nx\n");
}

} // namespace
} // namespace section_format::testing
