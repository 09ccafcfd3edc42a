// An optional value held out of line and shared by the copies of its holder, used like a
// std::optional: a copy raises a count, and nothing is copied until a copy is given a new value. It
// costs a pointer, where a std::optional<std::string> costs forty bytes and more, so a record with
// many optional names and parts that are mostly absent stays small.
//
// The value is read through `*` and `->`, which are const; a change replaces it whole (`=`,
// `emplace`, `reset`) or goes through `edit()`, which copies it first when another holder shares it.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>

namespace pellock {

template <class T> class SharedOptional {
    struct Block {
        std::atomic<std::size_t> holders{1};
        T value;
    };

    void release() noexcept {
        if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
        block_ = nullptr;
    }

  public:
    using value_type = T;

    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept {}
    SharedOptional(const SharedOptional& other) noexcept : block_(other.block_) {
        if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    SharedOptional(SharedOptional&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedOptional(T value) : block_(new Block{{1}, std::move(value)}) {}
    SharedOptional(const std::optional<T>& value) {
        if (value) block_ = new Block{{1}, *value};
    }
    SharedOptional(std::optional<T>&& value) {
        if (value) block_ = new Block{{1}, std::move(*value)};
    }
    // Anything T is made from, as a std::optional<T> takes it ("name", a string_view ...).
    template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, SharedOptional> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    SharedOptional(U&& value) : block_(new Block{{1}, T(std::forward<U>(value))}) {}
    SharedOptional& operator=(SharedOptional other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedOptional() { release(); }

    [[nodiscard]] bool has_value() const noexcept { return block_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    [[nodiscard]] const T& operator*() const { return block_->value; }
    [[nodiscard]] const T* operator->() const { return &block_->value; }
    [[nodiscard]] const T& value() const {
        if (!block_) throw std::bad_optional_access();
        return block_->value;
    }
    template <class U> [[nodiscard]] T value_or(U&& otherwise) const {
        return block_ ? block_->value : T(std::forward<U>(otherwise));
    }
    // The value as a std::optional, for code that wants one.
    operator std::optional<T>() const { return block_ ? std::optional<T>(block_->value) : std::nullopt; }

    void reset() noexcept { release(); }
    template <class... A> const T& emplace(A&&... args) {
        release();
        block_ = new Block{{1}, T(std::forward<A>(args)...)};
        return block_->value;
    }
    // The value for change, held by this one alone (copied first when shared); it must be present.
    [[nodiscard]] T& edit() {
        if (block_->holders.load(std::memory_order_acquire) > 1) {
            auto* mine = new Block{{1}, block_->value};
            release();
            block_ = mine;
        }
        return block_->value;
    }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
        if (a.block_ == b.block_) return true;
        return a.block_ && b.block_ ? a.block_->value == b.block_->value : false;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) noexcept { return !a.block_; }
    friend bool operator==(const SharedOptional& a, const std::optional<T>& b) {
        return a.has_value() == b.has_value() && (!b || a.block_->value == *b);
    }
    template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, SharedOptional> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             requires(const T& t, const U& u) { t == u; })
    friend bool operator==(const SharedOptional& a, const U& b) {
        return a.block_ && a.block_->value == b;
    }

  private:
    Block* block_ = nullptr;
};

} // namespace pellock
