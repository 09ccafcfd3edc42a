// A list of plain values held by its copies together until one of them changes it, used like a
// std::vector: a copy raises a count, and the first change through a copy that is not alone copies
// the items. An empty list holds nothing at all, so a record with many lists that are mostly empty
// (a scene object's tags, weights, groups, layers ...) costs a pointer for each, and a mesh's
// positions copied into every object that uses the mesh stay one block.
//
// Reads go through the const members and the conversion to `const std::vector<T>&`, and copy
// nothing; the non-const members take the items for change, so code that only reads should reach
// the list through a const reference. Only one thread changes a list; others may read copies of it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace pellock {

template <class T> class SharedVector {
    struct Block {
        std::atomic<std::size_t> holders{1};
        std::vector<T> items;
    };

    static const std::vector<T>& none() {
        static const std::vector<T> empty;
        return empty;
    }
    // Items held by this list alone, made if there are none.
    std::vector<T>& own() {
        if (!block_) {
            block_ = new Block;
        } else if (block_->holders.load(std::memory_order_acquire) > 1) {
            auto* mine = new Block{{1}, block_->items};
            release();
            block_ = mine;
        }
        return block_->items;
    }
    void release() noexcept {
        if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
        block_ = nullptr;
    }
    void adopt(std::vector<T>&& items) {
        if (!items.empty()) block_ = new Block{{1}, std::move(items)};
    }

  public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    SharedVector() noexcept = default;
    SharedVector(const SharedVector& other) noexcept : block_(other.block_) {
        if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    SharedVector(SharedVector&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    // A plain list converts, so records keep their aggregate forms and assignments from vectors.
    SharedVector(std::vector<T> items) { adopt(std::move(items)); }
    SharedVector(std::initializer_list<T> items) { adopt(std::vector<T>(items)); }
    template <std::input_iterator It> SharedVector(It first, It last) { adopt(std::vector<T>(first, last)); }
    explicit SharedVector(size_type n) { adopt(std::vector<T>(n)); }
    SharedVector(size_type n, const T& value) { adopt(std::vector<T>(n, value)); }
    SharedVector& operator=(const SharedVector& other) noexcept {
        if (other.block_ != block_) {
            SharedVector copy(other);
            swap(copy);
        }
        return *this;
    }
    SharedVector& operator=(SharedVector&& other) noexcept {
        if (this != &other) {
            release();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    SharedVector& operator=(std::vector<T> items) {
        release();
        adopt(std::move(items));
        return *this;
    }
    SharedVector& operator=(std::initializer_list<T> items) { return *this = std::vector<T>(items); }
    ~SharedVector() { release(); }

    void swap(SharedVector& other) noexcept { std::swap(block_, other.block_); }

    // The items, for reading.
    [[nodiscard]] const std::vector<T>& get() const { return block_ ? block_->items : none(); }
    operator const std::vector<T>&() const { return get(); }
    // The items for change, copied first when another list holds them.
    [[nodiscard]] std::vector<T>& edit() { return own(); }
    // The items moved out as a plain list, copied when another list holds them; this list is left empty.
    [[nodiscard]] std::vector<T> take() {
        if (!block_) return {};
        std::vector<T> out = block_->holders.load(std::memory_order_acquire) == 1 ? std::move(block_->items)
                                                                                  : block_->items;
        release();
        return out;
    }
    // Whether the two lists are one block (not merely equal items).
    [[nodiscard]] bool shares(const SharedVector& other) const { return block_ && block_ == other.block_; }

    [[nodiscard]] size_type size() const { return get().size(); }
    [[nodiscard]] bool empty() const { return get().empty(); }
    [[nodiscard]] size_type capacity() const { return get().capacity(); }

    [[nodiscard]] const_iterator begin() const { return get().begin(); }
    [[nodiscard]] const_iterator end() const { return get().end(); }
    [[nodiscard]] const_iterator cbegin() const { return begin(); }
    [[nodiscard]] const_iterator cend() const { return end(); }
    // An empty list makes no block for being walked.
    [[nodiscard]] iterator begin() { return block_ ? own().begin() : iterator(); }
    [[nodiscard]] iterator end() { return block_ ? own().end() : iterator(); }
    [[nodiscard]] auto rbegin() const { return get().rbegin(); }
    [[nodiscard]] auto rend() const { return get().rend(); }

    [[nodiscard]] const T& operator[](size_type i) const { return get()[i]; }
    [[nodiscard]] T& operator[](size_type i) { return own()[i]; }
    [[nodiscard]] const T& at(size_type i) const { return get().at(i); }
    [[nodiscard]] T& at(size_type i) { return own().at(i); }
    [[nodiscard]] const T& front() const { return get().front(); }
    [[nodiscard]] T& front() { return own().front(); }
    [[nodiscard]] const T& back() const { return get().back(); }
    [[nodiscard]] T& back() { return own().back(); }
    [[nodiscard]] const T* data() const { return get().data(); }
    [[nodiscard]] T* data() { return block_ ? own().data() : nullptr; }

    void reserve(size_type n) {
        if (n > capacity()) own().reserve(n);
    }
    void shrink_to_fit() {
        if (block_) own().shrink_to_fit();
    }
    void clear() noexcept { release(); }
    void push_back(const T& item) { own().push_back(item); }
    void push_back(T&& item) { own().push_back(std::move(item)); }
    template <class... A> T& emplace_back(A&&... args) { return own().emplace_back(std::forward<A>(args)...); }
    void pop_back() { own().pop_back(); }
    void resize(size_type n) {
        if (n != size()) own().resize(n);
    }
    void resize(size_type n, const T& value) {
        if (n != size()) own().resize(n, value);
    }
    template <std::input_iterator It> void assign(It first, It last) { *this = std::vector<T>(first, last); }
    void assign(size_type n, const T& value) { *this = std::vector<T>(n, value); }
    // Positions are taken from this list's own items (the non-const iterators), as std::vector's.
    iterator insert(const_iterator at, const T& item) { return own().insert(at, item); }
    iterator insert(const_iterator at, T&& item) { return own().insert(at, std::move(item)); }
    template <std::input_iterator It> iterator insert(const_iterator at, It first, It last) {
        return own().insert(at, first, last);
    }
    iterator erase(const_iterator at) { return own().erase(at); }
    iterator erase(const_iterator first, const_iterator last) { return own().erase(first, last); }

    // Removes the items `pred` holds for, as std::erase_if; answers how many.
    template <class Pred> friend size_type erase_if(SharedVector& list, Pred pred) {
        if (std::none_of(list.get().begin(), list.get().end(), pred)) return 0;
        return std::erase_if(list.own(), pred);
    }

    friend bool operator==(const SharedVector& a, const SharedVector& b) {
        return a.block_ == b.block_ || a.get() == b.get();
    }
    friend bool operator==(const SharedVector& a, const std::vector<T>& b) { return a.get() == b; }

  private:
    Block* block_ = nullptr;
};

} // namespace pellock
