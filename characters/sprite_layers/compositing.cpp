#include "characters/sprite_layers/compositing.h"

#include <algorithm>
#include <sys/stat.h>

#include "base/files.h"
#include "platform/images/images.h"

namespace mirrel::compositing {

namespace {

std::uint8_t to_byte(float value) {
    return static_cast<std::uint8_t>(std::clamp(value * 255.0f, 0.0f, 255.0f));
}

} // namespace

void blend_over(const std::uint8_t* source, std::uint8_t* destination) {
    const std::uint8_t alpha = source[3];
    if (alpha == 0) return;
    if (alpha == 255) {
        std::copy(source, source + 4, destination);
        return;
    }
    const float sa = static_cast<float>(alpha) / 255.0f;
    const float da = static_cast<float>(destination[3]) / 255.0f;
    // sa + da - sa·da, written so that an opaque layer gives exactly 1.
    const float out_alpha = 1.0f - (1.0f - sa) * (1.0f - da);
    for (int c = 0; c < 3; ++c) {
        const float sc = static_cast<float>(source[c]) / 255.0f;
        const float dc = static_cast<float>(destination[c]) / 255.0f;
        destination[c] = to_byte((sc * sa + dc * da * (1.0f - sa)) / out_alpha);
    }
    destination[3] = to_byte(out_alpha);
}

std::expected<std::optional<RgbaImage>, CompositeError>
composite(const CharacterDefinition& definition, const std::filesystem::path& dir,
          std::span<const std::size_t> choices) {
    std::optional<RgbaImage> canvas;
    for (std::size_t i = 0; i < definition.layers.size(); ++i) {
        const LayerGroup& layer = definition.layers[i];
        if (i >= choices.size() || choices[i] >= layer.variants.size()) continue;
        const std::string& image_path = layer.variants[choices[i]].image;
        if (image_path.empty()) continue;
        const std::filesystem::path path = dir / image_path;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        if (auto format = images::format_for_path(path); !format) return std::unexpected(CompositeError{format.error()});
        // A FIFO or device would block the read, a huge file exhaust memory: both are refused.
        auto bytes = base::read_regular_file(path, image_read_cap);
        if (!bytes) return std::unexpected(CompositeError{bytes.error()});
        auto image = images::decode_image(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        if (!image) return std::unexpected(CompositeError{image.error()});
        if (!canvas) {
            canvas = RgbaImage{image->width, image->height, std::move(image->rgba)};
            continue;
        }
        const std::uint32_t width = std::min(canvas->width, image->width);
        const std::uint32_t height = std::min(canvas->height, image->height);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                blend_over(&image->rgba[(std::size_t{y} * image->width + x) * 4],
                           &canvas->pixels[(std::size_t{y} * canvas->width + x) * 4]);
            }
        }
    }
    return canvas;
}

} // namespace mirrel::compositing
