/*
 * Checks how the look settings are read from and written to settings.cfg. Each test gets its own
 * configuration folder through the environment, which the settings code consults to find the file.
 * Bad input falls back to the defaults, a dark theme at full vividness, instead of failing.
 */
#include "shell/settings.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using quorlin::Theme;
using quorlin::settings::Look;

class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quorlin-settings-XXXXXX";
        root = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& text) {
        fs::create_directories(root / "quorlin");
        std::ofstream(root / "quorlin" / "settings.cfg") << text;
    }
    fs::path root;
};

TEST_F(Settings, load_reads_theme_and_clamps_vividness) {
    struct Case {
        const char* text;
        Look want;
    };
    // Values are matched in exact case, so "Light" leaves the theme dark. Numbers out of range are
    // clamped to 0 and 1, and a word in place of a number leaves the default 1.
    const Case cases[] = {
        {"theme light\nvividness 0.5\n", {Theme::Light, 0.5f}},
        {"theme Light\nvividness 3\n", {Theme::Dark, 1.0f}},
        {"vividness -2\n", {Theme::Dark, 0.0f}},
        {"vividness lots\n", {Theme::Dark, 1.0f}},
        {"theme light\ntheme dark\n", {Theme::Dark, 1.0f}}, // a key twice is rejected whole
        {"", {Theme::Dark, 1.0f}},
    };
    for (const auto& c : cases) {
        write(c.text);
        EXPECT_EQ(quorlin::settings::load(), c.want) << c.text;
    }
}

TEST_F(Settings, store_writes_the_two_lines_with_two_decimals) {
    quorlin::settings::store(Theme::Light, 0.5f);
    std::ifstream in(root / "quorlin" / "settings.cfg");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "theme light\nvividness 0.50\n");
    quorlin::settings::store(Theme::Dark, 1.0f);
    EXPECT_EQ(quorlin::settings::load(), (Look{Theme::Dark, 1.0f}));
}

TEST_F(Settings, no_configuration_folder_gives_defaults_and_writes_nothing) {
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Copied because the pointer from getenv may not outlive the change to the environment below.
    std::string saved = home ? home : "";
    unsetenv("HOME");
    EXPECT_FALSE(quorlin::settings::path());
    EXPECT_EQ(quorlin::settings::load(), Look{});
    quorlin::settings::store(Theme::Light, 0.2f);
    EXPECT_TRUE(quorlin::projects::load().recent.empty());
    // HOME belongs to the whole process, so later tests need it back; SetUp sets XDG_CONFIG_HOME
    // anew for each test of this fixture.
    if (home) setenv("HOME", saved.c_str(), 1);
}

} // namespace
