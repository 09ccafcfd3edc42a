// An insertion-ordered map: entries in a vector (the place of an entry is its index, which the
// shape formats rely on) with an open-addressing index of entry numbers beside it, so no lookup
// scans the entries and no key is stored twice. Keys are strings or indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game_shapes {

struct KeyHash {
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    std::size_t operator()(std::size_t i) const noexcept {
        // Indices are dense: spread them over the table.
        return static_cast<std::size_t>((static_cast<std::uint64_t>(i) + 1) * 0x9e3779b97f4a7c15ULL >> 16);
    }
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
        const std::size_t found = locate(key, KeyHash{}(key));
        if (found == npos) return std::nullopt;
        return found;
    }
    template <class Q> [[nodiscard]] const V* find(const Q& key) const {
        const std::size_t found = locate(key, KeyHash{}(key));
        return found == npos ? nullptr : &entries_[found].second;
    }
    template <class Q> [[nodiscard]] V* find(const Q& key) {
        const std::size_t found = locate(key, KeyHash{}(key));
        return found == npos ? nullptr : &entries_[found].second;
    }
    template <class Q> [[nodiscard]] bool contains(const Q& key) const { return locate(key, KeyHash{}(key)) != npos; }

    // A new key is appended; a key already present keeps its place and takes the value.
    std::size_t insert_or_assign(K key, V value) {
        const std::size_t hash = KeyHash{}(key);
        if (const std::size_t found = locate(key, hash); found != npos) {
            entries_[found].second = std::move(value);
            return found;
        }
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        place(entries_.size(), hash);
        hashes_.push_back(hash);
        entries_.emplace_back(std::move(key), std::move(value));
        return entries_.size() - 1;
    }

    void reserve(std::size_t count) {
        entries_.reserve(count);
        hashes_.reserve(count);
        if (count * 2 > slots_.size()) rebuild(count);
    }

    // Keeps the entries the predicate accepts, in their order.
    template <class P> void retain(P&& keep) {
        std::vector<Entry> kept;
        std::vector<std::size_t> hashes;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!keep(std::as_const(entries_[i]))) continue;
            kept.push_back(std::move(entries_[i]));
            hashes.push_back(hashes_[i]);
        }
        entries_ = std::move(kept);
        hashes_ = std::move(hashes);
        rebuild(entries_.size());
    }

    // The `count` entries from `at` replaced by `with`, in their place; the index is built anew.
    void splice(std::size_t at, std::size_t count, std::span<const Entry> with) {
        const auto first = static_cast<std::ptrdiff_t>(at), last = static_cast<std::ptrdiff_t>(at + count);
        entries_.erase(entries_.begin() + first, entries_.begin() + last);
        hashes_.erase(hashes_.begin() + first, hashes_.begin() + last);
        entries_.insert(entries_.begin() + first, with.begin(), with.end());
        std::vector<std::size_t> hashes;
        hashes.reserve(with.size());
        for (const Entry& entry : with) hashes.push_back(KeyHash{}(entry.first));
        hashes_.insert(hashes_.begin() + first, hashes.begin(), hashes.end());
        rebuild(entries_.size());
    }

    void clear() {
        entries_.clear();
        hashes_.clear();
        slots_.clear();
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
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    template <class Q> std::size_t locate(const Q& key, std::size_t hash) const {
        if (slots_.empty()) return npos;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            const std::uint32_t slot = slots_[s];
            if (slot == 0) return npos;
            const std::size_t index = slot - 1;
            if (hashes_[index] == hash && entries_[index].first == key) return index;
        }
    }
    void place(std::size_t index, std::size_t hash) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = hash & mask;
        while (slots_[s] != 0) s = (s + 1) & mask;
        slots_[s] = static_cast<std::uint32_t>(index + 1);
    }
    void grow() { rebuild(entries_.size() + 1); }
    void rebuild(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2) capacity *= 2;
        slots_.assign(capacity, 0);
        for (std::size_t i = 0; i < hashes_.size(); ++i) place(i, hashes_[i]);
    }

    std::vector<Entry> entries_;
    std::vector<std::size_t> hashes_;  // of each entry's key
    std::vector<std::uint32_t> slots_; // entry number + 1, 0 for a free slot; a power of two long
};

} // namespace game_shapes
