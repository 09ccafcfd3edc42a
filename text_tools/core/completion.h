// Word completion from the words already in a text: positions to byte offsets, the word at the
// caret, and the candidate list for a prefix (most frequent first, case-sensitive).
#pragma once

#include "text_tools/core/chars.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brennic_core::completion {

struct WordCount {
    std::string word;
    std::size_t count = 0;
    bool operator==(const WordCount&) const = default;
};

// Byte offset where character `index` starts; the byte length for an index at or past the end.
[[nodiscard]] std::size_t char_to_byte(std::string_view text, std::size_t index);
// The character range of the word touching `cursor` (empty when neither neighbour is a word char).
[[nodiscard]] std::pair<std::size_t, std::size_t> current_word(std::string_view text, std::size_t cursor);
// The same over a text already decoded into characters.
[[nodiscard]] std::pair<std::size_t, std::size_t> current_word_in(Chars chars, std::size_t cursor);
// The word characters directly before `cursor`.
[[nodiscard]] std::string current_prefix(std::string_view text, std::size_t cursor);
// Calls `each` with every word of three or more characters of `text`, in text order.
template <class F>
void for_each_word(std::string_view text, F&& each) {
    std::size_t pos = 0, word_start = 0, word_chars = 0;
    while (pos < text.size()) {
        const std::size_t here = pos;
        if (is_word_char(next_char(text, pos))) {
            if (word_chars++ == 0) word_start = here;
            continue;
        }
        if (word_chars >= 3) each(text.substr(word_start, here - word_start));
        word_chars = 0;
    }
    if (word_chars >= 3) each(text.substr(word_start));
}
// The order of a word list: highest count first, then by bytes.
[[nodiscard]] inline bool before(const WordCount& a, const WordCount& b) {
    return a.count != b.count ? a.count > b.count : a.word < b.word;
}
// Words of three or more characters with their counts: highest count first, then by bytes.
[[nodiscard]] std::vector<WordCount> collect_words(std::string_view text);
// Entries beginning with `prefix`, in list order; empty when none, or when all equal `prefix`.
[[nodiscard]] std::vector<std::pair<const std::string*, std::size_t>> matches(const std::vector<WordCount>& words,
                                                                              std::string_view prefix);
// The same rule over a plain word list.
[[nodiscard]] std::vector<std::string> matching_words(const std::vector<std::string>& words, std::string_view prefix);

} // namespace brennic_core::completion
