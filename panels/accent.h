// Accent colours: one colour family per pane (`Hue`) turned into readable accent text, a lightly
// tinted background, a strong fill and the text to put on it, for either theme (`Base`).
//
// The colours are searched, not tabled: saturation and brightness step down until the colour reaches
// a WCAG contrast ratio against the theme's reference background (or its text), so accent text stays
// readable in both themes. The arithmetic is 32-bit float with the fused multiply-adds written out,
// so every result is exact to the 8-bit channel on every build. `apply` and `dress` turn the colours
// into GUI style for one region and for the whole window.
#pragma once

#include "platform/tiles/geometry.h"

#include <cstdint>

struct ImGuiStyle;

namespace gui {
class Ui;
class Context;
} // namespace gui

namespace editor_panels::accent {

using Color = tiles::Color32;

enum class Hue : std::uint8_t { Blue, Violet, Green, Amber, Teal, Neutral };
enum class Base : std::uint8_t { Dark, Light };

[[nodiscard]] Color accent(Hue hue, Base base, float vividness);
[[nodiscard]] Color tinted(Hue hue, Base base, float vividness);
[[nodiscard]] Color filled(Hue hue, Base base, float vividness);
[[nodiscard]] Color on_filled(Hue hue, Base base, float vividness);
[[nodiscard]] float saturation_for(Base base, float hue, float value, float target);

// The pieces the searches are made of, shared with the dock's tab colours.
[[nodiscard]] float relative_luminance(Color c);
[[nodiscard]] float contrast_ratio(Color a, Color b);
// HSV in gamma form (value re-encoded with the sRGB transfer function), alpha opaque.
[[nodiscard]] Color from_hsv(float h, float s, float v);
struct Hsv {
    float h = 0, s = 0, v = 0;
};
[[nodiscard]] Hsv to_hsv(Color c);
[[nodiscard]] Color reference_background(Base base);
// Each 8-bit channel, alpha included, moved `t` of the way from `from` to `to`, rounded.
[[nodiscard]] Color lerp(Color from, Color to, float t);
// Each 8-bit channel, alpha included, multiplied by `factor` and rounded.
[[nodiscard]] Color scaled(Color c, float factor);

// Restyles a region for its pane's family until the scope ends: the region's rectangle is painted
// with the tinted colour beneath what follows, and the widget colours come from the family. The
// style pushed here is popped when the returned scope goes, so keep it alive while the pane draws.
class [[nodiscard]] StyleScope {
  public:
    // The style stacks' depths before the pushes; the scope pops back to them (no further, so a
    // region that already restored them is left alone).
    StyleScope(int colors_before, int vars_before) : colors_(colors_before), vars_(vars_before) {}
    StyleScope(StyleScope&& other) noexcept : colors_(other.colors_), vars_(other.vars_) { other.colors_ = -1; }
    StyleScope(const StyleScope&) = delete;
    StyleScope& operator=(const StyleScope&) = delete;
    StyleScope& operator=(StyleScope&&) = delete;
    ~StyleScope();

  private:
    int colors_, vars_;
};
StyleScope apply(gui::Ui& ui, Hue hue, Base base, float vividness);

// The dressed style of one theme, from the toolkit's stock colours of that theme.
[[nodiscard]] ImGuiStyle dressed_style(Base base, float vividness);
// Installs the dressed styles of both themes in the context; the current theme picks one of them.
void dress(gui::Context& context, float vividness);

} // namespace editor_panels::accent
