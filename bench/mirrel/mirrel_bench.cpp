// The Mirrel preview's composite of 8 layers of 1024 x 1024 PNG images, as a radio click in the
// layer panel asks for it:
//   uncached: every chosen image read and decoded again (the anchor);
//   first click: with the decode cache, one layer switched to a variant not shown before (one
//                image decoded);
//   click:    with the decode cache, one layer switched back to a variant shown before;
//   redraw:   with the decode cache, nothing changed on disk (blending only).
// Ratios against the anchor; goal: a click recomposites within one 16.7 ms frame with the cache.
//
// Usage: mirrel_bench [folder for the generated images]
#include "characters/sprite_layers/compositing.h"
#include "platform/images/images.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace mirrel;

constexpr std::uint32_t side = 1024;
constexpr int layers = 8;

// Layer 0 is opaque; the others are discs of noise with a soft edge over transparency, the way
// sprite parts (hair, clothes, props) lie over a body.
std::vector<std::uint8_t> layer_pixels(int layer, int variant) {
    std::mt19937 rng(static_cast<unsigned>(layer * 16 + variant));
    std::vector<std::uint8_t> rgba(std::size_t{side} * side * 4);
    const float cx = 200.0f + 80.0f * static_cast<float>(layer), cy = 512.0f;
    const float radius = 180.0f + 20.0f * static_cast<float>(variant);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            std::uint8_t* p = &rgba[(std::size_t{y} * side + x) * 4];
            const std::uint32_t noise = rng();
            p[0] = static_cast<std::uint8_t>(40 * layer + (noise & 31));
            p[1] = static_cast<std::uint8_t>(100 + 30 * variant + ((noise >> 5) & 31));
            p[2] = static_cast<std::uint8_t>(255 - 25 * layer - ((noise >> 10) & 31));
            if (layer == 0) {
                p[3] = 255;
                continue;
            }
            const float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) - radius;
            p[3] = d <= 0.0f ? 255 : d >= 16.0f ? 0 : static_cast<std::uint8_t>(255.0f * (1.0f - d / 16.0f));
        }
    }
    return rgba;
}

double median_ms(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

template <class F> double time_ms(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / fmt::format("mirrel_bench_{}", ::getpid());
    fs::create_directories(dir);
    std::string text;
    for (int l = 0; l < layers; ++l) {
        text += fmt::format("layer{}\n", l);
        for (int v = 0; v < 2; ++v) {
            const std::string name = fmt::format("l{}v{}.png", l, v);
            if (!fs::exists(dir / name)) {
                auto written = images::write_rgba8(dir / name, side, side, layer_pixels(l, v));
                if (!written) {
                    fmt::print(stderr, "cannot write {}: {}\n", name, written.error());
                    return 1;
                }
            }
            text += fmt::format("- v{}: {}\n", v, name);
        }
    }
    const auto definition = CharacterDefinition::try_parse(text);
    if (!definition) return 1;
    std::vector<std::size_t> choices(layers, 0);

    auto run = [&](compositing::ImageCache* cache) {
        auto image = compositing::composite(*definition, dir, choices, cache);
        if (!image || !*image || (*image)->width != side) {
            fmt::print(stderr, "composite failed\n");
            std::exit(1);
        }
    };
    std::vector<double> uncached, first_click, click, redraw;
    for (int i = 0; i < 5; ++i) {
        choices[3] = static_cast<std::size_t>(i % 2);
        uncached.push_back(time_ms([&] { run(nullptr); }));
    }
    for (int i = 0; i < 5; ++i) {
        compositing::ImageCache cache;
        choices[3] = 0;
        run(&cache);
        choices[3] = 1; // a variant not decoded yet
        first_click.push_back(time_ms([&] { run(&cache); }));
        for (int k = 0; k < 2; ++k) {
            choices[3] = static_cast<std::size_t>(k % 2); // variants decoded before
            click.push_back(time_ms([&] { run(&cache); }));
            redraw.push_back(time_ms([&] { run(&cache); }));
        }
    }
    const double anchor = median_ms(uncached), f = median_ms(first_click), c = median_ms(click),
                 r = median_ms(redraw);
    fmt::print("composite of {} layers of {}x{} (median ms)\n", layers, side, side);
    fmt::print("  uncached (anchor)          {:8.2f} ms\n", anchor);
    fmt::print("  first click, decode cache  {:8.2f} ms   {:6.1f}x faster than the anchor\n", f, anchor / f);
    fmt::print("  click, decode cache        {:8.2f} ms   {:6.1f}x faster than the anchor\n", c, anchor / c);
    fmt::print("  redraw, decode cache       {:8.2f} ms   {:6.1f}x faster than the anchor\n", r, anchor / r);
    fmt::print("  click against the 16.7 ms frame: {:.2f} of a frame (goal <= 1): {}\n", c / 16.7,
               c <= 16.7 ? "met" : "missed");
    fmt::print("  first click against the frame: {:.2f} of a frame (one 1024x1024 PNG decoded)\n", f / 16.7);
    if (argc <= 1) fs::remove_all(dir);
    return 0;
}
