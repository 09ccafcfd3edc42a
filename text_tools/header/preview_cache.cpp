/*
 * Turns image files into small textures kept by path string, so asking for the same file again
 * costs two file-status queries instead of a decode. A lookup compares the stored write time and
 * size with the file's, drops a stale slot, makes room, then reads, reduces and uploads the image.
 * A file that yields no image still gets a slot, with texture 0, so it is not decoded again until
 * it changes or its slot is evicted. Erasing a slot frees no GL object, so its texture is released
 * first.
 */
#include "text_tools/header/preview_cache.h"

#include "platform/gui/context.h"
#include "platform/gui/pixel_texture.h"
#include "platform/gui/system.h"
#include "platform/images/images.h"

#include "platform/gui/toolkit_internal.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

namespace header_editor::value {

namespace {

// Previews are drawn 48 points high; a few times that is sharp enough on any screen.
constexpr std::uint32_t max_side = 256;
constexpr images::ReadLimits preview_limits{std::uint64_t{1} << 24, std::uint64_t{64} << 20};

bool gl_current() { return gui::gl_context_current(); }

// Nearest-neighbour reduction so that neither side exceeds max_side.
images::Image reduced(images::Image image) {
    const std::uint32_t longest = std::max(image.width, image.height);
    if (longest <= max_side) return image;
    images::Image out;
    // The product is taken in 64 bits because a large side times 256 can pass 32 bits. The lower
    // bound of 1 keeps thin images: 1000 by 2 becomes 256 by 1, where the division alone would
    // give a height of 0.
    out.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{image.width} * max_side / longest));
    out.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{image.height} * max_side / longest));
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint64_t sy = std::uint64_t{y} * image.height / out.height;
        for (std::uint32_t x = 0; x < out.width; ++x) {
            // Rounding down keeps the source column inside the image: for 1000 columns reduced to
            // 256, the last one, 255, reads column 996.
            const std::uint64_t sx = std::uint64_t{x} * image.width / out.width;
            std::copy_n(&image.rgba[(sy * image.width + sx) * 4], 4, &out.rgba[(std::size_t{y} * out.width + x) * 4]);
        }
    }
    return out;
}

std::uint32_t upload(const images::Image& image) {
    return gui::upload_smooth_texture(image.width, image.height, image.rgba.data());
}

} // namespace

PreviewCache::~PreviewCache() {
    // Without a current context the textures went with it.
    if (!gl_current()) return;
    for (auto& [name, slot] : slots_) drop(slot);
}

PreviewCache& PreviewCache::of(gui::Context& context) {
    // std::any holds copyable values only, so the cache sits behind a shared pointer.
    auto& held = context.memory<std::shared_ptr<PreviewCache>>(ImHashStr("header_editor::value::PreviewCache"));
    if (!held) held = std::make_shared<PreviewCache>();
    return *held;
}

// Needs a current GL context. Zeroing the texture makes a second call on the same slot harmless.
void PreviewCache::drop(Slot& slot) {
    if (slot.preview.texture == 0) return;
    unsigned texture = slot.preview.texture;
    gui::delete_texture(texture);
    slot.preview.texture = 0;
}

// Leaves at least one slot free, so the insertion that follows never takes the map past max_slots.
// The victim is the slot with the lowest clock value, found by a scan of the whole map.
void PreviewCache::evict() {
    while (slots_.size() >= max_slots) {
        auto oldest = std::min_element(slots_.begin(), slots_.end(),
                                       [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        drop(oldest->second);
        slots_.erase(oldest);
    }
}

const Preview* PreviewCache::get(const std::filesystem::path& file) {
    if (!gl_current()) return nullptr;
    std::error_code ec;
    const auto modified = std::filesystem::last_write_time(file, ec);
    if (ec) return nullptr;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return nullptr;
    const std::string key = file.string();
    auto found = slots_.find(key);
    if (found != slots_.end() && (found->second.modified != modified || found->second.size != size)) {
        drop(found->second);
        slots_.erase(found);
        found = slots_.end();
    }
    if (found == slots_.end()) {
        // Room is made before the new slot goes in: its clock value is still 0, so evicting
        // afterwards would pick the newcomer itself.
        evict();
        Slot slot;
        slot.modified = modified;
        slot.size = size;
        if (auto image = images::read_image(file, preview_limits); image && image->width > 0 && image->height > 0) {
            images::Image small = reduced(std::move(*image));
            slot.preview = Preview{upload(small), small.width, small.height};
        }
        found = slots_.emplace(key, std::move(slot)).first;
    }
    // The clock rises on each successful lookup, so no two slots tie for oldest. The returned
    // pointer survives a rehash of the map, but not the eviction or replacement of its slot by a
    // later lookup.
    found->second.used = ++clock_;
    return &found->second.preview;
}

} // namespace header_editor::value
