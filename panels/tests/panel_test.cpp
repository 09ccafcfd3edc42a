#include "panels/confirm/confirm.h"
#include "panels/confirm/file_conflict.h"
#include "panels/confirm/question.h"
#include "panels/confirm/save.h"
#include "panels/accent.h"
#include "panels/panel.h"
#include "platform/tiles/ui.h"

#include "platform/gui/testing.h"
#include "platform/gui/typing.h"

#include <gtest/gtest.h>
#include "platform/gui/toolkit_internal.h"
#include "platform/gui/toolkit_stdlib.h"

#include <cstdio>
#include <filesystem>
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

// How the user reaches a question before its key: nothing (it only took the focus), Tab, a click
// in its window (off its buttons), or Alt held with the letter.
enum class Reach : std::uint8_t { Nothing, Tab, Click, Alt };

// One question window at the top left, asked every frame; `reach` then `key` (with `held`).
template <class Answer, class Ask> std::optional<Answer> answered(Reach reach, Key key, Modifiers held, Ask ask) {
    Harness h;
    std::optional<Answer> answer;
    auto frames = [&](int n) {
        for (int i = 0; i < n && !answer; ++i) h.frame([&](gui::Ui& ui) { answer = ask(ui.context()); });
    };
    frames(3);
    if (reach == Reach::Tab) h.key_tap(Key::Tab);
    if (reach == Reach::Click) {
        ImGuiWindow* w = nullptr;
        for (ImGuiWindow* window : GImGui->Windows)
            if (window->Active && window->Flags & ImGuiWindowFlags_NoFocusOnAppearing) w = window;
        if (!w) return std::nullopt;
        h.click({w->Pos.x + 6, w->Pos.y + w->Size.y * 0.5f}); // the window's left margin, no button
    }
    frames(2);
    if (reach == Reach::Alt) held.alt = true;
    h.key_tap(key, held);
    frames(2);
    return answer;
}

// Asked while no text field holds the keys, a letter answers at once; Alt with it always; Escape at once.
TEST(ConfirmUnsaved, KeyAnswers) {
    struct Case {
        std::string name;
        Reach reach;
        Key key;
        Modifiers held;
        std::optional<UnsavedChoice> answer;
    };
    const std::vector<Case> cases{
        {"S with no field typing", Reach::Nothing, Key::S, {}, UnsavedChoice::Save},
        {"D with no field typing", Reach::Nothing, Key::D, {}, UnsavedChoice::Discard},
        {"Tab then S", Reach::Tab, Key::S, {}, UnsavedChoice::Save},
        {"Tab then D", Reach::Tab, Key::D, {}, UnsavedChoice::Discard},
        {"a click in it then D", Reach::Click, Key::D, {}, UnsavedChoice::Discard},
        {"Alt+D", Reach::Alt, Key::D, {}, UnsavedChoice::Discard},
        {"Escape at once", Reach::Nothing, Key::Escape, {}, UnsavedChoice::Cancel},
        {"Shift+Escape", Reach::Nothing, Key::Escape, {.shift = true}, UnsavedChoice::Cancel},
        {"Ctrl+S belongs to the tool", Reach::Tab, Key::S, {.ctrl = true}, std::nullopt},
        {"Shift+D", Reach::Tab, Key::D, {.shift = true}, std::nullopt},
        {"Alt+Ctrl+D", Reach::Alt, Key::D, {.ctrl = true}, std::nullopt},
        {"another key", Reach::Tab, Key::X, {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answered<UnsavedChoice>(c.reach, c.key, c.held,
                                          [](gui::Context& cx) {
                                              return editor_panels::confirm::confirm_unsaved(cx, "Close?");
                                          }),
                  c.answer)
            << c.name;
}

TEST(ResolveConflict, KeyAnswers) {
    struct Case {
        std::string name;
        Reach reach;
        Key key;
        Modifiers held;
        std::optional<ConflictChoice> answer;
    };
    const std::vector<Case> cases{
        {"R before the keyboard moved there", Reach::Nothing, Key::R, {}, std::nullopt},
        {"O before the keyboard moved there", Reach::Nothing, Key::O, {}, std::nullopt},
        {"Tab then R", Reach::Tab, Key::R, {}, ConflictChoice::Reload},
        {"a click in it then O", Reach::Click, Key::O, {}, ConflictChoice::Overwrite},
        {"Alt+R", Reach::Alt, Key::R, {}, ConflictChoice::Reload},
        {"Alt+O", Reach::Alt, Key::O, {}, ConflictChoice::Overwrite},
        {"Escape does nothing", Reach::Tab, Key::Escape, {}, std::nullopt},
        {"Ctrl+R is not R", Reach::Tab, Key::R, {.ctrl = true}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answered<ConflictChoice>(c.reach, c.key, c.held,
                                           [](gui::Context& cx) {
                                               return editor_panels::confirm::resolve_conflict(cx, "notes.txt");
                                           }),
                  c.answer)
            << c.name;
}

// Asked from a pane, the question's title names the file and the tool, as every tool's does.
TEST(ConfirmConflict, TitleNamesTheFileAndTheTool) {
    Harness h;
    std::string title;
    h.frame([&](gui::Ui& ui) {
        editor_panels::confirm::PaneScope scope(ui.context(), gui::Rect{{0, 0}, {400, 300}}, "Song", 7);
        (void)editor_panels::confirm::resolve_conflict(ui.context(), "theme.track");
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("changed on disk") != std::string_view::npos) title = w->Name;
    });
    EXPECT_EQ(title.substr(0, title.find("###")), "theme.track in Song changed on disk");
}

TEST(ConfirmRemoval, KeyAnswers) {
    const struct {
        const char* name;
        Reach reach;
        Key key;
        gui::Modifiers modifiers;
        std::optional<bool> answer;
    } cases[] = {
        {"R before the keyboard moved there", Reach::Nothing, Key::R, {}, std::nullopt},
        {"Tab then R removes", Reach::Tab, Key::R, {}, true},
        {"Alt+R removes", Reach::Alt, Key::R, {}, true},
        {"Escape keeps", Reach::Nothing, Key::Escape, {}, false},
        {"Ctrl+R is no answer", Reach::Tab, Key::R, {.ctrl = true}, std::nullopt},
        {"another key is no answer", Reach::Tab, Key::D, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answered<bool>(c.reach, c.key, c.modifiers,
                                 [](gui::Context& cx) { return editor_panels::confirm::confirm_removal(cx, "Remove?"); }),
                  c.answer)
            << c.name;
}

// Tab shows the focused button and moves it; Enter presses the focused one; Shift+Tab goes back.
TEST(ConfirmUnsaved, TabMovesTheFocusedButtonAndEnterPressesIt) {
    const struct {
        std::vector<std::pair<Key, Modifiers>> keys;
        std::optional<UnsavedChoice> answer;
    } cases[] = {
        {{{Key::Enter, {}}}, std::nullopt},
        {{{Key::Tab, {}}, {Key::Enter, {}}}, UnsavedChoice::Cancel},
        {{{Key::Tab, {}}, {Key::Tab, {}}, {Key::Enter, {}}}, UnsavedChoice::Save},
        {{{Key::Tab, {.shift = true}}, {Key::Enter, {}}}, UnsavedChoice::Discard},
        {{{Key::Tab, {}}, {Key::Tab, {}}, {Key::Tab, {}}, {Key::Tab, {}}, {Key::Enter, {}}}, UnsavedChoice::Cancel},
    };
    for (const auto& c : cases) {
        Harness h;
        std::optional<UnsavedChoice> answer;
        auto frames = [&](int n) {
            for (int i = 0; i < n && !answer; ++i)
                h.frame([&](gui::Ui& ui) { answer = editor_panels::confirm::confirm_unsaved(ui.context(), "Close?"); });
        };
        frames(3);
        for (const auto& [key, held] : c.keys) {
            h.key_tap(key, held);
            frames(2);
        }
        EXPECT_EQ(answer, c.answer) << c.keys.size();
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
        frames(4);
    }
    // How many of the question's buttons show their key with "Alt+" before it.
    std::size_t alt_keys_shown() {
        ImGuiWindow* question = ImGui::FindWindowByName("###File changed on disk");
        if (question == nullptr) return 0;
        const ImVec2 max{question->Pos.x + question->Size.x, question->Pos.y + question->Size.y};
        std::size_t pluses = 0;
        for (const std::u32string& row : gui::testing::drawn_rows(h.context(), U"+", question->Pos, max))
            pluses += row.size();
        return pluses;
    }
    // Each letter as a key and its text, handed out over the frames after it.
    void type(const char* letters) {
        for (const char* c = letters; *c; ++c) {
            h.key_tap(static_cast<Key>(static_cast<int>(Key::A) + (*c - 'a')));
            h.text(std::string_view(c, 1));
            frames(3);
        }
    }
};

// A question that opens while a text field types: what was typed before it goes into the field,
// then the question takes the focus from the field; its letters do nothing however long the pause
// (the user never moved the keyboard to it), nor do they from the field clicked back into. Tab, or
// a click in the question, then the letter answers.
TEST(Questions, take_the_focus_from_text_fields_but_no_letter_typed_answers_them) {
    FieldUnderQuestion f;
    auto& [h, text, asking, answer, field] = f;
    ASSERT_TRUE(gui::text_field_typing());

    // "or" was on its way when the file changed: it is the field's, not two answers.
    f.type("or");
    asking = true;
    f.frames(8);
    EXPECT_EQ(text, "or");
    EXPECT_FALSE(answer);
    EXPECT_FALSE(gui::text_field_typing()) << "the question took the focus from the field";
    EXPECT_EQ(f.alt_keys_shown(), 2u) << "the buttons show the keys that answer: Alt+R, Alt+O";

    // A long pause, then the question's letters: nothing answers.
    f.frames(150);
    f.type("ro");
    f.frames(150);
    f.type("or");
    EXPECT_FALSE(answer);

    // Back in the field, "o" is typed, not Overwrite, after any pause.
    f.click_field();
    f.type("o");
    f.frames(150);
    f.type("o");
    EXPECT_EQ(text, "ooor");
    EXPECT_FALSE(answer);
    // Tab in the field is the field's: it does not move the keyboard to the question.
    h.key_tap(Key::Tab);
    f.frames(3);
    f.type("r");
    EXPECT_FALSE(answer);
    const std::string typed = text;

    // A click on the question (off its buttons) gives it the keyboard: R answers.
    ImGuiWindow* question = ImGui::FindWindowByName("###File changed on disk");
    ASSERT_NE(question, nullptr);
    h.click({question->Pos.x + question->Size.x - 20, question->Pos.y + 8});
    f.frames(4);
    EXPECT_EQ(f.alt_keys_shown(), 0u) << "the letters alone answer now";
    f.type("r");
    EXPECT_EQ(answer, ConflictChoice::Reload);
    EXPECT_EQ(text, typed);
}

// Alt with an answer's letter answers while a field types, and the keystroke is the question's
// alone: its character, which comes after the press as a key typed does, reaches no field.
TEST(Questions, the_key_that_answers_goes_no_further) {
    FieldUnderQuestion f;
    auto& [h, text, asking, answer, field] = f;
    f.type("he");
    asking = true;
    f.frames(8);
    f.click_field();
    ASSERT_TRUE(gui::text_field_typing());
    gui::Modifiers alt;
    alt.alt = true;
    h.key_down(Key::LeftAlt, alt);
    f.frames(2);
    h.key_down(Key::O, alt);
    h.text("o");
    h.key_up(Key::O, alt);
    f.frames(4);
    h.key_up(Key::LeftAlt);
    f.frames(2);
    EXPECT_EQ(answer, ConflictChoice::Overwrite);
    EXPECT_EQ(text, "he") << "the answer's key went on to the field";
    // A letter typed after it is the field's as ever.
    h.key_tap(Key::End);
    f.frames(2);
    f.type("y");
    EXPECT_EQ(text, "hey");
}

// A click in the document away from any field takes the keyboard from the question; Tab brings it
// back, and the letter answers then.
TEST(Questions, tab_from_a_pane_brings_the_keyboard_back_to_the_question) {
    FieldUnderQuestion f;
    auto& [h, text, asking, answer, field] = f;
    asking = true;
    f.frames(8);
    h.click({20, 100}); // the document window, below its field
    f.frames(4);
    f.type("o");
    EXPECT_FALSE(answer);
    h.key_tap(Key::Tab);
    f.frames(3);
    f.type("o");
    EXPECT_EQ(answer, ConflictChoice::Overwrite);
    EXPECT_EQ(text, "");
}

// Asked while a pane is drawn, the question sits over that pane and names the file and the tool;
// two panes' questions are two windows.
TEST(Questions, sit_over_the_pane_they_are_asked_from_and_name_the_tool) {
    Harness h;
    h.set_display_size({1400, 900});
    const Rect dialog{{700, 400}, {1300, 850}}, text{{0, 0}, {600, 400}};
    for (int i = 0; i < 3; ++i)
        h.frame([&](gui::Ui& ui) {
            {
                const editor_panels::confirm::PaneScope here(ui.context(), dialog, "Dialog", 3);
                (void)editor_panels::confirm::resolve_conflict_about(ui.context(), "story/intro.pk");
            }
            const editor_panels::confirm::PaneScope here(ui.context(), text, "Text", 4);
            (void)editor_panels::confirm::confirm_unsaved(ui.context(), "Save changes before closing?");
        });
    ImGuiWindow* conflict = nullptr;
    ImGuiWindow* unsaved = nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active) continue;
        if (std::string_view(w->Name).starts_with("intro.pk in Dialog changed on disk###")) conflict = w;
        if (std::string_view(w->Name).starts_with("Unsaved changes in Text###")) unsaved = w;
    }
    ASSERT_NE(conflict, nullptr);
    ASSERT_NE(unsaved, nullptr);
    EXPECT_NEAR(conflict->Pos.x + conflict->Size.x * 0.5f, 1000.0f, 1.0f);
    EXPECT_NEAR(conflict->Pos.y, 440.0f, 1.0f);
    EXPECT_NEAR(unsaved->Pos.x + unsaved->Size.x * 0.5f, 300.0f, 1.0f);
    EXPECT_NEAR(unsaved->Pos.y + unsaved->Size.y * 0.5f, 200.0f, 1.0f);
}

// A change another tab of this window saved is named as that tab's, while the file is as it wrote
// it; written again by another program, it is that program's again.
TEST(Questions, name_the_tab_of_this_window_that_changed_the_file) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "panels_written_test";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "intro.pk";
    auto write = [&](const char* text) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
    };
    write("Ann: Hi.\n");
    Harness h;
    h.frame([&](gui::Ui& ui) { editor_panels::confirm::note_written(ui.context(), file, "Text"); });
    const auto text_of = [&](const char* tool, std::uint64_t key) {
        std::optional<editor_panels::confirm::Writer> writer;
        h.frame([&](gui::Ui& ui) {
            const editor_panels::confirm::PaneScope here(ui.context(), Rect{{0, 0}, {800, 600}}, tool, key);
            writer = editor_panels::confirm::written_here(ui.context(), file);
        });
        return writer;
    };
    const auto by_text = text_of("Dialog", 3);
    ASSERT_TRUE(by_text);
    EXPECT_EQ(by_text->tool, "Text");
    EXPECT_FALSE(by_text->same_tool);
    EXPECT_TRUE(text_of("Text", 7)->same_tool) << "another tab of the tool that wrote it";
    write("Ann: Hello there, a longer line.\n");
    EXPECT_FALSE(text_of("Dialog", 3)) << "another program's later change is named as the tab's";
    std::filesystem::remove_all(folder);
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

// A question that comes up under a still pointer takes no click aimed at what lay there; once the
// pointer moved, the click answers.
TEST(ConfirmUnsaved, AClickUnderAPointerThatNeverMovedIsNoAnswer) {
    Harness h;
    std::optional<UnsavedChoice> answer;
    ImVec2 discard{};
    auto ask = [&] {
        h.frame([&](gui::Ui& ui) {
            answer = editor_panels::confirm::confirm_unsaved(ui.context(), "Close?");
            if (ImGuiWindow* w = ImGui::FindWindowByName("Unsaved changes"))
                discard = {w->DC.CursorMaxPos.x - 10.0f, w->DC.CursorMaxPos.y - 10.0f};
        });
    };
    // Where Discard will be: the pointer rests there before the question comes up.
    ask();
    ask();
    const ImVec2 there = discard;
    Harness fresh;
    fresh.pointer_move(there);
    fresh.frame([](gui::Ui&) {});
    auto ask_fresh = [&] {
        fresh.frame([&](gui::Ui& ui) { answer = editor_panels::confirm::confirm_unsaved(ui.context(), "Close?"); });
    };
    ask_fresh();
    ask_fresh();
    fresh.button_down();
    ask_fresh();
    fresh.button_up();
    ask_fresh();
    EXPECT_FALSE(answer) << "a click under a pointer that never moved answered";
    fresh.pointer_move({there.x + 4, there.y});
    ask_fresh();
    fresh.button_down();
    ask_fresh();
    fresh.button_up();
    ask_fresh();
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
    // A removed file has no place for a plain save: the button where Save was is Save As.
    Harness h;
    h.frame([&](gui::Ui& ui) { (void)editor_panels::save::save_indicator(ui, true, true); });
    h.click({2.0f + ImGui::GetStyle().WindowPadding.x + 4.0f, ImGui::GetItemRectMin().y + 4.0f});
    std::optional<editor_panels::save::SaveAction> got;
    for (int i = 0; i < 3 && !got; ++i)
        h.frame([&](gui::Ui& ui) { got = editor_panels::save::save_indicator(ui, true, true); });
    EXPECT_EQ(got, editor_panels::save::SaveAction::SaveAs);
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
