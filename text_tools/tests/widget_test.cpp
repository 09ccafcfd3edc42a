#include "text_tools/widget/widget.h"

#include "platform/gui/testing.h"
#include "platform/gui/modifiers.h"
#include "text_tools/core/chars.h"
#include "text_tools/core/completion.h"
#include "text_tools/widget/widget_area.h"

#include "platform/fonts/line.h"

#include <gtest/gtest.h>

#include "base/tests/remade.h"

#include <algorithm>

namespace {

using brennic_core::widget::TextEditor;
using gui::Key;
using gui::Modifiers;
using gui::testing::Harness;

using gui::mods::alt;
using gui::mods::ctrl;

struct TextEditorFrames : ::testing::Test {
    Harness harness;
    TextEditor editor;
    std::string text;
    bool changed = false;

    TextEditorFrames() { editor.id = 7; }
    void frame() {
        harness.frame([&](gui::Ui& ui) {
            const auto out = editor.show(ui, text);
            changed = changed || out.changed;
        });
    }
    // Runs frames until the queued input is used up.
    void run() {
        for (int i = 0; i < 12; ++i) frame();
    }
    void focus() {
        editor.request_focus(harness.context());
        frame();
    }
};

TEST_F(TextEditorFrames, typing_and_moving_the_caret) {
    focus();
    ASSERT_TRUE(editor.has_focus(harness.context()));
    harness.text("hello");
    run();
    EXPECT_EQ(text, "hello");
    EXPECT_TRUE(changed);
    EXPECT_EQ(editor.cursor, 5u);
    harness.key_tap(Key::ArrowLeft);
    run();
    harness.key_tap(Key::ArrowLeft);
    run();
    EXPECT_EQ(editor.cursor, 3u);
    harness.text("\u00e9");
    run();
    EXPECT_EQ(text, "hel\u00e9lo");
    harness.key_tap(Key::Home);
    run();
    EXPECT_EQ(editor.cursor, 0u);
    harness.key_tap(Key::End, Modifiers{.shift = true});
    run();
    EXPECT_EQ(editor.cursor, 6u);
    EXPECT_EQ(editor.anchor, 0u);
    harness.key_tap(Key::Backspace);
    run();
    EXPECT_EQ(text, "");
}

// The text area finds an edit's bytes from its rows: at every caret position of a wrapped text of
// several lines and wide characters, typing, Backspace and Delete change the character there.
TEST_F(TextEditorFrames, edits_land_at_the_caret_in_every_row_of_a_wrapped_text) {
    const std::string start = "\u00e9t\u00e9 \u00e0 la mer\n\u65e5\u672c\u8a9e\U0001F600 x\n\nend \u00e7a";
    const std::u32string chars = brennic_core::to_chars(start);
    editor.width = 60; // a few characters per row, so lines wrap
    focus();
    auto at = [&](std::size_t pos, auto&& act) {
        text = start;
        editor.pending_selection = std::pair<std::size_t, std::size_t>{pos, pos};
        frame();
        act();
        run();
    };
    for (std::size_t pos = 0; pos <= chars.size(); ++pos) {
        const std::u32string typed = chars.substr(0, pos) + U"\u00f1" + chars.substr(pos);
        std::u32string back = chars, forward = chars;
        if (pos > 0) back.erase(pos - 1, 1);
        if (pos < chars.size()) forward.erase(pos, 1);
        at(pos, [&] { harness.text("\u00f1"); });
        EXPECT_EQ(text, brennic_core::from_chars(typed)) << "typed at " << pos;
        at(pos, [&] { harness.key_tap(Key::Backspace); });
        EXPECT_EQ(text, brennic_core::from_chars(back)) << "backspace at " << pos;
        at(pos, [&] { harness.key_tap(Key::Delete); });
        EXPECT_EQ(text, brennic_core::from_chars(forward)) << "delete at " << pos;
    }
}

TEST_F(TextEditorFrames, structural_keys_are_taken_before_the_text_area) {
    text = "one\n  two";
    focus();
    editor.pending_selection = std::pair<std::size_t, std::size_t>{9, 9};
    frame();
    harness.key_tap(Key::Enter);
    run();
    EXPECT_EQ(text, "one\n  two\n  ");
    EXPECT_EQ(editor.cursor, 12u);
    harness.key_tap(Key::ArrowUp, alt);
    run();
    EXPECT_EQ(text, "one\n  \n  two");
    harness.key_tap(Key::Tab);
    run();
    EXPECT_EQ(text, "one\n      \n  two");
    harness.key_tap(Key::Tab, ctrl);
    run();
    EXPECT_EQ(text, "one\n  \n  two");
}

TEST_F(TextEditorFrames, unfocused_editor_ignores_the_bindings) {
    text = "abc";
    frame();
    harness.key_tap(Key::Tab);
    harness.text("x");
    run();
    EXPECT_EQ(text, "abc");
    EXPECT_FALSE(changed);
}

TEST_F(TextEditorFrames, auto_focus_takes_the_keyboard_only_when_allowed) {
    editor.auto_focus = true;
    editor.focus_allowed = false;
    run();
    EXPECT_FALSE(editor.has_focus(harness.context()));
    editor.focus_allowed = true;
    run();
    EXPECT_TRUE(editor.has_focus(harness.context()));
}

TEST_F(TextEditorFrames, completion_popup_opens_while_typing_and_tab_accepts) {
    text = "value ";
    focus();
    editor.refresh_words(text);
    editor.pending_selection = std::pair<std::size_t, std::size_t>{6, 6};
    frame();
    harness.text("v");
    run();
    ASSERT_TRUE(editor.suggest.open);
    EXPECT_EQ(editor.suggest.items, (std::vector<std::string>{"value"}));
    harness.key_tap(Key::Tab);
    run();
    EXPECT_EQ(text, "value value");
    EXPECT_FALSE(editor.suggest.open);
    EXPECT_EQ(editor.cursor, 11u);
}

TEST_F(TextEditorFrames, ctrl_f_takes_the_selection_as_query_and_ctrl_g_jumps) {
    text = "foo bar foo";
    focus();
    editor.pending_selection = std::pair<std::size_t, std::size_t>{3, 0};
    frame();
    harness.key_tap(Key::F, ctrl);
    run();
    EXPECT_TRUE(editor.search.open);
    EXPECT_FALSE(editor.search.replace_mode);
    EXPECT_EQ(editor.search.query, "foo");
    editor.search.open = false;
    editor.search.last_query = "foo";
    editor.request_focus(harness.context());
    frame();
    harness.key_tap(Key::G, ctrl);
    run();
    EXPECT_EQ(editor.cursor, 8u);
    EXPECT_EQ(editor.anchor, 11u);
}

// What is typed right after Ctrl+F, however soon, goes into the find field, replacing the query
// the bar had; the text is never touched.
TEST_F(TextEditorFrames, typing_right_after_ctrl_f_goes_into_the_find_field) {
    const std::string document = "long notes\nsecond line\n";
    text = document;
    editor.search.query = "old";
    for (const bool slow : {false, true}) {
        const std::string typed = slow ? "mno" : "nss";
        editor.search.open = false;
        focus();
        harness.key_tap(Key::F, ctrl);
        harness.key_up(Key::LeftCtrl);
        // A slow frame: the press and the letters after it arrive before the next frame.
        if (!slow) frame();
        harness.text(typed);
        harness.key_tap(Key::Enter);
        run();
        EXPECT_EQ(text, document) << typed;
        EXPECT_EQ(editor.search.query, typed);
        EXPECT_TRUE(editor.search.open);
    }
}

TEST_F(TextEditorFrames, popup_arrows_stop_at_the_ends_and_bare_arrows_close_it) {
    text = "alpha albert alto ";
    focus();
    editor.refresh_words(text);
    editor.pending_selection = std::pair<std::size_t, std::size_t>{18, 18};
    frame();
    harness.text("a");
    run();
    ASSERT_TRUE(editor.suggest.open);
    ASSERT_EQ(editor.suggest.items.size(), 3u);
    harness.key_tap(Key::ArrowDown, Modifiers{.shift = true});
    run();
    harness.key_tap(Key::ArrowDown, Modifiers{.shift = true});
    run();
    harness.key_tap(Key::ArrowDown, Modifiers{.shift = true});
    run();
    EXPECT_TRUE(editor.suggest.open);
    EXPECT_EQ(editor.suggest.selected, 2u);
    EXPECT_EQ(editor.cursor, 19u); // the text area never saw the arrows
    harness.key_tap(Key::ArrowDown);
    run();
    EXPECT_FALSE(editor.suggest.open);
    EXPECT_TRUE(editor.suggest.dismissed);
    harness.text("l");
    run();
    EXPECT_TRUE(editor.suggest.open); // the next typed character reopens it
    EXPECT_FALSE(editor.suggest.dismissed);
    harness.key_tap(Key::Escape);
    run();
    EXPECT_FALSE(editor.suggest.open);
}

TEST_F(TextEditorFrames, enter_accepts_only_while_the_popup_is_active) {
    text = "\t  value\n";
    focus();
    editor.refresh_words(text);
    editor.pending_selection = std::pair<std::size_t, std::size_t>{10, 10};
    frame();
    harness.key_tap(Key::Enter);
    run();
    EXPECT_EQ(text, "\t  value\n\n");
    editor.pending_selection = std::pair<std::size_t, std::size_t>{7, 7};
    frame();
    harness.key_tap(Key::Enter);
    run();
    EXPECT_EQ(text, "\t  valu\n\t  e\n\n"); // the line break keeps the tab and two spaces
}

TEST_F(TextEditorFrames, pending_selection_wins_over_a_key_result_of_the_same_frame) {
    text = "foo foo";
    editor.search.last_query = "foo";
    focus();
    harness.key_tap(Key::G, ctrl);
    editor.pending_selection = std::pair<std::size_t, std::size_t>{1, 1};
    frame();
    EXPECT_EQ(editor.cursor, 1u);
    EXPECT_FALSE(editor.pending_selection);
    run();
    EXPECT_EQ(editor.cursor, 1u);
    EXPECT_EQ(editor.anchor, 1u);
    harness.key_tap(Key::G, ctrl);
    run();
    EXPECT_EQ(editor.cursor, 4u); // the next jump starts from the applied selection
}

TEST_F(TextEditorFrames, escape_closes_the_bar_from_the_text_area_and_from_its_field) {
    text = "x";
    for (const bool from_text : {true, false}) {
        focus();
        editor.open_find(false);
        if (!from_text) run(); // the find field has the keyboard
        harness.key_tap(Key::Escape);
        frame();
        EXPECT_FALSE(editor.search.open) << (from_text ? "from the text" : "from the field");
    }
}

TEST_F(TextEditorFrames, dragging_selects_by_character) {
    text = "abcdef";
    editor.rows = 1;
    frame();
    const float advance = ImGui::GetFont()->GetCharAdvance('a');
    harness.pointer_move({2 + advance * 1 + 1, 5});
    harness.button_down();
    run();
    harness.pointer_move({2 + advance * 4 + 1, 5});
    run();
    harness.button_up();
    run();
    EXPECT_EQ(editor.anchor, 1u);
    EXPECT_EQ(editor.cursor, 4u);
    harness.key_tap(Key::X, ctrl);
    run();
    EXPECT_EQ(text, "aef");
    harness.key_tap(Key::V, ctrl);
    run();
    EXPECT_EQ(text, "abcdef");
}

TEST_F(TextEditorFrames, a_click_places_the_caret_in_a_one_row_editor) {
    text = "abcdef";
    editor.rows = 1;
    frame();
    frame();
    const float advance = ImGui::GetFont()->GetCharAdvance('a');
    harness.click({2 + advance * 3 + 1, 5});
    run();
    EXPECT_TRUE(editor.has_focus(harness.context()));
    EXPECT_EQ(editor.cursor, 3u);
    harness.text("X");
    run();
    EXPECT_EQ(text, "abcXdef");
}

} // namespace

namespace {

TEST(LayoutJob, default_colour_fills_the_gaps_between_syntax_spans) {
    Harness harness;
    brennic_core::syntax::Syntax syntax;
    syntax.keywords = {"let"};
    harness.frame([&](gui::Ui& ui) {
        using brennic_core::widget::LayoutSection;
        using brennic_core::widget::class_color;
        const ImU32 normal = ImGui::GetColorU32(ImGuiCol_Text);
        const auto job = brennic_core::widget::layout_job(ui, "a let 42", syntax, 100);
        EXPECT_EQ(job.wrap_width, 100);
        EXPECT_EQ(job.sections, (std::vector<LayoutSection>{
                                    {0, 2, normal},
                                    {2, 5, class_color(brennic_core::syntax::Class::Keyword)},
                                    {5, 6, normal},
                                    {6, 8, class_color(brennic_core::syntax::Class::Number)}}));
        EXPECT_TRUE(brennic_core::widget::layout_job(ui, "", std::nullopt, 0).sections.empty());
        EXPECT_EQ(brennic_core::widget::layout_job(ui, "x", std::nullopt, 0).sections.size(), 1u);
    });
}

} // namespace

namespace {

// Random edits of a text made of pieces that open and close comments and strings, break lines and
// hold keywords, numbers and a two-byte letter.
struct RandomEdits {
    static constexpr const char* pieces[] = {"let ", "x1 ", "\n", "/*", "*/", "\"", "\\", "// c", "42",
                                             "\u00e9", "  ", "end", "\n\n", "", "word_one ", "word_two"};
    std::uint32_t seed = 12345;
    std::uint32_t next(std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    }
    std::string start() {
        std::string text;
        for (int i = 0; i < 40; ++i) text += pieces[next(std::size(pieces))];
        return text;
    }
    // Replaces a run of up to three whole characters (the text stays valid UTF-8) by one piece.
    void edit(std::string& text) {
        const std::size_t n = brennic_core::to_chars(text).size();
        const std::size_t a = next(static_cast<std::uint32_t>(n + 1));
        const std::size_t b = std::min(n, a + next(4));
        const std::size_t ba = brennic_core::completion::char_to_byte(text, a);
        const std::size_t bb = brennic_core::completion::char_to_byte(text, b);
        text.replace(ba, bb - ba, pieces[next(std::size(pieces))]);
    }
};

// An edit lays out again only the lines it touched and colours again only as far as it must; after
// any sequence of edits the cache must be exactly what laying out the whole text gives.
TEST(AreaLayout, edits_leave_the_same_cache_as_a_whole_layout) {
    using brennic_core::widget::AreaState;
    using brennic_core::widget::relayout;
    brennic_core::syntax::Syntax syntax;
    syntax.line_comment = "//";
    syntax.block_comment = brennic_core::syntax::Block{"/*", "*/", true};
    syntax.quote = U'"';
    syntax.escape = U'\\';
    syntax.keywords = {"let", "end"};
    const std::optional<brennic_core::syntax::Syntax> with_syntax = syntax;
    const brennic_core::text_area::Advance advance = [](char32_t c) { return c == U'\u00e9' ? 2.0f : 1.0f; };
    for (const float wrap : {0.0f, 7.0f}) {
        for (const auto& chosen : {with_syntax, std::optional<brennic_core::syntax::Syntax>{}}) {
            RandomEdits edits;
            AreaState edited;
            std::string text = edits.start();
            relayout(edited, text, chosen, {wrap, nullptr, 1, 0}, advance);
            for (int step = 0; step < 400; ++step) {
                edits.edit(text);
                relayout(edited, text, chosen, {wrap, nullptr, 1, 0}, advance);
                AreaState whole;
                relayout(whole, text, chosen, {wrap, nullptr, 1, 0}, advance);
                ASSERT_EQ(edited.text, text) << "step " << step;
                ASSERT_EQ(edited.chars().decoded(), whole.chars().decoded()) << "step " << step << " text " << text;
                ASSERT_EQ(edited.plain_rows, whole.plain_rows) << "step " << step << " text " << text;
                ASSERT_EQ(edited.rows.size(), whole.rows.size());
                for (std::size_t r = 0; r < whole.rows.size(); ++r) {
                    ASSERT_EQ(edited.rows[r].byte_start, whole.rows[r].byte_start) << "row " << r;
                    ASSERT_EQ(edited.rows[r].byte_end, whole.rows[r].byte_end) << "row " << r;
                    ASSERT_EQ(edited.rows[r].width, whole.rows[r].width) << "row " << r;
                }
                ASSERT_EQ(edited.spans, whole.spans) << "step " << step << " text " << text;
                ASSERT_EQ(edited.content_width, whole.content_width);
            }
        }
    }
}

// An ASCII text is laid out over its own bytes; the first other character decodes it, and the
// positions then agree with a layout of the whole new text.
TEST(AreaLayout, an_ascii_text_keeps_no_decoded_copy_until_an_edit_brings_another_character) {
    using brennic_core::widget::AreaState;
    using brennic_core::widget::relayout;
    const brennic_core::text_area::Advance advance = [](char32_t) { return 1.0f; };
    AreaState st;
    std::string text = "let a = 1;\nlet b = 2;\n";
    relayout(st, text, std::nullopt, {}, advance);
    EXPECT_TRUE(st.ascii);
    EXPECT_TRUE(st.decoded.empty());
    EXPECT_EQ(st.chars().size(), text.size());
    EXPECT_EQ(st.chars()[4], U'a');
    text.insert(15, "\u00e9\u00e9");
    relayout(st, text, std::nullopt, {}, advance);
    AreaState whole;
    relayout(whole, text, std::nullopt, {}, advance);
    EXPECT_FALSE(st.ascii);
    EXPECT_EQ(st.chars().decoded(), brennic_core::to_chars(text));
    EXPECT_EQ(st.plain_rows, whole.plain_rows);
    EXPECT_EQ(st.rows[1].byte_end, whole.rows[1].byte_end);
}

// The whole text is laid out again exactly when the view it was laid out under changes (the width,
// the font, the syntax, new glyphs in the atlas); an edit lays out its lines, and a second frame
// nothing at all.
TEST(AreaLayout, the_whole_text_is_laid_out_again_exactly_when_its_view_changes) {
    using brennic_core::widget::AreaState;
    using brennic_core::widget::AreaView;
    const brennic_core::text_area::Advance advance = [](char32_t) { return 1.0f; };
    AreaState st;
    std::string text = "one two three\nfour five\n";
    AreaView view{8, nullptr, 1, 1};
    brennic_core::widget::relayout(st, text, std::nullopt, view, advance);
    ASSERT_EQ(st.whole_layouts, 1u);
    const base_testing::Remade steps[] = {
        {"a second frame", [] {}, false},
        {"an edit", [&] { text.insert(3, " and"); }, false},
        {"another width", [&] { view.wrap_width = 5; }, true},
        {"another syntax", [&] { view.syntax_version = 2; }, true},
        {"new glyphs", [&] { view.glyph_version = 2; }, true},
        {"the same view again", [] {}, false},
    };
    base_testing::expect_remade(
        steps,
        [&] {
            brennic_core::widget::relayout(st, text, std::nullopt, view, advance);
            AreaState whole;
            brennic_core::widget::relayout(whole, text, std::nullopt, view, advance);
            EXPECT_EQ(st.plain_rows, whole.plain_rows);
        },
        [&] { return st.whole_layouts; });
}

// The words are recounted on the edited lines only; they must stay what counting the whole text gives.
TEST(CompletionWords, edits_leave_the_same_list_as_counting_the_whole_text) {
    RandomEdits edits;
    TextEditor editor;
    std::string text = edits.start();
    editor.refresh_words(text);
    for (int step = 0; step < 600; ++step) {
        edits.edit(text);
        editor.refresh_words(text);
        std::vector<std::string> whole;
        for (auto& w : brennic_core::completion::collect_words(text)) whole.push_back(std::move(w.word));
        ASSERT_EQ(editor.words, whole) << "step " << step << " text " << text;
    }
}

} // namespace

namespace {

// The editor with the system fonts, which shape what draws wrong a character at a time.
struct ShapedEditorFrames : ::testing::Test {
    Harness harness{gui::FontSource::System};
    TextEditor editor;
    std::string text;

    ShapedEditorFrames() { editor.id = 9; }
    void frame() {
        harness.frame([&](gui::Ui& ui) { (void)editor.show(ui, text); });
    }
    void tap(Key key, Modifiers modifiers = {}) {
        harness.key_tap(key, modifiers);
        for (int i = 0; i < 4; ++i) frame();
    }
    void open(std::string shown) {
        text = std::move(shown);
        editor.request_focus(harness.context());
        frame();
        frame();
    }
    // Whether the last frame drew the monospace font's fallback glyph (a box) anywhere.
    bool drew_fallback() {
        gui::Context& context = harness.context();
        context.make_current();
        const ImFontGlyph* fallback = context.font(gui::FontRole::Monospace)->FallbackGlyph;
        const ImDrawData* data = context.draw_data();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.uv.x == fallback->U0 && v.uv.y == fallback->V0) return true;
        return false;
    }
};

// In "ab سلام" the Arabic shows from its end on the left: Right from the line's end walks into it
// backwards, Left comes back out over the space.
TEST_F(ShapedEditorFrames, arrows_move_by_cluster_in_visual_order_through_right_to_left_text) {
    open("ab \u0633\u0644\u0627\u0645");
    tap(Key::End);
    ASSERT_EQ(editor.cursor, 7u);
    std::vector<std::size_t> walk;
    for (int i = 0; i < 4; ++i) {
        tap(Key::ArrowRight);
        walk.push_back(editor.cursor);
    }
    EXPECT_EQ(walk, (std::vector<std::size_t>{6, 5, 4, 3}));
    tap(Key::ArrowRight);
    EXPECT_EQ(editor.cursor, 3u) << "the Arabic's start is the line's right edge";
    for (std::size_t want : {4u, 5u, 6u, 7u, 2u}) {
        tap(Key::ArrowLeft);
        EXPECT_EQ(editor.cursor, want);
    }
    tap(Key::ArrowLeft, Modifiers{.shift = true});
    EXPECT_EQ(editor.cursor, 1u);
    EXPECT_EQ(editor.anchor, 2u);
}

// A line whose first strong letter is Arabic is a right-to-left paragraph: it starts at the right,
// ends at the area's right edge, its Latin word sits at its left end, and Left walks it from its
// start on to the next line; the Latin line under it stays on the left.
TEST_F(ShapedEditorFrames, a_line_starting_right_to_left_runs_and_aligns_from_the_right) {
    editor.rows = 2;
    editor.width = 400;
    open("\u0633\u0644\u0627\u0645 ab\nab");
    tap(Key::Home);
    ASSERT_EQ(editor.cursor, 0u);
    std::vector<std::size_t> walk;
    for (int i = 0; i < 8; ++i) {
        tap(Key::ArrowLeft);
        walk.push_back(editor.cursor);
    }
    EXPECT_EQ(walk, (std::vector<std::size_t>{1, 2, 3, 4, 7, 6, 5, 8}));
    // The glyphs of the first row end at the area's right edge, those of the second near its left.
    gui::Context& context = harness.context();
    context.make_current();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    float first_right = 0, second_right = 0;
    const float row_h = context.font(gui::FontRole::Monospace)->FontSize;
    const ImDrawData* data = context.draw_data();
    float top = 1e9f;
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.uv.x != white.x || v.uv.y != white.y) top = std::min(top, v.pos.y);
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.uv.x != white.x || v.uv.y != white.y)
                (v.pos.y < top + row_h ? first_right : second_right) =
                    std::max(v.pos.y < top + row_h ? first_right : second_right, v.pos.x);
    EXPECT_GT(first_right, 380.0f);
    EXPECT_LT(second_right, 100.0f);
}

TEST_F(ShapedEditorFrames, the_caret_backspace_and_delete_take_whole_emoji_sequences) {
    const std::string family = "\U0001F468\u200d\U0001F469\u200d\U0001F467"; // 5 characters
    open("x\U0001F1EB\U0001F1F7" + family + "\U0001F44D\U0001F3FD!");
    tap(Key::Home);
    tap(Key::ArrowRight);
    tap(Key::ArrowRight);
    EXPECT_EQ(editor.cursor, 3u) << "over the flag in one step";
    tap(Key::ArrowRight);
    EXPECT_EQ(editor.cursor, 8u) << "over the family in one step";
    tap(Key::Delete);
    EXPECT_EQ(text, "x\U0001F1EB\U0001F1F7" + family + "!") << "the thumb and its skin tone go together";
    tap(Key::Backspace);
    EXPECT_EQ(text, "x\U0001F1EB\U0001F1F7!");
    tap(Key::Backspace);
    EXPECT_EQ(text, "x!");
}

// A long line of joined, reordered and emoji text wraps by its clusters as drawn: no row starts
// inside a cluster (a flag, a family, a conjunct) and none draws past the area's right edge.
TEST_F(ShapedEditorFrames, a_wrapped_line_breaks_between_clusters_and_no_row_overflows) {
    const std::string family = "\U0001F468\u200d\U0001F469\u200d\U0001F467";
    std::string flags, families;
    for (int i = 0; i < 9; ++i) flags += "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA";
    for (int i = 0; i < 8; ++i) families += family;
    const std::string line = "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
                             "\u0647\u0630\u0627 \u0633\u0637\u0631 \u0637\u0648\u064a\u0644 "
                             "\u0928\u092e\u0938\u094d\u0924\u0947 \u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f " +
                             flags + " " + families + " \u05e9\u05dc\u05d5\u05dd 123 abc";
    editor.width = 150;
    gui::Rect area;
    text = line;
    for (int i = 0; i < 4; ++i)
        harness.frame([&](gui::Ui& ui) { area = editor.show(ui, text).response.rect; });
    const brennic_core::widget::AreaState& st =
        brennic_core::widget::area_state(harness.context(), editor.area_id());
    ASSERT_GE(st.rows.size(), 4u);
    const std::vector<std::uint32_t> clusters = fonts::grapheme_starts(line);
    for (std::size_t r = 0; r < st.rows.size(); ++r)
        EXPECT_TRUE(std::ranges::binary_search(clusters, st.rows[r].byte_start)) << "row " << r;
    const auto ink =
        gui::testing::drawn_text_extent(harness.context(), {area.min.x - 100, area.min.y - 20}, {area.max.x + 300, area.max.y + 20});
    ASSERT_TRUE(ink);
    EXPECT_LE(ink->second, area.max.x + 1);
}

// On a row wrapped inside a run of flags, End, Down and a click past the row's end leave the caret
// between two flags (every flag is two characters), never between a flag's letters.
TEST_F(ShapedEditorFrames, the_caret_stops_between_clusters_on_rows_wrapped_inside_a_word) {
    std::string flags;
    for (int i = 0; i < 30; ++i) flags += "\U0001F1EB\U0001F1F7";
    editor.width = 150;
    gui::Rect area;
    open(flags);
    harness.frame([&](gui::Ui& ui) { area = editor.show(ui, text).response.rect; });
    const auto& rows = brennic_core::widget::area_state(harness.context(), editor.area_id()).rows;
    ASSERT_GE(rows.size(), 3u);
    tap(Key::Home);
    tap(Key::End);
    EXPECT_EQ(editor.cursor % 2, 0u) << editor.cursor;
    EXPECT_LT(editor.cursor, rows[0].chars.end);
    tap(Key::ArrowDown);
    tap(Key::End);
    EXPECT_EQ(editor.cursor % 2, 0u) << editor.cursor;
    EXPECT_GE(editor.cursor, rows[1].chars.start);
    const float row_h = harness.context().font(gui::FontRole::Monospace)->FontSize;
    harness.click({area.max.x - 1, area.min.y + row_h * 0.5f});
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(editor.cursor % 2, 0u) << editor.cursor;
    EXPECT_LT(editor.cursor, rows[0].chars.end);
}

// A NUL and other controls show as their pictures, never the fallback box, and stay in the text.
TEST_F(ShapedEditorFrames, controls_show_as_pictures_and_the_text_keeps_their_bytes) {
    const std::string bytes("a\0b\x01\x7f", 5);
    open(bytes);
    frame();
    EXPECT_FALSE(drew_fallback());
    tap(Key::End);
    harness.text("z");
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(text, bytes + "z");
    open("a\xef\xbf\xbe"); // a non-character the fonts lack: the check sees the box
    frame();
    EXPECT_TRUE(drew_fallback());
}

} // namespace
