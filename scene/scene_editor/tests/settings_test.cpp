/*
 * Checks how settings pass between memory, text and disk, and how mesh modules are looked up in
 * library folders. The settings tests go from choosing the file's path, through parsing and
 * writing text, to saving and loading real files. The library tests build small folder trees to
 * check search order and which kinds of file are read. Files are made in a TempFolder per test;
 * one test also changes XDG_CONFIG_HOME for the whole process and restores it at its end.
 */
#include "scene/scene_editor/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "base/paths.h"
#include "scene/scene_editor/tests/temp_folder.h"

namespace scene_editor::settings {
namespace {

// The temporary stream closes at the end of its statement, so the text is in the file before the
// caller goes on. An ofstream makes no folders, hence the first step.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Settings, ConfigPathTakesOnlyAnAbsoluteXdgFolder) {
    EXPECT_EQ(config_path_for("/x/cfg", "/home/u"), fs::path("/x/cfg/scene-editor/settings"));
    EXPECT_EQ(config_path_for("relative/cfg", "/home/u"), fs::path("/home/u/.config/scene-editor/settings"));
    EXPECT_EQ(config_path_for("", "/home/u"), fs::path("/home/u/.config/scene-editor/settings"));
    EXPECT_EQ(config_path_for(nullptr, nullptr), std::nullopt);
}

TEST(Settings, ParsesLinesOverTheDefaults) {
    EXPECT_EQ(parse(""), Settings{});
    struct Case {
        std::string text;
        Settings expected;
    };
    // Expected values start from the defaults, so a case names just the fields its text should
    // change.
    auto with = [](auto change) {
        Settings s;
        change(s);
        return s;
    };
    // The cases also fix the line rules: the space after the colon is optional, keys are
    // case-sensitive, and a bad number keeps the value read before it (2 stays after "bad").
    const Case cases[] = {
        {"walk radius: abc\n", Settings{}},
        {"walk radius:0.5\n", with([](Settings& s) { s.walk_radius = 0.5f; })},
        {"folder:   /lib/a  \r\n", with([](Settings& s) { s.folders = {"/lib/a"}; })},
        {"# folder: /x\nFolder: /x\nno colon here\n", Settings{}},
        {"folder:\nfolder: /b", with([](Settings& s) { s.folders = {"", "/b"}; })},
        {"walk eye height: 2\nwalk eye height: bad\nwalk step height: +1e-1\n",
         with([](Settings& s) { s.walk_eye_height = 2; s.walk_step_height = 0.1f; })},
        // Held to the toolbar's ranges, so no file can stall a walk step.
        {"walk radius: 0\nwalk eye height: inf\nwalk step height: -3\n",
         with([](Settings& s) { s.walk_radius = 0.05f; s.walk_eye_height = 5; s.walk_step_height = 0; })},
        {"walk radius: nan\n", Settings{}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST(Settings, WritesTheExactTextAndReadsItBack) {
    Settings s;
    s.folders = {"/a", "/b"};
    // Only the folders were set, so this also pins the default numbers and their short decimal
    // form.
    EXPECT_EQ(to_text(s), "folder: /a\nfolder: /b\nwalk eye height: 1.7\nwalk radius: 0.3\nwalk step height: 0.35\n");
    s.walk_eye_height = 2;
    EXPECT_NE(to_text(s).find("walk eye height: 2\n"), std::string::npos);

    testing::TempFolder tmp;
    fs::path file = tmp.path() / "cfg" / "scene-editor" / "settings";
    save_to(file, s);
    EXPECT_EQ(load_from(file), s);
    EXPECT_EQ(load_from(tmp.path() / "missing"), Settings{});
    // A save that cannot be made is silent and leaves nothing behind.
    write(tmp.path() / "blocker", "x");
    // A regular file stands where a folder is needed, so nothing can be created below it.
    save_to(tmp.path() / "blocker" / "settings", s);
    EXPECT_FALSE(fs::exists(tmp.path() / "blocker" / "settings"));
}

// Lines are read trimmed, so a folder with white space at an end is written in a form that
// names the same folder; one no line can hold is left out rather than read back as another.
TEST(Settings, EveryFolderWrittenReadsBackAsItself) {
    Settings s;
    // The names with a newline and with 0xff, a byte that valid UTF-8 never contains, are the two
    // expected to drop out.
    s.folders = {"/lib/sounds ", "/lib/tabbed\t", " relative", "/line\nbreak", "/bad\xff", "/plain"};
    const std::vector<fs::path> kept = {"/lib/sounds ", "/lib/tabbed\t", " relative", "/plain"};
    const Settings back = parse(to_text(s));
    ASSERT_EQ(back.folders.size(), kept.size()) << to_text(s);
    // Both sides are normalised because the written form may spell the same folder differently.
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(base::paths_equal(back.folders[i].lexically_normal(), kept[i].lexically_normal())) << back.folders[i] << " for " << kept[i];
    EXPECT_EQ(to_text(parse(to_text(back))), to_text(back));
}

TEST(Settings, LoadAndSaveFollowTheEnvironment) {
    testing::TempFolder tmp;
    // Copied into a string, since setenv may invalidate the pointer getenv returned. The checks
    // below are EXPECT, so a failed one still reaches the restore.
    std::string previous = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", tmp.path().c_str(), 1);
    Settings s;
    // Differs from the default 0.3, so a load that fell back to the defaults would be noticed.
    s.walk_radius = 0.5f;
    save(s);
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "scene-editor" / "settings"));
    EXPECT_EQ(load(), s);
    if (previous.empty()) {
        ::unsetenv("XDG_CONFIG_HOME");
    } else {
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    }
}

TEST(LibraryFolders, ModulesAndCandidates) {
    testing::TempFolder tmp;
    fs::path a = tmp.path() / "a", b = tmp.path() / "b";
    write(a / "rock.mesh", "first");
    write(a / "notes.txt", "x");
    write(a / "Upper.MESH", "x");
    write(b / "rock.mesh", "second");
    write(b / "chair.mesh", "chair");
    auto modules = scan_modules({tmp.path() / "missing", a, b});
    std::sort(modules.begin() + 1, modules.end()); // the file system's order within a folder is its own
    // Upper.MESH is absent because the extension must match in case, and rock is listed once
    // though both folders hold it.
    EXPECT_EQ(modules, (std::vector<std::string>{"rock", "chair"}));

    EXPECT_EQ(read_candidate(tmp.path() / "props" / "chair.mesh", {a, b}), "chair");
    // With no such file at the path itself, the stem is looked up as rock.mesh, and the earlier
    // folder wins.
    EXPECT_EQ(read_candidate(tmp.path() / "props" / "rock.obj", {a, b}), "first");
    EXPECT_EQ(read_candidate(a / "notes.txt", {b}), "x");
    EXPECT_EQ(read_candidate(tmp.path() / "props" / "table.mesh", {a, b}), std::nullopt);
}

TEST(LibraryFolders, ReadsOnlyRegularFiles) {
    testing::TempFolder tmp;
    fs::path fifo = tmp.path() / "pipe.mesh";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Would block forever if opened for a blocking read with no writer.
    EXPECT_EQ(read_candidate(fifo, {}), std::nullopt);
    // A device that never reaches its end, so reading it whole would not finish.
    EXPECT_EQ(read_candidate("/dev/zero", {}), std::nullopt);
    EXPECT_EQ(read_candidate(tmp.path(), {}), std::nullopt);
}

} // namespace
} // namespace scene_editor::settings
