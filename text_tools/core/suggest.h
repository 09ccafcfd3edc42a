// The word completion popup's state: the candidates for the word at the caret, the highlighted
// one, and whether a key closed it this frame. `draw` lives with the widget's GUI code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gui {
class Ui;
}

namespace brennic_core::widget::suggest {

struct Suggest {
    std::vector<std::string> items;
    std::size_t selected = 0;
    bool open = false;
    bool dismissed = false;

    // Candidates for `prefix` from `words` (most frequent first); closes when none differs from it.
    // The highlight keeps its index, except that it never rests on the prefix itself: then it is on
    // the first candidate longer than the prefix.
    void refresh(const std::vector<std::string>& words, std::string_view prefix);
    // Replaces the word around the caret by the highlighted item; the collapsed selection after it.
    std::optional<std::pair<std::size_t, std::size_t>> accept(std::string& text, std::size_t cursor);
    // The popup at a screen position (x, y). Defined by the widget's GUI target.
    void draw(gui::Ui& ui, float x, float y, std::uint64_t id) const;
};

} // namespace brennic_core::widget::suggest
