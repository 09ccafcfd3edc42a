// The Viewer's image area: the current file decoded once into canvas images or vector elements,
// drawn with a shadow, a frame and a backdrop, turned and mirrored about the box centre, on the 2D
// canvas into an offscreen texture of the view's pixel size, which the GUI then shows over the area.
#pragma once

#include "base/worker.h"
#include "canvas2d/canvas.h"
#include "image_tools/viewer/editor.h"
#include "platform/gpu/gpu.h"
#include "platform/gui/ui.h"

#include <array>
#include <optional>

namespace viewer::viewport {

struct Offscreen {
    std::array<std::uint32_t, 2> size{0, 0};
    gpu::Texture texture;
};

class Viewport {
  public:
    Viewport(vexel_g::Canvas canvas, gpu::Device device, gpu::Queue queue, gpu::TextureFormat format);

    // One frame of the view over `area` (in points): draws into the offscreen and shows it.
    void show(editor::Editor& editor, gui::Ui& ui, const gui::Rect& area);
    // The drawing of one frame into the offscreen at a pixel size (at least 1 × 1).
    void render(editor::Editor& editor, std::uint32_t width, std::uint32_t height);
    // (Re)decodes the current file into the editor's content.
    void load(editor::Editor& editor);
    // Drops the editor's content, deleting its canvas images.
    void drop_content(editor::Editor& editor);

    [[nodiscard]] const std::optional<Offscreen>& offscreen() const { return offscreen_; }
    // Names the offscreen's pixels: it changes whenever the offscreen is drawn into.
    [[nodiscard]] std::uint64_t version() const { return version_; }
    [[nodiscard]] vexel_g::Canvas& canvas() { return canvas_; }

    // The most pixel bytes one frame sends to the GPU while a decoded picture goes up: a whole
    // 8192 × 8192 upload would hold the window for a fifth of a second in a software driver.
    std::size_t upload_bytes_per_frame = std::size_t{16} << 20;

  private:
    // Everything the offscreen's pixels follow from; a frame with the same draws nothing.
    struct Drawn {
        std::array<std::uint32_t, 2> size{0, 0};
        std::uint64_t content = 0;
        std::optional<editor::ShownBox> box;
        std::size_t raster_frame = 0;
        editor::Transform transform;
        std::array<float, 2> pan{0, 0};
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };
    [[nodiscard]] Drawn drawn_of(const editor::Editor& editor, std::uint32_t width, std::uint32_t height) const;

    // Takes the worker's frames once they are there, then makes the next bands of them; the content
    // is set when the last band is up.
    void continue_opening(editor::Editor& editor);
    std::expected<void, std::string> upload_band(editor::Editor& editor);
    void stop_opening(editor::Editor& editor);
    void draw_picture(editor::Editor& editor, const editor::ShownBox& box);
    // The picture's shadow, black frame and ground, `centre` the view's translation.
    void draw_frame(const editor::ShownBox& box, const std::array<float, 2>& centre);

    vexel_g::Canvas canvas_;
    editor::SvgLayers svg_layers_; // images of canvas_
    std::optional<Offscreen> offscreen_;
    gpu::Device device_;
    gpu::Queue queue_;
    gpu::TextureFormat format_;
    std::uint64_t content_ = 0; // counts loads and drops of the editor's content
    std::optional<Drawn> drawn_;
    // A raster file being decoded on a worker; replaced by the next load, so a stale result is
    // dropped with its worker.
    using Decoding = base::Worker<std::expected<std::vector<editor::DecodedFrame>, std::string>>;
    std::optional<Decoding> decoding_;
    // Its decoded frames going up to the GPU: `raster` holds the bands made so far, those of
    // `frames[frame]` down to `row`.
    struct Uploading {
        std::vector<editor::DecodedFrame> frames;
        editor::Raster raster;
        std::size_t frame = 0;
        std::uint32_t row = 0;
    };
    void delete_bands(const editor::Raster& raster);
    std::optional<Uploading> uploading_;
    std::uint64_t version_ = 0;
};

} // namespace viewer::viewport
