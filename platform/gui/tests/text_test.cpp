#include "platform/gui/text.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayText, LeavesTextWithoutAstralCharactersUnchanged) {
    for (std::string_view text : {"", "Scene", "Größe ✓ ➕ ▶ ⏸ — “quoted”", "日本語", "\xEF\xBF\xBD"})
        EXPECT_EQ(gui::display_text(text), text);
}

TEST(DisplayText, MapsAstralCodePointsToTheirPrivateUseSlots) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"🎬", "\uE3AC"},                 // U+1F3AC
        {"🔨 Build", "\uE528 Build"},     // U+1F528
        {"a🗀b🗋c", "a\uE5C0b\uE5CBc"},   // U+1F5C0, U+1F5CB
        {"\U0001D400", "\uEB00"},         // mathematical bold A
        {"\U00020000", "\uFFFD"},         // no slot: replacement character
        {"x\xF0\x9F", "x\uFFFD"},         // truncated sequence: one maximal subpart
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui::display_text(c.in), c.out) << c.in;
}

TEST(DisplayText, SlotsRoundTrip) {
    for (char32_t c : {U'\U0001F000', U'\U0001F3AC', U'\U0001FAFF', U'\U0001D400', U'\U0001D7FF'}) {
        std::optional<char32_t> slot = gui::private_use_for(c);
        ASSERT_TRUE(slot);
        EXPECT_GE(*slot, 0xE000u);
        EXPECT_LE(*slot, 0xF8FFu);
        EXPECT_EQ(gui::astral_for(*slot), c);
    }
    EXPECT_FALSE(gui::private_use_for(U'\U00020000'));
    EXPECT_FALSE(gui::astral_for(0xF000));
}

} // namespace

// Printed text shows the interface's icon pictographs as emoji: a U+FE0F after each without a
// selector; other text comes back as it was.
TEST(AsContent, AsksForTheEmojiOfIconsOnly) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"\xf0\x9f\x8e\xae play", "\xf0\x9f\x8e\xae\xef\xb8\x8f play"},             // 🎮 -> 🎮️
        {"\xf0\x9f\x8e\xae\xef\xb8\x8e", "\xf0\x9f\x8e\xae\xef\xb8\x8e"},           // 🎮︎ as asked
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                                   // 😀, no icon
        {"\xf0\x9f\x8e\xae", "\xf0\x9f\x8e\xae\xef\xb8\x8f"},                       // at the end
    };
    for (const auto& c : cases) EXPECT_EQ(gui::as_content(c.in), c.out) << c.in;
}
