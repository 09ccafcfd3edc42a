/*
 * Flattens stacks of layers into pictures and edits the stacks, with pixel lists that copies share
 * until one is written. To flatten, a frame goes through its layers from the bottom up, applies
 * the enabled adjustments to a copy of the pixels and blends the result over what lies below.
 * Partial flattening and the use of stored pixels as they are give the same picture with less
 * work, and refuse the cases where they could not. Scratch buffers are kept per thread between
 * calls, while one atomic counter supplies content stamps to all threads.
 */
#include "image_tools/dotwright/sprite.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <utility>

namespace dotwright::sprite {

namespace {

// Starts at 1 because 0 is the stamp of a default-constructed Pixels. Atomic, so that two threads
// never draw the same stamp.
std::atomic<std::uint64_t> next_stamp{1};

// Gives Pixels::get something to refer to when it has no list; being static, it outlives the call.
const std::vector<Color>& no_pixels() {
    static const std::vector<Color> empty;
    return empty;
}

std::uint8_t clamp_channel(std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255)); }

template <class F> void each_rgb(std::vector<Color>& pixels, F f) {
    for (Color& c : pixels) {
        c.r = f(c.r);
        c.g = f(c.g);
        c.b = f(c.b);
    }
}

// Works in place, so callers pass a copy of a layer's pixels. The list may be shorter than width *
// height: the flips and the outline check their positions against its size. Alpha is changed only
// by the outline.
void apply(const Adjustment& adj, std::vector<Color>& px, std::uint32_t width, std::uint32_t height) {
    switch (adj.kind) {
    case AdjustmentKind::Grayscale:
        for (Color& c : px) {
            // The weights add up to 256, so the shift divides them out: white stays 255, and pure
            // red gives 77 * 255 >> 8 = 76.
            const auto g = static_cast<std::uint8_t>((77u * c.r + 150u * c.g + 29u * c.b) >> 8);
            c.r = c.g = c.b = g;
        }
        break;
    case AdjustmentKind::Invert:
        each_rgb(px, [](std::uint8_t v) { return static_cast<std::uint8_t>(255 - v); });
        break;
    case AdjustmentKind::Brightness: {
        // 64-bit: a file may carry any 32-bit offset.
        const std::int64_t v = adj.amount;
        each_rgb(px, [v](std::uint8_t c) { return clamp_channel(std::int64_t{c} + v); });
        break;
    }
    case AdjustmentKind::Contrast: {
        const std::int64_t v = adj.amount;
        // Scales the distance from the middle value 128. At 150 a channel of 200 becomes 128 + 72
        // * 150 / 100 = 236; at 0 every channel becomes 128. Multiplying before dividing keeps the
        // fraction that v / 100 would lose.
        each_rgb(px, [v](std::uint8_t c) { return clamp_channel(128 + (std::int64_t{c} - 128) * v / 100); });
        break;
    }
    case AdjustmentKind::FlipHorizontal:
        if (width >= 1) {
            for (std::size_t y = 0; y < height && (y + 1) * width <= px.size(); ++y)
                std::reverse(px.begin() + static_cast<std::ptrdiff_t>(y * width),
                             px.begin() + static_cast<std::ptrdiff_t>((y + 1) * width));
        }
        break;
    case AdjustmentKind::FlipVertical:
        if (width >= 1 && height >= 2) {
            // Each row of the upper half changes places with its mirror, so with 5 rows 0 and 4
            // swap, then 1 and 3, and row 2 stays.
            for (std::size_t y = 0; y < height / 2; ++y) {
                const std::size_t other = height - 1 - y;
                // Skips a pair whose lower row is not wholly in the list. The loop goes on because
                // later pairs lie closer to the middle and may still fit.
                if ((other + 1) * width > px.size()) continue;
                std::swap_ranges(px.begin() + static_cast<std::ptrdiff_t>(y * width),
                                 px.begin() + static_cast<std::ptrdiff_t>((y + 1) * width),
                                 px.begin() + static_cast<std::ptrdiff_t>(other * width));
            }
        }
        break;
    case AdjustmentKind::Outline:
        filters::outline(px, width, height, adj.color);
        break;
    }
}

Layer blank_layer(std::string name, std::vector<Color> pixels) {
    Layer layer;
    layer.name = std::move(name);
    layer.pixels = Pixels(std::move(pixels));
    return layer;
}

} // namespace

// Takes a new stamp even when the content equals an older list, so different stamps do not prove
// different pixels.
Pixels::Pixels(std::vector<Color> pixels)
    : data_(std::make_shared<std::vector<Color>>(std::move(pixels))), stamp_(next_stamp++) {}

const std::vector<Color>& Pixels::get() const { return data_ ? *data_ : no_pixels(); }

// A sole owner writes in place; a shared list is copied first, so the other holders keep theirs.
// Call it again for each round of writes: a reference kept from before would change pixels without
// a new stamp, and could reach copies made since.
std::vector<Color>& Pixels::edit() {
    if (!data_) {
        data_ = std::make_shared<std::vector<Color>>();
    } else if (data_.use_count() > 1) {
        data_ = std::make_shared<std::vector<Color>>(*data_);
    }
    stamp_ = next_stamp++;
    return *data_;
}

// Shared lists are equal without a look at the pixels. Two objects without a list do not count as
// sharing, but their empty contents compare equal. Stamps play no part.
bool operator==(const Pixels& a, const Pixels& b) { return a.shares_with(b) || a.get() == b.get(); }

std::string_view label(AdjustmentKind kind) {
    switch (kind) {
    case AdjustmentKind::Grayscale: return "Grayscale";
    case AdjustmentKind::Invert: return "Invert";
    case AdjustmentKind::Brightness: return "Brightness";
    case AdjustmentKind::Contrast: return "Contrast";
    case AdjustmentKind::FlipHorizontal: return "Flip H";
    case AdjustmentKind::FlipVertical: return "Flip V";
    case AdjustmentKind::Outline: return "Outline";
    }
    return "";
}

// The order of the list matters: a channel of 100 with brightness +100 and then invert gives 55,
// while invert first gives 155 and then 255.
std::vector<Color> Layer::rendered_pixels(std::uint32_t width, std::uint32_t height) const {
    std::vector<Color> out = pixels.get();
    for (const AdjustmentEntry& entry : adjustments)
        if (entry.enabled) apply(entry.adjustment, out, width, height);
    return out;
}

namespace {

// rendered_pixels into a buffer that is kept between calls: flattening runs every time a frame is
// shown, and fresh large buffers cost a page fault per page.
const std::vector<Color>& render_into(const Layer& layer, std::uint32_t width, std::uint32_t height,
                                      std::vector<Color>& scratch) {
    const std::vector<Color>& px = layer.pixels.get();
    // Overwrites the previous content but keeps the capacity. The returned reference is `scratch`
    // itself, so it holds this layer only until the buffer is used again.
    scratch.assign(px.begin(), px.end());
    for (const AdjustmentEntry& entry : layer.adjustments)
        if (entry.enabled) apply(entry.adjustment, scratch, width, height);
    return scratch;
}

} // namespace

bool Layer::adjusted() const {
    return std::any_of(adjustments.begin(), adjustments.end(), [](const AdjustmentEntry& e) { return e.enabled; });
}

Frame Frame::from_pixels(std::vector<Color> pixels) {
    Frame frame;
    frame.layers.push_back(blank_layer("Layer 1", std::move(pixels)));
    return frame;
}

// The new layer goes on top of the stack and becomes the active one; its number is the layer count
// after adding.
void Frame::add_layer(std::uint32_t width, std::uint32_t height) {
    layers.push_back(blank_layer("Layer " + std::to_string(layers.size() + 1), transparent_pixels(width, height)));
    active = layers.size() - 1;
}

void Frame::duplicate_layer() {
    // Also covers a frame without layers, where no index is in range.
    if (active >= layers.size()) return;
    // Copied out before the insertion, which may move the layers. The copy shares the pixel list
    // until one of the two is edited. It goes directly above its source and becomes active.
    Layer copy = layers[active];
    layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(active) + 1, std::move(copy));
    ++active;
}

void Frame::delete_layer() {
    // The last layer is never removed, which also keeps the subtraction below from wrapping.
    if (layers.size() < 2) return;
    if (active < layers.size()) layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(active));
    // The index stays put, so the layer above the deleted one becomes active; deleting the top one
    // of 3 moves it from 2 to 1.
    active = std::min(active, layers.size() - 1);
}

// Repairs the frame before handing out a reference: an empty frame gets a layer without pixels,
// and an index past the end moves to the top layer. The reference is good until the list of layers
// changes.
Layer& Frame::active_layer_mut() {
    if (layers.empty()) layers.push_back(blank_layer("Layer 1", {}));
    active = std::min(active, layers.size() - 1);
    return layers[active];
}

namespace {

// One layer's rendered pixels over the flattened ones below, pixel by pixel.
void blend(const Color* src, Color* dst, std::size_t n, std::uint32_t opacity) {
    for (std::size_t i = 0; i < n; ++i) {
        const Color s = src[i];
        Color& d = dst[i];
        // The layer's opacity scales the pixel's alpha, rounding down: 128 at opacity 128 gives
        // 64. A result of 0 leaves the pixel below untouched, and 255 replaces it without mixing.
        const std::uint32_t a = s.a * opacity / 255;
        if (a == 0) continue;
        if (a == 255) {
            d = {s.r, s.g, s.b, 255};
            continue;
        }
        // What remains of the pixel below once the source has covered its share. Red at alpha 128
        // over opaque blue gives a = 128, b = 127 and t = 255, so the result is (128, 0, 127,
        // 255). Since a is above 0 here, so is t, and the division in `mix` is defined.
        const std::uint32_t b = (255 - a) * d.a / 255;
        const std::uint32_t t = a + b;
        auto mix = [&](std::uint32_t sc, std::uint32_t dc) {
            return static_cast<std::uint8_t>(std::min<std::uint32_t>((sc * a + dc * b) / t, 255));
        };
        d = {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), static_cast<std::uint8_t>(std::min<std::uint32_t>(t, 255))};
    }
}

// `blend` over transparent pixels, where it reduces to the source with its alpha scaled, or
// transparent where that alpha is 0: the bottom layer of every flattening, without the per-pixel
// mixing (an opaque layer becomes a plain select the compiler vectorises).
void blend_over_nothing(const Color* src, Color* dst, std::size_t n, std::uint32_t opacity) {
    // At full opacity alpha needs no scaling, but pixels of alpha 0 still lose their hidden color,
    // as they do in `blend`.
    if (opacity == 255) {
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[i].a == 0 ? transparent : src[i];
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Color s = src[i];
        const auto a = static_cast<std::uint8_t>(s.a * opacity / 255);
        dst[i] = a == 0 ? transparent : Color{s.r, s.g, s.b, a};
    }
}

// Kinds whose result at one pixel depends on other pixels or on its position. composite_box relies
// on this list to refuse them, so a new kind of that sort has to be added here.
bool moves_pixels(AdjustmentKind kind) {
    return kind == AdjustmentKind::FlipHorizontal || kind == AdjustmentKind::FlipVertical ||
           kind == AdjustmentKind::Outline;
}

} // namespace

std::vector<Color> Frame::composite(std::uint32_t width, std::uint32_t height) const {
    std::vector<Color> out = transparent_pixels(width, height);
    // True until the first shown layer has been drawn, whatever its index: hidden layers beneath
    // it do not count.
    bool nothing_below = true;
    for (const Layer& layer : layers) {
        if (!layer.visible || layer.opacity == 0) continue;
        // Without adjustments the stored pixels are the rendered ones: no copy.
        thread_local std::vector<Color> scratch;
        const std::vector<Color>* src = &layer.pixels.get();
        if (layer.adjusted()) src = &render_into(layer, width, height, scratch);
        // A layer with fewer pixels than the picture leaves the rest as it was, and surplus pixels
        // are ignored.
        const std::size_t n = std::min(src->size(), out.size());
        if (nothing_below)
            blend_over_nothing(src->data(), out.data(), n, layer.opacity);
        else
            blend(src->data(), out.data(), n, layer.opacity);
        nothing_below = false;
    }
    return out;
}

bool Frame::composite_box(std::uint32_t width, std::uint32_t height, std::uint32_t x0, std::uint32_t y0,
                          std::uint32_t x1, std::uint32_t y1, std::vector<Color>& out) const {
    const auto shown = [](const Layer& l) { return l.visible && l.opacity != 0; };
    for (const Layer& layer : layers)
        if (shown(layer))
            for (const AdjustmentEntry& e : layer.adjustments)
                if (e.enabled && moves_pixels(e.adjustment.kind)) return false;
    // The box is inclusive, so x1 = width is already outside. All tests come before the first
    // write, which is what leaves `out` unchanged on false.
    if (x0 > x1 || y0 > y1 || x1 >= width || y1 >= height || out.size() != std::size_t{width} * height) return false;
    const std::size_t span = std::size_t{x1} - x0 + 1;
    thread_local std::vector<Color> row;
    for (std::size_t y = y0; y <= y1; ++y) {
        const std::size_t start = y * width + x0;
        Color* dst = out.data() + start;
        // Clears the old result first, since `blend` would otherwise mix the layers into the
        // previous flattening.
        std::fill(dst, dst + span, transparent);
        for (const Layer& layer : layers) {
            if (!shown(layer)) continue;
            const std::vector<Color>& px = layer.pixels.get();
            if (start >= px.size()) continue;
            const std::size_t n = std::min(span, px.size() - start);
            // Adjustments run on this copy, never on the stored pixels, and only on the part of
            // the row that the layer has.
            row.assign(px.begin() + static_cast<std::ptrdiff_t>(start), px.begin() + static_cast<std::ptrdiff_t>(start + n));
            // The adjustments left act on each pixel alone, so a piece of a row takes them as the
            // whole layer does.
            for (const AdjustmentEntry& e : layer.adjustments)
                if (e.enabled) apply(e.adjustment, row, static_cast<std::uint32_t>(n), 1);
            // Used for the bottom layer too: over the cleared pixels it gives the same values as
            // blend_over_nothing.
            blend(row.data(), dst, n, layer.opacity);
        }
    }
    return true;
}

const std::vector<Color>* Frame::shown_as_stored(std::uint32_t width, std::uint32_t height) const {
    const Layer* shown = nullptr;
    for (const Layer& layer : layers) {
        if (!layer.visible || layer.opacity == 0) continue;
        // A second shown layer would need blending, so no single stored list can stand for the
        // frame.
        if (shown) return nullptr;
        shown = &layer;
    }
    if (!shown || shown->opacity != 255 || shown->adjusted() || shown->pixels.size() != std::size_t{width} * height)
        return nullptr;
    // Points into the layer's own list, so it must not be used after that layer is edited or
    // removed.
    return &shown->pixels.get();
}

bool transparent_is_clear(const std::vector<Color>& pixels, std::uint32_t width, std::uint32_t x0, std::uint32_t y0,
                          std::uint32_t x1, std::uint32_t y1) {
    // A reversed box holds no pixels, so there is nothing to contradict the answer.
    if (x0 > x1 || y0 > y1) return true;
    if (x1 >= width || (std::size_t{y1} + 1) * width > pixels.size()) return false;
    // Building the mask from a Color puts the alpha bits where they are in memory, on either byte
    // order.
    constexpr std::uint32_t alpha = std::bit_cast<std::uint32_t>(Color{0, 0, 0, 255});
    for (std::size_t y = y0; y <= y1; ++y) {
        const Color* row = pixels.data() + y * width;
        // No early exit within a row, so the loop stays a plain reduction the compiler vectorises.
        bool clear = true;
        for (std::size_t x = x0; x <= x1; ++x) {
            const auto v = std::bit_cast<std::uint32_t>(row[x]);
            // A pixel passes when its alpha is not 0 or when all four bytes are 0: (9, 0, 0, 0)
            // fails, (9, 0, 0, 1) passes.
            clear &= (v & alpha) != 0 || v == 0;
        }
        if (!clear) return false;
    }
    return true;
}

Sprite Sprite::create(std::uint32_t width, std::uint32_t height) {
    Sprite sprite;
    sprite.width = width;
    sprite.height = height;
    sprite.frames.push_back(Frame::from_pixels(transparent_pixels(width, height)));
    return sprite;
}

} // namespace dotwright::sprite

namespace dotwright::filters {

void outline(std::vector<Color>& pixels, std::uint32_t width, std::uint32_t height, Color color) {
    thread_local std::vector<Color> before;
    // Neighbours are read from this copy. Tested on the list being written, a fresh outline pixel
    // would count as opaque and the outline would spread on across the picture.
    before.assign(pixels.begin(), pixels.end());
    auto alpha = [&](std::size_t x, std::size_t y) -> std::uint8_t {
        const std::size_t i = y * width + x;
        return i < before.size() ? before[i].a : 0;
    };
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t i = y * width + x;
            // Positions only grow from here, so everything left lies past the end of the list as
            // well.
            if (i >= pixels.size()) return;
            if (before[i].a != 0) continue;
            // Only the four direct neighbours count: one opaque pixel in the middle of a 3 x 3
            // picture colors four pixels and leaves the corners. The side tests keep x - 1 and x +
            // 1 from reaching into the neighbouring row.
            const bool edge = (x > 0 && alpha(x - 1, y) != 0) || (x + 1 < width && alpha(x + 1, y) != 0) ||
                              (y > 0 && alpha(x, y - 1) != 0) || (y + 1 < height && alpha(x, y + 1) != 0);
            if (edge) pixels[i] = color;
        }
    }
}

void rotate_90(sprite::Sprite& sprite) {
    const std::size_t w = sprite.width, h = sprite.height;
    for (sprite::Frame& frame : sprite.frames) {
        for (sprite::Layer& layer : frame.layers) {
            const std::vector<Color>& old = layer.pixels.get();
            std::vector<Color> turned;
            turned.reserve(w * h);
            for (std::size_t x = 0; x < w; ++x) {
                // Each old column, read from the bottom up, becomes a new row: a 3 x 2 picture
                // with rows abc and def turns into da, eb, fc. Testing before the decrement lets
                // the unsigned y stop after 0.
                for (std::size_t y = h; y-- > 0;) {
                    const std::size_t i = y * w + x;
                    // Pixels a short layer lacks become transparent, so every layer comes out with
                    // w * h of them.
                    turned.push_back(i < old.size() ? old[i] : sprite::transparent);
                }
            }
            layer.pixels = sprite::Pixels(std::move(turned));
        }
    }
    // Exchanged only after all layers are turned, as they share this one size.
    std::swap(sprite.width, sprite.height);
}

} // namespace dotwright::filters
