// Times `load_selected` of a generated scene against `pose_with` of the loaded scene: a cage of
// about 6k quads at two subdivision levels (most of what a scene's budget lets modifiers make), a
// 500k-triangle PLY, a skinned character with morph targets, hair of 300 guides with 100 children
// each, and 16 small props. Best of a few runs.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fmt/format.h>
#include <functional>
#include <map>

#include "bench/support/split_cube.h"
#include "mesh/evaluator/hair.h"
#include "mesh/loading/loader.h"

namespace {

using namespace game_mesh;

CageMesh split_cube(int n) {
    return bench_support::split_cube<CageMesh>(n);
}

// The bytes go out in the host's order, so they match the header's `binary_little_endian` on a
// little-endian machine. T has to be trivially copyable for the memcpy.
template <class T> void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// A binary PLY grid of side x side vertices, two triangles per cell.
std::string grid_ply(std::uint32_t side) {
    // The header's counts must agree with what the loops below append. For side 501 that is
    // 251,001 vertices and 2 * 500 * 500 = 500,000 faces. Side must be at least 1, since the
    // subtraction is unsigned.
    const std::uint32_t faces = 2 * (side - 1) * (side - 1);
    std::string out = fmt::format("ply\nformat binary_little_endian 1.0\nelement vertex {}\nproperty float x\n"
                                  "property float y\nproperty float z\nelement face {}\n"
                                  "property list uchar int vertex_indices\nend_header\n",
                                  side * side, faces);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            put<float>(out, float(x));
            put<float>(out, float(y));
            put<float>(out, float((x * 7 + y * 3) % 11) * 0.1f);
        }
    for (std::uint32_t y = 0; y + 1 < side; ++y)
        for (std::uint32_t x = 0; x + 1 < side; ++x) {
            // With side 501, the cell at x = 2, y = 1 has a = 503, b = 504, c = 1004, d = 1005.
            // Its triangles (503, 504, 1005) and (503, 1005, 1004) share the diagonal a-d and wind
            // the same way.
            const auto a = std::int32_t(y * side + x), b = a + 1, c = a + std::int32_t(side), d = c + 1;
            for (auto tri : {std::array{a, b, d}, std::array{a, d, c}}) {
                put<std::uint8_t>(out, 3);
                for (auto i : tri) put<std::int32_t>(out, i);
            }
        }
    return out;
}

// Takes the minimum, so a run slowed by other work on the machine doesn't count unless all were.
// `f` runs `runs` times, side effects included; with zero runs the result is 1e30.
double best_ms(int runs, const std::function<void()>& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// The order of the objects matters: `main` finds the hair at index 4, after Big, Scan, Bone and
// Body. Each object is copied into the scene, so it must be complete before its push_back.
Document make_scene() {
    Document d;
    Scene scene{"Main", {}};
    Object big;
    big.name = "Big";
    big.edit_parts().cage = split_cube(32);
    big.edit_parts().modifiers.push_back({ModifierSpec{ModifierSpec::Subdivide{2}}, EvaluationStage::Build});
    scene.objects.push_back(big);

    Object scan;
    scan.name = "Scan";
    scan.edit_parts().geometry = "scan.ply";
    scene.objects.push_back(scan);

    Object bone;
    bone.name = "Bone";
    bone.is_joint = true;
    bone.mesh = "Cube";
    scene.objects.push_back(bone);
    Object body;
    body.name = "Body";
    body.edit_parts().cage = split_cube(20);
    body.edit_parts().joints = {"Bone"};
    // One skin entry per cage vertex, so the cage has to be set first.
    body.edit_parts().skin.resize(body.edit_parts().cage.positions.size());
    for (auto& w : body.edit_parts().skin.edit()) w.influences[0] = Influence{0, 1};
    MorphTarget smile{"smile", {}};
    for (std::uint32_t v = 0; v < body.parts().cage.positions.size(); v += 3) smile.deltas.push_back({v, {0, 0, 0.05f}});
    body.edit_parts().morph_targets.push_back(smile);
    // The name ties this weight to the target above and to the 0.8 that `main` passes to
    // `pose_with`.
    body.edit_parts().morph_weights.push_back({"smile", 0.5f, EvaluationStage::Runtime});
    body.edit_parts().modifiers.push_back({ModifierSpec{ModifierSpec::Subdivide{1}}, EvaluationStage::Build});
    scene.objects.push_back(body);

    Object hair;
    hair.name = "Hair";
    Hair h;
    h.scalp = "Body";
    // These four settings are repeated in the `expand_hair` call in `main`; change both together.
    h.children = 100;
    h.clump = 0.5f;
    h.length_var = 0.3f;
    h.seed = 3;
    for (std::uint32_t g = 0; g < 300; ++g) {
        GuideStrand s;
        s.anchor = g;
        // Guides stand in a 20 by 15 grid, 0.1 apart, each 32 points tall. The integer division
        // picks the row: guide 45 stands at x = 0.5, y = 0.2.
        for (int i = 0; i < 32; ++i) s.points.push_back({float(g % 20) * 0.1f, float(g / 20) * 0.1f, float(i) * 0.05f});
        h.strands.push_back(s);
    }
    hair.edit_parts().hair = h;
    scene.objects.push_back(hair);

    for (int i = 0; i < 16; ++i) {
        Object prop;
        prop.name = fmt::format("Prop{}", i);
        prop.mesh = "Cube";
        prop.transform.translation = {float(i) * 3, 5, 0};
        // Odd props get a bevel, so eight of the 16 are plain cubes.
        if (i % 2) prop.edit_parts().modifiers.push_back({ModifierSpec{ModifierSpec::Bevel{0.1f, 2}}, EvaluationStage::Build});
        scene.objects.push_back(prop);
    }
    d.scenes.push_back(scene);
    return d;
}

} // namespace

int main() {
    const std::string text = make_scene().to_text();
    const std::string ply = grid_ply(501);
    // Serves both files from memory, so no disk time enters the load, though each returned string
    // is a copy made inside it.
    const sections::ImportReader reader = [&](const std::filesystem::path& p) -> std::optional<std::string> {
        if (p == "/bench/scene.mesh") return text;
        if (p == "/bench/scan.ply") return ply;
        return std::nullopt;
    };
    std::optional<loader::LoadedScene> loaded;
    const double load_ms = best_ms(2, [&] {
        auto l = loader::load_selected("/bench/scene.mesh", std::nullopt, EvaluationStage::Build, reader);
        if (!l) {
            fmt::print("load failed: {}\n", l.error().to_string());
            std::exit(1);
        }
        // Kept outside the lambda because the pose timing and the counts below use the last loaded
        // scene. From the second run on, emplace also destroys the previous scene within the timed
        // span.
        loaded.emplace(std::move(*l));
    });
    const double pose_ms = best_ms(3, [&] {
        auto posed = loaded->pose_with({}, {{"smile", 0.8f}});
        if (!posed) std::exit(1);
    });
    // Hair growth alone, on guides like the scene's.
    std::vector<std::vector<Vec3>> guides;
    for (const auto& s : loaded->document.scenes[0].objects[4].parts().hair->strands) guides.push_back(s.points);
    const double hair_ms = best_ms(3, [&] { (void)evaluator::hair::expand_hair(guides, {100, 0.5f, 0.3f, 3}); });
    std::size_t faces = 0;
    for (const auto& o : loaded->objects) faces += o.faces.size();
    fmt::print("scene: {} objects, {} evaluated faces\n", loaded->objects.size(), faces);
    for (const auto& note : loaded->notes) fmt::print("note: {}\n", note);
    fmt::print("load_selected {:.1f} ms, pose_with {:.1f} ms, ratio {:.3f} (goal <= 0.2)\n", load_ms, pose_ms,
               pose_ms / load_ms);
    // Hair is timed apart from the pose, so the difference is an estimate. A pose of 20 ms with 12
    // ms of hair gives 12 / 8 = 1.5. The floor of 1e-6 keeps the divisor positive when hair alone
    // measures as long as the pose or longer.
    fmt::print("hair growth {:.1f} ms over the rest of a pose {:.1f} ms: {:.2f}\n", hair_ms, pose_ms - hair_ms,
               hair_ms / std::max(pose_ms - hair_ms, 1e-6));
}
