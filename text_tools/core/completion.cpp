/*
 * Finds the word or prefix at a caret and draws completion candidates from the words of a text.
 * Callers give character positions, which char_to_byte turns into byte offsets where the UTF-8
 * itself is cut. collect_words builds the sorted list, and matches then filters it without
 * changing its order.
 */
#include "text_tools/core/completion.h"

#include "base/unicode.h"
#include "text_tools/core/chars.h"

#include <algorithm>
#include <unordered_map>

namespace brennic_core::completion {

std::size_t char_to_byte(std::string_view text, std::size_t index) {
    std::size_t pos = 0;
    // Walks from the start, so the cost grows with `index`: in "aéb", index 2 gives byte 3.
    for (std::size_t i = 0; i < index && pos < text.size(); ++i)
        (void)next_char(text, pos);
    return pos;
}

std::pair<std::size_t, std::size_t> current_word(std::string_view text, std::size_t cursor) {
    return current_word_in(to_chars(text), cursor);
}

std::pair<std::size_t, std::size_t> current_word_in(Chars chars, std::size_t cursor) {
    const std::size_t c = std::min(cursor, chars.size());
    // Both scans start at the caret, so a caret at either edge still finds the word: "foo bar" at
    // 3 gives {0, 3}.
    std::size_t start = c;
    while (start > 0 && is_word_char(chars[start - 1])) --start;
    std::size_t end = c;
    while (end < chars.size() && is_word_char(chars[end])) ++end;
    return {start, end};
}

std::string current_prefix(std::string_view text, std::size_t cursor) {
    const std::size_t end = char_to_byte(text, cursor);
    std::size_t start = end;
    while (start > 0) {
        const std::size_t prev = base::prev_char_start(text, start);
        std::size_t pos = prev;
        const auto c = base::next_char(text, pos);
        // Bytes that do not decode end the prefix just as a non-word character does.
        if (!c || !is_word_char(*c)) break;
        start = prev;
    }
    return std::string(text.substr(start, end - start));
}

std::vector<WordCount> collect_words(std::string_view text) {
    // The keys are views into `text`; they become owned strings when copied out below.
    std::unordered_map<std::string_view, std::size_t> counts;
    for_each_word(text, [&](std::string_view word) { ++counts[word]; });
    std::vector<WordCount> out;
    out.reserve(counts.size());
    for (const auto& [word, count] : counts) out.push_back({std::string(word), count});
    // The map has no fixed order; its words are unique, so this sort gives one definite result.
    std::sort(out.begin(), out.end(), before);
    return out;
}

namespace {
template <class Get>
bool all_equal_prefix(const auto& list, std::string_view prefix, Get get) {
    return std::all_of(list.begin(), list.end(), [&](const auto& e) { return get(e) == prefix; });
}
} // namespace

// The pointers lead into `words`, so they hold only while that list is alive and unchanged.
std::vector<std::pair<const std::string*, std::size_t>> matches(const std::vector<WordCount>& words,
                                                                std::string_view prefix) {
    std::vector<std::pair<const std::string*, std::size_t>> out;
    for (const WordCount& w : words)
        if (std::string_view(w.word).starts_with(prefix)) out.emplace_back(&w.word, w.count);
    // A word that is already complete is no suggestion: "foo" alone is dropped for prefix "foo",
    // but stays if "food" matches too.
    if (all_equal_prefix(out, prefix, [](const auto& e) { return std::string_view(*e.first); })) out.clear();
    return out;
}

std::vector<std::string> matching_words(const std::vector<std::string>& words, std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& w : words)
        if (std::string_view(w).starts_with(prefix)) out.push_back(w);
    if (all_equal_prefix(out, prefix, [](const std::string& e) { return std::string_view(e); })) out.clear();
    return out;
}

} // namespace brennic_core::completion
