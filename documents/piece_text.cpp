#include "documents/piece_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pellock {

namespace {
using Span = history::TextStep::Span;
} // namespace

// The pieces of a PieceText, or a flat text as one piece, as the search of common ends reads them.
struct PieceAccess {
    const PieceText* text = nullptr;
    std::string_view flat;
    std::size_t total = 0;

    [[nodiscard]] std::string_view piece(std::size_t i) const {
        return text ? std::string_view(*text->pieces_[i]) : flat;
    }
    // Equal addresses hold equal bytes; a flat text shares nothing.
    [[nodiscard]] const void* id(std::size_t i) const { return text ? text->pieces_[i].get() : nullptr; }
    [[nodiscard]] std::pair<std::size_t, std::size_t> place(std::size_t pos) const {
        if (!text) return {0, pos};
        const PieceText::Place at = text->place(pos);
        return {at.piece, at.offset};
    }
};

namespace {

using Pieces = PieceAccess;

// The common ends of two texts, as TextStep::span_within finds them in flat bytes.
Span ends(const Pieces& a, const Pieces& b, Span known) {
    const std::size_t shorter = std::min(a.total, b.total);
    if (known.prefix + known.suffix > shorter) known = {};
    // Forward from the known prefix: shared pieces are skipped whole, others compared in runs.
    const std::size_t limit = shorter - known.suffix;
    std::size_t prefix = known.prefix;
    auto [ia, oa] = a.place(prefix);
    auto [ib, ob] = b.place(prefix);
    while (prefix < limit) {
        const std::string_view sa = a.piece(ia), sb = b.piece(ib);
        if (oa == 0 && ob == 0 && a.id(ia) && a.id(ia) == b.id(ib) && prefix + sa.size() <= limit) {
            prefix += sa.size();
            ++ia;
            ++ib;
            continue;
        }
        const std::size_t n = std::min({sa.size() - oa, sb.size() - ob, limit - prefix});
        if (std::memcmp(sa.data() + oa, sb.data() + ob, n) != 0) {
            while (sa[oa] == sb[ob]) {
                ++oa;
                ++ob;
                ++prefix;
            }
            break;
        }
        prefix += n;
        oa += n;
        ob += n;
        if (oa == sa.size()) ++ia, oa = 0;
        if (ob == sb.size()) ++ib, ob = 0;
    }
    // Backward from the known suffix, over what the prefix left: `ea`, `eb` count the bytes of the
    // current pieces that lie before the place reached.
    const std::size_t room = shorter - prefix;
    std::size_t suffix = std::min(known.suffix, room);
    if (suffix == room) return {prefix, suffix};
    auto back_place = [](const Pieces& p, std::size_t end) {
        auto [i, offset] = p.place(end - 1);
        return std::pair{i, offset + 1};
    };
    auto [ja, ea] = back_place(a, a.total - suffix);
    auto [jb, eb] = back_place(b, b.total - suffix);
    while (suffix < room) {
        const std::string_view sa = a.piece(ja), sb = b.piece(jb);
        if (ea == sa.size() && eb == sb.size() && a.id(ja) && a.id(ja) == b.id(jb) && suffix + sa.size() <= room) {
            suffix += sa.size();
            if (suffix == room) break;
            --ja;
            --jb;
            ea = a.piece(ja).size();
            eb = b.piece(jb).size();
            continue;
        }
        const std::size_t n = std::min({ea, eb, room - suffix});
        if (std::memcmp(sa.data() + ea - n, sb.data() + eb - n, n) != 0) {
            while (sa[ea - 1] == sb[eb - 1]) {
                --ea;
                --eb;
                ++suffix;
            }
            break;
        }
        suffix += n;
        ea -= n;
        eb -= n;
        if (suffix == room) break;
        if (ea == 0) --ja, ea = a.piece(ja).size();
        if (eb == 0) --jb, eb = b.piece(jb).size();
    }
    return {prefix, suffix};
}

} // namespace

void PieceText::assign(std::string_view text) {
    pieces_.clear();
    size_ = 0;
    insert_pieces(0, text);
    build_sums();
}

std::string PieceText::str() const {
    std::string out;
    out.reserve(size_);
    for (const auto& piece : pieces_) out += *piece;
    return out;
}

std::string PieceText::substr(std::size_t pos, std::size_t count) const {
    pos = std::min(pos, size_);
    count = std::min(count, size_ - pos);
    std::string out;
    out.reserve(count);
    for (auto [i, offset] = place(pos); out.size() < count; ++i, offset = 0)
        out.append(std::string_view(*pieces_[i]).substr(offset, count - out.size()));
    return out;
}

char PieceText::operator[](std::size_t pos) const {
    const Place at = place(pos);
    return (*pieces_[at.piece])[at.offset];
}

PieceText::Place PieceText::place(std::size_t pos) const {
    // The most pieces whose sizes add up to at most `pos`: the piece after them holds it.
    const std::size_t n = pieces_.size();
    std::size_t step = 1;
    while (step * 2 <= n) step *= 2;
    std::size_t piece = 0;
    for (; step > 0; step /= 2) {
        if (piece + step <= n && sums_[piece + step] <= pos) {
            piece += step;
            pos -= sums_[piece];
        }
    }
    return {piece, pos};
}

void PieceText::build_sums() {
    const std::size_t n = pieces_.size();
    sums_.assign(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        sums_[i] += pieces_[i - 1]->size();
        const std::size_t up = i + (i & (~i + 1));
        if (up <= n) sums_[up] += sums_[i];
    }
}

// `delta` wraps around for a piece that shrank, as the sums do.
void PieceText::add_to_sums(std::size_t piece, std::size_t delta) {
    for (std::size_t i = piece + 1; i < sums_.size(); i += i & (~i + 1)) sums_[i] += delta;
}

std::string& PieceText::own(std::size_t i) {
    if (pieces_[i].use_count() != 1) pieces_[i] = std::make_shared<std::string>(*pieces_[i]);
    return *pieces_[i];
}

void PieceText::insert_pieces(std::size_t at, std::string_view text) {
    std::vector<std::shared_ptr<std::string>> pieces;
    for (std::size_t from = 0; from < text.size(); from += cut)
        pieces.push_back(std::make_shared<std::string>(text.substr(from, cut)));
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
    size_ += text.size();
}

// Takes pieces out of the list; the caller keeps `size_`.
void PieceText::drop_pieces(std::size_t from, std::size_t to) {
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(from), pieces_.begin() + static_cast<std::ptrdiff_t>(to));
}

void PieceText::replace(std::size_t pos, std::size_t count, std::string_view with) {
    pos = std::min(pos, size_);
    count = std::min(count, size_ - pos);
    if (count == 0 && with.empty()) return;
    const Place at = place(pos);
    // An edit within one piece, or at the very end, changes that piece alone (the usual keystroke).
    std::size_t i = at.piece;
    std::size_t offset = at.offset;
    if (i == pieces_.size() && i > 0) {
        --i;
        offset = pieces_[i]->size();
    }
    if (i < pieces_.size() && offset + count <= pieces_[i]->size()) {
        std::string& piece = own(i);
        piece.replace(offset, count, with);
        size_ = size_ - count + with.size();
        if (piece.size() > most) {
            std::string whole = std::move(piece);
            size_ -= whole.size();
            drop_pieces(i, i + 1);
            insert_pieces(i, whole);
        } else if (piece.empty()) {
            drop_pieces(i, i + 1);
        } else if (piece.size() < cut / 16 && i + 1 < pieces_.size() && pieces_[i + 1]->size() + piece.size() <= cut) {
            // Deletions leave small pieces: one joins a neighbour while both fit one piece, so the
            // count of pieces stays near the text's size over `cut`.
            piece += *pieces_[i + 1];
            drop_pieces(i + 1, i + 2);
        } else if (piece.size() < cut / 16 && i > 0 && pieces_[i - 1]->size() + piece.size() <= cut) {
            own(i - 1) += piece;
            drop_pieces(i, i + 1);
        } else {
            add_to_sums(i, with.size() - count);
            return;
        }
        build_sums();
        return;
    }
    if (pieces_.empty()) {
        insert_pieces(0, with);
        build_sums();
        return;
    }
    // An edit across pieces: the pieces it touches are cut again from their kept ends and the new text.
    const Place last = place(pos + count);
    std::string joined(std::string_view(*pieces_[at.piece]).substr(0, at.offset));
    joined += with;
    std::size_t upto = last.piece;
    if (last.piece < pieces_.size()) {
        joined += std::string_view(*pieces_[last.piece]).substr(last.offset);
        upto = last.piece + 1;
    }
    for (std::size_t k = at.piece; k < upto; ++k) size_ -= pieces_[k]->size();
    drop_pieces(at.piece, upto);
    insert_pieces(at.piece, joined);
    build_sums();
}

Span PieceText::common_ends(const PieceText& from, const PieceText& to, Span known) {
    return ends(Pieces{&from, {}, from.size_}, Pieces{&to, {}, to.size_}, known);
}

Span PieceText::common_ends(const PieceText& from, std::string_view to, Span known) {
    return ends(Pieces{&from, {}, from.size_}, Pieces{nullptr, to, to.size()}, known);
}

bool operator==(const PieceText& a, const PieceText& b) {
    return a.size_ == b.size_ && PieceText::common_ends(a, b).prefix == a.size_;
}

bool operator==(const PieceText& a, std::string_view b) {
    if (a.size_ != b.size()) return false;
    std::size_t at = 0;
    for (const auto& piece : a.pieces_) {
        if (std::memcmp(piece->data(), b.data() + at, piece->size()) != 0) return false;
        at += piece->size();
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const PieceText& text) {
    text.for_each_piece([&](std::string_view piece) { out << piece; });
    return out;
}

} // namespace pellock
