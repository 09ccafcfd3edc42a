// The tab's input mapping without a GPU: Ctrl letters to shortcuts, Shift+Z, named keys, text
// while Ctrl is held, wheel factors and Ctrl zoom, the clipboard, and presses on the help panel
// that never reach the graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <memory>

#include "canvas2d/renderer.h"
#include "platform/gui/testing.h"
#include "story_graph/braidline_editor/editor.h"
#include "story_graph/braidline_editor/input.h"

namespace {

using namespace braidline_editor;
using braidline_editor_core::editor::Button;
using braidline_editor_core::editor::Editor;
using braidline_editor_core::graph::Graph;
using braidline_editor_core::graph::SelectionKind;

struct NoGpu final : vexel_g::renderer::Renderer {
    std::expected<std::unique_ptr<vexel_g::RendererImage>, vexel_g::ErrorKind> alloc_image(const vexel_g::ImageInfo&) override {
        return std::make_unique<vexel_g::RendererImage>();
    }
    std::expected<void, vexel_g::ErrorKind> update_image(vexel_g::RendererImage&, const vexel_g::ImageSource&, std::size_t,
                                                         std::size_t) override {
        return {};
    }
    void delete_image(std::unique_ptr<vexel_g::RendererImage>) override {}
    std::optional<gpu::CommandBuffer> render(const gpu::Texture&, vexel_g::ImageStore&, std::span<const vexel_g::Vertex>,
                                             std::span<const vexel_g::renderer::Command>) override {
        return std::nullopt;
    }
};

struct MemoryClipboard final : input::Clipboard {
    std::optional<std::string> content;
    std::optional<std::string> text() override { return content; }
    bool set_text(std::string_view text) override {
        content = std::string(text);
        return true;
    }
};

struct Tab : ::testing::Test {
    input::App app{Editor::create(std::make_unique<HostDialogs>(), 800, 600)};
    input::Context context;
    renderer::GraphRenderer graph{*vexel_g::Canvas::create(std::make_unique<NoGpu>())};
    MemoryClipboard* clipboard = nullptr;

    void SetUp() override {
        auto g = Graph::load("door: closed\n\n# Open\n\ndoor: closed > open\n\n# Close\n\ndoor: open > closed\n\n",
                             std::nullopt);
        ASSERT_TRUE(g);
        app.editor.change([&](Graph& m) {
            m = std::move(*g);
            m.events[0].positions = {{0, 0}};
            m.events[1].positions = {{200, 0}};
        });
        renderer::center_canvas(graph, {800, 600});
        auto memory = std::make_unique<MemoryClipboard>();
        clipboard = memory.get();
        context.clipboard = std::move(memory);
    }
    void key(gui::Key k, gui::Modifiers held = {}) {
        context.ctrl = held.ctrl;
        context.shift = held.shift;
        context.alt = held.alt;
        std::vector<gui::Event> events{gui::KeyEvent{k, k, 0, 0, true, false, held}};
        app.events(events, context, graph, true, 600);
    }
    void type(std::string text, bool ctrl = false) {
        context.ctrl = ctrl;
        std::vector<gui::Event> events{gui::TextEvent{std::move(text)}};
        app.events(events, context, graph, true, 600);
    }
    void wheel(float dx, float dy, gui::Modifiers held = {}, bool hovered = true) {
        context.ctrl = held.ctrl;
        context.shift = held.shift;
        std::vector<gui::Event> events{gui::ScrollEvent{dx, dy}};
        app.events(events, context, graph, hovered, 600);
    }
    void select_first() { app.editor.selection = {{SelectionKind::Event, 0, 0}}; }
    std::string_view first_name() { return app.editor.graph().events[0].name.text(); }
};

constexpr gui::Modifiers ctrl{.ctrl = true};
constexpr gui::Modifiers ctrl_shift{.ctrl = true, .shift = true};

TEST_F(Tab, ctrl_letters_reach_their_shortcuts) {
    struct Case {
        gui::Key key;
        std::function<bool(const Editor&)> done;
    };
    const std::vector<Case> cases = {
        {gui::Key::A, [](const Editor& e) { return e.selection.size() == 4; }}, // two events, two values
        {gui::Key::B, [](const Editor& e) { return !e.snap; }},
        {gui::Key::E, [](const Editor& e) { return e.text_field == 1; }},
        {gui::Key::F, [](const Editor& e) { return e.search_open; }},
        {gui::Key::M, [](const Editor& e) { return e.view_mode == 1; }},
        {gui::Key::P, [](const Editor& e) { return e.simulation.on(); }},
        {gui::Key::Num0, [](const Editor& e) { return e.zoom != 1; }},
    };
    for (const auto& c : cases) {
        app.editor = Editor::create(std::make_unique<HostDialogs>(), 800, 600);
        SetUp();
        key(c.key, ctrl);
        EXPECT_TRUE(c.done(app.editor)) << "key " << static_cast<int>(c.key);
    }
    // Keys the table leaves out do nothing, and letters without Ctrl are text, not commands.
    SetUp();
    select_first();
    auto before = app.editor.graph().store();
    for (gui::Key k : {gui::Key::G, gui::Key::I, gui::Key::J, gui::Key::N, gui::Key::Q, gui::Key::X, gui::Key::K})
        key(k, ctrl);
    key(gui::Key::A);
    EXPECT_EQ(app.editor.graph().store(), before);
    EXPECT_EQ(app.editor.selection.size(), 1u);
    EXPECT_FALSE(app.editor.search_open);
}

TEST_F(Tab, undo_redo_keys_and_typing_under_ctrl) {
    select_first();
    type("x", true); // typed while Ctrl is held: nothing
    EXPECT_EQ(first_name(), "Open");
    type("ed");
    EXPECT_EQ(first_name(), "Opened");
    key(gui::Key::Z, ctrl);
    EXPECT_EQ(first_name(), "Open");
    key(gui::Key::Z, ctrl_shift);
    EXPECT_EQ(first_name(), "Opened");
    key(gui::Key::Z, ctrl);
    key(gui::Key::Y, ctrl);
    EXPECT_EQ(first_name(), "Opened");

    // Ctrl+Space completes instead of inserting a space; Space alone types one.
    key(gui::Key::Space);
    EXPECT_EQ(first_name(), "Opened ");
    key(gui::Key::Backspace);
    EXPECT_EQ(first_name(), "Opened");
    // Delete alone edits text; Alt+Delete removes the selection.
    key(gui::Key::Delete, {.alt = true});
    EXPECT_EQ(app.editor.graph().events.size(), 1u);
}

TEST_F(Tab, search_mode_keys) {
    key(gui::Key::F, ctrl);
    type("o");
    EXPECT_EQ(app.editor.search.query.text(), "o");
    ASSERT_GE(app.editor.search.results.size(), 2u);
    key(gui::Key::Enter);
    EXPECT_EQ(app.editor.search.current, 1u);
    key(gui::Key::Enter, {.shift = true});
    EXPECT_EQ(app.editor.search.current, 0u);
    key(gui::Key::Escape);
    EXPECT_FALSE(app.editor.search_open);
    EXPECT_EQ(first_name(), "Open"); // typing went to the query only
}

TEST_F(Tab, wheel_pans_and_zooms) {
    wheel(0, 1, {}, false);
    EXPECT_EQ(app.editor.pan, (braidline_editor_core::graph::Point{0, 0})); // not hovered
    wheel(0.5f, 1);
    EXPECT_EQ(app.editor.pan, (braidline_editor_core::graph::Point{32, 64}));
    wheel(0, 1, {.shift = true});
    EXPECT_EQ(app.editor.pan, (braidline_editor_core::graph::Point{-32, 64}));
    wheel(0, 1, ctrl);
    EXPECT_FLOAT_EQ(app.editor.zoom, std::exp2(1.0f / 6)); // a notch: about 12 %
}

TEST_F(Tab, copy_cut_and_paste_through_the_clipboard) {
    select_first();
    key(gui::Key::C, ctrl);
    ASSERT_TRUE(clipboard->content);
    EXPECT_NE(clipboard->content->find("Open"), std::string::npos);
    key(gui::Key::V, ctrl);
    EXPECT_EQ(app.editor.graph().events.size(), 3u);
    // Cut from the help panel's row (Ctrl+X has no key of its own).
    app.editor.selection = {{SelectionKind::Event, 1, 0}};
    app.ctrl_shortcut("x", context);
    EXPECT_EQ(app.editor.graph().events.size(), 2u);
    // Without a clipboard copy loses the text and paste does nothing.
    context.clipboard.reset();
    select_first();
    key(gui::Key::V, ctrl);
    EXPECT_EQ(app.editor.graph().events.size(), 2u);
}

TEST_F(Tab, presses_on_the_help_panel_stay_there) {
    app.editor.resize(800, 600);
    graph.draw_help(app.editor); // hidden: one row at y 36..60 from the top-left, panel 12..72
    auto press_at = [&](float x, float y, Button b = Button::Primary) {
        context.pointer = {x, y};
        app.editor.set_cursor(x, y);
        app.mouse_input(b, context, graph);
    };
    press_at(100, 20); // above the first row, inside the panel
    press_at(100, 66); // the margin below the last row
    EXPECT_FALSE(app.editor.drag);
    EXPECT_FALSE(graph.help_visible);
    press_at(100, 48, Button::Secondary); // the row, whichever button
    EXPECT_TRUE(graph.help_visible);
    EXPECT_FALSE(app.editor.drag);
    press_at(248.5f, 48); // just right of the panel: the graph's
    EXPECT_TRUE(app.editor.drag);

    // Ctrl+H and Ctrl+T act on the renderer; the language cycles through all eight.
    key(gui::Key::H, ctrl);
    EXPECT_FALSE(graph.help_visible);
    for (std::size_t i = 1; i <= 8; ++i) {
        key(gui::Key::T, ctrl);
        EXPECT_EQ(graph.strings.language_index, i % 8);
    }
}

// The help panel's badges are read from the key table: a row whose command no key runs (its click
// alone) shows none, and each badge is the key that runs the row's command.
TEST_F(Tab, the_help_panels_badges_are_the_keys_of_the_table) {
    using K = renderer::HelpAction::Kind;
    const auto rows = renderer::help_rows(app.editor, graph.strings, true);
    const auto table = input::command_keys();
    for (const auto& row : rows) {
        if (row.action.kind != K::Ctrl) continue;
        const bool bound =
            std::ranges::any_of(table, [&](const auto& b) { return b.command == row.action.key; });
        EXPECT_EQ(!row.glyph.empty(), bound) << row.label;
    }
    const auto glyph_of = [&](const std::string& label) {
        const auto it = std::ranges::find_if(rows, [&](const auto& r) { return r.label == label; });
        return it == rows.end() ? std::string("?") : it->glyph;
    };
    const auto& s = graph.strings;
    const std::pair<std::string, std::string> cases[] = {
        {s.save, "S"},
        {s.save_as, "⇧S"},
        {s.redo, "Y"},
        {s.autocomplete, "␣"},
        {s.delete_, "⌥⌦"},
        {s.zoom_to_fit, "0"},
        {s.hide_help, "H"},
        {s.new_document, ""},
        {s.cut, ""},
        {s.group, ""},
        {s.ungroup, ""},
        {s.select_group, ""},
        {s.select_connected, ""},
    };
    for (const auto& [label, glyph] : cases)
        EXPECT_EQ(glyph_of(label), glyph) << label;

    // The keys the badges name do what their rows' clicks do.
    select_first();
    key(gui::Key::Delete, {.ctrl = true, .alt = true});
    EXPECT_EQ(app.editor.graph().events.size(), 1u);
    app.editor.undo();
    select_first();
    app.help_action({K::Ctrl, '\x7f'}, context, graph);
    EXPECT_EQ(app.editor.graph().events.size(), 1u);
}

TEST(TabConflict, an_outside_change_that_does_not_merge_is_asked_about_until_answered) {
    char pattern[] = "/tmp/braid-tab-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::filesystem::path file = std::filesystem::path(pattern) / "tale.brdx";
    auto write = [&](std::string_view text) { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; };
    auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    write("door: closed\n\n# Intro\n\ndoor: closed > open\n\n");
    BraidlineEditor tab(gpu::Device{}, gpu::Queue{}, gpu::TextureFormat::Rgba8Unorm); // no GPU: no view
    ASSERT_TRUE(tab.open(file));
    auto& editor = tab.app.editor;
    editor.change([](Graph& m) { m.events[0].name = line_editing::TextLine::from_string("Start"); });
    write("door: closed\n\n# Begin\n\ndoor: closed > open\n\n");

    gui::testing::Harness h;
    auto frame = [&] { h.frame([&](gui::Ui& ui) { tab.braidline_editor_ui(ui); }); };
    for (int i = 0; i < 200 && !editor.has_conflict(); ++i) {
        frame();
        ::usleep(10000);
    }
    ASSERT_TRUE(editor.has_conflict());
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(editor.has_conflict()); // shown until answered
    // The workspace's Ctrl+S writes nothing over the change before the answer.
    EXPECT_FALSE(tab.save(file));
    EXPECT_NE(read().find("Begin"), std::string::npos);
    h.key_tap(gui::Key::O, gui::Modifiers{.alt = true}); // overwrite: this version is saved
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(editor.has_conflict());
    EXPECT_NE(read().find("Start"), std::string::npos);
    std::filesystem::remove_all(pattern);
}

TEST(TabPaths, handles_only_brdx) {
    EXPECT_TRUE(handles("story.brdx"));
    EXPECT_TRUE(handles("/a/b.c/story.brdx"));
    for (const char* path : {"story.BRDX", "story.brdx.bak", "story", ".brdx", "story.brlx"})
        EXPECT_FALSE(handles(path)) << path;
    EXPECT_EQ(pixel_size(100.4f, 0.2f, 1), (std::array<std::uint32_t, 2>{100, 1}));
    EXPECT_EQ(pixel_size(10, 10, 1.5f), (std::array<std::uint32_t, 2>{15, 15}));
    EXPECT_EQ(pixel_size(NAN, 1e12f, 1), (std::array<std::uint32_t, 2>{1, 4294967295u}));
}

} // namespace
