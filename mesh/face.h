// One face's vertex indices in winding order, used like a std::vector<std::uint32_t>. Up to four
// corners live inside the value itself, so the triangles and quads of a large mesh cost no
// allocation each (a list of two million faces is one block); longer faces keep theirs on the heap.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <ranges>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace game_mesh {

// Keeps its corners in a union whose active member follows from capacity_: at inline_capacity they
// sit in inline_, above it heap_ owns a block of that many. Growth goes through grow_to, and a
// block is given up through release or handed over by take, so these three and data() are where
// the two layouts differ. Because inline corners move with the object, pointers and iterators into
// them do not survive a move of the face.
class Face {
  public:
    using value_type = std::uint32_t;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = value_type&;
    using const_reference = const value_type&;
    using pointer = value_type*;
    using const_pointer = const value_type*;
    using iterator = value_type*;
    using const_iterator = const value_type*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    static constexpr size_type inline_capacity = 4;

    // The union has no initializer, so the corners start indeterminate; nothing may read past
    // size_.
    Face() noexcept {}
    Face(std::initializer_list<value_type> values) { assign(values.begin(), values.end()); }
    template <std::input_iterator It> Face(It first, It last) { assign(first, last); }
    // Any range of indices, so that a std::vector<std::uint32_t> built up corner by corner becomes a face.
    template <std::ranges::input_range R>
    requires(!std::is_same_v<std::remove_cvref_t<R>, Face> &&
             std::is_same_v<std::ranges::range_value_t<R>, value_type>) Face(R&& values) {
        // assign deduces one iterator type for both ends, so a range whose end is a separate
        // sentinel type does not compile here.
        assign(std::ranges::begin(values), std::ranges::end(values));
    }
    Face(const Face& other) { assign(other.begin(), other.end()); }
    Face(Face&& other) noexcept { take(other); }
    Face& operator=(const Face& other) {
        // Without the test, self-assignment would have std::copy write onto its own source.
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    Face& operator=(Face&& other) noexcept {
        if (this != &other) {
            // take overwrites capacity_ and the union, so a block held here must be freed first or
            // its pointer is lost.
            release();
            take(other);
        }
        return *this;
    }
    Face& operator=(std::initializer_list<value_type> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    ~Face() { release(); }

    [[nodiscard]] size_type size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] size_type capacity() const noexcept { return capacity_; }
    [[nodiscard]] value_type* data() noexcept { return on_heap() ? heap_ : inline_; }
    [[nodiscard]] const value_type* data() const noexcept { return on_heap() ? heap_ : inline_; }

    [[nodiscard]] iterator begin() noexcept { return data(); }
    [[nodiscard]] iterator end() noexcept { return data() + size_; }
    [[nodiscard]] const_iterator begin() const noexcept { return data(); }
    [[nodiscard]] const_iterator end() const noexcept { return data() + size_; }
    [[nodiscard]] const_iterator cbegin() const noexcept { return begin(); }
    [[nodiscard]] const_iterator cend() const noexcept { return end(); }
    [[nodiscard]] reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    [[nodiscard]] reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    [[nodiscard]] const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    [[nodiscard]] const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    [[nodiscard]] value_type& operator[](size_type i) noexcept { return data()[i]; }
    [[nodiscard]] const value_type& operator[](size_type i) const noexcept { return data()[i]; }
    [[nodiscard]] value_type& front() noexcept { return data()[0]; }
    [[nodiscard]] const value_type& front() const noexcept { return data()[0]; }
    [[nodiscard]] value_type& back() noexcept { return data()[size_ - 1]; }
    [[nodiscard]] const value_type& back() const noexcept { return data()[size_ - 1]; }

    void reserve(size_type n) {
        if (n > capacity_) grow_to(n);
    }
    void push_back(value_type v) {
        // Doubling keeps repeated pushes cheap: the fifth corner moves a face from 4 inline to a
        // block of 8. The product is computed in size_type so that it cannot wrap at 32 bits
        // before grow_to checks it.
        if (size_ == capacity_) grow_to(std::max<size_type>(2 * size_type{capacity_}, size_type{size_} + 1));
        data()[size_++] = v;
    }
    value_type& emplace_back(value_type v) {
        push_back(v);
        return back();
    }
    // Needs a non-empty face: size_ is unsigned and would wrap from 0 to 2^32 - 1.
    void pop_back() noexcept { --size_; }
    void clear() noexcept { size_ = 0; }
    void resize(size_type n, value_type v = 0) {
        reserve(n);
        if (n > size_) std::fill(data() + size_, data() + n, v);
        // The cast loses nothing, since reserve has already thrown for a count that does not fit
        // 32 bits.
        size_ = static_cast<std::uint32_t>(n);
    }
    template <std::input_iterator It> void assign(It first, It last) {
        // A forward range can be measured first and gets one exact reservation; a single-pass
        // range would be used up by measuring, so it is pushed corner by corner. Clearing before
        // reserving means a growth copies no old corners, and a failed one leaves the face empty.
        if constexpr (std::forward_iterator<It>) {
            const auto n = static_cast<size_type>(std::distance(first, last));
            clear();
            reserve(n);
            std::copy(first, last, data());
            size_ = static_cast<std::uint32_t>(n);
        } else {
            clear();
            for (; first != last; ++first)
                push_back(static_cast<value_type>(*first));
        }
    }
    // Removes [first, last) and keeps the order of the rest, as std::vector::erase.
    iterator erase(const_iterator first, const_iterator last) noexcept {
        auto* at = data() + (first - data());
        auto* rest = data() + (last - data());
        // Closes the gap from the front: erasing [1, 3) of {5, 6, 7, 8} moves 8 to position 1 and
        // leaves {5, 8}. The capacity stays as it was.
        std::copy(rest, end(), at);
        size_ -= static_cast<std::uint32_t>(rest - at);
        return at;
    }
    iterator erase(const_iterator at) noexcept { return erase(at, at + 1); }
    iterator insert(const_iterator at, value_type v) {
        // Kept as an index because push_back may reallocate and leave `at` dangling. Inserting 3
        // at index 2 of {1, 2, 4} gives {1, 2, 4, 3}, which the rotation turns into {1, 2, 3, 4}.
        const auto index = static_cast<size_type>(at - data());
        push_back(v);
        std::rotate(data() + index, end() - 1, end());
        return data() + index;
    }

    friend bool operator==(const Face& a, const Face& b) noexcept {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }
    friend auto operator<=>(const Face& a, const Face& b) noexcept {
        // The first differing corner decides, and a prefix sorts first: {1, 2} < {1, 2, 0} < {1,
        // 3}.
        return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    [[nodiscard]] bool on_heap() const noexcept { return capacity_ > inline_capacity; }
    void grow_to(size_type n) {
        // Both counters are 32 bits wide, so a larger n would be cut when stored in capacity_.
        if (n > 0xffffffffu) throw std::length_error("a face of more than 2^32 - 1 corners");
        // Allocated before anything changes, so a failed allocation leaves the face intact. The
        // copy must also come before heap_ is set, because heap_ shares its bytes with inline_.
        auto* bigger = new value_type[n];
        std::copy(begin(), end(), bigger);
        release();
        heap_ = bigger;
        capacity_ = static_cast<std::uint32_t>(n);
    }
    // Leaves size_ alone, which grow_to relies on to keep its corner count.
    void release() noexcept {
        if (on_heap()) delete[] heap_;
        capacity_ = inline_capacity;
    }
    // Leaves `other` empty and inline; this face must hold no heap block.
    void take(Face& other) noexcept {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.on_heap()) {
            heap_ = other.heap_;
        } else {
            std::copy(other.inline_, other.inline_ + other.size_, inline_);
        }
        other.size_ = 0;
        // Makes the source inline again, so its destructor does not free the block this face now
        // owns.
        other.capacity_ = inline_capacity;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = inline_capacity;
    union {
        value_type inline_[inline_capacity];
        value_type* heap_;
    };
};

// Two 4-byte counters plus 16 bytes of union, which four corners fill exactly.
static_assert(sizeof(Face) == 24);

} // namespace game_mesh
