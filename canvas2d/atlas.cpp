// The skyline packer, the glyph atlas and the canvas's text drawing (atlas quads up to size 92, outline
// paths above it).
#include "canvas2d/atlas.h"

#include "canvas2d/canvas.h"

#include "base/hash.h"
#include "base/numbers.h"
#include "platform/fonts/fonts.h"

#include <algorithm>
#include <cmath>

namespace vexel_g {

namespace text {

namespace atlas {

// Tries the rectangle with its left edge on each node in turn, resting on the tallest node beneath
// its width, and takes the place whose far edge ends at the smallest y. Equal ends go to the
// narrower node, which leaves wide stretches free. In an empty 512 × 512 atlas a 20 × 30 cell
// lands at (0, 0) and leaves the nodes {0, 30, 20} and {20, 0, 492}; a 10 × 10 cell then goes to
// (20, 0), where it ends at 10 instead of 40.
std::optional<std::pair<std::size_t, std::size_t>> Atlas::add_rect(std::size_t w, std::size_t h) {
    std::optional<std::size_t> best_index;
    std::size_t best_x = 0, best_y = 0, best_top = height_, best_width = width_;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].x + w > width_) continue;
        std::size_t level = nodes_[i].y;
        auto remaining = static_cast<std::ptrdiff_t>(w);
        std::size_t j = i;
        bool fits = true;
        while (remaining > 0) {
            if (j >= nodes_.size()) {
                fits = false;
                break;
            }
            // The rectangle has to clear every node it spans, so the level can only rise as j
            // advances; once it ends past the atlas height, the remaining nodes cannot help.
            level = std::max(level, nodes_[j].y);
            if (level + h > height_) {
                fits = false;
                break;
            }
            remaining -= static_cast<std::ptrdiff_t>(nodes_[j].width);
            ++j;
        }
        if (!fits) continue;
        if (level + h < best_top || (level + h == best_top && nodes_[i].width < best_width)) {
            best_index = i;
            best_top = level + h;
            best_width = nodes_[i].width;
            best_x = nodes_[i].x;
            best_y = level;
        }
    }
    if (!best_index) return std::nullopt;
    const std::size_t at = *best_index;
    // The new node goes in front of the one it started on, so the list stays sorted by x. Until
    // the next loop has run, the nodes after it still claim the same columns.
    nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(at), Node{best_x, best_y + h, w});
    const std::size_t right = best_x + w;
    for (std::size_t i = at + 1; i < nodes_.size();) {
        if (nodes_[i].x >= right) break;
        const auto shrink = static_cast<std::ptrdiff_t>(right - nodes_[i].x);
        const auto width = static_cast<std::ptrdiff_t>(nodes_[i].width) - shrink;
        // A node that the rectangle overlaps loses its left part. One that reaches past the right
        // edge keeps the rest and ends the loop; one wholly covered is erased, and i stays put
        // because the next node has moved into its place.
        nodes_[i].x = right;
        if (width <= 0) {
            nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        nodes_[i].width = static_cast<std::size_t>(width);
        break;
    }
    // Neighbours at one height become a single node, so that later searches see the whole flat
    // stretch. The index does not advance after a merge, which lets three or more equal nodes in a
    // row collapse into one.
    for (std::size_t i = 0; i + 1 < nodes_.size();) {
        if (nodes_[i].y == nodes_[i + 1].y) {
            nodes_[i].width += nodes_[i + 1].width;
            nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            ++i;
        }
    }
    return std::pair{best_x, best_y};
}

} // namespace atlas

namespace {

// Sizes enter the glyph key as whole numbers, so that equality and hashing are exact: 16.0 becomes
// 160. Sizes too close to differ in this number share a key, and with it the glyph rasterised
// first.
std::uint32_t tenths(float v) {
    return base::saturating_cast<std::uint32_t>(static_cast<double>(v * 10.0f));
}

} // namespace

// Bytes are taken out by shifts, so the hash does not depend on the machine's byte order, and each
// step continues from the hash before it. No coordinates still gives a definite value, that of a
// count of zero.
std::uint64_t RenderedGlyphId::coords_hash(std::span<const std::int16_t> coords) {
    char bytes[8];
    const std::uint64_t n = coords.size();
    for (int k = 0; k < 8; ++k)
        bytes[k] = static_cast<char>((n >> (8 * k)) & 0xff);
    std::uint64_t h = base::fnv1a64(std::string_view(bytes, 8));
    for (std::int16_t c : coords) {
        // Converting to unsigned first keeps the sign from spreading in the shift: −2 is 0xfffe
        // and gives the bytes 0xfe, 0xff.
        const char pair[2] = {static_cast<char>(static_cast<std::uint16_t>(c) & 0xff),
                              static_cast<char>(static_cast<std::uint16_t>(c) >> 8)};
        h = base::fnv1a64(std::string_view(pair, 2), h);
    }
    return h;
}

RenderedGlyphId RenderedGlyphId::make(std::uint16_t glyph_id, FontId font_id, std::uint8_t render_mode,
                                      std::uint8_t subpixel_x, float size, float line_width,
                                      std::span<const std::int16_t> coords) {
    // The values follow the order of the struct's fields, not that of the parameters. The last two
    // are both std::uint8_t, so the compiler would not notice if they were exchanged.
    return {coords_hash(coords), font_id, tenths(size), tenths(line_width), glyph_id, subpixel_x, render_mode};
}

std::size_t RenderedGlyphIdHash::operator()(const RenderedGlyphId& id) const {
    // Looked up for every glyph drawn, so whole words are mixed (a multiply and a fold per word)
    // rather than hashing the key byte by byte.
    const auto mix = [](std::uint64_t h, std::uint64_t v) {
        // The full 128-bit product is folded by xor, which carries the effect of high input bits
        // down into the low bits of the hash; a plain 64-bit multiply would lose it.
        const unsigned __int128 p = static_cast<unsigned __int128>(h ^ v) * 0x9e3779b97f4a7c15ULL;
        return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
    };
    std::uint64_t h = mix(id.variations_hash, std::uint64_t{id.font_id.index} << 32 | id.font_id.version);
    h = mix(h, std::uint64_t{id.size} << 32 | id.line_width);
    // The three fields take 16, 8 and 8 bits and cannot overlap: glyph 5 at tenth 3 in mode 0
    // packs to 0x50300.
    return mix(h, std::uint64_t{id.glyph_id} << 16 | std::uint64_t{id.subpixel_x} << 8 | id.render_mode);
}

// Rounds the fraction of x to the nearest tenth: 12.34 gives trunc(3.4 + 0.5) = 3. A fraction of
// 0.97 gives 10, which stays a key of its own and does not carry into the next pixel.
std::uint8_t subpixel_tenth(float x) {
    const float q = std::trunc((x - std::trunc(x)) / 0.1f + 0.5f);
    return base::saturating_cast<std::uint8_t>(static_cast<double>(q * 0.1f * 10.0f));
}

// Finds a cell for the glyph, then either copies a bitmap strike into it or records fills of the
// outline into it. An empty optional means that the glyph has nothing to show, which render_atlas
// remembers; an error means that no cell or image could be had or written. On the outline path the
// render target is left on the atlas image, and render_atlas puts it back.
std::expected<std::optional<RenderedGlyph>, ErrorKind> GlyphAtlas::rasterise(Canvas& canvas, Font& font,
                                                                            const fonts::Face& face,
                                                                            std::uint16_t glyph_id, float font_size,
                                                                            std::span<const std::int16_t> coords) {
    const Glyph* glyph = font.glyph(face, glyph_id, coords);
    // The clamp comes before the cast because converting a float outside the integer's range is
    // undefined. A size of 13.7 asks for 13.
    const auto ppem = static_cast<std::uint16_t>(std::trunc(std::clamp(font_size, 0.0f, 65535.0f)));
    // A null glyph ends in the return below, so the code after it may use glyph without a further
    // check.
    auto rendering = glyph == nullptr ? std::nullopt : font.glyph_rendering_representation(face, glyph_id, ppem, coords);
    if (!rendering) return std::optional<RenderedGlyph>{};
    const float k = font_size / static_cast<float>(font.units_per_em);
    // The four extra pixels are two on every side: the outer one is a gutter no quad samples, the
    // inner one a margin within the sampled region. A glyph of 10.3 × 12 pixels takes a 15 × 16
    // cell, its region is 13 × 14, and the outline starts two pixels into the cell.
    const auto w = base::saturating_cast<std::uint32_t>(std::ceil(static_cast<double>(glyph->width * k))) + 4;
    const auto h = base::saturating_cast<std::uint32_t>(std::ceil(static_cast<double>(glyph->height * k))) + 4;
    std::optional<std::pair<std::size_t, std::size_t>> cell;
    std::size_t index = 0;
    // The first image with room wins, so the gaps in older images are filled before a new one is
    // made. If none has room, index ends at the size of the list and is set again below.
    for (; index < textures_.size(); ++index)
        if ((cell = textures_[index].packer.add_rect(w, h))) break;
    if (!cell) {
        FontTexture fresh;
        // The cell is sought in the empty packer before an image is allocated, so a glyph too
        // large for any atlas image fails without costing one.
        cell = fresh.packer.add_rect(w, h);
        if (!cell) return std::unexpected(ErrorKind(ErrorKind::Kind::FontSizeTooLargeForAtlas));
        // The 512 here has to agree with the packer in FontTexture, with the flipped y below and
        // with the divisor of the texture coordinates in render_atlas.
        const ImageInfo info{512, 512, image_flags::NEAREST, PixelFormat::Rgba8};
        auto image = canvas.renderer().alloc_image(info);
        if (!image) return std::unexpected(image.error());
        fresh.image_id = canvas.images_.add(info, std::move(*image));
        // The texture joins the list after its image exists, so a failed allocation leaves the
        // list as it was.
        textures_.push_back(std::move(fresh));
        index = textures_.size() - 1;
    }
    const auto [cx, cy] = *cell;
    // The bearings are rounded to whole pixels and used for both the shift into the cell and the
    // quad's place, so the two cancel. With a bearing of 1.4 the shift uses 1 and the remaining
    // 0.4 is kept in the rasterised image.
    const float bx = std::round(glyph->bearing_x * k), by = std::round(glyph->bearing_y * k);
    RenderedGlyph r{index, w - 2, h - 2, static_cast<std::int32_t>(bx), static_cast<std::int32_t>(by),
                    static_cast<std::uint32_t>(cx + 1), static_cast<std::uint32_t>(cy + 1),
                    std::holds_alternative<fonts::Strike>(*rendering)};
    if (const auto* strike = std::get_if<fonts::Strike>(&*rendering)) {
        // Fit the bitmap into the region keeping its aspect, by nearest neighbours.
        const double scale = std::min(static_cast<double>(w - 2) / strike->width, static_cast<double>(h - 2) / strike->height);
        const auto fw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(strike->width * scale));
        const auto fh = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(strike->height * scale));
        std::vector<std::uint8_t> fitted(std::size_t{fw} * fh * 4);
        for (std::uint32_t y = 0; y < fh; ++y)
            for (std::uint32_t x = 0; x < fw; ++x) {
                // At a scale of 0.25, column 3 reads source column 12. The division can round up
                // to the strike's width at the far edge, hence the limit to the last column.
                const auto sx = std::min(strike->width - 1, static_cast<std::uint32_t>(x / scale));
                const auto sy = std::min(strike->height - 1, static_cast<std::uint32_t>(y / scale));
                std::copy_n(strike->rgba.data() + (std::size_t{sy} * strike->width + sx) * 4, 4,
                            fitted.data() + (std::size_t{y} * fw + x) * 4);
            }
        const ImageSource source{ImageSource::Kind::Rgba, fitted, fw, fw, fh};
        // The bitmap goes straight into the image at the region's corner, the same corner as
        // atlas_x and atlas_y, and this path touches neither the canvas state nor the render
        // target.
        auto written = canvas.images_.update(canvas.renderer(), textures_[index].image_id, source, cx + 1, cy + 1);
        if (!written) return std::unexpected(written.error());
        return std::optional(r);
    }
    const Path& outline = *std::get<const Path*>(*rendering);
    // The caller's transform, scissor, opacity and blend must not reach the glyph's mask, which
    // later texts share. The restore at the end balances this save; the render target is not part
    // of the saved state.
    canvas.save();
    canvas.reset();
    // Image targets map canvas y = 0 to the image's bottom row, so these coordinates put the glyph
    // (whose outline has y up) upright in the cell's rows.
    canvas.translate(static_cast<float>(cx) - bx + 2, 512.0f - static_cast<float>(cy) - by - 2);
    canvas.set_render_target(RenderTarget::of_image(textures_[index].image_id));
    // The whole cell is cleared, gutter included, because the passes below add to whatever is
    // already there. The y is that of the cell's lower edge in the flipped coordinates.
    canvas.clear_rect({static_cast<float>(cx), 512.0f - static_cast<float>(cy) - static_cast<float>(h)},
                      {static_cast<float>(w), static_cast<float>(h)}, {0, 0, 0, 1});
    canvas.set_composite({BlendFactor::SrcAlpha, BlendFactor::SrcAlpha, BlendFactor::One, BlendFactor::One});
    // Eight offset passes of an eighth each add up to an eight-sample coverage mask.
    static constexpr std::array<std::array<float, 2>, 8> offsets{{{-7, -1}, {-1, -5}, {3, -7}, {5, -3},
                                                                  {7, 1}, {1, 5}, {-3, 7}, {-5, 3}}};
    // The eight x offsets all differ, and so do the eight y offsets, so upright and level edges
    // get as many steps as slanted ones. A pixel inside the outline in five of the passes ends at
    // 5 × 0.125 = 0.625.
    for (const auto& [ox, oy] : offsets) {
        canvas.save();
        // The shift comes before the scale, so the offsets are sixteenths of a pixel and not of a
        // font unit.
        canvas.translate(ox / 16.0f, oy / 16.0f);
        canvas.scale(k, k);
        canvas.fill_path_internal(outline, Color{0.125f, 0.125f, 0.125f, 1.0f}, false, renderer::FillRule::NonZero);
        canvas.restore();
    }
    canvas.restore();
    return std::optional(r);
}

// Looks each glyph up by its key, rasterises those not yet known, and collects one quad per
// visible glyph, grouped by atlas image. The rasterising is recorded on the canvas during this
// call and the caller records the quads afterwards, so the images are filled before they are
// sampled.
std::expected<GlyphDrawCommands, ErrorKind> GlyphAtlas::render_atlas(Canvas& canvas, FontId font_id, Font& font,
                                                                     const fonts::Face& face,
                                                                     std::span<const PositionedGlyph> glyphs,
                                                                     float font_size, float line_width,
                                                                     std::span<const std::int16_t> coords) {
    // Rasterising an outline switches the target, so it is put back on the error path as well as
    // at the end. set_render_target records nothing for an unchanged target, which makes a text of
    // known glyphs free of target switches.
    const RenderTarget entry_target = canvas.render_target_;
    // One command per atlas image, in image order; a text nearly always uses one or two images.
    std::vector<std::pair<std::size_t, DrawCommand>> alpha, color;
    const auto command_for = [&](std::vector<std::pair<std::size_t, DrawCommand>>& list, std::size_t index) -> DrawCommand& {
        for (auto& [i, c] : list)
            if (i == index) return c;
        auto& [i, c] = list.emplace_back(index, DrawCommand{textures_[index].image_id, {}});
        c.quads.reserve(glyphs.size());
        return c;
    };
    // Only the sub-pixel tenth varies from glyph to glyph.
    RenderedGlyphId key = RenderedGlyphId::make(0, font_id, 0, 0, font_size, line_width, coords);
    // The frame's own atlas starts empty at every flush: a budget there would never be met.
    const bool budgeted = this == canvas.glyph_atlas_.get();
    for (const PositionedGlyph& p : glyphs) {
        key.glyph_id = p.glyph_id;
        key.subpixel_x = subpixel_tenth(p.x);
        auto it = rendered_.find(key);
        if (it == rendered_.end()) {
            // A glyph over budget is left out of this drawing and not entered in the map, so a
            // later drawing tries it again.
            if (budgeted && !canvas.spend_glyph()) continue;
            auto made = rasterise(canvas, font, face, p.glyph_id, font_size, coords);
            if (!made) {
                canvas.set_render_target(entry_target);
                return std::unexpected(made.error());
            }
            // Glyphs with nothing to show are stored too, as an empty entry. Without that they
            // would be looked up in the font and charged to the budget at every drawing.
            it = rendered_.emplace(key, *made).first;
        }
        if (!it->second) continue;
        const RenderedGlyph& r = *it->second;
        if (r.texture_index >= textures_.size()) continue;
        DrawCommand& cmd = command_for(r.color_glyph ? color : alpha, r.texture_index);
        constexpr float size = 512.0f;
        Quad q;
        // The pen is snapped to whole units and the 1 takes back the margin inside the region. For
        // a pen at (20.34, 50.6), bearings of 1 and 10 and a 13 × 14 region, the quad runs from
        // (20, 40) to (33, 54).
        q.x0 = std::trunc(p.x) + static_cast<float>(r.bearing_x) - 1;
        q.y0 = std::round(p.y) - static_cast<float>(r.bearing_y) - 1;
        q.x1 = q.x0 + static_cast<float>(r.width);
        q.y1 = q.y0 + static_cast<float>(r.height);
        q.s0 = static_cast<float>(r.atlas_x) / size;
        q.t0 = static_cast<float>(r.atlas_y) / size;
        q.s1 = static_cast<float>(r.atlas_x + r.width) / size;
        q.t1 = static_cast<float>(r.atlas_y + r.height) / size;
        cmd.quads.push_back(q);
    }
    canvas.set_render_target(entry_target);
    GlyphDrawCommands out;
    const auto by_image = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(alpha.begin(), alpha.end(), by_image);
    std::sort(color.begin(), color.end(), by_image);
    out.alpha_glyphs.reserve(alpha.size());
    for (auto& [i, c] : alpha)
        out.alpha_glyphs.push_back(std::move(c));
    out.color_glyphs.reserve(color.size());
    for (auto& [i, c] : color)
        out.color_glyphs.push_back(std::move(c));
    return out;
}

// The images and the map go together: an entry left behind would hold an index into textures that
// no longer exist, or into a later one that holds other glyphs.
void GlyphAtlas::clear(Canvas& canvas) {
    std::vector<FontTexture> taken = std::move(textures_);
    textures_.clear();
    for (const FontTexture& t : taken)
        canvas.delete_image(t.image_id);
    rendered_.clear();
}

} // namespace text

namespace {

// Leaves out the control characters below 0x20 and from 0x7f to 0x9f, such as tabs and line
// breaks, which a font might otherwise show as boxes. The no-break space at 0xa0 passes.
bool drawable(char32_t c) {
    return c >= 0x20 && (c < 0x7f || c >= 0xa0);
}

} // namespace

// Fills each outline as an ordinary path, with no atlas involved. Glyphs without an outline are
// skipped, which is why draw_text sends them to an atlas instead.
void Canvas::render_direct(text::Font& font, const fonts::Face& face, std::span<const PositionedGlyph> glyphs,
                           const Paint& paint, bool anti_alias, float font_size, std::span<const std::int16_t> coords) {
    const float k = font_size / static_cast<float>(font.units_per_em);
    for (const PositionedGlyph& p : glyphs) {
        const text::Glyph* glyph = font.glyph(face, p.glyph_id, coords);
        if (glyph == nullptr || !glyph->path) continue;
        // Scaling multiplies the current transform, so each glyph needs its own save and restore,
        // or the next would be scaled twice.
        save();
        translate(p.x, p.y);
        scale(k, -k); // outlines have y up
        fill_path_internal(*glyph->path, paint.flavor, anti_alias, renderer::FillRule::NonZero);
        restore();
    }
}

// Transforms the quads' corners here and passes finished triangles on, one call per atlas image.
// Masks are drawn before colour glyphs, whatever their order in the text.
void Canvas::draw_glyph_commands(const text::GlyphDrawCommands& commands, const Paint& paint) {
    const Transform2D t = state().transform;
    PaintFlavor flavor = paint.flavor;
    multiply_opacity(flavor, state().alpha);
    std::vector<Vertex>& v = glyph_vertices_;
    const auto emit = [&](const text::DrawCommand& c, GlyphTexture::Kind kind) {
        // The one scratch list serves every command, as render_triangles copies the vertices
        // before it returns.
        v.clear();
        v.reserve(c.quads.size() * 6);
        for (const text::Quad& q : c.quads) {
            const auto corner = [&](float x, float y, float s, float tt) {
                const auto p = t.apply(x, y);
                v.push_back({p[0], p[1], s, tt});
            };
            corner(q.x0, q.y0, q.s0, q.t0);
            corner(q.x1, q.y1, q.s1, q.t1);
            corner(q.x1, q.y0, q.s1, q.t0);
            corner(q.x0, q.y0, q.s0, q.t0);
            corner(q.x0, q.y1, q.s0, q.t1);
            corner(q.x1, q.y1, q.s1, q.t1);
        }
        render_triangles(v, t, flavor, {kind, c.image_id});
    };
    for (const auto& c : commands.alpha_glyphs)
        emit(c, GlyphTexture::Kind::AlphaMask);
    for (const auto& c : commands.color_glyphs)
        emit(c, GlyphTexture::Kind::ColorTexture);
}

// Shapes the text at its scale on the screen, brings the positions back to user space, and draws
// the glyphs in runs of one font. At a scale of 2, a 16-unit text is shaped at 32 and a glyph
// found at x = 50 is drawn at 25. An error in a later run leaves the earlier runs recorded.
std::expected<text::TextMetrics, ErrorKind> Canvas::draw_text(float x, float y, std::string_view text,
                                                              const Paint& paint, const text::TextSettings& settings,
                                                              const StrokeSettings& stroke) {
    const float s = text_scale();
    // A scale that snaps to 0 (tiny zoom) draws and measures nothing rather than dividing by zero.
    if (!(s > 0)) return text::TextMetrics{x, y, 0, 0, {}, 0};
    const float inv = 1.0f / s;
    text::TextSettings scaled = settings;
    scaled.font_size *= s;
    scaled.letter_spacing *= s;
    auto metrics = text::textlayout::shape(x * s, y * s, *fonts_, scaled, text, std::nullopt);
    if (!metrics) return metrics;
    const std::vector<std::int16_t> coords = text::normalize_variations(*fonts_, settings, settings.font_variations);
    std::vector<text::ShapedGlyph>& kept = text_scratch_.kept;
    kept.clear();
    // Filtered into a separate list, because the returned metrics still have to hold every shaped
    // glyph.
    for (const text::ShapedGlyph& g : metrics->glyphs)
        if (drawable(g.c)) kept.push_back(g);
    const float size = (settings.font_size * s) / s;
    for (std::size_t i = 0; i < kept.size();) {
        std::size_t j = i;
        // A run ends where the font changes, so a fallback glyph in the middle of a word makes
        // three runs of it.
        while (j < kept.size() && kept[j].font_id == kept[i].font_id)
            ++j;
        const float line_width = stroke.width * text_scale();
        text::Font* font = fonts_->font_mut(kept[i].font_id);
        if (font == nullptr) return std::unexpected(ErrorKind(ErrorKind::Kind::NoFontFound));
        const fonts::Face& face = font->face_ref_with_normalized_coords(coords);
        std::vector<PositionedGlyph>& main = text_scratch_.main;
        std::vector<PositionedGlyph>& bitmaps = text_scratch_.bitmaps;
        main.clear();
        bitmaps.clear();
        for (std::size_t g = i; g < j; ++g) {
            const PositionedGlyph p{kept[g].x * inv, kept[g].y * inv, kept[g].glyph_id};
            // Glyphs that exist but have no outline are drawn as bitmaps. A null glyph goes with
            // the outlines, where both routes skip it.
            const text::Glyph* glyph = font->glyph(face, p.glyph_id, coords);
            (glyph != nullptr && !glyph->path ? bitmaps : main).push_back(p);
        }
        // The limit applies to the size in user units, before the canvas transform enlarges
        // anything.
        if (size > 92.0f) {
            render_direct(*font, face, main, paint, paint.shape_anti_alias, size, coords);
            if (!bitmaps.empty()) {
                // Large bitmaps go into an atlas that lives until the next flush, so they do not
                // fill up the lasting one. It is made on first use.
                if (!frame_glyph_atlas_) frame_glyph_atlas_ = std::make_shared<text::GlyphAtlas>();
                auto commands = frame_glyph_atlas_->render_atlas(*this, kept[i].font_id, *font, face, bitmaps, size,
                                                                 line_width, coords);
                if (!commands) return std::unexpected(commands.error());
                draw_glyph_commands(*commands, paint);
            }
        } else {
            auto commands = glyph_atlas_->render_atlas(*this, kept[i].font_id, *font, face, main, size, line_width, coords);
            if (!commands) return std::unexpected(commands.error());
            if (!bitmaps.empty()) {
                auto more = glyph_atlas_->render_atlas(*this, kept[i].font_id, *font, face, bitmaps, size, line_width, coords);
                if (!more) return std::unexpected(more.error());
                // Joined before drawing, so that all masks of the run come before all its colour
                // glyphs.
                commands->alpha_glyphs.insert(commands->alpha_glyphs.end(), more->alpha_glyphs.begin(), more->alpha_glyphs.end());
                commands->color_glyphs.insert(commands->color_glyphs.end(), more->color_glyphs.begin(), more->color_glyphs.end());
            }
            draw_glyph_commands(*commands, paint);
        }
        i = j;
    }
    // The caller gets the metrics in user space, undrawn glyphs included.
    metrics->x *= inv;
    metrics->y *= inv;
    metrics->width *= inv;
    metrics->height *= inv;
    for (text::ShapedGlyph& g : metrics->glyphs) {
        g.x *= inv;
        g.y *= inv;
        g.width *= inv;
        g.height *= inv;
    }
    return metrics;
}

std::expected<text::TextMetrics, ErrorKind> Canvas::fill_text(float x, float y, std::string_view text,
                                                              const Paint& paint, const text::TextSettings& settings) {
    // No stroke is drawn for filled text: draw_text reads just the width, which becomes part of
    // the glyph keys. Another value here would give every filled glyph a new key.
    return draw_text(x, y, text, paint, settings, StrokeSettings{10, 1, LineCap::Butt, LineCap::Butt, LineJoin::Miter, true});
}

} // namespace vexel_g
