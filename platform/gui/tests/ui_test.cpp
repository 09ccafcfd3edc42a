/*
 * Runs whole ImGui frames through a Harness and checks what the gui layer reports, remembers or
 * draws in them. Input given to the harness between frames is taken up by the frames that follow,
 * so tests draw once or more to settle layout and hover, act, then draw again before they assert.
 * Results leave a frame through variables the frame callback captures by reference. Placement,
 * order and clipping are read from ImGui's draw lists, either by noting the vertex count before a
 * widget draws or from the finished draw data.
 */
#include "base/unicode.h"
#include "platform/gui/testing.h"
#include "platform/gui/text_field.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using gui::Rect;
using gui::testing::Harness;

// Three frames add and a fourth only reads, so the totals are 3 × 1, 3 × 10 and three times "x".
// They come out right only if a new entry starts at zero or empty and is found again under the
// same id in the next frame.
TEST(Memory, SurvivesFramesAndIsDistinctPerId) {
    Harness h;
    for (int frame = 0; frame < 3; ++frame)
        h.frame([](gui::Ui& ui) {
            ui.memory<int>(ui.make_id("a")) += 1;
            ui.memory<int>(ui.make_id("b")) += 10;
            ui.memory<std::string>(ui.make_id("c")) += "x";
        });
    int a = 0, b = 0;
    std::string c;
    h.frame([&](gui::Ui& ui) {
        a = ui.memory<int>(ui.make_id("a"));
        b = ui.memory<int>(ui.make_id("b"));
        c = ui.memory<std::string>(ui.make_id("c"));
    });
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 30);
    EXPECT_EQ(c, "xxx");
}

TEST(Memory, AnotherTypeUnderTheSameIdStartsFresh) {
    Harness h;
    gui::Context& context = h.context();
    context.memory<int>(7) = 5;
    // This access has to come before the lookup below: asking for a string under id 7 is what
    // displaces the int 5, after which find_memory for int gives null.
    EXPECT_EQ(context.memory<std::string>(7), "");
    EXPECT_EQ(context.find_memory<int>(7), nullptr);
    // Move-only state is kept too.
    context.memory<std::unique_ptr<int>>(8) = std::make_unique<int>(4);
    ASSERT_NE(context.find_memory<std::unique_ptr<int>>(8), nullptr);
    // find_memory returns a pointer to the stored unique_ptr, so the first star reaches the
    // unique_ptr and the second the int it owns.
    EXPECT_EQ(**context.find_memory<std::unique_ptr<int>>(8), 4);
    context.forget(8);
    EXPECT_EQ(context.find_memory<std::unique_ptr<int>>(8), nullptr);
    // A second context has memory of its own.
    Harness other;
    // Two harnesses are alive at once here, so the entry for id 9 would be found through the first
    // context if memory were shared between them.
    other.context().memory<int>(9) = 1;
    EXPECT_EQ(context.find_memory<int>(9), nullptr);
}

// Inside a child the Ui and ImGui must hash a name from the same seed, or a widget identified
// through one could not be addressed through the other. A nested child gets an id that differs
// from its parent's.
TEST(Regions, ChildIdsFollowImGuisIdStack) {
    Harness h;
    ImGuiID expected = 0, imgui = 0, nested_parent = 0, nested = 0;
    h.frame([&](gui::Ui& root) {
        root.child("pane", Rect{{10, 10}, {200, 200}}, [&](gui::Ui& pane) {
            expected = pane.make_id("row");
            imgui = ImGui::GetID("row");
            nested_parent = pane.id();
            pane.child("inner", Rect{{20, 20}, {100, 100}}, [&](gui::Ui& inner) { nested = inner.id(); });
        });
    });
    EXPECT_EQ(expected, imgui);
    EXPECT_NE(nested, nested_parent);
    // Zero is ImGui's value for no item, so a region must not have it as its id.
    EXPECT_NE(nested, 0u);
}

TEST(Regions, ScopesHaveTheirOwnIdAndClip) {
    Harness h;
    ImGuiID expected = 0, imgui = 0;
    ImVec4 clip{};
    gui::Rect visible;
    h.frame([&](gui::Ui& root) {
        root.child("pane", Rect{{0, 0}, {100, 100}}, [&](gui::Ui& pane) {
            // The cell reaches x = 150 but the pane ends at 100, so what remains visible is x 50
            // to 100 and y 50 to 80.
            pane.scope("cell", Rect{{50, 50}, {150, 80}}, [&](gui::Ui& cell) {
                expected = cell.make_id("x");
                imgui = ImGui::GetID("x");
                visible = cell.clip_rect();
                // Painting comes before the read so that the last draw command is the one that
                // carries this rectangle, and its ClipRect is the one applied to it.
                cell.painter()->AddRectFilled({0, 0}, {200, 200}, IM_COL32_WHITE);
                clip = cell.painter()->CmdBuffer.back().ClipRect;
            });
        });
    });
    EXPECT_EQ(expected, imgui);
    EXPECT_EQ(visible, (Rect{{50, 50}, {100, 80}}));
    // ImGui stores a clip rectangle as two corners: x and y are the left and top, z and w the
    // right and bottom.
    EXPECT_EQ(clip.x, 50.0f);
    EXPECT_EQ(clip.z, 100.0f);
    EXPECT_EQ(clip.w, 80.0f);
}

TEST(Regions, PointerOverRespectsClipAndLayersAbove) {
    Harness h;
    Rect pane{{0, 0}, {300, 300}};
    // Draws one frame and reports two answers: whether the pointer is over the pane, and whether
    // it is over a part of the inner child that the pane's clip hides. The popup flag adds a
    // window over the pane's top left 100 by 100 pixels.
    auto draw = [&](bool popup, bool& over, bool& over_clipped) {
        h.frame([&](gui::Ui& root) {
            root.child("pane", pane, [&](gui::Ui& ui) {
                over = ui.is_pointer_over();
                ui.child("small", Rect{{0, 0}, {50, 400}}, [&](gui::Ui& inner) {
                    // The part below y = 300 lies outside the pane's visible area.
                    over_clipped = inner.is_pointer_over(Rect{{0, 300}, {50, 400}});
                });
            });
            if (popup) {
                ImGui::SetNextWindowPos({0, 0});
                ImGui::SetNextWindowSize({100, 100});
                ImGui::Begin("above", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::End();
            }
        });
    };
    // Both start at the opposite of one expected answer or at a neutral value, and clipped starts
    // true so that the false expected below has to come from the callback.
    bool over = false, clipped = true;
    // At (20, 320) the pointer lies inside the child's own rectangle, which runs to y = 400, but
    // below the pane, which ends at 300. The clip has to win.
    h.pointer_move({20, 320});
    draw(false, over, clipped);
    // Each state is drawn twice because ImGui chooses the hovered window at the start of a frame
    // from the windows of the frame before. A window that has just appeared or gone counts only
    // from the second frame.
    draw(false, over, clipped);
    EXPECT_FALSE(over);
    EXPECT_FALSE(clipped);
    h.pointer_move({20, 20});
    draw(false, over, clipped);
    draw(false, over, clipped);
    EXPECT_TRUE(over);
    draw(true, over, clipped);
    draw(true, over, clipped);
    EXPECT_FALSE(over) << "a window above the pointer hides the pane";
    // (200, 200) is still in the pane but outside the 100 by 100 window above it, so the pane is
    // hovered again although that window stays open.
    h.pointer_move({200, 200});
    draw(true, over, clipped);
    draw(true, over, clipped);
    EXPECT_TRUE(over);
}

// Holds one Response for each frame drawn, in order, so an index into responses is a frame number.
// The flags are passed as member pointers, which lets one helper check whichever flag a test
// names.
struct Recorded {
    std::vector<gui::Response> responses;
    bool any(bool gui::Response::*flag) const {
        for (const gui::Response& r : responses)
            if (r.*flag)
                return true;
        return false;
    }
    // A bool adds 0 or 1, so the result is the number of frames in which the flag was set.
    int count(bool gui::Response::*flag) const {
        int n = 0;
        for (const gui::Response& r : responses)
            n += r.*flag;
        return n;
    }
};

// Draws the same 100 by 100 area under the same id on every call, so a press or drag begun in one
// call goes on in the next. Tests change the input between calls: (100, 100) is the middle of the
// area, while (10, 10) and (300, 300) lie outside it.
Recorded run(Harness& h, gui::Sense sense, int frames) {
    Recorded recorded;
    for (int i = 0; i < frames; ++i)
        h.frame([&](gui::Ui& ui) {
            Rect area{{50, 50}, {150, 150}};
            recorded.responses.push_back(ui.interact(area, ui.make_id("area"), sense));
        });
    return recorded;
}

TEST(Interact, ClicksByButton) {
    struct Case {
        gui::PointerButton button;
        bool gui::Response::*flag;
    };
    const Case cases[] = {
        {gui::PointerButton::Primary, &gui::Response::clicked},
        {gui::PointerButton::Secondary, &gui::Response::secondary_clicked},
        {gui::PointerButton::Middle, &gui::Response::middle_clicked},
    };
    for (const Case& c : cases) {
        Harness h;
        h.pointer_move({100, 100});
        // The area is drawn with the pointer over it before the press, so that hover is settled
        // when the button goes down.
        run(h, gui::Sense::Click, 2);
        h.button_down(c.button);
        h.button_up(c.button);
        // Press and release were given with no frame between them; three frames leave time for
        // both to be taken up, and the click may be reported in only one of them.
        Recorded r = run(h, gui::Sense::Click, 3);
        EXPECT_EQ(r.count(c.flag), 1) << static_cast<int>(c.button);
        EXPECT_TRUE(r.responses[0].hovered);
        // The sum over all three flags is 1, so a button sets its own flag and neither of the
        // others.
        EXPECT_EQ(r.count(&gui::Response::clicked) + r.count(&gui::Response::secondary_clicked) +
                      r.count(&gui::Response::middle_clicked),
                  1);
    }
}

TEST(Interact, ClickOutsideOrReleasedElsewhereIsNoClick) {
    Harness h;
    h.pointer_move({10, 10});
    run(h, gui::Sense::Click, 1);
    h.button_down();
    h.button_up();
    EXPECT_FALSE(run(h, gui::Sense::Click, 3).any(&gui::Response::clicked));
    h.pointer_move({100, 100});
    // A frame is drawn after each step from here on, so that the press inside, the move out and
    // the release outside are seen as separate events in that order.
    run(h, gui::Sense::Click, 1);
    h.button_down();
    run(h, gui::Sense::Click, 1);
    h.pointer_move({300, 300});
    run(h, gui::Sense::Click, 1);
    h.button_up();
    EXPECT_FALSE(run(h, gui::Sense::Click, 2).any(&gui::Response::clicked));
}

TEST(Interact, DoubleClick) {
    Harness h;
    h.pointer_move({100, 100});
    run(h, gui::Sense::Click, 1);
    h.button_down();
    h.button_up();
    h.button_down();
    h.button_up();
    // Four button events are waiting at this point, and six frames leave room to take them up one
    // after another.
    Recorded r = run(h, gui::Sense::Click, 6);
    EXPECT_EQ(r.count(&gui::Response::double_clicked), 1);
    // The second click of the pair counts as a plain click too, so clicked is set twice and
    // double_clicked once.
    EXPECT_EQ(r.count(&gui::Response::clicked), 2);
}

TEST(Interact, DragStartsPastTheThresholdAndStopsOnRelease) {
    Harness h;
    h.pointer_move({100, 100});
    run(h, gui::Sense::ClickAndDrag, 1);
    h.button_down();
    // The button is held but the pointer has not moved, so holding alone must not count as a drag.
    Recorded before = run(h, gui::Sense::ClickAndDrag, 2);
    EXPECT_FALSE(before.any(&gui::Response::dragged));
    h.pointer_move({101, 100}); // within the threshold
    EXPECT_FALSE(run(h, gui::Sense::ClickAndDrag, 1).any(&gui::Response::drag_started));
    h.pointer_move({130, 110});
    Recorded moving = run(h, gui::Sense::ClickAndDrag, 2);
    EXPECT_TRUE(moving.responses[0].drag_started);
    EXPECT_TRUE(moving.responses[0].dragged);
    EXPECT_FALSE(moving.responses[1].drag_started);
    EXPECT_TRUE(moving.responses[1].dragged);
    // The pointer rests between these two frames, so a step per frame would be 0. The 30 expected
    // is 130 - 100, the whole way from the point of the press.
    EXPECT_FLOAT_EQ(moving.responses[1].drag_delta.x, 30.0f);
    h.pointer_move({400, 400}); // a drag goes on outside its area
    EXPECT_TRUE(run(h, gui::Sense::ClickAndDrag, 1).responses[0].dragged);
    h.button_up();
    Recorded after = run(h, gui::Sense::ClickAndDrag, 2);
    // The release is reported once, as the end of the drag; it is not also a click, and dragged is
    // already false in the frame that reports the stop.
    EXPECT_EQ(after.count(&gui::Response::drag_stopped), 1);
    EXPECT_FALSE(after.any(&gui::Response::clicked));
    EXPECT_FALSE(after.any(&gui::Response::dragged));
}

TEST(Interact, ClickSenseNeverDrags) {
    Harness h;
    h.pointer_move({100, 100});
    run(h, gui::Sense::Click, 1);
    h.button_down();
    run(h, gui::Sense::Click, 1);
    // Forty pixels each way is further than the move that starts a drag in the test above, so only
    // the sense keeps dragged false here.
    h.pointer_move({140, 140});
    EXPECT_FALSE(run(h, gui::Sense::Click, 2).any(&gui::Response::dragged));
}

TEST(PainterSlots, ReservedSlotsLieBetweenEarlierAndLaterPainting) {
    Harness h;
    std::vector<ImU32> order;
    // Each rectangle has a red value of its own, which serves as a label when the final order is
    // read back from the vertices.
    const ImU32 a = IM_COL32(1, 0, 0, 255), b = IM_COL32(2, 0, 0, 255), c = IM_COL32(3, 0, 0, 255),
                s1 = IM_COL32(4, 0, 0, 255), s2 = IM_COL32(5, 0, 0, 255);
    h.frame([&](gui::Ui& root) {
        root.child("pane", Rect{{0, 0}, {100, 100}}, [&](gui::Ui& ui) {
            ImDrawList* list = ui.painter();
            {
                // The slots object lives only in this inner block, and the draw list is read after
                // the block has ended and destroyed it.
                gui::PainterSlots slots(list);
                list->AddRectFilled({0, 0}, {10, 10}, a);
                gui::PainterSlots::Slot first = slots.reserve();
                list->AddRectFilled({0, 0}, {10, 10}, b);
                gui::PainterSlots::Slot second = slots.reserve();
                list->AddRectFilled({0, 0}, {10, 10}, c);
                // The slots are filled in the reverse of the order they were reserved in, and
                // after all other painting. Their place must therefore come from reserve, not from
                // the time of paint.
                slots.paint(second, [&](ImDrawList& l) { l.AddRectFilled({0, 0}, {10, 10}, s2); });
                slots.paint(first, [&](ImDrawList& l) { l.AddRectFilled({0, 0}, {10, 10}, s1); });
            }
            // Indices give the final order after the merge.
            for (const ImDrawIdx index : list->IdxBuffer) {
                ImU32 col = list->VtxBuffer[index].col;
                // A rectangle puts several indices of one colour in a row, so a colour is recorded
                // only when it differs from the last one. Five rectangles leave five entries.
                if (order.empty() || order.back() != col)
                    order.push_back(col);
            }
        });
    });
    EXPECT_EQ(order, (std::vector<ImU32>{a, s1, b, s2, c}));
}

TEST(Styles, TwoStylesAreKeptWholeAndSwapped) {
    Harness h;
    gui::Context& context = h.context();
    // Each style gets one change that the other lacks, red text in the dark one and a spacing of 3
    // in the light one, so a read tells which style is in use and whether the other's change
    // leaked in.
    context.style(gui::Theme::Dark).Colors[ImGuiCol_Text] = ImVec4(1, 0, 0, 1);
    context.style(gui::Theme::Light).ItemSpacing = ImVec2(3, 3);
    ImVec4 text{};
    ImVec2 spacing{};
    auto read = [&] {
        h.frame([&](gui::Ui&) {
            text = ImGui::GetStyle().Colors[ImGuiCol_Text];
            spacing = ImGui::GetStyle().ItemSpacing;
        });
    };
    read();
    EXPECT_EQ(text.y, 0.0f);
    // A green value of 0 fits the dark style's red text but also the light style's black, so it
    // takes the spacing to show that the context starts dark.
    EXPECT_NE(spacing.x, 3.0f);
    context.set_theme(gui::Theme::Light);
    read();
    EXPECT_EQ(text.x, 0.0f); // the light style's own black text
    EXPECT_EQ(spacing.x, 3.0f);
    context.set_theme(gui::Theme::Dark);
    // Going back must bring the red text again, which shows that the switch to light did not
    // overwrite the dark style's changes.
    read();
    EXPECT_EQ(text.x, 1.0f);
    EXPECT_EQ(text.y, 0.0f);
}

TEST(Clipboard, GoesThroughTheContext) {
    Harness h;
    std::string pasted;
    h.frame([&](gui::Ui&) {
        ImGui::SetClipboardText("copied 🎬");
        // The text has to come back byte for byte, pictograph included, whatever private-use
        // character stands for it when it is drawn.
        pasted = ImGui::GetClipboardText();
    });
    EXPECT_EQ(pasted, "copied 🎬");
}

} // namespace

namespace long_text {

using gui::testing::Harness;

// Whether every run of vertices that one base offset indexes stays within 16-bit indices: past that,
// ImGui 1.86 wraps the indices silently, or aborts when the run is the list's last.
bool indices_reach_their_vertices() {
    // ImGui gives null here until a frame has been rendered, and the loop condition tests for that
    // before the list count is read.
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
        const ImDrawList& list = *data->CmdLists[i];
        std::vector<unsigned> starts;
        // Neighbouring commands with the same VtxOffset share one run, so only a change of offset
        // is noted. Offsets 0, 0 and 60000 in a list of 90000 vertices give starts 0, 60000 and
        // 90000, thus runs of 60000 and 30000.
        for (const ImDrawCmd& command : list.CmdBuffer)
            if (starts.empty() || command.VtxOffset != starts.back()) starts.push_back(command.VtxOffset);
        // The end of the buffer closes the last run, which has no following offset to measure
        // against.
        starts.push_back(static_cast<unsigned>(list.VtxBuffer.Size));
        // A 16-bit index reaches 0 to 65535, so a run of exactly 65536 vertices still fits and one
        // more does not.
        for (std::size_t s = 1; s < starts.size(); ++s)
            if (starts[s] - starts[s - 1] > 65536u) return false;
    }
    return true;
}

// Adds up the vertices of every draw list in the last rendered frame, or gives 0 when there is no
// draw data.
std::size_t drawn_vertices() {
    std::size_t total = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) total += data->CmdLists[i]->VtxBuffer.Size;
    return total;
}

// Text a user's data can make: one endless line, many lines, and words that wrap. ImGui 1.86 indexes
// one text's vertices in 16 bits; a widget given any of these must draw or cut it, never abort.
TEST(LongText, every_widget_draws_a_hundred_thousand_characters) {
    std::string lines, words;
    while (lines.size() < 100000) lines += std::string(99, 'b') + "\n";
    while (words.size() < 100000) words += "word ";
    // The three texts fail in different ways: one line of 100000 characters with nowhere to break,
    // 1000 lines of 99 characters, and 20000 words that can wrap at blanks.
    for (const std::string& text : {std::string(100000, 'a'), lines, words}) {
        Harness h;
        // The input widgets take a string they can edit, so they get a copy and the text itself
        // stays as it was for the other widgets.
        std::string field = text;
        for (int frame = 0; frame < 2; ++frame) // the second with the popup open
            h.frame([&](gui::Ui& ui) {
                ui.label(text);
                ui.label_colored(IM_COL32(255, 0, 0, 255), text);
                ui.label_disabled(text);
                ui.label_wrapped(text);
                ImGui::PushTextWrapPos(300);
                gui::text_wrapped(text);
                ImGui::PopTextWrapPos();
                ui.button(text);
                ui.small_button(text);
                ui.selectable(text, true);
                bool on = true;
                ui.checkbox(text, on);
                ui.radio(text, true);
                ui.tooltip(text);
                ui.paint_text({0, 0}, IM_COL32_WHITE, text);
                gui::paint_text_wrapped(*ui.painter(), {0, 0}, IM_COL32_WHITE, text, 300.0f);
                // The unbroken text has neither blanks nor newlines, so it can exceed this height
                // only if it is broken inside the word.
                EXPECT_GT(gui::wrapped_text_size(text, 300.0f).y, 600.0f);
                gui::input_text("##field", field);
                gui::input_text_multiline("##area", field, {300, 200});
                ImGui::OpenPopup("menu");
                if (ImGui::BeginPopup("menu")) {
                    ui.menu_item(text, text);
                    // ImGui wants EndMenu and EndPopup only after a begin call that returned true,
                    // so both stand inside their conditions.
                    if (ui.begin_menu(text)) ImGui::EndMenu();
                    ImGui::EndPopup();
                }
                ui.note_centered(text);
            });
        EXPECT_TRUE(indices_reach_their_vertices());
        // What shows is drawn, not the whole text: a screen holds far fewer glyphs than these.
        EXPECT_LT(drawn_vertices(), std::size_t{400000});
    }
}

TEST(LongText, a_label_too_wide_for_its_region_ends_in_an_ellipsis) {
    Harness h;
    std::string shown;
    h.frame([&](gui::Ui&) { shown = gui::fit_width(std::string(5000, 'a'), 200.0f); });
    // The check must stop the test on failure, because the next line subtracts the ellipsis's
    // three UTF-8 bytes from the size and would wrap around on a shorter string.
    ASSERT_TRUE(shown.ends_with("\u2026"));
    EXPECT_EQ(shown.substr(0, shown.size() - 3), std::string(shown.size() - 3, 'a'));
    // The returned text is measured with its ellipsis included, so fit_width has to leave room for
    // that character within the 200 pixels.
    h.frame([&](gui::Ui&) { EXPECT_LE(ImGui::CalcTextSize(shown.c_str()).x, 200.0f); });
    h.frame([&](gui::Ui&) { EXPECT_EQ(gui::fit_width("short", 200.0f), "short"); });
    // Cut at a character, never inside one; a line beyond the longest drawn is cut by count.
    h.frame([&](gui::Ui&) { EXPECT_TRUE(base::is_valid_utf8(gui::fit_width(std::string(300, 'a') + "\u00e9\u00e9\u00e9", 200.0f))); });
    // The limit holds for each line by itself: ten characters too many are replaced by one
    // ellipsis, while the newline and the short line after it are kept.
    const std::string bounded = gui::bounded_text(std::string(gui::max_line_chars + 10, 'x') + "\nnext");
    EXPECT_EQ(bounded, std::string(gui::max_line_chars, 'x') + "\u2026\nnext");
}

} // namespace long_text

namespace long_text {

// Wrapped text takes the room ImGui's own wrapped text takes, so layouts stay where they were.
TEST(LongText, wrapped_text_is_laid_out_as_the_toolkits) {
    gui::testing::Harness h;
    // The cases cover no text at all, a single line, wrapping at blanks, a newline at the end, and
    // a long word without a blank to break at.
    for (const std::string text : {"", "one", "several words that wrap at the edge of a narrow column",
                                   "lines\nand more lines\n", "averyveryverylongwordthatcannotwrapatablank x"}) {
        ImVec2 ours, theirs;
        h.frame([&](gui::Ui&) {
            ImGui::PushTextWrapPos(120);
            gui::text_wrapped(text);
            // GetItemRectSize speaks of the last item only, so each size has to be read before the
            // next text is drawn.
            ours = ImGui::GetItemRectSize();
            ImGui::TextUnformatted(text.c_str());
            theirs = ImGui::GetItemRectSize();
            ImGui::PopTextWrapPos();
        });
        EXPECT_EQ(ours.x, theirs.x) << text;
        EXPECT_EQ(ours.y, theirs.y) << text;
    }
}

// A status kept in a space of its own: what follows stays put whether the status is empty, short or
// far longer than the space.
TEST(LongText, status_lines_keep_their_space_whatever_the_text) {
    gui::testing::Harness h;
    std::string words;
    for (int i = 0; i < 400; ++i) words += "word ";
    std::vector<float> next_rows;
    for (const std::string& text : {std::string(), std::string("Saved fire.particle"), words}) {
        h.frame([&](gui::Ui&) {
            const float top = ImGui::GetCursorScreenPos().y;
            gui::status_lines(text, 3);
            // The advance of the cursor is what moves the widgets below, so it is compared instead
            // of the size of the drawn text.
            next_rows.push_back(ImGui::GetCursorScreenPos().y - top);
        });
    }
    ASSERT_EQ(next_rows.size(), 3u);
    EXPECT_EQ(next_rows[0], next_rows[1]);
    EXPECT_EQ(next_rows[0], next_rows[2]);
    h.frame([&](gui::Ui&) {
        EXPECT_GE(next_rows[0], 3 * ImGui::GetTextLineHeight());
        // The space is at least three lines of text but less than four, which leaves room for the
        // spacing after the item and not for another line.
        EXPECT_LT(next_rows[0], 4 * ImGui::GetTextLineHeight());
    });
}

} // namespace long_text

namespace {

// A label, a status line, a fitted line and wrapped text that start right to left end at the right
// edge of their room, as a right-to-left paragraph does; the same widgets with a left-to-right
// text stay at the left, and so does a line of weak characters before a Latin word.
TEST(RightToLeft, LinesThatStartRightToLeftArePlacedFromTheRightOfTheirRoom) {
    gui::testing::Harness h;
    using Draw = std::function<void(gui::Ui&, const std::string&)>;
    const std::pair<const char*, Draw> widgets[] = {
        {"label", [](gui::Ui& ui, const std::string& t) { ui.label(t); }},
        {"label_colored", [](gui::Ui& ui, const std::string& t) { ui.label_colored(IM_COL32_WHITE, t); }},
        {"label_wrapped", [](gui::Ui& ui, const std::string& t) { ui.label_wrapped(t); }},
        {"status_lines", [](gui::Ui&, const std::string& t) { gui::status_lines(t, 2); }},
        {"fitted_line", [](gui::Ui&, const std::string& t) { gui::fitted_line(t); }},
    };
    // The flag says whether the line belongs at the right. The first strongly directional
    // character decides: digits and the colon in "12: " are passed over, so the Arabic or Latin
    // word after them sets the side.
    const std::pair<std::string, bool> texts[] = {
        {"\u0633\u0644\u0627\u0645 ab", true}, {"\u05e9\u05dc\u05d5\u05dd", true}, {"12: \u0633\u0644\u0627\u0645", true},
        {"abc \u0633\u0644\u0627\u0645", false}, {"12: ab", false},
    };
    for (const auto& [name, draw] : widgets)
        for (const auto& [text, right] : texts) {
            // The extents start inverted, so the first vertex sets both. If a widget draws
            // nothing, min_x stays above max_x and the assertion after the frame stops the test.
            float left = 0, room_right = 0, min_x = 1e9f, max_x = -1e9f;
            h.frame([&](gui::Ui& ui) {
                left = ImGui::GetCursorScreenPos().x;
                room_right = left + ImGui::GetContentRegionAvail().x;
                ImDrawList* list = ImGui::GetWindowDrawList();
                // Vertices are appended to the list, so those from this count onward belong to the
                // widget under test.
                const int before = list->VtxBuffer.Size;
                draw(ui, text);
                for (int i = before; i < list->VtxBuffer.Size; ++i) {
                    min_x = std::min(min_x, list->VtxBuffer[i].pos.x);
                    max_x = std::max(max_x, list->VtxBuffer[i].pos.x);
                }
            });
            ASSERT_LT(min_x, max_x) << name << " " << text;
            if (right) {
                // The left end must have moved as well, otherwise a line that merely filled its
                // room would pass for one placed at the right. The 3 pixels allowed below cover
                // the gap between a glyph and its edge.
                EXPECT_GT(min_x, left + 50) << name << " " << text;
                EXPECT_NEAR(max_x, room_right, 3.0f) << name << " " << text;
            } else {
                EXPECT_NEAR(min_x, left, 3.0f) << name << " " << text;
            }
        }
    // Beside another widget a label is no paragraph of its own: it follows the widget.
    float after = 0, min_x = 1e9f;
    h.frame([&](gui::Ui& ui) {
        ImGui::Button("x");
        ImGui::SameLine();
        // After SameLine the cursor stands where the label would begin if it were left to right,
        // and the label has to start there although its text is Arabic.
        after = ImGui::GetCursorScreenPos().x;
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int before = list->VtxBuffer.Size;
        ui.label("\u0633\u0644\u0627\u0645");
        for (int i = before; i < list->VtxBuffer.Size; ++i) min_x = std::min(min_x, list->VtxBuffer[i].pos.x);
    });
    EXPECT_NEAR(min_x, after, 3.0f);
}

// In a menu, an item that starts right to left ends where the menu's longest label ends, with or
// without a shortcut and a check mark, which stay drawn in their columns.
TEST(RightToLeft, AMenuItemThatStartsRightToLeftEndsAtTheMenusRightEdge) {
    struct Extent {
        float min_x = 1e9f, max_x = -1e9f;
        int shown = 0; // vertices that are not transparent
    };
    struct Case {
        const char* shortcut;
        bool selected;
    };
    for (const Case& c : {Case{"", false}, Case{"Ctrl+S", false}, Case{"", true}, Case{"Ctrl+S", true}}) {
        gui::testing::Harness h;
        Extent latin, arabic, bare;
        bool clicked = false;
        // The popup is opened in the first frame only, and later frames let its width settle to
        // the longest item. The extents are overwritten each time, so the last frame's are the
        // ones checked.
        for (int frame = 0; frame < 3; ++frame)
            h.frame([&](gui::Ui& ui) {
                if (frame == 0) ImGui::OpenPopup("menu");
                // This leaves only the current frame's callback, and it skips EndPopup, which must
                // not be called when BeginPopup returned false.
                if (!ImGui::BeginPopup("menu")) return;
                auto item = [&](const char* label, const char* shortcut, bool selected, Extent& extent) {
                    ImDrawList* list = ImGui::GetWindowDrawList();
                    const int before = list->VtxBuffer.Size;
                    // The call stands before the || on purpose: the other way round, an earlier
                    // click would short-circuit it and the item would not be drawn.
                    clicked = ui.menu_item(label, shortcut, selected) || clicked;
                    extent = {};
                    for (int i = before; i < list->VtxBuffer.Size; ++i) {
                        // Transparent vertices are skipped, since they would stretch the extent to
                        // places where nothing shows.
                        if ((list->VtxBuffer[i].col & IM_COL32_A_MASK) == 0) continue;
                        ++extent.shown;
                        extent.min_x = std::min(extent.min_x, list->VtxBuffer[i].pos.x);
                        extent.max_x = std::max(extent.max_x, list->VtxBuffer[i].pos.x);
                    }
                };
                item("a much longer item of latin words", c.shortcut, c.selected, latin);
                // ImGui hides whatever follows ## and uses it for the id alone, so the two Arabic
                // items show the same word yet stay distinct.
                item("\u0633\u0644\u0627\u0645##an id", c.shortcut, c.selected, arabic);
                item("\u0633\u0644\u0627\u0645##bare", "", false, bare);
                ImGui::EndPopup();
            });
        EXPECT_FALSE(clicked);
        EXPECT_GT(arabic.min_x, latin.min_x + 50) << c.shortcut << c.selected;
        EXPECT_NEAR(arabic.max_x, latin.max_x, 3.0f) << c.shortcut << c.selected;
        // The shortcut and the check mark show beside the label.
        if (*c.shortcut != 0 || c.selected) {
            // Both items show the same label, so additional opaque vertices can come only from the
            // shortcut or the check mark.
            EXPECT_GT(arabic.shown, bare.shown) << c.shortcut << c.selected;
        }
    }
}

} // namespace
