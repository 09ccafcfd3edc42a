// Parts of a record that most records leave empty, held out of line and shared by the record's
// copies until one changes them: one pointer wide, null while the parts are all empty. Parts not
// held read as empty ones, and compare equal to them.
#pragma once

#include <utility>

#include "documents/shared_optional.h"

namespace pellock {

template <class T> class Sparse {
  public:
    [[nodiscard]] const T& get() const { return held_ ? *held_ : none(); }
    // The parts for change, made empty or copied from a shared holder first.
    [[nodiscard]] T& edit() {
        if (!held_) held_ = T{};
        return held_.edit();
    }
    // Empty parts are let go of rather than held.
    void set(T parts) {
        if (parts == T{})
            held_.reset();
        else
            held_ = std::move(parts);
    }
    // Lets go of the parts when an edit left them all empty.
    void drop_if_empty() {
        if (held_ && *held_ == T{}) held_.reset();
    }
    [[nodiscard]] bool held() const { return held_.has_value(); }
    // Whether the two hold one block (not merely equal parts).
    [[nodiscard]] bool shares(const Sparse& other) const { return held_ && other.held_ && &*held_ == &*other.held_; }

    friend bool operator==(const Sparse& a, const Sparse& b) { return a.held_ == b.held_ || a.get() == b.get(); }

  private:
    static const T& none() {
        static const T empty{};
        return empty;
    }
    SharedOptional<T> held_;
};

} // namespace pellock
