// Times our direct refinement (refine, project, read back), the subdivision operator's build and
// apply, and the bevel, against OpenSubdiv's CPU refinement on the same cage: a cube whose faces
// are split into 129 x 129 quads (99,846 quads; the eight corners are extraordinary), two levels
// with limit projection. Best of a few runs; ratios are ours over the anchor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <string_view>
#include <sys/resource.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/stencilTable.h>
#include <opensubdiv/far/stencilTableFactory.h>
#include <opensubdiv/far/topologyDescriptor.h>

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

double best_ms(int runs, const std::function<void()>& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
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

} // namespace

void run_bevel();

int main(int argc, char** argv) {
    // `bench_subdivision bevel` runs only the bevel part.
    if (argc > 1 && std::string_view(argv[1]) == "bevel") {
        run_bevel();
        return 0;
    }
    const Mesh cage = split_cube(129);
    const int levels = 2;
    fmt::print("cage: {} vertices, {} quads; {} levels with limit projection\n", cage.positions.size(),
               cage.faces.size(), levels);
    const long rss_start = peak_rss_kb();

    // Ours: the evaluator's direct path and the operator.
    Mesh refined;
    const double ours_direct = best_ms(3, [&] {
        auto poly = to_poly(cage);
        (void)poly->subdivide(levels);
        (void)project_to_limit(*poly);
        refined = *from_poly(*poly);
    });
    std::optional<SubdivisionOperator> op;
    const double ours_build = best_ms(1, [&] {
        op.emplace(*SubdivisionOperator::build(cage, {{static_cast<std::uint32_t>(levels), LimitSurface::Project}}, 1));
    });
    std::vector<Vec3> posed;
    const double ours_apply = best_ms(5, [&] { posed = op->apply(cage.positions); });
    const long rss_ours = peak_rss_kb();
    const double output_bytes = double(refined.positions.size()) * 12 + double(refined.faces.size()) * 16;

    // OpenSubdiv: uniform refinement with primvar interpolation and limit positions.
    const OsdCage oc = osd_cage(cage);
    std::vector<OsdVertex> osd_limit;
    const double osd_direct = best_ms(3, [&] {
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
        osd_limit.resize(static_cast<std::size_t>(r->GetLevel(levels).GetNumVertices()));
        OsdVertex* limit = osd_limit.data();
        primvar.Limit(src, limit);
        delete r;
    });
    Far::TopologyRefiner* r = osd_refiner(oc, levels);
    const Far::StencilTable* table = nullptr;
    const double osd_build = best_ms(1, [&] {
        Far::StencilTableFactory::Options options;
        options.generateIntermediateLevels = false;
        options.generateOffsets = true;
        table = Far::StencilTableFactory::Create(*r, options);
    });
    std::vector<OsdVertex> osd_src(cage.positions.size()), osd_dst(static_cast<std::size_t>(table->GetNumStencils()));
    for (std::size_t i = 0; i < cage.positions.size(); ++i)
        for (int k = 0; k < 3; ++k) osd_src[i].p[k] = cage.positions[i][k];
    const double osd_apply = best_ms(5, [&] { table->UpdateValues(osd_src.data(), osd_dst.data()); });

    fmt::print("refined: {} vertices, {} quads (OpenSubdiv: {} limit points)\n", refined.positions.size(),
               refined.faces.size(), osd_limit.size());
    fmt::print("direct refinement: ours {:.1f} ms, OpenSubdiv {:.1f} ms, ratio {:.2f} (goal <= 1.5)\n", ours_direct,
               osd_direct, ours_direct / osd_direct);
    fmt::print("operator build: ours {:.1f} ms, OpenSubdiv stencil table {:.1f} ms, ratio {:.2f}\n", ours_build,
               osd_build, ours_build / osd_build);
    fmt::print("operator apply (ours with limit, theirs without): ours {:.2f} ms, OpenSubdiv {:.2f} ms, ratio {:.2f}\n",
               ours_apply, osd_apply, ours_apply / osd_apply);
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
