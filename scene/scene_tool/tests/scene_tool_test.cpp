#include "scene/scene_tool/editor.h"
#include "scene/scene_tool/inspector.h"

#include <gtest/gtest.h>
#include "base/tests/remade.h"
#include "platform/gui/toolkit.h"
#include "platform/gui/toolkit_internal.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <fmt/format.h>
#include <unistd.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/worker.h"
#include "documents/backups.h"
#include "documents/write_atomic.h"
#include "panels/arborel/hierarchy.h"
#include "platform/gamepad/gamepad.h"
#include "platform/gui/testing.h"
#include "platform/gui/typing.h"
#include "scene/scene_editor/scene.h"
#include "scene/scene_editor/settings.h"
#include "scene/scene_editor/viewport.h"
#include "scene/scene_editor/tests/temp_folder.h"

namespace scene_editor {
namespace {

using testing::TempFolder;

constexpr const char* three_objects = "# Scenes\n"
                                      "\n"
                                      "## main\n"
                                      "@object Arm\n"
                                      "@mesh Cube\n"
                                      "@object Hand\n"
                                      "@parent Arm\n"
                                      "@at 0 0 2\n"
                                      "@object Lamp\n";

class SceneTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings of a user of our own, so the real user's library folders do not take part.
        ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        file = folder.path() / "level.mesh";
        // The file as the writer prints it, so merges compare like with like.
        auto parsed = game_mesh::Document::parse(three_objects);
        ASSERT_TRUE(parsed);
        original = parsed->to_text();
        ASSERT_TRUE(pellock::write_atomic(file, original));
        editor.open(file);
        ASSERT_FALSE(editor.status) << *editor.status;
        ASSERT_EQ(editor.loaded.names(), (std::vector<std::string>{"Arm", "Hand", "Lamp"}));
    }
    std::string on_disk() { return base::read_file(file).value_or("<none>"); }
    std::size_t index_of(std::string_view name) {
        auto it = std::find(editor.loaded.names().begin(), editor.loaded.names().end(), name);
        return static_cast<std::size_t>(it - editor.loaded.names().begin());
    }
    // An edit of the Arm's material, which leaves every name and parent as it was, built.
    void recolour_arm() {
        const auto arm = editor.loaded.root_object_index[index_of("Arm")];
        ASSERT_TRUE(arm);
        (void)editor.edit_in_place([&](game_mesh::Document& edited) {
            scene::edited_scene_mut(edited).objects.edit(*arm).material = "red";
            return true;
        });
        editor.rebuild_from_root_scene();
    }

    TempFolder folder;
    std::filesystem::path file;
    std::string original;
    SceneEditor editor;
};

TEST_F(SceneTool, RenamesReachTheTextWithTheirRefusals) {
    editor.loaded.select(index_of("Hand"), false);
    editor.rename(index_of("Arm"), "  Shoulder  ");
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Shoulder", "Hand", "Lamp"}));
    EXPECT_EQ(editor.loaded.root.to_text().find("@parent Shoulder") != std::string::npos, true);
    EXPECT_EQ(editor.loaded.selected_names(), (std::vector<std::string>{"Hand"}));
    EXPECT_TRUE(editor.is_modified());

    struct Case {
        std::string typed;
        std::optional<std::string> status;
    } cases[] = {{"Lamp", "Name “Lamp” already exists"}, {"   ", "An object needs a name"}, {" Hand ", std::nullopt}};
    for (const auto& c : cases) {
        editor.status.reset();
        std::string before = editor.loaded.root.to_text();
        editor.rename(index_of("Hand"), c.typed);
        EXPECT_EQ(editor.status, c.status) << c.typed;
        EXPECT_EQ(editor.loaded.root.to_text(), before) << c.typed;
    }
}

TEST_F(SceneTool, SaveUndoAndRedoFollowTheHistory) {
    editor.loaded.select(index_of("Arm"), false);
    editor.delete_selected(); // Arm and its child Hand
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Lamp"}));
    EXPECT_TRUE(editor.loaded.selection.empty());
    ASSERT_TRUE(editor.save(file));
    EXPECT_EQ(editor.status, "Saved " + file.string());
    EXPECT_FALSE(editor.is_modified());
    EXPECT_EQ(on_disk().find("Arm"), std::string::npos);
    // The save kept a backup of what the file held before.
    EXPECT_EQ(base::read_file(pellock::backup_path(file, 1)).value_or(""), original);

    editor.undo();
    EXPECT_EQ(editor.loaded.names().size(), 3u);
    EXPECT_TRUE(editor.is_modified());
    editor.redo();
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Lamp"}));
    EXPECT_FALSE(editor.is_modified());
}

// An undo or redo shows the document's value with no step of the caller's: a record built from
// it, or, when it does not build (its geometry file went away), the record as it was, shown over
// it, from which the next edit starts.
TEST_F(SceneTool, UndoAndRedoShowTheDocumentsValueWhetherOrNotItBuilds) {
    const auto ply = folder.path() / "rock.ply";
    const std::string rock = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                             "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                             "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    ASSERT_TRUE(pellock::write_atomic(ply, rock));
    auto with_rock = game_mesh::Document::parse(original + "\n# Meshes\n\n## rock\n@geometry rock.ply\n");
    ASSERT_TRUE(with_rock);
    game_mesh::Object placed;
    placed.name = "Rock";
    placed.mesh = "rock";
    scene::edited_scene_mut(*with_rock).objects.push_back(std::move(placed));
    editor.commit_root_scene(*with_rock, {"Rock"});
    ASSERT_EQ(editor.loaded.names().size(), 4u) << editor.status.value_or("");
    const auto shows_the_document = [&] {
        EXPECT_EQ(editor.loaded.root.to_text(), editor.session.value().store());
        EXPECT_EQ(editor.loaded.rest_count(), editor.loaded.names().size());
    };
    editor.undo();
    EXPECT_EQ(editor.loaded.names().size(), 3u);
    shows_the_document();
    std::filesystem::remove(ply);
    editor.redo();
    EXPECT_EQ(editor.loaded.names().size(), 3u); // the record as it was
    shows_the_document();
    for (std::size_t i = 0; i < editor.loaded.rest_count(); ++i)
        EXPECT_TRUE(std::isfinite(editor.loaded.transform_of(i).translation[0]));
    // The next edit starts from the document, Rock included.
    ASSERT_TRUE(pellock::write_atomic(ply, rock));
    editor.loaded.select(index_of("Lamp"), false);
    editor.delete_selected();
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Arm", "Hand", "Rock"}));
    shows_the_document();
}

TEST_F(SceneTool, AUnityFileIsNeverWrittenOver) {
    const auto prefab = folder.path() / "Door.prefab";
    const std::string unity = "--- !u!1 &1\nGameObject:\n  m_Name: Door\n"
                              "--- !u!4 &2\nTransform:\n  m_GameObject: {fileID: 1}\n"
                              "  m_LocalPosition: {x: 0, y: 1, z: 0}\n";
    ASSERT_TRUE(pellock::write_atomic(prefab, unity));
    editor.open(prefab);
    ASSERT_EQ(editor.loaded.names(), (std::vector<std::string>{"Door"}));
    editor.loaded.select(0, false);
    editor.delete_selected();
    ASSERT_TRUE(editor.is_modified());
    const std::string refusal =
        prefab.string() + " was imported from Unity — use Save As to give it a .mesh path";
    // The workspace's Save reaches `save` with the open path; the tool's own Save goes through
    // `save_current`. Neither writes.
    EXPECT_FALSE(editor.save(prefab));
    EXPECT_EQ(editor.status, refusal);
    editor.status.reset();
    editor.run(Command::Save);
    EXPECT_EQ(editor.status, refusal);
    EXPECT_EQ(base::read_file(prefab).value_or(""), unity);
    EXPECT_TRUE(editor.is_modified());
    // A .mesh path takes the converted scene.
    ASSERT_TRUE(editor.save(folder.path() / "Door.mesh"));
    EXPECT_EQ(base::read_file(prefab).value_or(""), unity);
}

TEST_F(SceneTool, AUnitySceneFollowsARenameOfItsFile) {
    const auto prefab = folder.path() / "Door.prefab";
    ASSERT_TRUE(pellock::write_atomic(prefab, "--- !u!1 &1\nGameObject:\n  m_Name: Door\n"
                                              "--- !u!4 &2\nTransform:\n  m_GameObject: {fileID: 1}\n"));
    editor.open(prefab);
    ASSERT_EQ(editor.loaded.names(), (std::vector<std::string>{"Door"}));
    const auto renamed = folder.path() / "props" / "Gate.prefab";
    std::filesystem::create_directory(folder.path() / "props");
    std::filesystem::rename(prefab, renamed);
    editor.relocated({folder.path(), folder.path()}); // another rename changes nothing
    EXPECT_EQ(editor.file(), prefab);
    editor.relocated({prefab, renamed});
    EXPECT_EQ(editor.file(), renamed);
    EXPECT_EQ(editor.session.name(), "Gate.prefab");
}

TEST_F(SceneTool, ATextThatDoesNotBuildKeepsSceneAndHistory) {
    editor.loaded.select(index_of("Lamp"), false);
    editor.duplicate_selected();
    ASSERT_EQ(editor.loaded.selected_names(), (std::vector<std::string>{"Lamp.001"}));
    std::size_t steps = editor.session.document().history.size();
    editor.open_text(file, "# Scenes\n\n## main\n@object X\n@parent Nobody\n");
    ASSERT_TRUE(editor.status);
    EXPECT_TRUE(editor.status->starts_with("Failed to load " + file.string() + ": ")) << *editor.status;
    EXPECT_EQ(editor.loaded.names().size(), 4u);
    EXPECT_EQ(editor.session.document().history.size(), steps);
    EXPECT_TRUE(editor.is_modified());
}

TEST_F(SceneTool, InsertedObjectsFollowThePrimarySelection) {
    editor.run(Command::AddObject);
    editor.run(Command::AddObject);
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Empty", "Empty.001", "Arm", "Hand", "Lamp"}));
    editor.loaded.select(index_of("Hand"), false);
    editor.run(Command::AddObject);
    EXPECT_EQ(editor.loaded.names()[3], "Hand");
    EXPECT_EQ(editor.loaded.names()[4], "Empty.002");
    EXPECT_EQ(editor.loaded.parents[4], index_of("Arm"));
    editor.loaded.select(index_of("Empty.002"), false);
    editor.loaded.select(index_of("Empty.001"), true);
    editor.run(Command::Dissolve); // only the last selected goes
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Empty", "Arm", "Hand", "Empty.002", "Lamp"}));
}

TEST_F(SceneTool, FramingAndFocus) {
    EXPECT_FALSE(editor.focus_object("Nobody"));
    EXPECT_TRUE(editor.loaded.selection.empty());
    ASSERT_TRUE(editor.focus_object("Lamp")); // no geometry: its origin, the smallest radius
    EXPECT_EQ(editor.loaded.camera.target, (std::array<float, 3>{0, 0, 0}));
    EXPECT_NEAR(editor.loaded.camera.distance, 0.5 / std::tan(0.45) * 1.25, 1e-4);
    ASSERT_TRUE(editor.focus_object("Arm")); // the cube from -1 to 1
    EXPECT_NEAR(editor.loaded.camera.distance, std::sqrt(3.0) / std::tan(0.45) * 1.25, 1e-4);
}

TEST_F(SceneTool, OutsideChangesWhileModifiedRaiseTheConflict) {
    editor.loaded.select(index_of("Lamp"), false);
    editor.delete_selected();
    ASSERT_TRUE(editor.is_modified());
    // Another program renames the hand on disk.
    std::string theirs = original;
    theirs.replace(theirs.find("@object Hand"), 12, "@object Palm");
    ASSERT_TRUE(pellock::write_atomic(file, theirs));
    for (int i = 0; i < 200 && !editor.session.question(); ++i) {
        editor.follow_changes();
        if (!editor.session.question()) ::usleep(10'000);
    }
    ASSERT_TRUE(editor.session.question());
    EXPECT_EQ(editor.status, "File changed on disk while you have unsaved changes — resolve it");
    // Every save path (the workspace's Ctrl+S, Save, the save before closing) waits for the answer.
    EXPECT_FALSE(editor.save(file));
    editor.save_current();
    EXPECT_EQ(on_disk(), theirs);
    editor.merge_from_disk();
    EXPECT_FALSE(editor.session.question());
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Arm", "Palm"}));
    EXPECT_TRUE(editor.is_modified());
}

TEST_F(SceneTool, AMergedTextThatDoesNotBuildKeepsTheConflict) {
    editor.run(Command::AddObject); // first in the list, far from the line changed on disk
    std::string theirs = original;
    theirs.replace(theirs.find("@parent Arm"), 11, "@parent Gone");
    ASSERT_TRUE(pellock::write_atomic(file, theirs));
    editor.merge_from_disk();
    ASSERT_TRUE(editor.status);
    EXPECT_TRUE(editor.status->starts_with("Failed to load")) << *editor.status;
    EXPECT_TRUE(editor.session.question()); // a save must not write over the change unasked
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Empty", "Arm", "Hand", "Lamp"}));
    EXPECT_EQ(on_disk(), theirs);
    // Overwrite is the answer that writes the user's version.
    editor.overwrite_disk();
    EXPECT_FALSE(editor.session.question());
    EXPECT_EQ(on_disk(), editor.loaded.root.to_text());
}

TEST_F(SceneTool, PanelsDrawAndTakeTheirKeys) {
    gui::testing::Harness harness;
    editor.loaded.select(index_of("Hand"), false);
    auto frame = [&] {
        harness.frame([&](gui::Ui& ui) {
            editor.hierarchy_content(ui);
            editor.header(ui);
            editor.inspector_content(ui);
        });
    };
    frame();
    // The tree follows the viewport's selection.
    EXPECT_EQ(editor.hierarchy_pane.tree_selection.selected_paths(),
              (std::vector<arborel::IndexPath>{{0, 0}}));
    harness.pointer_move({100, 100});
    harness.key_tap(gui::Key::D, {.ctrl = true});
    frame();
    frame();
    EXPECT_EQ(editor.loaded.selected_names(), (std::vector<std::string>{"Hand.001"}));
    harness.key_tap(gui::Key::Z, {.ctrl = true});
    frame();
    frame();
    EXPECT_EQ(editor.loaded.names().size(), 3u);
    // The Scene's shortcuts act only under the pointer: with the pointer gone, Ctrl+D does nothing.
    harness.pointer_gone();
    harness.key_tap(gui::Key::D, {.ctrl = true});
    frame();
    frame();
    EXPECT_EQ(editor.loaded.names().size(), 3u);
}

// Up or Down in an open rename field renames the row and moves on, in the tree and in the scene,
// and the keys then walk the rows as before.
TEST_F(SceneTool, ARenameLeftWithDownMovesOn) {
    gui::testing::Harness harness;
    auto frame = [&] { harness.frame([&](gui::Ui& ui) { editor.hierarchy_content(ui); }); };
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) frame();
    };
    editor.loaded.select(index_of("Arm"), false);
    harness.pointer_move({100, 120});
    frames(2);
    harness.key_tap(gui::Key::F2);
    frames(4);
    harness.text("Torso");
    frames(2);
    harness.key_tap(gui::Key::ArrowDown);
    frames(4);
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Torso", "Hand", "Lamp"}));
    EXPECT_EQ(editor.loaded.selected_names(), (std::vector<std::string>{"Hand"}));
    EXPECT_FALSE(gui::text_field_typing());
    harness.key_tap(gui::Key::ArrowDown);
    frames(4);
    EXPECT_EQ(editor.loaded.selected_names(), (std::vector<std::string>{"Lamp"}));
}

TEST_F(SceneTool, TheTreeFollowsEveryEditOfTheObjects) {
    gui::testing::Harness harness;
    auto frame = [&] { harness.frame([&](gui::Ui& ui) { editor.hierarchy_content(ui); }); };
    auto shown = [&] {
        frame();
        return editor.hierarchy_pane.tree_selection.selected_paths();
    };
    using Paths = std::vector<arborel::IndexPath>;
    editor.loaded.select(index_of("Lamp"), false);
    EXPECT_EQ(shown(), (Paths{{1}}));
    // A copy of the Lamp lands beside it and is selected: the tree has a row for it.
    editor.run(Command::Duplicate);
    ASSERT_EQ(editor.loaded.names().size(), 4u);
    EXPECT_EQ(shown(), (Paths{{2}}));
    EXPECT_EQ(editor.loaded.selected_names(), (std::vector<std::string>{"Lamp.001"}));
    // A rename the filter matches shows; the filter then hides what it does not match.
    editor.rename(index_of("Lamp.001"), "Torch");
    editor.hierarchy_pane.filter = "tor";
    editor.loaded.select(index_of("Torch"), false);
    EXPECT_EQ(shown(), (Paths{{0}}));
    editor.hierarchy_pane.filter.clear();
    EXPECT_EQ(shown(), (Paths{{2}}));
    // An edit that leaves every name and parent as it was keeps the tree; the next rename shows.
    const std::uint64_t tables = editor.loaded.tables;
    const std::uint64_t build = editor.loaded.build;
    recolour_arm();
    EXPECT_NE(editor.loaded.build, build);
    EXPECT_EQ(editor.loaded.tables, tables);
    editor.rename(index_of("Torch"), "Lantern");
    EXPECT_NE(editor.loaded.tables, tables);
    editor.hierarchy_pane.filter = "lan";
    editor.loaded.select(index_of("Lantern"), false);
    EXPECT_EQ(shown(), (Paths{{0}}));
}

// The tree is made again by an edit of the objects' names or parents, by the filter and by the joints
// switch, and by nothing else: not another frame, a selection, or an edit that leaves the tree as it was.
TEST_F(SceneTool, TheTreeIsMadeAgainByItsObjectsAndFilterAlone) {
    gui::testing::Harness harness;
    auto frame = [&] { harness.frame([&](gui::Ui& ui) { editor.hierarchy_content(ui); }); };
    frame();
    ASSERT_EQ(editor.hierarchy_pane.trees_made(), 1u);
    const base_testing::Remade steps[] = {
        {"another frame", [] {}, false},
        {"a selection", [&] { editor.loaded.select(index_of("Lamp"), false); }, false},
        {"an edit that keeps every name and parent", [&] { recolour_arm(); }, false},
        {"a rename", [&] { editor.rename(index_of("Lamp"), "Torch"); }, true},
        {"a filter", [&] { editor.hierarchy_pane.filter = "tor"; }, true},
        {"the joints switch", [&] { editor.hierarchy_pane.show_joints = true; }, true},
        {"an object added", [&] { editor.run(Command::Duplicate); }, true},
    };
    base_testing::expect_remade(steps, frame, [&] { return editor.hierarchy_pane.trees_made(); });
}

// The rows scroll in a region of their own: scrolled up, none is drawn over the heading and the
// filter field, where it would also take the clicks meant for the field.
TEST_F(SceneTool, RowsScrolledUpStayBelowTheFilter) {
    std::string text = "# Scenes\n\n## main\n";
    for (int i = 0; i < 60; ++i) text += fmt::format("@object O{}\n", i);
    ASSERT_TRUE(pellock::write_atomic(file, text));
    editor.open(file);
    ASSERT_EQ(editor.loaded.names().size(), 60u);
    gui::testing::Harness harness;
    ImGuiID tree = 0;
    auto frame = [&] {
        harness.frame([&](gui::Ui& ui) {
            ui.scope("pane", gui::Rect{{0, 0}, {300, 200}}, [&](gui::Ui& pane) {
                tree = pane.make_id("hierarchy");
                editor.hierarchy_content(pane);
            });
        });
    };
    frame();
    frame();
    const auto first = arborel::row_rect(harness.context(), tree, arborel::IndexPath{0});
    ASSERT_TRUE(first);
    const float top = first->min.y;
    harness.pointer_move({100, 150});
    harness.scroll(0, -10);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_FALSE(arborel::row_response(harness.context(), tree, arborel::IndexPath{0})) << "the tree scrolled";
    for (std::size_t k = 0; k < 60; ++k) {
        const auto drawn = arborel::row_response(harness.context(), tree, arborel::IndexPath{k});
        if (drawn) {
            EXPECT_GE(drawn->rect.max.y, top) << "row " << k << " is drawn above the tree's region";
        }
    }
}

TEST_F(SceneTool, EveryInspectorFieldEditIsOneUndoStepThatAMergeKeeps) {
    gui::testing::Harness harness;
    auto frame = [&] { harness.frame([&](gui::Ui& ui) { editor.inspector_content(ui); }); };
    auto hovered_at = [&](ImVec2 at) {
        harness.pointer_move(at);
        frame();
        return ImGui::GetCurrentContext()->HoveredId;
    };
    editor.rename(index_of("Lamp"), "Light"); // the edit before
    const std::size_t lamp = index_of("Light");
    editor.loaded.select(lamp, false);
    frame();
    // The first field under the pointer, top down, is Translation X; Y is the next one to its right.
    ImVec2 x_field{30, 0};
    for (; x_field.y < 300 && hovered_at(x_field) == 0; x_field.y += 2) {
    }
    x_field.y += 4;
    const ImGuiID x_id = hovered_at(x_field);
    ASSERT_NE(x_id, 0u);
    ImVec2 y_field = x_field;
    for (; y_field.x < 800 && (hovered_at(y_field) == x_id || hovered_at(y_field) == 0); y_field.x += 4) {
    }
    y_field.x += 20;
    ASSERT_NE(hovered_at(y_field), 0u);

    // Y dragged.
    harness.button_down();
    for (int i = 1; i <= 5; ++i) {
        harness.pointer_move({y_field.x + 10.0f * i, y_field.y});
        frame();
    }
    harness.button_up();
    frame();
    const float dragged = editor.loaded.transform_of(lamp).translation[1];
    ASSERT_GT(dragged, 0.1f);
    // X typed: a double-click turns the field into a text field.
    harness.click(x_field);
    frame();
    harness.click(x_field);
    frame();
    frame();
    harness.text("2.5");
    frame();
    harness.key_tap(gui::Key::Enter);
    frame();
    frame();
    ASSERT_FLOAT_EQ(editor.loaded.transform_of(lamp).translation[0], 2.5f);

    auto at_of_lamp = [&] {
        std::string text = editor.loaded.root.to_text();
        auto from = text.find("@object Light");
        auto at = text.find("@at", from);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    const std::string both = at_of_lamp();
    editor.undo(); // the typed X only
    EXPECT_EQ(editor.loaded.transform_of(lamp).translation[0], 0.0f);
    EXPECT_EQ(editor.loaded.transform_of(lamp).translation[1], dragged);
    editor.undo(); // the dragged Y only
    EXPECT_EQ(editor.loaded.transform_of(lamp).translation[1], 0.0f);
    EXPECT_EQ(editor.loaded.names()[lamp], "Light");
    editor.redo();
    editor.redo();
    EXPECT_EQ(at_of_lamp(), both);

    // Another program renames the hand; the merge keeps the transform.
    std::string theirs = original;
    theirs.replace(theirs.find("@object Hand"), 12, "@object Palm");
    ASSERT_TRUE(pellock::write_atomic(file, theirs));
    editor.merge_from_disk();
    EXPECT_FALSE(editor.session.question()) << editor.status.value_or("");
    EXPECT_EQ(at_of_lamp(), both);
    ASSERT_TRUE(editor.save(file));
    EXPECT_NE(on_disk().find(both), std::string::npos) << on_disk();
    EXPECT_NE(on_disk().find("@object Palm"), std::string::npos) << on_disk();
}

// The Scene as the workspace holds it: opened and saved through the window's store, which the
// Files tool's renames, moves and trash reach.
class SceneShared : public SceneTool {
  protected:
    void SetUp() override {
        SceneTool::SetUp();
        editor.host.save_as = true;
        editor.use_store(store);
        editor.open(file);
        ASSERT_TRUE(editor.session.handle());
        ASSERT_FALSE(editor.is_modified());
    }
    std::string entry() { return store.open(file, "<none>").read(); }
    // The header's per-frame follow-up, until the session asks.
    void follow_until_asked() {
        for (int i = 0; i < 200 && !editor.session.question(); ++i) {
            editor.follow_changes();
            if (!editor.session.question()) ::usleep(10'000);
        }
    }

    pellock::store::DocumentStore store;
};

TEST_F(SceneShared, EveryEditKindMarksTheSceneAndReachesTheOtherPanes) {
    auto select = [&](std::string_view name) { editor.loaded.select(index_of(name), false); };
    // A field of the object edited in place, as the inspector does.
    auto field = [&](std::string_view name, const std::function<void(game_mesh::Object&)>& edit) {
        (void)editor.edit_in_place([&](game_mesh::Document& edited) {
            edit(scene::edited_scene_mut(edited).objects.edit(*editor.loaded.root_object_index[index_of(name)]));
            return true;
        });
        editor.rebuild_from_root_scene();
    };
    struct Case {
        const char* edit;
        std::function<void()> apply;
    } cases[] = {
        {"rename", [&] { editor.rename(index_of("Lamp"), "Light"); }},
        {"duplicate", [&] { select("Lamp"), editor.run(Command::Duplicate); }},
        {"delete", [&] { select("Lamp"), editor.run(Command::Delete); }},
        {"dissolve", [&] { select("Arm"), editor.run(Command::Dissolve); }},
        {"add", [&] { editor.run(Command::AddObject); }},
        {"module",
         [&] {
             (void)editor.edit_in_place([](game_mesh::Document& edited) {
                 edited.imports.push_back(game_mesh::Import{"rocks", std::nullopt});
                 return true;
             });
             editor.rebuild_from_root_scene();
         }},
        {"material field", [&] { field("Arm", [](game_mesh::Object& o) { o.material = "Steel"; }); }},
        // The field's edit stays in the scene a save writes, built or not.
        {"field that does not build", [&] { field("Lamp", [](game_mesh::Object& o) { o.parent = "Nobody"; }); }},
        {"undo",
         [&] {
             editor.rename(index_of("Lamp"), "Light");
             ASSERT_TRUE(editor.save(file));
             editor.run(Command::Undo);
         }},
    };
    for (const auto& c : cases) {
        editor.use_store(store);
        editor.open(file);
        ASSERT_FALSE(editor.is_modified()) << c.edit;
        c.apply();
        EXPECT_TRUE(editor.is_modified()) << c.edit;
        EXPECT_EQ(editor.unsaved().size(), 1u) << c.edit;
        EXPECT_EQ(entry(), editor.loaded.root.to_text()) << c.edit;
        EXPECT_NE(entry(), on_disk()) << c.edit;
    }
}

TEST_F(SceneShared, ARenameOrMoveInTheStoreIsFollowedAndSavedThere) {
    editor.rename(index_of("Lamp"), "Light");
    const auto renamed = folder.path() / "renamed.mesh";
    std::filesystem::rename(file, renamed);
    store.moved(file, renamed);
    editor.follow_changes();
    EXPECT_EQ(editor.session.name(), "renamed.mesh");
    EXPECT_EQ(editor.save_path(), renamed);
    EXPECT_TRUE(editor.is_modified());
    editor.run(Command::Save);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(base::read_file(renamed).value_or("").find("@object Light"), std::string::npos);

    // The folder that holds it moves.
    std::filesystem::create_directory(folder.path() / "old");
    const auto inside = folder.path() / "old" / "renamed.mesh";
    std::filesystem::rename(renamed, inside);
    store.moved(renamed, inside);
    editor.follow_changes();
    std::filesystem::rename(folder.path() / "old", folder.path() / "new");
    store.moved(folder.path() / "old", folder.path() / "new");
    editor.follow_changes();
    editor.rename(index_of("Light"), "Lantern");
    editor.run(Command::Save);
    EXPECT_NE(base::read_file(folder.path() / "new" / "renamed.mesh").value_or("").find("@object Lantern"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(inside));
}

TEST_F(SceneShared, ATrashedSceneStaysModifiedAndItsSaveAsksWhereTo) {
    std::filesystem::remove(file);
    store.removed(file);
    editor.follow_changes();
    EXPECT_EQ(editor.session.question(), pellock::session::Question::Removed);
    EXPECT_TRUE(editor.is_modified());
    EXPECT_EQ(editor.save_path(), std::nullopt);
    ASSERT_EQ(editor.unsaved().size(), 1u);
    EXPECT_EQ(editor.unsaved()[0].name, "level.mesh");
    editor.run(Command::Save);
    EXPECT_TRUE(editor.host.save_as_requested);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The place the user chose keeps the scene.
    const auto kept = folder.path() / "kept.mesh";
    ASSERT_TRUE(editor.save(kept));
    EXPECT_FALSE(editor.is_modified());
    EXPECT_EQ(editor.save_path(), kept);
    EXPECT_EQ(base::read_file(kept).value_or(""), original);
}

TEST_F(SceneShared, AnOutsideChangeTheSceneCannotShowIsAskedWithItsErrorAndNotSavedOver) {
    struct Case {
        const char* change;
        std::string text;
        std::string error;
    } cases[] = {
        {"not UTF-8", original + "@object \xff\n", "invalid utf-8 sequence of 1 bytes from index "},
        {"does not build", original + "@object Cup\n@parent Nobody\n", "Nobody"},
    };
    for (const auto& c : cases) {
        editor.use_store(store);
        editor.open(file);
        ASSERT_TRUE(pellock::write_atomic(file, c.text));
        follow_until_asked();
        ASSERT_EQ(editor.session.question(), pellock::session::Question::Unreadable) << c.change;
        ASSERT_TRUE(editor.status) << c.change;
        EXPECT_TRUE(editor.status->starts_with("Failed to load " + file.string())) << *editor.status;
        EXPECT_NE(editor.status->find(c.error), std::string::npos) << *editor.status;
        EXPECT_NE(editor.session.refusal().value_or("").find(c.error), std::string::npos) << c.change;
        EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Arm", "Hand", "Lamp"})) << c.change;
        EXPECT_FALSE(editor.save(file)) << c.change;
        editor.run(Command::Save);
        EXPECT_EQ(on_disk(), c.text) << c.change;
        // Overwrite is the answer that writes the shown scene.
        editor.overwrite_disk();
        EXPECT_FALSE(editor.session.question()) << c.change;
        EXPECT_EQ(on_disk(), original) << c.change;
    }
}

// A scene large enough to open on a worker, as the writer prints it.
std::string large_scene(std::string_view first = "Part") {
    std::string text = "# Scenes\n\n## main\n";
    for (int i = 0; text.size() < worker_open_bytes + 1024; ++i)
        text += fmt::format("@object {}{}\n@at {} 0 0\n", first, i, i);
    return game_mesh::Document::parse(text)->to_text();
}

TEST_F(SceneShared, ALargeFileOpensOnAWorkerAsItWouldAtOnce) {
    const auto big = folder.path() / "big.mesh";
    const std::string text = large_scene();
    ASSERT_TRUE(pellock::write_atomic(big, text));
    editor.use_store(store);
    editor.open(big);
    ASSERT_TRUE(editor.is_opening());
    EXPECT_EQ(editor.status, fmt::format("Opening {}…", big.string()));
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Arm", "Hand", "Lamp"}));
    editor.finish_open();
    ASSERT_FALSE(editor.is_opening());

    SceneEditor at_once;
    at_once.open_text(big, text);
    EXPECT_EQ(editor.status, at_once.status);
    EXPECT_EQ(editor.loaded.names(), at_once.loaded.names());
    EXPECT_EQ(editor.loaded.parents, at_once.loaded.parents);
    EXPECT_EQ(editor.loaded.root.to_text(), at_once.loaded.root.to_text());
    EXPECT_EQ(editor.loaded.camera.target, at_once.loaded.camera.target);
    EXPECT_EQ(editor.loaded.camera.distance, at_once.loaded.camera.distance);
    EXPECT_EQ(editor.session.value().store(), at_once.session.value().store());
    EXPECT_FALSE(editor.is_modified());
    EXPECT_EQ(editor.session.handle()->path(), base::normalised_absolute(big));
    EXPECT_EQ(store.open(big, "<none>").read(), text);
    // From here it is the document as any other open gives it: an edit is one undo step.
    editor.loaded.select(0, false);
    editor.run(Command::Delete);
    EXPECT_TRUE(editor.is_modified());
    EXPECT_NE(store.open(big, "<none>").read(), text);
    editor.run(Command::Undo);
    EXPECT_FALSE(editor.is_modified());
    EXPECT_EQ(editor.loaded.names(), at_once.loaded.names());
}

TEST_F(SceneShared, AWorkerOpenShowsAnotherPanesUnsavedTextOfTheFile) {
    const auto big = folder.path() / "big.mesh";
    ASSERT_TRUE(pellock::write_atomic(big, large_scene()));
    const std::string theirs = large_scene("Theirs");
    pellock::store::DocHandle other = store.open(big, large_scene());
    other.write(theirs);
    editor.use_store(store);
    editor.open(big);
    // The file's text was read first; the other pane's is read in a second round.
    while (editor.is_opening()) editor.finish_open();
    ASSERT_FALSE(editor.status) << *editor.status;
    EXPECT_EQ(editor.loaded.names().front(), "Theirs0");
    EXPECT_EQ(editor.loaded.root.to_text(), theirs);
}

TEST_F(SceneShared, DuringAnOpenTheShownSceneTakesNoEditAndAClosedToolDoesNotWait) {
    const auto big = folder.path() / "big.mesh";
    ASSERT_TRUE(pellock::write_atomic(big, large_scene()));
    editor.loaded.select(index_of("Lamp"), false);
    editor.use_store(store);
    editor.open(big);
    ASSERT_TRUE(editor.is_opening());
    for (Command c : {Command::Delete, Command::Duplicate, Command::AddObject, Command::Dissolve, Command::Undo})
        editor.run(c);
    EXPECT_FALSE(editor.is_modified());
    EXPECT_EQ(entry(), original);
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Arm", "Hand", "Lamp"}));
    // The panes draw the note in place of the scene, and take no key meanwhile.
    gui::testing::Harness harness;
    harness.pointer_move({100, 100});
    harness.key_tap(gui::Key::D, {.ctrl = true});
    for (int i = 0; i < 2; ++i)
        harness.frame([&](gui::Ui& ui) {
            editor.hierarchy_content(ui);
            if (!editor.is_opening()) return;
            editor.header(ui);
            editor.inspector_content(ui);
        });
    EXPECT_FALSE(editor.is_modified());
    // A New drops the open; so does closing the tool, which does not wait for the worker.
    editor.run(Command::New);
    EXPECT_FALSE(editor.is_opening());
    {
        SceneEditor closed;
        closed.use_store(store);
        closed.open(big);
        ASSERT_TRUE(closed.is_opening());
    }
    base::wait_for_workers();
}

TEST_F(SceneShared, AFailedWorkerOpenIsReportedAndKeepsTheShownScene) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"not_text.mesh", large_scene() + "\xff\n", "invalid utf-8 sequence of 1 bytes from index "},
        {"broken.mesh", large_scene() + "@what\n", "line "},
    };
    for (const auto& c : cases) {
        const auto path = folder.path() / c.name;
        ASSERT_TRUE(pellock::write_atomic(path, c.bytes));
        editor.use_store(store);
        editor.open(path);
        ASSERT_TRUE(editor.is_opening()) << c.name;
        editor.finish_open();
        ASSERT_TRUE(editor.status) << c.name;
        EXPECT_TRUE(editor.status->starts_with(fmt::format("Failed to load {}: {}", path.string(), c.reason)))
            << *editor.status;
        EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Arm", "Hand", "Lamp"})) << c.name;
        EXPECT_EQ(editor.file(), base::normalised_absolute(file)) << c.name;
    }
    // A file that cannot be read (not for a user who reads everything).
    if (::geteuid() != 0) {
        const auto path = folder.path() / "locked.mesh";
        ASSERT_TRUE(pellock::write_atomic(path, large_scene()));
        std::filesystem::permissions(path, std::filesystem::perms::none);
        editor.use_store(store);
        editor.open(path);
        editor.finish_open();
        EXPECT_EQ(editor.status, fmt::format("Failed to load {}: Permission denied", path.string()));
    }
}

TEST_F(SceneShared, ItsOwnLoadsOverEditsAreTheWorkspacesToAsk) {
    editor.run(Command::Reload); // clean: at once
    EXPECT_FALSE(editor.host.open_request);
    editor.rename(index_of("Lamp"), "Light");
    editor.run(Command::Reload);
    EXPECT_FALSE(editor.pending);
    ASSERT_TRUE(editor.host.open_request);
    EXPECT_EQ(editor.host.open_request->path, editor.file());
    EXPECT_TRUE(editor.host.open_request->here);
    EXPECT_TRUE(editor.host.open_request->reload);
    // The workspace's Discard reads the file again, over the edits.
    editor.use_store(store);
    editor.open(file);
    EXPECT_FALSE(editor.is_modified());
    EXPECT_EQ(editor.loaded.names(), (std::vector<std::string>{"Arm", "Hand", "Lamp"}));
    EXPECT_EQ(entry(), original);
}

// New over edits asks nothing of its own inside the workspace: the workspace asks and then starts
// the new scene.
TEST_F(SceneShared, ItsNewOverEditsIsTheWorkspacesToAsk) {
    editor.rename(index_of("Lamp"), "Light");
    editor.run(Command::New);
    EXPECT_FALSE(editor.pending);
    EXPECT_TRUE(editor.is_modified());
    EXPECT_TRUE(editor.take_new_request());
    EXPECT_FALSE(editor.take_new_request());
    editor.start_new();
    EXPECT_FALSE(editor.is_modified());
    EXPECT_FALSE(editor.file());
    EXPECT_TRUE(editor.loaded.names().empty());
    EXPECT_EQ(on_disk(), original);
}

// The view's frames without a device: everything up to rendering runs.
class SceneView : public SceneTool {
  protected:
    void frame() {
        harness.frame([&](gui::Ui& ui) { editor.viewport_content(ui); });
    }
    // Pad 0 on a layer fed by the test, over a scene with nothing to collide with.
    gamepad::Layer& attach_pad() {
        editor.open_text(file, "# Scenes\n\n## main\n@object Lamp\n");
        EXPECT_FALSE(editor.status);
        auto layer = gamepad::Layer::detached();
        gamepad::Layer& fed = *layer;
        editor.camera_input.controls = control_scheme::Controls::with_layer(std::move(layer), 0.15f);
        fed.push({.kind = gamepad::Event::Kind::Connected, .pad = 7});
        return fed;
    }
    static void axis(gamepad::Layer& pad, gamepad::Axis a, float value) {
        pad.push({.kind = gamepad::Event::Kind::AxisChanged, .pad = 7, .axis = a, .value = value});
    }
    static void button(gamepad::Layer& pad, gamepad::Button b, bool down) {
        using K = gamepad::Event::Kind;
        pad.push({.kind = down ? K::ButtonPressed : K::ButtonReleased, .pad = 7, .button = b});
    }
    // Where the camera looks, along the ground.
    std::array<float, 2> ahead() const {
        return {-std::cos(editor.loaded.camera.yaw), -std::sin(editor.loaded.camera.yaw)};
    }

    gui::testing::Harness harness;
};

TEST_F(SceneView, TheGamepadStickMovesTheCameraInBothModes) {
    auto& pad = attach_pad();
    harness.pointer_gone(); // the pad steers without the pointer over the view
    struct Case {
        camera::Navigation mode;
        bool sprint;
    } cases[] = {{camera::Navigation::Fly, false}, {camera::Navigation::Fly, true},
                 {camera::Navigation::Walk, false}, {camera::Navigation::Walk, true}};
    std::optional<float> plain_step;
    for (const auto& c : cases) {
        auto& cam = editor.loaded.camera;
        if (cam.navigation != c.mode) cam.set_navigation(c.mode);
        button(pad, gamepad::Button::RightTrigger, c.sprint);
        axis(pad, gamepad::Axis::LeftStickY, 1.0f); // pushed up
        frame();
        auto before = cam.eye();
        auto dir = ahead();
        frame();
        auto after = cam.eye();
        float step = (after[0] - before[0]) * dir[0] + (after[1] - before[1]) * dir[1];
        EXPECT_GT(step, 1e-4f) << "mode " << int(c.mode) << " sprint " << c.sprint; // forward, not back
        if (!c.sprint) {
            plain_step = step;
        } else if (plain_step) {
            EXPECT_NEAR(step, 4 * *plain_step, 1e-3f * *plain_step) << int(c.mode);
        }
        axis(pad, gamepad::Axis::LeftStickY, 0.0f);
        frame();
        before = cam.eye();
        frame();
        if (c.mode == camera::Navigation::Fly) {
            EXPECT_EQ(cam.eye(), before); // at rest
        }
    }
}

TEST_F(SceneView, TheGamepadLooksRisesAndJumps) {
    auto& pad = attach_pad();
    auto& cam = editor.loaded.camera;
    frame();
    // The right stick turns the view about the eye.
    auto eye = cam.eye();
    float yaw = cam.yaw, pitch = cam.pitch;
    axis(pad, gamepad::Axis::RightStickX, 1.0f);
    axis(pad, gamepad::Axis::RightStickY, 1.0f);
    frame();
    // Pushed up and right at once: each component is the unit diagonal's.
    const float turn = 700.0f / 60 * 0.006f * std::sqrt(0.5f);
    EXPECT_NEAR(cam.yaw, yaw - turn, 1e-4);
    EXPECT_NEAR(cam.pitch, pitch + turn, 1e-4);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(cam.eye()[i], eye[i], 1e-3) << i;
    axis(pad, gamepad::Axis::RightStickX, 0.0f);
    axis(pad, gamepad::Axis::RightStickY, 0.0f);

    // The shoulders lower and raise the flying camera.
    for (auto [shoulder, sign] : {std::pair{gamepad::Button::RightShoulder, 1.0f}, {gamepad::Button::LeftShoulder, -1.0f}}) {
        button(pad, shoulder, true);
        frame();
        float z = cam.target[2];
        frame();
        EXPECT_GT((cam.target[2] - z) * sign, 0.0f) << sign;
        button(pad, shoulder, false);
        frame();
    }

    // South jumps once, and only from the ground.
    cam.set_navigation(camera::Navigation::Walk);
    for (bool on_ground : {true, false}) {
        cam.grounded = on_ground;
        cam.vertical_velocity = 0;
        float z = cam.target[2];
        button(pad, gamepad::Button::South, true);
        frame();
        EXPECT_EQ(cam.target[2] > z, on_ground) << on_ground;
        button(pad, gamepad::Button::South, false);
        frame();
    }
}

TEST_F(SceneView, TheWalkRowShowsInWalkModeAndSavesItsCapsule) {
    // The walk row is the second toolbar line; its first field is the eye height.
    auto drag_eyes = [&] {
        ImVec2 at;
        harness.frame([&](gui::Ui& ui) {
            ImVec2 start = ImGui::GetCursorScreenPos();
            at = {start.x + ImGui::CalcTextSize("Eyes").x + ImGui::GetStyle().ItemSpacing.x + 30,
                  start.y + ImGui::GetFrameHeightWithSpacing() + ImGui::GetFrameHeight() / 2};
            editor.viewport_content(ui);
        });
        harness.pointer_move(at);
        harness.button_down();
        frame();
        for (int i = 1; i <= 8; ++i) {
            harness.pointer_move({at.x + 5.0f * i, at.y});
            frame();
        }
        harness.button_up();
        frame();
        // Long enough that the next press is no double click.
        harness.set_delta_time(1.0f);
        frame();
        harness.set_delta_time(1.0f / 60);
    };
    const float eyes = editor.settings.walk_eye_height;
    drag_eyes(); // in fly mode that spot is the view
    EXPECT_EQ(editor.settings.walk_eye_height, eyes);

    editor.loaded.camera.set_navigation(camera::Navigation::Walk);
    drag_eyes();
    EXPECT_GT(editor.settings.walk_eye_height, eyes + 0.1f);
    // Written in the frame it changed.
    EXPECT_EQ(settings::load().walk_eye_height, editor.settings.walk_eye_height);
}

// A box lifted from 0 to 2 over a clip of one second, and a clip of a single key.
TEST_F(SceneView, AGizmoDragIsOneUndoStepThatMarksTheScene) {
    const std::size_t lamp = index_of("Lamp");
    editor.loaded.select(lamp, false);
    viewport::Rect rect;
    auto frame_here = [&] {
        harness.frame([&](gui::Ui& ui) {
            editor.viewport_content(ui);
            // The view's rectangle is the last item it adds.
            rect = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                    {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
        });
    };
    frame_here();
    const auto gizmo = viewport::gizmo_axes(editor.loaded, lamp, viewport::Mode::Move);
    const auto vp = editor.loaded.camera.view_projection();
    const auto o = viewport::project(vp, rect, gizmo.origin), e = viewport::project(vp, rect, gizmo.ends[0]);
    ASSERT_TRUE(o && e);
    const ImVec2 along{((*e)[0] - (*o)[0]) / 4, ((*e)[1] - (*o)[1]) / 4};
    ImVec2 at{((*o)[0] + (*e)[0]) / 2, ((*o)[1] + (*e)[1]) / 2};
    const std::size_t steps = editor.session.document().history.size();
    harness.pointer_move(at);
    frame_here();
    harness.button_down();
    frame_here();
    for (int i = 0; i < 8; ++i) {
        at = {at.x + along.x, at.y + along.y};
        harness.pointer_move(at);
        frame_here();
        EXPECT_TRUE(editor.is_modified()) << "frame " << i;
    }
    harness.button_up();
    frame_here();
    const float moved = editor.loaded.transform_of(lamp).translation[0];
    EXPECT_GT(moved, 0.0f);
    EXPECT_EQ(editor.loaded.transform_of(lamp).translation[1], 0.0f);
    EXPECT_EQ(editor.session.document().history.size(), steps + 1);
    EXPECT_EQ(editor.session.value().store(), editor.loaded.root.to_text());
    EXPECT_EQ(editor.session.handle()->read(), editor.loaded.root.to_text()); // the other panes see it
    editor.undo();
    EXPECT_EQ(editor.loaded.transform_of(lamp).translation[0], 0.0f);
    EXPECT_FALSE(editor.is_modified());
    editor.redo();
    EXPECT_EQ(editor.loaded.transform_of(lamp).translation[0], moved);
}

std::string clip_scene() {
    game_mesh::Document d;
    game_mesh::Object box;
    box.name = "Box";
    d.scenes.push_back({"main", {box}});
    auto clip = [](std::string name, std::vector<std::pair<float, std::array<float, 3>>> keys) {
        game_mesh::Animation a;
        a.name = std::move(name);
        a.fps = 1;
        game_mesh::Channel channel;
        channel.target = "Box";
        game_mesh::Curve::Translation t;
        for (auto [frame, at] : keys) t.keys.push_back({frame, {at[0], at[1], at[2]}});
        channel.curve.kind = t;
        channel.interpolation = game_mesh::Interpolation::Linear;
        a.channels.push_back(channel);
        return a;
    };
    d.animations.push_back(clip("Lift", {{0, {0, 0, 0}}, {1, {0, 0, 2}}}));
    d.animations.push_back(clip("Still", {{0, {0, 0, 3}}}));
    return d.to_text();
}

TEST_F(SceneView, TheClipRowPosesAndPlays) {
    editor.open_text(file, clip_scene());
    ASSERT_FALSE(editor.status) << *editor.status;
    ASSERT_EQ(editor.loaded.root.animations.size(), 2u);
    auto height = [&] { return editor.loaded.world_of(0).at(3, 2); };
    frame();
    EXPECT_EQ(height(), 0.0f); // no clip chosen: the authored place

    editor.preview.chosen = 0;
    editor.preview.time = 0.5f;
    frame();
    EXPECT_NEAR(height(), 1.0f, 1e-5); // paused: posed at the time set
    EXPECT_EQ(editor.preview.time, 0.5f);
    EXPECT_EQ(editor.preview.deformed, (std::pair<std::size_t, float>{0, 0.5f}));

    editor.preview.playing = true;
    harness.set_delta_time(0.25f);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_NEAR(editor.preview.time, 0.25f, 1e-5); // 1.25 wraps round the second
    EXPECT_NEAR(height(), 0.5f, 1e-5);
    EXPECT_EQ(editor.preview.deformed->second, editor.preview.time);

    // A clip of one key has no length: time stays and the pose holds.
    editor.preview.chosen = 1;
    editor.preview.time = 0;
    frame();
    EXPECT_EQ(editor.preview.time, 0.0f);
    EXPECT_NEAR(height(), 3.0f, 1e-5);

    // A chosen clip the scene no longer has poses nothing.
    editor.preview.chosen = 5;
    editor.loaded.recompute_world();
    frame();
    EXPECT_EQ(height(), 0.0f);
}

// A quad skinned to a joint that a clip lifts: the record's matrices follow the clip, the joint's
// lifted and the quad's its own node's, while the quad's evaluated object keeps the identity, since
// its geometry is already placed (and the preview deforms that), so the view draws it where it lies.
TEST_F(SceneView, TheClipRowPosesASkinnedObjectThroughItsGeometry) {
    game_mesh::Document d;
    game_mesh::Object bone;
    bone.name = "Bone";
    bone.is_joint = true;
    game_mesh::Object skin;
    skin.name = "Skin";
    skin.transform.translation = {4, 0, 0};
    skin.edit_parts().cage.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    skin.edit_parts().cage.faces = {{0, 1, 2, 3}};
    skin.edit_parts().joints = {"Bone"};
    skin.edit_parts().skin.resize(4);
    for (auto& w : skin.edit_parts().skin.edit()) w.influences[0] = game_mesh::Influence{0, 1};
    d.scenes.push_back({"main", {bone, skin}});
    game_mesh::Animation clip;
    clip.name = "Lift";
    clip.fps = 1;
    game_mesh::Channel channel;
    channel.target = "Bone";
    channel.curve.kind = game_mesh::Curve::Translation{{{0, {0, 0, 0}}, {1, {0, 0, 2}}}};
    channel.interpolation = game_mesh::Interpolation::Linear;
    clip.channels.push_back(channel);
    d.animations.push_back(clip);
    editor.open_text(file, d.to_text());
    ASSERT_FALSE(editor.status) << *editor.status;
    const std::size_t b = index_of("Bone"), k = index_of("Skin");
    ASSERT_TRUE(editor.loaded.skinned[k]);
    frame();

    editor.preview.chosen = 0;
    editor.preview.time = 0.5f;
    frame();
    EXPECT_NEAR(editor.loaded.world_of(b).at(3, 2), 1.0f, 1e-5);
    EXPECT_EQ(editor.loaded.world_of(k).at(3, 0), 4.0f);
    EXPECT_EQ(editor.loaded.scene->objects[k].world, matrix4::Matrix4::identity());
    // Back at rest, the same.
    editor.preview.chosen.reset();
    editor.loaded.recompute_world();
    frame();
    EXPECT_EQ(editor.loaded.world_of(b).at(3, 2), 0.0f);
    EXPECT_EQ(editor.loaded.world_of(k).at(3, 0), 4.0f);
    EXPECT_EQ(editor.loaded.scene->objects[k].world, matrix4::Matrix4::identity());
}

TEST(InspectorSections, UnbakedEntriesAndMorphWeights) {
    struct Case {
        std::size_t count, tail, first;
    } cases[] = {{3, 1, 2}, {3, 2, 1}, {3, 0, 3}, {3, 5, 0}, {0, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(inspector::first_unbaked(c.count, c.tail), c.first) << c.count << " " << c.tail;

    using game_mesh::EvaluationStage;
    game_mesh::List<game_mesh::MorphWeight> weights{{"smile", 0.5f, EvaluationStage::Build},
                                                {"ghost", 0.2f, EvaluationStage::Runtime},
                                                {"ghost", 0.3f, EvaluationStage::Runtime}};
    inspector::set_morph_weight(weights, "ghost", 0.0f, EvaluationStage::Runtime);
    EXPECT_EQ(weights[1].value, 0.0f); // the first of that name; zero keeps the line
    EXPECT_EQ(weights[2].value, 0.3f);
    inspector::set_morph_weight(weights, "blink", 0.7f, EvaluationStage::Runtime);
    ASSERT_EQ(weights.size(), 4u);
    EXPECT_EQ(weights[3], (game_mesh::MorphWeight{"blink", 0.7f, EvaluationStage::Runtime}));
    EXPECT_EQ(inspector::unknown_weights(weights, {"smile", "blink"}), (std::vector<std::string>{"ghost"}));
}

TEST(InspectorTurns, RotorsAndTurns) {
    float h = std::sqrt(0.5f);
    game_mesh::Rotor quarter;
    quarter.s = h;
    quarter.yz = h;
    auto t = inspector::rotor_to_turns(quarter);
    EXPECT_NEAR(t[0], 0.25f, 1e-6);
    EXPECT_NEAR(t[1], 0.0f, 1e-6);
    EXPECT_NEAR(t[2], 0.0f, 1e-6);
    for (std::array<float, 3> turns : {std::array<float, 3>{0.1f, -0.2f, 0.3f}, {0.4f, 0.05f, -0.45f}}) {
        auto r = inspector::turns_to_rotor(turns);
        auto back = inspector::turns_to_rotor(inspector::rotor_to_turns(r));
        float sign = (back.s * r.s + back.xy * r.xy + back.xz * r.xz + back.yz * r.yz) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.s * sign, r.s, 1e-5);
        EXPECT_NEAR(back.xy * sign, r.xy, 1e-5);
        EXPECT_NEAR(back.xz * sign, r.xz, 1e-5);
        EXPECT_NEAR(back.yz * sign, r.yz, 1e-5);
    }
    // At the pole the third angle is 0.
    auto pole = inspector::rotor_to_turns(inspector::turns_to_rotor({0.1f, 0.25f, 0.0f}));
    EXPECT_EQ(pole[2], 0.0f);
}

} // namespace
} // namespace scene_editor
