// A value derived from a document for a view (rows, lanes, layouts, wrapped text, GPU records),
// kept between frames with what it was made from: the document's version and the view's settings.
// `stale` is the one rule of when it must be made again, so a caller never has to remember to
// throw it away: it asks for the value under the present key, and gets the kept one or a new one.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace base {

// What a derived value was made from. `version` is the document's (it rises with every change of
// the value, see pellock::session::Session::version); `view` holds the view's settings that the
// value depends on, compared whole.
template <class View> struct DerivedKey {
    std::uint64_t version = 0;
    View view{};
    friend bool operator==(const DerivedKey&, const DerivedKey&) = default;
};

template <class Value, class Key> class Derived {
  public:
    // Whether the kept value was made under another key (or none is kept).
    [[nodiscard]] bool stale(const Key& key) const { return !key_ || !(*key_ == key); }

    // The value for `key`: the kept one while it is not stale, else `make()` kept in its place. A
    // key given as an rvalue is moved in when the value is made (a key that holds a frame's draws).
    template <class Make> const Value& get(const Key& key, Make&& make) { return got(key, std::forward<Make>(make)); }
    template <class Make> const Value& get(Key&& key, Make&& make) { return got(std::move(key), std::forward<Make>(make)); }
    // The same for a value that cannot always be made: `make()` answers an optional, and while it
    // answers none nothing is kept and null is answered (the next call tries again).
    template <class Make> const Value* try_get(const Key& key, Make&& make) {
        return tried(key, std::forward<Make>(make));
    }
    template <class Make> const Value* try_get(Key&& key, Make&& make) {
        return tried(std::move(key), std::forward<Make>(make));
    }
    // The kept value while it is not stale for `key`.
    [[nodiscard]] const Value* find(const Key& key) const { return stale(key) ? nullptr : &value_; }
    // The value made last, stale or not, for a view that may show an old one a while longer (while
    // a drag goes on); null while none is kept.
    [[nodiscard]] const Value* last() const { return key_ ? &value_ : nullptr; }
    // How many times the value was made: what is derived from it in turn takes this as its version.
    [[nodiscard]] std::uint64_t made() const { return made_; }
    // Makes the kept value stale under every key, keeping its memory until it is made again.
    void forget() { key_.reset(); }
    // Forgets the kept value (its memory too), as when the view closes.
    void clear() {
        key_.reset();
        value_ = Value{};
    }

  private:
    template <class K, class Make> const Value& got(K&& key, Make&& make) {
        if (stale(key)) {
            key_.reset();
            value_ = std::forward<Make>(make)();
            key_ = std::forward<K>(key);
            ++made_;
        }
        return value_;
    }
    template <class K, class Make> const Value* tried(K&& key, Make&& make) {
        if (stale(key)) {
            key_.reset();
            std::optional<Value> made = std::forward<Make>(make)();
            if (!made) return nullptr;
            value_ = std::move(*made);
            key_ = std::forward<K>(key);
            ++made_;
        }
        return &value_;
    }

    std::optional<Key> key_;
    Value value_{};
    std::uint64_t made_ = 0;
};

} // namespace base
