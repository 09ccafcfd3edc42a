// A tool's texture shown under a version that names its pixels, so that a frame showing it again
// unchanged can be skipped like one drawn from the GUI's own atlas (Renderer::repeats_last).
#pragma once

#include "platform/gui/ui.h"

#include <cstdint>
#include <optional>

namespace gui {

// Shows `gl_texture` over `area` as Ui::image does. `version` (new_paint_version) is taken anew
// whenever the texture is drawn into; the same version promises the same pixels.
void versioned_image(Ui& ui, std::uint32_t gl_texture, const Rect& area, std::uint64_t version, ImVec2 uv0 = {0, 0},
                     ImVec2 uv1 = {1, 1});
// Records that `gl_texture`, drawn in this frame by a widget of the toolkit's own (an image button),
// shows the pixels `version` names, as versioned_image does for the image it draws.
void show_image_version(Context& context, std::uint32_t gl_texture, std::uint64_t version);
// The version `texture` was shown under in the context's current (or last ended) frame, if any.
[[nodiscard]] std::optional<std::uint64_t> shown_image_version(Context& context, ImTextureID texture);

} // namespace gui
