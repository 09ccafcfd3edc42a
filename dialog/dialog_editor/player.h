// The preview's model of one section: box after box, line after line, typed out letter by letter
// and passing over event lines. It works on its own copy of the boxes; in-place edits go back to
// the document as a PlayerEdit. The typewriter counts UTF-8 bytes and always moves by whole characters.
#pragma once

#include "dialog/dialog_editor/document.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dialog_editor::player {

struct Step {
    struct Text {
        std::size_t row;
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Event {
        std::size_t depth;
        std::string text;
        friend bool operator==(const Event&, const Event&) = default;
    };
    std::variant<Text, Event> kind;
    friend bool operator==(const Step&, const Step&) = default;
};

struct PlayerBlock {
    std::vector<Step> steps;
    std::optional<std::string> speaker;
};

[[nodiscard]] PlayerBlock player_block(const document::Block& box);

struct PlayerEdit {
    struct Line {
        std::size_t box, row;
        std::string text;
        friend bool operator==(const Line&, const Line&) = default;
    };
    struct NewLine {
        std::size_t box, row;
        std::string text;
        friend bool operator==(const NewLine&, const NewLine&) = default;
    };
    struct Speaker {
        std::size_t box;
        std::string name;
        friend bool operator==(const Speaker&, const Speaker&) = default;
    };
    std::variant<Line, NewLine, Speaker> kind;
    friend bool operator==(const PlayerEdit&, const PlayerEdit&) = default;
};

// What an in-place edit is changing.
struct EditSelection {
    enum class Kind { None, Step, Speaker } kind = Kind::None;
    std::size_t step = 0;
};

class Player {
  public:
    std::optional<std::size_t> draft;
    EditSelection edit;
    std::vector<PlayerBlock> blocks;
    std::string you_name = "You";
    std::size_t block = 0;
    std::size_t step = 0;
    std::size_t shown = 0;
    float timer = 0;
    float seconds_per_letter = 0.03f;
    bool focus_editor = false;
    bool changed = true;
    bool paused = false;
    bool show_all = false;
    bool hidden = false;
    bool finished = true;

    void load(std::span<const document::Block> boxes);
    void update(float dt);
    // Whether `update` would still show letters as time passes (not paused, finished or shown whole).
    [[nodiscard]] bool typing() const;
    // 0: the line was completed, 1: moved on, 2: finished.
    int advance();
    bool back();
    void jump_block(bool forward);
    void advance_step();
    void reveal_line();
    void begin_draft();
    void discard_draft();
    [[nodiscard]] std::optional<PlayerEdit> edit_target() const;
    [[nodiscard]] std::vector<const Step*> steps_so_far() const;
    [[nodiscard]] std::vector<std::pair<std::size_t, std::string>> visible_rows() const;

    // The current step's text when it is a text step.
    [[nodiscard]] const Step::Text* current_text() const;

  private:
    [[nodiscard]] std::size_t current_length() const;
    [[nodiscard]] bool text_after_current() const;
    void settle();
    void enter(std::size_t box);
};

} // namespace dialog_editor::player
