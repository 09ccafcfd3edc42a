// Pixel rules of the sprite model: adjustments, flattening, outline, quarter turns, layer commands.
#include "image_tools/dotwright/sprite.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace dotwright::sprite;
namespace filters = dotwright::filters;

// The layer keeps the default visibility and opacity, so it is shown in full unless a test changes
// that. Nothing checks the number of pixels against a size, which is given later to the call that
// renders.
Layer layer_of(std::vector<Color> pixels, std::vector<AdjustmentEntry> adjustments = {}) {
    Layer l;
    l.name = "L";
    l.pixels = Pixels(std::move(pixels));
    l.adjustments = std::move(adjustments);
    return l;
}

AdjustmentEntry on(Adjustment a) { return {a, true}; }

TEST(Sprite, new_sprite_is_one_transparent_layer) {
    const Sprite s = Sprite::create(32, 32);
    ASSERT_EQ(s.frames.size(), 1u);
    ASSERT_EQ(s.frames[0].layers.size(), 1u);
    const Layer& l = s.frames[0].layers[0];
    EXPECT_EQ(l.name, "Layer 1");
    EXPECT_TRUE(l.visible);
    EXPECT_EQ(l.opacity, 255);
    // 32 x 32 makes 1024 pixels, each transparent black.
    EXPECT_EQ(l.pixels.get(), std::vector<Color>(1024, transparent));
}

TEST(Sprite, adjustments_change_channels_as_tabled) {
    struct Case {
        const char* name;
        std::vector<AdjustmentEntry> list;
        Color in, out;
    };
    // Entries apply in list order and leave alpha alone. Grey of pure red is 0.299 x 255, about
    // 76. Contrast scales the distance from 128 by amount / 100: at 200, 10 becomes 128 - 236 =
    // -108 and clamps to 0; at -100, 28 becomes 128 + 100 = 228. 128 itself stays put at any
    // amount.
    const Case cases[] = {
        {"grayscale red", {on(Adjustment::plain(AdjustmentKind::Grayscale))}, {255, 0, 0, 255}, {76, 76, 76, 255}},
        {"grayscale keeps white", {on(Adjustment::plain(AdjustmentKind::Grayscale))}, {255, 255, 255, 17}, {255, 255, 255, 17}},
        {"invert", {on(Adjustment::plain(AdjustmentKind::Invert))}, {10, 20, 30, 40}, {245, 235, 225, 40}},
        {"two inverts cancel",
         {on(Adjustment::plain(AdjustmentKind::Invert)), on(Adjustment::plain(AdjustmentKind::Invert))},
         {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"disabled entry", {{Adjustment::plain(AdjustmentKind::Invert), false}}, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"brightness -255", {on(Adjustment::brightness(-255))}, {200, 100, 7, 99}, {0, 0, 0, 99}},
        {"brightness +40", {on(Adjustment::brightness(40))}, {200, 100, 250, 99}, {240, 140, 255, 99}},
        {"contrast 0", {on(Adjustment::contrast(0))}, {10, 200, 128, 9}, {128, 128, 128, 9}},
        {"contrast 200", {on(Adjustment::contrast(200))}, {10, 200, 128, 9}, {0, 255, 128, 9}},
        {"contrast -100 reflects", {on(Adjustment::contrast(-100))}, {28, 228, 128, 9}, {228, 28, 128, 9}},
        // File values far outside the sliders clamp instead of overflowing.
        {"brightness INT32_MAX", {on(Adjustment::brightness(INT32_MAX))}, {1, 2, 3, 4}, {255, 255, 255, 4}},
        {"brightness INT32_MIN", {on(Adjustment::brightness(INT32_MIN))}, {1, 2, 3, 4}, {0, 0, 0, 4}},
        {"contrast INT32_MAX", {on(Adjustment::contrast(INT32_MAX))}, {0, 255, 128, 4}, {0, 255, 128, 4}},
        {"contrast INT32_MIN", {on(Adjustment::contrast(INT32_MIN))}, {0, 255, 128, 4}, {255, 0, 128, 4}},
    };
    for (const Case& c : cases) {
        const Layer l = layer_of({c.in}, c.list);
        EXPECT_EQ(l.rendered_pixels(1, 1), std::vector<Color>{c.out}) << c.name;
        // Rendering works on a copy. The stored pixels must stay, or an adjustment could not be
        // turned off again.
        EXPECT_EQ(l.pixels.get(), std::vector<Color>{c.in}) << c.name << ": stored pixels changed";
    }
}

TEST(Sprite, flips_move_whole_pixels) {
    const Color a{1, 0, 0, 1}, b{2, 0, 0, 2}, c{3, 0, 0, 3}, d{4, 0, 0, 4}, e{5, 0, 0, 5}, f{6, 0, 0, 6};
    // Each colour differs in red and in alpha, so a flip that moved the channels but not the alpha
    // would show. The vertical flip below has a single row and changes nothing.
    EXPECT_EQ(layer_of({a, b, c}, {on(Adjustment::plain(AdjustmentKind::FlipHorizontal))}).rendered_pixels(3, 1),
              (std::vector<Color>{c, b, a}));
    EXPECT_EQ(layer_of({a, b, c}, {on(Adjustment::plain(AdjustmentKind::FlipVertical))}).rendered_pixels(3, 1),
              (std::vector<Color>{a, b, c}));
    // 2 x 3: rows (a b) (c d) (e f); the middle row stays.
    EXPECT_EQ(layer_of({a, b, c, d, e, f}, {on(Adjustment::plain(AdjustmentKind::FlipVertical))}).rendered_pixels(2, 3),
              (std::vector<Color>{e, f, c, d, a, b}));
}

TEST(Sprite, outline_sets_edge_neighbours_only) {
    const Color o{255, 255, 255, 255}, k{1, 2, 3, 128}, t = transparent;
    std::vector<Color> px{t, t, t, t, o, t, t, t, t};
    // The pixels above, below, left and right of the opaque centre get the colour k; the four
    // corners touch it just diagonally and stay transparent.
    filters::outline(px, 3, 3, k);
    EXPECT_EQ(px, (std::vector<Color>{t, k, t, k, o, k, t, k, t}));
    // Pixels set by the filter make no further outline; opaque pixels are never overwritten.
    std::vector<Color> row{o, t, t, o};
    // Each gap pixel touches an opaque end. The filter has to decide from the pixels as they were
    // before it began, or its own output would spread.
    filters::outline(row, 4, 1, k);
    EXPECT_EQ(row, (std::vector<Color>{o, k, k, o}));
    // A short list is tolerated.
    std::vector<Color> short_list{o};
    // One pixel stands for a 3 x 3 picture here, so the filter must check the list's length as
    // well as the size it is told.
    filters::outline(short_list, 3, 3, k);
    EXPECT_EQ(short_list, std::vector<Color>{o});
}

TEST(Sprite, composite_blends_by_the_rules) {
    const Color under{0, 0, 200, 255};
    struct Case {
        const char* name;
        Color top;
        std::uint8_t opacity;
        bool visible;
        Color want;
    };
    // Divisions drop the remainder: at alpha 128 red is 255 x 128 / 255 = 128 and blue is 200 x
    // 127 / 255 = 99. Opacity scales alpha first, so an opaque pixel at opacity 128 gives the same
    // result as the first case.
    const Case cases[] = {
        {"half alpha over opaque", {255, 0, 0, 128}, 255, true,
         {static_cast<std::uint8_t>(255 * 128 / 255), 0, static_cast<std::uint8_t>(200 * 127 / 255), 255}},
        {"opaque replaces", {9, 8, 7, 255}, 255, true, {9, 8, 7, 255}},
        {"transparent leaves below", {9, 8, 7, 0}, 255, true, under},
        {"opacity 0 contributes nothing", {9, 8, 7, 255}, 0, true, under},
        {"hidden contributes nothing", {9, 8, 7, 255}, 255, false, under},
        {"opacity halves alpha", {255, 0, 0, 255}, 128, true,
         {static_cast<std::uint8_t>(255 * 128 / 255), 0, static_cast<std::uint8_t>(200 * 127 / 255), 255}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh frame with the lower pixel as its bottom layer, and the
        // tested layer goes on top.
        Frame f = Frame::from_pixels({under});
        Layer top = layer_of({c.top});
        top.opacity = c.opacity;
        top.visible = c.visible;
        f.layers.push_back(top);
        EXPECT_EQ(f.composite(1, 1), std::vector<Color>{c.want}) << c.name;
    }
    // Over a transparent result a translucent pixel keeps its own alpha.
    Frame alone = Frame::from_pixels({{100, 50, 0, 60}});
    // Blending with the empty background by the formula for opaque ground would darken the colour,
    // so this case needs its own rule.
    EXPECT_EQ(alone.composite(1, 1), (std::vector<Color>{{100, 50, 0, 60}}));
    // Adjustments apply when flattening.
    Frame adjusted = Frame::from_pixels({{255, 0, 0, 255}});
    adjusted.layers[0].adjustments.push_back(on(Adjustment::plain(AdjustmentKind::Grayscale)));
    EXPECT_EQ(adjusted.composite(1, 1), (std::vector<Color>{{76, 76, 76, 255}}));
}

// The bottom layer drawn is flattened over nothing: its own pixels, alpha scaled by the opacity,
// and transparent where that alpha is 0, whatever colour the pixel keeps.
TEST(Sprite, the_bottom_layer_flattens_to_its_pixels_with_scaled_alpha) {
    const std::vector<Color> px{{9, 8, 7, 255}, {100, 50, 0, 60}, {5, 6, 7, 0}, {1, 2, 3, 1}};
    struct Case {
        std::uint8_t opacity;
        std::vector<Color> want;
    };
    // At opacity 128 the alpha 60 becomes 60 x 128 / 255 = 30. Alpha 1 becomes 0, and with it the
    // whole pixel turns to transparent black. Colours are not scaled.
    const Case cases[] = {
        {255, {{9, 8, 7, 255}, {100, 50, 0, 60}, {0, 0, 0, 0}, {1, 2, 3, 1}}},
        {128, {{9, 8, 7, 128}, {100, 50, 0, 30}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        Frame f;
        // A hidden layer lies below, so the first layer drawn is not the first in the list.
        // Picking it by index 0 would give the wrong result.
        Layer hidden = layer_of({{1, 1, 1, 255}, {1, 1, 1, 255}, {1, 1, 1, 255}, {1, 1, 1, 255}});
        hidden.visible = false;
        f.layers.push_back(hidden);
        f.layers.push_back(layer_of(px));
        f.layers.back().opacity = c.opacity;
        // Printed as a number, since a uint8_t would come out as a character.
        EXPECT_EQ(f.composite(2, 2), c.want) << int(c.opacity);
    }
}

// The one shown layer stands for the flattening only when nothing else changes what it shows.
TEST(Sprite, a_layer_is_shown_as_stored_only_alone_whole_opaque_and_unadjusted) {
    const std::vector<Color> px{{9, 8, 7, 255}, {0, 0, 0, 0}};
    struct Case {
        const char* name;
        void (*make)(Frame&);
        bool stored;
    };
    // The question is which layers are shown, not what they hold: the layer added in "two shown
    // layers" is fully transparent and still rules out the short way. Missing pixels do too, since
    // the caller counts on a full picture.
    const Case cases[] = {
        {"one plain layer", [](Frame&) {}, true},
        {"a hidden layer beside it", [](Frame& f) { f.add_layer(2, 1), f.layers.back().visible = false; }, true},
        {"a layer at opacity 0 beside it", [](Frame& f) { f.add_layer(2, 1), f.layers.back().opacity = 0; }, true},
        {"a disabled adjustment", [](Frame& f) { f.layers[0].adjustments.push_back({Adjustment::plain(AdjustmentKind::Invert), false}); }, true},
        {"two shown layers", [](Frame& f) { f.add_layer(2, 1); }, false},
        {"opacity below full", [](Frame& f) { f.layers[0].opacity = 254; }, false},
        {"an enabled adjustment", [](Frame& f) { f.layers[0].adjustments.push_back(on(Adjustment::plain(AdjustmentKind::FlipHorizontal))); }, false},
        {"pixels short of the size", [](Frame& f) { f.layers[0].pixels.edit().pop_back(); }, false},
        {"nothing shown", [](Frame& f) { f.layers[0].visible = false; }, false},
    };
    for (const Case& c : cases) {
        Frame f = Frame::from_pixels(px);
        c.make(f);
        // Points at the layer's own pixels inside f, or is null when the frame has to be
        // flattened. It must not outlive f or a change to its layers.
        const std::vector<Color>* stored = f.shown_as_stored(2, 1);
        EXPECT_EQ(stored != nullptr, c.stored) << c.name;
        if (stored) {
            // The short way is right just when it gives what flattening gives. The second pixel is
            // transparent black, so no colour hidden under alpha 0 gets in the way here.
            EXPECT_EQ(*stored, f.composite(2, 1)) << c.name;
        }
    }
}

TEST(Sprite, transparent_is_clear_looks_only_inside_the_box) {
    // 3 x 2: one colour kept under alpha 0 at (2, 1).
    const std::vector<Color> px{{1, 2, 3, 255}, {0, 0, 0, 0}, {4, 5, 6, 7}, {0, 0, 0, 0}, {8, 8, 8, 8}, {0, 0, 9, 0}};
    // The numbers after the width are the box's left, top, right and bottom, ends included. This
    // one is the top row, and the next is columns 0 and 1 of both rows; neither reaches (2, 1).
    EXPECT_TRUE(transparent_is_clear(px, 3, 0, 0, 2, 0));
    EXPECT_TRUE(transparent_is_clear(px, 3, 0, 0, 1, 1));
    EXPECT_FALSE(transparent_is_clear(px, 3, 0, 0, 2, 1));
    EXPECT_FALSE(transparent_is_clear(px, 3, 2, 1, 2, 1));
    // The right end 1 lies before the left end 2, so there is no pixel to object to.
    EXPECT_TRUE(transparent_is_clear(px, 3, 2, 1, 1, 1)); // an empty box
    // Row 2 doesn't exist in a 3 x 2 picture. The answer is false, which sends the caller the
    // slower way instead of reading past the list.
    EXPECT_FALSE(transparent_is_clear(px, 3, 0, 0, 2, 2)); // past the pixels
}

// Flattening a box after painting inside it gives what flattening the whole frame gives, for
// adjustments that act on each pixel alone; flips and outlines move pixels, so they refuse.
TEST(Sprite, a_box_flattens_as_the_whole_frame_does_or_refuses) {
    const std::uint32_t w = 7, h = 5;
    std::vector<Color> under(w * h), over(w * h);
    // The factors keep the changing colours in a byte (34 x 7 = 238 at most). The upper alpha is 0
    // where i is a multiple of 3 or 5 and up to 160 elsewhere, so both clear and blended pixels
    // occur inside and outside the box.
    for (std::size_t i = 0; i < under.size(); ++i) {
        under[i] = {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 3), 90, 255};
        over[i] = {200, static_cast<std::uint8_t>(i * 5), 10, static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 40 * (i % 5))};
    }
    Frame f = Frame::from_pixels(under);
    Layer top = layer_of(over, {on(Adjustment::brightness(-30)), on(Adjustment::contrast(150)),
                                on(Adjustment::plain(AdjustmentKind::Invert)), on(Adjustment::plain(AdjustmentKind::Grayscale))});
    top.opacity = 180;
    f.layers.push_back(top);
    // Flattened before the painting, so flat is out of date just inside the box.
    std::vector<Color> flat = f.composite(w, h);
    // Paint inside the box (1..4, 2..3) of both layers, then flatten the box alone.
    for (std::uint32_t y = 2; y <= 3; ++y)
        for (std::uint32_t x = 1; x <= 4; ++x) {
            f.layers[0].pixels.edit()[y * w + x] = {1, 2, 3, 255};
            f.layers[1].pixels.edit()[y * w + x] = {250, 100, 50, static_cast<std::uint8_t>(60 * x)};
        }
    // Writes the box into flat and leaves the rest as it was. The comparison with a full
    // flattening then checks both the new pixels and that nothing outside was touched.
    ASSERT_TRUE(f.composite_box(w, h, 1, 2, 4, 3, flat));
    EXPECT_EQ(flat, f.composite(w, h));
    for (AdjustmentKind moving : {AdjustmentKind::FlipHorizontal, AdjustmentKind::FlipVertical, AdjustmentKind::Outline}) {
        // These adjustments let a pixel depend on others that may lie outside the box. The refusal
        // has to come before anything is written, which is why kept must still equal flat.
        Frame g = f;
        g.layers[1].adjustments.push_back(on(Adjustment::plain(moving)));
        std::vector<Color> kept = flat;
        EXPECT_FALSE(g.composite_box(w, h, 1, 2, 4, 3, kept));
        EXPECT_EQ(kept, flat);
    }
}

TEST(Sprite, quarter_turns) {
    const Color a{1, 0, 0, 255}, b{2, 0, 0, 255}, c{3, 0, 0, 255}, d{4, 0, 0, 255}, e{5, 0, 0, 255}, f{6, 0, 0, 255};
    Sprite s;
    s.width = 2;
    s.height = 1;
    s.frames.push_back(Frame::from_pixels({a, b}));
    // The left pixel of the row comes out on top: (a b) turns into a above b, and width and height
    // swap.
    filters::rotate_90(s);
    EXPECT_EQ(s.width, 1u);
    EXPECT_EQ(s.height, 2u);
    EXPECT_EQ(s.frames[0].layers[0].pixels.get(), (std::vector<Color>{a, b}));
    // 3 x 2: (a b c) (d e f) turns clockwise into (d a) (e b) (f c).
    Sprite t;
    t.width = 3;
    t.height = 2;
    t.frames.push_back(Frame::from_pixels({a, b, c, d, e, f}));
    t.frames[0].layers[0].adjustments.push_back(on(Adjustment::plain(AdjustmentKind::Invert)));
    const Sprite original = t;
    // The new row r is the old column r read from bottom to top, so the first row is d, a. The
    // adjustments are carried along and not worked into the pixels.
    filters::rotate_90(t);
    EXPECT_EQ(t.frames[0].layers[0].pixels.get(), (std::vector<Color>{d, a, e, b, f, c}));
    EXPECT_EQ(t.frames[0].layers[0].adjustments, original.frames[0].layers[0].adjustments);
    // Four quarter turns come back to the start, with size, pixels and adjustments compared
    // together.
    for (int i = 0; i < 3; ++i) filters::rotate_90(t);
    EXPECT_EQ(t, original);
    // A zero dimension leaves empty lists.
    Sprite empty;
    empty.width = 0;
    empty.height = 3;
    empty.frames.push_back(Frame::from_pixels({}));
    // The sides still swap, so 0 x 3 becomes 3 x 0, and no pixel is looked up.
    filters::rotate_90(empty);
    EXPECT_EQ(empty.width, 3u);
    EXPECT_TRUE(empty.frames[0].layers[0].pixels.empty());
}

TEST(Sprite, layer_commands_keep_names_and_active_index) {
    Frame f = Frame::from_pixels(transparent_pixels(2, 2));
    f.add_layer(2, 2);
    EXPECT_EQ(f.layers[1].name, "Layer 2");
    EXPECT_EQ(f.active, 1u);
    f.add_layer(2, 2);
    f.active = 1;
    f.delete_layer(); // Layer 2 goes; Layer 3 above it becomes active
    EXPECT_EQ(f.active, 1u);
    EXPECT_EQ(f.layers[1].name, "Layer 3");
    f.add_layer(2, 2);
    // A new name comes from the layer count, not from the highest number in use. After the delete
    // there are two layers, so the third is called "Layer 3" although one of that name is there.
    // Names can't serve as keys.
    EXPECT_EQ(f.layers[2].name, "Layer 3"); // names are not renumbered
    f.active = 2;
    // The index 2 would now be past the end, so it moves down by one.
    f.delete_layer(); // the top one: the new top becomes active
    EXPECT_EQ(f.active, 1u);
    f.active = 0;
    f.delete_layer();
    EXPECT_EQ(f.active, 0u);
    EXPECT_EQ(f.layers.size(), 1u);
    // A frame keeps at least one layer, so code that takes the active one needs no empty case.
    f.delete_layer(); // never the last layer
    EXPECT_EQ(f.layers.size(), 1u);

    f.layers[0].pixels.edit()[0] = {1, 2, 3, 4};
    // The copy goes directly above its source and becomes the active layer. It is equal in full,
    // name included.
    f.duplicate_layer();
    ASSERT_EQ(f.layers.size(), 2u);
    EXPECT_EQ(f.active, 1u);
    EXPECT_EQ(f.layers[1], f.layers[0]);
    // The copy is independent once written.
    f.layers[1].pixels.edit()[0] = {9, 9, 9, 9};
    EXPECT_EQ(f.layers[0].pixels[0], (Color{1, 2, 3, 4}));

    Frame empty;
    empty.active = 5;
    // The frame has no layers and an index of 5. Asking for the active layer to write on makes one
    // and sets the index to 0, instead of reaching past the list.
    Layer& made = empty.active_layer_mut();
    EXPECT_EQ(made.name, "Layer 1");
    EXPECT_EQ(empty.active, 0u);
}

TEST(Sprite, copies_share_pixels_until_written) {
    Sprite a = Sprite::create(4, 4);
    Sprite b = a;
    // Copying a sprite copies no pixel data. This is what keeps copies of a whole sprite cheap
    // while little in them changes.
    EXPECT_TRUE(a.frames[0].layers[0].pixels.shares_with(b.frames[0].layers[0].pixels));
    // Taken before the write. The stamp has to change with an edit, so that whoever remembers it
    // can tell without comparing pixels.
    const std::uint64_t before = b.frames[0].layers[0].pixels.stamp();
    // edit() gives b its own copy first, since the list is still shared. Writing in place would
    // change a as well.
    b.frames[0].layers[0].pixels.edit()[3] = {1, 1, 1, 1};
    EXPECT_FALSE(a.frames[0].layers[0].pixels.shares_with(b.frames[0].layers[0].pixels));
    EXPECT_NE(b.frames[0].layers[0].pixels.stamp(), before);
    EXPECT_EQ(a.frames[0].layers[0].pixels[3], transparent);
}

} // namespace
