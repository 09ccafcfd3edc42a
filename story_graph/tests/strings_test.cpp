// Interface texts: the tables, their line rules and the language taken from the environment.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "story_graph/braidline_editor/strings.h"
#include "tests/support/scoped_env.h"

namespace {

using braidline_editor::strings::Strings;

TEST(StoryStrings, tables_and_parsing) {
    Strings en = Strings::load("en");
    EXPECT_EQ(en.save, "Save");
    EXPECT_EQ(en.view_events, "Event view");
    EXPECT_EQ(en.delete_, Strings::defaults().delete_);
    Strings de = Strings::load("de");
    EXPECT_EQ(de.open, "Öffnen");
    EXPECT_EQ(de.add_variant, "Wert oder Gruppe hinzufügen");
    EXPECT_EQ(de.language_index, 1u);
    EXPECT_EQ(Strings::load("ko").save, "저장");
    // A code must match a table exactly, so "english" and "DE" both miss. A miss yields the table
    // at index 0 instead of an error.
    for (std::string_view code : {"xx", "english", "", "DE"}) {
        Strings other = Strings::load(code);
        EXPECT_EQ(other.language_index, 0u);
        EXPECT_EQ(other.open, "Open");
    }
    // The key ends at the first space, so the second one stays in " Keep", while the \r is
    // dropped. Of two values for open the later wins, and reload, which is absent, keeps its
    // default.
    Strings p = Strings::parse("save  Keep\r\nopen\nopen Go\nopen Later\nunknown x\n\xff x\n");
    EXPECT_EQ(p.save, " Keep");
    EXPECT_EQ(p.open, "Later");
    EXPECT_EQ(p.reload, "Reload");
    // pt is the last table, so the next language wraps round to index 0.
    EXPECT_EQ(Strings::load("pt").next_language().language_index, 0u);
}

TEST(StoryStrings, language_from_environment) {
    using test_support::ScopedEnv;
    using V = std::optional<std::string>;
    // The rows fix the precedence: LANGUAGE wins over LANG (fr over en_US), and LANG over LC_ALL
    // (fr over de_DE).
    struct Case {
        V lang, lc_all, lc_messages, language;
        std::string_view code;
    } cases[] = {
        {"de_DE.UTF-8", {}, {}, {}, "de"},
        {"zh_TW.UTF-8", {}, {}, {}, "zh"},
        {"en_US.UTF-8", {}, {}, "fr", "fr"},
        {"fr_FR.UTF-8", "de_DE.UTF-8", {}, {}, "fr"},
        {"C.UTF-8", {}, {}, {}, "en"},
        {"", {}, {}, "de:en", "en"},
        {"DE_de", {}, {}, {}, "en"},
        {{}, {}, "pt_BR", {}, "pt"},
    };
    for (const auto& c : cases) {
        // All four variables are passed for each row, the unset ones too, so the locale of the
        // machine running the test doesn't decide a result.
        ScopedEnv lang("LANG", c.lang), all("LC_ALL", c.lc_all), messages("LC_MESSAGES", c.lc_messages),
            language("LANGUAGE", c.language);
        EXPECT_EQ(Strings::detect_system_language(), c.code) << c.lang.value_or("-");
    }
}

} // namespace
