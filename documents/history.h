// The undo list of one edited value: whole-value snapshots (oldest first), the index of the
// snapshot the live value corresponds to, and the index of the one that matches the file as last
// loaded or saved. The history never compares snapshots: its callers decide when a snapshot is
// worth keeping. "Modified" means the saved index is absent or differs from the current one.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>

namespace pellock::history {

template <class T> class History {
  public:
    // One snapshot, counted as saved. `max_len` 0 keeps every snapshot.
    explicit History(T initial, std::size_t max_len = 0) : max_len_(max_len) {
        snapshots_.push_back(std::move(initial));
    }

    // Records `snapshot` after the current one: the redo tail goes first (with the saved mark
    // when it pointed into it), then at the limit the oldest snapshots.
    void checkpoint(T snapshot) {
        snapshots_.erase(snapshots_.begin() + static_cast<std::ptrdiff_t>(current_ + 1), snapshots_.end());
        if (saved_ && *saved_ > current_) saved_.reset();
        snapshots_.push_back(std::move(snapshot));
        ++current_;
        while (max_len_ != 0 && snapshots_.size() > max_len_) {
            snapshots_.pop_front();
            --current_;
            if (saved_) saved_ = *saved_ == 0 ? std::nullopt : std::optional<std::size_t>(*saved_ - 1);
        }
    }

    // Forgets every snapshot and starts again from `snapshot`, counted as saved; the limit stays.
    void reset(T snapshot) {
        snapshots_.clear();
        snapshots_.push_back(std::move(snapshot));
        current_ = 0;
        saved_ = 0;
    }

    // The previous snapshot, or null at the first one (then nothing moves).
    [[nodiscard]] const T* undo() {
        if (current_ == 0) return nullptr;
        --current_;
        return &current();
    }

    // The next snapshot, or null at the last one (then nothing moves).
    [[nodiscard]] const T* redo() {
        if (current_ + 1 >= snapshots_.size()) return nullptr;
        ++current_;
        return &current();
    }

    [[nodiscard]] const T& current() const {
        if (current_ >= snapshots_.size()) std::abort();
        return snapshots_[current_];
    }

    [[nodiscard]] bool is_modified() const { return !saved_ || *saved_ != current_; }
    void mark_saved() { saved_ = current_; }

    [[nodiscard]] const std::deque<T>& snapshots() const { return snapshots_; }
    [[nodiscard]] std::size_t current_index() const { return current_; }
    [[nodiscard]] std::optional<std::size_t> saved_index() const { return saved_; }
    [[nodiscard]] std::size_t max_len() const { return max_len_; }

  private:
    std::deque<T> snapshots_;
    std::size_t current_ = 0;
    std::optional<std::size_t> saved_ = 0;
    std::size_t max_len_ = 0;
};

} // namespace pellock::history
