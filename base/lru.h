// Values by string key, the least recently used dropped past a limit: caches of shaped text,
// which a frame asks for by the text itself.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace base {

template <class Value> class Lru {
  public:
    // The value kept for `key`, now the most recently used, or null.
    Value* find(std::string_view key) {
        auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        entries_.splice(entries_.begin(), entries_, found->second);
        return &found->second->second;
    }
    // Keeps `value` for `key` (not yet kept), dropping the least recently used past `limit`.
    Value& add(std::string key, Value value, std::size_t limit) {
        entries_.emplace_front(std::move(key), std::move(value));
        index_.emplace(entries_.front().first, entries_.begin());
        if (entries_.size() > limit) {
            index_.erase(entries_.back().first);
            entries_.pop_back();
        }
        return entries_.front().second;
    }
    void clear() {
        index_.clear();
        entries_.clear();
    }

  private:
    std::list<std::pair<std::string, Value>> entries_;
    std::unordered_map<std::string_view, typename std::list<std::pair<std::string, Value>>::iterator> index_;
};

} // namespace base
