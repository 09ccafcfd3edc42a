// The tool's string tables, their reader and the language taken from the environment.
#include "particles/editor/locale.h"

#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace simple_particles_editor::locale;
using test_support::ScopedEnv;

TEST(ParticlesLocale, built_in_tables_hold_the_same_keys) {
    // The two sizes pin the raw text of the tables, so an edit to a table has to change its number
    // here as well.
    EXPECT_EQ(table(Language::English).size(), 1535u);
    EXPECT_EQ(table(Language::German).size(), 1708u);
    Texts en = parse(table(Language::English)), de = parse(table(Language::German));
    EXPECT_EQ(en.size(), 74u);
    EXPECT_EQ(de.size(), 74u);
    // One direction is enough: with 74 distinct keys on both sides, finding the English ones in
    // German leaves no room for an extra German key.
    for (const auto& [key, text] : en) EXPECT_TRUE(de.contains(key)) << key;
    EXPECT_EQ(en.at("preview_hint"), "Editor only \u2014 not saved.");
    EXPECT_EQ(de.at("reset_view"), "Ansicht zur\u00fccksetzen");
    EXPECT_EQ(de.at("burst"), "Aussto\u00df");
    EXPECT_EQ(en.at("time"), "t");
}

TEST(ParticlesLocale, parse_trims_and_skips_lines_without_a_text) {
    // Covers a text with inner and trailing spaces before "\r\n", a key alone, an empty line,
    // indented keys, and a key followed by just a tab. "b" comes twice and the later "y" replaces
    // "x", so two entries remain.
    Texts texts = parse("a   spaced text   \r\nkeyonly\n\n  b  x\nb y\n c\t\n");
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts.at("a"), "spaced text");
    EXPECT_EQ(texts.at("b"), "y");
}

TEST(ParticlesLocale, language_from_the_environment) {
    struct Case {
        std::optional<std::string> lang, lc_all, lc_messages, language;
        Language expected;
    };
    // The rows fix the precedence: LANG=en_US beats LC_ALL=de_DE, and LC_ALL=de_AT beats
    // LC_MESSAGES=en. A value naming neither language, such as fr_FR or the wrongly cased DE_de,
    // passes the choice on to the next variable, and English is the last resort.
    const Case cases[] = {
        {"de_DE.UTF-8", {}, {}, {}, Language::German},
        {"en_GB.UTF-8", {}, {}, "de", Language::English},
        {"C", {}, {}, {}, Language::English},
        {"fr_FR.UTF-8", {}, "de_DE.UTF-8", {}, Language::German},
        {"DE_de", {}, {}, {}, Language::English},
        {"DE_de", {}, {}, "de", Language::German},
        {{}, {}, {}, "de:en", Language::English},
        {"de", {}, {}, {}, Language::German},
        {"de.UTF-8", {}, {}, {}, Language::German},
        {"en_US", "de_DE", {}, {}, Language::English},
        {{}, "de_AT", "en", {}, Language::German},
        {"\xff\xfe", {}, {}, "de", Language::German},
        {{}, {}, {}, {}, Language::English},
    };
    for (const Case& c : cases) {
        ScopedEnv lang("LANG", c.lang), all("LC_ALL", c.lc_all), messages("LC_MESSAGES", c.lc_messages),
            language("LANGUAGE", c.language);
        EXPECT_EQ(detect_system_language(), c.expected)
            << c.lang.value_or("-") << " " << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " "
            << c.language.value_or("-");
    }
}

TEST(ParticlesLocale, lookups_switches_and_one_table_per_thread) {
    set(Language::English);
    std::string_view saved = t("status_saved");
    EXPECT_EQ(saved, "Saved");
    EXPECT_EQ(t("no_such_key"), "?");
    set(Language::German);
    EXPECT_EQ(current(), Language::German);
    EXPECT_EQ(t("status_saved"), "Gespeichert");
    EXPECT_EQ(saved, "Saved"); // a text taken earlier keeps its language
    // The main thread is on German here, yet the new thread starts from its own environment and
    // reads English.
    std::thread other([] {
        ScopedEnv lang("LANG", "en_US.UTF-8");
        EXPECT_EQ(current(), Language::English);
    });
    // The environment belongs to the whole process, so the thread has to end before this one goes
    // on.
    other.join();
    EXPECT_EQ(t("status_saved"), "Gespeichert");
    set(Language::English);
}

} // namespace
