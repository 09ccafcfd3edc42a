/*
 * Turns UTF-8 text into placed glyphs and into line ranges, using fonts kept in a store under
 * versioned ids. A call to textlayout::shape looks the whole text up by its ShapingId; on a miss
 * the first paragraph's runs are cut into words, each word is shaped by the first font that covers
 * all of it, and the words are joined up to the width. Position, alignment and baseline are
 * applied after the lookup, to a copy. Breaking into lines repeats that layout from where the line
 * before ended and keeps only byte ranges. Font holds parsed faces and glyph shapes,
 * TextContextImpl the fonts and the layout caches, so changes to the store must go together with
 * emptying the caches that depend on it.
 */
#include "canvas2d/text.h"

#include "base/hash.h"
#include "base/numbers.h"
#include "base/unicode.h"
#include "platform/fonts/fonts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vexel_g::text {

namespace {

// Writes the low byte first by shifting, so the hashed bytes do not depend on the machine's byte
// order.
void put_u32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "font store: %s\n", what);
    std::abort();
}

// The bytes were accepted by Font::parse_bytes and are held as const since, so a failure here is a
// broken invariant and ends the process rather than reaching the callers as an error.
fonts::Face parse_again(std::span<const std::uint8_t> bytes, std::uint32_t index) {
    auto face = fonts::Face::parse(bytes, index);
    if (!face) broken("a font that parsed once no longer parses");
    return std::move(*face);
}

// Receives a glyph outline into a path, as the font defines it (y up).
struct PathSink final : fonts::OutlineSink {
    Path path;
    void move_to(float x, float y) override { path.move_to(x, y); }
    void line_to(float x, float y) override { path.line_to(x, y); }
    void quad_to(float cx, float cy, float x, float y) override { path.quad_to({cx, cy}, {x, y}); }
    void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
        path.curve_to({c1x, c1y}, {c2x, c2y}, {x, y});
    }
    void close() override { path.close(); }
};

} // namespace

// Gives equal hashes for the same tags and values in whatever order they are listed, since the
// pairs are sorted by tag first. Values count by their bit pattern, so the smallest step of a
// float gives other bytes to hash.
std::uint64_t FontVariations::hash() const {
    // Nearly every text has no variations: the hash of no bytes, computed once.
    if (count == 0) {
        static const std::uint64_t none = base::siphash13(0, 0, {});
        return none;
    }
    // A count above 4 is read as 4, which keeps the copy within the array.
    auto sorted = std::vector(pairs.begin(), pairs.begin() + std::min<std::uint8_t>(count, 4));
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string bytes;
    for (const auto& [tag, value] : sorted) {
        put_u32(bytes, tag);
        put_u32(bytes, std::bit_cast<std::uint32_t>(value));
    }
    return base::siphash13(0, 0, bytes);
}

// Ids beyond the available slots are dropped. Slots left over stay empty, and the font search
// takes the first empty slot as the end of the list.
TextSettings TextSettings::make(std::span<const FontId> ids, float font_size) {
    TextSettings s;
    for (std::size_t i = 0; i < ids.size() && i < s.font_ids.size(); ++i)
        s.font_ids[i] = ids[i];
    s.font_size = font_size;
    return s;
}

// The bytes are in the mapping if there is one, otherwise in the copied vector. The span is valid
// only while this Bytes object lives.
std::span<const std::uint8_t> Font::Bytes::view() const {
    if (!mapped) return copy;
    const std::span<const std::byte> bytes = mapped->bytes();
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::expected<Font, ErrorKind> Font::parse(std::vector<std::uint8_t> bytes, std::uint32_t face_index) {
    return parse_bytes(std::make_shared<const Bytes>(Bytes{std::move(bytes), std::nullopt}), face_index);
}

// The mapping moves into the shared Bytes, so it stays open for as long as a Font refers to it and
// the file's contents are not copied.
std::expected<Font, ErrorKind> Font::parse(base::MappedFile file, std::uint32_t face_index) {
    return parse_bytes(std::make_shared<const Bytes>(Bytes{{}, std::move(file)}), face_index);
}

std::expected<Font, ErrorKind> Font::parse_bytes(std::shared_ptr<const Bytes> bytes, std::uint32_t face_index) {
    Font font;
    // Stored before parsing, so that the face is made from the very bytes the font keeps and not
    // from the argument.
    font.bytes_ = std::move(bytes);
    auto face = fonts::Face::parse(font.bytes_->view(), face_index);
    if (!face) return std::unexpected(ErrorKind(ErrorKind::Kind::FontParseError));
    const fonts::FaceInfo& info = face->info();
    font.face_index = face_index;
    font.ascender = info.ascender;
    font.descender = info.descender;
    // The descender is negative for parts below the baseline, so the subtraction adds its depth:
    // 1900 and -500 give a height of 2400 units.
    font.height = info.ascender - info.descender;
    font.weight = info.weight;
    font.width_class = info.width_class;
    font.style = info.style;
    font.units_per_em = info.units_per_em;
    font.faces_->by_variations.face = std::move(*face);
    return font;
}

// Holds one face, for the variations asked for last. A call with other variations replaces it, so
// a reference from an earlier call must not be used after that.
const fonts::Face& Font::face_ref_with_variations(const FontVariations& variations) const {
    ParsedFace& parsed = faces_->by_variations;
    // Zero stands for no variations, which spares the plain case the hashing.
    const std::uint64_t key = variations.count > 0 ? variations.hash() : 0;
    if (!parsed.face || parsed.variations_hash != key) {
        // A new face is parsed instead of changing the held one, so nothing of the earlier
        // variations carries over into this one.
        parsed.face = parse_again(bytes_->view(), face_index);
        if (variations.count > 0) parsed.face->set_variations(variations.values());
        parsed.variations_hash = key;
    }
    return *parsed.face;
}

// Works as face_ref_with_variations does, in a slot of its own so that the two kinds of request do
// not displace each other's face. The coordinates are compared one by one instead of by hash.
const fonts::Face& Font::face_ref_with_normalized_coords(std::span<const std::int16_t> coords) const {
    ParsedFace& parsed = faces_->by_coords;
    if (!parsed.face || !std::ranges::equal(parsed.coords, coords)) {
        parsed.face = parse_again(bytes_->view(), face_index);
        if (!coords.empty()) parsed.face->set_normalized_coords(coords);
        parsed.coords.assign(coords.begin(), coords.end());
    }
    return *parsed.face;
}

std::size_t Font::KeyHash::operator()(const std::pair<std::uint16_t, std::vector<std::int16_t>>& k) const {
    // FNV-1a over the id and the coordinates, little-endian, two bytes at a time without a buffer.
    const auto put = [](std::uint64_t h, std::uint16_t v) {
        const char bytes[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
        return base::fnv1a64(std::string_view(bytes, 2), h);
    };
    std::uint64_t h = put(base::fnv1a64_offset, k.first);
    // The cast keeps the bit pattern of negative coordinates, so -1 is hashed as the bytes ff ff.
    for (std::int16_t c : k.second) h = put(h, static_cast<std::uint16_t>(c));
    return h;
}

// Returns the glyph's box in font units, from a bitmap strike if the face has one and otherwise
// from its outline. The result belongs to the cache. Null means the glyph has neither; that answer
// is not cached, so the next call tries again.
const Glyph* Font::glyph(const fonts::Face& face, std::uint16_t glyph_id, std::span<const std::int16_t> coords) {
    auto key = std::pair(glyph_id, std::vector<std::int16_t>(coords.begin(), coords.end()));
    if (auto it = glyph_cache_.find(key); it != glyph_cache_.end()) return &it->second;
    if (const auto strike = face.strike(glyph_id, 65535)) {
        // Brings bitmap pixels to font units, so that callers scale both kinds of glyph alike.
        // With 2048 units and a strike of 128 pixels per em the factor is 16, and a bitmap 100
        // pixels wide counts as 1600 units. A strike that reports 0 pixels per em keeps its
        // numbers instead of dividing by zero.
        const float s = strike->pixels_per_em == 0 ? 1.0f
                                                   : static_cast<float>(units_per_em) / static_cast<float>(strike->pixels_per_em);
        // The last value is the top edge, the strike's y plus its height, to match y_max in the
        // outline case below. The height is cast to signed so that the sum can go below zero. The
        // path stays empty, which marks the entry as a bitmap.
        Glyph g{std::nullopt, static_cast<float>(strike->width) * s, static_cast<float>(strike->height) * s,
                static_cast<float>(strike->x) * s, static_cast<float>(strike->y + static_cast<std::int32_t>(strike->height)) * s};
        return &glyph_cache_.emplace(std::move(key), std::move(g)).first->second;
    }
    PathSink sink;
    const auto box = face.outline(glyph_id, sink);
    if (!box) return nullptr;
    Glyph g{std::move(sink.path), box->x_max - box->x_min, box->y_max - box->y_min, box->x_min, box->y_max};
    return &glyph_cache_.emplace(std::move(key), std::move(g)).first->second;
}

// Prefers a bitmap for the size asked, then the cached outline. The path is returned as a pointer
// into this font's glyph cache, not as a copy.
std::optional<Font::GlyphRendering> Font::glyph_rendering_representation(const fonts::Face& face,
                                                                         std::uint16_t glyph_id,
                                                                         std::uint16_t pixels_per_em,
                                                                         std::span<const std::int16_t> coords) {
    if (auto strike = face.strike(glyph_id, pixels_per_em)) return GlyphRendering(std::move(*strike));
    const Glyph* g = glyph(face, glyph_id, coords);
    // An entry that glyph made from a strike has no path, so it ends in no rendering here, as does
    // a glyph with no shape.
    if (g != nullptr && g->path) return GlyphRendering(&*g->path);
    return std::nullopt;
}

// Scales font units to the text size: at size 16 with 2048 units per em, an ascender of 1900
// becomes about 14.84. Weight, width class and style are not lengths and pass unscaled.
FontMetrics Font::metrics(float font_size) const {
    const float scale = font_size / static_cast<float>(units_per_em);
    return {ascender * scale, descender * scale, height * scale, weight, width_class, style};
}

// Collects what the layout depends on. Alignment and baseline are left out on purpose of reuse:
// shape applies them after the lookup, so one cached layout serves them all. A new setting that
// changes glyphs or advances has to be added here, or texts that differ in it would share an
// entry.
ShapingId ShapingId::make(const TextSettings& settings, std::string_view text, std::optional<float> max_width) {
    ShapingId id;
    id.font_ids = settings.font_ids;
    std::uint64_t h = base::fnv1a64(text);
    // The byte ff does not occur in valid UTF-8, so it marks where the text ends and the width
    // begins.
    h = base::fnv1a64(std::string_view("\xff", 1), h);
    if (max_width) {
        const auto v = static_cast<std::uint32_t>(base::saturating_cast<std::int32_t>(static_cast<double>(*max_width)));
        const char w[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                           static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
        h = base::fnv1a64(std::string_view(w, 4), h);
    }
    id.text_hash = h;
    id.variations_hash = settings.font_variations.hash();
    // The size is kept in tenths, so 14 becomes 140, and a huge size saturates instead of
    // overflowing.
    id.size = base::saturating_cast<std::uint32_t>(static_cast<double>(settings.font_size * 10.0f));
    id.letter_spacing_bits = std::bit_cast<std::uint32_t>(settings.letter_spacing);
    return id;
}

std::size_t ShapingIdHash::operator()(const ShapingId& id) const {
    // Runs on every cache lookup, several per text drawn, so it mixes whole words rather than bytes:
    // the text hash is already a hash, and the other fields only need to spread it.
    std::uint64_t h = id.text_hash;
    // The shifts of h carry earlier fields into each step, so the same font ids listed in another
    // order generally hash differently, as they must be searched differently.
    const auto mix = [&](std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    };
    // The 1 added keeps the id with index 0 and version 0 apart from an empty slot, which mixes in
    // 0.
    for (const auto& f : id.font_ids) mix(f ? (std::uint64_t{f->index} << 32 | f->version) + 1 : 0);
    mix(id.variations_hash);
    mix(std::uint64_t{id.size} << 32 | id.letter_spacing_bits);
    mix(id.direction);
    return h;
}

TextContextImpl::TextContextImpl() = default;

std::expected<FontId, ErrorKind> TextContextImpl::add_font_mem(std::span<const std::uint8_t> bytes) {
    return add_font_mem_with_index(bytes, 0);
}

// The bytes are copied, so the caller may release them afterwards. The caches are emptied before
// parsing, hence also when the font is then refused.
std::expected<FontId, ErrorKind> TextContextImpl::add_font_mem_with_index(std::span<const std::uint8_t> bytes,
                                                                          std::uint32_t face_index) {
    // Words shaped before may now fall back to the new font.
    clear_caches();
    return add(Font::parse(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), face_index));
}

std::expected<FontId, ErrorKind> TextContextImpl::add_font_file(base::MappedFile file,
                                                                std::uint32_t face_index) {
    clear_caches();
    return add(Font::parse(std::move(file), face_index));
}

// Looks for an installed font for each character of the word that no stored font has, and tells
// whether the store grew. Each such character is looked up once in the life of the context, found
// or not, which also bounds the repeated search in find_font_and_shape.
bool TextContextImpl::add_installed_fonts_for(std::string_view word, const TextSettings& settings) {
    bool added = false;
    for (std::size_t pos = 0; pos < word.size();) {
        const char32_t c = base::next_char(word, pos).value_or(U'\uFFFD');
        // Control characters and white space do not justify bringing in a font.
        if (c < 0x20 || base::is_white_space(c) || std::ranges::find(looked_up_, c) != looked_up_.end())
            continue;
        const bool stored = std::ranges::any_of(fonts_, [&](const Slot& slot) {
            return slot.font && slot.font->face_ref_with_variations(settings.font_variations).has_char(c);
        });
        if (stored) continue;
        // Recorded before the search, so that a character without an installed font does not cause
        // a system lookup for every word that holds it.
        looked_up_.push_back(c);
        // Emoji from a colour emoji font, as the desktop shows them, rather than a symbol font's.
        const auto found =
            fonts::system_font_for(c, fonts::is_emoji_presentation(c) ? "emoji" : "sans-serif", true);
        if (!found) continue;
        const std::pair<std::string, std::uint32_t> key{found->file, found->index};
        // Several characters can lead to the same file and face. It is noted before it is opened,
        // so one that fails to open or parse is not tried again either.
        if (std::ranges::find(installed_, key) != installed_.end()) continue;
        installed_.push_back(key);
        auto mapped = base::MappedFile::open(found->file);
        if (mapped && add_font_file(std::move(*mapped), found->index)) added = true;
    }
    return added;
}

std::size_t TextContextImpl::PairKeyHash::operator()(const PairKey& key) const {
    std::uint64_t h = key.variations_hash;
    const auto mix = [&](std::uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::uint64_t{key.font.index} << 32 | key.font.version);
    // The two characters take separate halves of the word, so a pair and its reverse are different
    // inputs.
    mix(std::uint64_t{key.first} << 32 | key.second);
    mix(key.size);
    return h;
}

// Measures kerning as the advance of the two characters shaped together less the advances of each
// shaped alone. If the two alone take 1400 units each and together 2680, the difference is -120,
// which at size 20 with 2048 units per em is about -1.17. A font id that no longer resolves gives
// 0.
float TextContextImpl::pair_kerning(FontId id, const TextSettings& settings, char32_t first,
                                    char32_t second) {
    const PairKey key{id,
                      base::saturating_cast<std::uint32_t>(static_cast<double>(settings.font_size * 10.0f)),
                      settings.font_variations.hash(), first, second};
    if (const float* hit = pair_kerning_cache.get(key)) return *hit;
    float kerning = 0;
    if (Font* font = font_mut(id)) {
        const fonts::Face& face = font->face_ref_with_variations(settings.font_variations);
        const auto advance = [&](const std::vector<fonts::ShapedGlyph>& glyphs) {
            std::int64_t sum = 0;
            for (const fonts::ShapedGlyph& g : glyphs) sum += g.x_advance;
            return sum;
        };
        const std::string a = base::to_utf8(first), b = base::to_utf8(second);
        const std::vector<fonts::ShapedGlyph> pair = face.shape(a + b, fonts::Direction::LeftToRight);
        // Shaped as one cluster, the two make one character together (the regional indicators of a
        // flag, a base and its mark): the text keeps them apart, and there is no pair to kern.
        const bool apart = std::ranges::any_of(pair, [&](const fonts::ShapedGlyph& g) { return g.cluster < a.size(); }) &&
                           std::ranges::any_of(pair, [&](const fonts::ShapedGlyph& g) { return g.cluster >= a.size(); });
        if (apart) {
            const std::int64_t gained = advance(pair) - advance(face.shape(a, fonts::Direction::LeftToRight)) -
                                        advance(face.shape(b, fonts::Direction::LeftToRight));
            kerning = static_cast<float>(gained) * settings.font_size / static_cast<float>(font->units_per_em);
        }
    }
    // Zero is stored as well, so pairs without kerning are not shaped again for each text.
    pair_kerning_cache.put(key, kerning);
    return kerning;
}

// A font that failed to parse takes no slot. The id carries the slot's position and its version,
// which font_mut compares on each use.
std::expected<FontId, ErrorKind> TextContextImpl::add(std::expected<Font, ErrorKind> font) {
    if (!font) return std::unexpected(font.error());
    fonts_.push_back(Slot{1, std::move(*font)});
    return FontId{static_cast<std::uint32_t>(fonts_.size() - 1), 1};
}

// Does not touch text_metrics_cache, so whole layouts made earlier stay in use after a font is
// added until that cache is cleared by its user.
void TextContextImpl::clear_caches() {
    shaped_words_cache.clear();
    line_breaks_cache.clear();
}

// Gives null for an index out of range, a version that does not match, or a slot without a font.
// The range is tested first because the other tests read the slot.
Font* TextContextImpl::font_mut(FontId id) {
    if (id.index >= fonts_.size() || fonts_[id.index].version != id.version || !fonts_[id.index].font) return nullptr;
    return &*fonts_[id.index].font;
}

std::size_t TextContextImpl::font_count() const {
    return fonts_.size();
}

// Shapes the word with this one font and sets missing if a glyph came out as 0. The word is
// returned whole even then, so that find_font_and_shape can use it as a last resort. The caller's
// flag is reset on each call.
std::expected<ShapedWord, ErrorKind> TextContextImpl::shape_word(FontId id, Font& font, const TextSettings& settings,
                                                                 std::string_view word, bool right_to_left,
                                                                 bool& missing) {
    const fonts::Face& face = font.face_ref_with_variations(settings.font_variations);
    const std::vector<std::int16_t> coords = face.normalized_coords();
    const auto shaped = face.shape(word, right_to_left ? fonts::Direction::RightToLeft : fonts::Direction::LeftToRight);
    const float scale = settings.font_size / static_cast<float>(font.units_per_em);
    ShapedWord out;
    missing = false;
    // Every glyph is kept and takes the character that starts its cluster, so split vowels and the
    // text after a ligature are neither dropped nor misread.
    for (const fonts::ShapedGlyph& s : shaped) {
        ShapedGlyph g;
        // Glyph ids are stored in 16 bits. A larger one becomes 0 and so counts as missing, rather
        // than being cut down to some other glyph.
        g.glyph_id = s.glyph_id > 0xffff ? 0 : static_cast<std::uint16_t>(s.glyph_id);
        if (g.glyph_id == 0) missing = true;
        // This offset is relative to the word, which lets a cached word serve at different places;
        // lay_out_runs adds the word's start.
        g.byte_index = s.cluster;
        g.font_id = id;
        // A glyph without a shape keeps its initial size but still advances the pen.
        if (const Glyph* glyph = font.glyph(face, g.glyph_id, coords)) {
            g.width = glyph->width * scale;
            g.height = glyph->height * scale;
        }
        g.advance_x = static_cast<float>(s.x_advance) * scale;
        g.advance_y = static_cast<float>(s.y_advance) * scale;
        g.offset_x = static_cast<float>(s.x_offset) * scale;
        g.offset_y = static_cast<float>(s.y_offset) * scale;
        // A copy of the offset, because next_char moves it past the character it reads.
        std::size_t at = s.cluster;
        g.c = at < word.size() ? base::next_char(word, at).value_or(U'\uFFFD') : U'\uFFFD';
        // Spacing follows each glyph, the last one included, so five glyphs with a spacing of 3
        // are 15 wider. It is in the word's width but not in advance_x, and code that walks the
        // glyphs has to add it.
        out.width += g.advance_x + settings.letter_spacing;
        out.glyphs.push_back(g);
    }
    return out;
}

// Tries the listed fonts, then all stored fonts in the order they were added, then installed ones
// if allowed, and takes the first that has a glyph for the whole word. A word is not divided
// between fonts: if none covers it, the first usable stored font shapes it with glyph 0 in the
// gaps. Only a store without a usable font gives an error.
std::expected<ShapedWord, ErrorKind> TextContextImpl::find_font_and_shape(const TextSettings& settings,
                                                                          std::string_view word, bool right_to_left) {
    bool missing = false;
    for (const auto& id : settings.font_ids) {
        // An empty slot ends the list, while a stale id in the next test is merely passed over.
        if (!id) break;
        Font* font = font_mut(*id);
        if (font == nullptr) continue;
        auto shaped = shape_word(*id, *font, settings, word, right_to_left, missing);
        if (!missing) return shaped;
    }
    for (std::uint32_t i = 0; i < fonts_.size(); ++i) {
        const FontId id{i, fonts_[i].version};
        if (Font* font = font_mut(id)) {
            auto shaped = shape_word(id, *font, settings, word, right_to_left, missing);
            if (!missing) return shaped;
        }
    }
    // The search starts over with the larger store. This ends, because each round needs a
    // character not looked up before and the word has only so many.
    if (installed_fallback && add_installed_fonts_for(word, settings))
        return find_font_and_shape(settings, word, right_to_left);
    for (std::uint32_t i = 0; i < fonts_.size(); ++i) {
        const FontId id{i, fonts_[i].version};
        if (Font* font = font_mut(id)) return shape_word(id, *font, settings, word, right_to_left, missing);
    }
    return std::unexpected(ErrorKind(ErrorKind::Kind::NoFontFound));
}

// Follows the order of the font search but asks only whether a font exists, not whether it has the
// text's characters, so it also serves empty text.
std::expected<FontMetrics, ErrorKind> TextContextImpl::find_font_metrics(const TextSettings& settings) {
    for (const auto& id : settings.font_ids) {
        if (!id) break;
        if (Font* font = font_mut(*id)) return font->metrics(settings.font_size);
    }
    for (std::uint32_t i = 0; i < fonts_.size(); ++i)
        if (Font* font = font_mut({i, fonts_[i].version})) return font->metrics(settings.font_size);
    return std::unexpected(ErrorKind(ErrorKind::Kind::NoFontFound));
}

namespace textlayout {

namespace {

// The first window of text searched for word boundaries: about two lines of labels or prose, so that a
// line costs the search of its own neighbourhood only.
constexpr std::size_t first_window = 256;

// Also true for a word without glyphs.
bool all_white_space(const ShapedWord& w) {
    return std::all_of(w.glyphs.begin(), w.glyphs.end(), [](const ShapedGlyph& g) { return base::is_white_space(g.c); });
}

// The word's entry, shaped through the font search on a miss; errors are cached too.
const std::expected<ShapedWord, ErrorKind>& cached_word(TextContextImpl& context, const TextSettings& settings,
                                                        std::string_view word, std::optional<float> max_width,
                                                        bool right_to_left) {
    ShapingId key = ShapingId::make(settings, word, max_width);
    // The same word has another glyph order in a right-to-left run, so the two directions need
    // separate entries.
    key.direction = right_to_left ? 1 : 0;
    if (auto* hit = context.shaped_words_cache.get(key)) return *hit;
    // The search may add an installed font, which empties this cache. It runs before put does, so
    // the new entry is stored after that and the lookup below finds it.
    context.shaped_words_cache.put(key, context.find_font_and_shape(settings, word, right_to_left));
    // The reference points into the cache and may dangle after the next word is stored, so callers
    // copy what they need before asking for another.
    return *context.shaped_words_cache.get(key);
}

// Returns ascending offsets without duplicates: the break opportunities, plus each place where
// white space begins or ends. In "hello world" the latter are 5 and 6, which makes the space a
// word of its own that lay_out_runs can leave hanging at a line's end.
std::vector<std::size_t> word_boundaries(std::string_view run) {
    std::vector<std::size_t> cuts = fonts::line_break_opportunities(run);
    std::size_t pos = 0;
    std::optional<bool> previous;
    while (pos < run.size()) {
        const std::size_t at = pos;
        const bool white = base::is_white_space(base::next_char(run, pos).value_or(U'\uFFFD'));
        if (previous && *previous != white) cuts.push_back(at);
        previous = white;
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

// Lays out the given visual runs of a paragraph, stopping at `max_width`. Without `keep_glyphs` only
// the width and the end are found (breaking into lines needs no more), and no glyph is copied. With
// `text_kept` the caller caches the whole text's layout: a text of one word is then shaped without
// an entry of its own in the words' cache, which would only hold the same glyphs again (thousands
// of labels, each one word, held each twice).
TextMetrics lay_out_runs(TextContextImpl& context, const TextSettings& settings, std::string_view text,
                         std::span<const fonts::Paragraph::Run> runs, std::optional<float> max_width,
                         bool keep_glyphs = true, bool text_kept = false) {
    TextMetrics out;
    // The line is shared by all runs. It counts as empty until a word is placed, and only on an
    // empty line may a word be cut inside.
    bool stop = false, line_empty = true;
    float line_width = 0;
    for (const auto& run : runs) {
        if (run.end <= run.start) continue;
        const std::string_view run_text = text.substr(run.start, run.end - run.start);
        const bool rtl = run.level % 2 == 1;
        // The run's glyphs word after word, and where each word's glyphs begin. They are copied at once:
        // a later word's shaping may evict an earlier word from the cache.
        std::vector<ShapedGlyph> glyphs;
        std::vector<std::size_t> word_starts;
        // This counts bytes from the beginning of the text and word_start from the beginning of
        // the run. Where it stands at the end becomes final_byte_index, from which the next line
        // starts.
        std::size_t start = run.start;
        std::size_t word_start = 0;
        // Boundaries are found in a window that grows while the line goes on, so that breaking a long
        // text into lines does not search the whole rest of it for every line. Cuts near the window's
        // end wait for a wider window, since an opportunity depends on the characters after it.
        std::size_t window = 0;
        std::vector<std::size_t> cuts;
        std::size_t next = 0;
        // The font and the last character of the word before, for the kerning between them.
        struct Previous {
            FontId font;
            char32_t last = 0;
        };
        std::optional<Previous> previous;
        while (true) {
            if (next == cuts.size()) {
                if (window >= run_text.size()) break;
                // The window goes from 256 to 512 to 1024 bytes and so on, up to the end of the
                // run.
                window = std::min(run_text.size(), std::max<std::size_t>(window * 2, first_window));
                // Moves past UTF-8 continuation bytes so that no character is split: with a
                // three-byte character at 255, the window ends at 258 instead of 256.
                while (window < run_text.size() && (static_cast<unsigned char>(run_text[window]) & 0xc0) == 0x80)
                    ++window;
                cuts = word_boundaries(run_text.substr(0, window));
                // With a window of 256, cuts beyond 192 are dropped for now. The last window
                // reaches the run's end and keeps all of them.
                if (window < run_text.size())
                    std::erase_if(cuts, [&](std::size_t c) { return c + 64 > window; });
                next = 0;
                continue;
            }
            const std::size_t cut = cuts[next++];
            // A wider window finds the cuts from the start of the run again, so those already used
            // have to be skipped.
            if (cut <= word_start) continue;
            const std::string_view word = run_text.substr(word_start, cut - word_start);
            word_start = cut;
            std::optional<std::expected<ShapedWord, ErrorKind>> alone;
            if (text_kept && word.size() == text.size()) alone = context.find_font_and_shape(settings, word, rtl);
            const auto& entry = alone ? *alone : cached_word(context, settings, word, max_width, rtl);
            // A word that could not be shaped leaves no glyphs and no width, but its bytes are
            // passed over so that the layout goes on.
            if (!entry) {
                start += word.size();
                continue;
            }
            // Kerning across the break opportunity before this word, which shaping words apart loses.
            float kerning = 0;
            // Needs the same font on both sides, since a pair is measured within one font, and a
            // left-to-right run, since pair_kerning shapes in that direction.
            if (!rtl && previous && !entry->glyphs.empty() &&
                entry->glyphs.front().font_id == previous->font) {
                std::size_t at = 0;
                const char32_t first = base::next_char(word, at).value_or(U'\uFFFD');
                kerning = context.pair_kerning(previous->font, settings, previous->last, first);
            }
            const ShapedWord* accepted = nullptr;
            std::size_t consumed = word.size();
            // The comparison is strict: with 60 used of a width of 100, a word of 40 does not fit.
            // The words' widths already hold the letter spacing.
            if (!max_width || line_width + kerning + entry->width < *max_width) {
                accepted = &*entry;
                line_width += kerning + entry->width;
                // Given to the glyph before the gap, so that the pen positions shape computes
                // later move by the same amount as line_width.
                if (kerning != 0 && keep_glyphs && !glyphs.empty()) glyphs.back().advance_x += kerning;
            } else if (!line_empty) {
                stop = true;
                // White space that no longer fits stays on this line without adding to its width.
                // Any other word is left for the next line.
                if (!all_white_space(*entry)) break;
                accepted = &*entry;
            } else {
                stop = true;
                float sum = 0;
                std::optional<std::size_t> cut_at;
                // Finds the glyph that would reach the width and cuts before it. With one-byte
                // glyphs of 10 each and a width of 35, the sums are 10, 20, 30 and 40, so the cut
                // is at byte 3 and three glyphs stay. The cluster at byte 0 is never the cut, so
                // even a width of 0 takes one character of "ab".
                for (const ShapedGlyph& g : entry->glyphs) {
                    sum += g.advance_x + settings.letter_spacing;
                    if (g.byte_index != 0 && sum >= *max_width - line_width) {
                        cut_at = g.byte_index;
                        break;
                    }
                }
                if (!cut_at) cut_at = entry->glyphs.empty() ? 0 : entry->glyphs.back().byte_index;
                // A word that is a single cluster cannot be divided. Nothing is taken, and if the
                // line holds nothing else break_text_vec ends there.
                if (*cut_at == 0 || *cut_at >= word.size()) break;
                // The part kept is shaped anew instead of taking the first glyphs of the whole
                // word, because a ligature or a joined form may look different once the text is
                // cut.
                const auto& prefix = cached_word(context, settings, word.substr(0, *cut_at), max_width, rtl);
                if (!prefix) break;
                accepted = &*prefix;
                if (!all_white_space(*prefix)) line_width += prefix->width;
                consumed = *cut_at;
            }
            if (keep_glyphs) {
                word_starts.push_back(glyphs.size());
                for (ShapedGlyph g : accepted->glyphs) {
                    // Changes the copy only; the cached word keeps offsets relative to itself.
                    g.byte_index += start;
                    glyphs.push_back(g);
                }
            }
            line_empty = false;
            if (!accepted->glyphs.empty()) {
                // Uses the bytes actually taken, which for a cut word is its kept part. This is
                // done without keep_glyphs too, because kerning changes where a line ends.
                const std::string_view taken = word.substr(0, consumed);
                std::size_t at = base::prev_char_start(taken, taken.size());
                previous =
                    Previous{accepted->glyphs.back().font_id, base::next_char(taken, at).value_or(U'\uFFFD')};
            }
            start += consumed;
            if (stop) break;
        }
        if (rtl && word_starts.size() > 1) {
            // The shaper already put each word's glyphs in screen order, but the words were
            // appended in reading order, so whole words are reversed and not single glyphs. Five
            // glyphs with words starting at 0, 2 and 3 come out as 3 and 4, then 2, then 0 and 1.
            for (std::size_t w = word_starts.size(); w-- > 0;) {
                const std::size_t end = w + 1 < word_starts.size() ? word_starts[w + 1] : glyphs.size();
                out.glyphs.insert(out.glyphs.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(word_starts[w]),
                                  glyphs.begin() + static_cast<std::ptrdiff_t>(end));
            }
        } else {
            out.glyphs.insert(out.glyphs.end(), glyphs.begin(), glyphs.end());
        }
        out.final_byte_index = start;
        if (stop) break;
    }
    out.width = line_width;
    return out;
}

// Lays out the first paragraph only; what follows its separator is for the caller to continue with
// from final_byte_index. Text without a paragraph gives empty metrics. The last argument holds
// because shape stores this result.
TextMetrics lay_out(TextContextImpl& context, const TextSettings& settings, std::string_view text,
                    std::optional<float> max_width) {
    const auto paragraph = fonts::first_paragraph(text);
    if (!paragraph) return {};
    return lay_out_runs(context, settings, text, paragraph->visual_runs, max_width, true, true);
}

} // namespace

std::expected<TextMetrics, ErrorKind> shape(float x, float y, TextContextImpl& context, const TextSettings& settings,
                                            std::string_view text, std::optional<float> max_width) {
    const ShapingId key = ShapingId::make(settings, text, max_width);
    TextMetrics m;
    if (const TextMetrics* hit = context.text_metrics_cache.get(key)) {
        m = *hit;
    } else {
        m = lay_out(context, settings, text, max_width);
        // Stored before any position is worked out, so the entry is good for other coordinates,
        // alignments and baselines.
        context.text_metrics_cache.put(key, m);
    }
    // With a width of 60 and x at 100, centred text starts at 70 and right-aligned text at 40.
    if (settings.text_align == Align::Center) x -= m.width / 2;
    else if (settings.text_align == Align::Right) x -= m.width;
    float ascender = 0, descender = 0;
    // A text may mix fonts, so the highest ascender and the lowest descender among those used set
    // the line. A glyph whose font has gone from the store makes the cached layout unusable and
    // gives an error.
    for (const ShapedGlyph& g : m.glyphs) {
        Font* font = context.font_mut(g.font_id);
        if (font == nullptr) return std::unexpected(ErrorKind(ErrorKind::Kind::NoFontFound));
        const float scale = settings.font_size / static_cast<float>(font->units_per_em);
        ascender = std::max(ascender, font->ascender * scale);
        descender = std::min(descender, font->descender * scale);
    }
    // Asked for even when glyphs are present, so a text without a usable font is an error also
    // when it is empty.
    auto metrics = context.find_font_metrics(settings);
    if (!metrics) return std::unexpected(metrics.error());
    constexpr float eps = std::numeric_limits<float>::epsilon();
    // No glyph gave a value, as with empty text, so the first usable font stands in.
    if (std::abs(ascender) < eps) ascender = metrics->ascender;
    if (std::abs(descender) < eps) descender = metrics->descender;
    // The distance from y down to the baseline, as y grows downwards. With an ascender of 18 and a
    // descender of -4, top gives 18, middle 7, alphabetic 0 and bottom -4.
    float b = 0;
    switch (settings.text_baseline) {
    case Baseline::Top:
        b = ascender;
        break;
    case Baseline::Middle:
        b = (ascender + descender) / 2;
        break;
    case Baseline::Alphabetic:
        break;
    case Baseline::Bottom:
        b = descender;
        break;
    }
    // The vertical extent starts out at y, so a text without glyphs has a height of 0 there.
    float px = x, py = y, min_y = y, max_y = y;
    for (ShapedGlyph& g : m.glyphs) {
        g.x = px + g.offset_x;
        // The baseline is rounded to a whole pixel before the glyph's own offset is added, which
        // keeps marks at their exact distance from it.
        g.y = std::round(py + b) + g.offset_y;
        // Advances leave out the letter spacing, so it is added here to keep in step with the
        // width.
        px += g.advance_x + settings.letter_spacing;
        py += g.advance_y;
        min_y = std::min(min_y, g.y);
        max_y = std::max(max_y, g.y + g.height);
    }
    m.x = x;
    m.y = min_y;
    m.height = max_y - min_y;
    return m;
}

} // namespace textlayout

// Returns byte ranges that follow on from each other from offset 0, separators included: "a\nb" in
// a wide line gives 0 to 2 and 2 to 3. They reach the end of the text unless a line can take
// nothing.
std::vector<ByteRange> TextContextImpl::break_text_vec(std::string_view text, const TextSettings& settings,
                                                       float max_width) {
    ShapingId key = ShapingId::make(settings, text, max_width);
    if (const auto* hit = line_breaks_cache.get(key)) return *hit;
    std::vector<ByteRange> out;
    // Without a resolvable font every line fails its placement: there are no lines.
    if (text.empty() || !find_font_metrics(settings)) return out;
    std::size_t start = 0;
    fonts::ParagraphExtent paragraph;
    std::size_t paragraph_end = 0;
    while (start < text.size()) {
        // The paragraph is looked for once and then serves all its lines, instead of being
        // searched for again at each line.
        if (start >= paragraph_end) {
            paragraph = fonts::first_paragraph_extent(text.substr(start));
            paragraph_end = start + paragraph.end;
        }
        std::size_t taken = 0;
        if (paragraph.left_to_right_only) {
            // The rest of a left-to-right paragraph is one run at level 0 up to the same separator:
            // the line is laid out from it directly, neither hashing nor decoding the rest of the text.
            const fonts::Paragraph::Run run{0, paragraph_end - start, 0};
            taken = textlayout::lay_out_runs(*this, settings, text.substr(start, run.end), {&run, 1}, max_width,
                                             false)
                        .final_byte_index;
        } else {
            // With right-to-left text the order of runs depends on the paragraph analysis, so the
            // rest of the text goes through the full layout for each line.
            auto m = textlayout::shape(0, 0, *this, settings, text.substr(start), max_width);
            if (!m) break;
            taken = m->final_byte_index;
        }
        // Going on from the same offset would never end. "ab c" at width 0 stops here after its
        // first character.
        if (taken == 0) break;
        out.emplace_back(start, start + taken);
        start += taken;
    }
    // Stored last, since shaping may add an installed font and empty this cache on the way.
    line_breaks_cache.put(key, out);
    return out;
}

// Uses the first listed font only and gives an empty result without variations, without a first
// id, or if that id is stale. The coordinates are returned as a copy, at most 64 of them, so they
// outlast the face they came from.
std::vector<std::int16_t> normalize_variations(TextContextImpl& context, const TextSettings& settings,
                                               const FontVariations& variations) {
    if (variations.count == 0 || !settings.font_ids[0]) return {};
    Font* font = context.font_mut(*settings.font_ids[0]);
    if (font == nullptr) return {};
    auto coords = font->face_ref_with_variations(variations).normalized_coords();
    if (coords.size() > 64) coords.resize(64);
    return coords;
}

} // namespace vexel_g::text
