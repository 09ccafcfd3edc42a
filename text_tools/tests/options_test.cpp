/*
 * Pins down how the editor options are parsed, written back and located on disk. The parse cases
 * work on plain strings. The file cases create a ConfigHome first, so that path(), load() and
 * save() resolve inside its folder, and then compare exact bytes on disk with what load() returns.
 */
#include "text_tools/core/options.h"

#include "base/files.h"
#include "text_tools/tests/fixture.h"

#include <gtest/gtest.h>

namespace {

using brennic_core::options::Options;
using text_tools_test::ConfigHome;
using text_tools_test::ScopedEnv;

TEST(OptionsParse, lines_apply_in_order_and_bad_lines_are_skipped) {
    struct Case {
        std::string text;
        // The values stand as tab width, then wrap, while to_text() writes the wrap line first.
        Options want;
    } cases[] = {
        {"", {4, true}},
        {"wrap false\ntab-width 8\n", {8, false}},
        {"tab-width 0", {1, true}},
        {"tab-width 99", {16, true}},
        {"tab-width +3", {3, true}},
        {"tab-width -3\ntab-width 3.5\ntab-width abc\ntab-width +", {4, true}},
        {"tab-width 99999999999999999999", {4, true}},
        {"wrap", {4, true}},
        {"wrap maybe", {4, false}},
        {"Wrap false", {4, true}},
        {"tab-width 2\nwrap false extra\r\ntab-width 6\r\n", {6, false}},
        {"tab-width x\ntab-width 7", {7, true}},
    };
    // Widths 0 and 99 are pulled to the limits 1 and 16, but -3, 3.5 or a number too large to hold
    // leaves the earlier value standing. A bare "wrap" is ignored, whereas "wrap maybe" turns
    // wrapping off.
    for (const Case& c : cases) EXPECT_EQ(Options::parse(c.text), c.want) << c.text;
}

TEST(OptionsFile, save_then_load_round_trips_and_creates_the_folder) {
    ConfigHome home;
    EXPECT_EQ(Options::load(), Options{});
    const Options o{8, false};
    ASSERT_TRUE(o.save());
    const auto path = home.config() / "brennic" / "options.conf";
    EXPECT_EQ(Options::path(), path);
    EXPECT_EQ(base::read_file(path).value(), "wrap false\ntab-width 8\n");
    EXPECT_EQ(Options::load(), o);
    EXPECT_EQ(Options{}.to_text(), "wrap true\ntab-width 4\n");
}

TEST(OptionsFile, a_link_planted_where_the_file_goes_is_replaced_and_its_target_kept) {
    ConfigHome home;
    home.folder.write("outside/victim", "keep me\n");
    const auto victim = home.folder.path() / "outside" / "victim";
    std::filesystem::create_directories(home.config() / "brennic");
    const auto path = home.config() / "brennic" / "options.conf";
    std::filesystem::create_symlink(victim, path);
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
    ASSERT_TRUE((Options{8, false}.save()));
    EXPECT_EQ(base::read_file(victim).value(), "keep me\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(base::read_file(path).value(), "wrap false\ntab-width 8\n");
}

TEST(OptionsFile, not_utf8_gives_the_defaults) {
    ConfigHome home;
    // The first line alone would give width 8, so the defaults show that one bad byte rejects the
    // whole text.
    home.folder.write("config/brennic/options.conf", "tab-width 8\n\xff\n");
    EXPECT_EQ(Options::load(), Options{});
}

TEST(OptionsFile, relative_xdg_falls_back_to_home_and_no_base_fails_to_save) {
    ConfigHome home;
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative");
        EXPECT_EQ(Options::path(), home.folder.path() / "home" / ".config" / "brennic" / "options.conf");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv h("HOME", std::nullopt);
    EXPECT_FALSE(Options::path());
    auto saved = Options{}.save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "no config directory");
}

} // namespace
