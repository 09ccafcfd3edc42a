// A list of plain values held by its copies together until one of them changes it, used like a
// std::vector: a copy raises a count, and the first change through a copy that is not alone copies
// the items. An empty list holds nothing at all, so a record with many lists that are mostly empty
// (a scene object's tags, weights, groups, layers ...) costs a pointer for each, and a mesh's
// positions copied into every object that uses the mesh stay one block. The count, the size and
// the items are that one block: a list of a few items, as most of a large scene's are, costs one
// allocation where a count beside a std::vector costs two.
//
// Every read copies nothing, through a const or a non-const reference alike (`[]`, `begin`, `data`,
// the view as a `std::span<const T>`); the items are taken for change by name (`edit`), and the
// list's own changes (push_back, insert, erase ...) copy a shared block first. Only one thread
// changes a list; others may read copies of it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pellock {

template <class T> class SharedVector {
    struct Head {
        std::atomic<std::uint32_t> holders;
        std::uint32_t size;
        std::uint32_t capacity;
    };
    static_assert(alignof(T) <= 16, "items start 16 bytes into their block");
    static constexpr std::size_t items_at = 16;

    [[nodiscard]] static T* items_of(Head* head) noexcept {
        return std::launder(reinterpret_cast<T*>(reinterpret_cast<std::byte*>(head) + items_at));
    }
    // A block with room for `capacity` items and none made yet.
    [[nodiscard]] static Head* allocate(std::size_t capacity) {
        if (capacity > 0xffffffffu) throw std::length_error("a shared list of more than 2^32 - 1 items");
        void* raw = ::operator new(items_at + capacity * sizeof(T));
        return ::new (raw) Head{{1}, 0, static_cast<std::uint32_t>(capacity)};
    }
    static void destroy(Head* head) noexcept {
        std::destroy_n(items_of(head), head->size);
        head->~Head();
        ::operator delete(head);
    }
    void release() noexcept {
        if (head_ && head_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(head_);
        head_ = nullptr;
    }
    [[nodiscard]] bool alone() const noexcept { return head_->holders.load(std::memory_order_acquire) == 1; }
    // Moves (held alone) or copies (shared) the items into a block of `capacity` and holds that one.
    void regrow(std::size_t capacity) {
        Head* mine = allocate(capacity);
        if (head_) {
            T* from = items_of(head_);
            T* to = items_of(mine);
            try {
                if (alone())
                    std::uninitialized_move_n(from, head_->size, to);
                else
                    std::uninitialized_copy_n(from, head_->size, to);
            } catch (...) {
                ::operator delete(mine);
                throw;
            }
            mine->size = head_->size;
            release();
        }
        head_ = mine;
    }
    // Items held by this list alone, with room for `n` of them.
    void own(std::size_t n = 0) {
        if (!head_ || !alone())
            regrow(std::max(n, size()));
        else if (n > head_->capacity)
            regrow(std::max(n, 2 * std::size_t{head_->capacity}));
    }
    template <class It> void adopt(It first, It last) {
        const auto n = static_cast<std::size_t>(std::distance(first, last));
        if (n == 0) return;
        head_ = allocate(n);
        try {
            std::uninitialized_copy(first, last, items_of(head_));
        } catch (...) {
            ::operator delete(head_);
            head_ = nullptr;
            throw;
        }
        head_->size = static_cast<std::uint32_t>(n);
    }
    void adopt_n(std::size_t n, const T* value) {
        if (n == 0) return;
        head_ = allocate(n);
        try {
            if (value)
                std::uninitialized_fill_n(items_of(head_), n, *value);
            else
                std::uninitialized_value_construct_n(items_of(head_), n);
        } catch (...) {
            ::operator delete(head_);
            head_ = nullptr;
            throw;
        }
        head_->size = static_cast<std::uint32_t>(n);
    }

  public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = const T*; // a walk reads; `edit()` gives the items for change
    using const_iterator = const T*;

    SharedVector() noexcept = default;
    SharedVector(const SharedVector& other) noexcept : head_(other.head_) {
        if (head_) head_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    SharedVector(SharedVector&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
    // A plain list converts, so records keep their aggregate forms and assignments from vectors.
    SharedVector(std::vector<T> items) { adopt(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())); }
    SharedVector(std::initializer_list<T> items) { adopt(items.begin(), items.end()); }
    template <std::input_iterator It> SharedVector(It first, It last) {
        if constexpr (std::forward_iterator<It>) {
            adopt(first, last);
        } else {
            for (; first != last; ++first)
                push_back(*first);
        }
    }
    explicit SharedVector(size_type n) { adopt_n(n, nullptr); }
    SharedVector(size_type n, const T& value) { adopt_n(n, &value); }
    SharedVector& operator=(const SharedVector& other) noexcept {
        if (other.head_ != head_) {
            SharedVector copy(other);
            swap(copy);
        }
        return *this;
    }
    SharedVector& operator=(SharedVector&& other) noexcept {
        if (this != &other) {
            release();
            head_ = std::exchange(other.head_, nullptr);
        }
        return *this;
    }
    SharedVector& operator=(std::vector<T> items) { return *this = SharedVector(std::move(items)); }
    SharedVector& operator=(std::initializer_list<T> items) { return *this = SharedVector(items); }
    ~SharedVector() { release(); }

    void swap(SharedVector& other) noexcept { std::swap(head_, other.head_); }

    // The items, for reading.
    [[nodiscard]] std::span<const T> get() const noexcept {
        return head_ ? std::span<const T>(items_of(head_), head_->size) : std::span<const T>();
    }
    operator std::span<const T>() const noexcept { return get(); }
    // The items for change, held by this list alone from now on (copied first when another list
    // holds them). A read, through a const or a non-const reference alike, copies nothing: a change
    // is asked for by name.
    [[nodiscard]] std::span<T> edit() {
        if (!head_) return {};
        own();
        return std::span<T>(items_of(head_), head_->size);
    }
    [[nodiscard]] T& edit(size_type i) { return edit()[i]; }
    [[nodiscard]] T& edit_back() { return edit()[size() - 1]; }
    // The items as a plain list (moved out when this list held them alone); this list is left empty.
    [[nodiscard]] std::vector<T> take() {
        if (!head_) return {};
        std::vector<T> out;
        if (alone())
            out.assign(std::make_move_iterator(items_of(head_)), std::make_move_iterator(items_of(head_) + head_->size));
        else
            out.assign(cbegin(), cend());
        release();
        return out;
    }
    // A plain copy, for code that wants one.
    [[nodiscard]] std::vector<T> to_vector() const { return std::vector<T>(cbegin(), cend()); }
    // Whether the two lists are one block (not merely equal items).
    [[nodiscard]] bool shares(const SharedVector& other) const { return head_ && head_ == other.head_; }

    [[nodiscard]] size_type size() const noexcept { return head_ ? head_->size : 0; }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] size_type capacity() const noexcept { return head_ ? head_->capacity : 0; }

    [[nodiscard]] const_iterator begin() const noexcept { return head_ ? items_of(head_) : nullptr; }
    [[nodiscard]] const_iterator end() const noexcept { return begin() + size(); }
    [[nodiscard]] const_iterator cbegin() const noexcept { return begin(); }
    [[nodiscard]] const_iterator cend() const noexcept { return end(); }
    [[nodiscard]] auto rbegin() const { return std::make_reverse_iterator(end()); }
    [[nodiscard]] auto rend() const { return std::make_reverse_iterator(begin()); }

    [[nodiscard]] const T& operator[](size_type i) const { return begin()[i]; }
    [[nodiscard]] const T& at(size_type i) const {
        if (i >= size()) throw std::out_of_range("shared list index");
        return begin()[i];
    }
    [[nodiscard]] const T& front() const { return *begin(); }
    [[nodiscard]] const T& back() const { return end()[-1]; }
    [[nodiscard]] const T* data() const noexcept { return begin(); }

    void reserve(size_type n) {
        if (n > capacity() || (head_ && !alone())) own(n);
    }
    void shrink_to_fit() {
        if (head_ && head_->size < head_->capacity) {
            if (head_->size == 0)
                release();
            else
                regrow(head_->size);
        }
    }
    void clear() noexcept { release(); }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    template <class... A> T& emplace_back(A&&... args) {
        // Made first, so an argument that is one of these items survives the block's growth.
        T made(std::forward<A>(args)...);
        own(size() + 1);
        T* at = ::new (items_of(head_) + head_->size) T(std::move(made));
        ++head_->size;
        return *at;
    }
    void pop_back() {
        own();
        --head_->size;
        std::destroy_at(items_of(head_) + head_->size);
    }
    void resize(size_type n) {
        if (n < size()) {
            erase(cbegin() + n, cend());
        } else if (n > size()) {
            own(n);
            std::uninitialized_value_construct(items_of(head_) + head_->size, items_of(head_) + n);
            head_->size = static_cast<std::uint32_t>(n);
        }
    }
    void resize(size_type n, const T& value) {
        if (n < size()) {
            erase(cbegin() + n, cend());
        } else if (n > size()) {
            const T copy = value;
            own(n);
            std::uninitialized_fill(items_of(head_) + head_->size, items_of(head_) + n, copy);
            head_->size = static_cast<std::uint32_t>(n);
        }
    }
    template <std::input_iterator It> void assign(It first, It last) { *this = SharedVector(first, last); }
    void assign(size_type n, const T& value) { *this = SharedVector(n, value); }
    // Positions are taken from this list's items, as std::vector's.
    iterator insert(const_iterator at, const T& item) { return insert(at, &item, &item + 1); }
    iterator insert(const_iterator at, T&& item) {
        const auto index = static_cast<size_type>(at - cbegin());
        emplace_back(std::move(item));
        T* items = items_of(head_);
        std::rotate(items + index, items + head_->size - 1, items + head_->size);
        return items + index;
    }
    template <std::input_iterator It> iterator insert(const_iterator at, It first, It last) {
        const auto index = static_cast<size_type>(at - cbegin());
        const size_type old = size();
        // Made into a list of their own first, so items of this list may be inserted.
        SharedVector made(first, last);
        if (made.empty()) return head_ ? begin() + index : nullptr;
        own(old + made.size());
        const std::span<T> moved = made.edit();
        std::uninitialized_move(moved.begin(), moved.end(), items_of(head_) + old);
        head_->size = static_cast<std::uint32_t>(old + made.size());
        T* items = items_of(head_);
        std::rotate(items + index, items + old, items + head_->size);
        return items + index;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const auto from = static_cast<size_type>(first - cbegin());
        const auto to = static_cast<size_type>(last - cbegin());
        if (from == to) return head_ ? begin() + from : nullptr;
        own();
        T* items = items_of(head_);
        T* kept_end = std::move(items + to, items + head_->size, items + from);
        std::destroy(kept_end, items + head_->size);
        head_->size = static_cast<std::uint32_t>(kept_end - items);
        return items + from;
    }

    // Removes the items `pred` holds for, as std::erase_if; answers how many.
    template <class Pred> friend size_type erase_if(SharedVector& list, Pred pred) {
        const auto found = std::find_if(list.cbegin(), list.cend(), pred);
        if (found == list.cend()) return 0;
        const auto first = static_cast<size_type>(found - list.cbegin());
        T* items = list.edit().data();
        T* kept_end = std::remove_if(items + first, items + list.size(), pred);
        const auto removed = static_cast<size_type>(items + list.size() - kept_end);
        list.erase(kept_end, items + list.size());
        return removed;
    }

    friend bool operator==(const SharedVector& a, const SharedVector& b) {
        return a.head_ == b.head_ || std::ranges::equal(a.get(), b.get());
    }
    friend bool operator==(const SharedVector& a, const std::vector<T>& b) { return std::ranges::equal(a.get(), b); }

  private:
    Head* head_ = nullptr;
};

} // namespace pellock
