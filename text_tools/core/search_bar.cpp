/*
 * Carries out the find bar's actions on a text and hands back the selection to show. Finding and
 * single replacement first store the typed query as the last confirmed one, because the jump reads
 * that and not the field. Matches are searched afresh for each jump, so positions stay right after
 * the text has been edited.
 */
#include "text_tools/core/search_bar.h"

#include "base/unicode.h"
#include "text_tools/core/chars.h"
#include "text_tools/core/search.h"

#include <algorithm>

namespace brennic_core::widget::search {

std::optional<Selection> Search::jump_to_match(const std::string& text, std::size_t cursor, std::size_t anchor,
                                               bool forward) const {
    if (!last_query) return std::nullopt;
    const auto found = brennic_core::search::find_matches(text, *last_query);
    if (found.empty()) return std::nullopt;
    const std::size_t m = base::char_count(*last_query);
    std::size_t start;
    if (forward) {
        // A found match has the caret at its start, so the search is for a start strictly greater.
        // With matches at 2 and 9, a caret at 2 goes to 9, and one at 9 wraps to 2.
        auto it = std::upper_bound(found.begin(), found.end(), cursor);
        start = it == found.end() ? found.front() : *it;
    } else {
        // Measures from the selection's lower end, whichever way it was made, and takes the last
        // match starting before it. With matches at 2 and 9, a selection from 9 goes to 2, and one
        // from 2 wraps to 9.
        auto it = std::lower_bound(found.begin(), found.end(), std::min(cursor, anchor));
        start = it == found.begin() ? found.back() : *(it - 1);
    }
    return Selection{start, start + m};
}

SearchOutput Search::apply(std::string& text, std::size_t cursor, std::size_t anchor, BarActions actions) {
    SearchOutput out;
    if (actions.next || actions.previous) {
        last_query = query;
        out.selection = jump_to_match(text, cursor, anchor, actions.next);
    }
    if (actions.enter && replace_mode && !query.empty()) {
        last_query = query;
        const std::size_t m = base::char_count(query);
        const std::size_t start = std::min(cursor, anchor);
        Selection sel{cursor, anchor};
        if (cursor != anchor) {
            const std::u32string chars = to_chars(text);
            const std::size_t from = std::min(start, chars.size());
            // At most `m` characters are looked at, so a hit can only be at the front of the
            // piece.
            const std::u32string_view piece = std::u32string_view(chars).substr(from, m);
            const auto at = brennic_core::search::find_matches_in(piece, to_chars(query));
            if (!at.empty() && at.front() == 0) {
                text = brennic_core::search::replace_range(text, start, m, replacement);
                out.changed = true;
                const std::size_t p = start + base::char_count(replacement);
                sel = {p, p};
            }
        }
        auto next = jump_to_match(text, sel.first, sel.second, true);
        out.selection = next ? *next : sel;
    }
    if (actions.replace_all && !query.empty()) {
        auto [replaced, count] = brennic_core::search::replace_all(text, query, replacement);
        if (count > 0) {
            text = std::move(replaced);
            out.changed = true;
            // The caret keeps its character position unless the new text is shorter than that.
            const std::size_t p = std::min(cursor, base::char_count(text));
            out.selection = Selection{p, p};
        }
        open = false;
    }
    if (actions.enter && !replace_mode) {
        last_query = query;
        out.selection = jump_to_match(text, cursor, anchor, true);
    }
    return out;
}

} // namespace brennic_core::widget::search
