// The contract between the canvas's recording side and its renderer: the `Renderer` interface (image
// operations and `render`), the recorded `Command`s that point into one vertex list per flush, and the
// per-draw uniform record `Params` with its 224-byte GPU block.
#pragma once

#include "canvas2d/color.h"
#include "canvas2d/geometry.h"
#include "canvas2d/image.h"
#include "canvas2d/paint.h"

#include "platform/gpu/gpu.h"

#include <array>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace vexel_g::renderer {

enum class ShaderType : std::uint8_t {
    FillGradient = 0,
    FillImage = 1,
    Stencil = 2,
    FillImageGradient = 3,
    FilterImage = 4,
    FillColor = 5,
    TextureCopyUnclipped = 6,
    FillColorUnclipped = 7,
    FillGradientConic = 8,
    FillImageGradientConic = 9,
};

inline constexpr std::size_t params_block_size = 224;

enum class Coverage : std::uint8_t {
    Strips = 0,
    EllipseFill = 1, // over 1 / stroke_mult of a fringe centred on the edge (sharp when that is tiny)
    CircleRing = 2,  // a stroke of the circle, stroke_mult fringes from its middle to its outer edge
    RectFill = 3,    // the share of each pixel that an axis-aligned rectangle covers
};

struct Params {
    std::array<float, 12> scissor_mat{}; // three columns of four floats
    std::array<float, 12> paint_mat{};
    std::array<float, 4> inner_col{};
    std::array<float, 4> outer_col{};
    std::array<float, 2> scissor_ext{};
    std::array<float, 2> scissor_scale{};
    std::array<float, 2> extent{};
    float radius = 0;
    float feather = 0;
    float stroke_mult = 0;
    float stroke_thr = 0;
    float tex_type = 0;
    ShaderType shader_type = ShaderType::FillGradient;
    std::uint8_t glyph_texture_type = 0;
    float image_blur_filter_sigma = 0;
    std::array<float, 2> image_blur_filter_direction{};
    std::array<float, 3> image_blur_filter_coeff{};
    float spread = 0;                  // Spread as a number
    std::array<float, 2> focal{};      // a radial gradient's focal point, from its centre
    std::array<float, 2> focal_radii{}; // its inner and outer radius; zeros without a focal point
    // How the draw's pixels are covered: by the strips' texture coordinates, or by the distance to
    // an ellipse whose unit circle the texture coordinates give. Chosen by the pipeline, so it is
    // not in the GPU block.
    Coverage coverage = Coverage::Strips;

    // The record of one draw, from its paint, transform, scissor and stroke numbers.
    [[nodiscard]] static Params make(const ImageStore& images, const Transform2D& transform,
                                     const PaintFlavor& flavor, const GlyphTexture& glyph_texture,
                                     const Scissor& scissor, float stroke_width, float fringe_width,
                                     float stroke_thr);
    // The record of the stencil pass of a concave fill: zeros, threshold −1, shader Stencil.
    [[nodiscard]] static Params stencil();
    // Sets sigma (at most 8) and the incremental Gaussian coefficients, computed from the unclamped sigma.
    void set_blur(float sigma);
    // The GPU uniform block, as 56 floats.
    [[nodiscard]] std::array<float, params_block_size / 4> block() const;
    bool operator==(const Params&) const = default;
};

using VertexRange = std::pair<std::size_t, std::size_t>; // first vertex, vertex count

struct Drawable {
    std::optional<VertexRange> fill_verts{};   // triangle list, or strip when fill_strip is set
    std::optional<VertexRange> stroke_verts{}; // triangle strip: the stroke, or a fill's fringe
    bool fill_strip = false;
    // Its own premultiplied solid colour, when the canvas joined it to a command of another colour:
    // it draws with the command's record carrying this colour.
    std::optional<std::array<float, 4>> colour{};
};

// The drawables of one command in order. Nearly every command has a single contour, which is held
// in place, so that recording a draw allocates nothing for it; more go to a list.
class Drawables {
  public:
    void push_back(const Drawable& d) {
        if (size_ == 0) {
            first_ = d;
        } else {
            if (size_ == 1) more_.assign(1, first_);
            more_.push_back(d);
        }
        ++size_;
    }
    [[nodiscard]] const Drawable* begin() const { return size_ > 1 ? more_.data() : &first_; }
    [[nodiscard]] const Drawable* end() const { return begin() + size_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] const Drawable& operator[](std::size_t i) const { return begin()[i]; }

  private:
    Drawable first_{};
    std::vector<Drawable> more_{};
    std::size_t size_ = 0;
};

enum class FillRule : std::uint8_t { EvenOdd = 0, NonZero = 1 };

struct GaussianBlur {
    float sigma = 0;
};
using ImageFilter = std::variant<GaussianBlur>;

namespace command {
struct SetRenderTarget {
    RenderTarget target;
};
struct ClearRect {
    Color color;
};
struct ConvexFill {
    Params params;
};
struct ConcaveFill {
    Params stencil_params;
    Params fill_params;
};
struct Stroke {
    Params params;
};
struct StencilStroke {
    Params params1; // second and third pass
    Params params2; // first pass: only the fully covered core
    // The strips cover no pixel twice, so one pass with params1 draws the same pixels.
    bool covers_once = false;
};
struct Triangles {
    Params params;
};
struct RenderFilteredImage {
    ImageId target_image;
    ImageFilter filter;
};
} // namespace command

using CommandType = std::variant<command::SetRenderTarget, command::ClearRect, command::ConvexFill,
                                 command::ConcaveFill, command::Stroke, command::StencilStroke,
                                 command::Triangles, command::RenderFilteredImage>;

struct Command {
    explicit Command(CommandType type) : cmd_type(std::move(type)) {}
    CommandType cmd_type;
    Drawables drawables{};
    std::optional<VertexRange> triangles_verts{};
    std::optional<ImageId> image{};
    GlyphTexture glyph_texture{};
    FillRule fill_rule = FillRule::NonZero;
    CompositeOperation composite{};
};

class Renderer {
  public:
    virtual ~Renderer() = default;
    [[nodiscard]] virtual std::expected<std::unique_ptr<RendererImage>, ErrorKind>
    alloc_image(const ImageInfo& info) = 0;
    [[nodiscard]] virtual std::expected<void, ErrorKind>
    update_image(RendererImage& image, const ImageSource& source, std::size_t x, std::size_t y) = 0;
    virtual void delete_image(std::unique_ptr<RendererImage> image) = 0;
    // One command buffer for the whole list, or none when it is empty or the GPU refused a buffer. The
    // list stays the canvas's, which keeps its storage for the next flush.
    [[nodiscard]] virtual std::optional<gpu::CommandBuffer> render(const gpu::Texture& output, ImageStore& images,
                                                                   std::span<const Vertex> vertices,
                                                                   std::span<const Command> commands) = 0;
    // Gives back what the renderer keeps from one render to the next for the size of a render (its
    // buffers and lists); the next render makes them again. Called after its command buffer was submitted.
    virtual void release_frame_storage() {}
};

} // namespace vexel_g::renderer
