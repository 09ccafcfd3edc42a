// The undo list of one edited value: snapshots (oldest first), the index of the snapshot the live
// value corresponds to, and the index of the one that matches the file as last loaded or saved.
// The history never compares snapshots: its callers decide when a snapshot is worth keeping.
// "Modified" means the saved index is absent or differs from the current one.
//
// By default every snapshot is kept whole. A type that specialises `Steps` (see `Stepped`) is
// kept as the current snapshot plus one reversible step between each pair of neighbours, so a
// small edit of a large value costs the size of the edit, not a copy of the value; undo and redo
// rebuild the neighbouring snapshot by applying a step. Both forms behave the same to callers.
// `ListStep` and `PartStep` are the parts such steps are made of: the changed span of a list, and a
// member kept whole only when it changed.
#pragma once

#include "documents/shared_list.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace pellock::history {

// Specialise with `using Step = ...;` and static `make(const T& from, const T& to) -> Step`,
// `forward(T&, const Step&)` (from -> to) and `backward(T&, const Step&)` (to -> from).
template <class T> struct Steps {};

template <class T>
concept Stepped = requires(const T& from, T& value, const typename Steps<T>::Step& step) {
    { Steps<T>::make(from, from) } -> std::same_as<typename Steps<T>::Step>;
    Steps<T>::forward(value, step);
    Steps<T>::backward(value, step);
};

// Steps that may also offer `static bool unchanged(const Step&)`: true exactly when the step's two
// values store the same bytes. Then a commit finds "nothing changed" from the step it builds anyway.
template <class T>
concept StepsTellUnchanged = Stepped<T> && requires(const typename Steps<T>::Step& step) {
    { Steps<T>::unchanged(step) } -> std::same_as<bool>;
};

// Steps that may also know where an edit lies, as its editor tells it: `using Hint = ...;`,
// `static Step make(const T& from, const T& to, const Hint&)`, the step of an edit that lies within
// the hint, built without looking at the rest of the value, and `static bool widen(Hint& into,
// const Hint& more)`, which makes `into` cover `more` too, or answers false when one hint cannot.
template <class T>
concept HintedSteps = StepsTellUnchanged<T> &&
    requires(const T& value, typename Steps<T>::Hint& into, const typename Steps<T>::Hint& hint) {
    { Steps<T>::make(value, value, hint) } -> std::same_as<typename Steps<T>::Step>;
    { Steps<T>::widen(into, hint) } -> std::same_as<bool>;
};

// Steps whose snapshot needs less than the live value: `static void keep_lean(T&)` drops from the
// history's own copy what the steps neither read nor change (a structure derived from the rest), and
// `static void restore(T& value, const T& snapshot)` makes such a copy the live value again. The
// snapshots a stepped history hands out are then lean ones.
template <class T>
concept KeptLean = Stepped<T> && requires(T& value, const T& snapshot) {
    Steps<T>::keep_lean(value);
    Steps<T>::restore(value, snapshot);
};

// Steps that may also offer `static void share(T& snapshot, const T& live)`: once a step from the
// last snapshot to `live` was taken onto it, the two are alike, and the snapshot takes the parts it
// can share with `live` (copied on write) in place of its own copies.
template <class T>
concept SharesWithLive = Stepped<T> && requires(T& snapshot, const T& live) { Steps<T>::share(snapshot, live); };

// The hint type of hinted steps; an empty stand-in for other types.
template <class T> struct HintType {
    struct None {};
    using type = None;
};
template <HintedSteps T> struct HintType<T> { using type = typename Steps<T>::Hint; };
template <class T> using HintOf = typename HintType<T>::type;

// The step between two texts: what lies between their common prefix and common suffix.
struct TextStep {
    std::size_t prefix = 0;
    std::string removed;
    std::string inserted;

    // The lengths of the common prefix and of the common suffix after it.
    struct Span {
        std::size_t prefix = 0, suffix = 0;
    };
    [[nodiscard]] static Span span(std::string_view from, std::string_view to) {
        return span_within(from, to, {});
    }
    // The same, told that the first `known.prefix` and last `known.suffix` bytes are the same in
    // both (together at most the shorter text's length), which are then not compared.
    [[nodiscard]] static Span span_within(std::string_view from, std::string_view to, Span known) {
        std::size_t shorter = from.size() < to.size() ? from.size() : to.size();
        if (known.prefix + known.suffix > shorter) known = {};
        // Whole blocks first: a typical edit leaves megabytes equal on both sides.
        constexpr std::size_t block = 4096;
        std::size_t prefix = known.prefix;
        while (prefix + block <= shorter - known.suffix &&
               std::memcmp(from.data() + prefix, to.data() + prefix, block) == 0)
            prefix += block;
        while (prefix < shorter - known.suffix && from[prefix] == to[prefix])
            ++prefix;
        std::size_t suffix = known.suffix;
        while (suffix + block <= shorter - prefix &&
               std::memcmp(from.data() + from.size() - suffix - block, to.data() + to.size() - suffix - block,
                           block) == 0)
            suffix += block;
        while (suffix < shorter - prefix && from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix])
            ++suffix;
        return {prefix, suffix};
    }
    [[nodiscard]] static TextStep make(std::string_view from, std::string_view to) {
        return make(from, to, Span{});
    }
    [[nodiscard]] static TextStep make(std::string_view from, std::string_view to, Span known) {
        auto [prefix, suffix] = span_within(from, to, known);
        return {prefix, std::string(from.substr(prefix, from.size() - prefix - suffix)),
                std::string(to.substr(prefix, to.size() - prefix - suffix))};
    }
    // The same for a text kept in pieces (documents/piece_text.h), which finds its common ends itself.
    // (Two overloads rather than a default argument: `Span{}` cannot be a default argument in the
    // class that holds it, whose member initializers are not yet known there.)
    template <class Text>
        requires requires(const Text& t, Span known) { Text::common_ends(t, t, known); }
    [[nodiscard]] static TextStep make(const Text& from, const Text& to) {
        return make(from, to, Span{});
    }
    template <class Text>
        requires requires(const Text& t, Span known) { Text::common_ends(t, t, known); }
    [[nodiscard]] static TextStep make(const Text& from, const Text& to, Span known) {
        auto [prefix, suffix] = Text::common_ends(from, to, known);
        return {prefix, from.substr(prefix, from.size() - prefix - suffix), to.substr(prefix, to.size() - prefix - suffix)};
    }
    [[nodiscard]] bool empty() const { return removed.empty() && inserted.empty(); }
    template <class Text> void forward(Text& text) const { text.replace(prefix, removed.size(), inserted); }
    template <class Text> void backward(Text& text) const { text.replace(prefix, inserted.size(), removed); }
};

// Whether two list elements are alike in everything a step must keep: numbers by their bits (0 and
// -0 print differently, and a NaN is itself), pairs, tuples and arrays part by part, others by ==.
struct SameElement {
    template <class E> bool operator()(const E& a, const E& b) const {
        if constexpr (std::is_floating_point_v<E>)
            return std::memcmp(&a, &b, sizeof(E)) == 0;
        else if constexpr (requires { std::tuple_size<E>::value; })
            return same_parts(a, b, std::make_index_sequence<std::tuple_size_v<E>>{});
        else
            return a == b;
    }

  private:
    template <class E, std::size_t... I>
    bool same_parts(const E& a, const E& b, std::index_sequence<I...>) const {
        using std::get;
        return ((*this)(get<I>(a), get<I>(b)) && ...);
    }
};

// The step between two lists: the elements between their common prefix and common suffix, so a
// change of a few elements of a long list keeps those elements only. `same` must hold only for
// elements that are alike in everything, since the common parts are not kept.
template <class E> struct ListStep {
    std::size_t prefix = 0;
    std::vector<E> removed, inserted;

    template <class Same = SameElement>
    [[nodiscard]] static ListStep make(const std::vector<E>& from, const std::vector<E>& to, Same same = {}) {
        return make_within(from, to, 0, 0, same);
    }
    // The same, told that the first `prefix` and the last `suffix` elements are the same in both
    // (at most the shorter list's length together), which are then not looked at.
    template <class Same = SameElement>
    [[nodiscard]] static ListStep make_within(const std::vector<E>& from, const std::vector<E>& to,
                                              std::size_t prefix, std::size_t suffix, Same same = {}) {
        const std::size_t shorter = std::min(from.size(), to.size());
        while (prefix < shorter - suffix && same(from[prefix], to[prefix]))
            ++prefix;
        while (suffix < shorter - prefix && same(from[from.size() - 1 - suffix], to[to.size() - 1 - suffix]))
            ++suffix;
        ListStep step;
        step.prefix = prefix;
        step.removed.assign(from.begin() + std::ptrdiff_t(prefix), from.end() - std::ptrdiff_t(suffix));
        step.inserted.assign(to.begin() + std::ptrdiff_t(prefix), to.end() - std::ptrdiff_t(suffix));
        return step;
    }
    [[nodiscard]] bool empty() const { return removed.empty() && inserted.empty(); }
    // Whether the step's span reaches the end of the list it leads to (nothing common after it).
    [[nodiscard]] bool at_end(const std::vector<E>& to) const {
        return prefix + inserted.size() == to.size();
    }
    void forward(std::vector<E>& list) const { replace(list, removed.size(), inserted); }
    void backward(std::vector<E>& list) const { replace(list, inserted.size(), removed); }

  private:
    void replace(std::vector<E>& list, std::size_t count, const std::vector<E>& with) const {
        const auto at = list.begin() + std::ptrdiff_t(prefix);
        const std::size_t common = std::min(count, with.size());
        std::copy(with.begin(), with.begin() + std::ptrdiff_t(common), at);
        if (count > common)
            list.erase(at + std::ptrdiff_t(common), at + std::ptrdiff_t(count));
        else
            list.insert(at + std::ptrdiff_t(common), with.begin() + std::ptrdiff_t(common), with.end());
    }
};

// The step between two shared lists (documents/shared_list.h), as ListStep: the elements it keeps
// are shared with the lists it was made from, so a step holds pointers to what its edit replaced
// and put in, and elements the two lists share are alike without a look at them.
template <class E> struct SharedListStep {
    std::size_t prefix = 0;
    SharedList<E> removed, inserted;

    template <class Same = SameElement>
    [[nodiscard]] static SharedListStep make(const SharedList<E>& from, const SharedList<E>& to, Same same = {}) {
        return make_within(from, to, 0, 0, same);
    }
    template <class Same = SameElement>
    [[nodiscard]] static SharedListStep make_within(const SharedList<E>& from, const SharedList<E>& to,
                                                    std::size_t prefix, std::size_t suffix, Same same = {}) {
        const std::size_t shorter = std::min(from.size(), to.size());
        auto alike = [&](std::size_t i, std::size_t j) { return from.shares(i, to, j) || same(from[i], to[j]); };
        while (prefix < shorter - suffix && alike(prefix, prefix))
            ++prefix;
        while (suffix < shorter - prefix && alike(from.size() - 1 - suffix, to.size() - 1 - suffix))
            ++suffix;
        SharedListStep step;
        step.prefix = prefix;
        step.removed = from.slice(prefix, from.size() - prefix - suffix);
        step.inserted = to.slice(prefix, to.size() - prefix - suffix);
        return step;
    }
    [[nodiscard]] bool empty() const { return removed.empty() && inserted.empty(); }
    [[nodiscard]] bool at_end(const SharedList<E>& to) const { return prefix + inserted.size() == to.size(); }
    void forward(SharedList<E>& list) const { list.splice(prefix, removed.size(), inserted); }
    void backward(SharedList<E>& list) const { list.splice(prefix, inserted.size(), removed); }
};

// A part of a value that a step keeps whole, before and after, only when it changed.
template <class M> struct PartStep {
    std::optional<std::pair<M, M>> change;

    template <class Same = SameElement>
    [[nodiscard]] static PartStep make(const M& from, const M& to, Same same = {}) {
        if (same(from, to)) return {};
        return {std::pair<M, M>(from, to)};
    }
    [[nodiscard]] bool empty() const { return !change; }
    void forward(M& part) const {
        if (change) part = change->second;
    }
    void backward(M& part) const {
        if (change) part = change->first;
    }
};

// The steps of a type whose whole content is one text member (a std::string or a text in pieces):
// `template <> struct Steps<Note> : TextSteps<Note, &Note::text> {};`.
template <class T, auto text> struct TextSteps {
    using Step = TextStep;
    // Where an edit lies: the bytes before `prefix` and the last `suffix` bytes are as they were.
    using Hint = TextStep::Span;
    static Step make(const T& from, const T& to) { return TextStep::make(from.*text, to.*text); }
    static Step make(const T& from, const T& to, const Hint& hint) {
        return TextStep::make(from.*text, to.*text, hint);
    }
    static bool widen(Hint& into, const Hint& more) {
        into.prefix = std::min(into.prefix, more.prefix);
        into.suffix = std::min(into.suffix, more.suffix);
        return true;
    }
    static void forward(T& value, const Step& step) { step.forward(value.*text); }
    static void backward(T& value, const Step& step) { step.backward(value.*text); }
    static bool unchanged(const Step& step) { return step.empty(); }
};

namespace detail {

template <class T, bool stepped> class Store;

// The first snapshot may be given as a way to make it, made when it is first looked at (mutable:
// making it changes nothing a caller can see).
template <class T> class Store<T, false> {
  public:
    explicit Store(T initial) { snapshots_.push_back(std::move(initial)); }
    explicit Store(std::function<T()> make_first) : make_first_(std::move(make_first)) { snapshots_.emplace_back(); }
    [[nodiscard]] std::size_t size() const { return snapshots_.size(); }
    [[nodiscard]] const T& at(std::size_t index) const {
        if (index == 0) make_first();
        return snapshots_[index];
    }
    void keep_first(std::size_t count) {
        snapshots_.erase(snapshots_.begin() + static_cast<std::ptrdiff_t>(count), snapshots_.end());
    }
    void push(T snapshot) { snapshots_.push_back(std::move(snapshot)); }
    void pop_front() {
        snapshots_.pop_front();
        make_first_ = nullptr;
    }
    // What the first snapshot would be made from, let go unmade: for a history none of whose
    // snapshots is looked at again.
    void forget_first() { make_first_ = nullptr; }
    void step_back(std::size_t) {}
    void step_forward(std::size_t) {}
    [[nodiscard]] T copy_of(std::size_t, std::size_t index) const { return at(index); }
    [[nodiscard]] const std::deque<T>& snapshots() const {
        make_first();
        return snapshots_;
    }

  private:
    void make_first() const {
        if (!make_first_) return;
        snapshots_.front() = make_first_();
        make_first_ = nullptr;
    }

    mutable std::deque<T> snapshots_;
    mutable std::function<T()> make_first_;
};

// `steps_[i]` leads from snapshot i to snapshot i + 1; `value_` is the snapshot at the index
// the history stands on, which is why `at` takes that index only.
template <class T> class Store<T, true> {
  public:
    explicit Store(T initial) : value_(std::move(initial)) { keep_lean(); }
    [[nodiscard]] std::size_t size() const { return steps_.size() + 1; }
    [[nodiscard]] const T& at(std::size_t) const { return value_; }
    // Called with the current index + 1, so the value is then the last snapshot.
    void keep_first(std::size_t count) {
        steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(count - 1), steps_.end());
    }
    // Called on the last snapshot only.
    void push(T snapshot) {
        steps_.push_back(Steps<T>::make(value_, snapshot));
        value_ = std::move(snapshot);
        keep_lean();
    }
    // The step from the current snapshot to `live`, built without copying either (and from the
    // hint's place alone when given one).
    template <class... Hint>
    [[nodiscard]] typename Steps<T>::Step step_to(const T& live, const Hint&... hint) const {
        return Steps<T>::make(value_, live, hint...);
    }
    // Called on the last snapshot only: the step's far end becomes the last snapshot, in place.
    void push_step(typename Steps<T>::Step step) {
        Steps<T>::forward(value_, step);
        steps_.push_back(std::move(step));
    }
    void pop_front() { steps_.pop_front(); }
    // After push_step(step_to(live)): the last snapshot shares what it can of `live`.
    void share_with(const T& live) {
        if constexpr (SharesWithLive<T>) Steps<T>::share(value_, live);
    }
    void step_back(std::size_t from) { Steps<T>::backward(value_, steps_[from - 1]); }
    void step_forward(std::size_t from) { Steps<T>::forward(value_, steps_[from]); }
    // Snapshot `index`, rebuilt from the one at `current` by walking the steps between them.
    [[nodiscard]] T copy_of(std::size_t current, std::size_t index) const {
        T value = value_;
        for (; current > index; --current) Steps<T>::backward(value, steps_[current - 1]);
        for (; current < index; ++current) Steps<T>::forward(value, steps_[current]);
        return value;
    }

  private:
    void keep_lean() {
        if constexpr (KeptLean<T>) Steps<T>::keep_lean(value_);
    }

    T value_;
    std::deque<typename Steps<T>::Step> steps_;
};

} // namespace detail

template <class T> class History {
  public:
    // One snapshot, counted as saved. `max_len` 0 keeps every snapshot.
    explicit History(T initial, std::size_t max_len = 0) : store_(std::move(initial)), max_len_(max_len) {}
    // The same, with the snapshot made by `make_first` when it is first needed: for a value that
    // can be rebuilt more cheaply later than copied now. Snapshots kept whole only.
    History(std::function<T()> make_first, std::size_t max_len) requires(!Stepped<T>)
        : store_(std::move(make_first)), max_len_(max_len) {}

    // Lets go of what an unmade first snapshot would be made from (an opened file's texts), for a
    // document that never looks at its snapshots again (a tool keeping its own undo list).
    void forget_first() requires(!Stepped<T>) { store_.forget_first(); }

    // Records `snapshot` after the current one: the redo tail goes first (with the saved mark
    // when it pointed into it), then at the limit the oldest snapshots.
    void checkpoint(T snapshot) {
        drop_redo_tail();
        store_.push(std::move(snapshot));
        pushed();
    }

    // As checkpoint(live), unless `live` stores the same bytes as the current snapshot; answers
    // whether it recorded one. The step is built from `live` in place and applied to the kept
    // snapshot, so no copy of the value is made.
    bool checkpoint_if_changed(const T& live) requires StepsTellUnchanged<T> {
        return shared_with(live, checkpoint_step(store_.step_to(live)));
    }
    // The same for an edit that lies within `hint` (see HintedSteps).
    template <class Hint>
    bool checkpoint_if_changed(const T& live, const Hint& hint) requires HintedSteps<T> {
        return shared_with(live, checkpoint_step(store_.step_to(live, hint)));
    }

    // Forgets every snapshot and starts again from `snapshot`, counted as saved; the limit stays.
    void reset(T snapshot) {
        store_ = Store(std::move(snapshot));
        current_ = 0;
        saved_ = 0;
    }

    // The previous snapshot, or null at the first one (then nothing moves).
    [[nodiscard]] const T* undo() {
        if (current_ == 0) return nullptr;
        store_.step_back(current_);
        --current_;
        return &current();
    }

    // The next snapshot, or null at the last one (then nothing moves).
    [[nodiscard]] const T* redo() {
        if (current_ + 1 >= store_.size()) return nullptr;
        store_.step_forward(current_);
        ++current_;
        return &current();
    }

    [[nodiscard]] const T& current() const {
        if (current_ >= store_.size()) std::abort();
        return store_.at(current_);
    }

    // A copy of snapshot `index` (below size()); a stepped history rebuilds it from the current one.
    [[nodiscard]] T snapshot(std::size_t index) const {
        if (index >= store_.size()) std::abort();
        return store_.copy_of(current_, index);
    }

    [[nodiscard]] bool is_modified() const { return !saved_ || *saved_ != current_; }
    void mark_saved() { saved_ = current_; }
    // The value moved away from what was saved without a snapshot of its own.
    void leave_saved() { saved_.reset(); }

    // The number of snapshots, the current one included.
    [[nodiscard]] std::size_t size() const { return store_.size(); }
    [[nodiscard]] const std::deque<T>& snapshots() const requires(!Stepped<T>) { return store_.snapshots(); }
    [[nodiscard]] std::size_t current_index() const { return current_; }
    [[nodiscard]] std::optional<std::size_t> saved_index() const { return saved_; }
    [[nodiscard]] std::size_t max_len() const { return max_len_; }
    // Keeps at most `max_len` snapshots from now on (0: every one); the oldest before the current
    // one go at once when there are more, with the saved mark when it pointed at one of them.
    void limit(std::size_t max_len) {
        max_len_ = max_len;
        drop_oldest();
    }

  private:
    using Store = detail::Store<T, Stepped<T>>;

    bool shared_with(const T& live, bool pushed) {
        if (pushed) store_.share_with(live);
        return pushed;
    }
    template <class Step> bool checkpoint_step(Step step) {
        if (Steps<T>::unchanged(step)) return false;
        drop_redo_tail();
        store_.push_step(std::move(step));
        pushed();
        return true;
    }

    // The redo tail goes first, with the saved mark when it pointed into it.
    void drop_redo_tail() {
        store_.keep_first(current_ + 1);
        if (saved_ && *saved_ > current_) saved_.reset();
    }
    // After a snapshot was added: at the limit the oldest snapshots go.
    void pushed() {
        ++current_;
        drop_oldest();
    }
    void drop_oldest() {
        while (max_len_ != 0 && store_.size() > max_len_ && current_ > 0) {
            store_.pop_front();
            --current_;
            if (saved_) saved_ = *saved_ == 0 ? std::nullopt : std::optional<std::size_t>(*saved_ - 1);
        }
    }

    Store store_;
    std::size_t current_ = 0;
    std::optional<std::size_t> saved_ = 0;
    std::size_t max_len_ = 0;
};

} // namespace pellock::history
