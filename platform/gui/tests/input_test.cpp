/*
 * Queues input between frames, either through the Harness helpers or as raw SDL events given to
 * the adapter, then runs frames and checks what widget code is told. Each h.frame() hands out only
 * part of a burst, so a test queues first, runs several frames and records answers inside the
 * callback. The same input is often checked twice, through ui.input() and through ImGui's own
 * queries, because the two views have to agree. Later tests cover consuming keys, SDL translation
 * and how Escape is shared between popups and widgets.
 */
#include "platform/gui/testing.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>

#include <string>
#include <utility>
#include <vector>

namespace {

using gui::Key;
using gui::Modifiers;
using gui::testing::Harness;

struct Seen {
    bool pressed = false;
    bool down = false;
    bool imgui_pressed = false;
    bool imgui_down = false;
};

// Call it inside a frame callback, as the answers hold for the current frame. ImGui is asked by
// SDL scancode, and with repeat off, so that a key held down is not reported as pressed again.
Seen look(gui::Ui& ui, Key key, int scancode) {
    return {ui.input().key_pressed(key), ui.input().key_down(key), ImGui::IsKeyPressed(scancode, false),
            ImGui::IsKeyDown(scancode)};
}

constexpr int scancode_s = 22; // SDL_SCANCODE_S

TEST(Trickling, TapWithinOneFrameIsSeenDownThenUp) {
    Harness h;
    h.key_tap(Key::S);
    std::vector<Seen> frames;
    // The tap queues a down and an up. The first frame shows the down, the second the up, and the
    // third shows that nothing lingers.
    for (int i = 0; i < 3; ++i)
        h.frame([&](gui::Ui& ui) { frames.push_back(look(ui, Key::S, scancode_s)); });
    EXPECT_TRUE(frames[0].pressed);
    EXPECT_TRUE(frames[0].imgui_pressed);
    EXPECT_TRUE(frames[0].imgui_down);
    EXPECT_FALSE(frames[1].pressed);
    EXPECT_FALSE(frames[1].imgui_down);
    EXPECT_FALSE(frames[2].imgui_down);
}

TEST(Trickling, ClickWithinOneFrameIsSeenByImGui) {
    Harness h;
    h.click({100, 100});
    std::vector<bool> clicked, released;
    for (int i = 0; i < 3; ++i)
        h.frame([&](gui::Ui&) {
            clicked.push_back(ImGui::IsMouseClicked(0));
            released.push_back(ImGui::IsMouseReleased(0));
        });
    EXPECT_EQ(clicked, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(released, (std::vector<bool>{false, true, false}));
}

TEST(Trickling, TextAfterAKeyChangeWaitsAFrame) {
    Harness h;
    h.key_down(Key::A);
    h.text("a");
    h.key_up(Key::A);
    std::vector<std::string> texts;
    // The first frame takes only the key down, the second the text, and the third the key up,
    // hence one "a" between two empty strings.
    for (int i = 0; i < 3; ++i)
        h.frame([&](gui::Ui& ui) { texts.push_back(ui.input().text()); });
    EXPECT_EQ(texts, (std::vector<std::string>{"", "a", ""}));
}

// Typing that arrives in one burst is handed out over several frames; the counts say when the last
// of what had arrived has been handed out, and not before.
TEST(Trickling, CountsTellWhenABurstOfTypingIsHandedOut) {
    Harness h;
    // Each key queues three events, down, text and up, so two keys make the six that received()
    // reports before any frame has run.
    for (auto [key, text] : {std::pair{Key::K, "K"}, std::pair{Key::E, "e"}}) {
        h.key_down(key);
        h.text(text);
        h.key_up(key);
    }
    const std::uint64_t burst = h.adapter().received();
    EXPECT_EQ(burst, 6u);
    EXPECT_EQ(h.adapter().fed(), 0u);
    std::string typed;
    std::vector<std::uint64_t> fed;
    // Five frames are enough for the burst. The sixth shows that the count then stays at 6.
    for (int i = 0; i < 6; ++i) {
        h.frame([&](gui::Ui& ui) { typed += ui.input().text(); });
        // Read after the frame, so it includes what that frame took. The step from 2 to 4 is the
        // release of K and the press of E sharing the third frame.
        fed.push_back(h.adapter().fed());
    }
    // Down K | K | up K, down E | e | up E | nothing.
    EXPECT_EQ(fed, (std::vector<std::uint64_t>{1, 2, 4, 5, 6, 6}));
    EXPECT_EQ(typed, "Ke");
}

// What came before a mark and what came after never share a frame, though they could otherwise.
TEST(Trickling, AMarkSplitsTheFramesAtIt) {
    Harness h;
    h.key_down(Key::A);
    h.key_up(Key::B);
    // The mark is the number of events received so far, here 2, so it can be compared directly
    // with fed().
    const std::uint64_t mark = h.adapter().mark();
    EXPECT_EQ(mark, 2u);
    h.key_down(Key::C);
    h.key_down(Key::D);
    std::vector<std::uint64_t> fed;
    for (int i = 0; i < 3; ++i) {
        h.frame([](gui::Ui&) {});
        fed.push_back(h.adapter().fed());
    }
    EXPECT_EQ(fed, (std::vector<std::uint64_t>{2, 4, 4}));
}

TEST(Consume, ConsumedKeyIsInvisibleToLaterReaders) {
    Harness h;
    Modifiers ctrl{.ctrl = true};
    h.key_down(Key::LeftCtrl, ctrl);
    // A frame with an empty callback still hands out queued events, so Ctrl is already down when S
    // arrives.
    h.frame({});
    h.key_down(Key::S, ctrl);
    // Each starts at the opposite of the expected value, so a callback that never ran would fail
    // the test.
    bool first = false, later_list = true, later_imgui = true;
    h.frame([&](gui::Ui& ui) {
        // This has to come before the reads below, because consuming hides the key only from those
        // who ask later.
        first = ui.input().consume_key(Key::S, ctrl);
        later_list = ui.input().key_pressed(Key::S) || ui.input().key_down(Key::S);
        later_imgui = ImGui::IsKeyPressed(scancode_s) || ImGui::IsKeyDown(scancode_s);
    });
    EXPECT_TRUE(first);
    EXPECT_FALSE(later_list);
    EXPECT_FALSE(later_imgui);
    // Still held: it stays hidden, and does not come back as a fresh press.
    Seen next;
    h.frame([&](gui::Ui& ui) { next = look(ui, Key::S, scancode_s); });
    EXPECT_FALSE(next.imgui_pressed);
    EXPECT_FALSE(next.imgui_down);
    // After its release a new press is seen again.
    h.key_up(Key::S, ctrl);
    // Hands out the release before the next press is queued, which ends the hiding.
    h.frame({});
    h.key_down(Key::S, ctrl);
    h.frame([&](gui::Ui& ui) { next = look(ui, Key::S, scancode_s); });
    EXPECT_TRUE(next.pressed);
    EXPECT_TRUE(next.imgui_pressed);
}

TEST(Consume, ModifierMatching) {
    struct Case {
        Modifiers held;
        Modifiers binding;
        gui::Match match;
        bool matches;
    };
    Modifiers none, ctrl{.ctrl = true}, ctrl_shift{.ctrl = true, .shift = true}, shift{.shift = true},
        ctrl_alt{.ctrl = true, .alt = true};
    // Logical lets an extra Shift pass, so Ctrl+Shift satisfies a Ctrl binding, but a missing
    // modifier or an extra Ctrl fails. Exact refuses the extra Shift as well.
    const Case cases[] = {
        {ctrl, ctrl, gui::Match::Logical, true},
        {ctrl_shift, ctrl, gui::Match::Logical, true},
        {ctrl, ctrl_shift, gui::Match::Logical, false},
        {none, ctrl, gui::Match::Logical, false},
        {ctrl, none, gui::Match::Logical, false},
        {shift, none, gui::Match::Logical, true},
        {ctrl_shift, ctrl, gui::Match::Exact, false},
        {ctrl_alt, ctrl_alt, gui::Match::Exact, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui::modifiers_match(c.held, c.binding, c.match), c.matches)
            << c.held.ctrl << c.held.shift << c.held.alt << " vs " << c.binding.ctrl << c.binding.shift << c.binding.alt;
}

TEST(Consume, OnlyMatchingPressesAreTaken) {
    Harness h;
    h.key_down(Key::S, {.ctrl = true, .shift = true});
    bool plain = true, shifted = false;
    h.frame([&](gui::Ui& ui) {
        // A refused consume leaves the press in place, so the next line still finds it.
        plain = ui.input().consume_key(Key::S, {.ctrl = true}, gui::Match::Exact);
        shifted = ui.input().key_pressed(Key::S, {.ctrl = true, .shift = true});
    });
    EXPECT_FALSE(plain);
    EXPECT_TRUE(shifted);
}

TEST(Input, PointerGoneMovesThePointerAway) {
    Harness h;
    h.pointer_move({10, 10});
    // Gives the pointer a real position first, so that its going away is a change.
    h.frame({});
    h.pointer_gone();
    bool valid = true;
    h.frame([&](gui::Ui&) { valid = ImGui::IsMousePosValid(); });
    EXPECT_FALSE(valid);
}

} // namespace

namespace {

// Fields not set here stay zero, including the key's state, so type alone tells a press from a
// release. Scancode and keycode are separate parameters so that a test can imitate a keyboard
// layout.
SDL_Event key_sdl(Uint32 type, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 mod, Uint8 repeat = 0) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = keycode;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat;
    return event;
}

TEST(Adapter, TranslatesSdlEvents) {
    Harness h;
    // A German layout: the key at the US "Y" position types "z".
    h.adapter().on_event(key_sdl(SDL_KEYDOWN, SDL_SCANCODE_Y, SDLK_z, KMOD_LCTRL));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "ü");
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // Only the precise value is set and the whole-step y stays 0, so the 1.5 expected below can
    // come only from here.
    wheel.wheel.preciseY = 1.5f;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    for (const SDL_Event& e : {text, wheel, leave, focus})
        h.adapter().on_event(e);

    std::vector<gui::Event> seen;
    // The five events do not all fit in one frame, since text waits for the frame after a key
    // change, so they are gathered over several.
    for (int i = 0; i < 4; ++i)
        h.frame([&](gui::Ui& ui) {
            for (const gui::Event& e : ui.input().events())
                seen.push_back(e);
        });
    // An assert rather than an expect, because the lines below index into the vector.
    ASSERT_EQ(seen.size(), 5u);
    const auto& key = std::get<gui::KeyEvent>(seen[0]);
    // The logical key follows the keycode, z, and the physical key follows the scancode, Y.
    EXPECT_EQ(key.logical, Key::Z);
    EXPECT_EQ(key.physical, Key::Y);
    EXPECT_TRUE(key.pressed);
    EXPECT_TRUE(key.modifiers.ctrl);
    EXPECT_FALSE(key.modifiers.shift);
    EXPECT_EQ(std::get<gui::TextEvent>(seen[1]).text, "ü");
    EXPECT_FLOAT_EQ(std::get<gui::ScrollEvent>(seen[2]).dy, 1.5f);
    EXPECT_TRUE(std::holds_alternative<gui::PointerGoneEvent>(seen[3]));
    EXPECT_FALSE(std::get<gui::FocusEvent>(seen[4]).focused);
}

TEST(Adapter, RepeatsCountAsPressesAndLosingFocusReleasesKeys) {
    Harness h;
    h.adapter().on_event(key_sdl(SDL_KEYDOWN, SDL_SCANCODE_DOWN, SDLK_DOWN, 0));
    h.frame({});
    // The same key down again with the repeat flag set and no key up in between.
    h.adapter().on_event(key_sdl(SDL_KEYDOWN, SDL_SCANCODE_DOWN, SDLK_DOWN, 0, 1));
    bool repeat_pressed = false, down = false;
    h.frame([&](gui::Ui& ui) {
        repeat_pressed = ui.input().key_pressed(Key::ArrowDown);
        down = ui.input().key_down(Key::ArrowDown);
    });
    EXPECT_TRUE(repeat_pressed);
    EXPECT_TRUE(down);
    // No key up is ever sent, so losing focus is all that can release the key.
    h.focus(false);
    // False only if both views have let go of the key.
    h.frame([&](gui::Ui& ui) { down = ui.input().key_down(Key::ArrowDown) || ImGui::IsKeyDown(SDL_SCANCODE_DOWN); });
    EXPECT_FALSE(down);
}

} // namespace

namespace {

// A menu popup and a modal window, each opened once; what is open, and whether Escape reached the
// frame's widgets, frame by frame.
struct Popups {
    // Tests set a request flag, call frame() and then read the results, which describe the latest
    // frame only.
    Harness h;
    bool open_menu = false, open_modal = false;
    bool menu_shown = false, modal_shown = false, escape_seen = false;

    void frame() {
        h.frame([&](gui::Ui& ui) {
            // The exchange clears the request, so OpenPopup runs in one frame only and a closed
            // popup is not opened again by the next.
            if (std::exchange(open_menu, false)) ImGui::OpenPopup("menu");
            if (std::exchange(open_modal, false)) ImGui::OpenPopup("modal");
            menu_shown = ImGui::BeginPopup("menu");
            // ImGui wants EndPopup only when the matching Begin returned true.
            if (menu_shown) {
                ImGui::TextUnformatted("item");
                ImGui::EndPopup();
            }
            modal_shown = ImGui::BeginPopupModal("modal", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
            if (modal_shown) {
                ImGui::TextUnformatted("question");
                ImGui::EndPopup();
            }
            escape_seen = ui.input().key_pressed(Key::Escape);
        });
    }
};

} // namespace

TEST(Escape, ClosesAnOpenMenuAndGoesNoFurtherButLeavesAModalOpen) {
    Popups p;
    p.frame();
    // The tap's release is still queued after the one frame that follows. The frames that open the
    // next popup hand it out before Escape is tapped again.
    p.h.key_tap(Key::Escape);
    p.frame();
    EXPECT_TRUE(p.escape_seen) << "with nothing open, Escape is the widgets'";

    p.open_menu = true;
    p.frame();
    // The request is already cleared here, so this frame shows the menu staying open by itself.
    p.frame();
    // Without this, the check that Escape closed the menu would also pass for a menu that never
    // opened.
    ASSERT_TRUE(p.menu_shown);
    p.h.key_tap(Key::Escape);
    p.frame();
    EXPECT_FALSE(p.menu_shown);
    EXPECT_FALSE(p.escape_seen);

    p.open_modal = true;
    p.frame();
    p.frame();
    ASSERT_TRUE(p.modal_shown);
    p.h.key_tap(Key::Escape);
    p.frame();
    EXPECT_TRUE(p.modal_shown);
    EXPECT_TRUE(p.escape_seen);
}
