// Painting a pane from GL textures inside the GUI's paint callback, so that tools show what they
// rendered offscreen without GL code of their own: a one-colour fill of the pane's visible part, and
// a blit that first composes two textures into an image of its own with a fragment shader of the
// tool's (kept while its sources stay the same, since composing can be costly under a software
// driver) and then copies that image into the pane.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace gui {

struct PaintInfo;

// Fills the pane's pixels inside the clip box with `rgba`, putting the clear colour back after.
void paint_solid(const PaintInfo& info, const std::array<std::uint8_t, 4>& rgba);

class ComposedBlit {
  public:
    // `compose_fragment`: a GLSL 4.50 fragment shader that reads `source` at binding 0 and a second
    // texture at binding 2 (whose size the composed image takes) and writes `out_color`.
    explicit ComposedBlit(std::string compose_fragment) : compose_fragment_(std::move(compose_fragment)) {}
    ~ComposedBlit();
    ComposedBlit(const ComposedBlit&) = delete;
    ComposedBlit& operator=(const ComposedBlit&) = delete;
    // `version` names what the two textures hold: the image is composed again only when it changes.
    void paint(const PaintInfo& info, std::uint32_t source_texture, std::uint32_t second_texture, std::uint64_t version);
    // Lets the composed image go while the pane is hidden; the next paint composes it again.
    void release();

  private:
    struct Source {
        std::uint32_t source = 0, second = 0;
        std::uint64_t version = 0;
        bool operator==(const Source&) const = default;
    };
    bool ready();
    void compose(std::uint32_t source_texture, std::uint32_t second_texture);

    std::string compose_fragment_;
    std::uint32_t compose_program_ = 0, copy_program_ = 0;
    std::uint32_t vertex_array_ = 0, sampler_ = 0, framebuffer_ = 0, composed_ = 0;
    std::array<int, 2> composed_size_{};
    Source composed_from_;
    bool failed_ = false;
};

} // namespace gui
