#include "panels/confirm/confirm.h"
#include "panels/confirm/save.h"
#include "panels/accent.h"
#include "panels/panel.h"
#include "platform/tiles/ui.h"

#include "platform/gui/testing.h"
#include "platform/gui/typing.h"

#include <gtest/gtest.h>
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include <string>

namespace {

using gui::Key;
using gui::Modifiers;
using gui::PointerButton;
using gui::Rect;
using gui::testing::Harness;

TEST(CommandPressed, ModifierTable) {
    struct Case {
        std::string name;
        Modifiers held;
        bool plain, shifted;
    };
    const std::vector<Case> cases{
        {"Ctrl+S", {.ctrl = true}, true, false},
        {"Ctrl+Shift+S", {.ctrl = true, .shift = true}, false, true},
        {"Ctrl+Alt+S", {.ctrl = true, .alt = true}, false, false},
        {"Ctrl+Alt+Shift+S", {.ctrl = true, .shift = true, .alt = true}, false, false},
        {"S", {}, false, false},
        {"Shift+S", {.shift = true}, false, false},
    };
    for (const Case& c : cases) {
        Harness h;
        h.key_tap(Key::S, c.held);
        bool plain = false, shifted = false, still_there = false;
        h.frame([&](gui::Ui& ui) {
            plain = editor_panels::command_pressed(ui.input(), Key::S, false);
            shifted = editor_panels::command_pressed(ui.input(), Key::S, true);
            still_there = ui.input().key_pressed(Key::S);
        });
        EXPECT_EQ(plain, c.plain) << c.name;
        EXPECT_EQ(shifted, c.shifted) << c.name;
        EXPECT_TRUE(still_there) << c.name << ": the press must not be consumed";
    }
}

// Two panes side by side, the right one holding a nested pane in its lower half.
struct ActiveFixture {
    Harness h;
    bool left = false, right = false, nested = false;

    // The regions exist from the first frame on; the pointer finds them from the second.
    ActiveFixture() { frame(); }

    void frame() {
        h.frame([&](gui::Ui& root) {
            root.child("left", Rect{{0, 0}, {400, 600}}, [&](gui::Ui& ui) { left = editor_panels::is_active(ui); });
            root.child("right", Rect{{400, 0}, {800, 600}}, [&](gui::Ui& ui) {
                right = editor_panels::is_active(ui);
                ui.child("nested", Rect{{400, 300}, {800, 600}},
                         [&](gui::Ui& inner) { nested = editor_panels::is_active(inner); });
            });
        });
    }
    void at(ImVec2 p) {
        h.pointer_move(p);
        frame();
    }
};

TEST(IsActive, FollowsThePointerUntilTheFirstPress) {
    ActiveFixture f;
    f.at({100, 100});
    EXPECT_TRUE(f.left);
    EXPECT_FALSE(f.right);
    f.at({500, 100});
    EXPECT_FALSE(f.left);
    EXPECT_TRUE(f.right);
}

TEST(IsActive, AnyButtonPressKeepsTheRegionActive) {
    for (PointerButton button : {PointerButton::Primary, PointerButton::Secondary, PointerButton::Middle}) {
        ActiveFixture f;
        f.h.click({500, 100}, button);
        f.frame();
        f.frame();
        f.at({100, 100}); // moving away does not move the highlight any more
        EXPECT_FALSE(f.left) << int(button);
        EXPECT_TRUE(f.right) << int(button);
    }
}

TEST(IsActive, NestedPaneWinsOverTheOneAroundIt) {
    ActiveFixture f;
    f.h.click({500, 400});
    f.frame();
    f.frame();
    f.frame();
    EXPECT_TRUE(f.nested);
    EXPECT_FALSE(f.right);
    EXPECT_FALSE(f.left);
}

TEST(IsActive, PressOnAWindowAboveDoesNotActivateTheRegionBelow) {
    ActiveFixture f;
    f.h.click({500, 100});
    f.frame();
    f.frame();
    auto frame = [&] {
        f.h.frame([&](gui::Ui& root) {
            root.child("left", Rect{{0, 0}, {400, 600}},
                       [&](gui::Ui& ui) { f.left = editor_panels::is_active(ui); });
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({200, 200});
            ImGui::Begin("popup above", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::End();
        });
    };
    frame();
    f.h.click({50, 50});
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(f.left);
    f.h.click({300, 300}); // beside the window: the region takes it
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(f.left);
}

TEST(SidePanels, SameNameInTwoRegionsKeepsTwoWidths) {
    Harness h;
    Rect first_rest, second_rest;
    auto frame = [&] {
        h.frame([&](gui::Ui& root) {
            root.child("one", Rect{{0, 0}, {400, 600}}, [&](gui::Ui& ui) {
                first_rest = editor_panels::left(ui, "library").show([](gui::Ui&) {});
            });
            root.child("two", Rect{{400, 0}, {800, 600}}, [&](gui::Ui& ui) {
                second_rest = editor_panels::left(ui, "library").default_width(240).show([](gui::Ui&) {});
            });
        });
    };
    frame();
    EXPECT_EQ(first_rest.min.x, 200.0f);
    EXPECT_EQ(second_rest.min.x, 640.0f);
    // Drag the first panel's edge 50 to the right.
    h.pointer_move({200, 300});
    frame();
    h.button_down();
    frame();
    for (float x : {210.0f, 230.0f, 250.0f}) {
        h.pointer_move({x, 300});
        frame();
    }
    h.button_up();
    frame();
    frame();
    EXPECT_EQ(first_rest.min.x, 250.0f);
    EXPECT_EQ(second_rest.min.x, 640.0f);
}

TEST(SidePanels, WidthRangeAndDefaultsWiden) {
    Harness h;
    Rect rest, top_rest;
    h.frame([&](gui::Ui& ui) {
        rest = editor_panels::right(ui, "inspector").default_width(190).width_range(160, 240).show([](gui::Ui&) {});
        top_rest = editor_panels::top(ui, "toolbar").within(rest).show([](gui::Ui&) {});
    });
    EXPECT_EQ(rest.max.x, 800.0f - 190.0f);
    EXPECT_GE(top_rest.min.y, 20.0f); // a top panel is at least 20 high
    Rect wide;
    h.frame([&](gui::Ui& ui) {
        wide = editor_panels::left(ui, "layers").width_range(96, 300).default_width(400).show([](gui::Ui&) {});
    });
    EXPECT_EQ(wide.min.x, 400.0f);
}

TEST(SidePanels, TopAndBottomFitTheirContent) {
    Harness h;
    Rect below_top, above_bottom;
    float content = 0.0f;
    for (int i = 0; i < 3; ++i)
        h.frame([&](gui::Ui& ui) {
            below_top = editor_panels::top(ui, "toolbar").show([&](gui::Ui& t) {
                const float start = ImGui::GetCursorScreenPos().y;
                for (int line = 0; line < 4; ++line) t.label("line");
                content = ImGui::GetCursorScreenPos().y - start;
            });
            above_bottom = editor_panels::bottom(ui, "transport").within(below_top).show([](gui::Ui& b) {
                b.label("one line");
            });
        });
    // The toolbar grew to its four lines; the transport stays at its minimum height or a little above.
    EXPECT_GE(below_top.min.y, content);
    EXPECT_LT(below_top.min.y, content + 20.0f);
    EXPECT_GE(600.0f - above_bottom.max.y, 20.0f);
    EXPECT_LT(600.0f - above_bottom.max.y, below_top.min.y);
}

using editor_panels::confirm::ConflictChoice;
using editor_panels::confirm::UnsavedChoice;

// The question is up a frame before the key: a key typed before it opened is not an answer.
TEST(ConfirmUnsaved, KeyAnswers) {
    struct Case {
        std::string name;
        Key key;
        Modifiers held;
        std::optional<UnsavedChoice> answer;
    };
    const std::vector<Case> cases{
        {"S", Key::S, {}, UnsavedChoice::Save},
        {"D", Key::D, {}, UnsavedChoice::Discard},
        {"Escape", Key::Escape, {}, UnsavedChoice::Cancel},
        {"Shift+Escape", Key::Escape, {.shift = true}, UnsavedChoice::Cancel},
        {"Ctrl+S belongs to the tool", Key::S, {.ctrl = true}, std::nullopt},
        {"Shift+D", Key::D, {.shift = true}, std::nullopt},
        {"another key", Key::X, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        Harness h;
        std::optional<UnsavedChoice> answer;
        auto ask = [&] {
            h.frame([&](gui::Ui& ui) { answer = editor_panels::confirm::confirm_unsaved(ui.context(), "Close?"); });
        };
        ask();
        h.key_tap(c.key, c.held);
        ask();
        EXPECT_EQ(answer, c.answer) << c.name;
    }
}

TEST(ResolveConflict, KeyAnswers) {
    struct Case {
        std::string name;
        std::vector<Key> keys;
        Modifiers held;
        std::optional<ConflictChoice> answer;
    };
    const std::vector<Case> cases{
        {"R", {Key::R}, {}, ConflictChoice::Reload},
        {"O", {Key::O}, {}, ConflictChoice::Overwrite},
        {"O wins over R", {Key::R, Key::O}, {}, ConflictChoice::Overwrite},
        {"Escape does nothing", {Key::Escape}, {}, std::nullopt},
        {"Ctrl+R is not R", {Key::R}, {.ctrl = true}, std::nullopt},
    };
    for (const Case& c : cases) {
        Harness h;
        std::optional<ConflictChoice> answer;
        auto ask = [&] {
            h.frame([&](gui::Ui& ui) { answer = editor_panels::confirm::resolve_conflict(ui.context(), "notes.txt"); });
        };
        ask();
        for (Key k : c.keys) h.key_down(k, c.held);
        ask();
        EXPECT_EQ(answer, c.answer) << c.name;
    }
}

// A window with one text field, clicked into, and the conflict question once `asking` is set.
struct FieldUnderQuestion {
    Harness h;
    std::string text;
    bool asking = false;
    std::optional<ConflictChoice> answer;
    ImVec2 field{};

    FieldUnderQuestion() {
        frames(2);
        click_field();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            h.frame([&](gui::Ui& ui) {
                if (asking && !answer) answer = editor_panels::confirm::resolve_conflict(ui.context(), "notes.txt");
                ImGui::SetNextWindowPos({0, 0});
                ImGui::SetNextWindowSize({300, 120});
                ImGui::Begin("document", nullptr, ImGuiWindowFlags_NoMove);
                ImGui::InputText("##line", &text);
                field = ImGui::GetItemRectMin();
                ImGui::End();
            });
    }
    void click_field() {
        h.click({field.x + 4, field.y + 4});
        frames(2);
    }
};

// Keys typed on into a question right after it came up: a letter is still the typing's, but Escape
// cancels at once (it keeps everything as it was).
TEST(ConfirmUnsaved, EscapeCancelsWithoutWaitingForAPause) {
    const struct {
        Key key;
        std::optional<UnsavedChoice> answer;
    } cases[] = {{Key::S, std::nullopt}, {Key::D, std::nullopt}, {Key::Escape, UnsavedChoice::Cancel}};
    for (const auto& c : cases) {
        Harness h;
        std::optional<UnsavedChoice> answer;
        h.key_tap(Key::X);
        h.text("x");
        h.frame([](gui::Ui&) {});
        for (int i = 0; i < 4; ++i)
            h.frame([&](gui::Ui& ui) { answer = editor_panels::confirm::confirm_unsaved(ui.context(), "Close?"); });
        h.key_tap(c.key);
        for (int i = 0; i < 2 && !answer; ++i)
            h.frame([&](gui::Ui& ui) { answer = editor_panels::confirm::confirm_unsaved(ui.context(), "Close?"); });
        EXPECT_EQ(answer, c.answer) << static_cast<int>(c.key);
    }
}

// A question that opens while a text field types: what was typed before it goes into the field,
// then the question takes the keyboard and the focus; clicked back into, the field types again and
// the question's letters do nothing.
TEST(Questions, own_the_keyboard_from_text_fields_but_not_what_was_typed_before_they_opened) {
    FieldUnderQuestion f;
    auto& [h, text, asking, answer, field] = f;
    auto frames = [&](int n) { f.frames(n); };
    ASSERT_TRUE(gui::text_field_typing());

    // "or" was on its way when the file changed: it is the field's, not two answers.
    for (const char* c : {"o", "r"}) {
        h.key_tap(c[0] == 'o' ? Key::O : Key::R);
        h.text(c);
    }
    asking = true;
    frames(8);
    EXPECT_EQ(text, "or");
    EXPECT_FALSE(answer);
    EXPECT_FALSE(gui::text_field_typing()) << "the question took the focus from the field";

    // Back in the field, "o" is typed, not Overwrite (the click long enough after the first one
    // not to make a double click).
    frames(30);
    h.click({field.x + 4, field.y + 4});
    frames(2);
    h.key_tap(Key::O);
    h.text("o");
    frames(4);
    EXPECT_EQ(text, "oor");
    EXPECT_FALSE(answer);

    // A click on the question gives it the keyboard again; R right after a key is still typing,
    // R after a pause answers.
    ImGuiWindow* question = ImGui::FindWindowByName("File changed on disk");
    ASSERT_NE(question, nullptr);
    h.click({question->Pos.x + question->Size.x - 20, question->Pos.y + 8});
    frames(2);
    h.key_tap(Key::X);
    h.key_tap(Key::R);
    frames(4);
    EXPECT_FALSE(answer);
    frames(30);
    h.key_tap(Key::R);
    frames(3);
    EXPECT_EQ(answer, ConflictChoice::Reload);
    EXPECT_EQ(text, "oor");
}

// Typing that runs on into a question that came up between two keys: the first key the question
// sees is still the run's, not an answer; after a pause the same key answers.
TEST(Questions, a_run_of_typing_goes_on_past_the_frame_the_question_came_up_in) {
    FieldUnderQuestion f;
    auto& [h, text, asking, answer, field] = f;
    auto frames = [&](int n) { f.frames(n); };
    h.key_tap(Key::X);
    h.text("x");
    frames(1);
    asking = true;
    frames(6); // up, with the keyboard, and no key in these frames
    ASSERT_FALSE(gui::text_field_typing());
    h.key_tap(Key::O);
    frames(2);
    EXPECT_FALSE(answer) << "a key typed on answered the question";
    frames(30);
    h.key_tap(Key::O);
    frames(3);
    EXPECT_EQ(answer, ConflictChoice::Overwrite);
    EXPECT_EQ(text, "x");
}

TEST(ConfirmRemoval, KeyAnswers) {
    const struct {
        const char* name;
        Key key;
        gui::Modifiers modifiers;
        std::optional<bool> answer;
    } cases[] = {
        {"R removes", Key::R, {}, true},
        {"Escape keeps", Key::Escape, {}, false},
        {"Ctrl+R is no answer", Key::R, {.ctrl = true}, std::nullopt},
        {"another key is no answer", Key::D, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h;
        std::optional<bool> answer;
        auto ask = [&] {
            h.frame(
                [&](gui::Ui& ui) { answer = editor_panels::confirm::confirm_removal(ui.context(), "Remove?"); });
        };
        ask(); // up before the key: a key typed before it opened is not an answer
        h.key_down(c.key, c.modifiers);
        ask();
        EXPECT_EQ(answer, c.answer) << c.name;
    }
}

// Finds a window's button by clicking where ImGui placed it in the previous frame.
TEST(ConfirmUnsaved, ClickOnDiscardBeatsTheKeyOfTheSameFrame) {
    Harness h;
    ImVec2 discard{};
    h.frame([&](gui::Ui& ui) { (void)editor_panels::confirm::confirm_unsaved(ui.context(), "Close?"); });
    h.frame([&](gui::Ui& ui) {
        (void)editor_panels::confirm::confirm_unsaved(ui.context(), "Close?");
        ImGuiWindow* w = ImGui::FindWindowByName("Unsaved changes");
        ASSERT_NE(w, nullptr);
        // The buttons' row ends at the window's content edge; Discard is the last button.
        discard = {w->DC.CursorMaxPos.x - 10.0f, w->DC.CursorMaxPos.y - 10.0f};
    });
    h.pointer_move(discard);
    h.frame([&](gui::Ui& ui) { (void)editor_panels::confirm::confirm_unsaved(ui.context(), "Close?"); });
    h.button_down();
    h.frame([&](gui::Ui& ui) { (void)editor_panels::confirm::confirm_unsaved(ui.context(), "Close?"); });
    h.key_down(Key::S);
    h.button_up();
    std::optional<UnsavedChoice> answer;
    h.frame([&](gui::Ui& ui) { answer = editor_panels::confirm::confirm_unsaved(ui.context(), "Close?"); });
    EXPECT_EQ(answer, UnsavedChoice::Discard);
}

TEST(SaveIndicator, ButtonsAnswerWhetherModifiedOrNot) {
    for (bool modified : {false, true}) {
        Harness h;
        ImVec2 save{}, save_as{};
        h.frame([&](gui::Ui& ui) {
            (void)editor_panels::save::save_indicator(ui, modified);
            save_as = ImGui::GetItemRectMin();
        });
        save = {2.0f + ImGui::GetStyle().WindowPadding.x, save_as.y + 4.0f};
        std::optional<editor_panels::save::SaveAction> got;
        for (ImVec2 at : {save, ImVec2{save_as.x + 3.0f, save_as.y + 3.0f}}) {
            h.click(at);
            got.reset();
            for (int i = 0; i < 3 && !got; ++i)
                h.frame([&](gui::Ui& ui) { got = editor_panels::save::save_indicator(ui, modified); });
            ASSERT_TRUE(got.has_value()) << modified;
            EXPECT_EQ(*got, at.x == save.x ? editor_panels::save::SaveAction::Save
                                           : editor_panels::save::SaveAction::SaveAs);
        }
    }
}

} // namespace

namespace {

namespace accent = editor_panels::accent;

TEST(Dress, RestylesBothThemesWhicheverIsCurrent) {
    Harness h;
    h.context().set_theme(gui::Theme::Light);
    accent::dress(h.context(), 0.5f);
    for (gui::Theme theme : {gui::Theme::Dark, gui::Theme::Light}) {
        const ImGuiStyle& style = h.context().style(theme);
        EXPECT_EQ(style.FrameRounding, 6.0f);
        EXPECT_EQ(style.WindowRounding, 7.0f);
        EXPECT_EQ(style.ItemSpacing.x, 8.0f);
        // The panel fill is warm-toned: hue 0.08 means red above green above blue.
        const accent::Color fill = tiles::from_imgui(style.Colors[ImGuiCol_WindowBg]);
        EXPECT_GT(fill.r, fill.b);
    }
    // Dark text is brighter than the stock dark text; light text is left alone.
    ImGuiStyle stock_dark, stock_light;
    ImGui::StyleColorsDark(&stock_dark);
    ImGui::StyleColorsLight(&stock_light);
    EXPECT_GT(accent::to_hsv(tiles::from_imgui(h.context().style(gui::Theme::Dark).Colors[ImGuiCol_TextDisabled])).v,
              accent::to_hsv(tiles::from_imgui(stock_dark.Colors[ImGuiCol_TextDisabled])).v);
    EXPECT_EQ(tiles::from_imgui(h.context().style(gui::Theme::Light).Colors[ImGuiCol_Text]),
              tiles::from_imgui(stock_light.Colors[ImGuiCol_Text]));
    // Same vividness, same styles.
    const ImVec4 before = h.context().style(gui::Theme::Dark).Colors[ImGuiCol_Button];
    accent::dress(h.context(), 0.5f);
    const ImVec4 after = h.context().style(gui::Theme::Dark).Colors[ImGuiCol_Button];
    EXPECT_EQ(tiles::from_imgui(before), tiles::from_imgui(after));
}

TEST(Apply, RestylesTheRegionUntilTheScopeEnds) {
    Harness h;
    ImU32 inside = 0, after = 0, stock = 0;
    h.frame([&](gui::Ui& root) {
        stock = ImGui::GetColorU32(ImGuiCol_Button);
        root.child("pane", Rect{{0, 0}, {200, 200}}, [&](gui::Ui& ui) {
            {
                auto scope = accent::apply(ui, accent::Hue::Teal, accent::Base::Dark, 1.0f);
                inside = ImGui::GetColorU32(ImGuiCol_Header);
            }
            after = ImGui::GetColorU32(ImGuiCol_Button);
        });
    });
    EXPECT_NE(inside, tiles::to_imgui(accent::tinted(accent::Hue::Teal, accent::Base::Dark, 1.0f)));
    EXPECT_EQ(after, stock);
}

TEST(Apply, SelectedAndCurrentRowsKeepTheirTextReadable) {
    for (auto base : {accent::Base::Dark, accent::Base::Light}) {
        for (auto hue : {accent::Hue::Blue, accent::Hue::Violet, accent::Hue::Green, accent::Hue::Amber,
                         accent::Hue::Teal, accent::Hue::Neutral}) {
            Harness h;
            h.context().set_theme(base == accent::Base::Dark ? gui::Theme::Dark : gui::Theme::Light);
            std::vector<float> ratios;
            h.frame([&](gui::Ui& root) {
                root.child("pane", Rect{{0, 0}, {200, 200}}, [&](gui::Ui& ui) {
                    auto scope = accent::apply(ui, hue, base, 1.0f);
                    const auto text = tiles::from_imgui(ImGui::GetStyleColorVec4(ImGuiCol_Text));
                    for (ImGuiCol slot : {ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive})
                        ratios.push_back(
                            accent::contrast_ratio(tiles::from_imgui(ImGui::GetStyleColorVec4(slot)), text));
                });
            });
            for (float r : ratios)
                EXPECT_GE(r, 4.5f) << int(hue) << (base == accent::Base::Dark ? " dark" : " light");
        }
    }
}

} // namespace
