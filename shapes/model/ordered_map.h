// An insertion-ordered map: entries in order (the place of an entry is its index, which the shape
// formats rely on) with an open-addressing index of entry numbers beside it, so no lookup scans
// the entries and no key is stored twice. Keys are strings or indices.
//
// Copies share their entries until one of them changes (copy on write), so the edited value, its
// undo history's snapshot and a view's copy hold one set: read a shared map through a const
// reference, since every non-const member makes the map's own copy of what it changes first. The
// entries are held in blocks of 64 and the blocks in pages of 64, the index apart from them: a
// changed value copies its block, its page and the list of pages, not the map, so moving one point
// of a large document costs what the point costs; only adding, removing or renaming entries
// copies the index.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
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
    static constexpr std::size_t block_bits = 6, page_bits = 12;
    static constexpr std::size_t block_size = std::size_t{1} << block_bits;
    static constexpr std::size_t page_size = std::size_t{1} << page_bits; // entries
    using Block = std::vector<std::pair<K, V>>;
    using Page = std::vector<std::shared_ptr<Block>>;
    struct Body;

public:
    using Entry = std::pair<K, V>;

    // The entries in order, read in place: a random-access range over the blocks.
    class Entries {
    public:
        class const_iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using iterator_concept = std::random_access_iterator_tag;
            using value_type = Entry;
            using difference_type = std::ptrdiff_t;
            using pointer = const Entry*;
            using reference = const Entry&;

            const_iterator() = default;
            reference operator*() const { return body_->at(at_); }
            pointer operator->() const { return &body_->at(at_); }
            reference operator[](difference_type n) const { return body_->at(at_ + static_cast<std::size_t>(n)); }
            const_iterator& operator++() { return ++at_, *this; }
            const_iterator operator++(int) { return std::exchange(*this, const_iterator(body_, at_ + 1)); }
            const_iterator& operator--() { return --at_, *this; }
            const_iterator operator--(int) { return std::exchange(*this, const_iterator(body_, at_ - 1)); }
            const_iterator& operator+=(difference_type n) { return at_ += static_cast<std::size_t>(n), *this; }
            const_iterator& operator-=(difference_type n) { return at_ -= static_cast<std::size_t>(n), *this; }
            friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
            friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
            friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
            friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
                return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
            }
            friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
            friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

        private:
            friend class Entries;
            const_iterator(const Body* body, std::size_t at) : body_(body), at_(at) {}
            const Body* body_ = nullptr;
            std::size_t at_ = 0;
        };
        using iterator = const_iterator;
        using value_type = Entry;
        using size_type = std::size_t;

        [[nodiscard]] std::size_t size() const { return body_ ? body_->size : 0; }
        [[nodiscard]] bool empty() const { return size() == 0; }
        [[nodiscard]] const_iterator begin() const { return {body_, 0}; }
        [[nodiscard]] const_iterator end() const { return {body_, size()}; }
        [[nodiscard]] const Entry& operator[](std::size_t index) const { return body_->at(index); }
        [[nodiscard]] const Entry& front() const { return body_->at(0); }
        [[nodiscard]] const Entry& back() const { return body_->at(size() - 1); }
        template <class R>
        friend bool operator==(const Entries& a, const R& b)
            requires requires { std::ranges::begin(b); }
        {
            return std::ranges::equal(a, b);
        }

    private:
        friend class OrderedMap;
        explicit Entries(const Body* body) : body_(body) {}
        const Body* body_ = nullptr;
    };

    [[nodiscard]] std::size_t size() const { return body_ ? body_->size : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] auto begin() const { return entries().begin(); }
    [[nodiscard]] auto end() const { return entries().end(); }
    [[nodiscard]] Entries entries() const { return Entries(body_.get()); }
    [[nodiscard]] const Entry& at(std::size_t index) const { return body_->at(index); }
    // The value at an index; the key stays as it is, since the index follows it.
    [[nodiscard]] V& value_at(std::size_t index) { return own_entry(index).second; }
    // Whether the two share their entries (a copy neither changed since).
    [[nodiscard]] bool shares(const OrderedMap& other) const { return body_ && body_ == other.body_; }
    // The indices around `index` whose entries the two hold in one page or block (a copy neither
    // changed there), alike without comparing them: [first, last), empty when there are none.
    [[nodiscard]] std::pair<std::size_t, std::size_t> shared_span(std::size_t index, const OrderedMap& other) const {
        const std::size_t size = std::min(this->size(), other.size());
        if (index >= size) return {index, index};
        auto span = [&](std::size_t unit) {
            const std::size_t first = index & ~(unit - 1);
            return std::pair{first, std::min(first + unit, size)};
        };
        const auto& page = body_->pages[index >> page_bits];
        const auto& theirs = other.body_->pages[index >> page_bits];
        if (page == theirs) return span(page_size);
        const std::size_t block = (index >> block_bits) & (page_size / block_size - 1);
        if ((*page)[block] == (*theirs)[block]) return span(block_size);
        return {index, index};
    }

    template <class Q> [[nodiscard]] std::optional<std::size_t> index_of(const Q& key) const {
        const std::size_t found = locate(key, KeyHash{}(key));
        if (found == npos) return std::nullopt;
        return found;
    }
    template <class Q> [[nodiscard]] const V* find(const Q& key) const {
        const std::size_t found = locate(key, KeyHash{}(key));
        return found == npos ? nullptr : &body_->at(found).second;
    }
    template <class Q> [[nodiscard]] V* find(const Q& key) {
        const std::size_t found = locate(key, KeyHash{}(key));
        return found == npos ? nullptr : &own_entry(found).second;
    }
    template <class Q> [[nodiscard]] bool contains(const Q& key) const { return locate(key, KeyHash{}(key)) != npos; }

    // A new key is appended; a key already present keeps its place and takes the value.
    std::size_t insert_or_assign(K key, V value) {
        const std::size_t hash = KeyHash{}(key);
        if (const std::size_t found = locate(key, hash); found != npos) {
            own_entry(found).second = std::move(value);
            return found;
        }
        Index& index = own_index();
        Body& b = *body_;
        if ((b.size + 1) * 2 > index.slots.size()) index.rebuild(b.size + 1);
        index.place(b.size, hash);
        index.hashes.push_back(static_cast<std::uint32_t>(hash));
        if ((b.size & (page_size - 1)) == 0) b.pages.push_back(std::make_shared<Page>());
        Page& page = own(b.pages.back());
        if ((b.size & (block_size - 1)) == 0) page.push_back(std::make_shared<Block>());
        own(page.back()).emplace_back(std::move(key), std::move(value));
        return b.size++;
    }

    void reserve(std::size_t count) {
        Index& index = own_index();
        body_->pages.reserve((count + page_size - 1) / page_size);
        index.hashes.reserve(count);
        if (count * 2 > index.slots.size()) index.rebuild(count);
    }

    // Keeps the entries the predicate accepts, in their order.
    template <class P> void retain(P&& keep) {
        std::vector<Entry> kept;
        std::vector<std::uint32_t> hashes;
        for (std::size_t i = 0; i < size(); ++i) {
            const Entry& entry = body_->at(i);
            if (!keep(entry)) continue;
            kept.push_back(entry);
            hashes.push_back(body_->index->hashes[i]);
        }
        assign(std::move(kept), std::move(hashes));
    }

    // The `count` entries from `at` replaced by `with`, in their place; the index is built anew.
    void splice(std::size_t at, std::size_t count, std::span<const Entry> with) {
        std::vector<Entry> entries;
        std::vector<std::uint32_t> hashes;
        entries.reserve(size() - count + with.size());
        hashes.reserve(size() - count + with.size());
        for (std::size_t i = 0; i < at; ++i) {
            entries.push_back(body_->at(i));
            hashes.push_back(body_->index->hashes[i]);
        }
        for (const Entry& entry : with) {
            entries.push_back(entry);
            hashes.push_back(static_cast<std::uint32_t>(KeyHash{}(entry.first)));
        }
        for (std::size_t i = at + count; i < size(); ++i) {
            entries.push_back(body_->at(i));
            hashes.push_back(body_->index->hashes[i]);
        }
        assign(std::move(entries), std::move(hashes));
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

    struct Index {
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

    struct Body {
        std::vector<std::shared_ptr<Page>> pages; // each full but for the last
        std::size_t size = 0;
        std::shared_ptr<Index> index;

        const Entry& at(std::size_t i) const {
            return (*(*pages[i >> page_bits])[(i >> block_bits) & (page_size / block_size - 1)])[i & (block_size - 1)];
        }
    };

    // The list of pages this map alone holds, copied first while another copy shares it (the
    // pages themselves stay shared).
    Body& own_body() {
        if (!body_) body_ = std::make_shared<Body>();
        else if (body_.use_count() > 1) body_ = std::make_shared<Body>(*body_);
        return *body_;
    }
    // A page or block this map alone holds, copied first while another shares it.
    template <class T> static T& own(std::shared_ptr<T>& part) {
        if (part.use_count() > 1) part = std::make_shared<T>(*part);
        return *part;
    }
    Entry& own_entry(std::size_t i) {
        Page& page = own(own_body().pages[i >> page_bits]);
        return own(page[(i >> block_bits) & (page_size / block_size - 1)])[i & (block_size - 1)];
    }
    Index& own_index() {
        Body& b = own_body();
        if (!b.index) b.index = std::make_shared<Index>();
        else if (b.index.use_count() > 1) b.index = std::make_shared<Index>(*b.index);
        return *b.index;
    }
    // The map made anew of the entries and their keys' hashes.
    void assign(std::vector<Entry> entries, std::vector<std::uint32_t> hashes) {
        auto body = std::make_shared<Body>();
        body->size = entries.size();
        body->pages.reserve((entries.size() + page_size - 1) / page_size);
        for (std::size_t at = 0; at < entries.size(); at += block_size) {
            if ((at & (page_size - 1)) == 0) body->pages.push_back(std::make_shared<Page>());
            const auto first = entries.begin() + static_cast<std::ptrdiff_t>(at);
            const auto last = entries.begin() + static_cast<std::ptrdiff_t>(std::min(at + block_size, entries.size()));
            body->pages.back()->push_back(
                std::make_shared<Block>(std::make_move_iterator(first), std::make_move_iterator(last)));
        }
        body->index = std::make_shared<Index>();
        body->index->hashes = std::move(hashes);
        body->index->rebuild(body->size);
        body_ = std::move(body);
    }

    template <class Q> std::size_t locate(const Q& key, std::size_t hash) const {
        if (!body_ || !body_->index || body_->index->slots.empty()) return npos;
        const Index& index = *body_->index;
        const std::size_t mask = index.slots.size() - 1;
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            const std::uint32_t slot = index.slots[s];
            if (slot == 0) return npos;
            const std::size_t found = slot - 1;
            if (index.hashes[found] == static_cast<std::uint32_t>(hash) && body_->at(found).first == key) return found;
        }
    }

    std::shared_ptr<Body> body_;
};

} // namespace game_shapes
