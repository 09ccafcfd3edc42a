// A path's drawing steps, with room for four of them inside the path itself: most paths of a
// shape document are that short (a triangle is M L L Z), and a separate block for each path's
// steps cost more than the steps. Longer lists move to the heap as a vector's would.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vector>

namespace game_shapes {

// Whether the items are inline or on the heap is read from the capacity alone: above N, storage_
// holds a pointer. N items must therefore take at least as many bytes as a pointer. Unlike with a
// vector, moving the list leaves pointers to inline items behind.
template <class T, std::size_t N> class InlineList {
    static_assert(std::is_trivially_copyable_v<T>, "moved by bytes");

  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    InlineList() = default;
    InlineList(std::initializer_list<T> items) { assign(items.begin(), items.size()); }
    InlineList(const std::vector<T>& items) { assign(items.data(), items.size()); }
    InlineList(const InlineList& other) { assign(other.data(), other.size()); }
    InlineList(InlineList&& other) noexcept { take(other); }
    // Clearing first spares reserve from copying old items into a new block. Without the self
    // check it would also empty the source.
    InlineList& operator=(const InlineList& other) {
        if (this != &other) {
            clear();
            assign(other.data(), other.size());
        }
        return *this;
    }
    // take overwrites the pointer without freeing it, so the old block has to be released first.
    InlineList& operator=(InlineList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~InlineList() { release(); }

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] T* data() { return on_heap() ? heap() : reinterpret_cast<T*>(storage_); }
    [[nodiscard]] const T* data() const { return on_heap() ? heap() : reinterpret_cast<const T*>(storage_); }
    [[nodiscard]] iterator begin() { return data(); }
    [[nodiscard]] iterator end() { return data() + size_; }
    [[nodiscard]] const_iterator begin() const { return data(); }
    [[nodiscard]] const_iterator end() const { return data() + size_; }
    [[nodiscard]] T& operator[](std::size_t i) { return data()[i]; }
    [[nodiscard]] const T& operator[](std::size_t i) const { return data()[i]; }
    [[nodiscard]] T& front() { return data()[0]; }
    [[nodiscard]] const T& front() const { return data()[0]; }
    [[nodiscard]] T& back() { return data()[size_ - 1]; }
    [[nodiscard]] const T& back() const { return data()[size_ - 1]; }
    operator std::span<const T>() const { return {data(), size_}; }

    // The order matters: the items are copied out before release frees them, release still needs
    // the old pointer in storage_, and the capacity changes last because it decides how storage_
    // is read. The size is kept throughout.
    void reserve(std::size_t count) {
        if (count <= capacity_) return;
        T* grown = new T[count];
        if (size_) std::memcpy(grown, data(), size_ * sizeof(T));
        release();
        std::memcpy(storage_, &grown, sizeof grown);
        capacity_ = static_cast<std::uint32_t>(count);
    }
    void push_back(const T& item) {
        // Growing frees the old block, which would leave a reference into it dangling.
        const T copy = item; // it may be one of ours
        if (size_ == capacity_) reserve(std::size_t(capacity_) * 2);
        data()[size_++] = copy;
    }
    // The position must be that of an existing item, not end(). Later items move down by one, so
    // the result points at the item that followed, or at end() after erasing the last.
    iterator erase(const_iterator at) {
        T* p = begin() + (at - cbegin());
        std::memmove(p, p + 1, static_cast<std::size_t>(end() - p - 1) * sizeof(T));
        --size_;
        return p;
    }
    // Keeps a heap block for reuse; trivially copyable items need no destructor calls.
    void clear() { size_ = 0; }

    friend bool operator==(const InlineList& a, const InlineList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const InlineList& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    [[nodiscard]] const_iterator cbegin() const { return data(); }
    [[nodiscard]] bool on_heap() const { return capacity_ > N; }
    void assign(const T* items, std::size_t count) {
        reserve(count);
        if (count) std::memcpy(data(), items, count * sizeof(T));
        size_ = static_cast<std::uint32_t>(count);
    }
    // Takes over the bytes, heap pointer included, then resets the other list to empty and inline
    // so that its destructor does not free the same block.
    void take(InlineList& other) {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof *this);
        other.size_ = 0;
        other.capacity_ = N;
    }
    // The pointer is copied out by bytes because storage_ is aligned for T, which may be less than
    // a pointer needs.
    [[nodiscard]] T* heap() const {
        T* p;
        std::memcpy(&p, storage_, sizeof p);
        return p;
    }
    // Leaves size_ alone; reserve relies on that, and other callers must set it themselves.
    void release() {
        if (on_heap()) delete[] heap();
        capacity_ = N;
    }

    // The items themselves, or past N a pointer to them on the heap.
    alignas(T) unsigned char storage_[sizeof(T) * N];
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
};

} // namespace game_shapes
