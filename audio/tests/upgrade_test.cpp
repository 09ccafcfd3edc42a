/*
 * Checks the upgrade of track documents from the syntax before 0.20, comparing whole written
 * documents rather than single fields. Most tests go through one helper that parses the text,
 * upgrades the parsed document in place and writes it back, so the expected texts also show what
 * the writer itself reorders or fills in. The last test calls the conversion of a single sound
 * entry directly. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include "audio/track/upgrade.h"

namespace {

using namespace sulvane;

struct Upgraded {
    std::string result; // "true", "false" or the error text
    std::string text;   // the document as written after the upgrade
};

// A parse failure is marked "parse: ", which tells it apart from an error of the upgrade itself;
// either way text stays empty. The song argument is the name a song made from the preamble
// receives.
Upgraded upgrade(std::string_view text, std::string_view song = "song") {
    auto doc = TrackDocument::parse_with(text, false);
    if (!doc) return {"parse: " + doc.error().message(), {}};
    auto r = upgrade_pre_0_20(*doc, song);
    if (!r) return {r.error().message(), {}};
    return {*r ? "true" : "false", doc->serialize()};
}

TEST(Upgrade, one_line_sounds_become_items) {
    auto u = upgrade("# Songs\n\n## a\n\n# Sounds\n\nlead: sine 1, volume 0.4, decay 0.5 ease-out\n\nbare:\n\n## pad\nsaw 1\n");
    EXPECT_EQ(u.result, "true");
    // The converted sounds follow the existing pad block in their source order. Volume came before
    // decay in the input but is written after it, a sound with no entries becomes an empty block,
    // and song a gains the tempo line it lacked.
    EXPECT_EQ(u.text, "# Songs\n\n## a\n@tempo 120\n\n# Sounds\n\n## pad\nsaw 1\n\n## lead\nsine 1\n@decay 0.5 ease-out\n"
                      "@volume 0.4\n\n## bare\n");
}

TEST(Upgrade, a_preamble_song_becomes_a_song_item_named_after_the_file) {
    auto u = upgrade("@import std:drums\n\n@tempo 90\n@jump intro.track\n@jump-at 4 songs/boss.track\n@jump .hidden\n"
                     "# Layers\n\n## drums\nkick 0 0 1\n\n## bass\n",
                     "level1");
    EXPECT_EQ(u.result, "true");
    // Jump targets lose folder and extension, so songs/boss.track becomes boss, while .hidden
    // stays whole. The import stays in the preamble, and each layer gets an @layer line in
    // document order.
    EXPECT_EQ(u.text, "@import std:drums\n\n"
                      "# Songs\n\n## level1\n@tempo 90\n@layer drums\n@layer bass\n@jump intro\n@jump .hidden\n"
                      "@jump-at 4 boss\n\n"
                      "# Layers\n\n## drums\nkick 0 0 1\n\n## bass\n");
}

TEST(Upgrade, current_documents_are_left_alone) {
    const char* current = "@import std:drums\n\n# Songs\n\n## a\n@tempo 120\n\n# Sounds\n\n## lead\nsine 1\n";
    auto u = upgrade(current);
    EXPECT_EQ(u.result, "false");
    EXPECT_EQ(u.text, current);
    // A document with a song item keeps even a song-like preamble; the result reports the sounds only.
    auto kept = upgrade("@tempo 90\n# Songs\n\n## a\n");
    EXPECT_EQ(kept.result, "false");
    // The preamble's 90 does not reach song a, which is written with 120.
    EXPECT_EQ(kept.text, "@tempo 90\n\n# Songs\n\n## a\n@tempo 120\n");
    // Upgrading an upgraded document changes nothing more.
    auto once = upgrade("@tempo 90\n# Sounds\n\nlead: sine 1\n");
    // Stops here on failure, since the second pass would otherwise run on an empty text.
    ASSERT_EQ(once.result, "true");
    auto twice = upgrade(once.text);
    EXPECT_EQ(twice.result, "false");
    EXPECT_EQ(twice.text, once.text);
}

TEST(Upgrade, errors) {
    struct Case {
        const char* text;
        const char* message;
    };
    // None of the messages begins with "parse: ", so each text must get through the parser and be
    // refused by the upgrade.
    const Case cases[] = {
        {"# Sound piano\n\nsine 1\n",
         "'# Sound piano' is a pre-0.13 header carrying its name, older than this upgrade handles: rewrite it as a "
         "'## <name>' block under a plural section header by hand first"},
        {"# Sounds\n\njust words\n",
         "'just words' sits before the first block of '# Sounds' and is not a pre-0.20 sound definition either"},
        {"# Sounds\n\nv: sample \"a\"b\"\n",
         "sound 'v' has an unbalanced quote, so its entries cannot be split on commas safely"},
        {"# Sounds\n\nlead: sine 1\n\n## lead\nsine 1\n",
         "sound 'lead' is defined both in the old one-line syntax and as a '## lead' block"},
        {"# Sounds\n\nlead: sine 1, bogus\n", "line 2: line 2: missing weight for 'bogus'"},
        {"# Sounds\n\nv: sample \"a, b.wav\"\n", "line 1: line 1: unterminated note text (missing '\"')"},
        {"@tempo\n", "line 1: @tempo needs a value or 'param <name>'"},
    };
    for (const auto& c : cases) EXPECT_EQ(upgrade(c.text).result, c.message) << c.text;
}

// Only the entry's first word decides: the @ inside sine@2 does not make it a setting.
TEST(Upgrade, converts_only_setting_keywords) {
    EXPECT_EQ(sound_entry_line("vol-jitter 0.1"), "@vol-jitter 0.1");
    EXPECT_EQ(sound_entry_line("sample \"a.wav\""), "@sample \"a.wav\"");
    EXPECT_EQ(sound_entry_line("sine@2 0.5"), "sine@2 0.5");
    EXPECT_EQ(sound_entry_line("filter 800"), "filter 800");
}

} // namespace
