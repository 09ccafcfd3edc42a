// A list whose elements are shared between its copies until one of them is changed: a copy of the
// list shares its block of element pointers, and changing an element asked for by name (`edit`,
// `edits`) copies that block first when another list still holds it, and that element first when
// another block still holds it. The value a document edits, the snapshot its undo history keeps
// and the views built from it are then one set of elements in one block, and an edit copies what
// it changes.
//
// Every read copies nothing, through a const or a non-const reference alike (`[]`, `at`, `front`,
// `back`, `begin`, range-for): a change is asked for by name, so no read can copy an element by
// accident. Only the UI thread changes a list; other threads may read copies of it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "base/stepping.h"
#include "documents/shared_vector.h"

namespace pellock {

namespace detail {

// One element and the count of the lists that hold it, in one block: a pointer in each list and a
// count beside the element, where a std::shared_ptr takes two pointers and a control block of two
// counts.
template <class E> class ListSlot {
    struct Node {
        std::atomic<std::size_t> holders{1};
        E value;
    };

  public:
    ListSlot() noexcept = default;
    template <class... A> [[nodiscard]] static ListSlot make(A&&... args) {
        ListSlot slot;
        slot.node_ = new Node{{1}, E(std::forward<A>(args)...)};
        return slot;
    }
    ListSlot(const ListSlot& other) noexcept : node_(other.node_) {
        if (node_) node_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    ListSlot(ListSlot&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    ListSlot& operator=(ListSlot other) noexcept {
        std::swap(node_, other.node_);
        return *this;
    }
    ~ListSlot() {
        if (node_ && node_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
    }
    [[nodiscard]] std::size_t use_count() const noexcept {
        return node_ ? node_->holders.load(std::memory_order_acquire) : 0;
    }
    [[nodiscard]] E& operator*() const noexcept { return node_->value; }
    friend bool operator==(const ListSlot& a, const ListSlot& b) noexcept { return a.node_ == b.node_; }

  private:
    Node* node_ = nullptr;
};

} // namespace detail

template <class E> class SharedList {
    using Slot = detail::ListSlot<E>;
    using Slots = SharedVector<Slot>;

    // An element held by this list alone; another holder's element is copied first.
    static E& own(Slot& slot) {
        if (slot.use_count() > 1) slot = Slot::make(std::as_const(*slot));
        return *slot;
    }

    class ConstIter : public base::Stepping<ConstIter> {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = E;
        using difference_type = std::ptrdiff_t;
        using reference = const E&;
        using pointer = const E*;

        ConstIter() = default;
        explicit ConstIter(const Slot* at) : at_(at) {}

        reference operator*() const { return **at_; }
        pointer operator->() const { return &**at_; }
        reference operator[](difference_type n) const { return *at_[n]; }

      private:
        friend class SharedList;
        friend class base::Stepping<ConstIter>;
        const Slot* at_ = nullptr;
    };

    // A place in the list rather than a pointer into its block: the block may be shared again (the
    // list copied) while the iterator lives, and each element reached for change is then still
    // taken through the list.
    class Iter : public base::Stepping<Iter> {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = E;
        using difference_type = std::ptrdiff_t;
        using reference = E&;
        using pointer = E*;

        Iter() = default;
        Iter(SharedList* list, difference_type at) : list_(list), at_(at) {}
        operator ConstIter() const { return ConstIter(std::as_const(list_->slots_).begin() + at_); }

        reference operator*() const { return list_->edit(std::size_t(at_)); }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }

      private:
        friend class base::Stepping<Iter>;
        SharedList* list_ = nullptr;
        difference_type at_ = 0;
    };

    // The place of a position taken from this list.
    [[nodiscard]] std::ptrdiff_t place(ConstIter at) const { return at.at_ - std::as_const(slots_).begin(); }
    [[nodiscard]] Iter iter_at(const Slot* at) { return Iter(this, at - std::as_const(slots_).begin()); }

  public:
    using value_type = E;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = E&;
    using const_reference = const E&;
    using iterator = Iter;
    using const_iterator = ConstIter;

    SharedList() = default;
    SharedList(std::initializer_list<E> items) { assign(items.begin(), items.end()); }
    // A plain list is taken over as it stands; one that is still needed is copied on purpose
    // (`SharedList(std::vector(items))`), not by accident.
    SharedList(std::vector<E>&& items) {
        slots_.reserve(items.size());
        for (E& item : items)
            slots_.push_back(Slot::make(std::move(item)));
    }
    template <std::input_iterator It> SharedList(It first, It last) { assign(first, last); }

    [[nodiscard]] std::size_t size() const { return slots_.size(); }
    [[nodiscard]] bool empty() const { return slots_.empty(); }
    void reserve(std::size_t n) { slots_.reserve(n); }
    void clear() { slots_.clear(); }
    void shrink_to_fit() { slots_.shrink_to_fit(); }

    [[nodiscard]] const E& operator[](std::size_t i) const { return *std::as_const(slots_)[i]; }
    [[nodiscard]] const E& at(std::size_t i) const { return *std::as_const(slots_).at(i); }
    [[nodiscard]] const E& front() const { return *std::as_const(slots_).front(); }
    [[nodiscard]] const E& back() const { return *std::as_const(slots_).back(); }

    [[nodiscard]] const_iterator begin() const { return const_iterator(std::as_const(slots_).begin()); }
    [[nodiscard]] const_iterator end() const { return const_iterator(std::as_const(slots_).end()); }
    [[nodiscard]] const_iterator cbegin() const { return begin(); }
    [[nodiscard]] const_iterator cend() const { return end(); }

    // Element `i` for change: held by this list alone from now on (copied first when shared).
    [[nodiscard]] E& edit(std::size_t i) { return own(slots_.edit(i)); }
    [[nodiscard]] E& edit_front() { return edit(0); }
    [[nodiscard]] E& edit_back() { return edit(size() - 1); }
    // Every element for change, as a range (a walk or an algorithm that changes them): each one the
    // walk reaches is taken for change.
    struct Edits {
        iterator first, last;
        [[nodiscard]] iterator begin() const { return first; }
        [[nodiscard]] iterator end() const { return last; }
    };
    [[nodiscard]] Edits edits() { return {iterator(this, 0), iterator(this, difference_type(size()))}; }

    void push_back(E item) { slots_.push_back(Slot::make(std::move(item))); }
    template <class... A> E& emplace_back(A&&... args) {
        return *slots_.emplace_back(Slot::make(std::forward<A>(args)...));
    }
    // Element `j` of `other` added at the end, shared, not copied.
    void push_back_shared(const SharedList& other, std::size_t j) { slots_.push_back(other.slots_[j]); }
    void pop_back() { slots_.pop_back(); }
    iterator insert(const_iterator at, E item) {
        return iter_at(slots_.insert(at.at_, Slot::make(std::move(item))));
    }
    template <std::input_iterator It> iterator insert(const_iterator at, It first, It last) {
        Slots made;
        for (; first != last; ++first)
            made.push_back(Slot::make(*first));
        return iter_at(slots_.insert(at.at_, std::make_move_iterator(made.edit().begin()), std::make_move_iterator(made.edit().end())));
    }
    // The elements of `other` from `first` for `count`, shared, not copied.
    iterator insert_shared(const_iterator at, const SharedList& other, std::size_t first, std::size_t count) {
        const auto from = std::as_const(other.slots_).begin() + difference_type(first);
        return iter_at(slots_.insert(at.at_, from, from + difference_type(count)));
    }
    iterator erase(const_iterator at) { return iter_at(slots_.erase(at.at_)); }
    iterator erase(const_iterator first, const_iterator last) { return iter_at(slots_.erase(first.at_, last.at_)); }
    void resize(std::size_t n) {
        const std::size_t old = slots_.size();
        slots_.resize(n);
        for (std::size_t i = old; i < n; ++i)
            slots_.edit(i) = Slot::make();
    }
    template <std::input_iterator It> void assign(It first, It last) {
        slots_.clear();
        for (; first != last; ++first)
            slots_.push_back(Slot::make(*first));
    }
    // Removes the elements `pred` holds for; answers how many. Nothing kept is copied.
    template <class Pred> std::size_t erase_if(Pred pred) {
        const auto removes = [&](const Slot& slot) { return pred(std::as_const(*slot)); };
        const Slots& held = slots_;
        const auto found = std::find_if(held.begin(), held.end(), removes);
        if (found == held.end()) return 0;
        const auto first = std::size_t(found - held.begin());
        Slot* items = slots_.edit().data();
        Slot* kept_end = std::remove_if(items + first, items + slots_.size(), removes);
        const auto removed = std::size_t(items + slots_.size() - kept_end);
        slots_.erase(kept_end, items + slots_.size());
        return removed;
    }
    // Moves elements by their places alone, as std::rotate and std::iter_swap, without copying them.
    void rotate(std::size_t first, std::size_t middle, std::size_t last) {
        const std::span<Slot> slots = slots_.edit();
        std::rotate(slots.begin() + difference_type(first), slots.begin() + difference_type(middle),
                    slots.begin() + difference_type(last));
    }
    void swap_places(std::size_t i, std::size_t j) { std::swap(slots_.edit(i), slots_.edit(j)); }
    // Puts `item` at `i` without copying what was there.
    void replace(std::size_t i, E item) { slots_.edit(i) = Slot::make(std::move(item)); }
    // Element `i` of this list is element `j` of `other` itself (not merely an equal one).
    [[nodiscard]] bool shares(std::size_t i, const SharedList& other, std::size_t j) const {
        return slots_[i] == other.slots_[j];
    }
    // Element `i` becomes element `j` of `other`, shared.
    void share(std::size_t i, const SharedList& other, std::size_t j) { slots_.edit(i) = other.slots_[j]; }

    // `count` elements from `first`, shared.
    [[nodiscard]] SharedList slice(std::size_t first, std::size_t count) const {
        SharedList out;
        const auto from = slots_.begin() + difference_type(first);
        out.slots_.assign(from, from + difference_type(count));
        return out;
    }
    // The `count` elements from `at` replaced by those of `with`, shared.
    void splice(std::size_t at, std::size_t count, const SharedList& with) {
        Slot* const from = slots_.edit().data() + difference_type(at);
        const std::size_t common = std::min(count, with.size());
        std::copy(with.slots_.begin(), with.slots_.begin() + difference_type(common), from);
        if (count > common)
            slots_.erase(from + difference_type(common), from + difference_type(count));
        else
            slots_.insert(from + difference_type(common), with.slots_.begin() + difference_type(common), with.slots_.end());
    }

    // A plain copy, for code that wants one.
    [[nodiscard]] std::vector<E> to_vector() const {
        std::vector<E> out;
        out.reserve(size());
        for (const E& item : *this)
            out.push_back(item);
        return out;
    }

    // Equal element by element; a shared element is equal to itself without looking at it.
    friend bool operator==(const SharedList& a, const SharedList& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a.slots_[i] != b.slots_[i] && !(*a.slots_[i] == *b.slots_[i])) return false;
        return true;
    }

  private:
    Slots slots_;
};

} // namespace pellock
