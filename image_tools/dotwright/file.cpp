// The sprite file: "DWV2" with the whole model (written and read), "DWV1" with one flat picture per
// frame (read only). Little-endian, no padding. The reader checks every count against the bytes
// left before it allocates, and caps the pixels it will hold (a layer, and the sprite as a whole,
// counting the transparent layer it gives a frame without layers).
#include "image_tools/dotwright/sprite.h"

#include "base/unicode.h"

#include <algorithm>
#include <cstring>

namespace dotwright::sprite {

namespace {

using Kind = SpriteFormatError::Kind;

// Each cast keeps the low byte of its shift, so the least significant byte goes first whatever the
// host's byte order: 0x01020304 is appended as 04 03 02 01. Reader::u32 undoes exactly this.
void put32(std::string& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    out.append(bytes, 4);
}

// The byte order r, g, b, a is the one read_pixels takes apart, and the one store() writes by hand
// for whole layers.
void put_color(std::string& out, Color c) {
    const char bytes[4] = {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b),
                           static_cast<char>(c.a)};
    out.append(bytes, 4);
}

std::uint32_t count32(std::size_t n) { return static_cast<std::uint32_t>(n); }

// Two bytes for the enabled flag and the kind, plus four for an amount or a color. No kind carries
// both, so an entry takes 2 or 6 bytes. store() must write the same amounts, though its total only
// sizes the reservation.
std::size_t adjustment_bytes(const AdjustmentEntry& e) {
    return 2 + (e.adjustment.carries_amount() || e.adjustment.kind == AdjustmentKind::Outline ? 4 : 0);
}

// A cursor over bytes it does not own. Each read tests left() before it moves, so pos_ never
// passes the end and left() cannot wrap; a read that fails leaves the position and the output as
// they were. Views handed out by take() point into the caller's buffer and last no longer than it.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    [[nodiscard]] std::size_t left() const { return bytes_.size() - pos_; }
    bool u8(std::uint8_t& v) {
        if (left() < 1) return false;
        v = static_cast<std::uint8_t>(bytes_[pos_++]);
        return true;
    }
    // Runs from the last byte down, so that the first one ends in the low bits. The cast to an
    // unsigned byte matters: a plain char of 0x80 or more could be sign-extended and set all the
    // higher bits.
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes_[pos_ + static_cast<std::size_t>(i)]);
        pos_ += 4;
        return true;
    }
    // Compares n with what is left rather than adding it to pos_, which could overflow for a large
    // n. Taking 0 bytes succeeds even at the end and gives an empty view.
    bool take(std::size_t n, std::string_view& out) {
        if (left() < n) return false;
        out = bytes_.substr(pos_, n);
        pos_ += n;
        return true;
    }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Expects whole groups of four bytes, as the callers pass. The bytes are read as unsigned char so
// that values above 127 keep their value.
std::vector<Color> read_pixels(std::string_view block) {
    std::vector<Color> pixels(block.size() / 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(block.data()) + i * 4;
        pixels[i] = {p[0], p[1], p[2], p[3]};
    }
    return pixels;
}

// Pixels the sprite may still take, and the bookkeeping of what was given out.
struct Budget {
    std::uint64_t left_bytes = max_sprite_pixel_bytes;
    std::uint64_t unstored_left_bytes = max_unstored_pixel_bytes;
    std::uint64_t stored = 0, unstored = 0; // pixels
    // The limit is divided instead of multiplying the request, so a huge pixel count cannot wrap
    // past the test. With 2^30 bytes to give, up to 268435456 pixels fit. A refusal changes
    // nothing.
    bool take(std::uint64_t pixels) {
        if (pixels > left_bytes / 4) return false;
        left_bytes -= pixels * 4;
        stored += pixels;
        return true;
    }
    // Pixels the file does not hold: a few bytes could otherwise ask for the whole budget.
    bool take_unstored(std::uint64_t pixels) {
        // Made-up pixels are charged twice: to their own allowance of 2^28 bytes (67108864 pixels)
        // and then, through take(), to the budget of the whole sprite.
        if (pixels > unstored_left_bytes / 4) return false;
        unstored_left_bytes -= pixels * 4;
        if (!take(pixels)) return false;
        // take() has just counted these pixels as stored. They are moved to the other count, or
        // made-up layers would raise the very limit that unstored_within holds them to.
        stored -= pixels;
        unstored += pixels;
        return true;
    }
    // Checked once the whole file is read, so that the order of the frames does not matter.
    [[nodiscard]] bool unstored_within(std::size_t file_bytes) const {
        // A file with one frame and no layers is 24 bytes long and stores no pixels, so it may
        // stand for 24 * 1024 = 24576 of them: 128 x 128 (16384) passes, 256 x 256 (65536) does
        // not.
        return unstored <= stored + std::uint64_t{file_bytes} * unstored_pixels_per_byte;
    }
};

} // namespace

// Adds up the size first, so that the string is allocated once, then writes in the order parse()
// reads. Pixel counts are not written: the reader takes width * height for every layer, so each
// layer must hold exactly that many for the file to read back.
std::string Sprite::store() const {
    // The magic, width, height and frame count, four bytes each.
    std::size_t total = 16;
    for (const Frame& f : frames) {
        total += 8;
        for (const Layer& l : f.layers) {
            // The 10 fixed bytes are the name length (4), visibility (1), opacity (1) and the
            // adjustment count (4). parse() uses the same figure for the smallest layer.
            total += 10 + l.name.size() + l.pixels.size() * 4;
            for (const AdjustmentEntry& e : l.adjustments) total += adjustment_bytes(e);
        }
    }
    std::string out;
    out.reserve(total);
    out.append("DWV2");
    put32(out, width);
    put32(out, height);
    put32(out, count32(frames.size()));
    for (const Frame& f : frames) {
        // An index too large for the field is written as 0 instead of being cut to its low 32
        // bits. same_stored applies the same mapping and has to change along with this line.
        put32(out, f.active > UINT32_MAX ? 0 : static_cast<std::uint32_t>(f.active));
        put32(out, count32(f.layers.size()));
        for (const Layer& l : f.layers) {
            put32(out, count32(l.name.size()));
            out.append(l.name);
            out.push_back(l.visible ? 1 : 0);
            out.push_back(static_cast<char>(l.opacity));
            put32(out, count32(l.adjustments.size()));
            for (const AdjustmentEntry& e : l.adjustments) {
                out.push_back(e.enabled ? 1 : 0);
                out.push_back(static_cast<char>(e.adjustment.kind));
                // A negative amount keeps its bit pattern, so -1 goes out as FF FF FF FF and the
                // cast in parse() brings -1 back.
                if (e.adjustment.carries_amount()) put32(out, static_cast<std::uint32_t>(e.adjustment.amount));
                if (e.adjustment.kind == AdjustmentKind::Outline) put_color(out, e.adjustment.color);
            }
            const std::vector<Color>& px = l.pixels.get();
            const std::size_t at = out.size();
            // Grows once for the whole layer and then fills in place. Only the offset is kept
            // across the resize; the pointer is taken from data() afterwards, since resizing may
            // move the buffer.
            out.resize(at + px.size() * 4);
            for (std::size_t i = 0; i < px.size(); ++i) {
                char* p = out.data() + at + i * 4;
                p[0] = static_cast<char>(px[i].r);
                p[1] = static_cast<char>(px[i].g);
                p[2] = static_cast<char>(px[i].b);
                p[3] = static_cast<char>(px[i].a);
            }
        }
    }
    return out;
}

// Walks both sprites in the order of store() and compares only what would be written. Unlike
// operator==, it therefore ignores fields that never reach the file. A new field in the file needs
// a comparison here too.
bool Sprite::same_stored(const Sprite& other) const {
    if (width != other.width || height != other.height || frames.size() != other.frames.size()) return false;
    auto stored_active = [](std::size_t a) { return a > UINT32_MAX ? std::size_t{0} : a; };
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const Frame& a = frames[f];
        const Frame& b = other.frames[f];
        if (stored_active(a.active) != stored_active(b.active) || a.layers.size() != b.layers.size()) return false;
        for (std::size_t i = 0; i < a.layers.size(); ++i) {
            const Layer& x = a.layers[i];
            const Layer& y = b.layers[i];
            if (x.name != y.name || x.visible != y.visible || x.opacity != y.opacity) return false;
            if (x.adjustments.size() != y.adjustments.size()) return false;
            for (std::size_t k = 0; k < x.adjustments.size(); ++k) {
                const AdjustmentEntry& p = x.adjustments[k];
                const AdjustmentEntry& q = y.adjustments[k];
                if (p.enabled != q.enabled || p.adjustment.kind != q.adjustment.kind) return false;
                // An amount left on a kind that does not carry one is not written, so a difference
                // there does not count; the same goes for the color below.
                if (p.adjustment.carries_amount() && p.adjustment.amount != q.adjustment.amount) return false;
                if (p.adjustment.kind == AdjustmentKind::Outline && p.adjustment.color != q.adjustment.color) return false;
            }
            if (!(x.pixels == y.pixels)) return false;
        }
    }
    return true;
}

namespace {

// One pass over the file. Without `out` it only checks the file and what it would allocate, so a
// file past a cap fails before any pixel is held; with `out` it builds the sprite.
std::optional<SpriteFormatError> parse(std::string_view bytes, Sprite* out) {
    auto error = [](Kind kind, std::uint8_t code = 0) { return std::optional<SpriteFormatError>(SpriteFormatError{kind, code}); };
    // The order of these tests decides the error: under 4 bytes is TooShort, a wrong magic is
    // BadMagic whatever the length, and a right magic with an incomplete header is Truncated.
    if (bytes.size() < 4) return error(Kind::TooShort);
    const std::string_view magic = bytes.substr(0, 4);
    if (magic != "DWV1" && magic != "DWV2") return error(Kind::BadMagic);
    if (bytes.size() < 16) return error(Kind::Truncated);
    // At least 16 bytes are known to be there, so the three header reads below cannot fail and
    // their results are dropped.
    Reader in(bytes.substr(4));
    std::uint32_t width = 0, height = 0, frame_count = 0;
    (void)in.u32(width);
    (void)in.u32(height);
    (void)in.u32(frame_count);
    if (out) {
        out->width = width;
        out->height = height;
    }
    // At most 2^64 - 1: no overflow for two 32-bit factors.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (frame_count > 0 && (width > max_side || height > max_side)) return error(Kind::TooLarge);
    Budget budget;

    if (magic == "DWV1") {
        if (frame_count > 0 && pixels > max_layer_pixels) return error(Kind::TooLarge);
        // A frame takes its pixel block, and at least one byte, of what is left.
        const std::uint64_t frame_bytes = pixels == 0 ? 1 : pixels * 4;
        if (frame_count > in.left() / frame_bytes) return error(Kind::Truncated);
        if (out) out->frames.reserve(frame_count);
        for (std::uint32_t f = 0; f < frame_count; ++f) {
            if (!budget.take(pixels)) return error(Kind::TooLarge);
            std::string_view block;
            if (!in.take(static_cast<std::size_t>(pixels * 4), block)) return error(Kind::Truncated);
            // Version 1 has no layer data, so the flat picture becomes the single layer of its
            // frame, with index 0 active.
            if (out) out->frames.push_back(Frame::from_pixels(read_pixels(block)));
        }
        return std::nullopt;
    }

    // A frame takes at least 8 bytes, its active index and layer count. With 100 bytes left no
    // more than 12 frames can be real, so a false count fails before the reserve.
    if (frame_count > in.left() / 8) return error(Kind::Truncated);
    if (out) out->frames.reserve(frame_count);
    for (std::uint32_t f = 0; f < frame_count; ++f) {
        Frame frame;
        std::uint32_t active = 0, layer_count = 0;
        if (!in.u32(active) || !in.u32(layer_count)) return error(Kind::Truncated);
        if (layer_count > 0 && pixels > max_layer_pixels) return error(Kind::TooLarge);
        const std::uint64_t min_layer = 10 + pixels * 4;
        // Bounds the count before the reserve as above. In a 2 x 2 sprite a layer needs at least
        // 10 + 16 = 26 bytes, so 100 bytes left allow 3 layers.
        if (layer_count > in.left() / min_layer) return error(Kind::Truncated);
        if (out) frame.layers.reserve(layer_count);
        for (std::uint32_t l = 0; l < layer_count; ++l) {
            Layer layer;
            std::uint32_t name_len = 0, adj_count = 0;
            std::uint8_t visible = 0, opacity = 0;
            std::string_view name;
            if (!in.u32(name_len) || !in.take(name_len, name)) return error(Kind::Truncated);
            if (!base::is_valid_utf8(name)) return error(Kind::BadName);
            if (!in.u8(visible) || !in.u8(opacity) || !in.u32(adj_count)) return error(Kind::Truncated);
            // An adjustment is at least its flag and kind byte, hence the division by 2.
            if (adj_count > in.left() / 2) return error(Kind::Truncated);
            if (out) {
                layer.name = std::string(name);
                layer.visible = visible != 0;
                layer.opacity = opacity;
                layer.adjustments.reserve(adj_count);
            }
            for (std::uint32_t a = 0; a < adj_count; ++a) {
                std::uint8_t enabled = 0, code = 0;
                if (!in.u8(enabled) || !in.u8(code)) return error(Kind::Truncated);
                // Tested before the cast, so every kind used from here on is one of the
                // enumerators; the rejected byte goes back in the error.
                if (code > last_adjustment_code) return error(Kind::UnknownAdjustment, code);
                AdjustmentEntry entry{Adjustment::plain(static_cast<AdjustmentKind>(code)), enabled != 0};
                // The kind alone tells whether four more bytes follow. This must agree with
                // store(), or everything after the entry is read from the wrong place.
                if (entry.adjustment.carries_amount()) {
                    std::uint32_t v = 0;
                    if (!in.u32(v)) return error(Kind::Truncated);
                    entry.adjustment.amount = static_cast<std::int32_t>(v);
                } else if (entry.adjustment.kind == AdjustmentKind::Outline) {
                    std::string_view c;
                    if (!in.take(4, c)) return error(Kind::Truncated);
                    entry.adjustment.color = read_pixels(c)[0];
                }
                if (out) layer.adjustments.push_back(entry);
            }
            // Charged in both passes, so the checking pass meets the cap before the building pass
            // allocates anything for the layer.
            if (!budget.take(pixels)) return error(Kind::TooLarge);
            std::string_view block;
            if (!in.take(static_cast<std::size_t>(pixels * 4), block)) return error(Kind::Truncated);
            if (out) {
                layer.pixels = Pixels(read_pixels(block));
                frame.layers.push_back(std::move(layer));
            }
        }
        if (layer_count == 0) {
            // The layer loop did not run, so the cap on one layer is tested here, before a
            // transparent layer is made up for the frame.
            if (pixels > max_layer_pixels || !budget.take_unstored(pixels)) return error(Kind::TooLarge);
            if (out) frame = Frame::from_pixels(transparent_pixels(width, height));
        }
        if (out) {
            // Must stay under `out`: in the checking pass the frame has no layers and the
            // subtraction would wrap. When building there is at least one, and an active index of
            // 9 in a frame of 3 layers becomes 2.
            frame.active = std::min<std::size_t>(active, frame.layers.size() - 1);
            out->frames.push_back(std::move(frame));
        }
    }
    if (!budget.unstored_within(bytes.size())) return error(Kind::TooLarge);
    return std::nullopt;
}

} // namespace

// Parses twice, trading time for memory: the first pass allocates no sprite data and finds the
// errors, the second builds. A sprite is returned only when both succeed.
std::expected<Sprite, SpriteFormatError> Sprite::load(std::string_view bytes, const std::optional<std::filesystem::path>&) {
    if (auto e = parse(bytes, nullptr)) return std::unexpected(*e);
    Sprite sprite;
    if (auto e = parse(bytes, &sprite)) return std::unexpected(*e);
    return sprite;
}

} // namespace dotwright::sprite
