// Small stand-ins for the string and list fields of a note, which a long song holds by the tens of
// thousands and mostly leaves empty or repeats ("lead", "la"): a name is one pointer to a text kept
// once for the whole process, a list is one pointer that stays null while the list is empty. Both
// read as the std::string and std::vector they stand for.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace sulvane {

// An immutable text held once per process: copies and comparisons are a pointer's, and equal texts
// are the same object. The few texts a song names are kept to the process's end.
class Name {
  public:
    Name() : text_(&empty_) {}
    Name(std::string_view text) : text_(&intern(text)) {}
    Name(const std::string& text) : Name(std::string_view(text)) {}
    Name(const char* text) : Name(std::string_view(text)) {}
    Name& operator=(std::string_view text) { return *this = Name(text); }
    Name& operator=(const std::string& text) { return *this = Name(text); }
    Name& operator=(const char* text) { return *this = Name(text); }

    void clear() { *this = Name(); }
    [[nodiscard]] const std::string& str() const { return *text_; }
    operator const std::string&() const { return *text_; }
    operator std::string_view() const { return *text_; }
    [[nodiscard]] bool empty() const { return text_->empty(); }
    [[nodiscard]] std::size_t size() const { return text_->size(); }
    [[nodiscard]] const char* data() const { return text_->data(); }
    [[nodiscard]] const char* c_str() const { return text_->c_str(); }
    [[nodiscard]] auto begin() const { return text_->begin(); }
    [[nodiscard]] auto end() const { return text_->end(); }

    friend bool operator==(const Name& a, const Name& b) { return a.text_ == b.text_; }
    friend bool operator==(const Name& a, std::string_view b) { return *a.text_ == b; }
    friend bool operator==(const Name& a, const std::string& b) { return *a.text_ == b; }
    friend bool operator==(const Name& a, const char* b) { return *a.text_ == b; }
    friend std::strong_ordering operator<=>(const Name& a, const Name& b) { return *a.text_ <=> *b.text_; }
    friend std::strong_ordering operator<=>(const Name& a, std::string_view b) {
        return std::string_view(*a.text_) <=> b;
    }
    friend std::string operator+(const Name& a, std::string_view b) { return std::string(a.str()).append(b); }
    friend std::string operator+(std::string_view a, const Name& b) { return std::string(a).append(b.str()); }
    friend std::ostream& operator<<(std::ostream& out, const Name& name) { return out << name.str(); }

  private:
    // The one kept copy of `text`; thread-safe.
    static const std::string& intern(std::string_view text);
    static inline const std::string empty_;
    const std::string* text_;
};

// A list that is one pointer wide while empty (no allocation) and a std::vector once it holds
// anything; it reads as a const std::vector and takes one wherever a list is given.
template <class T> class SlimVector {
  public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    SlimVector() = default;
    SlimVector(std::initializer_list<T> items) { *this = std::vector<T>(items); }
    SlimVector(std::vector<T> items) { *this = std::move(items); }
    template <class It> SlimVector(It first, It last) { *this = std::vector<T>(first, last); }
    SlimVector(const SlimVector& other) { *this = other.list(); }
    SlimVector(SlimVector&&) noexcept = default;
    SlimVector& operator=(const SlimVector& other) {
        if (this != &other) *this = other.list();
        return *this;
    }
    SlimVector& operator=(SlimVector&&) noexcept = default;
    SlimVector& operator=(std::vector<T> items) {
        if (items.empty()) items_.reset();
        else if (items_) *items_ = std::move(items);
        else items_ = std::make_unique<std::vector<T>>(std::move(items));
        return *this;
    }
    SlimVector& operator=(std::initializer_list<T> items) { return *this = std::vector<T>(items); }

    // The list as a vector; the empty one while nothing is held.
    [[nodiscard]] const std::vector<T>& list() const { return items_ ? *items_ : empty_list(); }
    operator const std::vector<T>&() const { return list(); }
    // The vector itself, for a change in place (made when there is none).
    [[nodiscard]] std::vector<T>& edit() {
        if (!items_) items_ = std::make_unique<std::vector<T>>();
        return *items_;
    }
    operator std::vector<T>&() { return edit(); }

    [[nodiscard]] std::size_t size() const { return items_ ? items_->size() : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] T* data() { return items_ ? items_->data() : nullptr; }
    [[nodiscard]] const T* data() const { return items_ ? items_->data() : nullptr; }
    [[nodiscard]] T* begin() { return data(); }
    [[nodiscard]] T* end() { return data() + size(); }
    [[nodiscard]] const T* begin() const { return data(); }
    [[nodiscard]] const T* end() const { return data() + size(); }
    [[nodiscard]] T& operator[](std::size_t i) { return (*items_)[i]; }
    [[nodiscard]] const T& operator[](std::size_t i) const { return (*items_)[i]; }
    [[nodiscard]] T& front() { return items_->front(); }
    [[nodiscard]] const T& front() const { return items_->front(); }
    [[nodiscard]] T& back() { return items_->back(); }
    [[nodiscard]] const T& back() const { return items_->back(); }

    [[nodiscard]] const T& at(std::size_t i) const { return list().at(i); }
    // An item exists only in the list this one owns, so it may be changed.
    [[nodiscard]] T& at(std::size_t i) { return const_cast<T&>(std::as_const(*this).at(i)); }

    void clear() { items_.reset(); }
    // Removes every item `pred` holds for; returns how many went.
    template <class P> std::size_t erase_if(P pred) {
        if (!items_) return 0;
        const std::size_t n = std::erase_if(*items_, pred);
        if (items_->empty()) clear();
        return n;
    }
    void reserve(std::size_t n) {
        if (n) edit().reserve(n);
    }
    void resize(std::size_t n) {
        if (n == 0) clear();
        else edit().resize(n);
    }
    void push_back(const T& item) { edit().push_back(item); }
    void push_back(T&& item) { edit().push_back(std::move(item)); }
    template <class... A> T& emplace_back(A&&... args) { return edit().emplace_back(std::forward<A>(args)...); }
    void pop_back() {
        items_->pop_back();
        if (items_->empty()) clear();
    }
    template <class It> void assign(It first, It last) { *this = std::vector<T>(first, last); }
    T* insert(const T* at, const T& item) {
        const auto k = at - data();
        auto& v = edit();
        return &*v.insert(v.begin() + k, item);
    }
    template <class It> T* insert(const T* at, It first, It last) {
        const auto k = at - data();
        auto& v = edit();
        v.insert(v.begin() + k, first, last);
        return v.data() + k;
    }
    T* erase(const T* at) { return erase(at, at + 1); }
    T* erase(const T* first, const T* last) {
        const auto k = first - data(), n = last - first;
        auto& v = edit();
        v.erase(v.begin() + k, v.begin() + k + n);
        return v.data() + k;
    }

    friend bool operator==(const SlimVector& a, const SlimVector& b) { return a.list() == b.list(); }
    friend bool operator==(const SlimVector& a, const std::vector<T>& b) { return a.list() == b; }

  private:
    static const std::vector<T>& empty_list() {
        static const std::vector<T> empty;
        return empty;
    }
    std::unique_ptr<std::vector<T>> items_;
};

// An optional value that is one pointer wide while empty (no allocation), for fields that most
// items leave unset; it reads as std::optional does and converts to one.
template <class T> class SlimOptional {
  public:
    SlimOptional() = default;
    SlimOptional(std::nullopt_t) {}
    SlimOptional(T value) : value_(std::make_unique<T>(std::move(value))) {}
    SlimOptional(const std::optional<T>& value) {
        if (value) value_ = std::make_unique<T>(*value);
    }
    SlimOptional(const SlimOptional& other) : SlimOptional(other.optional()) {}
    SlimOptional(SlimOptional&&) noexcept = default;
    SlimOptional& operator=(const SlimOptional& other) {
        if (this != &other) *this = SlimOptional(other);
        return *this;
    }
    SlimOptional& operator=(SlimOptional&&) noexcept = default;
    // A value of anything a T is made from ("lyre" for a name).
    template <class U>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, SlimOptional>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    SlimOptional& operator=(U&& value) {
        emplace(std::forward<U>(value));
        return *this;
    }

    [[nodiscard]] bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    [[nodiscard]] T& operator*() { return *value_; }
    [[nodiscard]] const T& operator*() const { return *value_; }
    [[nodiscard]] T* operator->() { return value_.get(); }
    [[nodiscard]] const T* operator->() const { return value_.get(); }
    [[nodiscard]] const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    template <class U> [[nodiscard]] T value_or(U&& other) const {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(other));
    }
    template <class... A> T& emplace(A&&... args) {
        value_ = std::make_unique<T>(std::forward<A>(args)...);
        return *value_;
    }
    void reset() { value_.reset(); }
    [[nodiscard]] std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }
    operator std::optional<T>() const { return optional(); }

    friend bool operator==(const SlimOptional& a, const SlimOptional& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const SlimOptional& a, const std::optional<T>& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const SlimOptional& a, std::nullopt_t) { return !a.has_value(); }
    template <class U>
        requires(!std::is_same_v<U, SlimOptional> && !std::is_same_v<U, std::optional<T>> &&
                 !std::is_same_v<U, std::nullopt_t>)
    friend bool operator==(const SlimOptional& a, const U& b) {
        return a.has_value() && *a == b;
    }

  private:
    std::unique_ptr<T> value_;
};

} // namespace sulvane

template <> struct fmt::formatter<sulvane::Name> : fmt::formatter<std::string_view> {
    template <class Ctx> auto format(const sulvane::Name& name, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(std::string_view(name), ctx);
    }
};

template <> struct std::hash<sulvane::Name> {
    std::size_t operator()(const sulvane::Name& name) const noexcept { return std::hash<std::string_view>{}(name); }
};
