// What the Viewer shows of the current file: raster frames as canvas images with their delays, or a
// drawing's paths with their paints. Also the decoding that leads there (without the GPU: frames
// come out as RGBA pixels, drawings as canvas paths) and the conversion of SVG paints.
#pragma once

#include "canvas2d/canvas.h"
#include "platform/images/codecs.h"
#include "platform/svg/svg.h"

#include <cmath>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace viewer::editor {

// A frame's pixels are canvas images of `band_rows` rows each, top first (the last may hold fewer):
// a software GL driver fills a new texture whole, so one texture of a huge picture would hold the
// window for a long frame when it is made, and bands are made a few a frame instead.
struct Frame {
    std::vector<vexel_g::ImageId> bands;
    std::uint32_t band_rows = 0;
    float delay = 0; // seconds on screen
};

struct StrokePaint {
    vexel_g::Paint paint;
    vexel_g::StrokeSettings settings;
    std::optional<vexel_g::Path> dashes; // the dashes cut from the path, stroked in its place
};

struct LayerEffects;

// One step of drawing a picture: a shape, or the start or end of a group drawn into a layer of its
// own (opacity, clip path, mask, filter), which its end puts on the picture beneath.
struct SvgElement {
    enum class Kind : std::uint8_t { Shape, BeginLayer, EndLayer };
    Kind kind = Kind::Shape;
    vexel_g::Path path;
    std::optional<vexel_g::Paint> fill;
    std::optional<StrokePaint> stroke;
    bool even_odd = false;
    std::shared_ptr<const LayerEffects> effects; // an EndLayer's
    // The width of the shape's thinnest part, about: twice the area over the outline's length, of
    // the whole and of each contour, the least, none (infinite) for a shape not four times as long
    // as that; or the width of a straight slit or bar, when less. Where it is under two pixels as
    // drawn, the fill is covered by area.
    float thinnest = INFINITY;
};

// `thinnest` of a path.
[[nodiscard]] float thinnest_part(const vexel_g::Path& path);

// What a layer passes through, in this order, before it is put on the picture with its opacity.
struct LayerEffects {
    // A filter's steps in the elements' units, each on what the one before gave.
    struct Step {
        float blur = 0;                       // a standard deviation (the offset alone when 0)
        std::array<float, 2> offset{0, 0};    // a shift
        std::optional<vexel_g::Color> shadow; // a drop shadow of this colour: blurred, shifted, under
    };
    std::vector<Step> filter;
    std::optional<std::vector<SvgElement>> clip; // opaque white shapes: their coverage passes
    std::optional<std::vector<SvgElement>> mask; // its luminance times alpha passes
    float opacity = 1;
};

// The offscreen images that layers draw into, kept from frame to frame while the target's size
// stays; they belong to the canvas they were made on.
class SvgLayers {
  public:
    // An image of the canvas's current target size, not taken since it was last given back.
    [[nodiscard]] std::optional<vexel_g::ImageId> take(vexel_g::Canvas& canvas, std::uint32_t flags);
    void give_back(vexel_g::ImageId id);
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        vexel_g::ImageId id;
        std::uint32_t flags = 0;
        std::array<std::uint32_t, 2> size{};
        bool taken = false;
    };
    std::vector<Entry> entries_;
};

struct Raster {
    std::vector<Frame> frames; // at least one
    std::size_t current = 0;
    float elapsed = 0;
};

struct Svg {
    std::vector<SvgElement> elements;
    std::array<float, 2> size{0, 0};
};

using LoadedContent = std::variant<Raster, Svg>;

// One decoded frame before it becomes a canvas image.
struct DecodedFrame {
    images::Decoded rgba; // Rgba8
    float delay = 0;
};

// A GIF frame's delay: the fraction of milliseconds in seconds, 0.1 when either part is 0.
[[nodiscard]] float frame_delay(std::uint32_t numerator, std::uint32_t denominator);

// The frames of a raster file's bytes: every frame of a GIF (by its first bytes, whatever the name),
// else the first picture of any other format as 8-bit RGBA with delay 0. The error is the text the
// "Failed to load image" line carries.
[[nodiscard]] std::expected<std::vector<DecodedFrame>, std::string> decode_frames(std::span<const std::uint8_t> bytes,
                                                                                  const images::ReadLimits& limits);

// The frames of the raster file at `path`, read whole and decoded as `decode_frames` does; the error
// is the text of the "Failed to load image" line. The viewport runs it on a worker, so it touches
// nothing but the file and its arguments.
[[nodiscard]] std::expected<std::vector<DecodedFrame>, std::string> read_frames(const std::string& path,
                                                                                images::ReadLimits limits);
using FrameReader = std::function<std::expected<std::vector<DecodedFrame>, std::string>(const std::string& path,
                                                                                        images::ReadLimits limits)>;

// Appends the drawable elements of SVG nodes; `opacity` is folded into their paints. A group with
// effects becomes a layer, but one whose only effect is its opacity and whose content is a single
// shape with a fill or a stroke (not both) folds the opacity into that shape's paint instead.
void collect_svg_nodes(const std::vector<svg::Node>& nodes, std::vector<SvgElement>& elements, float opacity);
// Fills and strokes the elements in order on the canvas's current transform, drawn into the current
// target (layers come back to it).
void draw_svg_elements(vexel_g::Canvas& canvas, const std::vector<SvgElement>& elements, SvgLayers& layers);
// The dashes of a path: every contour cut into dash pieces of `pattern` (dash, gap, …; an even
// count of lengths, not all zero) from `offset` into it; none when the pattern would cut more than
// `most_pieces` pieces (the path is then stroked solid).
[[nodiscard]] std::optional<vexel_g::Path> dashed(const vexel_g::Path& path, std::span<const float> pattern,
                                                  float offset, std::size_t most_pieces = 100'000);
// The canvas paint of an SVG paint under the path's transform; none for a pattern.
[[nodiscard]] std::optional<vexel_g::Paint> convert_paint(const svg::Paint& paint, const svg::Transform& transform,
                                                          float opacity);

// A canvas image of RGBA pixels, or the canvas's error text.
[[nodiscard]] std::expected<vexel_g::ImageId, std::string> rgba_to_id(const images::Decoded& pixels,
                                                                      vexel_g::Canvas& canvas);

// Animation: advances `elapsed` and steps through frames whose delays have passed (two or more frames).
void animate(Raster& raster, float dt);

} // namespace viewer::editor
