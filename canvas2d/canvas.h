// The 2D drawing context every vector view owns. It records immediately: each fill, stroke, clear or
// triangle draw becomes vertices in one list and one `Command` over ranges of it, under a stack of
// drawing states (transform, scissor, composite, alpha). `flush_to_output` hands both lists to the
// renderer and returns the command buffer, which the caller submits before showing the texture.
#pragma once

#include "canvas2d/atlas.h"
#include "canvas2d/gradient_store.h"
#include "canvas2d/image.h"
#include "canvas2d/paint.h"
#include "canvas2d/path.h"
#include "canvas2d/renderer.h"
#include "canvas2d/text.h"

#include <filesystem>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace vexel_g {

struct State {
    Transform2D transform{};
    Scissor scissor{};
    CompositeOperation composite{};
    float alpha = 1.0f;
};

struct StrokeSettings {
    float miter_limit = 10.0f;
    float width = 1.0f;
    LineCap start_cap = LineCap::Butt;
    LineCap end_cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    bool overlap_free = true; // cover every pixel of the stroke once
};

// What one flush takes at most. A fill or stroke that would pass it is refused whole, so that a
// hostile drawing can neither exhaust memory nor ask the GPU for buffers it cannot make.
struct FlushBudget {
    std::size_t points = std::size_t{1} << 22;   // flattened, 128 MiB
    std::size_t vertices = std::size_t{1} << 23; // 128 MiB
    std::size_t commands = std::size_t{1} << 18; // 128 MiB of uniform blocks
};

class Canvas {
  public:
    // Never fails; the result type leaves room for renderers that can.
    [[nodiscard]] static std::expected<Canvas, ErrorKind> create(std::unique_ptr<renderer::Renderer> renderer,
                                                                 FlushBudget budget = {});
    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;
    ~Canvas();

    // The output's pixel size and device pixel ratio; records the switch to the output target.
    void set_size(std::uint32_t width, std::uint32_t height, float pixel_ratio);
    // Size of the current target: the canvas size for the output, an image's own size (0 when gone).
    [[nodiscard]] std::uint32_t width() const;
    [[nodiscard]] std::uint32_t height() const;

    void save();
    void restore(); // the last state is reset instead of popped
    void reset();
    void reset_transform();
    // Each acts on drawn geometry before the transforms set earlier.
    void translate(float tx, float ty);
    void scale(float sx, float sy);
    void rotate(float radians); // clockwise on screen
    void set_transform(const Transform2D& transform) { current().transform = transform; }
    void scissor(float x, float y, float w, float h);
    void set_global_alpha(float alpha) { current().alpha = alpha; }
    void set_composite(CompositeOperation composite) { current().composite = composite; }
    [[nodiscard]] const State& state() const { return states_.back(); }
    [[nodiscard]] const std::vector<State>& states() const { return states_; }

    void fill_path(const Path& path, const Paint& paint);
    void fill_path(const Path& path, const Paint& paint, renderer::FillRule rule);
    void stroke_path(const Path& path, const Paint& paint, const StrokeSettings& settings);
    // In target pixels: neither the transform nor the scissor applies.
    void clear_rect(std::array<float, 2> position, std::array<float, 2> size, Color color);
    void set_render_target(RenderTarget target);
    [[nodiscard]] const RenderTarget& render_target() const { return render_target_; }
    // `target` (an image of the same size) becomes `source` blurred by a Gaussian of this standard
    // deviation in pixels (at most 8); the current target stays.
    void blur_image(ImageId target, ImageId source, float sigma);
    // Glyph quads and other prepared triangles; the caller has applied the global alpha.
    void render_triangles(std::span<const Vertex> vertices, const Transform2D& transform, const PaintFlavor& flavor,
                          GlyphTexture glyph_texture);
    // Renders everything recorded since the last flush into `output`; none when nothing was recorded
    // or the renderer could not take it.
    [[nodiscard]] std::optional<gpu::CommandBuffer> flush_to_output(const gpu::Texture& output);
    // Why the last flush left something out (a refused draw, or the renderer refusing the frame).
    [[nodiscard]] const std::optional<ErrorKind>& flush_error() const { return flush_error_; }

    // Images: a GPU image of the source's size and format with its pixels uploaded.
    [[nodiscard]] std::expected<ImageId, ErrorKind> create_image(const ImageSource& source, std::uint32_t flags);
    void delete_image(ImageId id); // a stale id does nothing
    [[nodiscard]] std::expected<ImageInfo, ErrorKind> image_info(ImageId id) const;
    [[nodiscard]] std::expected<void, ErrorKind> update_image(ImageId id, const ImageSource& source, std::size_t x,
                                                              std::size_t y);

    // Text: fonts from bytes or a file (refused above 128 MiB before reading), measuring and breaking
    // in the canvas's coordinates, the scale snapped to steps of 0.1 up to 7.
    [[nodiscard]] std::expected<text::FontId, ErrorKind> add_font(const std::filesystem::path& path);
    [[nodiscard]] std::expected<text::FontId, ErrorKind> add_font_mem(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::expected<text::TextMetrics, ErrorKind> measure_text(float x, float y, std::string_view text,
                                                                         const text::TextSettings& settings);
    [[nodiscard]] std::vector<text::ByteRange> break_text_vec(float max_width, std::string_view text,
                                                              const text::TextSettings& settings);
    [[nodiscard]] text::TextContextImpl& fonts() { return *fonts_; }
    // Draws text anchored at (x, y) by its alignment and baseline: glyphs up to size 92 from the glyph
    // atlas, larger ones as outline paths. The stroke width only keys the atlas; text is filled.
    [[nodiscard]] std::expected<text::TextMetrics, ErrorKind> draw_text(float x, float y, std::string_view text,
                                                                       const Paint& paint,
                                                                       const text::TextSettings& settings,
                                                                       const StrokeSettings& stroke);
    [[nodiscard]] std::expected<text::TextMetrics, ErrorKind> fill_text(float x, float y, std::string_view text,
                                                                       const Paint& paint,
                                                                       const text::TextSettings& settings);
    void draw_glyph_commands(const text::GlyphDrawCommands& commands, const Paint& paint);
    // At most this many glyphs newly rasterised into the atlas per flush (none: no limit). Each costs
    // a few dozen draws, so a first frame full of new text is spread over the next few: the glyphs
    // past the limit are left out of this flush's texts, and `glyphs_deferred` says so until the
    // flush, so that the caller draws again.
    void set_glyph_budget(std::optional<std::size_t> per_flush) { glyph_budget_ = per_flush; }
    [[nodiscard]] bool glyphs_deferred() const { return glyphs_deferred_; }
    // Gives back the storage of the recorded lists and what the renderer keeps for a flush's size,
    // after a flush was submitted: for a canvas that draws seldom (a view drawn again only when what
    // it shows changes), which would otherwise hold its largest frame's lists between its frames.
    void release_frame_storage();
    [[nodiscard]] const text::GlyphAtlas& glyph_atlas() const { return *glyph_atlas_; }

    [[nodiscard]] float fringe() const { return fringe_; }
    [[nodiscard]] float pixel_ratio() const { return pixel_ratio_; }
    [[nodiscard]] float flatness_tolerance() const { return flatness_tolerance_; }
    // Until the next set_size: a drawing matched against another renderer's curves flattens finer.
    void set_flatness_tolerance(float tolerance) { flatness_tolerance_ = tolerance; }
    [[nodiscard]] float distance_tolerance() const { return distance_tolerance_; }
    [[nodiscard]] const std::vector<renderer::Command>& commands() const { return commands_; }
    [[nodiscard]] const std::vector<Vertex>& vertices() const { return vertices_; }
    [[nodiscard]] const ImageStore& images() const { return images_; }
    [[nodiscard]] const GradientStore& gradients() const { return gradients_; }
    [[nodiscard]] renderer::Renderer& renderer() { return *renderer_; }

  private:
    friend class text::GlyphAtlas;
    void render_direct(text::Font& font, const fonts::Face& face, std::span<const PositionedGlyph> glyphs,
                       const Paint& paint, bool anti_alias, float font_size, std::span<const std::int16_t> coords);
    Canvas(std::unique_ptr<renderer::Renderer> renderer, FlushBudget budget);
    State& current() { return states_.back(); }
    std::array<float, 2> target_size() const;
    bool culled(const PathCache& cache) const;
    std::optional<ImageId> bound_image(const PaintFlavor& flavor);
    void fill_path_internal(const Path& path, PaintFlavor flavor, bool anti_alias, renderer::FillRule rule);
    void stroke_path_internal(const Path& path, PaintFlavor flavor, bool anti_alias, const StrokeSettings& settings);
    // Draws a fill (no stroke width) or a stroke of a lone ellipse as one quad whose pixels the
    // shader covers by their distance to it; false when the path or the draw is not one it serves.
    bool draw_ellipse(const Path& path, const PaintFlavor& flavor, bool anti_alias,
                      std::optional<float> stroke_width);
    // Draws a smoothed fill of a rectangle whose sides lie along the target's axes as one quad whose
    // pixels the shader covers by the share of them inside it; false for any other path or draw.
    bool draw_rect(const Path& path, const PaintFlavor& flavor);
    void render_unclipped_image_blit(const Rect& r, const Transform2D& t, const PaintFlavor& flavor);
    renderer::VertexRange append(std::span<const Vertex> v);
    // Records a fill or stroke, joining it to the command before when that draws the same way.
    void record(renderer::Command cmd);
    // The flattening of `path` when this flush still has room for it; else none, the draw refused.
    PathCache* flattened(const Path& path);
    bool room_for(std::size_t vertices);
    void refuse();

    float text_scale() const;
    // Whether the glyph budget lets one more glyph be rasterised in this flush (and counts it).
    bool spend_glyph();

    std::unique_ptr<renderer::Renderer> renderer_;
    std::shared_ptr<text::TextContextImpl> fonts_ = std::make_shared<text::TextContextImpl>();
    std::shared_ptr<text::GlyphAtlas> glyph_atlas_ = std::make_shared<text::GlyphAtlas>();
    std::shared_ptr<text::GlyphAtlas> frame_glyph_atlas_; // bitmap glyphs of large text, until the flush
    std::vector<State> states_;
    std::vector<renderer::Command> commands_;
    std::vector<Vertex> vertices_;
    std::vector<Vertex> glyph_vertices_; // one text's quads, before they join `vertices_`
    // The glyph lists of the text being drawn, kept so that drawing many short labels allocates nothing.
    struct TextScratch {
        std::vector<text::ShapedGlyph> kept;
        std::vector<PositionedGlyph> main, bitmaps;
    } text_scratch_;
    FlushBudget budget_;
    std::size_t points_ = 0; // flattened for this flush
    std::size_t joined_ = 0; // draws joined to the command before them in this flush
    // The lists go back to a flush's needs when they hold more than this and this many flushes in a
    // row needed a quarter of them.
    static constexpr std::size_t shrink_floor = std::size_t{1} << 20;
    static constexpr int shrink_after = 8;
    int small_flushes_ = 0;
    std::optional<std::size_t> glyph_budget_;
    std::size_t glyphs_rasterised_ = 0; // in this flush
    bool glyphs_deferred_ = false;
    bool refused_ = false;
    std::optional<ErrorKind> flush_error_;
    ImageStore images_;
    GradientStore gradients_;
    RenderTarget render_target_ = RenderTarget::screen();
    std::uint32_t width_ = 0, height_ = 0;
    float fringe_ = 1.0f;
    float pixel_ratio_ = 1.0f;
    float flatness_tolerance_ = 0.25f;
    float distance_tolerance_ = 0.01f;
};

} // namespace vexel_g
