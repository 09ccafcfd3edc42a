// A list that keeps its first `N` values in place and only a longer list on the heap. Documents
// hold many small lists (a story event's node positions, almost always one; a shape path's steps,
// most often four or fewer), and a vector would spend a pointer, two counts and a heap block on
// each.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {

// The in-place bytes and the heap pointer share one union, and `capacity_` alone tells which is
// live: N means in place, more means a heap block this list owns. Anything that may grow the list
// invalidates pointers, spans and iterators into it.
template <class T, std::uint32_t N> class InlineList {
    static_assert(N >= 1);

  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = std::size_t;

    InlineList() = default;
    InlineList(std::initializer_list<T> values) { append(values.begin(), values.end()); }
    InlineList(const std::vector<T>& values) { append(values.begin(), values.end()); }
    InlineList(const InlineList& other) { append(other.begin(), other.end()); }
    // A heap block changes hands without touching its values; values in place are moved one by
    // one, so only T's own move can throw.
    InlineList(InlineList&& other) noexcept(std::is_nothrow_move_constructible_v<T>) { take(other); }
    InlineList& operator=(const InlineList& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    InlineList& operator=(InlineList&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        if (this != &other) {
            // `take` expects an empty list in place, so the old values and block must go first.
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
    [[nodiscard]] T* data() { return on_heap() ? heap_ : std::launder(reinterpret_cast<T*>(inline_)); }
    [[nodiscard]] const T* data() const {
        return on_heap() ? heap_ : std::launder(reinterpret_cast<const T*>(inline_));
    }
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
    operator std::span<const T>() const { return {data(), size_}; }
    [[nodiscard]] T& front() { return (*this)[0]; }
    [[nodiscard]] const T& front() const { return (*this)[0]; }
    [[nodiscard]] T& back() { return (*this)[size_ - 1]; }
    [[nodiscard]] const T& back() const { return (*this)[size_ - 1]; }

    // Grows to exactly `n`, without the doubling of `emplace_back`; capacity never shrinks here.
    void reserve(std::size_t n) {
        if (n > capacity_) grow_to(n);
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    template <class... A> T& emplace_back(A&&... args) {
        // Made before the list grows: the arguments may lie in it.
        T made(std::forward<A>(args)...);
        // Doubling keeps repeated appends cheap: with N = 4 the fifth value moves the list to a
        // block of 8, the ninth to one of 16.
        if (size_ == capacity_) grow_to(std::max<std::size_t>(2 * std::size_t{capacity_}, size_ + 1));
        T* at = std::construct_at(data() + size_, std::move(made));
        ++size_;
        return *at;
    }
    void pop_back() {
        assert(size_ > 0);
        std::destroy_at(data() + --size_);
    }
    // Keeps the heap block for the next values; only `release` gives it back.
    void clear() {
        std::destroy_n(data(), size_);
        size_ = 0;
    }
    void resize(std::size_t n, const T& value = T{}) {
        if (n <= size_) {
            std::destroy(data() + n, end());
            size_ = static_cast<std::uint32_t>(n);
            return;
        }
        // `value` may lie in this list, and `reserve` would free the block it is in.
        const T copy = value;
        reserve(n);
        std::uninitialized_fill(end(), data() + n, copy);
        size_ = static_cast<std::uint32_t>(n);
    }
    void assign(std::size_t n, const T& value) {
        // Copied first, since `clear` would destroy a `value` that lies in this list.
        const T copy = value;
        clear();
        resize(n, copy);
    }
    template <class It> void assign(It first, It last) {
        // `first` may point into this list.
        InlineList made;
        made.append(first, last);
        *this = std::move(made);
    }
    T* erase(const T* at) { return erase(at, at + 1); }
    // Later values move down over the gap and the leftover tail is destroyed: erasing b and c from
    // [a, b, c, d] moves d to index 1 and leaves a size of 2. Returns the place where the next
    // kept value now is.
    T* erase(const T* first, const T* last) {
        T* d = data();
        // Going through the offset gives a mutable pointer from the const one without a cast.
        T* from = d + (first - d);
        T* to = d + (last - d);
        T* kept_end = std::move(to, end(), from);
        std::destroy(kept_end, end());
        size_ = static_cast<std::uint32_t>(kept_end - d);
        return from;
    }
    T* insert(const T* at, T value) {
        // Kept as an index, because `emplace_back` may move the values to a new block and leave
        // `at` dangling.
        const auto i = static_cast<std::size_t>(at - data());
        emplace_back(std::move(value));
        // The new value is rotated from the end into place: x put at 1 in [a, b, c] goes from [a,
        // b, c, x] to [a, x, b, c].
        std::rotate(data() + i, end() - 1, end());
        return data() + i;
    }

    friend bool operator==(const InlineList& a, const InlineList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const InlineList& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    // Holds only while every heap block is larger than N, which it is because `grow_to` is called
    // just for more than the present capacity.
    [[nodiscard]] bool on_heap() const { return capacity_ > N; }
    template <class It> void append(It first, It last) {
        // The range is walked once to count and again to copy, so it needs iterators that can be
        // read twice. It must not lie in this list, whose block may be freed here.
        reserve(size_ + static_cast<std::size_t>(std::distance(first, last)));
        for (; first != last; ++first) {
            std::construct_at(data() + size_, *first);
            ++size_;
        }
    }
    // The values must leave the in-place bytes before `heap_` is written, as the pointer overlays
    // them.
    void grow_to(std::size_t n) {
        T* grown = std::allocator<T>().allocate(n);
        std::uninitialized_move(begin(), end(), grown);
        // `release` sets the count to zero, so it is saved across the call.
        const std::uint32_t size = size_;
        release();
        heap_ = grown;
        size_ = size;
        capacity_ = static_cast<std::uint32_t>(n);
    }
    // Destroys the values and frees the heap block: empty, in place.
    void release() {
        // `data()` and `on_heap()` read `capacity_`, so it is reset only after the values and the
        // block are gone.
        std::destroy_n(data(), size_);
        if (on_heap()) std::allocator<T>().deallocate(heap_, capacity_);
        size_ = 0;
        capacity_ = N;
    }
    // Takes the values of `other`, an empty list in place after it.
    void take(InlineList& other) {
        if (other.on_heap()) {
            heap_ = other.heap_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            // The block now belongs to this list; `other` is reset without freeing it.
            other.size_ = 0;
            other.capacity_ = N;
            return;
        }
        std::uninitialized_move(other.begin(), other.end(), data());
        size_ = other.size_;
        other.release();
    }

    // Where pointers take 8 bytes, four 32-bit values in place make 16 bytes here and 24 for the
    // whole list.
    union {
        alignas(T) std::byte inline_[N * sizeof(T)];
        T* heap_;
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
};

} // namespace base
