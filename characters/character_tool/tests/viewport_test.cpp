#include "characters/character_tool/viewport.h"

#include <gtest/gtest.h>

#include "base/derived.h"
#include "base/tests/remade.h"

#include <chrono>
#include <thread>

#include "base/files.h"
#include "characters/character_tool/card.h"
#include "characters/character_tool/tests/fixture.h"

namespace character_editor::editor {
namespace {

namespace fs = std::filesystem;
using controls::PanelOutcome;
using controls::Refresh;

// Counts what the viewport asks of the GPU.
class FakeRenderer final : public ViewRenderer {
  public:
    struct Log {
        std::size_t registered = 0, updated = 0, uploads = 0, resizes = 0;
    };
    explicit FakeRenderer(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    MeshHandle register_mesh(const CpuMesh&, std::optional<gpu::BindGroup>) override { return log_->registered++; }
    void update_mesh(MeshHandle, const CpuMesh&) override { ++log_->updated; }
    std::optional<gpu::BindGroup> upload_texture(std::span<const std::uint8_t>, std::uint32_t,
                                                 std::uint32_t) override {
        ++log_->uploads;
        return std::nullopt;
    }
    void resize(Size) override { ++log_->resizes; }
    void render(gpu::CommandEncoder&, const gpu::TextureView&, const FrameSettings&, std::span<const DrawCommand>,
                const ToonSettings*) override {}

  private:
    std::shared_ptr<Log> log_;
};

const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n";

// A recipe with a dialled body and a hat from a module beside it.
const std::string hero_text = "@import hat.mesh\n\n# Scenes\n\n## main\n@object torso\n@material skin\n" + triangle +
                              "@target belly\nd 0 0 0 1\n@target chin\nd 0 1 0 0\nsubdivide 0\n";
const std::string hat_text = "# Scenes\n\n## main\n@object hat\n@material felt\n" + triangle;

class ViewportTest : public character_test::InWorkingFolder {
  protected:
    void SetUp() override {
        InWorkingFolder::SetUp();
        put("chars/hero.mesh", hero_text);
        put("chars/hat.mesh", hat_text);
        put("assets/faces/brows.shape", "# Points\nBrow.a 0 0\n# Paths\n## p\ndraw M Brow.a\nstroke 000 1\n");
        put("assets/library/spare.mesh", "# Scenes\n\n## main\n@object spare\n" + triangle);
    }

    Viewport open(pellock::store::DocumentStore& store, const fs::path& path = "chars/hero.mesh") {
        auto text = base::read_file(path);
        EXPECT_TRUE(text);
        auto shared = RecipeSession::open_entry(store.open(path, std::string(text->begin(), text->end())),
                                                std::string(text->begin(), text->end()));
        EXPECT_TRUE(shared);
        auto character = assemble_character(path, std::move(*shared));
        EXPECT_TRUE(character) << character.error();
        return Viewport(std::make_unique<FakeRenderer>(log), std::move(character->scene),
                        std::move(character->weights), face_layer::FaceLayer(), std::move(character->recipe));
    }

    // card.png carrying `card_ours`, open as the tool opens it: its recipe staged and read through
    // `store`, and the card watched.
    Viewport open_card(pellock::store::DocumentStore& store) {
        put("card.png", character_test::png({{"IHDR", "x"}, {"chEd", card_ours}}));
        auto staged = staged_path("card.png");
        EXPECT_TRUE(staged) << staged.error();
        Viewport view = open(store, staged.value_or(fs::path()));
        view.card = CardWatch::create(fs::absolute("card.png"), card_ours);
        return view;
    }
    const std::string card_ours =
        "# Scenes\n\n## main\n@object torso\n@material skin\n" + triangle + "@target belly\nd 0 0 0 1\n";

    static std::string file(const fs::path& path) {
        auto bytes = base::read_file(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    std::shared_ptr<FakeRenderer::Log> log = std::make_shared<FakeRenderer::Log>();
};

TEST_F(ViewportTest, built_from_a_recipe_with_its_module_slots_and_face) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    EXPECT_EQ(view.slots.names, (std::vector<std::string>{"felt", "skin"})); // the module's objects first
    EXPECT_EQ(log->registered, 2u);
    ASSERT_EQ(view.colors.size(), 2u);
    EXPECT_EQ(view.colors[0].first, "felt");
    EXPECT_EQ(view.weights.size(), 2u);
    EXPECT_EQ(view.modules, std::vector<std::string>{"hat.mesh"});
    EXPECT_EQ(view.face, "brows");
    EXPECT_EQ(view.subdivision, 0u);
    EXPECT_EQ(view.library, std::vector<std::string>{"spare"});
    EXPECT_FALSE(view.status);
    EXPECT_EQ(view.face_layer->expressions.size(), 0u);
    EXPECT_TRUE(view.face_layer->shapes());
    EXPECT_FALSE(view.is_modified());
}

TEST_F(ViewportTest, dial_edits_update_meshes_in_place_and_read_as_modified_until_saved) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    const std::size_t registered = log->registered;
    view.weights[0].value = 0.5f;
    view.apply_outcome({.refresh = Refresh::Weights});
    EXPECT_EQ(log->registered, registered);
    EXPECT_EQ(log->updated, 2u);
    EXPECT_FALSE(view.is_modified()); // not committed until the drag ends
    view.apply_outcome({.commit_requested = true});
    EXPECT_TRUE(view.is_modified());
    view.apply_outcome({.save_requested = true});
    EXPECT_FALSE(view.is_modified());
    EXPECT_TRUE(view.status->starts_with("Saved /")) << *view.status;
    EXPECT_TRUE(view.status->ends_with("chars/hero.mesh")) << *view.status;
    EXPECT_NE(file("chars/hero.mesh").find("0.5"), std::string::npos);
    // Away and back to the saved value is still a change.
    view.weights[0].value = 0.7f;
    view.apply_outcome({.commit_requested = true});
    view.weights[0].value = 0.5f;
    view.apply_outcome({.commit_requested = true});
    EXPECT_TRUE(view.is_modified());
}

// The view is drawn again exactly when its render key changes: by what it draws (a dial, the render
// mode, the camera), not by a second look, a committed step or a pointer that moves.
TEST_F(ViewportTest, the_render_key_changes_with_what_the_view_draws_alone) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    Editor editor;
    const base_testing::Remade steps[] = {
        {"a second look", [] {}, false},
        {"a dial", [&] { view.weights[0].value = 0.5f; view.apply_outcome({.refresh = Refresh::Weights}); }, true},
        {"its step committed", [&] { view.apply_outcome({.commit_requested = true}); }, false},
        {"the pointer", [&] { editor.pointer = {10, 20}; }, false},
        {"the render mode", [&] { view.render_mode = RenderMode::Realistic; }, true},
        {"an orbit", [&] { editor.orbit(12, 0); }, true},
    };
    // What the tool keeps of the view: drawn again whenever the key changes.
    base::Derived<std::string, std::string> drawn;
    const auto look = [&] { (void)drawn.get(view.render_key(editor), [] { return std::string(); }); };
    look();
    base_testing::expect_remade(steps, look, [&] { return drawn.made(); });
}

// The Controls pane's own Save tells the host how it went, so the top bar says it as it says the
// workspace's: written, or not (here the file's place is taken by a folder).
TEST_F(ViewportTest, its_own_save_leaves_its_outcome_for_the_host) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "written" : "not written");
        if (!writable) {
            fs::remove("chars/hero.mesh");
            fs::create_directory("chars/hero.mesh");
        }
        view.weights[0].value = writable ? 0.5f : 0.7f;
        view.apply_outcome({.commit_requested = true});
        view.own_save.reset();
        view.apply_outcome({.save_requested = true});
        ASSERT_TRUE(view.own_save);
        EXPECT_EQ(view.own_save->saved, writable);
        EXPECT_TRUE(view.own_save->path.native().ends_with("chars/hero.mesh")) << view.own_save->path;
    }
}

TEST_F(ViewportTest, colours_reach_the_draw_at_once_and_the_recipe_only_when_saved) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    view.colors[1].second = {255, 0, 51}; // skin
    view.apply_outcome({.recolored = {"skin"}});
    EXPECT_TRUE(view.is_modified());
    // The tint is linear: the chosen sRGB #ff0033 and the default 0.9 as the Scene tool tints them.
    EXPECT_FLOAT_EQ(view.slots.meshes[1].second.color[0], 1.0f);
    EXPECT_NEAR(view.slots.meshes[1].second.color[2], 0.0331f, 1e-4);
    EXPECT_NEAR(view.slots.meshes[0].second.color[0], 0.7874f, 1e-4); // felt keeps its default
    EXPECT_EQ(view.recipe->handle()->read().find("ff0033"), std::string::npos);
    ASSERT_TRUE(view.save_with_store("chars/hero.mesh", store));
    EXPECT_FALSE(view.is_modified());
    EXPECT_NE(file("chars/hero.mesh").find("ff0033"), std::string::npos);
}

TEST_F(ViewportTest, randomize_with_every_dial_locked_changes_nothing_but_the_status) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    view.locks = {"belly", "chin"};
    const auto before = view.weights;
    view.apply_outcome({.refresh = Refresh::Randomize});
    EXPECT_EQ(view.weights, before);
    EXPECT_EQ(view.history.snapshots.size(), 1u);
    EXPECT_EQ(view.status, "Randomized");
    view.locks = {"chin"};
    view.apply_outcome({.refresh = Refresh::Randomize});
    EXPECT_NE(view.weights[0].value, before[0].value);
    EXPECT_EQ(view.weights[1].value, before[1].value);
    EXPECT_TRUE(view.is_modified());
}

TEST_F(ViewportTest, modules_face_sets_and_library_loads) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    view.apply_outcome({.module = controls::ModuleChange{controls::ModuleChange::Kind::Remove, "hat.mesh"}});
    EXPECT_EQ(view.status, "Removed module hat.mesh");
    EXPECT_TRUE(view.modules.empty());
    EXPECT_EQ(view.slots.names, std::vector<std::string>{"skin"}); // rebuilt without the hat
    EXPECT_TRUE(view.is_modified());
    ASSERT_TRUE(view.save_with_store("chars/hero.mesh", store));
    EXPECT_FALSE(view.is_modified());

    view.apply_outcome({.face_set = "grin"});
    EXPECT_EQ(view.status, "Face set grin");
    EXPECT_EQ(view.recipe->value().face(), "grin");
    EXPECT_TRUE(view.is_modified());

    view.apply_outcome({.library_character = "missing"});
    EXPECT_TRUE(view.status->starts_with("Read(")) << *view.status; // the loader's message
    EXPECT_TRUE(view.recipe->handle());
    EXPECT_EQ(view.slots.names, std::vector<std::string>{"skin"});
    view.apply_outcome({.library_character = "spare"});
    EXPECT_EQ(view.status, "Loaded assets/library/spare.mesh");
    EXPECT_FALSE(view.recipe->handle());
    EXPECT_EQ(view.slots.names.size(), 1u);
    EXPECT_EQ(view.sync_handle(), 0);
}

TEST_F(ViewportTest, a_module_change_without_a_recipe_does_nothing) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    view.recipe.reset();
    view.apply_outcome({.module = controls::ModuleChange{controls::ModuleChange::Kind::Add, "spare"}});
    EXPECT_FALSE(view.status);
    EXPECT_FALSE(view.is_modified());
}

TEST_F(ViewportTest, two_viewports_on_one_store_follow_each_other) {
    pellock::store::DocumentStore store;
    Viewport a = open(store);
    Viewport b = open(store);
    EXPECT_EQ(a.sync_handle(), 0);
    // b publishes a module change; a is clean and adopts it.
    b.apply_outcome({.module = controls::ModuleChange{controls::ModuleChange::Kind::Add, "spare"}});
    EXPECT_EQ(a.sync_handle(), 1);
    EXPECT_EQ(a.status, "Updated from another tool");
    EXPECT_EQ(a.modules, b.modules);
    EXPECT_EQ(a.sync_handle(), 0);
    // a has unsaved dial edits when b publishes again: the banner.
    a.weights[0].value = 0.9f;
    a.apply_outcome({.commit_requested = true});
    b.apply_outcome({.face_set = "grin"});
    EXPECT_EQ(a.sync_handle(), 2);
    EXPECT_TRUE(a.changed_elsewhere());
    EXPECT_EQ(a.sync_handle(), 2);
    a.apply_outcome({.conflict = controls::ConflictChoice::KeepMine});
    EXPECT_FALSE(a.changed_elsewhere());
    EXPECT_EQ(a.sync_handle(), 0);
    EXPECT_NE(a.recipe->handle()->read().find("0.9"), std::string::npos);
    EXPECT_EQ(b.sync_handle(), 2); // b's face set change is unsaved
    b.apply_outcome({.conflict = controls::ConflictChoice::TakeTheirs});
    EXPECT_FALSE(b.changed_elsewhere());
    EXPECT_EQ(b.weights[0].value, 0.9f);
    EXPECT_EQ(b.status, "Took the other panel's version");
}

TEST_F(ViewportTest, subdivision_rebuild_of_a_recipe_outside_the_working_folder_keeps_its_modules) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    const auto names = view.slots.names;
    const std::size_t registered = log->registered;
    view.subdivision = 1;
    view.weights[1].value = 0.25f;
    view.apply_outcome({.commit_requested = true, .refresh = Refresh::Subdivision});
    EXPECT_EQ(view.slots.names, names);
    EXPECT_EQ(log->registered, registered); // the same slots: updated in place
    EXPECT_FALSE(view.status);
    EXPECT_NE(view.recipe->handle()->read().find("subdivide 1"), std::string::npos);
    EXPECT_NE(view.recipe->handle()->read().find("0.25"), std::string::npos);
    ASSERT_EQ(view.loaded.objects.size(), 2u);
    EXPECT_EQ(view.loaded.objects[0].name, "hat");
    EXPECT_GT(view.loaded.objects[1].positions.size(), 3u);
}

TEST_F(ViewportTest, a_rebuild_with_other_slots_registers_them_again) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    put("chars/hat.mesh", "# Scenes\n\n## main\n@object hat\n@material felt\n" + triangle +
                              "\n@object brim\n@material straw\n" + triangle);
    view.subdivision = 1;
    view.apply_outcome({.refresh = Refresh::Subdivision});
    EXPECT_EQ(view.slots.names, (std::vector<std::string>{"felt", "straw", "skin"}));
}

// A card open in the tool, changed by another program: a clean character takes the card's new
// recipe; over unsaved dials the conflict is raised, and no save writes over the new recipe until
// the user chose.
TEST_F(ViewportTest, a_card_changed_by_another_program_reloads_or_asks) {
    using character_test::png;
    const std::string& ours = card_ours;
    const std::string theirs = ours + "@target chin\nd 0 1 0 0\n";
    pellock::store::DocumentStore store;
    Viewport view = open_card(store);
    ASSERT_TRUE(view.card);
    const std::optional<fs::path> staged = staged_card_path();
    // The watcher's news comes from another thread: each frame's check is made until it answers.
    const auto synced = [&](std::uint8_t expected) {
        for (int i = 0; i < 1000; ++i) {
            if (view.sync_handle() == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };

    put("card.png", png({{"IHDR", "x"}, {"chEd", theirs}}));
    ASSERT_TRUE(synced(1));
    EXPECT_EQ(view.weights.size(), 2u);
    EXPECT_EQ(view.status, "Updated from disk");
    EXPECT_FALSE(view.is_modified());
    // A card another program is halfway through writing carries no recipe yet: nothing is staged.
    put("card.png", png({{"IHDR", "x"}}));
    EXPECT_FALSE(synced(1));
    EXPECT_EQ(file(*staged), theirs);

    view.weights[0].value = 0.5f;
    view.apply_outcome({.commit_requested = true});
    put("card.png", png({{"IHDR", "x"}, {"chEd", ours}}));
    ASSERT_TRUE(synced(2));
    EXPECT_TRUE(view.changed_elsewhere());
    EXPECT_EQ(view.question_path(), fs::absolute("card.png")) << "the question names the card";
    EXPECT_FALSE(view.save_with_store(*staged, store));
    view.apply_outcome({.save_requested = true});
    EXPECT_EQ(file(*staged), ours) << "a save wrote over the card's new recipe";
    EXPECT_TRUE(view.is_modified());

    view.apply_outcome({.conflict = controls::ConflictChoice::KeepMine});
    ASSERT_TRUE(view.save_with_store(*staged, store));
    EXPECT_NE(file(*staged).find("0.5"), std::string::npos);
    EXPECT_FALSE(view.is_modified());
}

// Another program writes the card, or the recipe, and the save comes before the frame that would
// have seen it: the save itself sees it, asks, and writes nothing over it.
TEST_F(ViewportTest, a_save_before_the_next_check_asks_about_an_outside_change) {
    using character_test::png;
    const std::string theirs = card_ours + "@target chin\nd 0 1 0 0\n";
    pellock::store::DocumentStore store;
    Viewport card = open_card(store);
    card.weights[0].value = 0.5f;
    card.apply_outcome({.commit_requested = true});
    put("card.png", png({{"IHDR", "x"}, {"chEd", theirs}}));
    EXPECT_FALSE(card.save_with_store(staged_card_path(), store));
    EXPECT_EQ(file(staged_card_path()), theirs);
    EXPECT_TRUE(card.changed_elsewhere());

    Viewport recipe = open(store);
    recipe.weights[0].value = 0.5f;
    recipe.apply_outcome({.commit_requested = true});
    const std::string outside = file("chars/hero.mesh") + "\n";
    put("chars/hero.mesh", outside);
    recipe.apply_outcome({.save_requested = true});
    EXPECT_EQ(file("chars/hero.mesh"), outside);
    EXPECT_TRUE(recipe.changed_elsewhere());
}

// A card renamed in Files is watched where it went; trashed, it is watched no more, so a file
// made later under its old name stages nothing.
TEST_F(ViewportTest, a_renamed_card_is_watched_at_its_new_name) {
    using character_test::png;
    const std::string theirs = card_ours + "@target chin\nd 0 1 0 0\n";
    pellock::store::DocumentStore store;
    Viewport view = open_card(store);
    ASSERT_TRUE(view.card);
    const fs::path staged = staged_card_path();
    const fs::path before = fs::absolute("card.png"), after = fs::absolute("sub/renamed.png");
    fs::create_directories("sub");
    fs::rename(before, after);
    ASSERT_TRUE(view.card->follow({before, after}));
    EXPECT_EQ(view.card->card(), after);
    const auto staged_again = [&] {
        for (int i = 0; i < 500; ++i) {
            if (view.card->poll()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    put("sub/renamed.png", png({{"IHDR", "x"}, {"chEd", theirs}}));
    ASSERT_TRUE(staged_again());
    EXPECT_EQ(file(staged), theirs);

    fs::remove(after);
    EXPECT_FALSE(view.card->follow({after, std::nullopt}));
    EXPECT_TRUE(view.card->follow({fs::absolute("elsewhere.png"), std::nullopt})) << "another file's removal";
}

// A recipe renamed in Files follows, with its unsaved dials; trashed, it stays modified and has no
// place to save until the user chooses one; changed on disk into a text the reader refuses, it
// says why and no save writes over it.
TEST_F(ViewportTest, the_recipe_follows_its_file_renamed_or_trashed_and_names_a_refusal) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    view.weights[0].value = 0.5f;
    view.apply_outcome({.commit_requested = true});
    fs::rename("chars/hero.mesh", "chars/knight.mesh");
    store.moved("chars/hero.mesh", "chars/knight.mesh");
    EXPECT_EQ(view.sync_handle(), 0);
    ASSERT_TRUE(view.recipe->save_path());
    EXPECT_EQ(view.recipe->save_path()->filename(), "knight.mesh");
    EXPECT_TRUE(view.is_modified());
    ASSERT_TRUE(view.save_with_store(*view.recipe->save_path(), store));
    EXPECT_NE(file("chars/knight.mesh").find("0.5"), std::string::npos);
    EXPECT_FALSE(fs::exists("chars/hero.mesh"));

    // The file does not read any more: the reader's words are shown, and saves wait.
    put("chars/knight.mesh", "# Scenes\n\n## one\n\n## two\n");
    bool asked = false;
    for (int i = 0; i < 500 && !asked; ++i) {
        asked = view.sync_handle() == 2;
        if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(asked);
    EXPECT_TRUE(view.changed_elsewhere());
    ASSERT_TRUE(view.status);
    EXPECT_TRUE(view.status->starts_with("The file does not read: SeveralScenes")) << *view.status;
    EXPECT_FALSE(view.save_with_store(*view.recipe->save_path(), store));
    EXPECT_EQ(file("chars/knight.mesh"), "# Scenes\n\n## one\n\n## two\n");

    // Over unsaved dials the change is asked about; taking it fails with the reader's words.
    view.apply_outcome({.conflict = controls::ConflictChoice::KeepMine});
    view.weights[0].value = 0.25f;
    view.apply_outcome({.commit_requested = true});
    put("chars/knight.mesh", "# Scenes\n\n## a\n\n## b\n");
    asked = false;
    for (int i = 0; i < 500 && !asked; ++i) {
        asked = view.sync_handle() == 2;
        if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(asked);
    view.status.reset();
    view.apply_outcome({.conflict = controls::ConflictChoice::TakeTheirs});
    EXPECT_TRUE(view.changed_elsewhere());
    ASSERT_TRUE(view.status);
    EXPECT_TRUE(view.status->find("SeveralScenes") != std::string::npos) << *view.status;

    // Trashed: modified, nowhere to save, and the old name is not written again.
    view.apply_outcome({.conflict = controls::ConflictChoice::KeepMine});
    fs::remove("chars/knight.mesh");
    store.removed("chars/knight.mesh");
    EXPECT_EQ(view.sync_handle(), 2);
    EXPECT_TRUE(view.is_modified());
    EXPECT_FALSE(view.recipe->save_path());
    EXPECT_TRUE(view.controls_view().removed);
    view.apply_outcome({.save_requested = true});
    EXPECT_TRUE(view.save_as_requested) << "a save of a removed file asks where";
    EXPECT_FALSE(fs::exists("chars/knight.mesh"));
    ASSERT_TRUE(view.save_with_store("chars/kept.mesh", store));
    EXPECT_FALSE(view.is_modified());
    EXPECT_NE(file("chars/kept.mesh").find("0.25"), std::string::npos);
}

TEST_F(ViewportTest, resize_does_nothing_for_the_same_size) {
    pellock::store::DocumentStore store;
    Viewport view = open(store);
    view.resize({640, 360});
    view.resize({640, 360});
    view.resize({641, 360});
    EXPECT_EQ(log->resizes, 2u);
}

} // namespace
} // namespace character_editor::editor
