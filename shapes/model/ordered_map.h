// An insertion-ordered map: entries in a vector (the place of an entry is its index, which the
// shape formats rely on) with a hash index beside it, so no lookup scans the entries.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace game_shapes {

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    std::size_t operator()(std::size_t i) const noexcept { return std::hash<std::size_t>{}(i); }
};

template <class K, class V> class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] auto begin() const { return entries_.cbegin(); }
    [[nodiscard]] auto end() const { return entries_.cend(); }
    [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
    [[nodiscard]] const Entry& at(std::size_t index) const { return entries_[index]; }
    // The value at an index; the key stays as it is, since the index follows it.
    [[nodiscard]] V& value_at(std::size_t index) { return entries_[index].second; }

    template <class Q> [[nodiscard]] std::optional<std::size_t> index_of(const Q& key) const {
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }
    template <class Q> [[nodiscard]] const V* find(const Q& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    template <class Q> [[nodiscard]] V* find(const Q& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    template <class Q> [[nodiscard]] bool contains(const Q& key) const { return index_.find(key) != index_.end(); }

    // A new key is appended; a key already present keeps its place and takes the value.
    std::size_t insert_or_assign(K key, V value) {
        if (auto it = index_.find(key); it != index_.end()) {
            entries_[it->second].second = std::move(value);
            return it->second;
        }
        index_.emplace(key, entries_.size());
        entries_.emplace_back(std::move(key), std::move(value));
        return entries_.size() - 1;
    }

    // Keeps the entries the predicate accepts, in their order.
    template <class P> void retain(P&& keep) {
        std::vector<Entry> kept;
        kept.reserve(entries_.size());
        for (auto& entry : entries_) {
            if (keep(std::as_const(entry))) kept.push_back(std::move(entry));
        }
        entries_ = std::move(kept);
        reindex();
    }

    void clear() {
        entries_.clear();
        index_.clear();
    }

    // Equal as maps: the same keys with equal values, whatever their order.
    [[nodiscard]] bool same_entries(const OrderedMap& other) const {
        if (size() != other.size()) return false;
        for (const auto& [key, value] : entries_) {
            const V* theirs = other.find(key);
            if (!theirs || !(*theirs == value)) return false;
        }
        return true;
    }

private:
    void reindex() {
        index_.clear();
        index_.reserve(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
    }

    std::vector<Entry> entries_;
    std::unordered_map<K, std::size_t, KeyHash, std::equal_to<>> index_;
};

} // namespace game_shapes
