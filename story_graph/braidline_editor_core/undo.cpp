/*
 * Turns the place of a coming change into spans of the graph's lists, copies out the elements
 * there, and later exchanges them with the live ones. The `Reach` builders merge element positions
 * into one span per list, `widen` adds to a `Part` what those spans cover beyond what it holds,
 * and `swap_in` trades the part's contents for the graph's. Reach and widening must both come
 * before the change, because they read the live sizes and elements.
 */
#include "story_graph/braidline_editor_core/undo.h"

namespace braidline_editor_core::editor::undo {

using graph::SelectionKind;

namespace {

// The span of element `i` of a list of `size`; past the end, what the list grows by.
Span span_of(std::size_t size, std::uint64_t i) {
    if (i >= size) return {size, 0};
    // Element 1 of 5 gives prefix 1 and suffix 3, leaving just that element between them.
    return {static_cast<std::size_t>(i), size - static_cast<std::size_t>(i) - 1};
}

void take(std::optional<Span>& into, Span span) {
    if (!into) {
        into = span;
        return;
    }
    // Taking the smaller of each side covers both spans and everything between: elements 1 and 3
    // of 5, {1, 3} and {3, 1}, merge to {1, 1}, which also holds element 2.
    into->prefix = std::min(into->prefix, span.prefix);
    into->suffix = std::min(into->suffix, span.suffix);
}

template <class E>
void widen_list(std::optional<Kept<E>>& kept, const std::optional<Span>& reach, const std::vector<E>& live) {
    if (!reach) return;
    const std::size_t n = live.size();
    Span want{std::min(reach->prefix, n), 0};
    // The suffix is limited to what the prefix leaves, so the two iterators below cannot cross.
    want.suffix = std::min(reach->suffix, n - want.prefix);
    if (!kept) {
        kept = Kept<E>{want, std::vector<E>(live.begin() + std::ptrdiff_t(want.prefix),
                                            live.end() - std::ptrdiff_t(want.suffix))};
        return;
    }
    Span& have = kept->span;
    // Outside its span the list is as the step saw it, so what lies there now is what it was.
    assert(have.prefix + have.suffix <= n);
    // Only the missing edge is copied; items already held are older than the live ones and must
    // stay. Going from {2, 2} to {1, 3} in a list of 5 prepends element 1 and leaves the suffix at
    // 2.
    if (want.prefix < have.prefix) {
        kept->items.insert(kept->items.begin(), live.begin() + std::ptrdiff_t(want.prefix),
                           live.begin() + std::ptrdiff_t(have.prefix));
        have.prefix = want.prefix;
    }
    if (want.suffix < have.suffix) {
        kept->items.insert(kept->items.end(), live.end() - std::ptrdiff_t(have.suffix),
                           live.end() - std::ptrdiff_t(want.suffix));
        have.suffix = want.suffix;
    }
}

template <class E> void swap_list(std::optional<Kept<E>>& kept, std::vector<E>& live) {
    if (!kept) return;
    Span& s = kept->span;
    assert(s.prefix + s.suffix <= live.size());
    s.prefix = std::min(s.prefix, live.size());
    s.suffix = std::min(s.suffix, live.size() - s.prefix);
    const auto first = live.begin() + std::ptrdiff_t(s.prefix);
    const auto last = live.end() - std::ptrdiff_t(s.suffix);
    std::vector<E> replaced(std::make_move_iterator(first), std::make_move_iterator(last));
    auto& items = kept->items;
    const std::size_t common = std::min(replaced.size(), items.size());
    // Shared positions are overwritten in place, and only the difference in number is erased or
    // inserted: with 3 live elements against 2 kept, two are assigned and one erased.
    std::move(items.begin(), items.begin() + std::ptrdiff_t(common), first);
    const auto rest = first + std::ptrdiff_t(common);
    if (replaced.size() > items.size())
        live.erase(rest, last);
    else
        live.insert(rest, std::make_move_iterator(items.begin() + std::ptrdiff_t(common)),
                    std::make_move_iterator(items.end()));
    // The span's counts still fit, since the elements outside it did not change, so swapping again
    // reverses this.
    items = std::move(replaced);
}

} // namespace

Reach& Reach::event(const Graph& g, std::uint64_t e) {
    take(alternatives, span_of(g.alternatives.size(), e));
    take(events, span_of(g.events.size(), e));
    return *this;
}

Reach& Reach::aspect(const Graph& g, std::uint64_t a) {
    take(aspects, span_of(g.aspects.size(), a));
    return *this;
}

Reach& Reach::wiring_of(const Graph& g, std::uint64_t e) {
    take(wiring, span_of(g.wiring.size(), e));
    return *this;
}

Reach& Reach::new_events(const Graph& g) {
    // An index equal to the size yields an empty span at the end, so existing elements are not
    // copied.
    take(alternatives, span_of(g.alternatives.size(), g.alternatives.size()));
    take(events, span_of(g.events.size(), g.events.size()));
    take(wiring, span_of(g.wiring.size(), g.wiring.size()));
    return *this;
}

Reach& Reach::new_aspects(const Graph& g) {
    take(aspects, span_of(g.aspects.size(), g.aspects.size()));
    return *this;
}

Reach& Reach::nodes(const Graph& g, const std::vector<SelectionIndex>& list) {
    for (const auto& n : list) {
        if (n.kind == SelectionKind::Event)
            event(g, n.index);
        else
            aspect(g, n.index);
    }
    return *this;
}

void widen(Part& part, const Reach& reach, const Graph& live) {
    widen_list(part.alternatives, reach.alternatives, live.alternatives);
    widen_list(part.events, reach.events, live.events);
    widen_list(part.aspects, reach.aspects, live.aspects);
    widen_list(part.wiring, reach.wiring, live.wiring);
    widen_list(part.idle, reach.idle, live.idle);
}

// Lists without a kept span stay as they are in `live`.
Part swap_in(Graph& live, Part part) {
    swap_list(part.alternatives, live.alternatives);
    swap_list(part.events, live.events);
    swap_list(part.aspects, live.aspects);
    swap_list(part.wiring, live.wiring);
    swap_list(part.idle, live.idle);
    return part;
}

} // namespace braidline_editor_core::editor::undo
