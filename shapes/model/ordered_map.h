// An insertion-ordered map: entries in a vector (the place of an entry is its index, which the
// shape formats rely on) with an open-addressing index of entry numbers beside it, so no lookup
// scans the entries and no key is stored twice. Keys are strings or indices.
//
// Copies share their entries until one of them changes (copy on write), so the edited value, its
// undo history's snapshot and a view's copy hold one set: read a shared map through a const
// reference, since every non-const member makes the map's own copy first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

    [[nodiscard]] std::size_t size() const { return entries().size(); }
    [[nodiscard]] bool empty() const { return entries().empty(); }
    [[nodiscard]] auto begin() const { return entries().cbegin(); }
    [[nodiscard]] auto end() const { return entries().cend(); }
    [[nodiscard]] const std::vector<Entry>& entries() const { return body_ ? body_->entries : none().entries; }
    [[nodiscard]] const Entry& at(std::size_t index) const { return entries()[index]; }
    // The value at an index; the key stays as it is, since the index follows it.
    [[nodiscard]] V& value_at(std::size_t index) { return own().entries[index].second; }
    // Whether the two share their entries (a copy neither changed since).
    [[nodiscard]] bool shares(const OrderedMap& other) const { return body_ && body_ == other.body_; }

    template <class Q> [[nodiscard]] std::optional<std::size_t> index_of(const Q& key) const {
        const std::size_t found = locate(key, KeyHash{}(key));
        if (found == npos) return std::nullopt;
        return found;
    }
    template <class Q> [[nodiscard]] const V* find(const Q& key) const {
        const std::size_t found = locate(key, KeyHash{}(key));
        return found == npos ? nullptr : &entries()[found].second;
    }
    template <class Q> [[nodiscard]] V* find(const Q& key) {
        const std::size_t found = locate(key, KeyHash{}(key));
        return found == npos ? nullptr : &own().entries[found].second;
    }
    template <class Q> [[nodiscard]] bool contains(const Q& key) const { return locate(key, KeyHash{}(key)) != npos; }

    // A new key is appended; a key already present keeps its place and takes the value.
    std::size_t insert_or_assign(K key, V value) {
        const std::size_t hash = KeyHash{}(key);
        Body& b = own();
        if (const std::size_t found = locate(key, hash); found != npos) {
            b.entries[found].second = std::move(value);
            return found;
        }
        if ((b.entries.size() + 1) * 2 > b.slots.size()) b.rebuild(b.entries.size() + 1);
        b.place(b.entries.size(), hash);
        b.hashes.push_back(static_cast<std::uint32_t>(hash));
        b.entries.emplace_back(std::move(key), std::move(value));
        return b.entries.size() - 1;
    }

    void reserve(std::size_t count) {
        Body& b = own();
        b.entries.reserve(count);
        b.hashes.reserve(count);
        if (count * 2 > b.slots.size()) b.rebuild(count);
    }

    // Keeps the entries the predicate accepts, in their order.
    template <class P> void retain(P&& keep) {
        Body& b = own();
        std::vector<Entry> kept;
        std::vector<std::uint32_t> hashes;
        for (std::size_t i = 0; i < b.entries.size(); ++i) {
            if (!keep(std::as_const(b.entries[i]))) continue;
            kept.push_back(std::move(b.entries[i]));
            hashes.push_back(b.hashes[i]);
        }
        b.entries = std::move(kept);
        b.hashes = std::move(hashes);
        b.rebuild(b.entries.size());
    }

    // The `count` entries from `at` replaced by `with`, in their place; the index is built anew.
    void splice(std::size_t at, std::size_t count, std::span<const Entry> with) {
        Body& b = own();
        const auto first = static_cast<std::ptrdiff_t>(at), last = static_cast<std::ptrdiff_t>(at + count);
        b.entries.erase(b.entries.begin() + first, b.entries.begin() + last);
        b.hashes.erase(b.hashes.begin() + first, b.hashes.begin() + last);
        b.entries.insert(b.entries.begin() + first, with.begin(), with.end());
        std::vector<std::uint32_t> hashes;
        hashes.reserve(with.size());
        for (const Entry& entry : with) hashes.push_back(static_cast<std::uint32_t>(KeyHash{}(entry.first)));
        b.hashes.insert(b.hashes.begin() + first, hashes.begin(), hashes.end());
        b.rebuild(b.entries.size());
    }

    void clear() { body_.reset(); }

    // Equal as maps: the same keys with equal values, whatever their order.
    [[nodiscard]] bool same_entries(const OrderedMap& other) const {
        if (size() != other.size()) return false;
        for (const auto& [key, value] : entries()) {
            const V* theirs = other.find(key);
            if (!theirs || !(*theirs == value)) return false;
        }
        return true;
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    struct Body {
        std::vector<Entry> entries;
        // The low 32 bits of each entry's key's hash: enough to place it in a table of up to 2^32
        // slots, which the 32-bit entry numbers bound anyway, at half the bytes a point.
        std::vector<std::uint32_t> hashes;
        std::vector<std::uint32_t> slots; // entry number + 1, 0 for a free slot; a power of two long

        void place(std::size_t index, std::size_t hash) { // only the low 32 bits count
            const std::size_t mask = slots.size() - 1;
            std::size_t s = hash & mask;
            while (slots[s] != 0) s = (s + 1) & mask;
            slots[s] = static_cast<std::uint32_t>(index + 1);
        }
        void rebuild(std::size_t count) {
            std::size_t capacity = 16;
            while (capacity < count * 2) capacity *= 2;
            slots.assign(capacity, 0);
            for (std::size_t i = 0; i < hashes.size(); ++i) place(i, hashes[i]);
        }
    };

    static const Body& none() {
        static const Body empty;
        return empty;
    }
    // The entries this map alone holds, copied first while another copy shares them.
    Body& own() {
        if (!body_) body_ = std::make_shared<Body>();
        else if (body_.use_count() > 1) body_ = std::make_shared<Body>(*body_);
        return *body_;
    }

    template <class Q> std::size_t locate(const Q& key, std::size_t hash) const {
        if (!body_ || body_->slots.empty()) return npos;
        const Body& b = *body_;
        const std::size_t mask = b.slots.size() - 1;
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            const std::uint32_t slot = b.slots[s];
            if (slot == 0) return npos;
            const std::size_t index = slot - 1;
            if (b.hashes[index] == static_cast<std::uint32_t>(hash) && b.entries[index].first == key) return index;
        }
    }

    std::shared_ptr<Body> body_;
};

} // namespace game_shapes
