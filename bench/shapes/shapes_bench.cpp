// Drawing documents and stroke processing at the sizes a long session reaches.
//
// Drawings of 100 and 1,000 generated strokes (the larger about 90,000 shape points, 3 MB of text)
// are read with from_text and written with to_text: t(1000)/t(100) shows whether both grow
// linearly (goal <= 15). Reading the 3 MB text is timed against the section format's own round
// trip of the same text, parse and print with no section claimed, in the same run (goal <= 10x),
// and split into its passes to show where the time goes.
// process_stroke on 10,000 samples is timed against 1,000 (goal <= 15x), and merging 2,000 samples
// into a 2,000-point stroke is shown on its own.
//
//   build/bench/shapes/shapes_bench

#include <algorithm>
#include <malloc.h>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "section_format/document.h"
#include "shapes/draw_tool/drawing.h"
#include "shapes/model/imports.h"

namespace {

using namespace vector_draw::stroke;
// Processor time of this thread: on a shared machine the wall clock mostly measures the others.
using bench_support::best_cpu_ms;

// A wandering pointer path: `count` samples about two pixels apart, turning smoothly.
std::vector<StrokePoint> scribble(std::size_t count, std::mt19937& rng) {
    std::uniform_real_distribution<float> turn(-0.35f, 0.35f), place(0.0f, 2000.0f);
    std::vector<StrokePoint> samples;
    samples.reserve(count);
    Point p{place(rng), place(rng)};
    float heading = turn(rng) * 10.0f;
    for (std::size_t i = 0; i < count; ++i) {
        heading += turn(rng);
        p.x += 2.0f * std::cos(heading);
        p.y += 2.0f * std::sin(heading);
        samples.push_back({p, 1.0f});
    }
    return samples;
}

// Strokes of 30 kept points each: 88 shape points per stroke once written.
std::vector<FinishedStroke> drawing(std::size_t strokes, std::mt19937& rng) {
    std::uniform_real_distribution<float> step(-40.0f, 40.0f), place(0.0f, 2000.0f);
    std::uniform_int_distribution<int> pressure_step(1, 20);
    auto pressure = [&](std::mt19937& r) { return static_cast<float>(pressure_step(r)) * 0.05f; };
    std::vector<FinishedStroke> out;
    out.reserve(strokes);
    for (std::size_t s = 0; s < strokes; ++s) {
        FinishedStroke stroke;
        Point p{place(rng), place(rng)};
        for (int i = 0; i < 30; ++i) {
            // Quarter pixels, as a pointer on a scaled display gives them.
            p.x = std::round((p.x + step(rng)) * 4.0f) / 4.0f;
            p.y = std::round((p.y + step(rng)) * 4.0f) / 4.0f;
            stroke.points.push_back(p);
            stroke.pressures.push_back(pressure(rng));
        }
        stroke.segments = catmull_rom_to_bezier(stroke.points);
        stroke.average = pressure(rng);
        stroke.color = simple_color::Color{static_cast<std::uint8_t>(rng()), 40, 200, 255};
        stroke.passes = 1 + rng() % 3;
        out.push_back(std::move(stroke));
    }
    return out;
}

struct NoSections {
    std::expected<bool, section_format::ParseError> try_parse_into(std::string_view, std::vector<std::string>&,
                                                                   std::vector<section_format::Instance>&) {
        return false;
    }
    void serialize(std::string&) const {}
};

const char* verdict(double ratio, double goal) { return ratio <= goal ? "met" : "MISSED"; }

} // namespace

int main() {
    // Freed memory stays with the allocator, so a run does not pay for faulting in what the
    // previous one handed back to the system: the timings are the readers' own cost.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    std::mt19937 rng(14121);
    const auto small = drawing(100, rng);
    const auto large = drawing(1000, rng);
    const std::string small_text = to_text(small);
    const std::string large_text = to_text(large);
    std::size_t points = 0;
    for (char c : large_text.substr(0, large_text.find("# Paths"))) points += c == '\n';
    std::printf("drawings: 100 strokes %.2f MB, 1,000 strokes %.2f MB (%zu point lines)\n", small_text.size() / 1e6,
                large_text.size() / 1e6, points - 2);

    std::size_t sink = 0;
    const double read_small = best_cpu_ms(15, [&] { sink += from_text(small_text)->size(); });
    const double read_large = best_cpu_ms(9, [&] { sink += from_text(large_text)->size(); });
    const double write_small = best_cpu_ms(15, [&] { sink += to_text(small).size(); });
    const double write_large = best_cpu_ms(9, [&] { sink += to_text(large).size(); });
    const double round_trip = best_cpu_ms(9, [&] {
        auto doc = section_format::Document<NoSections>::parse_with(large_text, false);
        sink += doc->serialize().size();
    });
    if (from_text(large_text) != large) std::printf("warning: the large drawing did not read back equal\n");

    std::printf("from_text: %.2f ms (100), %.2f ms (1,000), ratio %.1f (goal <= 15: %s)\n", read_small, read_large,
                read_large / read_small, verdict(read_large / read_small, 15));
    std::printf("to_text:   %.2f ms (100), %.2f ms (1,000), ratio %.1f (goal <= 15: %s)\n", write_small, write_large,
                write_large / write_small, verdict(write_large / write_small, 15));
    std::printf("from_text of the 1,000-stroke text against the section format's round trip (%.2f ms): %.1fx "
                "(goal <= 10x: %s)\n",
                round_trip, read_large / round_trip, verdict(read_large / round_trip, 10));
    // Where reading goes: the flat pass's section parse (with every path item), the rest of
    // Shapes::from_str (the animation pass's parse, merging the point texts, finalize resolving
    // every point and command), and the drawing's own pass (the Strokes parse, building strokes).
    const double flat_parse = best_cpu_ms(9, [&] {
        auto doc = section_format::Document<game_shapes::imports::FlatSections>::parse_with(large_text, true);
        sink += doc->sections.paths.items.size();
    });
    const double shapes_read = best_cpu_ms(9, [&] { sink += game_shapes::Shapes::from_str(large_text)->points.size(); });
    std::printf("  of which: flat section parse %.1f ms, rest of Shapes::from_str %.1f ms, drawing pass %.1f ms\n",
                flat_parse, shapes_read - flat_parse, read_large - shapes_read);

    const auto samples_small = scribble(1000, rng);
    const auto samples_large = scribble(10000, rng);
    const simple_color::Color ink{0, 0, 0, 255};
    const double process_small = best_cpu_ms(20, [&] { sink += process_stroke(samples_small, ink)->points.size(); });
    const double process_large = best_cpu_ms(10, [&] { sink += process_stroke(samples_large, ink)->points.size(); });
    std::printf("process_stroke: %.3f ms (1,000 samples), %.3f ms (10,000), ratio %.1f (goal <= 15: %s)\n",
                process_small, process_large, process_large / process_small,
                verdict(process_large / process_small, 15));

    // A 2,000-point stroke (kept as sampled) and a second pass drawn two pixels beside it.
    const auto base_samples = scribble(2000, rng);
    FinishedStroke old;
    for (const auto& s : base_samples) {
        old.points.push_back(s.position);
        old.pressures.push_back(s.pressure);
    }
    old.segments = catmull_rom_to_bezier(old.points);
    old.color = ink;
    std::vector<StrokePoint> second = base_samples;
    for (auto& s : second) s.position.y += 2.0f;
    bool merged = false;
    const double merge = best_cpu_ms(5, [&] {
        FinishedStroke copy = old;
        merged = try_merge_stroke(copy, second, 8.0f);
    });
    std::printf("try_merge_stroke: 2,000 samples into a 2,000-point stroke: %.2f ms (%s)\n", merge,
                merged ? "merged" : "not merged");
    return sink == 0 ? 1 : 0;
}
