// The Particles tool in headless GUI frames on the offscreen GPU, with a clock the test moves:
// statuses, motions, restarts, the modified state and the question about changes on disk.
#include "particles/editor/app.h"
#include "particles/editor/locale.h"

#include "base/files.h"
#include "documents/backups.h"
#include "tests/support/scoped_env.h"
#include "platform/gpu/testing/offscreen.h"
#include "platform/gui/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace simple_particles_editor;
using Clock = std::chrono::steady_clock;

class ParticlesTool : public ::testing::Test {
  protected:
    void SetUp() override {
        locale::set(locale::Language::English);
        char pattern[] = "/tmp/quorlin-particles-XXXXXX";
        root = mkdtemp(pattern);
        cache.emplace("XDG_CACHE_HOME", (root / "cache").string());
    }
    void TearDown() override { fs::remove_all(root); }

    EditorApp make_app() {
        const auto& g = gpu::testing::offscreen();
        return EditorApp(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, [this] { return now; },
                         [this] { return cpu; });
    }
    void frames(EditorApp& app, int count = 1, std::chrono::milliseconds step = std::chrono::milliseconds(16)) {
        for (int i = 0; i < count; ++i) {
            now += step;
            harness.frame([&](gui::Ui& ui) { Main(app).ui(ui); });
        }
    }
    static void write(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }
    // Clicks down the side panel's slider column until an effect parameter changes.
    bool edit_something(EditorApp& app) {
        for (float y = 120; y < 560 && !app.is_modified(); y += 9) {
            harness.click({80, y});
            frames(app, 2);
        }
        return app.is_modified();
    }
    // A Ctrl+click on a slider and a number typed into it, confirmed with Enter.
    void type_into(EditorApp& app, ImVec2 at, std::string_view number) {
        harness.key_down(gui::Key::LeftCtrl, {.ctrl = true});
        harness.click(at);
        harness.key_up(gui::Key::LeftCtrl);
        frames(app, 3); // the slider turns into a field with its text selected
        harness.text(number);
        harness.key_tap(gui::Key::Enter);
        frames(app, 4);
    }
    template <class F> bool frames_until(EditorApp& app, F done) {
        for (int i = 0; i < 300 && !done(); ++i) {
            frames(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    fs::path root;
    std::optional<test_support::ScopedEnv> cache;
    Clock::time_point now = Clock::now();
    double cpu = 0; // the processor time the tool sees: frames cost nothing unless a test says so
    gui::testing::Harness harness;
};

TEST(ParticlesToolRouting, handles_only_the_exact_extension) {
    EXPECT_TRUE(handles("fire.particle"));
    EXPECT_TRUE(handles("/a/b.c/fire.particle"));
    EXPECT_FALSE(handles("fire.PARTICLE"));
    EXPECT_FALSE(handles("fire.particles"));
    EXPECT_FALSE(handles("particle"));
    EXPECT_FALSE(handles(".particle"));
}

TEST_F(ParticlesTool, a_new_tool_runs_the_default_effect_and_is_clean_until_a_real_edit) {
    EditorApp app = make_app();
    EXPECT_TRUE(app.preview_error.empty()) << app.preview_error;
    EXPECT_FALSE(app.save_path());
    EXPECT_EQ(app.editor.path_text, "effect.particle");
    EXPECT_EQ(app.editor.document.value().text(), default_effect().text());
    frames(app, 30);
    // Drawing the panel is not an edit: closing must not ask about changes that do not exist.
    EXPECT_FALSE(app.is_modified());
    EXPECT_FALSE(app.system.emitters().at(0).emitter.particles.empty());
    EXPECT_EQ(app.offscreen_builds, 1u);
    harness.set_display_size({700, 500});
    frames(app, 3);
    EXPECT_EQ(app.offscreen_builds, 2u);

    ASSERT_TRUE(edit_something(app));
    EXPECT_NE(app.editor.document.value(), default_effect());
}

TEST_F(ParticlesTool, large_particles_are_drawn_at_a_resolution_the_frame_can_afford) {
    EditorApp app = make_app();
    frames(app, 20);
    EXPECT_FALSE(app.preview_budget_used.reduced()) << "the default effect's small particles";
    const auto builds = app.offscreen_builds;
    app.editor.document.change([](simple_particles::effect::ParticleEffect& e) {
        e.rate = 400;
        e.size = simple_particles::effect::Curve::linear(8, 8);
    });
    app.editor.effect_changed = true;
    frames(app, 20);
    EXPECT_TRUE(app.preview_budget_used.reduced());
    EXPECT_LT(app.preview_budget_used.scale, 1.0f);
    EXPECT_GT(app.offscreen_builds, builds) << "a smaller target";
}

TEST_F(ParticlesTool, a_dear_preview_draws_new_pictures_only_as_often_as_its_share_of_a_core_allows) {
    EditorApp app = make_app();
    frames(app, 30);
    EXPECT_EQ(app.pictures, 30u) << "frames that cost next to nothing each draw a picture";
    // Pictures that take 50 ms of processor time each (the driver's threads with the window's),
    // in frames 16 ms apart: at 0.4 of a core one every 125 ms, the frames between showing the
    // last one again.
    const auto before = app.pictures;
    for (int i = 0; i < 60; ++i) {
        const auto drawn = app.pictures;
        frames(app);
        if (app.pictures > drawn) cpu += 0.05;
        if (i == 30) {
            ASSERT_TRUE(harness.context().wake_at());
            EXPECT_GT(*harness.context().wake_at(), Clock::now()) << "the window may rest until the next picture";
        }
    }
    EXPECT_GE(app.pictures - before, 5u);
    EXPECT_LE(app.pictures - before, 10u);
    // The simulation still runs every frame; a resized pane gets its picture at once.
    const auto drawn = app.pictures;
    cpu += 0.05;
    harness.set_display_size({700, 500});
    frames(app, 2);
    EXPECT_GE(app.pictures, drawn + 1);
}

TEST_F(ParticlesTool, while_the_warmers_compile_the_preview_the_frames_run_without_drawing_it) {
    const gpu::WarmBoard board(gpu::testing::offscreen().device);
    board.mark(preview_warm, true);
    EditorApp app = make_app();
    frames(app, 10);
    EXPECT_EQ(app.pictures, 0u) << "a picture now would compile beside the warmers";
    EXPECT_EQ(app.offscreen_builds, 0u);
    EXPECT_FALSE(app.system.emitters().at(0).emitter.particles.empty()) << "the effect runs on";
    board.mark(preview_warm, false);
    frames(app, 2);
    EXPECT_EQ(app.pictures, 2u);
}

TEST_F(ParticlesTool, open_and_save_report_in_the_status_line) {
    EditorApp app = make_app();
    app.open(root / "missing.particle");
    EXPECT_EQ(app.editor.path_text, (root / "missing.particle").string());
    EXPECT_EQ(app.editor.status, "Load failed: could not read file");
    EXPECT_EQ(app.editor.document.value(), default_effect());

    const fs::path file = root / "fire.particle";
    write(file, "blend additive\nunknown line\n# emit\nrate 5\n");
    app.open(file);
    EXPECT_EQ(app.editor.document.value().rate, 5.0f);
    EXPECT_EQ(*app.save_path(), file);
    EXPECT_FALSE(app.is_modified());

    EXPECT_FALSE(app.save(root / "no such folder" / "x.particle"));
    EXPECT_EQ(app.editor.status, "Save failed: could not write file");
    ASSERT_TRUE(app.save(file));
    EXPECT_EQ(app.editor.status, "Saved: " + file.string());
    auto written = base::read_file(file);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, app.editor.document.value().text());
    auto backup = base::read_file(pellock::backup_path(file, 1));
    ASSERT_TRUE(backup) << "a backup of the previous file";
    EXPECT_EQ(*backup, "blend additive\nunknown line\n# emit\nrate 5\n");

    locale::set(locale::Language::German);
    app.editor.path_text = (root / "other.particle").string();
    app.editor.save();
    EXPECT_EQ(app.editor.status, "Gespeichert: " + (root / "other.particle").string());
    app.editor.path_text = (root / "nothing.particle").string();
    app.editor.load();
    EXPECT_EQ(app.editor.status, "Laden fehlgeschlagen: could not read file");
    locale::set(locale::Language::English);
}

TEST(ParticlesToolMotion, paths_and_mouse_follow) {
    const float pi = 3.14159265f;
    MotionState state;
    EmitterMotion m{};
    for (int i = 0; i < 1000; ++i) m = step_motion(PreviewMotion::Circle, state, pi / 1000, 1, 0.15f, {}, 100, 100);
    EXPECT_NEAR(state.phase, 2 * pi, 1e-4);
    EXPECT_NEAR(m.position[0], 1.5f, 1e-3);
    EXPECT_NEAR(m.position[2], 0.0f, 1e-3);
    EXPECT_NEAR(m.velocity[2], 3.0f, 1e-3); // 1.5 * omega, omega = 2

    MotionState still{0.5f, {}};
    m = step_motion(PreviewMotion::Line, still, 0.1f, -3, 0.15f, {}, 100, 100);
    EXPECT_EQ(still.phase, 0.5f);
    EXPECT_EQ(m.position[0], 1.5f * std::sin(0.5f));
    EXPECT_EQ(m.velocity[0], 0.0f);

    MotionState eight{0.3f, {}};
    m = step_motion(PreviewMotion::Figure8, eight, 0.05f, 1, 0.15f, {}, 100, 100);
    EXPECT_NEAR(m.position[2], 0.75f * std::sin(2 * 0.4f), 1e-6);

    MotionState follow;
    m = step_motion(PreviewMotion::MouseFollow, follow, 0.1f, 1, 0.2f, std::array<float, 2>{200, 50}, 200, 100);
    // The pointer is at the preview's right edge, half way down: target (2 * 2.0710678, 0.5, 0).
    EXPECT_NEAR(m.position[0], 4.1421356f * 0.5f, 1e-5);
    EXPECT_NEAR(m.position[1], 0.25f, 1e-6);
    EXPECT_NEAR(m.velocity[0], 4.1421356f * 0.5f / 0.1f, 1e-3);
    auto away = step_motion(PreviewMotion::MouseFollow, follow, 0.1f, 1, 0.2f, {}, 200, 100);
    EXPECT_EQ(away.position, m.position);
    EXPECT_EQ(away.velocity, (Vec3{0, 0, 0}));
    EXPECT_EQ(step_motion(PreviewMotion::Static, follow, 0.1f, 1, 0.2f, {}, 1, 1).position, (Vec3{0, 0, 0}));

    EXPECT_EQ(camera_eye(PreviewMotion::MouseFollow, 1, 1), (Vec3{0, 0.5f, 5}));
    auto eye = camera_eye(PreviewMotion::Static, 0, 0.35f);
    EXPECT_NEAR(eye[1], 5 * std::sin(0.35f) + 0.5f, 1e-6);
}

TEST_F(ParticlesTool, frames_cap_the_step_drive_the_emitter_and_restart_a_finished_effect) {
    const fs::path file = root / "puff.particle";
    write(file, "loop false\nduration 0.05\n# emit\nburst 3\n# life\nlifetime 0.2\n");
    EditorApp app = make_app();
    app.open(file);
    frames(app, 1, std::chrono::seconds(5)); // a stall steps by 0.1 s at most
    ASSERT_EQ(app.system.emitters().size(), 1u);
    EXPECT_FLOAT_EQ(app.system.emitters()[0].emitter.time, 0.1f);
    const auto first = app.emitter;
    frames(app, 3, std::chrono::milliseconds(100));
    EXPECT_NE(app.emitter, first);
    EXPECT_EQ(app.system.emitters().size(), 1u);

    app.editor.motion = PreviewMotion::Circle;
    frames(app, 2);
    EXPECT_NEAR(app.system.emitters()[0].position[0], 1.5f * std::cos(app.motion_state.phase), 1e-6);
    app.editor.wind = {3, 0, 0};
    frames(app, 1);
    EXPECT_EQ(app.system.wind, (Vec3{3, 0, 0}));
    EXPECT_GT(app.wind_offset[0], 0.0f);
}

TEST_F(ParticlesTool, orbit_drag_turns_the_camera_within_limits) {
    EditorApp app = make_app();
    frames(app, 2);
    harness.pointer_move({500, 300});
    harness.button_down();
    frames(app, 2);
    for (int i = 0; i < 40; ++i) {
        harness.pointer_move({500.0f - 10 * i, 300.0f + 20 * i});
        frames(app);
    }
    harness.button_up();
    frames(app, 2);
    EXPECT_GT(app.editor.yaw, 0.5f);
    EXPECT_EQ(app.editor.pitch, 1.4f);
}

TEST_F(ParticlesTool, a_typed_value_lands_on_the_slider_under_the_pointer_and_keeps_to_its_range) {
    EditorApp app = make_app();
    frames(app, 2);
    // The Rate slider's row, found with an empty status line.
    std::optional<float> rate_row;
    for (float y = 100; y < 600 && !rate_row; y += 4) {
        type_into(app, {80, y}, "123");
        if (app.editor.document.value().rate == 123.0f) rate_row = y;
    }
    ASSERT_TRUE(rate_row);
    const auto lifetime = app.editor.document.value().lifetime;
    // A status that would wrap (and the status appearing at all) moves no row.
    for (const std::string& status : {std::string("Saved: ") + (root / "fx" / "日本" / "a very long folder name" / "sparks 2.particle").string(), std::string()}) {
        SCOPED_TRACE(status);
        app.editor.status = status;
        frames(app, 2);
        type_into(app, {80, *rate_row}, "77");
        app.editor.status = status;
        EXPECT_EQ(app.editor.document.value().rate, 77.0f);
        EXPECT_EQ(app.editor.document.value().lifetime, lifetime);
        type_into(app, {80, *rate_row}, "9999");
        EXPECT_EQ(app.editor.document.value().rate, 400.0f) << "a typed value beyond the range is kept";
    }
}

TEST_F(ParticlesTool, the_status_clears_on_an_edit_and_on_opening_another_file) {
    EditorApp app = make_app();
    const fs::path a = root / "a.particle", b = root / "b.particle";
    write(a, "rate 5\n");
    write(b, "rate 6\n");
    app.open(a);
    ASSERT_TRUE(app.save(a));
    EXPECT_EQ(app.editor.status, "Saved: " + a.string());
    app.open(b);
    EXPECT_EQ(app.editor.status, "");
    ASSERT_TRUE(app.save(b));
    frames(app, 2);
    ASSERT_TRUE(edit_something(app));
    EXPECT_EQ(app.editor.status, "");
}

TEST_F(ParticlesTool, the_menu_button_over_the_preview_reopens_a_closed_panel) {
    EditorApp app = make_app();
    frames(app, 2);
    app.editor.panel_open = false;
    frames(app, 2);
    const float yaw = app.editor.yaw;
    harness.click({20, 20}); // on the button, 8 points in from the pane's corner
    frames(app, 2);
    EXPECT_TRUE(app.editor.panel_open);
    EXPECT_EQ(app.editor.yaw, yaw);
}

TEST_F(ParticlesTool, a_change_on_disk_under_edits_asks_which_to_keep) {
    const fs::path file = root / "smoke.particle";
    write(file, "# emit\nrate 5\n");
    for (gui::Key answer : {gui::Key::R, gui::Key::O}) {
        EditorApp app = make_app();
        app.open(file);
        frames(app, 2);
        ASSERT_TRUE(edit_something(app));
        const ParticleEffect edited = app.editor.document.value();
        write(file, "# emit\nrate 9\n");
        ASSERT_TRUE(frames_until(app, [&] { return app.editor.conflict(); }));
        // The workspace's Ctrl+S and the panel's Save write nothing over it before the answer.
        EXPECT_FALSE(app.save(file));
        app.editor.save();
        EXPECT_EQ(*base::read_file(file), "# emit\nrate 9\n");
        harness.key_tap(answer, gui::Modifiers{.alt = true});
        frames(app, 3);
        EXPECT_FALSE(app.editor.conflict());
        if (answer == gui::Key::R) {
            EXPECT_EQ(app.editor.document.value().rate, 9.0f);
            EXPECT_FALSE(app.is_modified());
            EXPECT_EQ(app.system.emitters().size(), 1u);
        } else {
            // Overwrite writes this version over the change at once.
            EXPECT_EQ(app.editor.document.value(), edited);
            EXPECT_FALSE(app.is_modified());
            EXPECT_EQ(*base::read_file(file), edited.text());
        }
        write(file, "# emit\nrate 5\n");
    }
}

TEST_F(ParticlesTool, bound_to_the_store_it_follows_a_rename_and_outlives_its_trashed_file) {
    pellock::store::DocumentStore store;
    const fs::path a = root / "a.particle", b = root / "b.particle";
    write(a, "# emit\nrate 5\n");
    EditorApp app = make_app();
    app.use_store(store);
    app.editor.hosted = true;
    app.open_with_store(a, store);
    frames(app, 2);
    ASSERT_TRUE(edit_something(app));
    fs::rename(a, b);
    store.moved(a, b);
    frames(app);
    EXPECT_EQ(app.save_path(), b);
    EXPECT_EQ(app.editor.path_text, b.string()) << "the panel's path follows the file";
    app.editor.save();
    EXPECT_FALSE(app.is_modified());
    EXPECT_FALSE(fs::exists(a)) << "the edit went to a new file under the old name";
    EXPECT_EQ(*base::read_file(b), app.editor.document.value().text());

    ASSERT_TRUE(edit_something(app));
    const std::string before = app.editor.document.value().text();
    fs::remove(b);
    store.removed(b);
    frames(app);
    EXPECT_TRUE(app.is_modified());
    EXPECT_EQ(app.save_path(), std::nullopt);
    app.editor.save();
    EXPECT_TRUE(app.take_save_as_request()) << "the panel's Save asks where";
    EXPECT_FALSE(fs::exists(b)) << "nothing wrote the file back";
    ASSERT_TRUE(app.save(root / "kept.particle"));
    EXPECT_FALSE(app.is_modified());
    EXPECT_EQ(*base::read_file(root / "kept.particle"), before);
}

// Hosted, the panel's Load goes to the host (the e2e suite presses it), which opens the file
// through the window's store: a tool never opened through the workspace is bound from that Load on.
TEST_F(ParticlesTool, a_load_through_the_host_binds_to_the_store) {
    pellock::store::DocumentStore store;
    const fs::path a = root / "a.particle", b = root / "b.particle";
    write(a, "# emit\nrate 5\n");
    EditorApp app = make_app();
    app.editor.hosted = true;
    ASSERT_FALSE(app.editor.document.handle());
    app.open_with_store(a, store); // the workspace's open of the Load's file
    ASSERT_TRUE(app.editor.document.handle());
    fs::rename(a, b);
    store.moved(a, b);
    frames(app);
    EXPECT_EQ(app.save_path(), b);
}

} // namespace

namespace {

TEST(PreviewPacer, frames_keep_the_process_within_its_share_of_a_core) {
    constexpr double window = 1.0 / 60;
    // Processor seconds a frame costs, steady or every tenth frame ten times dearer (up to what a
    // frame may cost at the longest wait).
    for (const double cost : {0.0005, 0.004, 0.02, 0.04, 0.3})
        for (const bool spikes : {false, true}) {
            if (spikes && cost * 10 > 0.4 * preview_longest_wait) continue;
            PreviewPacer pacer(0.4);
            double wall = 100, cpu = 0;
            for (int frame = 0; frame < 400; ++frame) {
                const double wait = pacer.next_wait(cpu, wall);
                EXPECT_GE(wait, 0);
                EXPECT_LE(wait, preview_longest_wait);
                wall += std::max(wait, window);
                cpu += spikes && frame % 10 == 0 ? cost * 10 : cost;
            }
            const double share = cpu / (wall - 100);
            EXPECT_LE(share, 0.4 * 1.05) << cost << (spikes ? " with spikes" : "");
            // A cheap preview plays at the window's rate.
            if (cost / 0.4 <= window && !spikes) {
                EXPECT_GT(share, 0.9 * cost / window) << cost;
            }
        }
    // After a pause (the tab hidden a while) the preview starts again at once.
    PreviewPacer pacer(0.4);
    EXPECT_EQ(pacer.next_wait(0, 10), 0);
    EXPECT_GT(pacer.next_wait(0.2, 10.1), 0.4);
    EXPECT_EQ(pacer.next_wait(0.3, 40), 0);
}

TEST(PreviewBudget, a_frame_draws_what_it_can_afford_in_resolution_then_in_particles) {
    struct Case {
        double covered;
        PreviewBudget want;
    } cases[] = {
        {1e6, {1, 1}},            // within the budget: everything at full size
        {3e6, {1, 1}},            // exactly the budget
        {12e6, {0.5f, 1}},        // a quarter of the pixels at half the size each way
        {20e6, {0.375f, 1}},      // 0.387 each way, taken down to eighths
        {100e6, {0.25f, 3}},      // the smallest share still covers 6.25e6: one particle in three
        {std::nan(""), {1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(preview_budget(c.covered, 3e6), c.want) << c.covered;
}

TEST(PreviewBudget, covered_pixels_count_each_quad_within_the_target) {
    matrix4::Columns identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    simple_particles::effect::EffectDraw draw;
    draw.particles = {{{}, {0, 0, 0}, 1, 0, 0}};
    std::vector draws{draw};
    // A quad one unit wide spans half the clip space each way: 50 x 50 of 100 x 100 pixels.
    EXPECT_NEAR(covered_pixels(draws, identity, 100, 100), 2500, 1e-3);
    draws[0].particles.push_back({{}, {1, 0, 0}, 1, 0, 0}); // its left half on the target
    draws[0].particles.push_back({{}, {0, 0, 0}, 8, 0, 0}); // the whole target
    EXPECT_NEAR(covered_pixels(draws, identity, 100, 100), 2500 + 1250 + 10000, 1e-3);
}

} // namespace
