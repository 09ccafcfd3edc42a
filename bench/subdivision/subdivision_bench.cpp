// Times our direct refinement (refine, project, read back), the subdivision operator's build and
// apply, and the bevel, against OpenSubdiv's CPU refinement on the same cage: a cube whose faces
// are split into 129 x 129 quads (99,846 quads; the eight corners are extraordinary), two levels
// with limit projection. Ratios are ours over the anchor, in processor time.
//
// Freed memory stays with the process (as in the other benchmarks), so every timed run after a
// first untimed one reuses warm pages on both sides: on this machine the kernel's zeroing of fresh
// pages costs more than the refinement itself, and which side met fresh pages depended on what ran
// before it. The direct refinement is also timed alone in a fresh process for each side, as a
// first load meets it.
//
//   bench_subdivision [bevel]
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <functional>
#include <malloc.h>
#include <map>
#include <unordered_map>
#include <string_view>
#include <sys/resource.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/stencilTable.h>
#include <opensubdiv/far/stencilTableFactory.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include "bench/support/fresh_process.h"
#include "bench/support/split_cube.h"
#include "bench/support/timing.h"
#include "mesh/evaluator/bevel.h"
#include "mesh/evaluator/subdivision.h"

namespace {

using game_mesh::Vec3;
using namespace game_mesh::evaluator;
using Mesh = game_mesh::evaluator::Mesh;
namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

Mesh split_cube(int n) {
    return bench_support::split_cube<Mesh>(n);
}

// Separate cubes of 2 x 2 quads per side, so half of all edges are sharp.
Mesh cube_grid(std::size_t faces) {
    const Mesh one = split_cube(2);
    Mesh m;
    for (std::size_t k = 0; m.faces.size() < faces; ++k) {
        const auto base = static_cast<std::uint32_t>(m.positions.size());
        for (auto p : one.positions) m.positions.push_back({p[0] + 3.0f * float(k % 100), p[1] + 3.0f * float(k / 100), p[2]});
        for (auto f : one.faces) {
            for (auto& c : f) c += base;
            m.faces.push_back(f);
        }
    }
    return m;
}

struct OsdVertex {
    float p[3];
    void Clear(void* = nullptr) { p[0] = p[1] = p[2] = 0; }
    void AddWithWeight(const OsdVertex& s, float w) {
        p[0] += w * s.p[0];
        p[1] += w * s.p[1];
        p[2] += w * s.p[2];
    }
};

struct OsdCage {
    std::vector<int> counts, indices;
    Far::TopologyDescriptor desc;
};

OsdCage osd_cage(const Mesh& m) {
    OsdCage c;
    for (const auto& f : m.faces) {
        c.counts.push_back(static_cast<int>(f.size()));
        for (auto v : f) c.indices.push_back(static_cast<int>(v));
    }
    c.desc.numVertices = static_cast<int>(m.positions.size());
    c.desc.numFaces = static_cast<int>(m.faces.size());
    c.desc.numVertsPerFace = c.counts.data();
    c.desc.vertIndicesPerFace = c.indices.data();
    return c;
}

Far::TopologyRefiner* osd_refiner(const OsdCage& c, int levels) {
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    Far::TopologyRefiner* r = Factory::Create(c.desc, Factory::Options(Sdc::SCHEME_CATMARK, options));
    Far::TopologyRefiner::UniformOptions uniform(levels);
    uniform.fullTopologyInLastLevel = true;
    r->RefineUniform(uniform);
    return r;
}

long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The best processor time of `runs` timed calls after one untimed call.
template <class F> double warm_cpu_ms(int runs, F&& f) {
    f();
    return bench_support::best_cpu_ms(runs, f);
}

Mesh ours_direct(const Mesh& cage, int levels) {
    auto poly = to_poly(cage);
    (void)poly->subdivide(static_cast<std::uint32_t>(levels));
    (void)project_to_limit(*poly);
    return *from_poly(*poly);
}

std::vector<OsdVertex> osd_direct(const Mesh& cage, const OsdCage& oc, int levels) {
    Far::TopologyRefiner* r = osd_refiner(oc, levels);
    std::vector<OsdVertex> buffer(static_cast<std::size_t>(r->GetNumVerticesTotal()));
    for (std::size_t i = 0; i < cage.positions.size(); ++i)
        for (int k = 0; k < 3; ++k) buffer[i].p[k] = cage.positions[i][k];
    Far::PrimvarRefiner primvar(*r);
    OsdVertex* src = buffer.data();
    for (int level = 1; level <= levels; ++level) {
        OsdVertex* dst = src + r->GetLevel(level - 1).GetNumVertices();
        primvar.Interpolate(level, src, dst);
        src = dst;
    }
    std::vector<OsdVertex> limit(static_cast<std::size_t>(r->GetLevel(levels).GetNumVertices()));
    OsdVertex* out = limit.data();
    primvar.Limit(src, out);
    delete r;
    return limit;
}

// OpenSubdiv numbers a level's points in another order: the largest distance from one of our
// points to the nearest of theirs, found on a grid finer than the points' spacing.
double largest_distance_to_nearest(const std::vector<Vec3>& ours, const std::vector<OsdVertex>& theirs) {
    constexpr double cell = 1e-3;
    auto key = [](double x, double y, double z) {
        auto q = [](double v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(v / cell)) + (1 << 20)); };
        return (q(x) << 42) | (q(y) << 21) | q(z);
    };
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid;
    for (std::size_t i = 0; i < theirs.size(); ++i)
        grid[key(theirs[i].p[0], theirs[i].p[1], theirs[i].p[2])].push_back(static_cast<std::uint32_t>(i));
    double worst = ours.size() == theirs.size() ? 0 : 1e30;
    for (const auto& p : ours) {
        double best = 1e30;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto it = grid.find(key(p[0] + dx * cell, p[1] + dy * cell, p[2] + dz * cell));
                    if (it == grid.end()) continue;
                    for (std::uint32_t j : it->second) {
                        double d = 0;
                        for (int k = 0; k < 3; ++k) d = std::max(d, double(std::abs(p[k] - theirs[j].p[k])));
                        best = std::min(best, d);
                    }
                }
        worst = std::max(worst, best);
    }
    return worst;
}

constexpr int cage_side = 129;
constexpr int levels = 2;

// The child's side of a fresh-process run: build the cage (not timed), refine once, print ms.
int fresh_child(std::string_view who) {
    const Mesh cage = split_cube(cage_side);
    const OsdCage oc = osd_cage(cage);
    const double ms = bench_support::best_cpu_ms(1, [&] {
        if (who == "ours") (void)ours_direct(cage, levels);
        else (void)osd_direct(cage, oc, levels);
    });
    std::printf("%.3f\n", ms);
    return 0;
}

void row(const char* what, double ours, double theirs, const char* anchor, double goal) {
    const double ratio = ours / theirs;
    fmt::print("{}: ours {:.1f} ms, {} {:.1f} ms, ratio {:.2f}", what, ours, anchor, theirs, ratio);
    if (goal > 0) fmt::print(" (goal <= {}: {})", goal, ratio <= goal ? "met" : "not met");
    fmt::print("\n");
}

} // namespace

void run_bevel();

int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (argc > 2 && std::string_view(argv[1]) == "fresh") return fresh_child(argv[2]);
    // `bench_subdivision bevel` runs only the bevel part.
    if (argc > 1 && std::string_view(argv[1]) == "bevel") {
        run_bevel();
        return 0;
    }
    const Mesh cage = split_cube(cage_side);
    fmt::print("cage: {} vertices, {} quads; {} levels with limit projection\n", cage.positions.size(),
               cage.faces.size(), levels);
    const long rss_start = peak_rss_kb();
    // The operator's build first, for our own peak memory.
    std::optional<SubdivisionOperator> op;
    const double ours_build = bench_support::best_cpu_ms(1, [&] {
        op.emplace(*SubdivisionOperator::build(cage, {{static_cast<std::uint32_t>(levels), LimitSurface::Project}}, 1));
    });
    const long rss_ours = peak_rss_kb();
    const OsdCage oc = osd_cage(cage);

    // Direct refinement, alternating sides so the machine's load falls on both alike.
    Mesh refined;
    std::vector<OsdVertex> osd_limit;
    double ours_ms = 1e300, osd_ms = 1e300;
    for (int round = 0; round < 3; ++round) {
        ours_ms = std::min(ours_ms, warm_cpu_ms(1, [&] { refined = ours_direct(cage, levels); }));
        osd_ms = std::min(osd_ms, warm_cpu_ms(1, [&] { osd_limit = osd_direct(cage, oc, levels); }));
    }
    const double max_difference = largest_distance_to_nearest(refined.positions, osd_limit);
    fmt::print("refined: {} vertices, {} quads (OpenSubdiv: {} limit points; largest difference {:.2g})\n",
               refined.positions.size(), refined.faces.size(), osd_limit.size(), max_difference);
    row("direct refinement", ours_ms, osd_ms, "OpenSubdiv", 1.5);
    double fresh_ours = 1e300, fresh_osd = 1e300;
    for (int round = 0; round < 3; ++round) {
        fresh_ours = std::min(fresh_ours, bench_support::fresh_run({"fresh", "ours"}));
        fresh_osd = std::min(fresh_osd, bench_support::fresh_run({"fresh", "osd"}));
    }
    row("direct refinement, each alone in a fresh process", fresh_ours, fresh_osd, "OpenSubdiv", 1.5);

    // The operator against OpenSubdiv's stencil table to the last level, followed by its limit
    // masks, so both give the same limit points from the cage.
    Far::TopologyRefiner* r = osd_refiner(oc, levels);
    const Far::StencilTable* table = nullptr;
    const double osd_build = bench_support::best_cpu_ms(1, [&] {
        Far::StencilTableFactory::Options options;
        options.generateIntermediateLevels = false;
        options.generateOffsets = true;
        table = Far::StencilTableFactory::Create(*r, options);
    });
    row("operator build", ours_build, osd_build, "OpenSubdiv stencil table", 0);
    std::vector<Vec3> posed;
    std::vector<OsdVertex> osd_src(cage.positions.size()), osd_dst(static_cast<std::size_t>(table->GetNumStencils())),
        osd_posed(osd_dst.size());
    for (std::size_t i = 0; i < cage.positions.size(); ++i)
        for (int k = 0; k < 3; ++k) osd_src[i].p[k] = cage.positions[i][k];
    const Far::PrimvarRefiner primvar(*r);
    double ours_apply = 1e300, osd_apply = 1e300;
    for (int round = 0; round < 3; ++round) {
        ours_apply = std::min(ours_apply, warm_cpu_ms(2, [&] { posed = op->apply(cage.positions); }));
        osd_apply = std::min(osd_apply, warm_cpu_ms(2, [&] {
            table->UpdateValues(osd_src.data(), osd_dst.data());
            OsdVertex* out = osd_posed.data();
            primvar.Limit(osd_dst.data(), out);
        }));
    }
    const double osd_stencils = warm_cpu_ms(3, [&] { table->UpdateValues(osd_src.data(), osd_dst.data()); });
    std::size_t nonzero = 0;
    for (const auto& weights : op->rows) nonzero += weights.size();
    fmt::print("operator: {} rows, {} weights; OpenSubdiv stencils: {} rows, {} weights, then limit masks\n",
               op->rows.size(), nonzero, table->GetNumStencils(), table->GetControlIndices().size());
    row("operator apply", ours_apply, osd_apply, "OpenSubdiv stencils and limit", 1.5);
    row("operator apply, against OpenSubdiv's stencils alone (no limit, fewer weights)", ours_apply, osd_stencils,
        "OpenSubdiv stencils", 0);
    const double output_bytes = double(refined.positions.size()) * 12 + double(refined.faces.size()) * 16;
    fmt::print("peak memory growth over output size: {:.1f} ({} MB over {:.1f} MB)\n",
               (rss_ours - rss_start) * 1024.0 / output_bytes, (rss_ours - rss_start) / 1024, output_bytes / 1e6);
    delete table;
    delete r;
    run_bevel();
}
void run_bevel() {
    const Mesh small = cube_grid(10'000), large = cube_grid(100'000);
    for (std::uint32_t segs : {1u, 3u}) {
        // Alternating runs of processor time, so the machine's load falls on both sizes alike.
        double t_small = 1e30, t_large = 1e30;
        for (int round = 0; round < 5; ++round) {
            t_small = std::min(
                t_small, bench_support::best_cpu_ms(1, [&] { (void)bevel::bevel(small, 0.05f, segs); }));
            t_large = std::min(
                t_large, bench_support::best_cpu_ms(1, [&] { (void)bevel::bevel(large, 0.05f, segs); }));
        }
        const double ratio = t_large / t_small;
        fmt::print("bevel, {} segment(s), processor time: {:.1f} ms at {} faces, {:.1f} ms at {} faces, "
                   "ratio {:.1f} "
                   "(anchor: linear growth, {:.1f}; goal <= 12: {})\n",
                   segs, t_small, small.faces.size(), t_large, large.faces.size(), ratio,
                   double(large.faces.size()) / double(small.faces.size()), ratio <= 12 ? "met" : "not met");
    }
}
