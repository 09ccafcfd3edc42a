// The face overlay: a face set (an ordinary shapes text) whose points are placed relative to the
// rig's empty objects and whose animations serve as expressions, stroked on a 2D canvas over the
// rendered 3D view. The anchoring, blending and resolving are pure functions, so they are tested
// without a GPU; `FaceLayer` owns the canvas and strokes what they produce.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "mesh/loading/loaded.h"
#include "platform/gpu/device.h"
#include "section_format/matrix4.h"
#include "shapes/model/shapes.h"

namespace vexel_g {
class Canvas;
}

namespace character_editor::face_layer {

using P2 = std::array<float, 2>;

struct Expression {
    std::string name;
    float weight = 0; // only weights above 0 act; not clamped
};

// One object's anchor frame in canvas pixels: y_axis points along the object's local -y, so face
// y grows downwards on screen like the canvas's.
struct Frame {
    P2 origin{0, 0};
    P2 x_axis{0, 0};
    P2 y_axis{0, 0};
};

using AnchorMap = std::unordered_map<std::string, Frame>;

struct Resolved {
    float x = 0, y = 0, scale = 0; // pixels, and pixels per face unit
};

// One path ready to stroke: its steps in pixels, the stroke colour (0..1) and width in pixels.
struct StrokedPath {
    struct Move { P2 to; };
    struct Line { P2 to; };
    struct Quad { P2 control, to; };
    struct Cubic { P2 control1, control2, to; };
    struct Close {};
    using Step = std::variant<Move, Line, Quad, Cubic, Close>;
    std::vector<Step> steps;
    std::array<float, 4> color{0, 0, 0, 1};
    float width = 0;
};

// The frames of the empties seen from the camera, with their origins moved to the eyes' depth on
// the head's z axis; none without objects named "Head", "Eye.L" and "Eye.R".
[[nodiscard]] std::optional<AnchorMap> anchor_map(const std::vector<game_mesh::loader::LoadedObject>& objects,
                                                  const matrix4::Matrix4& view_projection, float width,
                                                  float height);

// The face set's point values with each expression above weight 0 blended towards its
// animation's last frame, in list order.
[[nodiscard]] std::vector<game_shapes::Vector> blended_points(const game_shapes::Shapes& shapes,
                                                              const std::vector<Expression>& expressions);

// The pixel and scale of a point named "<anchor>.<suffix>"; none without a dot or an anchor frame.
[[nodiscard]] std::optional<Resolved> resolve_point(std::string_view name, game_shapes::Vector value,
                                                    const AnchorMap& anchors);

// The stroked paths of the face set: paths using an unresolved point, without points or without
// a stroke are left out.
[[nodiscard]] std::vector<StrokedPath> face_paths(const game_shapes::Shapes& shapes,
                                                  const std::vector<Expression>& expressions,
                                                  const AnchorMap& anchors);

class FaceLayer {
  public:
    // A canvas of `width` x `height` on the shared device; when it cannot be made the layer
    // draws nothing ("face-layer: " and the reason go to standard error).
    [[nodiscard]] static FaceLayer create(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                                          std::uint32_t height);
    // A layer without a canvas: it loads face sets and never draws.
    FaceLayer();
    FaceLayer(FaceLayer&&) noexcept;
    FaceLayer& operator=(FaceLayer&&) noexcept;
    ~FaceLayer();

    // Reads the face set without following imports; on failure the layer is unchanged. Every
    // expression restarts at weight 0.
    [[nodiscard]] std::expected<void, std::string> load_shapes(std::string_view text);

    // Strokes the face over the target's existing picture; the caller submits the result after
    // the command buffer that rendered the scene.
    [[nodiscard]] std::vector<gpu::CommandBuffer> draw(const gpu::Texture& target,
                                                       const matrix4::Matrix4& view_projection,
                                                       const std::vector<game_mesh::loader::LoadedObject>& objects);

    // The canvas's new size in pixels (ratio 1); nothing without a canvas.
    void set_size(std::uint32_t width, std::uint32_t height);
    [[nodiscard]] bool has_canvas() const { return canvas_ != nullptr; }
    [[nodiscard]] const std::optional<game_shapes::Shapes>& shapes() const { return shapes_; }

    std::vector<Expression> expressions;

  private:
    std::unique_ptr<vexel_g::Canvas> canvas_;
    std::optional<game_shapes::Shapes> shapes_;
};

} // namespace character_editor::face_layer
