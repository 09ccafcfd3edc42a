// Glyphs rasterised once into 512 × 512 canvas images packed by a skyline packer, and drawn from there
// as textured quads: the packer, the glyph keys and places, and the atlas that fills and clears them.
#pragma once

#include "canvas2d/image.h"
#include "canvas2d/text.h"

#include <cstddef>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexel_g {

class Canvas;

// A pen position in the canvas's user space and the glyph drawn there.
struct PositionedGlyph {
    float x = 0, y = 0;
    std::uint16_t glyph_id = 0;
};

namespace text {

namespace atlas {
// One span of the skyline: rows 0 .. y − 1 over [x, x + width) are taken.
struct Node {
    std::size_t x = 0, y = 0, width = 0;
    bool operator==(const Node&) const = default;
};

class Atlas {
  public:
    Atlas(std::size_t width, std::size_t height) : width_(width), height_(height) { nodes_.push_back({0, 0, width}); }
    // The top-left corner of the placed rectangle, or none when it does not fit (nothing changes).
    std::optional<std::pair<std::size_t, std::size_t>> add_rect(std::size_t w, std::size_t h);
    [[nodiscard]] const std::vector<Node>& nodes() const { return nodes_; }

  private:
    std::size_t width_, height_;
    std::vector<Node> nodes_;
};
} // namespace atlas

struct FontTexture {
    atlas::Atlas packer{512, 512};
    ImageId image_id{};
};

struct RenderedGlyphId {
    std::uint64_t variations_hash = 0;
    FontId font_id{};
    std::uint32_t size = 0;       // tenths
    std::uint32_t line_width = 0; // tenths
    std::uint16_t glyph_id = 0;
    std::uint8_t subpixel_x = 0;
    std::uint8_t render_mode = 0; // fill
    bool operator==(const RenderedGlyphId&) const = default;
    static RenderedGlyphId make(std::uint16_t glyph_id, FontId font_id, std::uint8_t render_mode,
                                std::uint8_t subpixel_x, float size, float line_width,
                                std::span<const std::int16_t> coords);
    // FNV-1a 64 over the coordinate count (8 bytes) and the coordinates (2 bytes each), little-endian.
    static std::uint64_t coords_hash(std::span<const std::int16_t> coords);
};
struct RenderedGlyphIdHash {
    std::size_t operator()(const RenderedGlyphId& id) const;
};

struct RenderedGlyph {
    std::size_t texture_index = 0;
    std::uint32_t width = 0, height = 0;
    std::int32_t bearing_x = 0, bearing_y = 0;
    std::uint32_t atlas_x = 0, atlas_y = 0;
    bool color_glyph = false;
};

struct Quad {
    float x0 = 0, y0 = 0, s0 = 0, t0 = 0, x1 = 0, y1 = 0, s1 = 0, t1 = 0;
};
struct DrawCommand {
    ImageId image_id{};
    std::vector<Quad> quads;
};
struct GlyphDrawCommands {
    std::vector<DrawCommand> alpha_glyphs;
    std::vector<DrawCommand> color_glyphs;
};

// The sub-pixel tenth that keys a glyph at pen position x: 0 to 10 for x ≥ 0, 0 for negative x.
[[nodiscard]] std::uint8_t subpixel_tenth(float x);

class GlyphAtlas {
  public:
    // Rasterises the glyphs not yet placed and answers the quads of all of them.
    [[nodiscard]] std::expected<GlyphDrawCommands, ErrorKind>
    render_atlas(Canvas& canvas, FontId font_id, Font& font, const fonts::Face& face,
                 std::span<const PositionedGlyph> glyphs, float font_size, float line_width,
                 std::span<const std::int16_t> coords);
    // Deletes this atlas's images and forgets every glyph.
    void clear(Canvas& canvas);
    [[nodiscard]] std::size_t texture_count() const { return textures_.size(); }
    [[nodiscard]] std::size_t glyph_count() const { return rendered_.size(); }
    [[nodiscard]] const std::vector<FontTexture>& textures() const { return textures_; }

  private:
    std::expected<std::optional<RenderedGlyph>, ErrorKind> rasterise(Canvas& canvas, Font& font,
                                                                    const fonts::Face& face, std::uint16_t glyph_id,
                                                                    float font_size,
                                                                    std::span<const std::int16_t> coords);
    std::vector<FontTexture> textures_;
    std::unordered_map<RenderedGlyphId, std::optional<RenderedGlyph>, RenderedGlyphIdHash> rendered_;
};

} // namespace text
} // namespace vexel_g
