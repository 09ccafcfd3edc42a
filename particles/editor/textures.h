// Built-in test texture of the Particles tool: a 4 x 4 sprite sheet of coloured discs, whose hue and
// radius grow with the frame number, so a sheet animation shows which frame plays.
#pragma once

#include <cstdint>
#include <vector>

namespace simple_particles_editor::textures {

struct Image {
    std::vector<std::uint8_t> rgba; // rows top to bottom, 4 bytes per pixel
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// 256 x 256: cell n (row-major from the top left) holds a disc of hue n / 15 on a transparent
// background of the same colour.
[[nodiscard]] Image grid_sheet();

} // namespace simple_particles_editor::textures
