// How many icons of the common icon sets the Viewer draws like librsvg: each scalable SVG icon is
// drawn at its own size (its declared width and height) and fitted into 256 × 256, the Viewer's way
// (parse, convert, canvas on the offscreen GPU) and by librsvg into a cairo image of the same size.
// An icon matches when at most 3 % of its pixels have a channel more than 32 apart (premultiplied on
// both sides). Prints per set and size the icons compared, the share that match against the goal of
// 95 %, and the worst 20. Arguments are icon folders (default: Breeze, Papirus, Adwaita and
// elementary where installed); at most 500 icons a set, taken evenly from the sorted list. With QUORLIN_BENCH_PNG set
// to a folder, the worst icons are written there, ours left and librsvg's right, on white.
#include "canvas2d/gpu_renderer.h"
#include "image_tools/viewer/content.h"
#include "platform/gpu/testing/offscreen.h"
#include "platform/images/images.h"

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using gpu::testing::offscreen;
using gpu::testing::Rgba;

// Larger sets are thinned to this many in icons_under; smaller ones are measured whole.
constexpr std::size_t most_icons = 500;
constexpr std::uint32_t fitted_side = 256;
// In steps of an 8-bit channel. The comparison is strict, so a difference of exactly 32 still
// passes.
constexpr int tolerance = 32;
constexpr double most_differing = 0.03;
constexpr double goal = 0.95;

// Pixel (x, y) sits at pixels[y * width + x]. Both renderers fill it this way, so two pictures of
// the same size can be compared index by index.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<Rgba> pixels; // premultiplied, rows top first
};

// Where the drawing goes in a picture of the given size: librsvg's fit of the document's size,
// uniform and centred.
struct Placement {
    float scale = 1, x = 0, y = 0;
};

// The smaller ratio wins, so the whole document stays visible, and the space left over is halved
// on each side. A 16 × 32 document in 256 × 256 gets scale min(16, 8) = 8, x = (256 - 128) / 2 =
// 64 and y = 0. Both document sides must be above zero, which measure checks before drawing.
Placement fit(float width, float height, std::uint32_t w, std::uint32_t h) {
    const float s = std::min(static_cast<float>(w) / width, static_cast<float>(h) / height);
    return {s, (static_cast<float>(w) - width * s) / 2, (static_cast<float>(h) - height * s) / 2};
}

// Gives none when librsvg can't parse the text or reports an error while drawing it. The caller
// then leaves that size uncompared.
std::optional<Picture> librsvg_picture(const std::string& text, std::uint32_t w, std::uint32_t h) {
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr);
    if (handle == nullptr) return std::nullopt;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    cairo_t* cr = cairo_create(surface);
    // The viewport is the whole picture; librsvg scales and centres the document inside it, which
    // is what fit repeats for our side.
    const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    // Cairo requires a flush before the pixels of a surface are read directly.
    cairo_surface_flush(surface);
    Picture out{w, h, std::vector<Rgba>(std::size_t{w} * h)};
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // ARGB32 is one native-endian 32-bit word per pixel with alpha in the top byte,
            // already premultiplied, so the channels are taken by shifts and not by byte position.
            // Rows are stepped by the stride, which may be wider than w * 4.
            std::uint32_t argb;
            std::memcpy(&argb, data + y * static_cast<std::size_t>(stride) + x * 4, 4);
            out.pixels[y * w + x] = {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                     static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
        }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    // Checked only after the cairo objects and the handle are released, so a failed drawing frees
    // them too.
    if (!drawn) return std::nullopt;
    return out;
}

// Draws icons the Viewer's way and reads the pixels back. One canvas and one texture per picture
// size are kept between calls, so each draw has to clear the old pixels and undo its own
// transform.
class Drawer {
  public:
    Drawer()
        : canvas_(*vexel_g::Canvas::create(
              std::make_unique<vexel_g::renderer::GpuRenderer>(offscreen().device, offscreen().queue))) {}

    std::optional<Picture> draw(const svg::Document& document, const std::vector<viewer::editor::SvgElement>& elements,
                                std::uint32_t w, std::uint32_t h) {
        // The first request for a size inserts an empty entry, which the next line fills; later
        // icons of that size reuse the texture.
        auto& target = targets_[{w, h}];
        if (!target) target = *gpu::testing::make_target(offscreen().device, w, h);
        const Placement p = fit(document.width, document.height, w, h);
        canvas_.set_size(static_cast<float>(w), static_cast<float>(h), 1.0f);
        // The texture may still hold the previous icon, so it starts out fully transparent, like
        // the fresh cairo surface on the other side.
        canvas_.clear_rect({0, 0}, {static_cast<float>(w), static_cast<float>(h)}, {0, 0, 0, 0});
        canvas_.save();
        // Translate comes before scale so that the offset counts in target pixels: a document
        // point p lands at p * scale + offset.
        canvas_.translate(p.x, p.y);
        canvas_.scale(p.scale, p.scale);
        viewer::editor::draw_svg_elements(canvas_, elements, layers_);
        canvas_.restore();
        auto buffer = canvas_.flush_to_output(*target);
        // The drawing must be submitted before the read-back below, which would otherwise miss it.
        if (!buffer || !offscreen().queue.submit(*buffer)) return std::nullopt;
        const auto pixels = gpu::testing::read_back(offscreen(), *target);
        if (!pixels) return std::nullopt;
        Picture out{w, h, std::vector<Rgba>(std::size_t{w} * h)};
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) out.pixels[y * w + x] = pixels->rgba(x, y);
        return out;
    }

  private:
    vexel_g::Canvas canvas_;
    viewer::editor::SvgLayers layers_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::optional<gpu::Texture>> targets_;
};

// Share of pixels with a channel more than `tolerance` apart.
double differing(const Picture& a, const Picture& b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        int worst = 0;
        for (std::size_t k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int(a.pixels[i][k]) - int(b.pixels[i][k])));
        if (worst > tolerance) ++count;
    }
    return static_cast<double>(count) / static_cast<double>(a.pixels.size());
}

// Small icons are magnified, each pixel a square, to be looked at.
void write_side_by_side(const fs::path& path, const Picture& ours, const Picture& reference) {
    // The factor is whole and at least 1: a 16 pixel icon is magnified 8 times, while for 256 the
    // division gives 0 and the icon keeps its size.
    const std::uint32_t w = ours.width, h = ours.height, m = std::max(1u, 128 / std::max(w, h));
    // Two pictures and a gap one magnified pixel wide: for 16 × 16, 2 * 16 * 8 + 8 = 264 by 128.
    const std::uint32_t out_w = 2 * w * m + m, out_h = h * m;
    std::vector<std::uint8_t> out(std::size_t{out_w} * out_h * 4, 128);
    for (std::uint32_t y = 0; y < out_h; ++y)
        for (std::uint32_t x = 0; x < out_w; ++x) {
            std::uint8_t* o = &out[(std::size_t{y} * out_w + x) * 4];
            o[3] = 255;
            const std::uint32_t px = x / m, py = y / m;
            // The gap column keeps the grey it was filled with. The reference starts one column
            // after it, hence px - w - 1 below.
            if (px == w) continue;
            const Rgba c = px < w ? ours.pixels[py * w + px] : reference.pixels[py * w + px - w - 1];
            // Puts a premultiplied colour on white by adding the uncovered part, 255 - alpha: a
            // fully transparent pixel becomes 255. The min keeps a channel above its alpha from
            // wrapping round.
            for (int k = 0; k < 3; ++k) o[k] = static_cast<std::uint8_t>(std::min(255, c[k] + 255 - c[3]));
        }
    (void)images::write_rgba8(path, out_w, out_h, out);
}

// A file that can't be opened gives an empty string, not an error.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The SVG files under a folder, links followed and each file once, sorted, at most `most_icons`
// taken evenly.
std::vector<fs::path> icons_under(const fs::path& folder) {
    // Holds resolved paths, so an icon reached through several links is kept once, and the set's
    // order makes the selection below repeatable.
    std::set<fs::path> found;
    std::error_code error;
    // An error while walking ends the walk and keeps what was found so far; a folder that can't be
    // opened gives an empty list.
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Tests the name of the entry itself, before links are resolved.
        if (it->path().extension() != ".svg") continue;
        std::error_code e;
        const fs::path real = fs::canonical(it->path(), e);
        if (!e && fs::is_regular_file(real, e)) found.insert(real);
    }
    std::vector<fs::path> all(found.begin(), found.end());
    if (all.size() <= most_icons) return all;
    std::vector<fs::path> taken;
    // Spreads the picks over the whole list: of 1250 icons it takes numbers 0, 2, 5, 7 and so on
    // up to 1247. With more icons than most_icons, no index comes up twice.
    for (std::size_t i = 0; i < most_icons; ++i) taken.push_back(all[i * all.size() / most_icons]);
    return taken;
}

// The shares start at 1, so a size that could not be compared counts as fully different when the
// icon's other size could.
struct Result {
    std::string name;
    double own = 1, fitted = 1; // share of pixels differing
    std::uint32_t side = 0;     // the larger of the declared width and height, in whole pixels
};

// Pairs a label with the Result member it reports, so that one loop prints both sizes.
struct Size {
    const char* name;
    double Result::*share;
};

// Compares each icon of one folder at both sizes, then prints the shares, a breakdown by icon side
// and the worst icons.
void measure(const fs::path& folder, Drawer& drawer) {
    const auto icons = icons_under(folder);
    std::vector<Result> results;
    // Counts the icons left out: not parsed, without a positive size, wider or higher than 1024,
    // or compared at neither size.
    std::size_t unreadable = 0;
    const char* png_folder = std::getenv("QUORLIN_BENCH_PNG");
    for (const fs::path& icon : icons) {
        const std::string text = read_text(icon);
        auto document = svg::parse(text);
        // The size test also protects fit, which divides by both sides.
        if (!document || document->width <= 0 || document->height <= 0) {
            ++unreadable;
            continue;
        }
        std::vector<viewer::editor::SvgElement> elements;
        viewer::editor::collect_svg_nodes(document->root.children, elements, 1.0f);
        // Rounded up so that a fractional size is not cut off: 21.5 becomes 22 pixels, and fit
        // centres the drawing in them.
        const auto own_w = static_cast<std::uint32_t>(std::ceil(document->width));
        const auto own_h = static_cast<std::uint32_t>(std::ceil(document->height));
        if (own_w > 1024 || own_h > 1024) {
            ++unreadable;
            continue;
        }
        Result r{fs::relative(icon, folder).string(), 1, 1, std::max(own_w, own_h)};
        bool compared = false;
        // Each tuple names the picture size, the Result member that takes the share and the tag
        // for the PNG's name. The parsed elements are shared by both passes.
        for (const auto& [w, h, share, tag] :
             {std::tuple{own_w, own_h, &Result::own, "own"}, {fitted_side, fitted_side, &Result::fitted, "fitted"}}) {
            const auto reference = librsvg_picture(text, w, h);
            const auto ours = drawer.draw(*document, elements, w, h);
            if (!reference || !ours) continue;
            compared = true;
            r.*share = differing(*ours, *reference);
            // Writes a PNG for each size that fails to match, not just for the 20 listed at the
            // end.
            if (png_folder && r.*share > most_differing) {
                std::string flat = r.name;
                // The name is a path relative to the folder; without its slashes it becomes a
                // single file name, and no subfolders are needed.
                std::replace(flat.begin(), flat.end(), '/', '_');
                write_side_by_side(fs::path(png_folder) / fmt::format("{}_{}_{}.png", folder.filename().string(),
                                                                      tag, flat), *ours, *reference);
            }
        }
        if (compared) results.push_back(std::move(r));
        else ++unreadable;
    }
    fmt::print("{}: {} icons compared ({} not read or drawn by librsvg)\n", folder.string(), results.size(), unreadable);
    // The shares below divide by the number of results.
    if (results.empty()) return;
    for (const Size size : {Size{"own size", &Result::own}, Size{"fitted 256", &Result::fitted}}) {
        const auto matching = std::count_if(results.begin(), results.end(),
                                            [&](const Result& r) { return r.*size.share <= most_differing; });
        const double share = static_cast<double>(matching) / static_cast<double>(results.size());
        fmt::print("  {}: {} of {} within 3 % ({:.1f} %, goal {:.0f} %: {})\n", size.name, matching, results.size(),
                   share * 100, goal * 100, share >= goal ? "met" : "NOT MET");
    }
    // Uses the own-size share only. The map prints the sides in ascending order, and a new side
    // starts at 0 of 0.
    std::map<std::uint32_t, std::pair<int, int>> by_side; // matching, compared
    for (const Result& r : results) {
        auto& [matching, compared] = by_side[r.side];
        matching += r.own <= most_differing ? 1 : 0;
        ++compared;
    }
    fmt::print("  own size by side:");
    for (const auto& [side, counts] : by_side)
        fmt::print(" {}: {}/{} ({:.0f} %)", side, counts.first, counts.second, 100.0 * counts.first / counts.second);
    fmt::print("\n");
    // Ranks each icon by the worse of its two shares.
    std::sort(results.begin(), results.end(),
              [](const Result& a, const Result& b) { return std::max(a.own, a.fitted) > std::max(b.own, b.fitted); });
    fmt::print("  worst 20 (pixels off at own size / fitted):\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(20, results.size()); ++i)
        fmt::print("    {:5.1f} % / {:5.1f} %  {}\n", results[i].own * 100, results[i].fitted * 100, results[i].name);
}

} // namespace

// The goal is only reported in the text: the exit status is 0 whether or not it is met.
int main(int argc, char** argv) {
    std::vector<fs::path> folders;
    for (int i = 1; i < argc; ++i) folders.emplace_back(argv[i]);
    // The default sets are used only when no folder is named, and those not installed are passed
    // over.
    if (folders.empty())
        for (const char* set : {"/usr/share/icons/breeze", "/usr/share/icons/Papirus", "/usr/share/icons/Adwaita",
                                "/usr/share/icons/elementary"})
            if (fs::is_directory(set)) folders.emplace_back(set);
    if (folders.empty()) {
        fmt::print("no icon sets installed (breeze-icon-theme, papirus-icon-theme, adwaita-icon-theme, "
                   "elementary-icon-theme: scripts/setup installs them); name folders\n");
        return 0;
    }
    // Made after the check above, so that the offscreen GPU is asked for only when there is a
    // folder to measure. One drawer serves all folders and keeps its textures from one to the
    // next.
    Drawer drawer;
    for (const fs::path& folder : folders) measure(folder, drawer);
    return 0;
}
