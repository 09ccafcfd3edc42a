/*
 * Checks the model half of RustGui and the text buffer behind the output view. The tests fill
 * public fields or temporary folders, call one method and compare the fields or `output`
 * afterwards. Errors surface as text in `output`, so an empty one stands for an open without
 * errors. The current folder and PATH belong to the whole process, so the tests that change them
 * do so for a limited stretch.
 */
#include "project_tools/tollard/app.h"

#include "tests/support/scoped_env.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tollard::app::RustGui;
using tollard::app::SelectedTarget;

namespace {

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tollard-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
    void write(const fs::path& rel, std::string_view text) const {
        fs::create_directories((path / rel).parent_path());
        std::ofstream(path / rel, std::ios::binary) << text;
    }
    fs::path path;
};

using Strings = std::vector<std::string>;

TEST(CargoArguments, follow_target_profile_features_and_extra_arguments) {
    struct Case {
        const char* what;
        Strings defaults;
        std::map<std::string, bool> features;
        SelectedTarget target;
        bool release;
        Strings args;
        Strings expected;
    };
    // Features are compared with the defaults. With `fast` a default and both on, cargo enables
    // `fast` itself and just `slow` is passed. Once `fast` is off the defaults are disabled as a
    // whole, so every feature still on has to be named. `dep/x` has no entry in the table, so it
    // cannot count as switched off. Extra arguments come last, behind `--`.
    const Case cases[] = {
        {"defaults as they are", {"fast"}, {{"fast", true}, {"slow", false}}, {}, false, {}, {"build"}},
        {"an extra feature", {"fast"}, {{"fast", true}, {"slow", true}}, {}, false, {}, {"build", "--features=slow"}},
        {"a default turned off", {"fast"}, {{"fast", false}, {"slow", true}}, {}, false, {},
         {"build", "--no-default-features", "--features=slow"}},
        {"everything off", {"fast"}, {{"fast", false}, {"slow", false}}, {}, false, {}, {"build", "--no-default-features"}},
        {"no defaults", {}, {{"a", true}, {"b", true}}, {}, false, {}, {"build", "--features=a,b"}},
        {"a default outside the table is ignored", {"dep/x"}, {{"a", false}}, {}, false, {}, {"build"}},
        {"a bin target", {}, {}, SelectedTarget::bin("tool"), false, {}, {"build", "--bin=tool"}},
        {"release, example, feature and a scene", {}, {{"x", true}}, SelectedTarget::example("demo"), true,
         {"scenes/a b.mesh"},
         {"build", "--release", "--example=demo", "--features=x", "--", "scenes/a b.mesh"}},
        // Names from the manifest that look like options stay values of their own option.
        {"an example named like an option", {}, {}, SelectedTarget::example("--example=a"), false, {},
         {"build", "--example=--example=a"}},
        {"a bin named like an option", {}, {}, SelectedTarget::bin("--list"), false, {}, {"build", "--bin=--list"}},
        {"a feature named like an option", {}, {{"--offline", true}}, {}, false, {}, {"build", "--features=--offline"}},
    };
    for (const auto& c : cases) {
        TempDir none; // not a project: nothing opened
        // A path outside any project makes the constructor try the current folder; the assignments
        // below replace the fields the cases vary, whatever it found.
        RustGui gui(none.path / "missing");
        gui.default_features = c.defaults;
        gui.features = c.features;
        gui.target = c.target;
        gui.release = c.release;
        EXPECT_EQ(gui.cargo_arguments("build", c.args), c.expected) << c.what;
    }
}

TEST(CargoProject, project_folder_looks_at_the_path_and_one_parent_only) {
    TempDir d;
    d.write("Cargo.toml", "[package]\nname = \"g\"\n");
    d.write("src/main.rs", "");
    d.write("inner/Cargo.toml", "");
    EXPECT_EQ(RustGui::project_dir_of(d.path), d.path);
    EXPECT_EQ(RustGui::project_dir_of(d.path / "Cargo.toml"), d.path);
    EXPECT_EQ(RustGui::project_dir_of(d.path / "not-there.txt"), d.path);
    // The parent `src` has no manifest, and the search does not climb on to `d.path`. For a path
    // that is itself a folder, as on the next line, the parent is not tried either.
    EXPECT_EQ(RustGui::project_dir_of(d.path / "src" / "main.rs"), std::nullopt);
    EXPECT_EQ(RustGui::project_dir_of(d.path / "src"), std::nullopt);
    EXPECT_EQ(RustGui::project_dir_of(d.path / "inner"), d.path / "inner");
    EXPECT_EQ(RustGui::project_dir_of("Cargo.toml"), std::nullopt);
}

TEST(CargoProject, new_falls_back_to_the_current_folder) {
    TempDir project, outside;
    project.write("Cargo.toml", "");
    // The constructors look at the current folder while they run, so it is changed just around
    // them and put back before the checks.
    fs::path old = fs::current_path();
    fs::current_path(project.path);
    RustGui from_cwd(outside.path / "x" / "y.rs");
    RustGui no_path;
    fs::current_path(old);
    EXPECT_EQ(from_cwd.project_dir, project.path);
    EXPECT_EQ(no_path.project_dir, project.path);
    // The old current folder is back, so the fallback finds nothing as long as the tests are not
    // started from a folder with a Cargo.toml.
    RustGui direct(outside.path);
    EXPECT_EQ(direct.project_dir, std::nullopt);
}

TEST(CargoProject, targets_come_from_the_manifest_and_the_folders_sorted_without_duplicates) {
    TempDir d;
    // The bin without a name is skipped; in `default` the 3 is skipped while the repeated `fast`
    // stays. None of this is reported as an error.
    d.write("Cargo.toml", R"(
[[bin]]
name = "tool"
[[bin]]
path = "no-name.rs"
[[example]]
name = "zeta"
[features]
slow = []
default = ["fast", 3, "fast"]
fast = []
)");
    // The manifest names `tool` too, yet it must be listed once. Of the other files here just
    // `extra.rs` counts: `.RS`, `.txt` and a nested main.rs give no target.
    d.write("src/bin/tool.rs", "");
    d.write("src/bin/extra.rs", "");
    d.write("src/bin/UPPER.RS", "");
    d.write("src/bin/notes.txt", "");
    d.write("src/bin/nested/main.rs", "");
    d.write("examples/alpha.rs", "");
    RustGui gui(d.path);
    EXPECT_EQ(gui.bins, (Strings{"extra", "tool"}));
    EXPECT_EQ(gui.examples, (Strings{"alpha", "zeta"}));
    EXPECT_EQ(gui.default_features, (Strings{"fast", "fast"}));
    EXPECT_EQ(gui.features, (std::map<std::string, bool>{{"fast", true}, {"slow", false}}));
    EXPECT_TRUE(gui.output.empty());
}

TEST(CargoProject, opening_resets_the_model_and_reports_manifest_errors) {
    struct Case {
        const char* manifest; // null: no file
        std::string output_prefix;
    };
    // The third manifest is valid TOML with values of the wrong type: they are ignored without a
    // message, and `src/bin` is still searched.
    const Case cases[] = {
        {nullptr, "Error reading Cargo.toml: No such file or directory\n"},
        {"[package\nname=", "Error parsing Cargo.toml: "},
        {"features = 3\nbin = \"x\"\n", ""},
    };
    for (const auto& c : cases) {
        TempDir d;
        if (c.manifest) d.write("Cargo.toml", c.manifest);
        d.write("src/bin/b.rs", "");
        RustGui gui(std::nullopt);
        gui.release = true;
        gui.target = SelectedTarget::bin("b");
        gui.features = {{"x", true}};
        gui.output.assign("old");
        gui.last_status = process::ExitStatus{};
        gui.open_project(d.path);
        EXPECT_EQ(gui.project_dir, d.path);
        EXPECT_FALSE(gui.release);
        EXPECT_EQ(gui.target, SelectedTarget{});
        EXPECT_TRUE(gui.features.empty());
        EXPECT_FALSE(gui.last_status);
        // An empty prefix matches any text, so the case without an error is pinned down in the
        // branch below.
        EXPECT_TRUE(gui.output.text().starts_with(c.output_prefix)) << gui.output.text();
        if (c.output_prefix.empty()) {
            EXPECT_TRUE(gui.output.empty());
            EXPECT_EQ(gui.bins, Strings{"b"});
        } else {
            EXPECT_TRUE(gui.bins.empty()); // a broken manifest leaves no targets
            EXPECT_TRUE(gui.output.ends_with("\n"));
        }
    }
}

TEST(CargoProject, create_project_reports_what_cargo_init_did) {
    TempDir bin, project;
    const std::string fake = (bin.path / "cargo").string();
    // A fake cargo: refuses folders that already hold a manifest, as cargo does.
    bin.write("cargo", "#!/bin/sh\n[ -e \"$3/Cargo.toml\" ] && exit 101\nprintf '[package]\\nname=\"n\"\\n' > \"$3/Cargo.toml\"\n");
    // The script must be executable to be started by name. It reads the folder from `$3`, so
    // create_project has to pass it as cargo's third argument.
    fs::permissions(fake, fs::perms::owner_all);
    test_support::ScopedEnv path("PATH", bin.path.string() + ":/usr/bin:/bin");
    RustGui gui(std::nullopt);
    gui.create_project(project.path);
    EXPECT_EQ(gui.project_dir, project.path);
    EXPECT_TRUE(gui.output.empty());

    TempDir other;
    other.write("Cargo.toml", "");
    gui.create_project(other.path);
    EXPECT_EQ(gui.project_dir, project.path); // the previous project stays open
    EXPECT_EQ(gui.output.text(), "cargo init failed: exit status: 101\n");

    // This folder holds just a manifest, so no cargo is found on PATH. The exact comparison below
    // also shows that a new message replaces the earlier one.
    test_support::ScopedEnv no_cargo("PATH", other.path.string());
    gui.create_project(other.path);
    EXPECT_EQ(gui.output.text(), "Failed to run cargo init: No such file or directory\n");
}

TEST(OutputText, keeps_its_newest_whole_lines_under_the_limit) {
    tollard::app::OutputText out(1000);
    // The lines come to 4390 bytes in total, and the late ones take 9 each, so at most 111 of them
    // fit into the limit of 1000.
    for (int i = 0; i < 500; ++i) out.append("line " + std::to_string(i) + "\n");
    EXPECT_LE(out.text().size(), 1000u);
    EXPECT_TRUE(out.text().starts_with("line ")); // cut at a line start
    EXPECT_TRUE(out.ends_with("line 499\n"));
    EXPECT_EQ(out.line(out.line_count() - 2), "line 499");
    EXPECT_EQ(out.line(out.line_count() - 1), "");
    EXPECT_EQ(out.line(0), std::string_view(out.text()).substr(0, out.text().find('\n')));

    // One piece longer than the limit leaves only its last line.
    out.append(std::string(2000, 'x') + "\ntail");
    // The piece has 2005 bytes. Its first line alone is over the limit and is dropped whole, which
    // leaves the 4 bytes after the line feed.
    EXPECT_EQ(out.text(), "tail");
    EXPECT_EQ(out.line_count(), 1u);
    out.clear();
    // A cleared buffer still has one empty line, so `line(0)` stays valid.
    EXPECT_EQ(out.line_count(), 1u);
    EXPECT_EQ(out.line(0), "");
    EXPECT_EQ(SelectedTarget::example("d").label(), "example: d");
    EXPECT_EQ(SelectedTarget::bin("b").label(), "bin: b");
    EXPECT_EQ(SelectedTarget{}.label(), "Default");
}

} // namespace
