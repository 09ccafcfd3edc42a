#include "text_tools/core/suggest.h"

#include "base/unicode.h"
#include "text_tools/core/completion.h"

#include <algorithm>

namespace brennic_core::widget::suggest {

void Suggest::refresh(const std::vector<std::string>& words, std::string_view prefix) {
    auto candidates = completion::matching_words(words, prefix);
    if (candidates.empty()) {
        open = false;
        return;
    }
    if (!open) selected = 0;
    selected = std::min(selected, candidates.size() - 1);
    // The word being typed is itself one of the text's words: highlighted, Tab would complete
    // nothing. The highlight goes to the first candidate that adds to it.
    if (candidates[selected] == prefix) {
        const auto longer = std::find_if(candidates.begin(), candidates.end(),
                                         [&](const std::string& word) { return word.size() > prefix.size(); });
        selected = static_cast<std::size_t>(longer - candidates.begin());
    }
    items = std::move(candidates);
    open = true;
}

std::optional<std::pair<std::size_t, std::size_t>> Suggest::accept(std::string& text, std::size_t cursor) {
    const auto [start, end] = completion::current_word(text, cursor);
    if (selected >= items.size()) return std::nullopt;
    const std::string word = items[selected];
    const std::size_t a = completion::char_to_byte(text, start);
    const std::size_t b = completion::char_to_byte(text, end);
    text.replace(a, b - a, word);
    open = false;
    const std::size_t p = start + base::char_count(word);
    return std::pair{p, p};
}

} // namespace brennic_core::widget::suggest
