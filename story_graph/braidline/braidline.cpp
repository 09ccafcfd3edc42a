#include "story_graph/braidline/braidline.h"

#include <algorithm>

namespace braidline {

namespace {

bool contains(const std::vector<std::pair<Aspect, std::uint64_t>>& set, const std::pair<Aspect, std::uint64_t>& v) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// Some aspect stands in both "only" lists: the two alternatives need different values of it.
bool disjoint_on_some_aspect(const std::vector<std::pair<Aspect, std::uint64_t>>& ours,
                             const std::vector<std::pair<Aspect, std::uint64_t>>& theirs) {
    std::vector<std::pair<Aspect, std::uint64_t>> ours_only, theirs_only;
    for (const auto& v : ours)
        if (!contains(theirs, v)) ours_only.push_back(v);
    for (const auto& v : theirs)
        if (!contains(ours, v)) theirs_only.push_back(v);
    for (const auto& a : ours_only) {
        for (const auto& b : theirs_only)
            if (a.first == b.first) return true;
    }
    return false;
}

bool holds_from(const Alternative& alternative, const std::vector<std::uint64_t>& values) {
    return std::all_of(alternative.begin(), alternative.end(),
                       [&](const auto& e) { return e.second.from == values[e.first]; });
}

bool holds_to(const Alternative& alternative, const std::vector<std::uint64_t>& values) {
    return std::all_of(alternative.begin(), alternative.end(),
                       [&](const auto& e) { return e.second.to == values[e.first]; });
}

void update_one(BraidlineState& state, const BraidlineInfo& info, Event event) {
    const auto& alternatives = info.events[event].alternatives;
    bool callable = std::any_of(alternatives.begin(), alternatives.end(),
                                [&](const auto& a) { return holds_from(a, state.values); });
    bool revertable = std::any_of(alternatives.begin(), alternatives.end(),
                                  [&](const auto& a) { return holds_to(a, state.values); });
    if (callable) state.callable.insert(event); else state.callable.remove(event);
    if (revertable) state.revertable.insert(event); else state.revertable.remove(event);
}

} // namespace

std::string_view to_string(InvalidChangeError error) {
    switch (error) {
    case InvalidChangeError::DuplicateAspect: return "Only one change per aspect is allowed for each event";
    case InvalidChangeError::ConflictingChanges: return "Conflicting changes might cause ambiguous behavior";
    }
    return {};
}

Aspect BraidlineInfo::add_aspect() {
    aspects.emplace_back();
    return aspects.size() - 1;
}

EventEdit BraidlineInfo::add_event() {
    events.emplace_back();
    return EventEdit(*this, events.size() - 1);
}

std::expected<void, InvalidChangeError> EventEdit::add_change(const std::vector<Change>& changes) {
    Alternative alternative;
    std::vector<std::pair<Aspect, std::uint64_t>> conditions, results;
    for (const auto& change : changes) {
        for (const auto& entry : alternative)
            if (entry.first == change.aspect) return std::unexpected(InvalidChangeError::DuplicateAspect);
        alternative.emplace_back(change.aspect, Transition{change.values[0], change.values[1]});
        conditions.emplace_back(change.aspect, change.values[0]);
        results.emplace_back(change.aspect, change.values[1]);
    }
    EventNode& node = info_->events[event_];
    for (const auto& existing : node.alternatives) {
        std::vector<std::pair<Aspect, std::uint64_t>> old_conditions, old_results;
        for (const auto& [aspect, t] : existing) {
            old_conditions.emplace_back(aspect, t.from);
            old_results.emplace_back(aspect, t.to);
        }
        if (!disjoint_on_some_aspect(conditions, old_conditions) || !disjoint_on_some_aspect(results, old_results))
            return std::unexpected(InvalidChangeError::ConflictingChanges);
    }
    for (const auto& [aspect, t] : alternative) {
        AspectNode& a = info_->aspects[aspect];
        a.involved.insert(event_);
        for (Event x : a.changed_by) info_->events[x].affected.insert(event_);
    }
    for (const auto& [aspect, t] : alternative) {
        AspectNode& a = info_->aspects[aspect];
        if (t.from != t.to && std::find(a.changed_by.begin(), a.changed_by.end(), event_) == a.changed_by.end())
            a.changed_by.push_back(event_);
        info_->events[event_].affected.union_with(a.involved);
    }
    info_->events[event_].alternatives.push_back(std::move(alternative));
    return {};
}

BraidlineState BraidlineState::from_values(const BraidlineInfo& info, std::vector<std::uint64_t> values) {
    BraidlineState state;
    state.values = std::move(values);
    for (Event e = 0; e < info.events.size(); ++e) update_one(state, info, e);
    return state;
}

void BraidlineState::update_events(const BitSet& events, const BraidlineInfo& info) {
    events.for_each([&](std::uint64_t e) { update_one(*this, info, e); });
}

namespace {

// Calling moves from → to on the first alternative whose from-values hold; reverting the reverse.
void step(const BraidlineInfo& info, BraidlineState& state, Event event, bool forward) {
    for (const auto& alternative : info.events[event].alternatives) {
        if (!(forward ? holds_from(alternative, state.values) : holds_to(alternative, state.values))) continue;
        for (const auto& [aspect, t] : alternative) state.values[aspect] = forward ? t.to : t.from;
        break;
    }
    state.update_events(info.events[event].affected, info);
}

} // namespace

void call(const BraidlineInfo& info, BraidlineState& state, Event event) {
    step(info, state, event, true);
}

void revert(const BraidlineInfo& info, BraidlineState& state, Event event) {
    step(info, state, event, false);
}

} // namespace braidline
