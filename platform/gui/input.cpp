/*
 * Answers questions about one batch of input events and lets a caller take a key press so that
 * later callers no longer find it. begin() installs the batch, the held keys and two borrowed
 * pointers, which the queries and consuming calls then work on. Consuming erases matching presses
 * and goes through hide(), which also ends the key's held state here and in ImGui. Presses are
 * matched by logical key, but hiding goes by scancode.
 */
#include "platform/gui/input.h"

#include <imgui.h>

#include <algorithm>

namespace gui {

namespace {

const KeyEvent* as_press(const Event& event) {
    const auto* key = std::get_if<KeyEvent>(&event);
    return key != nullptr && key->pressed ? key : nullptr;
}

} // namespace

bool Input::key_pressed(Key key, Modifiers binding, Match match) const {
    return std::ranges::any_of(events_, [&](const Event& event) {
        const KeyEvent* press = as_press(event);
        return press != nullptr && press->logical == key && modifiers_match(press->modifiers, binding, match);
    });
}

bool Input::key_pressed(Key key) const {
    return std::ranges::any_of(events_, [&](const Event& event) {
        const KeyEvent* press = as_press(event);
        return press != nullptr && press->logical == key;
    });
}

bool Input::key_down(Key key) const {
    return std::ranges::any_of(held_, [&](const KeyEvent& held) { return held.logical == key; });
}

// Searches events_ only, so a press in withheld_ does not count. A press and its repeat put the
// same scancode in the list twice, which hide() tolerates.
bool Input::consume_key(Key key, Modifiers binding, Match match) {
    std::vector<int> scancodes;
    std::erase_if(events_, [&](const Event& event) {
        const KeyEvent* press = as_press(event);
        if (press == nullptr || press->logical != key || !modifiers_match(press->modifiers, binding, match))
            return false;
        scancodes.push_back(press->scancode);
        return true;
    });
    for (int scancode : scancodes)
        hide(scancode);
    return !scancodes.empty();
}

// Compares by value and removes one event at most: a first press and its auto-repeat differ in
// `repeat`, so taking one leaves the other listed.
bool Input::consume(const KeyEvent& press) {
    const auto same = [&](const Event& event) {
        const KeyEvent* key = as_press(event);
        return key != nullptr && key->scancode == press.scancode && key->logical == press.logical &&
               key->repeat == press.repeat && key->modifiers == press.modifiers;
    };
    for (std::vector<Event>* list : {&events_, &withheld_}) {
        auto found = std::ranges::find_if(*list, same);
        if (found == list->end())
            continue;
        list->erase(found);
        hide(press.scancode);
        return true;
    }
    return false;
}

void Input::consume_scancode(int scancode) {
    const auto of_key = [&](const Event& event) {
        const KeyEvent* key = as_press(event);
        return key != nullptr && key->scancode == scancode;
    };
    std::erase_if(events_, of_key);
    std::erase_if(withheld_, of_key);
    // Runs even if no press matched, so a key held since an earlier batch is hidden too.
    hide(scancode);
}

void Input::hide(int scancode) {
    if (std::ranges::find(consumed_, scancode) == consumed_.end())
        consumed_.push_back(scancode);
    // The key's release stays in the list: a widget tracking holds still sees it end.
    std::erase_if(held_, [&](const KeyEvent& held) { return held.scancode == scancode; });
    if (io_ != nullptr && scancode > 0 && scancode < static_cast<int>(IM_ARRAYSIZE(io_->KeysDown))) {
        io_->KeysDown[scancode] = false;
        // ImGui counts a duration of 0 as just pressed, so up is -1. A previous duration left at
        // 0.2 would make ImGui report a release.
        io_->KeysDownDuration[scancode] = -1.0f;
        io_->KeysDownDurationPrev[scancode] = -1.0f;
    }
    if (suppressed_ != nullptr && std::ranges::find(*suppressed_, scancode) == suppressed_->end())
        suppressed_->push_back(scancode);
}

bool Input::has_text() const {
    return std::ranges::any_of(events_, [](const Event& event) { return std::holds_alternative<TextEvent>(event); });
}

std::string Input::text() const {
    std::string out;
    for (const Event& event : events_)
        if (const auto* text = std::get_if<TextEvent>(&event))
            out += text->text;
    return out;
}

// Leaves drop_ and screenshots_ alone, so they outlast a batch until taken or cleared. `io` and
// `suppressed` may be null, which skips their part of hide(); otherwise they must outlive their
// use here.
void Input::begin(std::vector<Event> events, Modifiers modifiers, std::vector<KeyEvent> held, ImGuiIO* io,
                  std::vector<int>* suppressed) {
    events_ = std::move(events);
    withheld_.clear();
    consumed_.clear();
    held_out_ = false;
    modifiers_ = modifiers;
    held_ = std::move(held);
    io_ = io;
    suppressed_ = suppressed;
}

std::vector<std::filesystem::path> Input::take_dropped_files() { return take_drop().paths; }

DroppedFiles Input::take_drop() {
    DroppedFiles out = std::move(drop_);
    // A moved-from value is unspecified; the reset makes a second call return an empty drop.
    drop_ = {};
    return out;
}

// Keeps io_ and suppressed_, so hide() still writes through them afterwards.
void Input::clear() {
    events_.clear();
    withheld_.clear();
    consumed_.clear();
    held_out_ = false;
    drop_ = {};
    screenshots_.clear();
    held_.clear();
    modifiers_ = {};
}

} // namespace gui
