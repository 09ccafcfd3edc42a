/*
 * Turns one draw's paint, transform, scissor and stroke numbers into a uniform record, and packs
 * the record into floats at fixed byte offsets. Params::make fills the scissor and stroke part
 * first, then branches on the paint: solid colours and images are handled in place, while
 * gradients go through paint_space, which gives each a local space of its own. The branches meet
 * where that local transform is joined to the draw's and inverted. No state is kept between calls.
 */
#include "canvas2d/renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexel_g::renderer {

namespace {

// Each column is padded to four floats, the way a uniform block aligns a mat3; m[4] and m[5] are
// the translation.
std::array<float, 12> columns(const Transform2D& t) {
    const auto& m = t.m;
    return {m[0], m[1], 0, 0, m[2], m[3], 0, 0, m[4], m[5], 1, 0};
}

// The paint's local transform, its extent, radius, feather, colours and shader, per flavour.
struct PaintSpace {
    Transform2D local{};
    std::array<float, 2> extent{};
    float radius = 0, feather = 0;
    const GradientColors* colors = nullptr;
    Spread spread = Spread::Pad;
    std::array<float, 2> focal{}, focal_radii{};
    ShaderType two_stop = ShaderType::FillGradient, multi_stop = ShaderType::FillImageGradient;
};

PaintSpace paint_space(const PaintFlavor& flavor) {
    PaintSpace s;
    if (const auto* g = std::get_if<paint::LinearGradient>(&flavor)) {
        constexpr float large = 100000.0f;
        float dx = g->end_x - g->start_x, dy = g->end_y - g->start_y;
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len > 0.0001f) {
            dx /= len;
            dy /= len;
        } else {
            dx = 0;
            dy = 1;
        }
        // The gradient becomes one edge of a huge box whose local y axis runs along it. From (0,
        // 0) to (10, 0), the origin lies at x = -100000 and the half height is 100005, so the edge
        // falls at the midpoint x = 5 and the feather of 10 spans start to end.
        s.local = {{dy, -dx, dx, dy, g->start_x - dx * large, g->start_y - dy * large}};
        s.extent = {large, large + len * 0.5f};
        s.feather = std::max(len, 1.0f);
        s.colors = &g->colors;
        s.spread = g->spread;
    } else if (const auto* g = std::get_if<paint::BoxGradient>(&flavor)) {
        s.local = Transform2D::translation(g->x + g->width * 0.5f, g->y + g->height * 0.5f);
        s.extent = {g->width * 0.5f, g->height * 0.5f};
        s.radius = g->radius;
        s.feather = g->feather;
        s.colors = &g->colors;
    } else if (const auto* g = std::get_if<paint::RadialGradient>(&flavor)) {
        // A box whose half size equals its corner radius is a circle. Radii 10 and 30 give a
        // circle of radius 20 with a feather of 20, which reaches from one radius to the other.
        const float r = (g->in_radius + g->out_radius) * 0.5f;
        s.local = Transform2D::translation(g->cx, g->cy);
        s.extent = {r, r};
        s.radius = r;
        s.feather = std::max(g->out_radius - g->in_radius, 1.0f);
        s.colors = &g->colors;
        s.spread = g->spread;
        if (g->focal) {
            s.focal = {(*g->focal)[0] - g->cx, (*g->focal)[1] - g->cy};
            // The floor keeps the outer radius above zero, so a focal gradient never looks like
            // the all-zero pair of one without a focal point.
            s.focal_radii = {g->in_radius, std::max(g->out_radius, 1e-4f)};
        }
    } else if (const auto* g = std::get_if<paint::ConicGradient>(&flavor)) {
        s.local = Transform2D::translation(g->cx, g->cy);
        s.colors = &g->colors;
        s.two_stop = ShaderType::FillGradientConic;
        s.multi_stop = ShaderType::FillImageGradientConic;
    }
    return s;
}

} // namespace

Params Params::make(const ImageStore& images, const Transform2D& transform, const PaintFlavor& flavor,
                    const GlyphTexture& glyph_texture, const Scissor& scissor, float stroke_width,
                    float fringe_width, float stroke_thr) {
    Params p;
    // Without a usable extent the scissor matrix stays zero: every position maps to (0, 0), which
    // is inside the extent of 1, so nothing is clipped. An extent of 0 is still a scissor and
    // takes the other branch.
    if (!scissor.extent || (*scissor.extent)[0] < -0.5f || (*scissor.extent)[1] < -0.5f) {
        p.scissor_ext = {1, 1};
        p.scissor_scale = {1, 1};
    } else {
        const auto& s = scissor.transform.m;
        p.scissor_mat = columns(scissor.transform.inverse());
        p.scissor_ext = *scissor.extent;
        p.scissor_scale = {std::sqrt(s[0] * s[0] + s[2] * s[2]) / fringe_width,
                           std::sqrt(s[1] * s[1] + s[3] * s[3]) / fringe_width};
    }
    p.stroke_mult = (0.5f * stroke_width + 0.5f * fringe_width) / fringe_width;
    p.stroke_thr = stroke_thr;
    p.glyph_texture_type = glyph_texture.tag();

    Transform2D local{};
    if (const auto* c = std::get_if<Color>(&flavor)) {
        p.inner_col = p.outer_col = c->premultiplied();
        p.shader_type = ShaderType::FillColor;
    } else if (const auto* image = std::get_if<paint::ImagePattern>(&flavor)) {
        const ImageStore::Entry* entry = images.get(image->id);
        // An id that is no longer in the store yields a record with its scissor and stroke numbers
        // set, but zero colours and a zero paint matrix.
        if (entry == nullptr) return p;
        const float cs = std::cos(image->angle), sn = std::sin(image->angle);
        local = Transform2D::translation(image->x, image->y).after({{cs, sn, -sn, cs, 0, 0}});
        p.extent = {image->width, image->height};
        p.inner_col = p.outer_col = image->tint.premultiplied();
        p.shader_type = ShaderType::FillImage;
        const ImageInfo& info = entry->info;
        // The order matters: Gray8 gives 2 whatever its flags, and LUMINANCE wins over the
        // premultiplied check. Premultiplied Rgba8 without LUMINANCE stays at 0.
        if (info.format == PixelFormat::Gray8)
            p.tex_type = 2;
        else if ((info.flags & image_flags::LUMINANCE) != 0)
            p.tex_type = 3;
        else if (info.format == PixelFormat::Rgba8 && (info.flags & image_flags::PREMULTIPLIED) == 0)
            p.tex_type = 1;
        if ((info.flags & image_flags::FLIP_Y) != 0) local = local.after({{1, 0, 0, -1, 0, image->height}});
    } else {
        const PaintSpace s = paint_space(flavor);
        local = s.local;
        p.extent = s.extent;
        p.radius = s.radius;
        p.feather = s.feather;
        p.spread = static_cast<float>(s.spread);
        p.focal = s.focal;
        p.focal_radii = s.focal_radii;
        if (const auto* two = std::get_if<TwoStop>(s.colors)) {
            p.inner_col = two->start_color.premultiplied();
            p.outer_col = two->end_color.premultiplied();
            p.shader_type = s.two_stop;
        } else {
            p.shader_type = s.multi_stop;
        }
    }
    // Inverted because shading goes backwards, from a position on the target to the paint's own
    // space; the local transform applies before the draw's.
    p.paint_mat = columns(transform.after(local).inverse());
    return p;
}

Params Params::stencil() {
    Params p;
    p.stroke_thr = -1.0f;
    p.shader_type = ShaderType::Stencil;
    return p;
}

void Params::set_blur(float sigma) {
    // A sigma of 0 or less (or NaN) would make the weights infinite: the blur is then a plain copy.
    if (!(sigma > 0)) {
        image_blur_filter_coeff = {1, 0, 0};
        image_blur_filter_sigma = 0;
        return;
    }
    const double s = sigma;
    // The weight at 0, the first ratio between neighbours, and the factor by which that ratio
    // shrinks each step. Sigma 2 gives 0.1995, 0.8825 and 0.7788, so the next weights are 0.1995 ×
    // 0.8825 = 0.176 and 0.176 × 0.8825 × 0.7788 = 0.121.
    image_blur_filter_coeff = {static_cast<float>(1.0 / (std::sqrt(2.0 * std::numbers::pi) * s)),
                               static_cast<float>(std::exp(-0.5 / (s * s))),
                               static_cast<float>(std::exp(-0.5 / (s * s)) * std::exp(-0.5 / (s * s)))};
    image_blur_filter_sigma = std::min(sigma, 8.0f);
}

// Offsets are in bytes, must be multiples of 4, and have to match the shader's block. The three
// blur coefficients end at 204, where spread fills the fourth slot of their row.
std::array<float, params_block_size / 4> Params::block() const {
    std::array<float, params_block_size / 4> b{};
    auto put = [&](std::size_t offset, std::span<const float> values) {
        std::copy(values.begin(), values.end(), b.begin() + offset / 4);
    };
    put(0, scissor_mat);
    put(48, paint_mat);
    put(96, inner_col);
    put(112, outer_col);
    put(128, scissor_ext);
    put(136, scissor_scale);
    put(144, extent);
    b[152 / 4] = radius;
    b[156 / 4] = feather;
    b[160 / 4] = stroke_mult;
    b[164 / 4] = stroke_thr;
    b[168 / 4] = tex_type;
    b[172 / 4] = static_cast<float>(shader_type);
    b[176 / 4] = static_cast<float>(glyph_texture_type);
    b[180 / 4] = image_blur_filter_sigma;
    put(184, image_blur_filter_direction);
    put(192, image_blur_filter_coeff);
    b[204 / 4] = spread;
    put(208, focal);
    put(216, focal_radii);
    return b;
}

} // namespace vexel_g::renderer
