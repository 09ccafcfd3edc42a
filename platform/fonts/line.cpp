/*
 * Turns a line of UTF-8 text into glyphs in visual order, measured in ems, and works out carets,
 * hit tests and row breaks from them. shape and shape_row take the runs of one level from the bidi
 * paragraph; shape_run cuts each run into pieces of one face, shapes them through the pieces_
 * cache and appends the result. cluster_boxes joins those glyphs with the caller's widths into one
 * box per grapheme in byte order, which the caret, hit-test and wrapping functions then read. A
 * line's clusters must be filled in before shape_run, which cuts along them. The main font has to
 * be the first entry of faces_; while that is empty, lines get clusters and a direction but no
 * glyphs.
 */
#include "platform/fonts/line.h"

#include "base/files.h"
#include "base/unicode.h"
#include "platform/fonts/break_iterator.h"
#include "platform/fonts/fonts.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace fonts {

namespace {

// Both ends are included. A table of these must be sorted by `first` without overlaps, since in()
// searches it by halves.
struct Range {
    char32_t first, last;
};

// Characters a character-at-a-time drawing gets wrong: marks that attach, scripts that join,
// reorder or stack, right-to-left letters, joiners and direction marks, variation selectors, and
// the parts of emoji sequences. Astral characters other than the emoji and mathematical letters
// the toolkit has slots for are shaped too, since they have no slot of their own.
constexpr Range shaped_ranges[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0590, 0x08FF},   {0x0900, 0x0DFF},   {0x0E00, 0x0FFF},
    {0x1000, 0x109F},   {0x1100, 0x11FF},   {0x1700, 0x18AF},   {0x1A00, 0x1CFF},   {0x1DC0, 0x1DFF},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2066, 0x2069},   {0x20D0, 0x20FF},   {0x302A, 0x302F},
    {0x3099, 0x309A},   {0xA670, 0xA69F},   {0xA800, 0xABFF},   {0xD7B0, 0xD7FF},   {0xFB1D, 0xFDFF},
    {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFE70, 0xFEFF},   {0x10000, 0x1D3FF}, {0x1D800, 0x1EFFF},
    {0x1F1E6, 0x1F1FF}, {0x1F3FB, 0x1F3FF}, {0x1FB00, 0x10FFFF},
};

// The search finds the first range that starts after c, so only the one before it can hold c. For
// 0x0500 that is 0x0483..0x0489, which ends too early, so the answer is false; below 0x0300 there
// is no range before it at all.
bool in(const Range* ranges, std::size_t n, char32_t c) {
    const Range* end = ranges + n;
    const Range* at = std::upper_bound(ranges, end, c, [](char32_t v, const Range& r) { return v < r.first; });
    return at != ranges && c <= (at - 1)->last;
}

bool is_shaped(char32_t c) { return in(shaped_ranges, std::size(shaped_ranges), c); }

bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool is_skin_tone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool is_variation_selector(char32_t c) { return c == 0xFE0E || c == 0xFE0F; }
// Emoji and mathematical letters the toolkit draws from slots of its own (its icons among them).
bool has_toolkit_slot(char32_t c) { return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x1D400 && c <= 0x1D7FF); }

// A cluster that only an emoji font draws as one picture: a flag, a skin tone, a joined sequence, a
// keycap or a tag sequence.
bool is_emoji_sequence(std::u32string_view chars) {
    // One such character anywhere in the cluster is enough: a digit followed by U+FE0F and U+20E3
    // counts because of the U+20E3.
    return std::ranges::any_of(chars, [](char32_t c) {
        return c == 0x200D || c == 0x20E3 || is_regional_indicator(c) || is_skin_tone(c) ||
               (c >= 0xE0020 && c <= 0xE007F);
    });
}

bool is_interface_icon(char32_t c) { return interface_icons.find(c) != std::u32string_view::npos; }

// An emoji of the toolkit's slots that shows as a picture by default: it draws from the emoji font.
bool is_colour_emoji(char32_t c) {
    // Interface icons are held back here so that, without a selector, shape_run leaves them to the
    // toolkit's slots.
    return c >= 0x1F000 && c <= 0x1FAFF && !is_interface_icon(c) && is_emoji_presentation(c);
}

// A cluster the emoji font draws in colour: a sequence, an emoji shown as a picture by default
// (unless U+FE0E asks for text), or one that U+FE0F asks for.
bool wants_colour(std::u32string_view chars) {
    // The order of the tests decides mixed cases: a sequence stays in colour even when it holds
    // U+FE0E, and U+FE0E wins over U+FE0F.
    if (chars.empty()) return false;
    if (is_emoji_sequence(chars)) return true;
    if (chars.find(0xFE0E) != std::u32string_view::npos) return false;
    // ICU's emoji property also holds for ASCII digits, '#' and '*', so the test for 0x80 keeps a
    // digit followed by U+FE0F as text.
    if (chars.find(0xFE0F) != std::u32string_view::npos)
        return chars[0] >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(chars[0]), UCHAR_EMOJI) != 0;
    return is_colour_emoji(chars[0]);
}

// The table leaves out most of 0x1F000..0x1FAFF, so emoji that show as pictures are added by the
// second test.
bool is_shaped_char(char32_t c) { return is_shaped(c) || is_colour_emoji(c); }

// Characters a font need not have for a cluster to be its: joiners and selectors it may ignore.
bool is_ignorable(char32_t c) {
    // Without this, a letter followed by U+200D would leave the main font merely because that font
    // has no glyph for the joiner.
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x200E && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

UBreakIterator* grapheme_breaker() { return thread_break_iterator<UBRK_CHARACTER>(""); }

constexpr std::size_t max_cached_lines = 2000;
// Pieces of one face are mostly words, so a line edited or wrapped again reshapes only what changed.
constexpr std::size_t max_cached_pieces = 8000;
// The lines whose rows show at once: a screen of rows comes from a few lines.
constexpr std::size_t max_cached_paragraphs = 16;

} // namespace

// ASCII is settled by control_picture alone: ESC needs shaping because it is shown as a picture,
// while a tab or a letter does not.
bool needs_shaping(char32_t c) { return c < 0x80 ? control_picture(c).has_value() : is_shaped_char(c); }

// Stops at the first character that needs shaping. ASCII bytes are tested without decoding, which
// keeps the check cheap for ordinary lines.
bool needs_shaping(std::string_view line) {
    for (std::size_t pos = 0; pos < line.size();) {
        const auto b = static_cast<unsigned char>(line[pos]);
        if (b < 0x80) {
            ++pos;
            if (control_picture(b)) return true;
            continue;
        }
        // A malformed sequence counts as U+FFFD, which lies in no shaped range, so it does not
        // force shaping by itself. The loop relies on next_char moving pos forward even then.
        if (is_shaped_char(base::next_char(line, pos).value_or(U'\uFFFD'))) return true;
    }
    return false;
}

// The pictures lie in the same order as the controls, so ESC (0x1B) gives U+241B; delete has its
// own at U+2421. Tab, newline and return have none because they act on the layout. No result is 0,
// which shape_run needs, as it reads a code of 0 as "not drawn by the toolkit".
std::optional<char32_t> control_picture(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\r') return std::nullopt;
    if (c < 0x20) return 0x2400 + c;
    if (c == 0x7F) return 0x2421;
    return std::nullopt;
}

// Gives the boundaries and not just the starts: n graphemes make n + 1 rising offsets, the last
// being the text's size. "ab" gives {0, 1, 2} and an empty text gives {0}. If ICU fails, the whole
// text becomes one grapheme.
std::vector<std::uint32_t> grapheme_starts(std::string_view text) {
    std::vector<std::uint32_t> out{0};
    if (text.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    UBreakIterator* breaker = grapheme_breaker();
    if (breaker != nullptr && U_SUCCESS(status)) ubrk_setUText(breaker, utext, &status);
    if (breaker != nullptr && U_SUCCESS(status)) {
        // Offset 0 is already in the list, so the walk begins at the first boundary after it. The
        // UText is opened over UTF-8, so ICU answers in bytes and no conversion is needed.
        for (std::int32_t at = ubrk_following(breaker, 0); at != UBRK_DONE; at = ubrk_next(breaker))
            if (static_cast<std::uint32_t>(at) > out.back() && static_cast<std::size_t>(at) <= text.size())
                out.push_back(static_cast<std::uint32_t>(at));
        // The iterator is not closed here and may be used again, so it must let go of this text
        // before the UText over it is closed.
        ubrk_setText(breaker, nullptr, 0, &status);
    }
    utext_close(utext);
    if (out.back() != text.size()) out.push_back(static_cast<std::uint32_t>(text.size()));
    return out;
}

// widths runs parallel to line.glyphs, in visual order, and a missing width counts as 0; the boxes
// come out in byte order. Two passes fill them: the glyphs first, then the graphemes no glyph
// reached.
std::vector<ClusterBox> cluster_boxes(const ShapedLine& line, std::span<const float> widths) {
    const std::vector<std::uint32_t>& starts = line.clusters;
    std::vector<ClusterBox> boxes;
    if (starts.size() < 2) return boxes;
    boxes.resize(starts.size() - 1);
    std::vector<bool> seen(boxes.size(), false);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        boxes[i].start = starts[i];
        boxes[i].end = starts[i + 1];
    }
    // The last entry, the end of the text, is left out of the search, so an offset at or past the
    // end falls in the last grapheme. With starts {0, 1, 4}, byte 2 gives grapheme 1.
    auto grapheme_of = [&](std::uint32_t byte) {
        return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end() - 1, byte) - starts.begin()) - 1;
    };
    // The glyphs of one HarfBuzz cluster span [x0, x1); the graphemes it holds share it out.
    float x = 0;
    // Neighbouring glyphs with the same start are one cluster, such as a base letter and its mark,
    // and their widths add up before being shared out.
    for (std::size_t i = 0; i < line.glyphs.size();) {
        const LineGlyph& first = line.glyphs[i];
        const float x0 = x;
        std::size_t j = i;
        for (; j < line.glyphs.size() && line.glyphs[j].start == first.start; ++j)
            x += j < widths.size() ? widths[j] : 0.0f;
        const float x1 = x;
        const std::size_t g0 = grapheme_of(first.start);
        // `end` is exclusive, so the byte before it names the last grapheme covered; the max with
        // 1 keeps an end of 0 from wrapping around. At least one grapheme is taken, so the
        // division below never has a zero divisor.
        const std::size_t g1 = std::max(g0 + 1, std::min(boxes.size(), grapheme_of(std::max(first.end, 1u) - 1) + 1));
        const float share = (x1 - x0) / static_cast<float>(g1 - g0);
        for (std::size_t g = g0; g < g1; ++g) {
            const std::size_t k = g - g0;
            // An "ffi" ligature 18 wide over three graphemes gives shares of 6: left to right the
            // first takes 0..6, right to left it takes 12..18, because its text begins at the
            // right edge.
            const float a = first.right_to_left ? x1 - share * static_cast<float>(k + 1) : x0 + share * static_cast<float>(k);
            ClusterBox& box = boxes[g];
            if (!seen[g]) {
                box.x0 = a;
                box.x1 = a + share;
                box.right_to_left = first.right_to_left;
                seen[g] = true;
            } else {
                // Several clusters can land in one grapheme; its box then grows to cover them all
                // and keeps the direction of the first.
                box.x0 = std::min(box.x0, a);
                box.x1 = std::max(box.x1, a + share);
            }
        }
        i = j;
    }
    // A grapheme no glyph landed on (inside a cluster HarfBuzz split otherwise) sits where the one
    // before it ends.
    for (std::size_t g = 0; g < boxes.size(); ++g)
        if (!seen[g]) {
            // Going upwards matters: in a row of graphemes without glyphs, each takes its place
            // from the one before, which is already settled. The end of a right-to-left box is its
            // left edge.
            const float at = g > 0 ? (boxes[g - 1].right_to_left ? boxes[g - 1].x0 : boxes[g - 1].x1) : 0.0f;
            boxes[g].x0 = boxes[g].x1 = at;
            boxes[g].right_to_left = g > 0 && boxes[g - 1].right_to_left;
        }
    return boxes;
}

// The caret stands at the leading edge of the grapheme that holds pos, which is the right edge for
// right-to-left text. A pos inside a grapheme gives that same edge. The search needs the boxes in
// byte order.
float caret_x(const std::vector<ClusterBox>& boxes, std::uint32_t pos) {
    if (boxes.empty()) return 0;
    // At or past the end no box follows, so the caret takes the trailing edge of the last box.
    if (pos >= boxes.back().end) return boxes.back().right_to_left ? boxes.back().x0 : boxes.back().x1;
    auto at = std::upper_bound(boxes.begin(), boxes.end(), pos, [](std::uint32_t p, const ClusterBox& b) { return p < b.end; });
    if (at == boxes.end()) at = boxes.end() - 1;
    return at->right_to_left ? at->x1 : at->x0;
}

// Inside a box the nearer edge decides; outside them all, the outer edge of the leftmost or
// rightmost box does. Boxes of no width are never hit.
std::uint32_t position_at(const std::vector<ClusterBox>& boxes, std::uint32_t line_end, float x) {
    if (boxes.empty()) return 0;
    const ClusterBox* left = &boxes.front();
    const ClusterBox* right = &boxes.front();
    for (const ClusterBox& box : boxes) {
        if (x >= box.x0 && x < box.x1) {
            const bool near_left = x < (box.x0 + box.x1) * 0.5f;
            // For a box 10..20 over bytes 3..4, x = 14 is in the left half: that gives 3 when it
            // reads left to right and 4 when it reads right to left.
            return near_left != box.right_to_left ? box.start : box.end;
        }
        if (box.x0 < left->x0) left = &box;
        if (box.x1 > right->x1) right = &box;
    }
    if (x < left->x0) return left->right_to_left ? left->end : left->start;
    const std::uint32_t after = right->right_to_left ? right->start : right->end;
    return std::min(after, line_end);
}

// Tries every grapheme start and the line's end, and picks the one whose caret is nearest to the
// current one on the wanted side, so it also crosses direction changes in visual order. None means
// the caret is already at the edge. When two share an x, the lower offset wins, being tried first.
std::optional<std::uint32_t> visual_step(const std::vector<ClusterBox>& boxes, std::uint32_t line_end,
                                         std::uint32_t pos, bool rightward) {
    const float from = caret_x(boxes, pos);
    std::optional<std::uint32_t> best;
    float best_x = 0;
    auto consider = [&](std::uint32_t p) {
        if (p == pos) return;
        const float x = caret_x(boxes, p);
        // The small margin skips positions that show at the same x as the current one; stepping to
        // such a position would leave the caret standing still on screen.
        const bool beyond = rightward ? x > from + 1e-3f : x < from - 1e-3f;
        if (!beyond) return;
        if (!best || (rightward ? x < best_x : x > best_x)) {
            best = p;
            best_x = x;
        }
    };
    for (const ClusterBox& box : boxes) consider(box.start);
    consider(line_end);
    return best;
}

namespace {

// The cluster must be that one character and nothing more, so a space carrying a combining mark
// counts as ink. U+00A0 is not in the list either.
bool is_blank_cluster(std::string_view line, const ClusterBox& box) {
    std::size_t pos = box.start;
    const std::optional<char32_t> c = base::next_char(line, pos);
    return c && pos == box.end && (*c == U' ' || *c == U'\t' || *c == 0x3000 || (*c >= 0x2000 && *c <= 0x200A));
}

} // namespace

// Each row holds its start, the end of its visible text and the start of the next row; the blanks
// at a break lie between the last two. With clusters 10 wide and a width of 30, "ab cd" gives {0,
// 2, 3} and {3, 5, 5}: the space fits, the 'c' overflows, and the row goes back to the break after
// the space.
std::vector<WrappedRow> wrap_rows(std::string_view line, const std::vector<ClusterBox>& boxes, float width) {
    const auto size = static_cast<std::uint32_t>(line.size());
    std::vector<WrappedRow> rows;
    if (boxes.empty()) {
        rows.push_back({0, size, size});
        return rows;
    }
    const std::vector<std::size_t> opportunities = line_break_opportunities(line);
    auto may_break_at = [&](std::uint32_t at) { return std::ranges::binary_search(opportunities, std::size_t{at}); };
    std::size_t first = 0; // the row's first cluster
    while (first < boxes.size()) {
        const std::uint32_t start = boxes[first].start;
        float run = 0;                  // width of the row's clusters so far
        std::uint32_t inked_end = start; // where its last cluster that is no blank ends
        std::optional<std::size_t> last_break; // index of the cluster after the last opportunity that fits
        std::uint32_t break_end = start;
        std::size_t k = first;
        for (; k < boxes.size(); ++k) {
            const ClusterBox& box = boxes[k];
            run += box.x1 - box.x0;
            if (!is_blank_cluster(line, box)) {
                // Only a cluster with ink can overflow, so blanks may hang past the edge. The
                // row's first cluster is accepted at any width; otherwise a narrow width would
                // make empty rows for ever.
                if (run > width && k > first) break;
                inked_end = box.end;
            }
            if (k + 1 < boxes.size() && may_break_at(box.end)) {
                last_break = k + 1;
                break_end = inked_end;
            }
        }
        if (k == boxes.size()) {
            rows.push_back({start, size, size});
            break;
        }
        // A break that has only blanks before it is not taken, since the row would show nothing;
        // the row is then cut at the overflowing cluster.
        if (last_break && break_end > start) {
            rows.push_back({start, break_end, boxes[*last_break].start});
            first = *last_break;
        } else {
            // No opportunity fits: the word is cut before the cluster that overflowed.
            rows.push_back({start, boxes[k].start, boxes[k].start});
            first = k;
        }
    }
    return rows;
}

// The face reads the mapped bytes in place, so the two are kept together. Members are destroyed in
// reverse order, so `face` has to stay declared after `bytes`.
struct LineShaper::Loaded {
    LineFace info;
    base::MappedFile bytes;
    Face face;
};

// The main font is loaded first so that it gets index 0, which the rest of the class takes for
// granted. A failure is not reported: faces_ stays empty and lines are shaped without glyphs.
LineShaper::LineShaper(std::string main_file, std::string family) : family_(std::move(family)) {
    (void)face_for_file(main_file, 0, false);
}

LineShaper::~LineShaper() = default;

const LineFace& LineShaper::face(std::uint16_t index) const { return faces_.at(index)->info; }

// Each file and face index is loaded once and then found again by a plain search. None means that
// the file could not be opened or parsed, or that the list is full.
std::optional<std::uint16_t> LineShaper::face_for_file(const std::string& file, std::uint32_t index, bool colour) {
    for (std::size_t i = 0; i < faces_.size(); ++i)
        if (faces_[i]->info.file == file && faces_[i]->info.index == index) return static_cast<std::uint16_t>(i);
    // Glyphs and cache keys carry the index in 16 bits, so the list must stay within that range.
    if (faces_.size() >= 0xFFFF) return std::nullopt;
    auto mapped = base::MappedFile::open(file, std::size_t{1} << 30);
    if (!mapped) return std::nullopt;
    const std::span<const std::byte> bytes = mapped->bytes();
    auto face = Face::parse({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, index);
    if (!face) return std::nullopt;
    // Advances and offsets are divided by units_per_em, so it is raised to at least 1.
    LineFace info{file, index, std::max<std::uint16_t>(face->info().units_per_em, 1), colour};
    // Held by pointer, so a reference handed out by face() or kept in a loop still holds when the
    // list grows.
    faces_.push_back(std::make_unique<Loaded>(Loaded{std::move(info), std::move(*mapped), std::move(*face)}));
    return static_cast<std::uint16_t>(faces_.size() - 1);
}

// The main font keeps the cluster if it has every character that counts; otherwise a system font
// is chosen by the first character alone. When that finds nothing the answer is still 0, and
// shape_run turns the missing glyph into U+FFFD.
std::uint16_t LineShaper::face_of_cluster(std::string_view cluster) {
    const std::u32string chars = base::decode_utf8(cluster);
    if (chars.empty() || faces_.empty()) return 0;
    const char32_t c = chars.front();
    if (auto known = face_of_char_.find(c); known != face_of_char_.end() && chars.size() == 1) return known->second;
    const Face& main = faces_.front()->face;
    std::uint16_t chosen = 0;
    if (!std::ranges::all_of(chars, [&](char32_t ch) { return is_ignorable(ch) || main.has_char(ch); }))
        if (auto font = system_font_for(c, family_, false))
            if (auto face = face_for_file(font->file, font->index, false)) chosen = *face;
    // Only single characters are remembered: the main font may have a letter yet lack the mark
    // that follows it, so the answer for a longer cluster is not that of its first character.
    if (chars.size() == 1) face_of_char_.emplace(c, chosen);
    return chosen;
}

// The rule differs for an emoji alone and one that starts a sequence, so each has an answer of its
// own. A failed search is remembered too, and is not repeated for every occurrence.
std::optional<std::uint16_t> LineShaper::emoji_face(char32_t c, bool alone) {
    // Code points end at 0x10FFFF, so the top bit is free to mark the lone case: U+1F600 alone is
    // kept under 0x8001F600.
    const char32_t key = alone ? c | 0x80000000u : c;
    if (auto known = emoji_face_of_char_.find(key); known != emoji_face_of_char_.end()) return known->second;
    std::optional<std::uint16_t> chosen;
    if (auto font = system_font_for(c, "emoji", true))
        if (auto face = face_for_file(font->file, font->index, true)) {
            // An emoji alone only from a font with a colour picture for it: one that draws it as
            // text does no better than the toolkit's own glyph.
            const Face& loaded = faces_[*face]->face;
            const std::uint32_t glyph = loaded.glyph_index(c);
            if (!alone || (glyph != 0 && glyph <= 0xFFFF && loaded.strike(static_cast<std::uint16_t>(glyph), 16)))
                chosen = face;
        }
    emoji_face_of_char_.emplace(key, chosen);
    return chosen;
}

// The key is the face in two bytes (face 0x0102 gives 02 01), the direction in one, then the text.
// Cluster offsets count from the start of the piece, so one entry serves the same word anywhere in
// any line. The reference belongs to the cache, so use it up before asking for the next piece.
const std::vector<ShapedGlyph>& LineShaper::shaped_piece(std::uint16_t face, std::string_view text, bool rtl) {
    std::string key(3, '\0');
    key[0] = static_cast<char>(face & 0xFF);
    key[1] = static_cast<char>(face >> 8);
    key[2] = rtl ? 1 : 0;
    key.append(text);
    if (const auto* found = pieces_.find(key)) return *found;
    return pieces_.add(std::move(key), faces_[face]->face.shape(text, rtl ? Direction::RightToLeft : Direction::LeftToRight),
                       max_cached_pieces);
}

// start and end are offsets into `line`, and out.clusters must hold the graphemes of that same
// text. Glyphs are appended, so callers pass the runs in visual order.
void LineShaper::shape_run(std::string_view line, std::size_t start, std::size_t end, bool rtl, ShapedLine& out) {
    // The run cut into pieces of one face; a control or a character the toolkit draws itself is a
    // piece alone.
    struct Piece {
        std::size_t start, end;
        std::uint16_t face;
        char32_t code; // drawn by the toolkit when not 0
    };
    std::vector<Piece> pieces;
    const std::vector<std::uint32_t>& starts = out.clusters;
    auto g = std::upper_bound(starts.begin(), starts.end(), static_cast<std::uint32_t>(start)) - 1;
    for (std::size_t at = start; at < end;) {
        ++g;
        // A run may end inside a grapheme when the level changes there; the cluster is then cut at
        // the run's end.
        const std::size_t next = std::min<std::size_t>(g == starts.end() ? end : *g, end);
        const std::string_view cluster = line.substr(at, next - at);
        std::u32string chars = base::decode_utf8(cluster);
        char32_t code = 0;
        std::uint16_t face = 0;
        std::optional<std::uint16_t> emoji;
        if (chars.size() == 1 && control_picture(chars[0])) {
            code = *control_picture(chars[0]);
        } else if (chars.size() == 1 && (chars[0] == U'\t' || chars[0] == U'\r')) {
            code = chars[0]; // the toolkit's tab stop, and a return that draws nothing
        } else if (wants_colour(chars) && (emoji = emoji_face(chars[0], !is_emoji_sequence(chars)))) {
            face = *emoji;
        } else if (!chars.empty() && has_toolkit_slot(chars[0]) && !is_emoji_sequence(chars) &&
                   std::all_of(chars.begin() + 1, chars.end(), is_variation_selector)) {
            // Any selectors after the character are dropped here, though the piece still covers
            // their bytes.
            code = chars[0];
        } else {
            face = face_of_cluster(cluster);
        }
        // Neighbours in one face are shaped together, so that kerning, joining and ligatures work
        // across them.
        if (code == 0 && !pieces.empty() && pieces.back().code == 0 && pieces.back().face == face)
            pieces.back().end = next;
        else
            pieces.push_back({at, next, face, code});
        at = next;
    }
    // HarfBuzz gives the glyphs of a right-to-left piece in visual order already, so only the
    // order of the pieces has to be turned round.
    if (rtl) std::reverse(pieces.begin(), pieces.end());
    for (const Piece& piece : pieces) {
        if (piece.code != 0) {
            const Face& main = faces_.front()->face;
            // Only the advance is used, to reserve the room the main font would give the
            // character; 600 units of 1000 make 0.6 em. The direction therefore does not matter.
            std::vector<ShapedGlyph> shaped = main.shape(base::to_utf8(piece.code), Direction::LeftToRight);
            const float em = faces_.front()->info.units_per_em;
            const float advance = shaped.empty() ? 0.0f : static_cast<float>(shaped.front().x_advance) / em;
            out.glyphs.push_back({piece.code, 0, 0, static_cast<std::uint32_t>(piece.start),
                                  static_cast<std::uint32_t>(piece.end), advance, 0, 0, rtl});
            continue;
        }
        const Loaded& loaded = *faces_[piece.face];
        const std::string_view text = line.substr(piece.start, piece.end - piece.start);
        const std::vector<ShapedGlyph>& shaped = shaped_piece(piece.face, text, rtl);
        // HarfBuzz tells where a cluster starts but not where it ends, so the end is the next
        // higher start in the piece. Starts 0, 0, 3 in 5 bytes give 0..3 and 3..5. Sorting is
        // needed because they fall in right-to-left text.
        std::vector<std::uint32_t> bounds;
        for (const ShapedGlyph& glyph : shaped) bounds.push_back(glyph.cluster);
        std::ranges::sort(bounds);
        bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
        const float em = loaded.info.units_per_em;
        for (const ShapedGlyph& glyph : shaped) {
            // A selector the emoji font keeps as a blank glyph of no width draws nothing.
            if (loaded.info.colour && glyph.x_advance == 0) continue;
            auto above = std::upper_bound(bounds.begin(), bounds.end(), glyph.cluster);
            const std::uint32_t cluster_end = above == bounds.end() ? static_cast<std::uint32_t>(text.size()) : *above;
            LineGlyph out_glyph{0,
                                piece.face,
                                glyph.glyph_id,
                                static_cast<std::uint32_t>(piece.start + glyph.cluster),
                                static_cast<std::uint32_t>(piece.start + cluster_end),
                                static_cast<float>(glyph.x_advance) / em,
                                static_cast<float>(glyph.x_offset) / em,
                                static_cast<float>(glyph.y_offset) / em,
                                rtl};
            // A plain character in its nominal glyph, unmoved, is the toolkit's to draw: it takes its
            // glyphs from the same fonts. A character no font has is its fallback.
            if (glyph.glyph_id == 0) {
                out_glyph.code = U'\uFFFD';
            } else if (!loaded.info.colour && glyph.x_offset == 0 && glyph.y_offset == 0) {
                std::size_t pos = glyph.cluster;
                const std::optional<char32_t> c = base::next_char(text, pos);
                // The character must fill its whole cluster: an "fi" ligature covers two, so it
                // keeps its glyph number, as does a joined form that differs from the character's
                // nominal glyph.
                if (c && pos == cluster_end && loaded.face.glyph_index(*c) == glyph.glyph_id) out_glyph.code = *c;
            }
            out.glyphs.push_back(out_glyph);
        }
    }
}

// Keeps the latest lines at the front and drops the one at the back when full. The reference holds
// until that entry is dropped, so do not keep it while asking for other lines.
const std::optional<Paragraph>& LineShaper::paragraph_of(std::string_view line) {
    line = line.substr(0, line.find('\n'));
    auto found = std::find_if(paragraphs_.begin(), paragraphs_.end(), [&](const auto& p) { return p.first == line; });
    if (found == paragraphs_.end()) {
        if (paragraphs_.size() >= max_cached_paragraphs) paragraphs_.pop_back();
        paragraphs_.emplace_front(std::string(line), first_paragraph(line, BaseDirection::FirstStrong));
    } else {
        paragraphs_.splice(paragraphs_.begin(), paragraphs_, found);
    }
    return paragraphs_.front().second;
}

// Holds all that shape_row's result depends on: the paragraph's base level, the level of each
// byte, and the text. A left-to-right "ab" gives three zero bytes and then "ab", wherever it
// stands in a line.
std::string LineShaper::row_key(std::string_view line, std::uint32_t start, std::uint32_t end) {
    line = line.substr(0, line.find('\n'));
    // end is limited first and start then to end, so the lengths below cannot go negative.
    end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(line.size()));
    start = std::min(start, end);
    const std::optional<Paragraph>& paragraph = paragraph_of(line);
    std::string key(1, static_cast<char>(paragraph ? paragraph->base_level : 0));
    key.reserve(1 + 2 * (end - start));
    for (std::uint32_t i = start; i < end; ++i)
        key.push_back(static_cast<char>(paragraph && i < paragraph->levels.size() ? paragraph->levels[i] : 0));
    key.append(line.substr(start, end - start));
    return key;
}

// Levels come from the whole line, so a row keeps the direction it has there. Offsets in the
// result count from the row's start, hence the subtraction from each run.
ShapedLine LineShaper::shape_row(std::string_view line, std::uint32_t start, std::uint32_t end) {
    line = line.substr(0, line.find('\n'));
    end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(line.size()));
    start = std::min(start, end);
    const std::optional<Paragraph>& paragraph = paragraph_of(line);
    const std::string_view row = line.substr(start, end - start);
    ShapedLine shaped;
    shaped.clusters = grapheme_starts(row);
    shaped.right_to_left = paragraph && paragraph->base_level % 2 == 1;
    if (paragraph && !faces_.empty())
        for (const Paragraph::Run& run : row_runs(line, *paragraph, start, end))
            if (run.end > run.start) shape_run(row, run.start - start, run.end - start, run.level % 2 == 1, shaped);
    return shaped;
}

const ShapedLine& LineShaper::shape(std::string_view line, BaseDirection base) {
    line = line.substr(0, line.find('\n'));
    // Keyed by the direction asked for, then the line.
    std::string key(1, static_cast<char>(base));
    key.append(line);
    if (const ShapedLine* found = lines_.find(key)) return *found;
    ShapedLine shaped;
    shaped.clusters = grapheme_starts(line);
    // paragraph_of keeps only first-strong paragraphs, so a direction given by the caller is
    // worked out afresh and must not go through that cache.
    const std::optional<Paragraph> computed =
        base == BaseDirection::FirstStrong ? std::nullopt : first_paragraph(line, base);
    if (const std::optional<Paragraph>& paragraph = base == BaseDirection::FirstStrong ? paragraph_of(line) : computed) {
        shaped.right_to_left = paragraph->base_level % 2 == 1;
        if (!faces_.empty())
            for (const Paragraph::Run& run : paragraph->visual_runs)
                if (run.end > run.start) shape_run(line, run.start, run.end, run.level % 2 == 1, shaped);
    } else {
        // An empty line has no paragraph; it takes the direction asked for, and first strong
        // counts as left to right.
        shaped.right_to_left = base == BaseDirection::RightToLeft;
    }
    return lines_.add(std::move(key), std::move(shaped), max_cached_lines);
}

} // namespace fonts
