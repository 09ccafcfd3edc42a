// SVG drawings the test writes, drawn the Viewer's way (parse, convert, canvas on the offscreen GPU)
// and by librsvg into a cairo image of the same size: style sheets, currentColor, contours that end
// on their own closing edge, gradients spread past their ends or with a focal point, and holes and
// gaps thinner than a pixel must give the reference's pixels but for anti-aliased edges.
#include "canvas2d/gpu_renderer.h"
#include "image_tools/viewer/content.h"

#include "platform/gpu/testing/offscreen.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using gpu::testing::offscreen;
using gpu::testing::Rgba;

// Renders small SVG drawings through the Viewer's code and checks the pixels against librsvg's.
// Both paths start from one file on disk and end as a Picture of this side length: librsvg_picture
// goes through a cairo image, viewer_picture records a canvas and reads its GPU target back.
// compare reduces a pair to two numbers, which the table-driven tests hold to limits. Two other
// tests compare with rows and coverage stored here and never call librsvg, and the fringe test
// only counts recorded vertices. Drawings must declare a width of 64, since recorded checks it.
constexpr std::uint32_t size = 64;

// Premultiplied RGBA rows, top first.
using Picture = std::vector<Rgba>;

// Draws the file with librsvg and repacks cairo's pixels into the channel order of Picture. A file
// that does not load gives an empty Picture, which compare scores as the worst possible
// difference, so the failure cannot pass for a match.
Picture librsvg_picture(const fs::path& file) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(file.c_str(), &error);
    EXPECT_NE(handle, nullptr) << (error ? error->message : "");
    if (handle == nullptr) {
        // An error set by the loader belongs to the caller. g_clear_error also accepts a pointer
        // that is still null, so no check is needed here.
        g_clear_error(&error);
        return {};
    }
    // ARGB32 is a premultiplied format, which is what Picture holds, and a new image surface
    // starts fully transparent, so whatever the drawing leaves uncovered reads as 0 in all four
    // channels.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    // librsvg fits the drawing into this rectangle. At 64 x 64 a drawing with a viewBox of 16 gets
    // four pixels to a unit, and one with a viewBox of 64 gets one.
    const RsvgRectangle viewport{0, 0, size, size};
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, nullptr));
    // cairo may hold drawing back. Its pixels can be read directly only after a flush.
    cairo_surface_flush(surface);
    Picture out(size * size);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // cairo chooses the length of a row, which may include padding, so rows are found by the
    // stride and not by size * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
            std::uint32_t argb;
            // cairo stores each pixel as one 32-bit word in the machine's byte order, alpha in the
            // top byte. Copying it out as a word and shifting gives the same channels on any
            // machine: 0x80800000, red at half alpha, becomes {128, 0, 0, 128}. memcpy also avoids
            // reading the byte buffer through a pointer of another type.
            std::memcpy(&argb, data + y * static_cast<std::size_t>(stride) + x * 4, 4);
            out[y * size + x] = {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                 static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
        }
    // The pixel data belongs to the surface, so the copy above has to be complete before these are
    // released.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return out;
}

// The drawing recorded the Viewer's way into a canvas of the test's size, not yet flushed.
vexel_g::Canvas recorded(const std::string& text, viewer::editor::SvgLayers& layers) {
    // Parses the text, flattens the tree into a list of elements and records them in order. The
    // layers belong to the caller: viewer_picture keeps them alive until the canvas has been
    // flushed.
    auto document = svg::parse(text);
    // The message is evaluated only when the check fails, so error() is not asked of a good parse.
    EXPECT_TRUE(document.has_value()) << document.error();
    std::vector<viewer::editor::SvgElement> elements;
    // After a failed parse the list stays empty and the canvas is returned blank, so the test goes
    // on to report a difference instead of stopping here.
    if (document) {
        // Nothing in this function scales a drawing to the canvas, whereas librsvg fits it to its
        // viewport. Another width would make the two pictures differ in size and not in quality.
        EXPECT_EQ(document->width, static_cast<float>(size));
        viewer::editor::collect_svg_nodes(document->root.children, elements, 1.0f);
    }
    // The canvas must use the same device and queue on which viewer_picture makes its target and
    // submits the work.
    auto canvas = *vexel_g::Canvas::create(
        std::make_unique<vexel_g::renderer::GpuRenderer>(offscreen().device, offscreen().queue));
    canvas.set_size(size, size, 1.0f);
    // Starts from transparent black, the same state as the fresh cairo surface, so background
    // pixels compare as equal.
    canvas.clear_rect({0, 0}, {size, size}, {0, 0, 0, 0});
    viewer::editor::draw_svg_elements(canvas, elements, layers);
    return canvas;
}

// Draws the file with the Viewer's own steps: read, record, flush into an offscreen target,
// submit, read back. It reads the file librsvg was given, so neither side sees a different text.
Picture viewer_picture(const fs::path& file) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Declared before the canvas so that it is destroyed after it.
    viewer::editor::SvgLayers layers;
    auto canvas = recorded(text, layers);
    auto target = *gpu::testing::make_target(offscreen().device, size, size);
    // Flushing only yields a command buffer; the target holds the drawing once that buffer has
    // been submitted, so the read-back has to come last.
    auto buffer = canvas.flush_to_output(target);
    // The buffer is tested first, so a failed flush fails the check without being dereferenced.
    EXPECT_TRUE(buffer && offscreen().queue.submit(*buffer));
    const auto pixels = *gpu::testing::read_back(offscreen(), target);
    Picture out(size * size);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x)
            out[y * size + x] = pixels.rgba(x, y);
    return out;
}

// Two measures, because each misses what the other finds. A single pixel wrong by 255 in all four
// channels moves the mean of a 64 x 64 picture by only 0.06, while a slight shift of every colour
// leaves no pixel more than 32 apart.
struct Comparison {
    double mean = 0;      // mean absolute channel difference, 0..255
    double differing = 0; // share of pixels with a channel more than 32 apart
};

// Walks both pictures once, adding up every channel's difference and counting the pixels whose
// worst channel is too far off.
Comparison compare(const Picture& a, const Picture& b) {
    Comparison c;
    // An empty picture comes from a failed load. It gets the worst score even when both are empty,
    // which also keeps the divisions below from dividing by zero.
    if (a.size() != b.size() || a.empty()) return {255, 1};
    std::size_t total = 0, differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int worst = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int d = std::abs(int(a[i][k]) - int(b[i][k]));
            total += static_cast<std::size_t>(d);
            worst = std::max(worst, d);
        }
        // A pixel counts once however many of its channels are off. A difference of exactly 32 is
        // still accepted and 33 is not.
        if (worst > 32) ++differing;
    }
    // The sum runs over four channels for each pixel, so a 64 x 64 picture divides by 16384 here
    // and by 4096 for the share.
    c.mean = static_cast<double>(total) / static_cast<double>(a.size() * 4);
    c.differing = static_cast<double>(differing) / static_cast<double>(a.size());
    return c;
}

// One entry of a table. The name becomes the file name and labels the printed line and the
// failures, so it has to be valid as both.
struct Drawing {
    const char* name;
    const char* text;
    // An entry that leaves this out keeps the default, 122 of the 4096 pixels.
    // expect_close_to_librsvg reads it; the test over the drawings table uses a fixed limit of its
    // own.
    double most_differing = 0.03; // share of pixels allowed more than 32 apart
};

// In style_sheets the first rectangle ends green: any rule beats its fill attribute, and .bg beats
// the plain rect rule. Inline style beats .late on the third, and of the two .late rules the later
// one wins. In current_color the .start stop sets a colour of its own, so its currentColor is that
// red and not the blue inherited from .icon. In closing_edge the last drawn segment already runs
// along the edge that closes the contour, which must add nothing and leave nothing out.
const Drawing drawings[] = {
    {"style_sheets", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 16 16">
  <style type="text/css">
    /* type, class, id and grouped selectors; specificity before place */
    rect { fill: #e53935 }
    .bg, .frame { fill: #43a047 }
    .frame.thin { stroke: #3949ab; stroke-width: 1; fill: none }
    #dot { fill: #fdd835; fill-opacity: 0.5 }
    .late { fill: #000 } .late { fill: #8e24aa }
    @media print { rect { fill: #000 } }
  </style>
  <rect class="bg" width="16" height="16" fill="blue"/>
  <rect x="2" y="2" width="5" height="5"/>
  <rect x="9" y="2" width="5" height="5" class="late" style="fill: #00acc1"/>
  <rect class="frame thin" x="1.5" y="8.5" width="6" height="6"/>
  <circle id="dot" cx="11.5" cy="11.5" r="3"/>
  <rect class="late" x="9" y="9" width="1" height="5"/>
</svg>)s"},
    {"current_color",
     R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 16 16" class="icon">
  <style>
    .icon { color: #1e88e5 }
    .warn { color: #fb8c00 }
    .line { fill: none; stroke: currentColor; stroke-width: 2 }
    .start { stop-color: currentColor; color: #e53935 } .end { stop-color: #fdd835 }
  </style>
  <defs><linearGradient id="g"><stop class="start" offset="0"/><stop class="end" offset="1"/></linearGradient></defs>
  <rect x="1" y="1" width="6" height="6" fill="currentColor"/>
  <g class="warn"><rect x="9" y="1" width="6" height="6" style="fill: currentcolor"/></g>
  <path class="line" d="M1 10h14"/>
  <rect x="1" y="12" width="14" height="3" fill="url(#g)"/>
</svg>)s"},
    {"closing_edge", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 32 32">
  <style>.c { fill: #3949ab }</style>
  <path class="c" d="m2 2v12h12v-12h-11z"/>
  <polygon class="c" points="18,2 18,14 30,14 30,2 19,2"/>
  <path d="m2 18v12h12v-12h-11z" fill="#e53935" fill-opacity="0.5"/>
  <polygon points="30,30 30,18 18,18 18,30 29,30" fill="#43a047"/>
</svg>)s"},
};

// Gradients that repeat or mirror past their ends, a radial gradient whose focus is off its centre,
// and holes and gaps thinner than a pixel.
const Drawing feature_drawings[] = {
    {"spread_linear", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs>
    <linearGradient id="reflect" x1="0" x2="0.25" spreadMethod="reflect">
      <stop offset="0" stop-color="#e53935"/><stop offset="1" stop-color="#1e88e5"/></linearGradient>
    <linearGradient id="repeat" href="#reflect" spreadMethod="repeat" gradientUnits="userSpaceOnUse"
      x1="8" y1="0" x2="20" y2="0"/>
  </defs>
  <rect width="64" height="32" fill="url(#reflect)"/>
  <rect y="32" width="64" height="32" fill="url(#repeat)"/>
</svg>)s"},
    {"spread_radial", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs>
    <radialGradient id="reflect" cx="32" cy="32" r="10" gradientUnits="userSpaceOnUse" spreadMethod="reflect">
      <stop offset="0" stop-color="#fdd835"/><stop offset="1" stop-color="#3949ab"/></radialGradient>
    <radialGradient id="repeat" href="#reflect" spreadMethod="repeat" r="14"/>
  </defs>
  <rect width="64" height="32" fill="url(#reflect)"/>
  <rect y="32" width="64" height="32" fill="url(#repeat)"/>
</svg>)s"},
    {"focal_point", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs>
    <radialGradient id="f" cx="0.5" cy="0.5" r="0.5" fx="0.25" fy="0.3">
      <stop offset="0" stop-color="#ffffff"/><stop offset="0.6" stop-color="#43a047"/>
      <stop offset="1" stop-color="#1b5e20"/></radialGradient>
  </defs>
  <circle cx="32" cy="32" r="30" fill="url(#f)"/>
</svg>)s"},
    // A sliver a tenth of a pixel high inside a pixel row, and a needle: no pixel takes much more ink
    // than the shape covers.
    {"slivers", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <path fill="#e53935" d="M34.3 13.4h20v0.12h-20z"/><path fill="#e53935" d="M4 50l50 0.3l0 -0.15z"/>
</svg>)s", 0},
    {"thin_holes_and_gaps", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <path fill="#3949ab" d="M2 2h28v28H2zM15 15v1h1v-1zM20.5 8.5v1h1v-1zM8 20h14v0.5H8z"/>
  <path fill="#e53935" d="M34 2h12.94v28H34zM47.06 2H62v28H47.06zM34 14h28v-0.12H34z"/>
  <path fill="#43a047" fill-rule="evenodd" d="M2 34h28v28H2zM6 38v20h20v-20zM15 47h2v2h-2z"/>
  <path fill="#fb8c00" d="M34 34h28v28H34zM47.5 36v24h1v-24zM36 47.3v0.4h24v-0.4z"/>
</svg>)s"},
    // A frame and a hole around a shape running the hole's way, a pixel apart: the gap stays open.
    {"shape_inside_hole", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <path fill="#3949ab" d="M4 4h56v26H4zM2 2v30h60V2zm1 1h58v28H3z"/>
  <path fill="#e53935" fill-rule="evenodd" d="M2 34v28h60V34zm1 1h58v26H3zM4 36h56v24H4z"/>
</svg>)s"},
    // Translucent frames a pixel wide round their holes: each pixel takes the ink once.
    {"translucent_frames", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <path fill="#232629" fill-opacity="0.6" d="M2 2h60v28H2zm1 1v26h58V3z"/>
  <path fill="#e53935" fill-opacity="0.5" d="M4 34c0-1 1-2 2-2h52c1 0 2 1 2 2v24c0 1-1 2-2 2H6c-1 0-2-1-2-2zm1 0v24c0 .5.5 1 1 1h52c.5 0 1-.5 1-1V34c0-.5-.5-1-1-1H6c-.5 0-1 .5-1 1z"/>
</svg>)s"},
    // Strokes with the caps, joins and miter limits their files name.
    {"caps_and_joins", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <g fill="none" stroke="#3949ab" stroke-width="6">
    <path d="M8 8h16" stroke-linecap="round"/><path d="M40 8h16" stroke-linecap="square"/>
    <path d="M6 40l12-16l12 16" stroke-linejoin="round"/>
    <path d="M36 40l12-16l12 16" style="stroke-linejoin: bevel"/>
    <path d="M6 60l26-8l26 8" stroke-miterlimit="2"/>
  </g>
</svg>)s"},
    // Bars two pixels high with rounded ends in a path of several contours: both rows are inked.
    {"two_pixel_bars", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <path fill="#232629" d="M8.5 4.0078c-.28 0-.5.22-.5.5v.99c0 .27.22.5.5.5h47c.28 0 .5-.23.5-.5v-.99c0-.28-.22-.5-.5-.5z
    m0 8c-.28 0-.5.22-.5.5v.99c0 .27.22.5.5.5h47c.28 0 .5-.23.5-.5v-.99c0-.28-.22-.5-.5-.5z
    m0 8c-.28 0-.5.22-.5.5v.99c0 .27.22.5.5.5h47c.28 0 .5-.23.5-.5v-.99c0-.28-.22-.5-.5-.5zM8 40h48v16H8z"/>
</svg>)s"},
    // Fills under strokes of their own a pixel wide and wider, opaque and translucent, on fills
    // opaque and translucent.
    {"stroked_fills", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <circle cx="10" cy="10" r="7.3" fill="#e53935" stroke="black"/>
  <circle cx="30" cy="10" r="4.6" fill="#43a047" fill-opacity="0.5" stroke="#1e88e5" stroke-width="1.5"/>
  <path d="M42.2 3.3l16.4 2.1q0 12 -14 9.8z" fill="#fdd835" stroke="#3949ab" stroke-width="2.5"/>
  <rect x="3.4" y="24.7" width="20.3" height="11.1" fill="#8e24aa" stroke="#000" stroke-opacity="0.5"/>
  <ellipse cx="44" cy="30" rx="15" ry="5.5" fill="#fb8c00" stroke="#232629" stroke-width="0.6"/>
  <path fill-rule="evenodd" d="M4 42h24v18H4zM9 47v8h14v-8z" fill="#00acc1" stroke="#1b5e20"/>
  <circle cx="46" cy="51" r="9.7" fill="#fff" fill-opacity="0.8" stroke="#e53935" stroke-width="1.2"/>
</svg>)s"},
    // Small rings, as radio buttons draw them: curves flattened as finely as librsvg's.
    {"small_rings", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <g fill="#2e3436">
    <path d="M8 0c-4.4 0-8 3.6-8 8s3.6 8 8 8 8-3.6 8-8-3.6-8-8-8zm0 2c3.3 0 6 2.7 6 6s-2.7 6-6 6-6-2.7-6-6 2.7-6 6-6z"/>
    <circle cx="28" cy="8" r="6"/><circle cx="44" cy="8" r="3.5"/><circle cx="56" cy="8" r="2.5"/>
    <circle cx="8" cy="28" r="5.3"/><circle cx="24" cy="28" r="4.6"/><circle cx="40" cy="28" r="7.2"/>
    <circle cx="56" cy="28" r="5.5"/><circle cx="8" cy="48" r="6.5"/><circle cx="26" cy="48" r="7.5"/>
    <circle cx="44" cy="48" r="6.8"/><circle cx="58" cy="48" r="4.2"/>
  </g>
</svg>)s", 0.002},
};

// Dashes, layers (group opacity, clip paths, masks) and blurs; each fails drawn the old way (solid
// strokes, opacity folded into every shape, clips, masks and filters left out).
const Drawing layer_drawings[] = {
    {"dashes", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <g fill="none" stroke="#3949ab" stroke-width="3">
    <ellipse cx="20" cy="20" rx="14" ry="10" stroke-dasharray="6 3"/>
    <path d="M40 6h20v20h-20z" stroke-dasharray="5" stroke-dashoffset="2"/>
    <path d="M4 44h56" stroke-dasharray="8,2,2,2" stroke-dashoffset="-3" stroke="#e53935"/>
    <path d="M4 54c16-10 40 10 56 0" stroke-dasharray="1 3 5" stroke-width="2"/>
    <path d="M4 62h56" stroke-dasharray="none"/>
  </g>
</svg>)s"},
    {"group_opacity", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <g opacity="0.5"><rect x="4" y="4" width="30" height="30" fill="#e53935"/>
    <rect x="20" y="20" width="30" height="30" fill="#1e88e5"/></g>
  <circle cx="48" cy="48" r="10" fill="#43a047" stroke="#1b5e20" stroke-width="6" opacity="0.6"/>
  <g opacity="0.7"><g opacity="0.5"><rect x="40" y="2" width="20" height="20" fill="#000"/>
    <rect x="50" y="12" width="12" height="12" fill="#fdd835"/></g></g>
</svg>)s"},
    {"fill_rules", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <path fill="#8e24aa" fill-rule="evenodd" d="M32 2l18 58L2 22h60L14 60z"/>
  <path style="fill-rule:evenodd" fill="#fb8c00" d="M2 2h20v20H2zM6 6h12v12H6z"/>
</svg>)s"},
    {"clip_paths", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs>
    <clipPath id="round"><circle cx="20" cy="20" r="16"/></clipPath>
    <clipPath id="box" clipPathUnits="objectBoundingBox"><rect x="0.25" y="0" width="0.5" height="1"/></clipPath>
    <clipPath id="ring"><path clip-rule="evenodd" d="M48 36a12 12 0 1 0 0.01 0zM48 42a6 6 0 1 0 0.01 0z"/></clipPath>
  </defs>
  <g clip-path="url(#round)"><rect width="64" height="20" fill="#e53935"/><rect y="20" width="64" height="44" fill="#1e88e5"/></g>
  <rect x="36" y="2" width="26" height="26" fill="#43a047" clip-path="url(#box)"/>
  <rect x="30" y="30" width="34" height="34" fill="#3949ab" style="clip-path:url(#ring)"/>
  <rect x="2" y="40" width="20" height="20" fill="#fdd835" clip-path="url(#missing)"/>
</svg>)s"},
    {"masks", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs>
    <linearGradient id="fade"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#000"/></linearGradient>
    <mask id="m" maskUnits="userSpaceOnUse" x="0" y="0" width="64" height="64">
      <rect width="64" height="32" fill="url(#fade)"/><circle cx="32" cy="48" r="12" fill="#808080"/></mask>
    <mask id="half" maskContentUnits="objectBoundingBox"><rect width="0.5" height="1" fill="#fff" fill-opacity="0.5"/></mask>
  </defs>
  <rect width="64" height="64" fill="#e53935" mask="url(#m)"/>
  <g mask="url(#half)"><rect x="4" y="36" width="20" height="24" fill="#1e88e5"/></g>
</svg>)s"},
    // Stops that meet at a gradient's ends: past each end its end stop's colour.
    {"hard_end_stops", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs>
    <linearGradient id="l" gradientUnits="userSpaceOnUse" x1="16" x2="48">
      <stop offset="0" stop-color="#e53935"/><stop offset="0" stop-color="#fff" stop-opacity="0.2"/>
      <stop offset="1" stop-color="#fff" stop-opacity="0.6"/><stop offset="1" stop-color="#1e88e5"/></linearGradient>
    <radialGradient id="r" gradientUnits="userSpaceOnUse" cx="32" cy="48" r="10">
      <stop offset="0" stop-color="#fdd835"/><stop offset="1" stop-color="#43a047"/>
      <stop offset="1" stop-color="#3949ab"/></radialGradient>
  </defs>
  <rect width="64" height="32" fill="url(#l)"/><rect y="32" width="64" height="32" fill="url(#r)"/>
</svg>)s"},
    // Rings, strokes drawn as fills and holes a fraction of a pixel wide: covered by area, not
    // inked solid by the fringe.
    {"thin_rings", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <g fill="#232629">
    <path d="M12 2a10 10 0 1 0 0.01 0zm0 0.3a9.7 9.7 0 1 1 -0.01 0z"/>
    <path d="M36 2a10 10 0 1 0 0.01 0zm0 0.6a9.4 9.4 0 1 1 -0.01 0z"/>
    <path d="M50 4h0.3v20h-0.3zM54 4h0.5v20h-0.5zM58 4l4 20h-0.4l-3.8 -20z"/>
    <path fill-rule="evenodd" d="M2 30h28v28H2zM8 36h16v0.4H8zM8 42h16v0.25H8zM8 48v0.3h16v-0.3z"/>
    <path d="M34 30c8 4 16 4 26 0v0.4c-10 4 -18 4 -26 0z"/>
    <path d="M34 44c8 8 16 8 26 0l0 0.5c-10 8 -18 8 -26 0z"/>
  </g>
</svg>)s", 0.005},
    {"blur", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs><filter id="soft" x="-0.5" y="-0.5" width="2" height="2" color-interpolation-filters="sRGB">
    <feGaussianBlur stdDeviation="2"/></filter></defs>
  <rect x="12" y="8" width="24" height="16" fill="#3949ab" filter="url(#soft)"/>
  <circle cx="40" cy="44" r="12" fill="#e53935" style="filter:url(#soft)"/>
</svg>)s"},
    {"offset_and_drop_shadow", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <defs>
    <filter id="moved" x="-1" y="-1" width="3" height="3"><feOffset dx="6" dy="-3"/></filter>
    <filter id="shadow" x="-1" y="-1" width="3" height="3" color-interpolation-filters="sRGB">
      <feGaussianBlur in="SourceAlpha" stdDeviation="1.5" result="blur"/>
      <feOffset in="blur" dx="3" dy="4" result="moved"/>
      <feFlood flood-color="#1b5e20" flood-opacity="0.8" result="colour"/>
      <feComposite in="colour" in2="moved" operator="in" result="shadow"/>
      <feMerge><feMergeNode in="shadow"/><feMergeNode in="SourceGraphic"/></feMerge></filter>
    <filter id="black" x="-1" y="-1" width="3" height="3" color-interpolation-filters="sRGB">
      <feGaussianBlur in="SourceAlpha" stdDeviation="1" result="b"/><feOffset in="b" dx="-2" dy="2" result="o"/>
      <feMerge><feMergeNode in="o"/><feMergeNode in="SourceGraphic"/></feMerge></filter>
  </defs>
  <rect x="4" y="8" width="20" height="16" fill="#3949ab" filter="url(#moved)"/>
  <circle cx="24" cy="44" r="12" fill="#fdd835" filter="url(#shadow)"/>
  <rect x="44" y="36" width="14" height="20" fill="#e53935" filter="url(#black)"/>
</svg>)s"},
};

// Makes a new folder for one test and returns an empty path on failure, which callers check before
// writing anything. There is no fixture to clean up, so each caller removes the folder itself.
fs::path temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "viewer_svg_XXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
}

// The drawing written to `dir`, drawn both ways; prints how far apart they are.
Comparison compare_drawing(const fs::path& dir, const Drawing& d, Picture& reference, Picture& ours) {
    const fs::path file = dir / (std::string(d.name) + ".svg");
    // The temporary stream closes at the end of this statement, so the text is fully written
    // before either renderer opens the file.
    std::ofstream(file) << d.text;
    // Both pictures go out through the parameters, so that a caller can also look at single pixels
    // after the summary.
    reference = librsvg_picture(file);
    ours = viewer_picture(file);
    const Comparison c = compare(reference, ours);
    // Printed for passing drawings too, so that a slow drift towards a limit shows before a test
    // fails.
    std::printf("%s: mean channel difference %.3f, %.2f%% of pixels more than 32 apart\n", d.name, c.mean,
                c.differing * 100);
    return c;
}

// Each drawing within its share of differing pixels, and close on average.
void expect_close_to_librsvg(std::span<const Drawing> list) {
    const fs::path dir = temp_dir();
    // A failed ASSERT returns from this helper only, and works here because the helper returns
    // nothing.
    ASSERT_FALSE(dir.empty());
    for (const Drawing& d : list) {
        Picture reference, ours;
        const Comparison c = compare_drawing(dir, d, reference, ours);
        // The mean runs over the whole picture, empty background included, so 2 out of 255 leaves
        // room for softened edges but not for a large area in a wrong colour.
        EXPECT_LT(c.mean, 2.0) << d.name;
        // Less or equal, because an entry may allow 0 pixels, as slivers does, and no share could
        // be below that.
        EXPECT_LE(c.differing, d.most_differing) << d.name;
    }
    // Reached even when drawings failed, since the EXPECT checks in the loop do not return.
    fs::remove_all(dir);
}

// A fill whose own stroke hides its edge (opaque, undashed, a pixel wide or more as drawn) records no
// fringe; under a translucent, dashed or thinner stroke it keeps its fringe. (A lone circle is drawn
// on one quad either way, so the shape here is a rounded square.)
TEST(SvgFringe, a_fill_under_its_own_opaque_stroke_records_no_fringe) {
    // Records a rounded square with the given attributes and returns how many vertices that took.
    // Nothing is flushed or drawn: a fringe is extra geometry, so the count alone tells whether
    // one was recorded.
    const auto vertices = [](const std::string& attributes) {
        viewer::editor::SvgLayers layers;
        const auto canvas =
            recorded(R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect x="8.7" y="8.7" )"
                     R"(width="22.6" height="22.6" rx="6" )" + attributes + "/></svg>",
                     layers);
        return canvas.vertices().size();
    };
    // The fill's share: the shape's vertices less those of its stroke alone.
    const auto fill_part = [&](const std::string& stroke) {
        // Works only while the stroke records the same vertices with and without a fill. Should
        // the stroke alone ever record more, the unsigned difference would wrap to a huge number,
        // and the checks below would fail instead of passing by accident.
        return vertices(R"(fill="#e53935" )" + stroke) - vertices(R"(fill="none" )" + stroke);
    };
    // The square without a stroke gives the count with its fringe, which the cases are measured
    // against.
    const std::size_t lone = fill_part("");
    // The cases sit on both sides of each condition. A stroke without a width is one unit, here
    // exactly one pixel, which is enough to drop the fringe, and 0.9 is not. An opacity of 0.99
    // already counts as translucent, and the gaps between dashes leave the fill's edge in sight.
    const struct {
        const char* stroke;
        bool fringe;
    } cases[] = {
        {R"(stroke="black")", false},
        {R"(stroke="#1e88e5" stroke-width="3")", false},
        {R"(stroke="black" stroke-opacity="0.99")", true},
        {R"(stroke="black" stroke-width="0.9")", true},
        {R"(stroke="black" stroke-dasharray="4 2")", true},
    };
    for (const auto& c : cases) {
        // A kept fringe must give exactly the lone fill's count. A dropped one only has to give
        // fewer, so the test does not depend on how many vertices a fringe takes.
        if (c.fringe) EXPECT_EQ(fill_part(c.stroke), lone) << c.stroke;
        else EXPECT_LT(fill_part(c.stroke), lone) << c.stroke;
    }
}

// Rows of pictures librsvg drew of these drawings, kept here: a gradient whose first two stops lie
// closer than its texels (the side before its start takes the first stop's colour), a hole whose
// bottom edge lies on the outline's (the hole stays empty down to it), and a stroke half a pixel
// wide (half a pixel's ink).
TEST(SvgAgainstLibrsvg, rows_librsvg_drew_of_a_narrow_first_stop_a_hole_on_the_outline_and_a_hairline) {
    // One pixel row of a drawing with its expected values. Both lists are indexed by x across the
    // full width, so each needs 64 entries. Green and blue are not compared.
    struct Row {
        const char* name;
        const char* text;
        std::uint32_t y;
        std::vector<int> red, alpha; // per pixel of the row
    };
    // Turns a picture of the row into numbers, one for each character: "..##" with 102 gives 0, 0,
    // 102, 102.
    const auto ink = [](const char* pattern, int on) { // '#' is `on`, anything else 0
        std::vector<int> out;
        for (const char* c = pattern; *c != 0; ++c) out.push_back(*c == '#' ? on : 0);
        return out;
    };
    // In narrow_first_stop a unit is four pixels, so the gradient starts at pixel 24 and ends at
    // 56. Before it the first stop's opaque white gives 255. At its start white at 0.235 over the
    // blue's red of 54 gives 54 + 0.235 * 201 = 101, and past its end 0.392 gives 133. Row 23 of
    // the second drawing is the last above the outline's bottom edge, with walls at pixels 12 to
    // 19 and 44 to 51. The hairline covers 20.25 to 20.75, half of row 20, hence 128.
    const Row rows[] = {
        {"narrow_first_stop", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 16 16">
  <defs><linearGradient id="g" gradientUnits="userSpaceOnUse" x1="6" y1="0" x2="14" y2="0">
    <stop offset="0" stop-color="#fff"/><stop offset="0.00044242" stop-color="#fff" stop-opacity="0.23529412"/>
    <stop offset="0.53919154" stop-color="#fff" stop-opacity="0.15686275"/>
    <stop offset="1" stop-color="#fff" stop-opacity="0.39215687"/></linearGradient></defs>
  <rect width="16" height="16" fill="#3689e6"/><rect width="16" height="16" fill="url(#g)"/>
</svg>)s",
         32,
         {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
          255, 255, 101, 100, 99,  98,  97,  97,  95,  94,  93,  93,  92,  91,  90,  89,  88,  87,  86,  86,  89,  93,
          96,  99,  102, 105, 108, 112, 115, 119, 122, 125, 128, 131, 133, 133, 133, 133, 133, 133, 133, 133},
         std::vector<int>(size, 255)},
        {"hole_on_the_outline", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 16 16">
  <path fill="#666" d="M7 0C4.985 0 3 2.026 3 4v2h10V4c0-1.995-1.963-4-4-4zm0 2h2c1.158 0 2 1.17 2 2v2H5V4c0-.667.801-2 2-2z"/>
</svg>)s",
         23, ink("............########........................########............", 102),
         ink("............########........................########............", 255)},
        {"hairline", R"s(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">
  <path d="M8 20.5H56" stroke="#000" stroke-width="0.5" fill="none"/>
</svg>)s",
         20, std::vector<int>(size, 0), ink("........################################################........", 128)},
    };
    const fs::path dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    for (const Row& r : rows) {
        const fs::path file = dir / (std::string(r.name) + ".svg");
        std::ofstream(file) << r.text;
        const Picture ours = viewer_picture(file);
        // Checked before the row is indexed below.
        ASSERT_EQ(ours.size(), std::size_t{size} * size) << r.name;
        for (std::uint32_t x = 0; x < size; ++x) {
            const Rgba o = ours[r.y * size + x];
            // Red is premultiplied on both sides, so it can be compared without dividing by alpha.
            // A tolerance of 8 lets the hairline's 128 lie between 120 and 136, so a stroke
            // widened to a full pixel, at 255, fails.
            EXPECT_NEAR(o[0], r.red[x], 8) << r.name << " at " << x << "," << r.y;
            EXPECT_NEAR(o[3], r.alpha[x], 8) << r.name << " at " << x << "," << r.y;
        }
    }
    fs::remove_all(dir);
}

// Icons of 16 pixels whose parts lie within a pixel or two of one another, against the coverage
// librsvg drew, kept here: the arc of a spinner, many crescents thinner than a tenth of a pixel one
// against the next, a list's numerals, strokes a pixel and a half wide, and a padlock whose body has
// notches half a pixel high. Each pixel's alpha within 32 of librsvg's.
TEST(SvgAgainstLibrsvg, icons_of_thin_parts_take_the_coverage_librsvg_drew) {
    // A single path with the coverage expected for it. Only alpha is stored, because the whole
    // icon is filled with one opaque colour and a pixel's coverage is all that can vary.
    struct Icon {
        const char* name;
        std::string path;
        // Each string must hold 32 digits, two for each pixel, because the loop below cuts them
        // out by position.
        std::array<const char*, 16> alpha; // rows of 16 hexadecimal pairs
        // Used by the padlock, whose path lies far from the origin: its translation moves x 615 to
        // 2 and y -275 to 0, into the corner that is compared.
        const char* transform = "";
    };
    // The padlock shows how the numbers come about. Its first notch runs from y 9.25 to 9.75 and
    // is 2.25 pixels wide, so in row 9 pixels 2 and 3 lose half their area and read 88, about 136
    // of 255. Pixel 4 loses half of only a quarter, an eighth in all, and reads e1, which is 225.
    // A renderer that closed the notch would give ff in all three and miss by more than the
    // tolerance.
    const Icon icons[] = {
        {"spinner_arc",
         "m 7.980469 1.054688 c -0.09375 0 -0.183594 0.007812 -0.269531 0.027343 c -3 0.15625 -5.628907 "
         "2.21875 -6.453126 5.128907 c -0.761718 3.015624 0.570313 6.230468 3.242188 7.828124 c 2.71875 "
         "1.515626 6.167969 1.0625 8.402344 -1.105468 c 2.167968 -2.234375 2.621094 -5.683594 1.105468 "
         "-8.402344 c 1.503907 2.726562 1.03125 6.164062 -1.136718 8.371094 c -2.226563 2.148437 -5.652344 "
         "2.578125 -8.328125 1.066406 c -2.621094 -1.578125 -3.917969 -4.734375 -3.179688 -7.671875 c "
         "-0.710937 2.945313 0.621094 6.070313 3.21875 7.601563 c 2.652344 1.46875 6.027344 1.003906 "
         "8.175781 -1.109376 c 2.09375 -2.167968 2.511719 -5.53125 1.035157 -8.132812 c 1.453125 2.617188 "
         "0.992187 5.953125 -1.09375 8.074219 c -2.140625 2.066406 -5.464844 2.480469 -8.035157 1.023437 c "
         "-2.519531 -1.507812 -3.777343 -4.570312 -3.0625 -7.394531 c -0.6875 2.828125 0.601563 5.859375 "
         "3.101563 7.324219 c 2.546875 1.417968 5.820313 0.964844 7.878906 -1.070313 c 2.015625 -2.078125 "
         "2.421875 -5.339843 1 -7.835937 c 1.398438 2.511718 0.949219 5.75 -1.058593 7.777344 c -2.046876 "
         "1.988281 -5.277344 2.390624 -7.734376 0.988281 c -2.421874 -1.445313 -3.640624 -4.417969 "
         "-2.949218 -7.125 c -0.664063 2.714843 0.585937 5.65625 2.988281 7.054687 c 2.4375 1.363282 "
         "5.613281 0.921875 7.582031 -1.03125 c 1.933594 -1.988281 2.328125 -5.152344 0.957032 -7.542968 c "
         "1.347656 2.402343 0.910156 5.542968 -1.015626 7.484374 c -1.960937 1.90625 -5.089843 2.296876 "
         "-7.441406 0.945313 c -2.320312 -1.378906 -3.5 -4.257813 -2.832031 -6.847656 c -0.640625 2.597656 "
         "0.570313 5.445312 2.871094 6.777343 c 2.332031 1.308594 5.40625 0.882813 7.285156 -0.992187 c "
         "1.855469 -1.898437 2.234375 -4.964844 0.921875 -7.242187 c 1.289062 2.292968 0.867188 5.335937 "
         "-0.980469 7.183593 c -1.867187 1.828125 -4.898437 2.207031 -7.144531 0.910157 c -2.21875 -1.3125 "
         "-3.359375 -4.101563 -2.71875 -6.574219 c -0.617188 2.480469 0.558594 5.234375 2.761719 6.503906 "
         "c 2.222656 1.253906 5.199219 0.839844 6.988281 -0.953125 c 1.773438 -1.808594 2.140625 -4.777344 "
         "0.878906 -6.949219 c 1.238282 2.1875 0.828125 5.132813 -0.9375 6.890625 c -1.777344 1.746094 "
         "-4.710937 2.113282 -6.847656 0.867188 c -2.121094 -1.246094 -3.226562 -3.941406 -2.605469 "
         "-6.296875 c -0.59375 2.363281 0.542969 5.027343 2.644531 6.226562 z ",
         {
             "00000000000000000000000000000000",
             "000000000b6cbac40000000000000000",
             "00000040e3ffffa30000000000000000",
             "000044f8ffffff670000000000000000",
             "0010eaffffffff2a0000000000000000",
             "007bffffffffec010000000000060400",
             "00c7feffffffb10000000000000b0e00",
             "00e1f9ffffff750000000000000e1900",
             "00d4f4ffffff38000000000000132200",
             "00ace6fffff506000000000000302400",
             "0063d6f5ffbe00000000000006401a00",
             "000cbcd2fd8200000000000033420400",
             "000038bbc54300000000093f56170000",
             "00000036a3975e4f4a4f675c1a000000",
             "000000000d50767b725a320600000000",
             "00000000000000000000000000000000",
         }},
        {"numbered_list",
         "m 2.5 1 s 0 1 -1 1 l -0.003906 1 h 1.003906 v 2 h 1.5 v -4 z m 5 1.007812 c -0.277344 0 -0.5 "
         "0.222657 -0.5 0.5 v 0.988282 c 0 0.273437 0.222656 0.5 0.5 0.5 h 7 c 0.277344 0 0.5 -0.226563 "
         "0.5 -0.5 v -0.988282 c 0 -0.277343 -0.222656 -0.5 -0.5 -0.5 z m -4.5625 3.578126 c -0.742188 "
         "0.003906 -1.308594 0.351562 -1.9375 0.914062 l 0.5 1 c 0.898438 -0.589844 1.839844 -1.050781 "
         "1.863281 -0.304688 c 0.023438 0.535157 -1.550781 0.804688 -2.070312 1.835938 v 0.96875 h "
         "3.707031 v -1 h -2 c 1.5 -0.5 1.777344 -1.296875 1.832031 -1.789062 c 0.089844 -0.808594 "
         "-0.894531 -1.632813 -1.894531 -1.625 z m 4.5625 1.421874 c -0.277344 0 -0.5 0.222657 -0.5 0.5 v "
         "0.988282 c 0 0.273437 0.222656 0.5 0.5 0.5 h 7 c 0.277344 0 0.5 -0.226563 0.5 -0.5 v -0.988282 c "
         "0 -0.277343 -0.222656 -0.5 -0.5 -0.5 z m -4.648438 3.679688 v 0.003906 c -0.542968 0 -1.105468 "
         "0.136719 -1.625 0.417969 l -0.140624 0.074219 l 0.363281 1.191406 l 0.199219 -0.085938 c "
         "0.597656 -0.386718 1.488281 -0.492187 1.453124 -0.035156 c -0.035156 0.460938 -0.535156 0.433594 "
         "-1.128906 0.433594 v 0.96875 c 0.484375 0 1.527344 0.011719 1.382813 0.472656 c -0.183594 "
         "0.570313 -1.171875 0.128906 -1.734375 -0.011718 l -0.199219 -0.078126 l -0.371094 1.238282 l "
         "0.15625 0.070312 c 0.496094 0.234375 0.945313 0.339844 1.5 0.339844 c 0.632813 0 1.167969 "
         "-0.132812 1.5625 -0.390625 c 0.390625 -0.261719 0.636719 -0.660156 0.636719 -1.121094 c 0 "
         "-0.539062 -0.371094 -0.902343 -0.855469 -1.117187 c 0.53125 -0.355469 0.492188 -0.628906 "
         "0.601563 -0.972656 c 0 -0.429688 -0.179688 -0.796876 -0.496094 -1.035157 c -0.320312 -0.242187 "
         "-0.761719 -0.363281 -1.304688 -0.363281 z m 4.648438 1.320312 c -0.277344 0 -0.5 0.222657 -0.5 "
         "0.5 v 0.988282 c 0 0.273437 0.222656 0.5 0.5 0.5 h 7 c 0.277344 0 0.5 -0.226563 0.5 -0.5 v "
         "-0.988282 c 0 -0.277343 -0.222656 -0.5 -0.5 -0.5 z m 0 0 ",
         {
             "00000000000000000000000000000000",
             "0009b3ff000000000000000000000000",
             "0080ffff000000ecffffffffffffeb00",
             "000080ff000000ecffffffffffffec00",
             "000080ff000000000000000000000000",
             "00094f4a010000000000000000000000",
             "00c4f1f7920000000000000000000000",
             "003f2ad8ba0000ecffffffffffffeb00",
             "0045f1c3230000ecffffffffffffec00",
             "00b4ffffff0000000000000000000000",
             "000c4334000000000000000000000000",
             "00c6fcff720000000000000000000000",
             "002d65fa770000ecffffffffffffeb00",
             "0005b0f1890000ecffffffffffffec00",
             "00a2a9e6cb0000000000000000000000",
             "006ca691230000000000000000000000",
         }},
        {"padlock",
         "M620-275c-2.015 0-4 2.026-4 4v2h10v-2c0-1.995-1.963-4-4-4zm0 2h2c1.158 0 2 1.17 2 "
         "2v2h-6v-2c0-.667.801-2 2-2zM615-268v2.25h2.25v.5H615v1.5h2.25v.5H615v1.5h2.25v.5H615v.75c0 "
         ".831.67 1.5 1.5 1.5h9c.831 0 1.5-.669 "
         "1.5-1.5v-.75h-2.25v-.5H627v-1.5h-2.25v-.5H627v-1.5h-2.25v-.5H627V-268z",
         {
             "000000000e98efffffee990f00000000",
             "0000000ed9ffffffffffffda0f000000",
             "00000099ffc723000021c2ff98000000",
             "000000efff260000000023ffee000000",
             "000000ffff000000000000ffff000000",
             "000000ffff000000000000ffff000000",
             "00000000000000000000000000000000",
             "0000ffffffffffffffffffffffff0000",
             "0000ffffffffffffffffffffffff0000",
             "00008888e1ffffffffffffe188880000",
             "0000ffffffffffffffffffffffff0000",
             "00008888e1ffffffffffffe188880000",
             "0000ffffffffffffffffffffffff0000",
             "00008888e1ffffffffffffe188880000",
             "0000f9fffffffffffffffffffff80000",
             "000085f9fffffffffffffffff9840000",
         },
         "translate(-613 275)"},
    };
    const fs::path dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    for (const Icon& icon : icons) {
        const fs::path file = dir / (std::string(icon.name) + ".svg");
        // The drawing has no viewBox, so a path unit is one pixel and the icon lands in the top
        // left 16 x 16 pixels of the canvas.
        std::ofstream(file) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><path d=")"
                            << icon.path << R"(" transform=")" << icon.transform << R"(" fill="#2e3436"/></svg>)";
        const Picture ours = viewer_picture(file);
        ASSERT_EQ(ours.size(), std::size_t{size} * size) << icon.name;
        // Only the icon's own corner is compared; the rest of the 64 x 64 picture is not looked
        // at.
        for (std::uint32_t y = 0; y < 16; ++y)
            for (std::uint32_t x = 0; x < 16; ++x) {
                // Takes the two digits at offset 2 * x and reads them in base 16. In the spinner's
                // second row, x = 5 starts at character 10 and finds "6c", which is 108.
                const int alpha = std::stoi(std::string(icon.alpha[y] + 2 * x, 2), nullptr, 16);
                // An eighth of the full range either way: for 108 anything from 76 to 140 passes.
                // Thin parts that were each rounded up to a full pixel, or dropped, fall well
                // outside it.
                EXPECT_NEAR(ours[y * size + x][3], alpha, 32) << icon.name << " at " << x << "," << y;
            }
    }
    fs::remove_all(dir);
}

// Two of these drawings are held tighter than the default: slivers allows no pixel more than 32
// apart, and small_rings 0.002 of them, which is 8 of 4096.
TEST(SvgAgainstLibrsvg, spread_methods_focal_points_and_thin_holes_match) { expect_close_to_librsvg(feature_drawings); }

// Group opacity shows why layers matter. Where two opaque squares overlap in a group at 0.5, the
// upper one alone shows, at alpha 128. With the opacity folded into each square, the lower would
// shine through and alpha would reach 0.5 + 0.5 * 0.5 = 0.75, or 191. The table also covers stops
// that meet at a gradient's ends, offsets and drop shadows, which the test's name does not
// mention.
TEST(SvgAgainstLibrsvg, dashes_fill_rules_group_opacity_clips_masks_and_blurs_match) {
    // Within this table thin_rings has a limit of its own, 0.005 or 20 pixels, since rings inked
    // too heavily would still fit within the default of 122.
    expect_close_to_librsvg(layer_drawings);
}

// Does not go through expect_close_to_librsvg, because it needs the two pictures themselves to
// compare colours at chosen points as well as the summary.
TEST(SvgAgainstLibrsvg, drawings_with_style_sheets_current_color_and_closing_edges_match) {
    const fs::path dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    for (const Drawing& d : drawings) {
        Picture reference, ours;
        const Comparison c = compare_drawing(dir, d, reference, ours);
        // Anti-aliased edges may differ; a wrong colour or a missing fill covers far more.
        EXPECT_LT(c.mean, 2.0) << d.name;
        // Tighter than the tables' default: at most 81 of the 4096 pixels may differ.
        EXPECT_LT(c.differing, 0.02) << d.name;
        // Inside the shapes the colours agree closely.
        for (const auto& [x, y] : {std::pair{16u, 16u}, {46u, 16u}, {16u, 46u}, {46u, 46u}}) {
            // With four pixels to a unit, (46, 16) in style_sheets lies at 11.5, 4, inside the
            // rectangle coloured by its inline style, and (46, 46) falls on the dot's centre. In
            // current_color the two lower points lie at a height of 11.5, between the line that
            // ends at 11 and the bar that begins at 12, so there both pictures must be empty. A
            // new drawing in this table needs flat colour or nothing at all four points.
            const Rgba r = reference[y * size + x], o = ours[y * size + x];
            // Away from edges there is no anti-aliasing to excuse a difference, so the tolerance
            // drops from 32 to 3. The channels are printed as int because a byte would come out as
            // a character.
            EXPECT_TRUE(gpu::testing::near(r, o, 3))
                << d.name << " at " << x << "," << y << ": " << int(r[0]) << " " << int(r[1]) << " "
                << int(r[2]) << " " << int(r[3]) << " against " << int(o[0]) << " " << int(o[1]) << " "
                << int(o[2]) << " " << int(o[3]);
        }
    }
    fs::remove_all(dir);
}

} // namespace
