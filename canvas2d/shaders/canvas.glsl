// The canvas's one shader: vs_main for the output texture, vs_main_texture for canvas images (stored
// flipped in y), and fs_main, which evaluates the paint chosen by shader_type, applies the coverage
// of strips and fringes (or of the distance to an ellipse) and the scissor clip, masks glyphs and runs
// one direction of the blur.

#ifdef QUORLIN_VERTEX
layout(std140, binding = 0) uniform ViewSize {
    vec2 view_size;
    vec2 view_pad;
};
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texcoord;
// The solid colour of a draw whose uniform record leaves it to the vertices (see fs_main).
layout(location = 2) in vec4 color;
layout(location = 0) out vec2 ftcoord;
layout(location = 1) out vec2 fpos;
layout(location = 2) flat out vec4 fcolor;

void vs_main() {
    ftcoord = texcoord;
    fpos = position;
    fcolor = color;
    gl_Position = vec4(2.0 * position.x / view_size.x - 1.0, 1.0 - 2.0 * position.y / view_size.y, 0.0, 1.0);
}

void vs_main_texture() {
    ftcoord = texcoord;
    fpos = position;
    fcolor = color;
    gl_Position = vec4(2.0 * position.x / view_size.x - 1.0, 2.0 * position.y / view_size.y - 1.0, 0.0, 1.0);
}
#endif

#ifdef QUORLIN_FRAGMENT
layout(std140, binding = 16) uniform Params {
    mat3x4 scissor_mat;
    mat3x4 paint_mat;
    vec4 inner_col;
    vec4 outer_col;
    vec2 scissor_ext;
    vec2 scissor_scale;
    vec2 extent;
    float radius;
    float feather;
    float stroke_mult;
    float stroke_thr;
    float tex_type;
    float shader_type;
    float glyph_texture_type;
    float image_blur_filter_sigma;
    vec2 image_blur_filter_direction;
    vec3 image_blur_filter_coeff;
    float spread;
    vec2 focal;
    vec2 focal_radii;
};
layout(binding = 17) uniform sampler2D paint_image;
layout(binding = 19) uniform sampler2D glyph_image;

layout(location = 0) in vec2 ftcoord;
layout(location = 1) in vec2 fpos;
layout(location = 2) flat in vec4 fcolor;
layout(location = 0) out vec4 out_color;

const int SHADER_TYPE_FillGradient = 0;
const int SHADER_TYPE_FillImage = 1;
const int SHADER_TYPE_Stencil = 2;
const int SHADER_TYPE_FillImageGradient = 3;
const int SHADER_TYPE_FilterImage = 4;
const int SHADER_TYPE_FillColor = 5;
const int SHADER_TYPE_TextureCopyUnclipped = 6;
const int SHADER_TYPE_FillColorUnclipped = 7;
const int SHADER_TYPE_FillGradientConic = 8;
const int SHADER_TYPE_FillImageGradientConic = 9;
const float TAU = 6.28318530717958647692;

// Pipeline constants: a pipeline made for one shader type and one glyph texture kind defines them, so
// that the paths it never takes fold away (a software rasteriser runs every branch of a varying `if`
// under a mask). Left undefined (-1), the uniform record decides, as it always may.
#ifndef pipeline_shader_type
#define pipeline_shader_type -1
#endif
#ifndef pipeline_glyph_texture_type
#define pipeline_glyph_texture_type -1
#endif
#ifndef pipeline_coverage
#define pipeline_coverage 0
#endif
const int COVERAGE_CircleRing = 2;
const int COVERAGE_RectFill = 3;

float strokeMask() {
    return min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * stroke_mult) * min(1.0, ftcoord.y);
}

// The coverage of an ellipse drawn on one quad: ftcoord is the point in the space where the ellipse
// is the unit circle, and its derivatives turn the distance there into pixels.
float ellipseMask(vec2 qdx, vec2 qdy) {
    float len = length(ftcoord);
    vec2 n = ftcoord / max(len, 1e-6);
    vec2 g = vec2(dot(n, qdx), dot(n, qdy));
    float d = (len - 1.0) / max(length(g), 1e-12); // pixels outside the edge
    if (pipeline_coverage == COVERAGE_CircleRing) return clamp(stroke_mult - abs(d), 0.0, 1.0);
    return clamp(0.5 - d * stroke_mult, 0.0, 1.0);
}

// The share of the pixel inside a rectangle along the axes drawn on one quad: ftcoord runs over
// [-1, 1] across the rectangle, and its derivatives give the rectangle's half size in pixels. Across
// each axis the pixel's span meets the rectangle's by min(h, t + 1/2) + min(h, 1/2 - t), t being the
// pixel centre's distance from the middle and h the half size; the spans multiply.
float rectMask(vec2 qdx, vec2 qdy) {
    vec2 h = 1.0 / max(vec2(length(vec2(qdx.x, qdy.x)), length(vec2(qdx.y, qdy.y))), vec2(1e-12));
    vec2 t = abs(ftcoord) * h;
    vec2 span = clamp(min(h, t + 0.5) + min(h, 0.5 - t), 0.0, 1.0);
    return span.x * span.y;
}
float scissorMask(vec2 p) {
    vec2 sc = vec2(0.5) - (abs((scissor_mat * vec3(p, 1.0)).xy) - scissor_ext) * scissor_scale;
    return clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
}

float sdroundrect(vec2 pt, vec2 ext, float rad) {
    vec2 d = abs(pt) - (ext - vec2(rad, rad));
    return min(max(d.x, d.y), 0.0) + length(max(d, vec2(0.0))) - rad;
}

vec4 texTypeAdjust(vec4 s) {
    if (tex_type == 1.0) return vec4(s.rgb * s.a, s.a);
    if (tex_type == 2.0) return vec4(s.r);
    if (tex_type == 3.0) return vec4(dot(s.rgb, vec3(0.2125, 0.7154, 0.0721)));
    return s;
}

// Where between its circles a point of a radial gradient with a focal point lies: the largest t
// whose circle, centred at mix(focal, centre, t) with radius mix(r0, r1, t), passes through it.
float focalFraction(vec2 pt) {
    vec2 cd = -focal;
    vec2 pd = pt - focal;
    float dr = focal_radii.y - focal_radii.x;
    float a = dot(cd, cd) - dr * dr;
    float b = dot(pd, cd) + focal_radii.x * dr;
    float c = dot(pd, pd) - focal_radii.x * focal_radii.x;
    if (abs(a) < 1e-6 * max(dot(cd, cd) + dr * dr, 1e-12)) return c / (2.0 * b);
    float s = sqrt(max(b * b - a * c, 0.0));
    float t0 = (b + s) / a, t1 = (b - s) / a;
    float t = max(t0, t1);
    return focal_radii.x + t * dr >= 0.0 ? t : min(t0, t1);
}

// The gradient's place at a point, spread past its ends as the paint says.
float gradientFraction(vec2 pt) {
    float t = focal_radii.y > 0.0 ? focalFraction(pt) : (sdroundrect(pt, extent, radius) + feather * 0.5) / feather;
    if (spread == 1.0) {
        t = mod(t, 2.0);
        return t > 1.0 ? 2.0 - t : t;
    }
    if (spread == 2.0) return fract(t);
    return clamp(t, 0.0, 1.0);
}

float conicAngleFraction(vec2 pt) {
    // The angle of x over y, as the conic gradient is defined.
    return -atan(pt.x, pt.y) / TAU + 0.5;
}

vec4 renderFilteredImage(vec2 p) {
    vec2 d = image_blur_filter_direction;
    vec3 g = image_blur_filter_coeff;
    int n = int(ceil(3.0 * image_blur_filter_sigma));
    vec4 sum = texture(paint_image, p / extent) * g.x;
    float weight = g.x;
    g.xy *= g.yz;
    for (int i = 1; i <= 24; ++i) {
        if (i >= n) break;
        float fi = float(i);
        sum += (texture(paint_image, (p - fi * d) / extent) + texture(paint_image, (p + fi * d) / extent)) * g.x;
        weight += 2.0 * g.x;
        g.xy *= g.yz;
    }
    return texTypeAdjust(sum / weight);
}

void fs_main() {
    int type = pipeline_shader_type >= 0 ? pipeline_shader_type : int(shader_type);
    vec2 p = fpos;
    float coverage = 1.0;
    // Taken in uniform control flow, before any fragment of the quad may be discarded.
    vec2 qdx = dFdx(ftcoord), qdy = dFdy(ftcoord);
    if (type != SHADER_TYPE_TextureCopyUnclipped && type != SHADER_TYPE_FillColorUnclipped &&
        type != SHADER_TYPE_FilterImage) {
        if (pipeline_coverage == COVERAGE_RectFill) {
            coverage = rectMask(qdx, qdy);
            if (coverage <= 0.0) discard;
        } else if (pipeline_coverage != 0) {
            coverage = ellipseMask(qdx, qdy);
            if (coverage <= 0.0) discard;
        } else {
            coverage = strokeMask();
        }
        if (coverage < stroke_thr) discard;
    }
    vec2 pt = (paint_mat * vec3(p, 1.0)).xy;
    vec4 color;
    if (type == SHADER_TYPE_FillGradient) {
        color = mix(inner_col, outer_col, gradientFraction(pt));
    } else if (type == SHADER_TYPE_FillImageGradient) {
        color = texture(paint_image, vec2(gradientFraction(pt), 0.0));
    } else if (type == SHADER_TYPE_FillImage) {
        color = texTypeAdjust(texture(paint_image, pt / extent)) * inner_col;
    } else if (type == SHADER_TYPE_FillColor) {
        // A negative outer alpha (never a colour's) says the vertices carry the colour, so that
        // solid draws of different colours share one record and go out as one draw.
        color = outer_col.a < 0.0 ? fcolor : inner_col;
    } else if (type == SHADER_TYPE_TextureCopyUnclipped) {
        out_color = texTypeAdjust(texture(paint_image, ftcoord)) * inner_col;
        return;
    } else if (type == SHADER_TYPE_Stencil) {
        color = vec4(1.0);
    } else if (type == SHADER_TYPE_FilterImage) {
        out_color = renderFilteredImage(p);
        return;
    } else if (type == SHADER_TYPE_FillColorUnclipped) {
        out_color = inner_col;
        return;
    } else if (type == SHADER_TYPE_FillGradientConic) {
        out_color = mix(inner_col, outer_col, conicAngleFraction(pt));
        return;
    } else if (type == SHADER_TYPE_FillImageGradientConic) {
        out_color = texture(paint_image, vec2(conicAngleFraction(pt), 0.0));
        return;
    } else {
        color = vec4(0.0, 0.0, 1.0, 1.0);
    }
    float clip = scissorMask(p);
    int glyph = pipeline_glyph_texture_type >= 0 ? pipeline_glyph_texture_type : int(glyph_texture_type);
    if (glyph != 0) {
        vec4 mask = texture(glyph_image, ftcoord);
        if (glyph == 1) {
            mask = vec4(mask.r);
        } else {
            color = vec4(1.0);
            mask = vec4(mask.rgb * mask.a, mask.a);
        }
        out_color = color * mask * clip;
    } else if (type == SHADER_TYPE_Stencil) {
        out_color = color;
    } else {
        out_color = color * coverage * clip;
    }
}
#endif
