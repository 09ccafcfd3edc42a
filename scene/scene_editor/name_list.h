// A list of names read in place: a list of strings, or the `name` of each record of a list,
// so the Scene tool's tables read the names its evaluated objects hold instead of a copy of each.
// It holds no names: the list it reads must outlive it and keep its place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "base/stepping.h"

namespace scene_editor {

class NameList {
  public:
    class Iterator;

    NameList() = default;
    NameList(const std::vector<std::string>& names) : items_(names.data()), size_(names.size()), at_(&string_at) {}
    // The `name` of each record of `records` (a list with `size()` and `operator[] const`).
    template <class Records> [[nodiscard]] static NameList of_records(const Records& records) {
        NameList list;
        list.items_ = &records;
        list.size_ = records.size();
        list.at_ = &name_at<Records>;
        return list;
    }

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] const std::string& operator[](std::size_t i) const { return at_(items_, i); }
    [[nodiscard]] const std::string& front() const { return (*this)[0]; }
    [[nodiscard]] Iterator begin() const;
    [[nodiscard]] Iterator end() const;
    [[nodiscard]] std::vector<std::string> to_vector() const;

    friend bool operator==(const NameList& a, const NameList& b);
    friend bool operator==(const NameList& a, const std::vector<std::string>& b);

  private:
    static const std::string& string_at(const void* items, std::size_t i) {
        return static_cast<const std::string*>(items)[i];
    }
    template <class Records> static const std::string& name_at(const void* records, std::size_t i) {
        return (*static_cast<const Records*>(records))[i].name;
    }

    const void* items_ = nullptr;
    std::size_t size_ = 0;
    const std::string& (*at_)(const void*, std::size_t) = &string_at;
};

class NameList::Iterator : public base::Stepping<Iterator> {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string;
    using reference = const std::string&;
    using pointer = const std::string*;

    Iterator() = default;
    // A copy of the list, not a pointer to it: a list made for one expression may go while its
    // positions are still compared and read.
    Iterator(const NameList& list, difference_type at) : list_(list), at_(at) {}
    reference operator*() const { return list_[std::size_t(at_)]; }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return list_[std::size_t(at_ + n)]; }

  private:
    friend class base::Stepping<Iterator>;
    NameList list_;
    difference_type at_ = 0;
};

inline NameList::Iterator NameList::begin() const { return Iterator(*this, 0); }
inline NameList::Iterator NameList::end() const { return Iterator(*this, std::ptrdiff_t(size_)); }
inline std::vector<std::string> NameList::to_vector() const { return {begin(), end()}; }
inline bool operator==(const NameList& a, const NameList& b) { return std::ranges::equal(a, b); }
inline bool operator==(const NameList& a, const std::vector<std::string>& b) { return std::ranges::equal(a, b); }

} // namespace scene_editor
