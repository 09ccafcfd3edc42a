// The steps, distances and order of a random-access iterator, made from its place alone, for
// iterators that differ only in what they read there: `Iterator` holds its place as a number or a
// pointer named `at_` and declares this base a friend.
#pragma once

#include <compare>
#include <cstddef>

namespace base {

template <class Iterator> class Stepping {
  public:
    using difference_type = std::ptrdiff_t;

    Iterator& operator++() { return ++place(self()), self(); }
    Iterator operator++(int) {
        Iterator was = self();
        ++place(self());
        return was;
    }
    Iterator& operator--() { return --place(self()), self(); }
    Iterator operator--(int) {
        Iterator was = self();
        --place(self());
        return was;
    }
    Iterator& operator+=(difference_type n) { return place(self()) += n, self(); }
    Iterator& operator-=(difference_type n) { return place(self()) -= n, self(); }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) { return place(a) - place(b); }
    friend bool operator==(const Iterator& a, const Iterator& b) { return place(a) == place(b); }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return place(a) <=> place(b); }

  private:
    Iterator& self() { return static_cast<Iterator&>(*this); }
    static auto& place(Iterator& it) { return it.at_; }
    static const auto& place(const Iterator& it) { return it.at_; }
};

} // namespace base
