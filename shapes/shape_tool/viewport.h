// The Shape tool's canvas view: the 2D canvas over the shared GPU device with the label font, drawing
// the editor into an offscreen texture of the pane's pixel size, which the GUI then shows over the
// canvas area. The texture is made again only when that size changes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "canvas2d/canvas.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/warm.h"
#include "platform/gui/ui.h"
#include "shapes/shape_tool/editor.h"

namespace shape_editor::viewport {

// The name of the warm job (platform/gpu/warm.h) that draws the view, for the view to wait on.
inline constexpr std::string_view view_warm = "shape view";

struct Offscreen {
    std::array<std::uint32_t, 2> size{0, 0};
    gpu::Texture texture;
};

class Viewport {
  public:
    // None when the canvas or its font cannot be made.
    [[nodiscard]] static std::optional<Viewport> create(gpu::Device device, gpu::Queue queue, gpu::TextureFormat format);

    // Sizes the texture to `rect` (in points), draws the editor into it and shows it there.
    void show(const editor::Editor& editor, gui::Ui& ui, const gui::Rect& rect);
    // One frame at a pixel size (at least 1 × 1); false when the texture cannot be made. A frame
    // that would draw what the texture holds draws nothing.
    bool render(const editor::Editor& editor, std::uint32_t width, std::uint32_t height);

    [[nodiscard]] const std::optional<Offscreen>& offscreen() const { return offscreen_; }
    [[nodiscard]] vexel_g::Canvas& canvas() { return canvas_; }
    [[nodiscard]] vexel_g::text::FontId font() const { return font_; }
    // Names the texture's pixels: taken anew whenever it is drawn into.
    [[nodiscard]] std::uint64_t version() const { return version_; }

  private:
    Viewport(vexel_g::Canvas canvas, vexel_g::text::FontId font, gpu::Device device, gpu::Queue queue,
             gpu::TextureFormat format);

    vexel_g::Canvas canvas_;
    vexel_g::text::FontId font_;
    gpu::Device device_;
    gpu::Queue queue_;
    gpu::TextureFormat format_;
    std::optional<Offscreen> offscreen_;
    std::optional<editor::Editor::DrawKey> drawn_; // what the texture holds
    drawn_paths::DrawnPaths paths_;
    gpu::WarmWait warm_wait_;
    std::uint64_t version_ = 0;
};

// Entries of the canvas's shaping caches: the names of a small view.
inline constexpr std::size_t label_cache_entries = 128;

// The pixel size of a length in points: rounded, at least 1, saturated.
[[nodiscard]] std::uint32_t pixels(float points, float pixels_per_point);

} // namespace shape_editor::viewport
