// Multi-stop gradients as 256 × 1 RGBA rows in canvas images, kept in two generations: a gradient
// drawn in every frame keeps its image, and one not drawn is freed at the second flush after its
// last use.
#pragma once

#include "canvas2d/image.h"
#include "canvas2d/paint.h"

#include <array>
#include <cstdint>
#include <expected>
#include <map>

namespace vexel_g {

namespace renderer {
class Renderer;
}

// The premultiplied texels of a gradient's row, index 0 at position 0.
[[nodiscard]] std::array<std::uint8_t, 256 * 4> linear_gradient_stops(const MultiStopGradient& gradient);

class GradientStore {
  public:
    [[nodiscard]] std::expected<ImageId, ErrorKind> lookup_or_add(const MultiStopGradient& gradient,
                                                                  ImageStore& images, renderer::Renderer& renderer);
    // At the end of every flush: frees the previous generation's images, then ages this one.
    void release_old_gradients(ImageStore& images, renderer::Renderer& renderer);

    [[nodiscard]] std::size_t this_frame_size() const { return this_frame_.size(); }
    [[nodiscard]] std::size_t prev_frame_size() const { return prev_frame_.size(); }

  private:
    using Map = std::map<MultiStopGradient, ImageId, MultiStopLess>;
    Map this_frame_;
    Map prev_frame_;
};

} // namespace vexel_g
