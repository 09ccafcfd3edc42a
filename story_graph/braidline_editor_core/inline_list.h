// A list of plain values that keeps its first `N` in place and only a longer list on the heap.
// A story holds one or two of many small lists per event (an event's node positions, almost
// always one), and a vector would spend a pointer, two counts and a heap block on each.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>

namespace braidline_editor_core {

// Holds a run of values in one buffer, and capacity_ alone tells which: exactly N means the array
// inside the object, more means a heap block the list owns. Growth goes through grow_to, which
// moves the whole list to a new block, so the values are never split between the two places.
// Shrinking only lowers size_, so a list that reached the heap stays there until it is moved from,
// move-assigned or destroyed. Pointers and iterators into the list die when it grows, and those
// into the inline array do not follow a move.
template <class T, std::uint32_t N> class InlineList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>,
                  "the values are copied as bytes");
    static_assert(N >= 1);

  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = std::size_t;

    InlineList() = default;
    InlineList(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    InlineList(const InlineList& other) { assign(other.begin(), other.end()); }
    InlineList(InlineList&& other) noexcept { take(other); }
    InlineList& operator=(const InlineList& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    // The old block is freed first because take overwrites heap_; without the self check a list
    // would free its own values.
    InlineList& operator=(InlineList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    InlineList& operator=(std::initializer_list<T> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    ~InlineList() { release(); }

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    [[nodiscard]] T* data() { return on_heap() ? heap_ : inline_; }
    [[nodiscard]] const T* data() const { return on_heap() ? heap_ : inline_; }
    [[nodiscard]] T* begin() { return data(); }
    [[nodiscard]] T* end() { return data() + size_; }
    [[nodiscard]] const T* begin() const { return data(); }
    [[nodiscard]] const T* end() const { return data() + size_; }
    [[nodiscard]] T& operator[](std::size_t i) {
        assert(i < size_);
        return data()[i];
    }
    [[nodiscard]] const T& operator[](std::size_t i) const {
        assert(i < size_);
        return data()[i];
    }
    [[nodiscard]] T& front() { return (*this)[0]; }
    [[nodiscard]] const T& front() const { return (*this)[0]; }
    [[nodiscard]] T& back() { return (*this)[size_ - 1]; }
    [[nodiscard]] const T& back() const { return (*this)[size_ - 1]; }

    void reserve(std::size_t n) {
        if (n > capacity_) grow_to(n);
    }
    void push_back(const T& value) {
        const T copy = value; // `value` may lie in this list
        // Doubling keeps repeated appends cheap: with N = 1 the capacity goes 1, 2, 4, 8.
        if (size_ == capacity_) grow_to(std::max<std::size_t>(2 * std::size_t{capacity_}, size_ + 1));
        data()[size_++] = copy;
    }
    template <class... A> T& emplace_back(A&&... args) {
        push_back(T{std::forward<A>(args)...});
        return back();
    }
    void pop_back() {
        assert(size_ > 0);
        --size_;
    }
    void clear() { size_ = 0; }
    void resize(std::size_t n, const T& value = T{}) {
        // Copied first because `value` may lie in this list, and reserve can free the block it is
        // in.
        const T copy = value;
        reserve(n);
        T* d = data();
        for (std::size_t i = size_; i < n; ++i) d[i] = copy;
        size_ = static_cast<std::uint32_t>(n);
    }
    void assign(std::size_t n, const T& value) {
        const T copy = value;
        size_ = 0;
        resize(n, copy);
    }
    // The range is walked twice, once to count and once to copy, so a single-pass input iterator
    // will not do.
    template <class It> void assign(It first, It last) {
        const auto n = static_cast<std::size_t>(std::distance(first, last));
        if (n > capacity_) {
            // `first` may point into this list.
            InlineList grown;
            grown.grow_to(n);
            std::copy(first, last, grown.data());
            grown.size_ = static_cast<std::uint32_t>(n);
            *this = std::move(grown);
            return;
        }
        std::copy(first, last, data());
        size_ = static_cast<std::uint32_t>(n);
    }
    T* erase(const T* at) { return erase(at, at + 1); }
    T* erase(const T* first, const T* last) {
        T* d = data();
        const auto from = static_cast<std::size_t>(first - d), to = static_cast<std::size_t>(last - d);
        // The ranges may overlap, hence memmove: erasing indices 1 to 3 of a, b, c, d moves one
        // value and leaves a, d.
        std::memmove(d + from, d + to, (size_ - to) * sizeof(T));
        size_ -= static_cast<std::uint32_t>(to - from);
        return d + from;
    }
    T* insert(const T* at, const T& value) {
        const T copy = value;
        // Kept as an index because push_back may move the values and leave `at` dangling.
        const auto i = static_cast<std::size_t>(at - data());
        push_back(copy);
        T* d = data();
        // size_ already counts the appended value: inserting x at 1 in a, b, c gives size 4, so
        // two values shift right and x lands between a and b.
        std::memmove(d + i + 1, d + i, (size_ - 1 - i) * sizeof(T));
        d[i] = copy;
        return d + i;
    }

    // Capacity is not compared, so an inline list equals a heap one with the same values.
    friend bool operator==(const InlineList& a, const InlineList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    [[nodiscard]] bool on_heap() const { return capacity_ > N; }
    // `n` must be above N, or on_heap would not recognise the new block. The values are copied out
    // before heap_ is set, since heap_ shares its bytes with the inline array.
    void grow_to(std::size_t n) {
        T* grown = new T[n];
        std::copy(begin(), end(), grown);
        release();
        heap_ = grown;
        capacity_ = static_cast<std::uint32_t>(n);
    }
    void release() {
        if (on_heap()) delete[] heap_;
        capacity_ = N;
    }
    // Expects this list to own no block. `other` ends empty and inline, so its destructor does not
    // free the block handed over.
    void take(InlineList& other) {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.on_heap())
            heap_ = other.heap_;
        else
            std::copy(other.inline_, other.inline_ + other.size_, inline_);
        other.size_ = 0;
        other.capacity_ = N;
    }

    union {
        T inline_[N];
        T* heap_ = nullptr;
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
};

} // namespace braidline_editor_core
