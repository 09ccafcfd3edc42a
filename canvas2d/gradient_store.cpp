/*
 * Bakes a gradient's stops into a row of 256 premultiplied texels and keeps an image of it for as
 * long as flushes go on using it. A lookup first claims the gradient from the previous generation,
 * then searches the current one, and bakes and uploads a new row only when both miss. Claiming
 * erases the old entry, so a gradient sits in at most one of the two maps. Ageing frees what was
 * not claimed since the last ageing, so a flush's lookups must come before it.
 */
#include "canvas2d/gradient_store.h"

#include "canvas2d/renderer.h"

#include "base/numbers.h"

#include <algorithm>
#include <cmath>

namespace vexel_g {

namespace {

// The first texel at or past a position, texel i lying at i / 256: a span takes the texels whose
// places it holds. Rounding the ends down instead would give a span narrower than a texel none
// (stops at 0 and 0.0004), and the next span, starting in the same texel, would put its colour
// there: the colour before the gradient's start, where it is padded, would be the second stop's.
std::size_t texel_at(float position) {
    // Position 0.25 gives 64, and 1.0 gives 256, one past the last texel, so a result also serves
    // as the exclusive end of a span.
    return base::saturating_cast<std::size_t>(std::ceil(static_cast<double>(position) * 256.0));
}

void put_texel(std::array<std::uint8_t, 1024>& row, std::size_t i, float r, float g, float b, float a,
               float alpha) {
    const float k = a * alpha * 255.0f;
    const float channels[4] = {r * k, g * k, b * k, a * alpha * 255.0f};
    for (std::size_t c = 0; c < 4; ++c)
        row[i * 4 + c] = base::saturating_cast<std::uint8_t>(static_cast<double>(std::clamp(channels[c], 0.0f, 255.0f)));
}

} // namespace

std::array<std::uint8_t, 1024> linear_gradient_stops(const MultiStopGradient& gradient) {
    std::array<std::uint8_t, 1024> row{};
    const auto& stops = *gradient.stops;
    const float alpha = gradient.alpha;
    // With no stops, a black one at 2 stands in; the cap at 1.0 below makes it fill all 256
    // texels.
    const GradientStop first = stops.empty() ? GradientStop{2.0f, {0, 0, 0, 1}} : stops.front();
    if (first.position > 0) {
        const std::size_t end = std::min<std::size_t>(texel_at(std::min(first.position, 1.0f)), 256);
        for (std::size_t i = 0; i < end; ++i)
            put_texel(row, i, first.color.r, first.color.g, first.color.b, first.color.a, alpha);
    }
    for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
        const GradientStop& s0 = stops[k];
        const GradientStop& s1 = stops[k + 1];
        // A pair that straddles the row's end is not blended: the first stop's colour holds flat
        // up to texel 255.
        if (s0.position < 1.0f && s1.position > 1.0f) {
            for (std::size_t i = std::min<std::size_t>(texel_at(std::max(s0.position, 0.0f)), 256); i < 256; ++i)
                put_texel(row, i, s0.color.r, s0.color.g, s0.color.b, s0.color.a, alpha);
        } else {
            const float start = std::clamp(s0.position, 0.0f, 1.0f);
            const float end = std::clamp(s1.position, 0.0f, 1.0f);
            if (!(start > end)) {
                const std::size_t from = texel_at(start);
                const std::size_t to = std::min<std::size_t>(texel_at(end), 256);
                // Two stops at one position give an empty span, which makes a hard edge.
                if (to > from) {
                    // Stops at 0.25 and 0.75 cover texels 64 to 191: texel 64 is exactly the first
                    // colour, 191 is 127/128 of the way to the second, and 192 is left to the next
                    // pair.
                    const float span = static_cast<float>(to - from);
                    const float a0 = s0.color.a * alpha, a1 = s1.color.a * alpha;
                    for (std::size_t i = from; i < to; ++i) {
                        const float steps = static_cast<float>(i - from);
                        const auto mix = [&](float x, float y) { return x + steps * (y - x) / span; };
                        // The alpha factor is already in both end alphas.
                        put_texel(row, i, mix(s0.color.r, s1.color.r), mix(s0.color.g, s1.color.g),
                                  mix(s0.color.b, s1.color.b), mix(a0, a1), 1.0f);
                    }
                }
            }
        }
        if (s0.position > 1.0f) break;
    }
    return row;
}

std::expected<ImageId, ErrorKind> GradientStore::lookup_or_add(const MultiStopGradient& gradient,
                                                               ImageStore& images, renderer::Renderer& renderer) {
    if (auto it = prev_frame_.find(gradient); it != prev_frame_.end()) {
        const ImageId id = it->second;
        prev_frame_.erase(it);
        this_frame_.emplace(gradient, id);
        return id;
    }
    if (auto it = this_frame_.find(gradient); it != this_frame_.end()) return it->second;
    const ImageInfo info{256, 1, image_flags::REPEAT_Y, PixelFormat::Rgba8};
    auto allocated = renderer.alloc_image(info);
    if (!allocated) return std::unexpected(allocated.error());
    const ImageId id = images.add(info, std::move(*allocated));
    const auto row = linear_gradient_stops(gradient);
    const ImageSource source{ImageSource::Kind::Rgba, row, 256, 256, 1};
    if (auto written = images.update(renderer, id, source, 0, 0); !written) return std::unexpected(written.error());
    this_frame_.emplace(gradient, id);
    return id;
}

void GradientStore::release_old_gradients(ImageStore& images, renderer::Renderer& renderer) {
    // A gradient last looked up in flush 1 moves to this map when that flush ends and is freed at
    // the end of flush 2.
    Map old = std::move(prev_frame_);
    prev_frame_.clear();
    for (auto& [gradient, id] : old) {
        if (auto removed = images.remove(id)) renderer.delete_image(std::move(removed->image));
    }
    prev_frame_ = std::move(this_frame_);
    // A moved-from map has unspecified contents, so it is emptied before the next lookups fill it.
    this_frame_.clear();
}

} // namespace vexel_g
