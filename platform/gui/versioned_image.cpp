/*
 * Remembers which version each texture was shown under in the current frame. A single list in the
 * context's memory holds the pairs: showing an image writes to it, and the lookup reads it.
 * Nothing clears the list when a frame ends. The first write in a new frame empties it, and until
 * then a lookup sees the old frame number and reports no version.
 */
#include "platform/gui/versioned_image.h"

#include <imgui_internal.h>

#include <utility>
#include <vector>

namespace gui {

namespace {

// Kept in the context's memory; entries of an earlier frame no longer count.
struct ShownImages {
    std::uint64_t frame = 0;
    std::vector<std::pair<ImTextureID, std::uint64_t>> versions;
};

ImGuiID shown_images_id() { return ImHashStr("gui::versioned_image shown images"); }

} // namespace

void show_image_version(Context& context, std::uint32_t gl_texture, std::uint64_t version) {
    auto& shown = context.memory<ShownImages>(shown_images_id());
    if (shown.frame != context.frame_number()) {
        shown.frame = context.frame_number();
        shown.versions.clear();
    }
    const auto texture = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gl_texture));
    // A texture shown again in one frame replaces its entry, so version 5 followed by 6 leaves
    // just 6.
    std::erase_if(shown.versions, [&](const auto& entry) { return entry.first == texture; });
    shown.versions.emplace_back(texture, version);
}

void versioned_image(Ui& ui, std::uint32_t gl_texture, const Rect& area, std::uint64_t version, ImVec2 uv0,
                     ImVec2 uv1) {
    show_image_version(ui.context(), gl_texture, version);
    ui.image(gl_texture, area, uv0, uv1);
}

std::optional<std::uint64_t> shown_image_version(Context& context, ImTextureID texture) {
    const ShownImages* shown = context.find_memory<ShownImages>(shown_images_id());
    if (shown == nullptr || shown->frame != context.frame_number()) return std::nullopt;
    for (const auto& [t, v] : shown->versions)
        if (t == texture) return v;
    return std::nullopt;
}

} // namespace gui
