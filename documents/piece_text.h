// A text kept as a list of pieces of a few kilobytes each, which copies of the text share: a copy
// (an undo snapshot, the history's current value) costs a pointer per piece, and an edit copies
// only the piece it touches when another copy still holds it. Positions are bytes. Two texts that
// share pieces compare those pieces by address, so finding what an edit changed between a value
// and its snapshot looks at the edited pieces only.
//
// The whole text as one string is printed only when a reader needs it (`str`).
#pragma once

#include "documents/history.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pellock {

class PieceText {
  public:
    PieceText() = default;
    // Implicit, so that a text is written where a string was: `PlainText{"a\n"}`, `text = "b"`.
    PieceText(std::string_view text) { assign(text); }
    PieceText(const char* text) : PieceText(std::string_view(text)) {}
    PieceText(const std::string& text) : PieceText(std::string_view(text)) {}

    void assign(std::string_view text);
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] std::string str() const;
    [[nodiscard]] std::string substr(std::size_t pos, std::size_t count = std::string::npos) const;
    [[nodiscard]] char operator[](std::size_t pos) const;

    // `count` bytes at `pos` become `with` (both clamped to the text, as std::string's replace).
    void replace(std::size_t pos, std::size_t count, std::string_view with);
    void insert(std::size_t pos, std::string_view with) { replace(pos, 0, with); }
    void erase(std::size_t pos, std::size_t count) { replace(pos, count, {}); }

    // Calls `f(std::string_view)` for each piece in order (never an empty one).
    template <class F> void for_each_piece(F&& f) const {
        for (const auto& piece : pieces_) f(std::string_view(*piece));
    }
    [[nodiscard]] std::size_t piece_count() const { return pieces_.size(); }

    // The lengths of the common prefix and of the common suffix after it, told that the first
    // `known.prefix` and last `known.suffix` bytes are the same (as TextStep::span_within).
    [[nodiscard]] static history::TextStep::Span common_ends(const PieceText& from, const PieceText& to,
                                                             history::TextStep::Span known = {});
    [[nodiscard]] static history::TextStep::Span common_ends(const PieceText& from, std::string_view to,
                                                             history::TextStep::Span known = {});
    [[nodiscard]] static history::TextStep::Span common_ends(const PieceText& from, const std::string& to,
                                                             history::TextStep::Span known = {}) {
        return common_ends(from, std::string_view(to), known);
    }

    friend bool operator==(const PieceText& a, const PieceText& b);
    friend bool operator==(const PieceText& a, std::string_view b);
    // Spelled out, since a literal or a string converts to a piece text and a view alike.
    friend bool operator==(const PieceText& a, const char* b) { return a == std::string_view(b); }
    friend bool operator==(const PieceText& a, const std::string& b) { return a == std::string_view(b); }
    friend std::ostream& operator<<(std::ostream& out, const PieceText& text);

    // New text is cut into pieces of `cut` bytes, and a piece that grows above `most` is cut again.
    static constexpr std::size_t cut = 1024;
    static constexpr std::size_t most = 2 * cut;

  private:
    friend struct PieceAccess;
    // The piece holding byte `pos` and the offset in it; `pos == size()` gives (count, 0).
    struct Place {
        std::size_t piece = 0, offset = 0;
    };
    [[nodiscard]] Place place(std::size_t pos) const;
    // Piece `i`, owned by this text alone, so it may be changed in place.
    std::string& own(std::size_t i);
    void insert_pieces(std::size_t at, std::string_view text);
    void drop_pieces(std::size_t from, std::size_t to);
    // The sums of piece sizes, built again after pieces come or go and updated after an edit
    // within one piece, so a place is found in log(pieces) steps.
    void build_sums();
    void add_to_sums(std::size_t piece, std::size_t delta);

    std::vector<std::shared_ptr<std::string>> pieces_;
    // A Fenwick tree of the piece sizes (1-based; `sums_[0]` unused).
    std::vector<std::size_t> sums_{0};
    std::size_t size_ = 0;
};

} // namespace pellock
