// The Mirrel tool's headless side: its document type, opening and saving on a real folder with a
// window store, two tools sharing one file, and the layer list's edit rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/tests/remade.h"

#include "base/files.h"
#include "characters/sprite_layers/editor.h"
#include "documents/write_atomic.h"
#include "platform/images/images.h"

namespace {

using namespace mirrel_editor;
using mirrel::LayerGroup;

// This is exactly the form the writer gives, so tests can compare stored text and files with it
// directly. With the choices 0 and 0, body.png is the sole image asked for, since the variant none
// names no file.
const std::string two_layers = "body\n- plain: body.png\n\nhat: Hat\n- none\n- cap: cap.png\n";

// Gives each test an emptied folder and a store that its tools can share. The fixture outlives the
// test body, so the store is still there when the local tools are destroyed.
struct MirrelTool : ::testing::Test {
    fs::path dir;
    pellock::store::DocumentStore store;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("mirrel_tool_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The temp folder may be reached through a symlink. The tests compare whole paths, so the
        // resolved form is used from here on; canonical needs the folder to exist already.
        dir = fs::canonical(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, std::string_view text) {
        EXPECT_TRUE(pellock::write_atomic(dir / name, text));
        return dir / name;
    }
    std::string read(const fs::path& p) { return base::read_file(p).value_or("<none>"); }
    static std::string text_of(const EditorApp& app) { return app.document.value().store(); }
};

TEST(MirrelDefinition, loads_only_utf8_that_parses_and_stores_its_text) {
    EXPECT_EQ(Definition::load("body\n- a: \xff.png\n", {}).error().message(), "not valid UTF-8");
    EXPECT_EQ(Definition::load("body\n", {}).error().message(), "line 1: layer has no variants");
    // Comments and extra blanks do not survive loading: the document stores the written form of
    // its layers, not the text it was given.
    auto loaded = Definition::load("body # the base\n-  plain :body.png\n", {});
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->store(), "body\n- plain: body.png\n");
}

TEST(MirrelDefinition, handles_only_the_exact_extension) {
    for (auto [path, want] : std::initializer_list<std::pair<const char*, bool>>{
             {"hero.mirrel", true}, {"/a/b.c/hero.mirrel", true}, {"hero.MIRREL", false},
             {"hero.mirrel.bak", false}, {".mirrel", false}, {"mirrel", false}, {"hero.mirre\xff", false}}) {
        EXPECT_EQ(EditorApp::handles(path), want) << path;
    }
}

TEST(MirrelDefinition, dialogs_start_at_the_file_or_in_the_folder) {
    EXPECT_EQ(dialog_start_path("/art/hero", std::string("cap.png")), "/art/hero/cap.png");
    // The trailing slash marks a folder, and an empty name is treated like none. Below, the byte
    // that is not UTF-8 comes out as the replacement character.
    EXPECT_EQ(dialog_start_path("/art/hero", std::string("")), "/art/hero/");
    EXPECT_EQ(dialog_start_path("/art/hero", std::nullopt), "/art/hero/");
    EXPECT_EQ(dialog_start_path("/art/h\xffro", std::nullopt), "/art/h\uFFFDro/");
}

TEST_F(MirrelTool, opening_through_the_store_reports_each_failure_and_keeps_the_document) {
    EditorApp app;
    // A new tool starts out stale, so that its first update composites, and takes the current
    // folder as its own.
    EXPECT_TRUE(app.preview_stale());
    EXPECT_EQ(app.dir, current_dir());
    const fs::path good = write("hero.mirrel", two_layers);
    app.open_with_store(good, store);
    EXPECT_EQ(text_of(app), two_layers);
    EXPECT_EQ(app.choices, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(app.dir, dir);
    EXPECT_EQ(app.save_path(), good);
    EXPECT_FALSE(app.is_modified());
    struct Case {
        std::string name, content, status;
    };
    for (const Case& c : {Case{"latin.mirrel", "body\n- a: caf\xe9.png\n", "open error: stream did not contain valid UTF-8"},
                          Case{"bad.mirrel", "- a: b.png\n", "open error: line 1: variant declared before any layer"}}) {
        app.open_with_store(write(c.name, c.content), store);
        EXPECT_EQ(app.status, c.status);
        EXPECT_EQ(text_of(app), two_layers);
        EXPECT_EQ(app.save_path(), good);
    }
    app.open_with_store(dir / "missing.mirrel", store);
    EXPECT_TRUE(app.status.value_or("").starts_with("open error: ")) << app.status.value_or("");
    // No store was set with use_store, so open reads the file directly. Its messages are shorter:
    // a text that does not parse is reported without the line.
    app.open(write("direct.mirrel", "body\n"));
    EXPECT_EQ(app.status, "open error: could not parse file");
    app.open(dir / "missing.mirrel");
    EXPECT_EQ(app.status, "open error: could not read file");
    EXPECT_EQ(app.save_path(), good);

    app.open(write("direct.mirrel", "solo\n- a\n"));
    EXPECT_FALSE(app.status) << *app.status;
    EXPECT_EQ(app.choices, (std::vector<std::size_t>{0}));
    EXPECT_FALSE(app.document.handle().has_value()); // not through the store
}

TEST_F(MirrelTool, a_clean_tool_follows_another_one_silently) {
    const fs::path path = write("hero.mirrel", two_layers);
    EditorApp a, b;
    a.open_with_store(path, store);
    b.open_with_store(path, store);
    b.update_preview();
    auto layers = a.document.value().character.layers;
    layers.push_back(LayerGroup{"cape", std::nullopt, {{"red", "red.png"}}});
    // The commit puts the new text into the store at once, without a save; b sees it at its next
    // sync_shared.
    a.commit_layers(layers);
    EXPECT_TRUE(a.is_modified());
    b.sync_shared();
    EXPECT_FALSE(b.conflict());
    EXPECT_TRUE(b.preview_stale());
    EXPECT_EQ(text_of(b), text_of(a));
    EXPECT_EQ(b.choices, (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_FALSE(b.is_modified()); // taken as the shared text, not as an edit of its own
    // Taking a shorter text never shortens the choices.
    b.choices = {0, 1, 0};
    // One layer is left but three choices stay, so the number of choices must not be taken for the
    // number of layers.
    a.commit_layers({layers[0]});
    b.sync_shared();
    EXPECT_EQ(text_of(b), "body\n- plain: body.png\n");
    EXPECT_EQ(b.choices, (std::vector<std::size_t>{0, 1, 0}));
}

TEST_F(MirrelTool, a_modified_tool_shows_the_conflict_and_takes_or_keeps) {
    const fs::path path = write("hero.mirrel", two_layers);
    EditorApp a, b;
    a.open_with_store(path, store);
    b.open_with_store(path, store);
    auto mine = a.document.value().character.layers;
    mine[0].name = "torso";
    b.commit_layers(mine); // b's edit reaches the store first
    // a has to see b's text before its own commit; an edit made on an outdated text stays out of
    // the store, as the end of this test shows.
    a.sync_shared(); // a is clean: it follows b
    a.commit_layers([&] {
        auto l = a.document.value().character.layers;
        l[1].display_name = "Headwear";
        return l;
    }());
    // b has an edit of its own and the store now holds a later text from a, so b does not take it
    // silently but keeps its layers and raises the conflict.
    b.sync_shared();
    EXPECT_TRUE(b.conflict());
    EXPECT_EQ(b.document.value().character.layers[0].name, "torso");
    b.sync_shared(); // asked again while the versions differ
    EXPECT_TRUE(b.conflict());

    // Keeping one's own text writes it over the shared one, which moves the question to a: its
    // display name edit is now the text that differs.
    b.keep_mine();
    EXPECT_FALSE(b.conflict());
    EXPECT_EQ(b.document.handle()->read(), text_of(b));
    a.sync_shared(); // a has an edit of its own now
    EXPECT_TRUE(a.conflict());
    a.status = "something";
    a.take_theirs();
    EXPECT_FALSE(a.conflict());
    EXPECT_FALSE(a.status) << *a.status;
    EXPECT_EQ(text_of(a), text_of(b));
    // Modified means an edit of one's own. a has just taken the shared text and counts as
    // unmodified, although nothing in this test was saved to hero.mirrel.
    EXPECT_FALSE(a.is_modified());

    // A shared text that does not parse (an empty layer being edited elsewhere) cannot be taken.
    b.commit_layers([&] {
        auto l = b.document.value().character.layers;
        l.push_back(LayerGroup{"layer", std::nullopt, {}});
        return l;
    }());
    // a has not synced since b's commit, so its empty list does not replace the shared text. The
    // failed take then leaves both that list and the conflict in place.
    a.commit_layers({});
    a.sync_shared();
    EXPECT_TRUE(a.conflict());
    a.take_theirs();
    EXPECT_TRUE(a.conflict());
    EXPECT_EQ(a.status, "reload failed: the shared text does not parse");
    EXPECT_EQ(text_of(a), "");
}

// The Files tool renames the open definition, then trashes it: the edits go to the new name, and
// once the file is gone the tool keeps them, modified, with no file to save to until the user
// names one.
TEST_F(MirrelTool, the_open_definition_follows_a_rename_and_outlives_its_trashed_file) {
    const fs::path path = write("hero.mirrel", two_layers);
    EditorApp app;
    app.use_store(store);
    app.open_with_store(path, store);
    auto layers = app.document.value().character.layers;
    layers[0].name = "torso";
    app.commit_layers(layers);
    // The file is moved on disk first and the store told afterwards; the tool learns of the new
    // name from sync_shared.
    fs::rename(path, dir / "knight.mirrel");
    store.moved(path, dir / "knight.mirrel");
    app.sync_shared();
    ASSERT_EQ(app.save_path(), dir / "knight.mirrel");
    ASSERT_TRUE(app.save(*app.save_path()));
    EXPECT_EQ(read(dir / "knight.mirrel"), text_of(app));
    EXPECT_FALSE(fs::exists(path));

    fs::remove(dir / "knight.mirrel");
    store.removed(dir / "knight.mirrel");
    app.sync_shared();
    // The text was saved a moment ago, but its file is gone, so the layers count as unsaved again.
    // A removed file is not reported as a conflict.
    EXPECT_TRUE(app.is_modified());
    EXPECT_EQ(app.save_path(), std::nullopt);
    EXPECT_FALSE(app.conflict());
}

TEST_F(MirrelTool, saving_refuses_a_definition_that_would_not_read_back) {
    const fs::path path = write("hero.mirrel", two_layers);
    EditorApp app;
    app.use_store(store);
    app.open_with_store(path, store);
    auto layers = app.document.value().character.layers;
    layers.push_back({"bare", std::nullopt, {}});
    app.commit_layers(layers);
    const fs::path elsewhere = dir / "copy.mirrel";
    struct Case {
        std::vector<LayerGroup> layers;
        std::string status;
    };
    auto renamed = app.document.value().character.layers;
    renamed[1].name = "body";
    auto unnamed = renamed;
    unnamed[1].name = "";
    for (const Case& c : {Case{layers, "save error: line 8: layer has no variants"},
                          Case{renamed, "save error: line 4: duplicate layer name 'body'"},
                          Case{unnamed, "save error: line 4: layer without internal name"}}) {
        app.commit_layers(c.layers);
        // The refusal must leave the disk untouched, whether the target is a new file or the one
        // that is open.
        EXPECT_FALSE(app.save(elsewhere));
        EXPECT_EQ(app.status, c.status);
        EXPECT_FALSE(app.save(path));
        EXPECT_EQ(app.status, c.status);
        EXPECT_FALSE(fs::exists(elsewhere));
        EXPECT_EQ(read(path), two_layers);
        EXPECT_EQ(app.save_path(), path); // still bound where it was
        EXPECT_TRUE(app.is_modified());
    }
    // Mended, the layers no longer carry the refusal shown for them: the error goes.
    auto mended = layers;
    mended.back().variants.push_back({"plain", ""});
    // Commits the faulty layers once more, so that the refusal is on show when the mended ones
    // arrive.
    app.commit_layers(layers);
    EXPECT_FALSE(app.save(path));
    app.commit_layers(mended);
    EXPECT_FALSE(app.status) << *app.status;
    EXPECT_TRUE(app.save(path));
}

TEST_F(MirrelTool, saving_elsewhere_moves_the_folder_and_the_image_paths_with_it) {
    ASSERT_TRUE(images::write_rgba8(dir / "body.png", 2, 1, std::vector<std::uint8_t>(8, 200)));
    const fs::path path = write("hero.mirrel", two_layers);
    EditorApp app;
    app.use_store(store);
    app.open_with_store(path, store);
    // Selects cap.png, which does not exist here; the preview skips it, and the choice must
    // survive the save.
    app.choices[1] = 1;
    app.update_preview();
    auto layers = app.document.value().character.layers;
    layers[0].variants[0].name = "bare";
    app.commit_layers(layers);
    app.update_preview();
    fs::create_directories(dir / "other");
    const fs::path moved = dir / "other" / "hero.mirrel";
    // Seen from dir/other, the image in dir is ../body.png. The path of the absent cap.png is
    // rewritten too, so the file need not be there.
    ASSERT_TRUE(app.save(moved));
    EXPECT_EQ(app.status, "Saved " + moved.string());
    // The images stay where they are: the paths now lead to them from the new folder.
    EXPECT_EQ(read(moved), "body\n- bare: ../body.png\n\nhat: Hat\n- none\n- cap: ../cap.png\n");
    EXPECT_EQ(read(path), two_layers);
    EXPECT_EQ(app.dir, dir / "other");
    EXPECT_EQ(app.save_path(), moved);
    EXPECT_FALSE(app.is_modified());
    // Composited from the new folder, the preview finds the same images.
    app.update_preview();
    ASSERT_TRUE(app.picture) << app.status.value_or("");
    EXPECT_EQ(app.picture->width, 2u);
    EXPECT_EQ(app.choices, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(store.open(moved, "").read(), read(moved));
    // A save that cannot write reports the machinery's text.
    EXPECT_FALSE(app.save(dir / "no such folder" / "x.mirrel"));
    EXPECT_EQ(app.status, "save error: could not write file");
}

TEST_F(MirrelTool, an_untitled_definition_saved_into_a_subfolder_still_finds_its_images) {
    fs::create_directories(dir / "assets");
    ASSERT_TRUE(images::write_rgba8(dir / "assets" / "hero.png", 2, 1, std::vector<std::uint8_t>(8, 200)));
    EditorApp app;
    app.use_store(store);
    app.dir = dir; // the working folder of a new definition
    mirrel::LayerEntry variant{"plain", ""};
    // The path is stored relative to the tool's folder, here assets/hero.png, and becomes hero.png
    // once the definition is saved inside assets. The absolute path and the empty one added below
    // must come through that save unchanged.
    ASSERT_TRUE(app.pick_image(variant, dir / "assets" / "hero.png"));
    ASSERT_EQ(variant.image, "assets/hero.png");
    app.commit_layers(
        {mirrel::LayerGroup{"body", std::nullopt, {variant, {"bare", "/abs/skin.png"}, {"none", ""}}}});
    app.choices = {0};

    ASSERT_TRUE(app.save(dir / "assets" / "hero.mirrel"));
    EXPECT_EQ(read(dir / "assets" / "hero.mirrel"),
              "body\n- plain: hero.png\n- bare: /abs/skin.png\n- none\n");
    EXPECT_FALSE(app.is_modified());
    EXPECT_EQ(store.open(dir / "assets" / "hero.mirrel", "").read(), read(dir / "assets" / "hero.mirrel"));
    app.recomposite();
    app.update_preview();
    ASSERT_TRUE(app.picture) << app.status.value_or("");
    EXPECT_EQ(app.picture->width, 2u);

    // A failed save leaves the paths as they were.
    EXPECT_FALSE(app.save(dir / "no such folder" / "x.mirrel"));
    // Had the paths been rewritten for the folder that does not exist, this would now be
    // ../assets/hero.png.
    EXPECT_EQ(app.document.value().character.layers[0].variants[0].image, "hero.png");
    EXPECT_FALSE(app.is_modified());
}

TEST_F(MirrelTool, the_preview_skips_missing_files_and_reports_broken_ones) {
    ASSERT_TRUE(images::write_rgba8(dir / "body.png", 2, 1, std::vector<std::uint8_t>(8, 200)));
    EditorApp app;
    app.open_with_store(write("hero.mirrel", two_layers), store);
    app.update_preview();
    ASSERT_TRUE(app.picture);
    EXPECT_EQ(app.picture->width, 2u);
    EXPECT_FALSE(app.preview_stale());
    const std::uint64_t shown = app.picture_version;
    app.update_preview(); // not stale: nothing is composited again
    EXPECT_EQ(app.picture_version, shown);

    write("cap.png", "not a picture");
    // body.png can still be read, but one chosen file that does not decode takes the whole picture
    // away.
    app.choices[1] = 1;
    app.recomposite();
    app.update_preview();
    EXPECT_FALSE(app.picture);
    EXPECT_TRUE(app.status.value_or("").starts_with("preview error: ")) << app.status.value_or("");

    fs::remove(dir / "cap.png");
    fs::remove(dir / "body.png");
    // Cleared first, because missing files must set no new status. With only files changed on
    // disk, recomposite asks for the new picture explicitly.
    app.status.reset();
    app.recomposite();
    app.update_preview();
    EXPECT_FALSE(app.picture);
    EXPECT_FALSE(app.status) << *app.status;
}

// The preview is composited again by what it is made from: the definition (an edit, an undo,
// another tool's text taken), the choices and the folder; not by another frame, a status or a save.
TEST_F(MirrelTool, the_preview_is_composited_again_by_what_it_shows_alone) {
    const fs::path path = write("hero.mirrel", two_layers);
    EditorApp app, other;
    app.open_with_store(path, store);
    other.open_with_store(path, store);
    app.update_preview();
    // Each step gives a name, an action and whether the preview must then be composited again. The
    // order matters: the other tool's text is taken while app has no edit of its own, since
    // afterwards it would raise a conflict.
    const base_testing::Remade steps[] = {
        {"another frame", [] {}, false},
        {"a status", [&] { app.status = "note"; }, false},
        {"a choice", [&] { app.choices[1] = 1; }, true},
        {"the same choice again", [&] { app.choices[1] = 1; }, false},
        {"another tool's text taken",
         [&] {
             auto layers = other.document.value().character.layers;
             layers.push_back(LayerGroup{"cape", std::nullopt, {{"red", "red.png"}}});
             other.commit_layers(layers);
             app.sync_shared();
             ASSERT_EQ(text_of(app), text_of(other));
         },
         true},
        {"an edit",
         [&] {
             auto layers = app.document.value().character.layers;
             layers[0].variants[0].name = "bare";
             app.commit_layers(layers);
         },
         true},
        {"a save", [&] { ASSERT_TRUE(app.save(path)); }, false},
        {"an undo", [&] { ASSERT_TRUE(app.document.undo()); }, true},
    };
    // The version is compared, not the picture: this test writes no image files, so there is no
    // picture at any step, yet the version has to move.
    base_testing::expect_remade(steps, [&] { app.update_preview(); }, [&] { return app.picture_version; });
}

TEST_F(MirrelTool, picked_images_are_kept_relative_to_the_folder) {
    EditorApp app;
    app.open_with_store(write("hero.mirrel", two_layers), store);
    mirrel::LayerEntry variant{"cap", "old.png"};
    app.status = "old";
    EXPECT_TRUE(app.pick_image(variant, dir / "hats" / "cap.png"));
    EXPECT_EQ(variant.image, "hats/cap.png");
    EXPECT_FALSE(app.status) << *app.status;
    // A pick outside the folder is refused and leaves the variant unchanged, although saving
    // elsewhere may itself write paths that begin with ../.
    EXPECT_FALSE(app.pick_image(variant, dir.parent_path() / "cap.png"));
    EXPECT_EQ(variant.image, "hats/cap.png");
    EXPECT_EQ(app.status, "picked file is outside " + dir.string());
}

TEST(MirrelLayerEdits, choices_follow_layers_but_not_variants) {
    std::vector<LayerGroup> layers{{"a", std::nullopt, {{"a0", ""}, {"a1", ""}}},
                                   {"b", std::nullopt, {{"b0", ""}, {"b1", ""}, {"b2", ""}}}};
    std::vector<std::size_t> choices{1, 2};
    // The choices 1 and 2 stand for a1 and b2; they change places with their layers and keep their
    // values.
    move_layer(layers, choices, 1, 0);
    EXPECT_EQ(layers[0].name, "b");
    EXPECT_EQ(choices, (std::vector<std::size_t>{2, 1}));
    move_variant(layers[0], 2, 1); // the choice stays at 2, which now names b1
    EXPECT_EQ(layers[0].variants[2].name, "b1");
    EXPECT_EQ(choices[0], 2u);
    remove_variant(layers[0], 2, choices, 0); // the chosen last variant: the new last is chosen
    EXPECT_EQ(choices[0], 1u);
    // b0 and b2 are left, and index 1 names b2. Once b0 is gone, 1 is past the end and is lowered
    // to 0, which still names b2.
    remove_variant(layers[0], 0, choices, 0); // an earlier one: the index stays, the choice shifts
    EXPECT_EQ(choices[0], 0u);
    remove_variant(layers[0], 0, choices, 0); // the last one of all: never below zero
    EXPECT_TRUE(layers[0].variants.empty());
    EXPECT_EQ(choices[0], 0u);
    // New layers read back: each its own name and a variant to choose.
    add_layer(layers, choices);
    // The name layer is taken by now, so the second one gets a number; a duplicate name would not
    // parse.
    add_layer(layers, choices);
    EXPECT_EQ(layers[2], (LayerGroup{"layer", std::nullopt, {{"New", ""}}}));
    EXPECT_EQ(layers[3], (LayerGroup{"layer 2", std::nullopt, {{"New", ""}}}));
    EXPECT_EQ(choices, (std::vector<std::size_t>{0, 1, 0, 0}));
    // The first layer lost its variants above, and the parser refuses a layer without any.
    layers[0].variants.push_back({"b0", ""});
    EXPECT_TRUE(mirrel::CharacterDefinition::try_parse(mirrel::CharacterDefinition{layers}.to_string()));
    remove_layer(layers, choices, 1);
    EXPECT_EQ(layers[1].name, "layer");
    EXPECT_EQ(choices, (std::vector<std::size_t>{0, 0, 0}));
}

TEST(MirrelLayerEdits, only_removals_that_drop_an_image_are_asked_about) {
    const std::vector<LayerGroup> layers{{"hair", std::nullopt, {{"short", "hair/short.png"}, {"none", ""}}},
                                         {"empty", std::nullopt, {{"plain", ""}}},
                                         {"bare", std::nullopt, {}}};
    const struct {
        Removal removal;
        bool asked;
    } cases[] = {
        {{0, std::nullopt}, true},  // a layer with an image in one variant
        {{0, 0}, true},             // that variant
        {{0, 1}, false},            // its variant without an image
        {{1, std::nullopt}, false}, // a layer whose variants name no image
        {{2, std::nullopt}, false}, // a layer without variants
        {{0, 5}, false},            // out of range: nothing to lose
        {{7, std::nullopt}, false},
    };
    // In the layer panel this answer decides whether a removal is done at once or waits for a
    // confirmation. In a failure message, 99 stands for a whole layer.
    for (const auto& c : cases)
        EXPECT_EQ(removal_loses_images(layers, c.removal), c.asked)
            << c.removal.layer << " " << c.removal.variant.value_or(99);
    auto copy = layers;
    std::vector<std::size_t> choices{1, 0, 0};
    // Index 1 chose the variant none; with short gone it is lowered to 0 and still names it.
    // Removing the whole layer afterwards drops its choice as well.
    apply_removal(copy, choices, {0, 0});
    EXPECT_EQ(copy[0].variants, (std::vector<mirrel::LayerEntry>{{"none", ""}}));
    EXPECT_EQ(choices[0], 0u);
    apply_removal(copy, choices, {0, std::nullopt});
    EXPECT_EQ(copy[0].name, "empty");
    EXPECT_EQ(choices, (std::vector<std::size_t>{0, 0}));
}

} // namespace
