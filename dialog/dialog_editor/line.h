// One line of a script, held once and shared by the document's lines, its rows and its undo
// steps: a copy of a line shares its characters, and a line is never changed in place, only
// replaced by another. An empty line holds nothing.
#pragma once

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
  public:
    Line() = default;
    Line(std::string_view text) : rep_(make(text)) {}
    Line(const std::string& text) : Line(std::string_view(text)) {}
    Line(const char* text) : Line(std::string_view(text)) {}
    Line(const Line& other) : rep_(other.rep_) {
        if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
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

    [[nodiscard]] std::string_view view() const { return rep_ ? rep_->view() : std::string_view(); }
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
        if (!rep || rep->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        rep->~Rep();
        ::operator delete(rep);
    }

    Rep* rep_ = nullptr;
};

} // namespace dialog_editor::document
