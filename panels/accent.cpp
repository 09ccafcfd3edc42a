/*
 * Computes theme colours, finding accents and fills by stepping saturation or brightness until a
 * contrast ratio is met. Colours enter as 8-bit sRGB, are taken to linear light by to_hsv and
 * relative_luminance, and return through from_hsv; the searches measure that rounded result, so
 * the colour tested is the colour returned. accent and filled get their saturation limit from
 * saturation_for before settling brightness, and on_filled measures the finished fill. No state is
 * kept between calls.
 */
#include "panels/accent.h"

#include <algorithm>
#include <cmath>

namespace editor_panels::accent {

namespace {

// Hues are fractions of a full turn, so 0.6 is 216 degrees. Neutral has no hue, and its callers
// return before asking for one.
constexpr float family_hue(Hue hue) {
    switch (hue) {
    case Hue::Blue: return 0.6f;
    case Hue::Violet: return 0.79f;
    case Hue::Green: return 0.36f;
    case Hue::Amber: return 0.11f;
    case Hue::Teal: return 0.47f;
    case Hue::Neutral: break;
    }
    return 0.0f;
}

// NaN counts as 0, so no cast below ever sees it.
float clamp01(float x) { return x > 0.0f ? std::min(x, 1.0f) : 0.0f; }

float linear_from_u8(std::uint8_t c) {
    // The sRGB curve with its constants multiplied by 255, which saves dividing the channel first.
    // The straight piece ends at 0.04045, or 10.3 of 255, so 10 is its last whole value.
    if (c <= 10) return static_cast<float>(c) / 3294.6f;
    return std::pow((static_cast<float>(c) + 14.025f) / 269.025f, 2.4f);
}

// Adds a half and lets the cast truncate, so 27.6 becomes 28. Capping at 255 first keeps the sum
// at 255.5 or less, which still fits the byte.
std::uint8_t round_u8(float x) { return x > 0.0f ? static_cast<std::uint8_t>(std::min(x, 255.0f) + 0.5f) : 0; }

std::uint8_t u8_from_linear(float l) {
    if (l <= 0.0f) return 0;
    if (l <= 0.0031308f) return round_u8(3294.6f * l);
    if (l <= 1.0f) return round_u8(269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f);
    return 255;
}

float gamma_from_linear(float l) {
    if (l < 0.0f) return -gamma_from_linear(-l);
    if (l <= 0.0031308f) return 12.92f * l;
    return 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

float linear_from_gamma(float g) {
    if (g < 0.0f) return -linear_from_gamma(-g);
    if (g <= 0.04045f) return g / 12.92f;
    return std::pow((g + 0.055f) / 1.055f, 2.4f);
}

// Keeps the sign of its input: -0.25 stays -0.25. That is why the hue code adds 1 and applies it
// again to reach 0.75.
float fract(float x) { return x - std::trunc(x); }

Color with_alpha(Color c, std::uint8_t a) {
    c.a = a;
    return c;
}

// The theme's reference background moved into a warm tone: hue 0.08, the given saturation, value
// shifted by `delta`.
Color warm(Color c, float delta, float saturation) {
    Hsv hsv = to_hsv(c);
    return with_alpha(from_hsv(0.08f, saturation, clamp01(hsv.v + delta)), c.a);
}

} // namespace

float relative_luminance(Color c) {
    const float r = linear_from_u8(c.r), g = linear_from_u8(c.g), b = linear_from_u8(c.b);
    return std::fma(0.2126f, r, std::fma(0.7152f, g, 0.0722f * b));
}

float contrast_ratio(Color a, Color b) {
    const float la = relative_luminance(a), lb = relative_luminance(b);
    const float hi = std::max(la, lb), lo = std::min(la, lb);
    return (hi + 0.05f) / (lo + 0.05f);
}

Hsv to_hsv(Color c) {
    const float r = linear_from_u8(c.r), g = linear_from_u8(c.g), b = linear_from_u8(c.b);
    const float mn = std::min(r, std::min(g, b));
    const float mx = std::max(r, std::max(g, b));
    const float range = mx - mn;
    float h = 0.0f;
    // Greys have no range to divide by, so they take hue 0. With red strongest and blue above
    // green the hue is negative: magenta gives -1/6, which the wrap below turns into 5/6.
    if (mx == mn) h = 0.0f;
    else if (mx == r) h = (g - b) / (6.0f * range);
    else if (mx == g) h = (b - r) / (6.0f * range) + 1.0f / 3.0f;
    else h = (r - g) / (6.0f * range) + 2.0f / 3.0f;
    h = fract(h + 1.0f);
    const float s = mx == 0.0f ? 0.0f : 1.0f - mn / mx;
    return {h, s, gamma_from_linear(mx)};
}

Color from_hsv(float h, float s, float v_gamma) {
    const float v = linear_from_gamma(v_gamma);
    h = fract(fract(h) + 1.0f);
    s = clamp01(s);
    // The position inside one of six hue sectors. Hue 0.6 gives 3.6, so sector 3 with f at 0.6:
    // blue takes the full value, red the lowest and green the falling one.
    const float f = h * 6.0f - std::floor(h * 6.0f);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - f * s);
    const float t = v * (1.0f - (1.0f - f) * s);
    float r = v, g = t, b = p;
    switch (static_cast<int>(std::floor(h * 6.0f)) % 6) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    return {u8_from_linear(r), u8_from_linear(g), u8_from_linear(b), 255};
}

Color reference_background(Base base) {
    return base == Base::Dark ? warm({27, 27, 27, 255}, 0.05f, 0.03f) : warm({248, 248, 248, 255}, -0.02f, 0.03f);
}

Color lerp(Color from, Color to, float t) {
    auto mix = [t](std::uint8_t a, std::uint8_t b) {
        // A `t` outside 0 to 1 overshoots, and round_u8 then holds the channel within 0 to 255.
        return round_u8((1.0f - t) * static_cast<float>(a) + t * static_cast<float>(b));
    };
    return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
}

Color scaled(Color c, float factor) {
    auto mul = [factor](std::uint8_t x) { return round_u8(static_cast<float>(x) * factor); };
    return {mul(c.r), mul(c.g), mul(c.b), mul(c.a)};
}

float saturation_for(Base base, float hue, float value, float target) {
    // Only the dark theme searches. It steps from 0.95 down to 0.225 and returns the first, so
    // strongest, saturation that passes; 0.2 is the fallback.
    if (base == Base::Light) return 0.95f;
    const Color bg = reference_background(Base::Dark);
    for (int i = 0; i < 30; ++i) {
        const float s = std::fma(-0.025f, static_cast<float>(i), 0.95f);
        if (contrast_ratio(from_hsv(hue, s, value), bg) >= target) return s;
    }
    return 0.2f;
}

Color accent(Hue hue, Base base, float vividness) {
    vividness = clamp01(vividness);
    if (hue == Hue::Neutral) return base == Base::Dark ? Color{185, 185, 185, 255} : Color{85, 85, 85, 255};
    const float h = family_hue(hue);
    // Vividness scales the limit by 0.55 to 1. Going below the limit is harmless on the dark
    // background, because less saturation at equal brightness only lightens the colour and raises
    // its contrast.
    const float s = (0.55f + 0.45f * vividness) * saturation_for(base, h, 0.88f, 4.5f);
    if (base == Base::Dark) return from_hsv(h, s, 0.88f);
    const Color bg = reference_background(Base::Light);
    float v = 0.2f;
    // On the pale background darker means more contrast, so brightness falls from 0.62 to 0.22 and
    // the first pass is the brightest readable one.
    for (int i = 0; i <= 20; ++i) {
        const float candidate = std::fma(-0.02f, static_cast<float>(i), 0.62f);
        if (contrast_ratio(from_hsv(h, s, candidate), bg) >= 4.5f) {
            v = candidate;
            break;
        }
    }
    return from_hsv(h, s, v);
}

Color tinted(Hue hue, Base base, float vividness) {
    vividness = clamp01(vividness);
    const Color bg = reference_background(base);
    if (hue == Hue::Neutral) return bg;
    const Hsv hsv = to_hsv(bg);
    const float s = base == Base::Dark ? 0.22f + 0.18f * vividness : 0.06f + 0.05f * vividness;
    // Keeps the background's own brightness and changes just hue and saturation, so the tint stays
    // close to the theme.
    return from_hsv(family_hue(hue), s, hsv.v);
}

Color filled(Hue hue, Base base, float vividness) {
    vividness = clamp01(vividness);
    if (hue == Hue::Neutral) return base == Base::Dark ? Color{180, 180, 180, 255} : Color{115, 115, 115, 255};
    const float h = family_hue(hue);
    const bool dark = base == Base::Dark;
    const Color text = dark ? Color{18, 18, 18, 255} : Color{250, 250, 250, 255};
    const float top = dark ? saturation_for(Base::Dark, h, 0.84f, 3.0f) : 0.95f;
    // The fill moves away from its text: brighter under dark text, from 0.84 up to the 0.98 cap,
    // and darker under light text, from 0.44 down to 0.28. If no step passes, the starting
    // brightness is used.
    const float start = dark ? 0.84f : 0.44f;
    const float step = dark ? 0.02f : -0.02f;
    const float s = (0.6f + 0.4f * vividness) * top;
    for (int i = 0; i <= 8; ++i) {
        const float v = std::clamp(std::fma(step, static_cast<float>(i), start), 0.05f, 0.98f);
        const Color c = from_hsv(h, s, v);
        if (contrast_ratio(c, text) >= 4.5f) return c;
    }
    return from_hsv(h, s, start);
}

Color on_filled(Hue hue, Base base, float vividness) {
    const Color f = filled(hue, base, vividness);
    const Color dark_text{18, 18, 18, 255}, light_text{250, 250, 250, 255};
    // Measures both texts rather than trusting the theme; a tie goes to the dark one.
    return contrast_ratio(f, dark_text) >= contrast_ratio(f, light_text) ? dark_text : light_text;
}

} // namespace editor_panels::accent
