/*
 * Tests the way from a card image to a recipe file: which paths count as recipes, how the recipe
 * chunk is found in PNG bytes, and how staged_path writes that chunk to a temporary file. The
 * chunk cases work on bytes in memory, while the staging tests put real files in a working folder
 * of their own. Paths that are not cards pass through staged_path unchanged, and failures come
 * back as an error text.
 */
#include "characters/character_tool/card.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include "base/files.h"
#include "characters/character_tool/asset_files.h"
#include "characters/character_tool/tests/fixture.h"

namespace character_editor {
namespace {

using character_test::png;

// The suffix is case-sensitive, must end the path and needs a name before it.
TEST(Card, Handles) {
    EXPECT_TRUE(handles("a/b.mesh"));
    EXPECT_FALSE(handles("b.MESH"));
    EXPECT_FALSE(handles(".mesh"));
    EXPECT_FALSE(handles("b.mesh.png"));
}

TEST(Card, ChunkWalk) {
    const std::string recipe = "# Scenes\n\n## main\n@object body\n";
    std::string wrong_crc = png({{"IHDR", "13 bytes here"}, {"chEd", recipe}});
    // The last byte belongs to the recipe chunk's own CRC, so its content stays intact and only
    // the checksum is wrong.
    wrong_crc[wrong_crc.size() - 1] = '\x7f';
    std::string claims_too_much = png({{"IHDR", "x"}, {"chEd", recipe}});
    claims_too_much.resize(claims_too_much.size() - 1); // its CRC would lie past the end
    std::string huge_length = png({{"IHDR", "x"}});
    // This chunk starts at byte 21: 8 for the signature and 13 for an IHDR with one byte of data.
    // Adding its 12 bytes of framing and the length 4294967280 in 32 bits would wrap round to 17
    // and seem to fit.
    huge_length += std::string("\xff\xff\xff\xf0", 4) + "chEd" + recipe;

    struct Case {
        std::string name, bytes;
        std::optional<std::string> chunk;
    };
    // An expected value of {} means no chunk was found, which differs from "", a chunk that is
    // there but empty. The seven trailing bytes are one short of a chunk's length and type fields.
    const std::vector<Case> cases{
        {"after IEND", png({{"IHDR", "x"}, {"IDAT", "pixels"}, {"IEND", ""}, {"chEd", recipe}}), recipe},
        {"the first of two", png({{"chEd", "first"}, {"chEd", "second"}}), "first"},
        {"empty chunk", png({{"chEd", ""}}), ""},
        {"wrong CRC accepted", wrong_crc, recipe},
        {"truncated chunk", claims_too_much, {}},
        {"length near 2^32", huge_length, {}},
        {"no recipe chunk", png({{"IHDR", "x"}, {"IEND", ""}}), {}},
        {"trailing bytes", png({{"IHDR", "x"}}) + "1234567", {}},
        {"no signature", "\x89PNG\r\n\x1a" + recipe, {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        auto chunk = recipe_chunk(c.bytes);
        EXPECT_EQ(chunk ? std::optional<std::string>(*chunk) : std::nullopt, c.chunk) << c.name;
    }
}

class Staging : public character_test::InWorkingFolder {};

TEST_F(Staging, OnlyLowerCasePngIsACard) {
    put("card.PNG", png({{"chEd", "x"}}));
    EXPECT_EQ(staged_path("card.PNG"), std::filesystem::path("card.PNG"));
    EXPECT_EQ(staged_path("missing.mesh"), std::filesystem::path("missing.mesh"));
    EXPECT_FALSE(std::filesystem::exists(staged_card_path()));
}

TEST_F(Staging, StagesPrivatelyAndNeverThroughALink) {
    const std::string recipe = "# Scenes\n\n## main\n@object body\n";
    put("card.png", png({{"IHDR", "x"}, {"chEd", recipe}}));
    const auto victim = put("victim.txt", "keep me");
    // Plants a link where the staged file will go. Writing through it would overwrite the victim,
    // which is read back below.
    std::filesystem::create_symlink(std::filesystem::absolute(victim), staged_card_path());

    auto staged = staged_path("card.png");
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(*staged, temp() / "character_editor_card.mesh");
    EXPECT_EQ(base::read_file(*staged), recipe);
    EXPECT_EQ(base::read_file(victim), "keep me");
    struct stat st {};
    // lstat does not follow links, so a regular file here proves that the link itself was
    // replaced.
    ASSERT_EQ(::lstat(staged->c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An empty recipe chunk still makes a card, and staging it must leave nothing of the longer
    // text before it.
    put("second.png", png({{"chEd", ""}}));
    ASSERT_TRUE(staged_path("second.png"));
    EXPECT_EQ(base::read_file(*staged), "") << "every card replaces the staged content";
}

TEST_F(Staging, FailuresAreNotACard) {
    put("plain.png", png({{"IHDR", "x"}, {"IEND", ""}}));
    put("card.png", png({{"chEd", "x"}}));
    for (const char* path : {"plain.png", "missing.png"})
        EXPECT_EQ(staged_path(path),
                  std::unexpected(fmt::format("{} is not a character card (no recipe chunk)", path)));
    ::setenv("TMPDIR", (temp() / "gone").c_str(), 1);
    // TMPDIR now names a folder this test never creates, so a good card fails at the write and
    // gives the same message as a file without a chunk.
    EXPECT_EQ(staged_path("card.png"),
              std::unexpected(std::string("card.png is not a character card (no recipe chunk)")))
        << "a write error";
}

} // namespace
} // namespace character_editor
