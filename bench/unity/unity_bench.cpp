// The Unity import on a generated project: 20,000 `.meta` files in 200 folders beside their assets,
// and a scene of 10,000 GameObjects, each with a transform and a renderer whose material GUID is
// spread over the whole tree (one GUID is nowhere, so the walk reads every `.meta` file).
// Anchor, measured in the same run on the same files: `find` listing the Assets tree and `cat`
// reading every `.meta` file, plus a memchr line count of the scene text. Goal: at most 2x.
//
// Usage: unity_bench [rounds]
#include "mesh/unity.h"

#include "platform/process/process.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 200 folders of 100 files give material numbers 0 to 19999, the range that the scene's references
// are reduced into.
constexpr int folders = 200;
constexpr int metas_per_folder = 100;
constexpr int game_objects = 10000;

// Pads the product to 32 hex digits. It wraps modulo 2^32 and the multiplier is odd, so different
// numbers keep different GUIDs: 1 ends in 9e3779b1, 2 in 3c6ef362.
std::string guid_of(int n) {
    return fmt::format("{:032x}", static_cast<unsigned>(n) * 2654435761u);
}

// Needs a tree that does not exist yet, because create_directories returns false for a folder
// already there. `scene` is set only once the whole text is built.
bool generate(const fs::path& assets, fs::path& scene) {
    std::error_code error;
    for (int f = 0; f < folders; ++f) {
        fs::path folder = assets / fmt::format("Folder{:03}", f);
        if (!fs::create_directories(folder, error)) return false;
        for (int i = 0; i < metas_per_folder; ++i) {
            int n = f * metas_per_folder + i;
            std::ofstream(folder / fmt::format("Material{:05}.mat", n)) << "material\n";
            std::ofstream(folder / fmt::format("Material{:05}.mat.meta", n))
                << "fileFormatVersion: 2\nguid: " << guid_of(n) << "\nNativeFormatImporter:\n  mainObjectFileID: 0\n";
        }
    }
    std::string text = "%YAML 1.1\n%TAG !u! tag:unity3d.com,2011:\n";
    for (int g = 0; g < game_objects; ++g) {
        // Each object takes three consecutive file ids, for itself, its transform and its
        // renderer: g = 0 has 1000 to 1002, g = 1 has 1003 to 1005.
        long id = 1000 + g * 3L;
        // 7919 shares no factor with 20000, so the 10,000 objects pick different materials, and
        // neighbours land in distant folders: g = 3 gives 3757, in Folder037.
        int material = (g * 7919) % (folders * metas_per_folder);
        text += fmt::format("--- !u!1 &{}\nGameObject:\n  m_ObjectHideFlags: 0\n  m_Name: Object{}\n"
                            "  m_TagString: Untagged\n  m_IsActive: 1\n",
                            id, g);
        // Object 0 is the root and the others name its transform, 1001, as father. Positions fill
        // a 100 by 100 grid: g = 1234 stands at x 34, z 12.
        text += fmt::format("--- !u!4 &{}\nTransform:\n  m_GameObject: {{fileID: {}}}\n"
                            "  m_LocalRotation: {{x: 0, y: 0.38268343, z: 0, w: 0.9238795}}\n"
                            "  m_LocalPosition: {{x: {}, y: 0, z: {}}}\n  m_LocalScale: {{x: 1, y: 1, z: 1}}\n"
                            "  m_Children: []\n  m_Father: {{fileID: {}}}\n",
                            id + 1, id, g % 100, g / 100, g == 0 ? 0 : 1001);
        // The last renderer's GUID cannot match a generated one: it is too short and has letters
        // that are not hex digits.
        text += fmt::format("--- !u!23 &{}\nMeshRenderer:\n  m_GameObject: {{fileID: {}}}\n  m_Enabled: 1\n"
                            "  m_Materials:\n  - {{fileID: 2100000, guid: {}, type: 2}}\n",
                            id + 2, id, g == game_objects - 1 ? std::string("ffffnowhere") : guid_of(material));
    }
    scene = assets / "Level.unity";
    std::ofstream(scene) << text;
    return true;
}

// Sorts its own copy, so the caller's order stays. `v` must not be empty; an even count gives the
// upper middle value, v[2] of four.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double ms(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    // Text that is no number reads as 0 and is raised to 1, so the medians have at least one
    // value.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string pattern = (fs::temp_directory_path() / "unity-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    fs::path top = pattern;
    fs::path assets = top / "Assets";
    fs::path scene;
    if (!generate(assets, scene)) {
        fmt::print(stderr, "could not generate the project\n");
        return 1;
    }
    std::string scene_text;
    {
        // Read before the rounds, so the anchor's line count scans memory only.
        std::ifstream in(scene, std::ios::binary);
        scene_text.assign(std::istreambuf_iterator<char>(in), {});
    }

    std::vector<double> import_ms, anchor_ms;
    std::size_t objects = 0, materials = 0, anchor_bytes = 0, lines = 0;
    for (int r = 0; r < rounds; ++r) {
        // The document is local to the lambda, so freeing it counts as import time too.
        import_ms.push_back(ms([&] {
            auto doc = game_mesh::Document::from_unity_file(scene);
            if (!doc) {
                fmt::print(stderr, "{}\n", doc.error().to_string());
                std::exit(1);
            }
            objects = doc->scenes[0].objects.size();
            materials = doc->materials.size();
        }));
        anchor_ms.push_back(ms([&] {
            // The "+" hands many paths to each cat instead of starting one per file. Each .meta
            // file has 104 bytes, 2,080,000 in all, well under the 256 MiB limit.
            auto out = process::run_capture({"find", assets.string(), "-name", "*.meta", "-exec", "cat", "{}", "+"},
                                            std::nullopt, std::size_t{256} << 20);
            anchor_bytes = out ? out->stdout_text.size() : 0;
            lines = 0;
            const char* p = scene_text.data();
            const char* end = p + scene_text.size();
            // Stepping past each newline leaves p at `end` after the last one; the search of zero
            // bytes then returns null and ends the loop.
            while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
                ++lines;
                ++p;
            }
        }));
    }
    // With an error code, a failed removal does not throw, and the results are still printed.
    std::error_code ignored;
    fs::remove_all(top, ignored);

    double a = median(import_ms), b = median(anchor_ms);
    fmt::print("unity import: {} .meta files, {} GameObjects ({} scene lines, {} KB), {} objects, {} materials\n",
               folders * metas_per_folder, game_objects, lines, scene_text.size() / 1024, objects, materials);
    fmt::print("  import              median {:8.1f} ms\n", a);
    fmt::print("  find+cat + memchr   median {:8.1f} ms ({} bytes of .meta text)\n", b, anchor_bytes);
    fmt::print("  ratio {:.2f}x (goal <= 2x)\n", a / b);
    return 0;
}
