// A growable set of small integers as 64-bit words; iteration is in ascending order.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace braidline {

// The vector grows on insert and union and never shrinks, so trailing zero words can remain after
// a remove; empty and operator== therefore look at the words' contents, not at the length.
class BitSet {
  public:
    void insert(std::uint64_t i) {
        std::size_t word = static_cast<std::size_t>(i / 64);
        // insert(130) needs word 2, bit 2: a vector of one word grows to three, the new ones zero.
        if (word >= words_.size()) words_.resize(word + 1, 0);
        words_[word] |= std::uint64_t{1} << (i % 64);
    }
    void remove(std::uint64_t i) {
        std::size_t word = static_cast<std::size_t>(i / 64);
        if (word < words_.size()) words_[word] &= ~(std::uint64_t{1} << (i % 64));
    }
    [[nodiscard]] bool contains(std::uint64_t i) const {
        std::size_t word = static_cast<std::size_t>(i / 64);
        return word < words_.size() && (words_[word] >> (i % 64) & 1) != 0;
    }
    void union_with(const BitSet& other) {
        if (other.words_.size() > words_.size()) words_.resize(other.words_.size(), 0);
        for (std::size_t w = 0; w < other.words_.size(); ++w) words_[w] |= other.words_[w];
    }
    template <class F> void for_each(F&& f) const {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            // Clears the lowest set bit each round, so the rounds follow the members, not the 64
            // positions: 0b1100 yields 2, then 3. bits is a copy of the word.
            for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1)
                f(static_cast<std::uint64_t>(w) * 64 + static_cast<std::uint64_t>(std::countr_zero(bits)));
        }
    }
    [[nodiscard]] bool empty() const {
        for (auto w : words_)
            if (w != 0) return false;
        return true;
    }
    friend bool operator==(const BitSet& a, const BitSet& b) {
        std::size_t n = std::max(a.words_.size(), b.words_.size());
        for (std::size_t w = 0; w < n; ++w) {
            // The shorter set reads as zero past its end.
            std::uint64_t x = w < a.words_.size() ? a.words_[w] : 0, y = w < b.words_.size() ? b.words_[w] : 0;
            if (x != y) return false;
        }
        return true;
    }

  private:
    std::vector<std::uint64_t> words_;
};

} // namespace braidline
