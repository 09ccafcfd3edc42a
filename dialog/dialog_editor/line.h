// One line of a script, held once and shared by the document's lines, its rows and its undo
// steps: a copy of a line shares its characters, and a line is never changed in place, only
// replaced by another. An empty line holds nothing. The lines of a file as it is read are packed
// into a few shared blocks (`Line::Packer`), where each costs its characters and a header of 8
// bytes rather than an allocation of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstring>
#include <iosfwd>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace dialog_editor::document {

class Line {
    struct Block;

  public:
    // Makes many lines into shared blocks; a block is freed with the last line in it.
    class Packer {
      public:
        // `bytes`: what the lines will take, as `cost` counts it, for the size of the blocks.
        explicit Packer(std::size_t bytes) : left_(bytes) {}
        [[nodiscard]] static std::size_t cost(std::string_view text) { return need(text.size()); }
        Packer(const Packer&) = delete;
        Packer& operator=(const Packer&) = delete;
        ~Packer() { Block::drop(block_); }
        [[nodiscard]] Line make(std::string_view text);

      private:
        [[nodiscard]] static std::size_t need(std::size_t size) {
            return size == 0 || size > alone ? 0 : (sizeof(Packed) + size + 3) & ~std::size_t(3);
        }
        // Blocks of at most 1 MiB, so that a line kept alone keeps little; a long line is one of its own.
        static constexpr std::size_t most = std::size_t(1) << 20, alone = most / 16;
        Block* block_ = nullptr;
        std::size_t used_ = 0, room_ = 0, left_;
    };

    Line() = default;
    Line(std::string_view text) : rep_(make(text)) {}
    Line(const std::string& text) : Line(std::string_view(text)) {}
    Line(const char* text) : Line(std::string_view(text)) {}
    Line(const Line& other) : rep_(other.rep_) {
        if (!rep_) return;
        if (packed(rep_)) block_of(rep_)->refs.fetch_add(1, std::memory_order_relaxed);
        else rep_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Line(Line&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
    Line& operator=(const Line& other) {
        Line copy(other);
        std::swap(rep_, copy.rep_);
        return *this;
    }
    Line& operator=(Line&& other) noexcept {
        std::swap(rep_, other.rep_);
        return *this;
    }
    ~Line() { drop(rep_); }

    [[nodiscard]] std::string_view view() const {
        if (!rep_) return {};
        if (packed(rep_)) {
            const Packed* p = unpack(rep_);
            return {reinterpret_cast<const char*>(p + 1), p->size};
        }
        return rep_->view();
    }
    operator std::string_view() const { return view(); }
    [[nodiscard]] std::string str() const { return std::string(view()); }
    [[nodiscard]] std::size_t size() const { return view().size(); }
    [[nodiscard]] bool empty() const { return !rep_; }
    [[nodiscard]] const char* data() const { return view().data(); }
    [[nodiscard]] char operator[](std::size_t i) const { return view()[i]; }
    [[nodiscard]] std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
    [[nodiscard]] std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
    // Whether both are the same held line, without a look at the characters.
    [[nodiscard]] bool shares(const Line& other) const { return rep_ == other.rep_; }

    friend bool operator==(const Line& a, const Line& b) { return a.rep_ == b.rep_ || a.view() == b.view(); }
    template <class S>
        requires(std::convertible_to<const S&, std::string_view> && !std::same_as<S, Line>)
    friend bool operator==(const Line& a, const S& b) {
        return a.view() == std::string_view(b);
    }
    friend std::ostream& operator<<(std::ostream& out, const Line& line);

  private:
    // The count and a 32-bit size, then the characters; a longer line keeps its size in the first 8
    // bytes after them. One block a line: the header is what every line pays.
    struct Rep {
        static constexpr std::uint32_t long_size = UINT32_MAX;
        std::uint32_t size;
        std::atomic<std::uint32_t> refs;
        [[nodiscard]] const char* after() const { return reinterpret_cast<const char*>(this + 1); }
        [[nodiscard]] std::string_view view() const {
            if (size != long_size) return {after(), size};
            std::uint64_t n;
            std::memcpy(&n, after(), sizeof n);
            return {after() + sizeof n, static_cast<std::size_t>(n)};
        }
    };
    static_assert(sizeof(Rep) == 8);
    static Rep* make(std::string_view text) {
        if (text.empty()) return nullptr;
        const bool long_line = text.size() >= Rep::long_size;
        const std::size_t extra = long_line ? sizeof(std::uint64_t) : 0;
        void* block = ::operator new(sizeof(Rep) + extra + text.size());
        Rep* rep = new (block) Rep{long_line ? Rep::long_size : static_cast<std::uint32_t>(text.size()), 1};
        char* chars = reinterpret_cast<char*>(rep + 1);
        if (long_line) {
            const std::uint64_t n = text.size();
            std::memcpy(chars, &n, sizeof n);
        }
        std::memcpy(chars + extra, text.data(), text.size());
        return rep;
    }
    static void drop(Rep* rep) {
        if (!rep) return;
        if (packed(rep)) return Block::drop(block_of(rep));
        if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        rep->~Rep();
        ::operator delete(rep);
    }

    // A block of packed lines: the count of lines that refer to it (and its packer), then the
    // lines, each its size and its distance from the block's start, then its characters, at a
    // 4-byte boundary. A packed line's pointer has its lowest bit set.
    struct Block {
        std::atomic<std::uint64_t> refs{1};
        static void drop(Block* block) {
            if (!block || block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
            block->~Block();
            ::operator delete(block);
        }
    };
    struct Packed {
        std::uint32_t size;
        std::uint32_t from_block;
    };
    static_assert(sizeof(Block) == 8 && sizeof(Packed) == 8);
    [[nodiscard]] static bool packed(const Rep* rep) { return (reinterpret_cast<std::uintptr_t>(rep) & 1) != 0; }
    [[nodiscard]] static Packed* unpack(const Rep* rep) {
        return reinterpret_cast<Packed*>(reinterpret_cast<std::uintptr_t>(rep) & ~std::uintptr_t(1));
    }
    [[nodiscard]] static Block* block_of(const Rep* rep) {
        Packed* p = unpack(rep);
        return reinterpret_cast<Block*>(reinterpret_cast<char*>(p) - p->from_block);
    }

    Rep* rep_ = nullptr;
};

inline Line Line::Packer::make(std::string_view text) {
    const std::size_t need = Packer::need(text.size());
    if (need == 0) return Line(text);
    if (!block_ || used_ + need > room_) {
        Block::drop(block_);
        // Past what it was told, the packer goes on in blocks of a few KiB.
        const std::size_t want = left_ >= need ? left_ : std::max<std::size_t>(need, 4096);
        room_ = sizeof(Block) + std::min(want, most - sizeof(Block));
        block_ = new (::operator new(room_)) Block;
        used_ = sizeof(Block);
    }
    char* at = reinterpret_cast<char*>(block_) + used_;
    auto* p = new (at) Packed{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(used_)};
    std::memcpy(p + 1, text.data(), text.size());
    used_ += need;
    left_ -= std::min(left_, need);
    block_->refs.fetch_add(1, std::memory_order_relaxed);
    Line line;
    line.rep_ = reinterpret_cast<Rep*>(reinterpret_cast<std::uintptr_t>(p) | 1);
    return line;
}

} // namespace dialog_editor::document
