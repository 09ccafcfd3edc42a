// Text on the canvas: the font store (`TextContextImpl`) with its `Font`s keyed by `FontId`, the text
// style of a call (`TextSettings`, `FontVariations`), glyph outlines cached per font, and the layout
// that shapes words through the font search, caches words and whole texts, breaks lines at a width and
// places glyphs by alignment and baseline.
#pragma once

#include "base/files.h"
#include "canvas2d/error.h"
#include "canvas2d/path.h"

#include <array>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/fonts/fonts.h"

#include <variant>

namespace vexel_g::text {

struct FontId {
    std::uint32_t index = 0;
    std::uint32_t version = 0;
    bool operator==(const FontId&) const = default;
};

struct FontVariations {
    std::array<std::pair<std::uint32_t, float>, 4> pairs{};
    std::uint8_t count = 0;
    // SipHash-1-3 (zero key) over the pairs sorted by tag: tag, then the value's bits, 4 LE bytes each.
    [[nodiscard]] std::uint64_t hash() const;
    [[nodiscard]] std::span<const std::pair<std::uint32_t, float>> values() const { return {pairs.data(), count}; }
};

enum class Baseline : std::uint8_t { Top = 0, Middle = 1, Alphabetic = 2, Bottom = 3 };
enum class Align : std::uint8_t { Left = 0, Center = 1, Right = 2 };

struct TextSettings {
    std::array<std::optional<FontId>, 8> font_ids{};
    float font_size = 16;
    float letter_spacing = 0;
    FontVariations font_variations{};
    Baseline text_baseline = Baseline::Alphabetic;
    Align text_align = Align::Left;
    // The first 8 ids and the size; the rest default.
    [[nodiscard]] static TextSettings make(std::span<const FontId> ids, float font_size);
};

struct Glyph {
    std::optional<Path> path; // font units, y up
    float width = 0, height = 0, bearing_x = 0, bearing_y = 0;
};

struct FontMetrics {
    float ascender = 0, descender = 0, height = 0;
    std::uint16_t weight = 0;
    std::uint8_t width_class = 0, style = 0;
};

class Font {
  public:
    [[nodiscard]] static std::expected<Font, ErrorKind> parse(std::vector<std::uint8_t> bytes, std::uint32_t face_index);
    // A font over its file mapped in place: a large collection takes memory only for what is read of it.
    [[nodiscard]] static std::expected<Font, ErrorKind> parse(base::MappedFile file, std::uint32_t face_index);
    // The face with the variation values set, parsed again only when the values differ from the last
    // call's; valid until the next call of the same form on this font.
    [[nodiscard]] const fonts::Face& face_ref_with_variations(const FontVariations& variations) const;
    [[nodiscard]] const fonts::Face& face_ref_with_normalized_coords(std::span<const std::int16_t> coords) const;
    // The glyph's outline (or, for a colour bitmap glyph, no path) and metrics, cached per (glyph,
    // coordinates); none for a glyph without either.
    const Glyph* glyph(const fonts::Face& face, std::uint16_t glyph_id, std::span<const std::int16_t> coords);
    // What draws the glyph at `pixels_per_em`: its bitmap strike, else its outline path.
    using GlyphRendering = std::variant<fonts::Strike, const Path*>;
    [[nodiscard]] std::optional<GlyphRendering> glyph_rendering_representation(const fonts::Face& face,
                                                                               std::uint16_t glyph_id,
                                                                               std::uint16_t pixels_per_em,
                                                                               std::span<const std::int16_t> coords);
    [[nodiscard]] FontMetrics metrics(float font_size) const;

    std::uint32_t face_index = 0;
    float ascender = 0, descender = 0, height = 0;
    std::uint16_t weight = 400;
    std::uint8_t width_class = 5;
    std::uint8_t style = 0;
    std::uint16_t units_per_em = 0;

  private:
    struct KeyHash {
        std::size_t operator()(const std::pair<std::uint16_t, std::vector<std::int16_t>>& k) const;
    };
    // A parsed face and the values applied to it; one per form, so that the two forms used in turn
    // (layout, then drawing) do not parse the font again each time.
    struct ParsedFace {
        std::optional<fonts::Face> face;
        std::uint64_t variations_hash = 0;
        std::vector<std::int16_t> coords;
    };
    struct ParsedFaces {
        ParsedFace by_variations, by_coords;
    };
    // The font file's bytes, owned by the font: a copy of them, or the file mapped.
    struct Bytes {
        std::vector<std::uint8_t> copy;
        std::optional<base::MappedFile> mapped;
        [[nodiscard]] std::span<const std::uint8_t> view() const;
    };
    [[nodiscard]] static std::expected<Font, ErrorKind> parse_bytes(std::shared_ptr<const Bytes> bytes, std::uint32_t face_index);
    std::shared_ptr<const Bytes> bytes_;
    std::shared_ptr<ParsedFaces> faces_ = std::make_shared<ParsedFaces>();
    std::unordered_map<std::pair<std::uint16_t, std::vector<std::int16_t>>, Glyph, KeyHash> glyph_cache_;
};

// A bounded map that drops its least recently used entry when full.
// The key of each entry is held once, in its list node: the index holds the nodes themselves, and a
// key such as a shaping id is larger than most values.
template <class K, class V, class H> class LruCache {
    using Entries = std::list<std::pair<K, V>>;
    using Entry = typename Entries::iterator;
    struct Hash {
        using is_transparent = void;
        H hash;
        std::size_t operator()(const K& key) const { return hash(key); }
        std::size_t operator()(Entry e) const { return hash(e->first); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(Entry a, Entry b) const { return a->first == b->first; }
        bool operator()(const K& key, Entry e) const { return key == e->first; }
        bool operator()(Entry e, const K& key) const { return e->first == key; }
    };

  public:
    explicit LruCache(std::size_t capacity) : capacity_(capacity) { index_.reserve(capacity); }
    V* get(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, *it);
        return &(*it)->second;
    }
    void put(const K& key, V value) {
        if (auto it = index_.find(key); it != index_.end()) {
            (*it)->second = std::move(value);
            order_.splice(order_.begin(), order_, *it);
            return;
        }
        if (index_.size() >= capacity_) pop_oldest();
        order_.emplace_front(key, std::move(value));
        index_.insert(order_.begin());
    }
    void clear() {
        // Oldest first, as entries leave a full cache.
        while (!order_.empty()) pop_oldest();
    }
    [[nodiscard]] std::size_t size() const { return index_.size(); }

  private:
    void pop_oldest() {
        index_.erase(std::prev(order_.end()));
        order_.pop_back();
    }
    std::size_t capacity_;
    Entries order_;
    std::unordered_set<Entry, Hash, Equal> index_;
};

struct ShapingId {
    std::array<std::optional<FontId>, 8> font_ids{};
    std::uint64_t text_hash = 0;
    std::uint64_t variations_hash = 0;
    std::uint32_t size = 0;
    std::uint32_t letter_spacing_bits = 0; // kept, so another spacing is another entry
    std::uint8_t direction = 0xff;         // of a word's key; 0xff in a whole text's key
    bool operator==(const ShapingId&) const = default;
    static ShapingId make(const TextSettings& settings, std::string_view text, std::optional<float> max_width);
};
struct ShapingIdHash {
    std::size_t operator()(const ShapingId& id) const;
};

struct ShapedGlyph {
    std::size_t byte_index = 0;
    FontId font_id{};
    float x = 0, y = 0, width = 0, height = 0;
    float advance_x = 0, advance_y = 0, offset_x = 0, offset_y = 0;
    char32_t c = 0;
    std::uint16_t glyph_id = 0;
};

struct ShapedWord {
    std::vector<ShapedGlyph> glyphs;
    float width = 0;
};

struct TextMetrics {
    float x = 0, y = 0, width = 0, height = 0;
    std::vector<ShapedGlyph> glyphs;
    std::size_t final_byte_index = 0;
};

using ByteRange = std::pair<std::size_t, std::size_t>;

class TextContextImpl {
  public:
    TextContextImpl();
    [[nodiscard]] std::expected<FontId, ErrorKind> add_font_mem(std::span<const std::uint8_t> bytes);
    // A font file mapped in place.
    [[nodiscard]] std::expected<FontId, ErrorKind> add_font_file(base::MappedFile file,
                                                                 std::uint32_t face_index = 0);
    [[nodiscard]] std::expected<FontId, ErrorKind> add_font_mem_with_index(std::span<const std::uint8_t> bytes,
                                                                           std::uint32_t face_index);
    void clear_caches();
    Font* font_mut(FontId id);
    [[nodiscard]] std::size_t font_count() const;

    // The shaping form: the word shaped with the first font that has all its glyphs (listed fonts,
    // then every stored font), else with the first stored font.
    [[nodiscard]] std::expected<ShapedWord, ErrorKind> find_font_and_shape(const TextSettings& settings,
                                                                           std::string_view word, bool right_to_left);
    // The metrics form: the first listed font that resolves, else the first stored font.
    [[nodiscard]] std::expected<FontMetrics, ErrorKind> find_font_metrics(const TextSettings& settings);

    [[nodiscard]] std::vector<ByteRange> break_text_vec(std::string_view text, const TextSettings& settings,
                                                        float max_width);

    // The kerning between two characters that are shaped apart (at a break opportunity between two
    // words) and would be kerned if shaped together: the advance the pair gains, in pixels at the
    // settings' size.
    [[nodiscard]] float pair_kerning(FontId id, const TextSettings& settings, char32_t first,
                                     char32_t second);

    // When set, a character that no stored font has is looked up among the installed fonts, and the
    // font that has it is added to the store, so that text in any script shows.
    bool installed_fallback = false;

    // Room for the labels of a whole view (a story of a thousand events draws well over a thousand
    // distinct texts a frame): a frame that draws more texts than the cache holds, in the same order
    // each time, evicts every one just before it is drawn again and lays them all out anew.
    LruCache<ShapingId, TextMetrics, ShapingIdHash> text_metrics_cache{8192};
    // Room for the distinct words of a long text (a few thousand), so that a text laid out again
    // finds its words shaped instead of each evicting the next.
    LruCache<ShapingId, std::expected<ShapedWord, ErrorKind>, ShapingIdHash> shaped_words_cache{8192};
    // The lines of a text broken at a width, so that breaking it again each frame is one lookup; as
    // many as the laid-out texts, for the same reason.
    LruCache<ShapingId, std::vector<ByteRange>, ShapingIdHash> line_breaks_cache{8192};

    struct PairKey {
        FontId font{};
        std::uint32_t size = 0;
        std::uint64_t variations_hash = 0;
        char32_t first = 0, second = 0;
        bool operator==(const PairKey&) const = default;
    };
    struct PairKeyHash {
        std::size_t operator()(const PairKey& key) const;
    };
    LruCache<PairKey, float, PairKeyHash> pair_kerning_cache{8192};

  private:
    std::expected<FontId, ErrorKind> add(std::expected<Font, ErrorKind> font);
    // Adds the installed fonts that have the word's characters no stored font has; false when none
    // was added.
    bool add_installed_fonts_for(std::string_view word, const TextSettings& settings);
    std::vector<char32_t> looked_up_;                              // characters already searched for
    std::vector<std::pair<std::string, std::uint32_t>> installed_; // installed fonts added
    std::expected<ShapedWord, ErrorKind> shape_word(FontId id, Font& font, const TextSettings& settings,
                                                    std::string_view word, bool right_to_left, bool& missing);
    struct Slot {
        std::uint32_t version = 1;
        std::optional<Font> font;
    };
    std::vector<Slot> fonts_;
};

namespace textlayout {
// Lays out the first paragraph of `text` at (x, y) in device pixels, stopping at `max_width`.
[[nodiscard]] std::expected<TextMetrics, ErrorKind> shape(float x, float y, TextContextImpl& context,
                                                          const TextSettings& settings, std::string_view text,
                                                          std::optional<float> max_width);
} // namespace textlayout

// normalized coordinates of the settings' first font with the variations applied (at most 64).
[[nodiscard]] std::vector<std::int16_t> normalize_variations(TextContextImpl& context, const TextSettings& settings,
                                                             const FontVariations& variations);

} // namespace vexel_g::text
