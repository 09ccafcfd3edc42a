// The pixel-art sprite: one size shared by everything, a list of frames, and in each frame a stack of
// layers (bottom first). A layer keeps the pixels as painted plus a list of adjustments applied only
// when it is shown or flattened. Pixels are straight-alpha RGBA in row-major order, top row first.
//
// Layer pixels are shared between copies until one of them is written (`Pixels::edit`), so the undo
// history's whole-sprite snapshots cost only the layers a step changed. Every write also takes a new
// content stamp, which is what the canvas and the thumbnails compare to skip unchanged uploads.
#pragma once

#include "platform/images/images.h"
#include "section_format/simple_color.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dotwright::sprite {

using Color = simple_color::Color;

inline constexpr Color transparent{0, 0, 0, 0};

// A layer's pixel list, shared by copies until written.
class Pixels {
  public:
    Pixels() = default;
    explicit Pixels(std::vector<Color> pixels);

    [[nodiscard]] const std::vector<Color>& get() const;
    // The list for writing: a private copy when it is shared, and a new content stamp.
    [[nodiscard]] std::vector<Color>& edit();

    [[nodiscard]] std::size_t size() const { return get().size(); }
    [[nodiscard]] bool empty() const { return get().empty(); }
    [[nodiscard]] const Color& operator[](std::size_t i) const { return get()[i]; }
    [[nodiscard]] std::uint64_t stamp() const { return stamp_; }
    [[nodiscard]] bool shares_with(const Pixels& other) const { return data_ && data_ == other.data_; }

    friend bool operator==(const Pixels& a, const Pixels& b);

  private:
    std::shared_ptr<std::vector<Color>> data_;
    std::uint64_t stamp_ = 0;
};

enum class AdjustmentKind : std::uint8_t {
    Grayscale = 0,
    Invert = 1,
    Brightness = 2,
    Contrast = 3,
    FlipHorizontal = 4,
    FlipVertical = 5,
    Outline = 6,
};
inline constexpr std::uint8_t last_adjustment_code = 6;

// The kind with what it carries: `amount` for Brightness (offset) and Contrast (percentage, 100 =
// unchanged), `color` for Outline; the other field keeps its default so equality is plain.
struct Adjustment {
    AdjustmentKind kind = AdjustmentKind::Grayscale;
    std::int32_t amount = 0;
    Color color{0, 0, 0, 255};

    [[nodiscard]] static Adjustment plain(AdjustmentKind kind) { return {kind, 0, {0, 0, 0, 255}}; }
    [[nodiscard]] static Adjustment brightness(std::int32_t v) { return {AdjustmentKind::Brightness, v, {0, 0, 0, 255}}; }
    [[nodiscard]] static Adjustment contrast(std::int32_t v) { return {AdjustmentKind::Contrast, v, {0, 0, 0, 255}}; }
    [[nodiscard]] static Adjustment outline(Color c) { return {AdjustmentKind::Outline, 0, c}; }

    [[nodiscard]] bool carries_amount() const {
        return kind == AdjustmentKind::Brightness || kind == AdjustmentKind::Contrast;
    }
    friend bool operator==(const Adjustment&, const Adjustment&) = default;
};

// The text the adjustments list shows for a kind.
[[nodiscard]] std::string_view label(AdjustmentKind kind);

struct AdjustmentEntry {
    Adjustment adjustment;
    bool enabled = true;
    friend bool operator==(const AdjustmentEntry&, const AdjustmentEntry&) = default;
};

struct Layer {
    std::string name;
    bool visible = true;
    std::uint8_t opacity = 255;
    std::vector<AdjustmentEntry> adjustments;
    Pixels pixels;

    // A copy of the pixels with every enabled adjustment applied in list order.
    [[nodiscard]] std::vector<Color> rendered_pixels(std::uint32_t width, std::uint32_t height) const;
    // Whether showing the layer can differ from its stored pixels (an enabled adjustment).
    [[nodiscard]] bool adjusted() const;

    friend bool operator==(const Layer&, const Layer&) = default;
};

struct Frame {
    std::vector<Layer> layers;
    std::size_t active = 0;

    // One visible layer "Layer 1", opacity 255, holding `pixels`.
    [[nodiscard]] static Frame from_pixels(std::vector<Color> pixels);

    void add_layer(std::uint32_t width, std::uint32_t height);
    void duplicate_layer();
    void delete_layer();
    [[nodiscard]] Layer& active_layer_mut();
    [[nodiscard]] std::vector<Color> composite(std::uint32_t width, std::uint32_t height) const;
    // Flattens only the inclusive box x0..x1, y0..y1 of the picture into `out`, the whole frame as
    // flattened before pixels inside the box changed. False, changing nothing, when a shown layer's
    // adjustments move pixels (a flip, an outline): then only the whole flattening is right.
    bool composite_box(std::uint32_t width, std::uint32_t height, std::uint32_t x0, std::uint32_t y0,
                       std::uint32_t x1, std::uint32_t y1, std::vector<Color>& out) const;

    // The pixels of the one layer the frame shows when they are its flattening wherever each pixel
    // of alpha 0 among them is (0, 0, 0, 0) (`transparent_is_clear`): that layer is whole, at full
    // opacity and shown as stored. None otherwise.
    [[nodiscard]] const std::vector<Color>* shown_as_stored(std::uint32_t width, std::uint32_t height) const;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// Whether every pixel of alpha 0 in the inclusive box x0..x1, y0..y1 of a picture `width` pixels
// wide is (0, 0, 0, 0), as flattening leaves it.
[[nodiscard]] bool transparent_is_clear(const std::vector<Color>& pixels, std::uint32_t width, std::uint32_t x0,
                                        std::uint32_t y0, std::uint32_t x1, std::uint32_t y1);

// The reader's errors (no texts of their own). `TooLarge`: the file asks for more pixels than the
// reader will hold.
struct SpriteFormatError {
    enum class Kind : std::uint8_t { TooShort, BadMagic, Truncated, UnknownAdjustment, BadName, TooLarge };
    Kind kind = Kind::TooShort;
    std::uint8_t code = 0; // the kind byte of UnknownAdjustment

    friend bool operator==(const SpriteFormatError&, const SpriteFormatError&) = default;
};

// The reader's caps: pixels of one layer (the decode budget every tool shares, sides included),
// bytes of pixels of the whole sprite, and bytes of the transparent layers it makes for frames stored
// without any. Those cost the file 8 bytes each, so they may stand for no more pixels than the file
// stores, plus `unstored_pixels_per_byte` for each byte of the file.
inline constexpr std::uint64_t max_layer_pixels = images::budget_pixels;
inline constexpr std::uint32_t max_side = images::budget_side;
inline constexpr std::uint64_t unstored_pixels_per_byte = 1024;
inline constexpr std::uint64_t max_sprite_pixel_bytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t max_unstored_pixel_bytes = std::uint64_t{1} << 28;

struct Sprite {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Frame> frames;

    // One frame of width x height transparent pixels.
    [[nodiscard]] static Sprite create(std::uint32_t width, std::uint32_t height);

    // The sprite file (version 2 written, versions 1 and 2 read).
    using Error = SpriteFormatError;
    [[nodiscard]] static std::expected<Sprite, SpriteFormatError>
    load(std::string_view bytes, const std::optional<std::filesystem::path>& path = std::nullopt);
    [[nodiscard]] std::string store() const;
    // Whether store() of both gives the same bytes, without building them (shared pixels compare
    // by identity).
    [[nodiscard]] bool same_stored(const Sprite& other) const;

    friend bool operator==(const Sprite&, const Sprite&) = default;
};

[[nodiscard]] inline std::vector<Color> transparent_pixels(std::uint32_t width, std::uint32_t height) {
    return std::vector<Color>(std::size_t{width} * height, transparent);
}

} // namespace dotwright::sprite

namespace dotwright::filters {

using sprite::Color;

// A one-pixel outline of `color` around everything opaque, decided on the pixels as they were.
void outline(std::vector<Color>& pixels, std::uint32_t width, std::uint32_t height, Color color);
// A quarter turn clockwise of every layer of every frame; width and height are exchanged.
void rotate_90(sprite::Sprite& sprite);

} // namespace dotwright::filters
