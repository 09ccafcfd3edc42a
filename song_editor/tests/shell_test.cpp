// The Song tool's shell in headless frames: the keys with their gate, text focus and modifiers,
// the one-bar rule of the tab docks, tab titles, and the toolbar's snap names.
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include "documents/tests/fixture.h"
#include "platform/gui/testing.h"
#include "song_editor/gui/main.h"
#include "song_editor/gui/panels.h"
#include "song_editor/gui/screenshot.h"
#include "song_editor/gui/toolbar.h"
#include "song_editor/io.h"
#include "song_editor/tests/window_fixture.h"

namespace {

using namespace melvarn;
using gui::Key;
using pellock::testing::put;
using pellock::testing::TempDir;

// Layer l (index 0) has notes starting at beats 0, 2 and 6 with pitches 0, 4 and 2; the last ends
// at 7, which is also the song's end. Layer m (index 1) has one note from beat 1 to 2. The
// expected numbers in the key tests below are worked out from these.
constexpr const char* track = "# Songs\n\n## a\n@tempo 120\n@layer l\n@layer m\n\n# Layers\n\n## l\ns1 0 0 1\ns1 2 4 2\ns1 6 2 1\n\n"
                              "## m\ns1 1 7 1\n\n# Sounds\n\n## s1\nsine 1\n";

// Runs handle_shortcuts alone in a headless window, without the panels around it. A test sets the
// selection or playhead on app, taps a key and reads the song back; active is passed on as the
// gate, and typing puts a focused text field in the same frame.
struct Keys : melvarn_test::AppWindow {
    bool active = true;
    bool typing = false;

    void SetUp() override {
        load(track);
        ASSERT_EQ(app.song().layers.size(), 2u);
    }
    void frame() {
        harness.frame([&](gui::Ui& ui) {
            if (typing) {
                // A text field that holds the keyboard focus.
                static char buffer[32] = "";
                // Asked for again in every frame, since the request goes to the next widget
                // submitted and the field becomes active only in a later frame. The field comes
                // before handle_shortcuts so that its focus already counts when the keys are
                // looked at.
                ImGui::SetKeyboardFocusHere();
                ImGui::InputText("##field", buffer, sizeof buffer);
            }
            handle_shortcuts(app, ui, active);
        });
    }
    // One frame is not enough: the queued press, its modifiers and the release may reach the GUI
    // in separate frames.
    void tap(Key key, gui::Modifiers mods = {}) {
        harness.key_tap(key, mods);
        for (int i = 0; i < 3; ++i) frame();
    }
    // The index is into the layer's current list, so after a deletion the same index can name
    // another note.
    const sulvane::Note& note(std::size_t layer, std::size_t i) const { return app.song().layers[layer].notes[i]; }
};

TEST_F(Keys, the_gate_text_focus_and_a_pending_question_hold_editing_keys_back) {
    app.live.selected_notes = {{0, 0}};
    active = false;
    tap(Key::Delete);
    EXPECT_EQ(app.song().layers[0].notes.size(), 3u) << "an inactive region takes no keys";
    active = true;
    typing = true;
    // These frames let the field take the focus before Delete is tapped; otherwise the first key
    // would still find no field active.
    for (int i = 0; i < 3; ++i) frame();
    tap(Key::Delete);
    tap(Key::Space);
    EXPECT_EQ(app.song().layers[0].notes.size(), 3u) << "a focused text field keeps Delete";
    EXPECT_FALSE(app.playing);
    tap(Key::T, {.ctrl = true});
    EXPECT_EQ(app.documents.size(), 2u) << "file keys work while typing";
    // The field is no longer submitted, and the frames that follow let the toolkit drop its focus
    // before the next keys.
    typing = false;
    for (int i = 0; i < 3; ++i) frame();
    // Ctrl+T left a new tab behind, so the loaded song is made live again before its notes are
    // selected and counted.
    app.activate_document(0);
    app.live.selected_notes = {{0, 0}};
    app.pending_confirm = PendingConfirm{PendingConfirm::Kind::Open, 0};
    tap(Key::Delete);
    EXPECT_EQ(app.song().layers[0].notes.size(), 3u) << "a pending question blocks Delete";
    tap(Key::T, {.ctrl = true});
    EXPECT_EQ(app.documents.size(), 3u);
    // With the question gone and the gate open, the same kind of key goes through: one of three
    // notes is removed. This shows that the earlier checks failed to delete because of the gate,
    // the focus and the question, not because of the selection.
    app.pending_confirm.reset();
    app.activate_document(0);
    app.live.selected_notes = {{0, 0}};
    tap(Key::Backspace);
    EXPECT_EQ(app.song().layers[0].notes.size(), 2u);
}

TEST_F(Keys, seeks_walk_notes_and_never_go_below_zero) {
    app.playhead = 5;
    tap(Key::Home);
    EXPECT_FLOAT_EQ(app.playhead, 0);
    tap(Key::ArrowLeft);
    EXPECT_FLOAT_EQ(app.playhead, 0) << "not below beat 0";
    tap(Key::End);
    EXPECT_FLOAT_EQ(app.playhead, 7);
    // From here End with Shift looks at layer m only, whose single note ends at 1 + 1 = 2, while
    // plain End above went to the whole song's end at 7.
    app.live.active_layer = 1;
    tap(Key::End, {.shift = true});
    EXPECT_FLOAT_EQ(app.playhead, 2) << "the active layer's last note end";
    // A bar is four beats here, so the playhead goes from 2 to 6.
    tap(Key::ArrowRight, {.shift = true});
    EXPECT_FLOAT_EQ(app.playhead, 6) << "Shift seeks by a bar";
    app.live.selected_notes = {{0, 0}};
    tap(Key::ArrowRight);
    EXPECT_EQ(app.live.selected_notes.size(), 1u);
    EXPECT_NE(app.live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{0, 0}}))
        << "with one note selected the arrows walk notes";
}

// The steps build on each other, so their order matters. Pitch goes 4, 5, then 5 + 12 = 17; start
// goes 2, 2.25, then 2.25 + 4 = 6.25; volume goes from 1 to 0.95 and with Shift up by 0.2 to 1.15.
TEST_F(Keys, note_keys_nudge_change_volume_and_mark_a_region) {
    app.live.selected_notes = {{0, 1}};
    tap(Key::ArrowUp, {.ctrl = true});
    EXPECT_FLOAT_EQ(note(0, 1).pitch, 5);
    tap(Key::ArrowUp, {.shift = true, .alt = true});
    EXPECT_FLOAT_EQ(note(0, 1).pitch, 17) << "Alt works too; Shift moves an octave";
    tap(Key::ArrowRight, {.ctrl = true});
    EXPECT_FLOAT_EQ(note(0, 1).start, 2.25f) << "one snap step";
    tap(Key::ArrowRight, {.ctrl = true, .shift = true});
    EXPECT_FLOAT_EQ(note(0, 1).start, 6.25f) << "one bar";
    tap(Key::ArrowDown);
    EXPECT_FLOAT_EQ(note(0, 1).volume, 0.95f);
    tap(Key::ArrowUp, {.shift = true});
    EXPECT_FLOAT_EQ(note(0, 1).volume, 1.15f);
    // The first note starts at 0 and the third ends at 6 + 1 = 7, so the region spans both and the
    // unselected note between them.
    app.live.selected_notes = {{0, 0}, {0, 2}};
    tap(Key::L, {.ctrl = true});
    ASSERT_TRUE(app.region);
    EXPECT_EQ(*app.region, (std::pair<float, float>{0, 7}));
    // The insertion reaches layers without a selected note: layer m's note moves from beat 1 to 1
    // + 7 = 8.
    tap(Key::I, {.ctrl = true});
    EXPECT_FLOAT_EQ(note(1, 0).start, 8) << "the region's length inserted at its start";
}

TEST_F(Keys, layers_tabs_play_keys_and_the_help_window) {
    tap(Key::PageUp);
    EXPECT_EQ(app.live.active_layer, 1u) << "PageUp on the first layer wraps to the last";
    EXPECT_EQ(app.live.selected_layers, (std::set<std::size_t>{1}));
    tap(Key::PageDown);
    EXPECT_EQ(app.live.active_layer, 0u);
    tap(Key::PageDown, {.ctrl = true});
    EXPECT_EQ(app.active_document, 0u) << "one tab: nothing to switch";
    // The new song becomes the active tab, index 1 of 2, so the next Ctrl+PageDown has to wrap
    // round to 0.
    io::new_song(app);
    tap(Key::PageDown, {.ctrl = true});
    EXPECT_EQ(app.active_document, 0u) << "from the last tab to the first";
    // Both start away from 0, so the zeros expected below can only come from the key.
    app.playhead = app.play_from = 3;
    tap(Key::Space, {.ctrl = true, .shift = true});
    EXPECT_FLOAT_EQ(app.playhead, 0) << "Ctrl wins over Shift";
    EXPECT_FLOAT_EQ(app.play_from, 0);
    tap(Key::F1);
    EXPECT_TRUE(app.show_shortcuts);
    // The same window that F1 opened is closed by the second shortcut, which therefore toggles it.
    tap(Key::H, {.ctrl = true, .shift = true});
    EXPECT_FALSE(app.show_shortcuts);
}

// Removing a note shifts the indices after it. If note 0 went first, index 2 would lie past the
// end of the two notes left; taking 2 and then 0 leaves the one that starts at beat 2.
TEST_F(Keys, delete_removes_clips_highest_first_and_escape_leaves_placement_editing) {
    app.live.selection = selection::Clips{{{0, ClipRef::note(0)}, {0, ClipRef::note(2)}}};
    tap(Key::Delete);
    ASSERT_EQ(app.song().layers[0].notes.size(), 1u);
    EXPECT_FLOAT_EQ(note(0, 0).start, 2) << "the two chosen notes went, not their neighbours";
    app.live.edited_placement = std::pair{std::size_t{0}, std::size_t{0}};
    app.live.selected_notes = {{PLACEMENT_ROW, 0}};
    tap(Key::Escape);
    EXPECT_FALSE(app.live.edited_placement);
    EXPECT_TRUE(app.live.selected_notes.empty());
}

TEST_F(Keys, tab_in_the_lyric_field_steps_to_the_next_note_and_keeps_the_focus) {
    app.live.selected_notes = {{0, 0}};
    bool focus = false;
    auto lyric_frame = [&] {
        harness.frame([&](gui::Ui& ui) {
            handle_shortcuts(app, ui, true);
            // The lyric field's part, while it has focus.
            note_lyric_tab(ui);
            // The call stands to the left of the || so that it runs in every frame, even once
            // focus is true. The result is gathered over the frames because the request may turn
            // up in any one of them.
            focus = take_focus(ui, "note-lyric-input") || focus;
        });
    };
    harness.key_tap(Key::Tab);
    for (int i = 0; i < 3; ++i) lyric_frame();
    EXPECT_NE(app.live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{0, 0}}));
    EXPECT_TRUE(focus);
    harness.key_tap(Key::Tab, {.shift = true});
    for (int i = 0; i < 3; ++i) lyric_frame();
    EXPECT_EQ(app.live.selected_notes, (std::set<std::pair<std::size_t, std::size_t>>{{0, 0}})) << "Shift+Tab steps back";
}

// The field has no focus when the first letter arrives. handle_shortcuts runs first and requests
// the focus, the field picks the request up later in the same frame, and the letter must still
// reach the text.
TEST_F(Keys, a_lyric_typed_on_a_selected_note_keeps_its_first_letter_and_plays_no_piano_key) {
    app.live.selected_notes = {{0, 0}};
    std::string lyric;
    auto lyric_frame = [&] {
        harness.frame([&](gui::Ui& ui) {
            handle_shortcuts(app, ui, true);
            // The inspector's lyric field, drawn after the keys as in the tool.
            if (take_focus(ui, "note-lyric-input")) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##note-lyric-input", &lyric);
        });
    };
    // "k" is a piano key: typed on a selected note it starts the lyric instead.
    for (const char* letter : {"k", "a", "l"}) {
        // The K key is pressed for all three letters, while the character itself comes from
        // text(). So each letter would sound a piano voice if the key were not held back.
        harness.key_down(Key::K);
        harness.text(letter);
        harness.key_up(Key::K);
        for (int i = 0; i < 3; ++i)
            lyric_frame();
    }
    EXPECT_EQ(lyric, "kal");
    EXPECT_TRUE(app.piano_voices.empty()) << "no key of the lyric sounded";
}

using MarkerNames = melvarn_test::AppWindow;

// A marker's name typed and still in its field when another file is opened stays with the first
// file: Enter then renames no marker of the new one.
TEST_F(MarkerNames, a_marker_name_being_typed_ends_with_its_document) {
    // The two files differ only in the marker's name. The marker has the same beat and the same
    // place in the list, so a rename left over from the first file would land on the second file's
    // marker. The format string is built at run time, hence fmt::runtime.
    const std::string song = "# Songs\n\n## a\n@tempo 120\n@marker 4 {}\n@layer l\n\n# Layers\n\n## l\n";
    load(fmt::format(fmt::runtime(song), "intro"));
    put(dir / "b.track", fmt::format(fmt::runtime(song), "verse"));
    ImVec2 name_field{};
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i)
            harness.frame([&](gui::Ui& ui) {
                ui::markers::markers_menu(app, ui);
                // The name field is left of the row's last item, its remove button.
                const ImVec2 remove = ImGui::GetItemRectMin();
                // Measured anew in each frame from the remove button's corner: past the spacing
                // and 45 points further left, which falls inside the name field. One frame must
                // therefore be drawn before the click.
                name_field = {remove.x - ImGui::GetStyle().ItemSpacing.x - 45, remove.y + 6};
            });
    };
    frames(1);
    harness.click(name_field);
    frames(3);
    harness.text("X");
    frames(3);
    ASSERT_NE(ImGui::GetActiveID(), 0u) << "the name field took no typing";
    ASSERT_EQ(app.song().markers.at(0).name, "intro"); // a name is taken when the field is left
    // The file is switched while the field is still active and its X not yet taken over, which is
    // the case under test.
    io::load_path(app, dir / "b.track");
    frames(2);
    harness.key_tap(Key::Enter);
    frames(3);
    ASSERT_EQ(app.song().markers.size(), 1u);
    EXPECT_EQ(app.song().markers[0].name, "verse") << "the first file's typing renamed the new file's marker";
    // The leftover typing must not count as an edit of the new file either.
    EXPECT_FALSE(app.live.is_modified());
}

// one_bar takes the previous dock, if there is one, and the panes wanted now. The old dock decides
// the order, the list decides which panes exist.
TEST(OneBar, keeps_the_dragged_order_appends_new_panes_and_flattens_splits) {
    using editor_panels::dock::Dock;
    auto panes = [](const Dock<int>& dock) {
        std::vector<int> out;
        panels::gather(dock.tree.tiles, *dock.tree.root, out);
        return out;
    };
    // With no previous dock the panes come in the order of the list.
    Dock<int> dock = panels::one_bar<int>(std::nullopt, "d", {1, 2, 3});
    EXPECT_EQ(panes(dock), (std::vector<int>{1, 2, 3}));
    // The user's order survives; a closed document goes and a new one is appended.
    tiles::Tiles<int> store;
    auto root = store.insert_tab_tile({store.insert_pane(3), store.insert_pane(1), store.insert_pane(2)});
    Dock<int> dragged = Dock<int>::from_tree(tiles::Tree<int>("d", std::move(store), root));
    // The bar held 3, 1, 2 and the list asks for 1, 3, 4: 3 and 1 keep their order, 2 is dropped
    // and 4 goes to the end.
    Dock<int> kept = panels::one_bar<int>(std::move(dragged), "d", {1, 3, 4});
    EXPECT_EQ(panes(kept), (std::vector<int>{3, 1, 4}));
    // A split made by dragging a tab out is one bar again, in the order it had.
    tiles::Tiles<int> split;
    auto left = split.insert_tab_tile({split.insert_pane(2)});
    auto right = split.insert_tab_tile({split.insert_pane(1)});
    auto top = split.insert_horizontal_tile({left, right});
    // The split reads 2 then 1 from left to right, and that order wins over the list's 1, 2.
    Dock<int> flattened = panels::one_bar<int>(Dock<int>::from_tree(tiles::Tree<int>("d", std::move(split), top)), "d", {1, 2});
    EXPECT_EQ(panes(flattened), (std::vector<int>{2, 1}));
    // The root itself must be a tab container again, not a split that happens to hold the right
    // panes.
    EXPECT_TRUE(flattened.tree.tiles.tabs(*flattened.tree.root));
}

TEST(Docks, clicking_a_document_tab_makes_it_live) {
    TempDir dir;
    put(dir / "a.track", track);
    put(dir / "b.track", track);
    App app{App::Services{false, false}};
    io::load_path(app, dir / "a.track");
    io::load_path(app, dir / "b.track");
    ASSERT_EQ(app.active_document, 1u);
    gui::testing::Harness harness;
    std::vector<std::size_t> bodies;
    auto frame = [&] {
        harness.frame([&](gui::Ui& ui) {
            // Each body drawn notes which document was active, so the vector shows both how many
            // bodies a frame drew and for which tab.
            panels::files_ui(app, ui, [&](App& a, gui::Ui&) { bodies.push_back(a.active_document); });
        });
    };
    frame();
    ASSERT_EQ(bodies, (std::vector<std::size_t>{1})) << "one body, the live tab's";
    // The first tab sits at the bar's left end.
    harness.click({20, 8});
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(app.active_document, 0u);
    EXPECT_EQ(bodies.back(), 0u);
}

TEST(ShellText, tab_titles_and_snap_names) {
    TempDir dir;
    put(dir / "a.track", track);
    App app{App::Services{false, false}};
    io::load_path(app, dir / "a.track");
    EXPECT_EQ(panels::document_tab_title(app, app.active_document), "a.track");
    app.live.selected_notes = {{0, 0}};
    app.sheet_nudge_selection(1, 0);
    // The extra newline makes the file on disk differ from what was loaded, while the nudge above
    // left an unsaved edit in memory. The title expected below carries a mark for both states at
    // once.
    put(dir / "a.track", std::string(track) + "\n");
    app.live.doc.with_document([](auto& d) { d.watcher->rearm(); });
    io::poll_watcher(app);
    EXPECT_EQ(panels::document_tab_title(app, app.active_document), "\u26a0 a.track \u2022");
    // Zero and negative snaps both read as Off, and a value with no name of its own, such as 0.3,
    // gives a question mark rather than a rounded fraction.
    for (auto [snap, text] : std::vector<std::pair<float, std::string>>{
             {0, "Off"}, {-1, "Off"}, {1, "1"}, {1.0f / 3, "1/3"}, {0.125f, "1/8"}, {0.3f, "?"}})
        EXPECT_EQ(ui::toolbar::snap_text(snap), text) << snap;
    EXPECT_EQ(io::confirm_question(PendingConfirm::Kind::CloseTab), "This tab has unsaved changes. Close it anyway?");
}

TEST(Screenshot, request_lines_and_the_ppm_file) {
    using screenshot::parse_screenshot;
    // Blanks around the line are dropped but the one inside the path stays. The word is
    // case-sensitive, and a request without a path is no request.
    EXPECT_EQ(parse_screenshot("  screenshot /tmp/a b.ppm   \n"), "/tmp/a b.ppm");
    EXPECT_EQ(parse_screenshot("Screenshot /tmp/a.ppm"), std::nullopt);
    EXPECT_EQ(parse_screenshot("screenshot"), std::nullopt);
    EXPECT_EQ(parse_screenshot("screenshot    "), std::nullopt);
    TempDir dir;
    App app{App::Services{false, false}};
    auto first = (dir / "first.png").string(), second = (dir / "second.png").string();
    EXPECT_TRUE(screenshot::take_requests(app, {"screenshot " + first, "open x.track", "screenshot " + second}));
    EXPECT_EQ(app.screenshot_path, second) << "the later request of one batch wins";
    // Two pixels in one row, four bytes each. The file keeps red, green and blue and drops the
    // fourth byte, so 8 bytes become 6.
    screenshot::deliver(app, {2, 1, {255, 0, 0, 255, 1, 2, 3, 0}});
    EXPECT_FALSE(app.screenshot_path);
    EXPECT_FALSE(std::filesystem::exists(first));
    std::ifstream file(second, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The header takes 3 + 4 + 4 = 11 bytes and the pixels 6. The length 17 is given because the
    // pixels contain zero bytes, at which a plain C string would end.
    EXPECT_EQ(bytes, std::string("P6\n2 1\n255\n\xff\x00\x00\x01\x02\x03", 17)) << "binary PPM whatever the extension";
}

// Reads in binary mode so that no byte is translated; a file that cannot be opened gives an empty
// string.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The socket line through the real tick: the frame asks its host for a picture, and the image the
// host hands to a later frame is written to the line's path. Tabs of one process share the names.
TEST(Screenshot, a_socket_request_asks_the_host_and_a_later_frames_image_is_written) {
    TempDir dir;
    // Set before the first App is made, so that its socket is created in the temporary directory.
    pellock::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path.string());
    App app{App::Services{false, true}};
    ASSERT_TRUE(app.control);
    EXPECT_EQ(app.control->path(), dir / "melvarn.sock");
    {
        // The declarators are initialised from left to right: second finds the plain name taken
        // and uses the one with the process id, and third finds both taken.
        App second{App::Services{false, true}}, third{App::Services{false, true}};
        ASSERT_TRUE(second.control);
        EXPECT_EQ(second.control->path(), dir / fmt::format("melvarn-{}.sock", ::getpid()));
        EXPECT_FALSE(third.control) << "both names are held by live sockets of this process";
    }
    const auto target = dir / "window.png";
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed above and one byte less than the array is copied, so the path
        // always ends in a zero.
        std::strncpy(address.sun_path, app.control->path().c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string line = "screenshot " + target.string() + "\n";
        // The line is written and the connection closed before any frame runs. The kernel keeps
        // the bytes until the app gets round to reading them.
        ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fd);
    }
    gui::testing::Harness harness;
    auto frame = [&] { harness.frame([&](gui::Ui& ui) { panels::Main(app).ui(ui); }); };
    // The number of frames until the line is read is not fixed, so this polls with a short pause,
    // for up to 100 frames, and stops as soon as the request shows.
    for (int i = 0; i < 100 && !harness.context().screenshot_requested(); ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(harness.context().screenshot_requested());
    EXPECT_EQ(app.screenshot_path, target.string());
    frame();
    EXPECT_TRUE(app.screenshot_path) << "no image came: the request waits";
    // The host's part: it takes the request with the frame it draws and hands the picture on.
    ASSERT_TRUE(harness.context().take_screenshot_request());
    // Handing the image over writes nothing by itself; the file appears only once the next frame
    // has run.
    harness.context().deliver_screenshot(std::make_shared<const gui::WindowImage>(gui::WindowImage{1, 2, {9, 8, 7, 255, 1, 2, 3, 4}}));
    EXPECT_FALSE(std::filesystem::exists(target));
    frame();
    EXPECT_EQ(file_bytes(target), std::string("P6\n1 2\n255\n\x09\x08\x07\x01\x02\x03", 17));
    EXPECT_FALSE(app.screenshot_path);
    EXPECT_FALSE(harness.context().screenshot_requested());
    // One more frame without a new delivery, after which the old image must no longer be on offer.
    frame();
    EXPECT_EQ(screenshot::captured_screenshot(harness.context()), nullptr) << "an image is one frame's input";
}

} // namespace
