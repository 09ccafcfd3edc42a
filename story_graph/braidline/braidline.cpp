/*
 * Builds a model of events and the aspects they change, and steps a state through it. An edit
 * first runs check_alternatives, which compares pair by pair for small inputs and through
 * AgreementIndex for larger ones, and only then appends, so a refused edit touches nothing.
 * Appending also keeps the events' affected sets up to date. A state caches which events are
 * callable and revertable; call and revert write the values first, then recompute those flags for
 * the affected events. Alternatives added after from_values show in the flags only once their
 * event is re-checked.
 */
#include "story_graph/braidline/braidline.h"

#include <algorithm>
#include <unordered_map>

namespace braidline {

namespace {

// Two alternatives are ambiguous when their conditions (from-values) agree on every aspect both
// name, or their results (to-values) do: a state could then call, or revert, either of them.
enum class Agreement { None, From, To };

// An entry of either form as (aspect, from, to).
Change as_change(const Change& c) {
    return c;
}
Change as_change(const std::pair<Aspect, Transition>& e) {
    return Change{e.first, {e.second.from, e.second.to}};
}

// Only aspects named on both sides can clear a flag. Ours 1: 0→1 against theirs 1: 0→2 gives From,
// against 1: 2→1 gives To, against 1: 2→3 gives None. With no shared aspect both flags stay true
// and the result is From, so such a pair counts as ambiguous.
template <class Entries> Agreement agreement(std::span<const Change> ours, const Entries& theirs) {
    bool from = true, to = true;
    for (const auto& entry : theirs) {
        Change t = as_change(entry);
        for (const auto& c : ours) {
            if (c.aspect != t.aspect) continue;
            from = from && c.values[0] == t.values[0];
            to = to && c.values[1] == t.values[1];
            // ours names an aspect at most once, as check_alternatives runs repeats_aspect on it
            // first, so the first match is the only one.
            break;
        }
        if (!from && !to) return Agreement::None;
    }
    return from ? Agreement::From : Agreement::To;
}

// Some aspect named twice. Short lists compare pairwise; long ones sort a copy.
bool repeats_aspect(std::span<const Change> changes) {
    if (changes.size() <= 16) {
        for (std::size_t i = 1; i < changes.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (changes[i].aspect == changes[j].aspect) return true;
        return false;
    }
    std::vector<Aspect> aspects;
    aspects.reserve(changes.size());
    for (const auto& c : changes)
        aspects.push_back(c.aspect);
    std::sort(aspects.begin(), aspects.end());
    return std::adjacent_find(aspects.begin(), aspects.end()) != aspects.end();
}

// True for an empty alternative, whatever the state. values must have an entry for each aspect
// named, as the index is unchecked.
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

// The edit keeps a pointer to this model and an index, so later add_event calls leave it usable,
// but the model must stay at its address.
EventEdit BraidlineInfo::add_event() {
    events.emplace_back();
    return EventEdit(*this, events.size() - 1);
}

std::expected<void, InvalidChangeError> EventEdit::add_one(std::span<const Change> changes) {
    if (auto checked = check_alternatives(info_->events[event_].alternatives, {&changes, 1}); !checked)
        return checked;
    append(to_alternative(changes));
    return {};
}

namespace {

// For every aspect, the alternatives that name it, and for every (aspect, value), those that need
// or give that value, each as bits over the event's alternatives. An alternative agrees with the
// earlier ones left after masking, for each of its aspects, those that name the aspect with
// another value.
class AgreementIndex {
  public:
    explicit AgreementIndex(std::size_t alternatives)
        : words_((alternatives + 63) / 64), candidates_(words_) {}

    template <class Entries> void insert(const Entries& alternative, std::size_t bit) {
        for (const auto& entry : alternative) {
            Change c = as_change(entry);
            set(mentions_, {c.aspect, 0}, bit);
            set(froms_, {c.aspect, c.values[0]}, bit);
            set(tos_, {c.aspect, c.values[1]}, bit);
        }
    }

    // Some of the first `count` alternatives agrees with `changes` on its from-values (or to-values).
    bool agrees(std::span<const Change> changes, std::size_t count, bool results) {
        std::size_t n = (count + 63) / 64;
        if (n == 0) return false;
        std::fill(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(n),
                  ~std::uint64_t{0});
        // Drops the bits past count in the last word: count 70 uses two words and leaves 6 bits,
        // mask 63, in the second.
        if (count % 64 != 0) candidates_[n - 1] = (std::uint64_t{1} << (count % 64)) - 1;
        const auto& values = results ? tos_ : froms_;
        for (const auto& c : changes) {
            auto mention = mentions_.find({c.aspect, 0});
            if (mention == mentions_.end()) continue;
            auto same = values.find({c.aspect, c.values[results ? 1 : 0]});
            const std::uint64_t* m = &pool_[mention->second];
            const std::uint64_t* v = same == values.end() ? nullptr : &pool_[same->second];
            std::uint64_t any = 0;
            for (std::size_t w = 0; w < n; ++w) {
                // An alternative stays if it does not name the aspect or names it with the same
                // value. With mentions 0b011 and values 0b001, candidates 0b111 become 0b101.
                candidates_[w] &= ~m[w] | (v ? v[w] : 0);
                any |= candidates_[w];
            }
            if (any == 0) return false;
        }
        return true;
    }

  private:
    using Key = std::pair<Aspect, std::uint64_t>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::uint64_t>{}(k.first * 0x9E3779B97F4A7C15u ^ k.second);
        }
    };
    using Sets = std::unordered_map<Key, std::size_t, KeyHash>;

    void set(Sets& sets, Key key, std::size_t bit) {
        auto [it, fresh] = sets.try_emplace(key, pool_.size());
        // Each new key gets words_ zeroed words at the end of the pool. The maps store offsets,
        // not pointers, because this resize may move the storage.
        if (fresh) pool_.resize(pool_.size() + words_, 0);
        pool_[it->second + bit / 64] |= std::uint64_t{1} << (bit % 64);
    }

    // Must be declared before candidates_, whose size is initialised from it.
    std::size_t words_;
    std::vector<std::uint64_t> candidates_;
    std::vector<std::uint64_t> pool_;
    Sets mentions_, froms_, tos_;
};

} // namespace

Alternative to_alternative(std::span<const Change> changes) {
    Alternative alternative;
    alternative.reserve(changes.size());
    for (const auto& change : changes)
        alternative.emplace_back(change.aspect, Transition{change.values[0], change.values[1]});
    return alternative;
}

std::expected<void, InvalidChangeError> check_alternatives(std::span<const Alternative> existing,
                                                           std::span<const std::span<const Change>> added) {
    // Pair by pair is quicker for a few short alternatives.
    bool few = existing.size() + added.size() <= 16 &&
               std::all_of(added.begin(), added.end(), [](auto a) { return a.size() <= 16; });
    if (few) {
        // Each added alternative is checked for a repeated aspect, then against the existing ones,
        // then the earlier added ones; the long path below also reports a repeated aspect before a
        // conflict.
        for (std::size_t i = 0; i < added.size(); ++i) {
            if (repeats_aspect(added[i])) return std::unexpected(InvalidChangeError::DuplicateAspect);
            for (const auto& e : existing)
                if (agreement(added[i], e) != Agreement::None)
                    return std::unexpected(InvalidChangeError::ConflictingChanges);
            for (std::size_t j = 0; j < i; ++j)
                if (agreement(added[i], added[j]) != Agreement::None)
                    return std::unexpected(InvalidChangeError::ConflictingChanges);
        }
        return {};
    }
    // Sized for the added alternatives too, since accepted ones are inserted at bits after the
    // existing.
    AgreementIndex index(existing.size() + added.size());
    for (std::size_t i = 0; i < existing.size(); ++i)
        index.insert(existing[i], i);
    Aspect aspects = 0;
    for (auto changes : added)
        for (const auto& c : changes)
            aspects = std::max(aspects, c.aspect + 1);
    std::vector<std::size_t> seen(aspects, 0);
    for (std::size_t i = 0; i < added.size(); ++i) {
        auto changes = added[i];
        for (const auto& c : changes) {
            // seen holds the 1-based number of the last added alternative naming the aspect, so 0
            // means none and nothing needs clearing between alternatives.
            if (seen[c.aspect] == i + 1) return std::unexpected(InvalidChangeError::DuplicateAspect);
            seen[c.aspect] = i + 1;
        }
        // Serves as both the count of earlier alternatives to test and this one's own position in
        // the index.
        std::size_t bit = existing.size() + i;
        if (index.agrees(changes, bit, false) || index.agrees(changes, bit, true))
            return std::unexpected(InvalidChangeError::ConflictingChanges);
        index.insert(changes, bit);
    }
    return {};
}

std::expected<void, InvalidChangeError>
EventEdit::add_alternatives(std::span<const std::span<const Change>> alternatives) {
    if (auto checked = check_alternatives(info_->events[event_].alternatives, alternatives); !checked)
        return checked;
    for (auto changes : alternatives)
        append(to_alternative(changes));
    return {};
}

// Keeps the invariant that an event changing an aspect lists in affected each event involved with
// that aspect. The first loop tells earlier changers about this event; the second tells this event
// about those involved, itself included, since the first loop has just added it. The aspects must
// already exist in the model.
void EventEdit::append(Alternative alternative) {
    for (const auto& [aspect, t] : alternative) {
        AspectNode& a = info_->aspects[aspect];
        // Once the event is involved, every event changing the aspect already lists it.
        if (a.involved.contains(event_)) continue;
        a.involved.insert(event_);
        for (Event x : a.changed_by) info_->events[x].affected.insert(event_);
    }
    for (const auto& [aspect, t] : alternative) {
        AspectNode& a = info_->aspects[aspect];
        // An entry whose from equals its to is a condition only: it makes the event involved, but
        // not a changer.
        if (t.from != t.to && std::find(a.changed_by.begin(), a.changed_by.end(), event_) == a.changed_by.end())
            a.changed_by.push_back(event_);
        info_->events[event_].affected.union_with(a.involved);
    }
    info_->events[event_].alternatives.push_back(std::move(alternative));
}

// Every event is checked once here; later steps refresh only affected ones. values needs one entry
// per aspect.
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
    // Among alternatives accepted by check_alternatives, at most one can hold in each direction:
    // two that held together would agree on every shared aspect and have been refused.
    for (const auto& alternative : info.events[event].alternatives) {
        if (!(forward ? holds_from(alternative, state.values) : holds_to(alternative, state.values))) continue;
        for (const auto& [aspect, t] : alternative) state.values[aspect] = forward ? t.to : t.from;
        // Stops after one: the values just written could make a later alternative hold too, and
        // 0→1 followed by 1→2 would run as one step.
        break;
    }
    // Must follow the writes, since the flags are computed from values. An event that names an
    // aspect is in its own affected set, so its own flags are refreshed too.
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
