// The story model: aspects are state variables holding a value index, events have alternatives,
// and an alternative is a list of changes (aspect, from → to) with at most one per aspect.
// Calling an event applies its first alternative whose from-values hold; reverting applies the
// first whose to-values hold. Alternatives that would make either ambiguous are refused, and each
// event knows which events to re-check after it ran, so a step recomputes only its neighbours.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/inline_list.h"
#include "story_graph/braidline/bit_set.h"

namespace braidline {

using Aspect = std::uint64_t;
using Event = std::uint64_t;

struct Transition {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    friend bool operator==(const Transition&, const Transition&) = default;
};

// One atom: (aspect, [from, to]).
struct Change {
    Aspect aspect = 0;
    std::array<std::uint64_t, 2> values{0, 0};
    friend bool operator==(const Change&, const Change&) = default;
};

// One alternative's changes as the editable forms hold them, in place up to two (most
// alternatives change one or two aspects): a story's events then need no heap block of their own.
using ChangeList = base::InlineList<Change, 2>;

// Entries in the order the changes were given; at most one per aspect.
using Alternative = std::vector<std::pair<Aspect, Transition>>;

enum class InvalidChangeError { DuplicateAspect, ConflictingChanges };
[[nodiscard]] std::string_view to_string(InvalidChangeError error);

struct EventNode {
    std::vector<Alternative> alternatives;
    BitSet affected;
};

struct AspectNode {
    std::vector<Event> changed_by; // insertion order, each once
    BitSet involved;
};

class BraidlineInfo;

// Adds alternatives to one event of a model being built.
class EventEdit {
  public:
    EventEdit(BraidlineInfo& info, Event event) : info_(&info), event_(event) {}
    [[nodiscard]] Event event() const { return event_; }
    // One new alternative; on failure the model is unchanged.
    std::expected<void, InvalidChangeError> add_change(const std::vector<Change>& changes) {
        return add_one(changes);
    }
    // Several alternatives in order, refused with the first error add_change one by one would
    // meet; on failure the model is unchanged.
    std::expected<void, InvalidChangeError>
    add_alternatives(std::span<const std::span<const Change>> alternatives);

  private:
    std::expected<void, InvalidChangeError> add_one(std::span<const Change> changes);
    void append(Alternative alternative);

    BraidlineInfo* info_;
    Event event_;
};

// Whether `added` could follow `existing` in one event: the first error add_change one by one
// would meet. Many alternatives are checked against each other with bit sets, not pair by pair.
[[nodiscard]] std::expected<void, InvalidChangeError>
check_alternatives(std::span<const Alternative> existing, std::span<const std::span<const Change>> added);
[[nodiscard]] Alternative to_alternative(std::span<const Change> changes);

class BraidlineInfo {
  public:
    std::vector<EventNode> events;
    std::vector<AspectNode> aspects;

    Aspect add_aspect();
    EventEdit add_event();
    [[nodiscard]] EventEdit edit_event(Event event) { return EventEdit(*this, event); }
};

struct BraidlineState {
    std::vector<std::uint64_t> values;
    BitSet callable;
    BitSet revertable;

    [[nodiscard]] static BraidlineState from_values(const BraidlineInfo& info, std::vector<std::uint64_t> values);
    void update_events(const BitSet& events, const BraidlineInfo& info);
};

} // namespace braidline

namespace story_simulation {

// What the simulation needs of a story; the caller checks the flags before calling.
template <class Info, class State>
concept SimulationInfo = requires(const Info& info, State& state, std::uint64_t event) {
    call(info, state, event);
    revert(info, state, event);
};

} // namespace story_simulation

namespace braidline {

// Precondition: the event is callable (revertable) in the state.
void call(const BraidlineInfo& info, BraidlineState& state, Event event);
void revert(const BraidlineInfo& info, BraidlineState& state, Event event);

} // namespace braidline
