// Loading a scene from a `.mesh` root, with every import and geometry file read as the input itself
// (a few reads at most), then posing it again: the load gives a scene or its error, never more than
// the scene's budget in what its modifiers made, and a pose of the rest gives the same faces.
#include "fuzz/fuzz.h"
#include "mesh/loading/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace game_mesh;
    const std::string input(fuzz::text(data, size));
    int reads = 0;
    const sections::ImportReader reader = [&](const std::filesystem::path& p) -> std::optional<std::string> {
        if (p == "/p/root.mesh") return input;
        return ++reads <= 8 ? std::optional<std::string>(input) : std::nullopt;
    };
    auto loaded = loader::load_selected("/p/root.mesh", std::nullopt, EvaluationStage::Build, reader);
    if (!loaded) {
        (void)loaded.error().to_string();
        return 0;
    }
    const Scene& scene = loaded->document.scenes[loaded->scene_index];
    const auto worked = loader::worked_scene(scene, loaded->document.meshes);
    std::uint64_t made = 0;
    for (std::size_t i = 0; i < loaded->objects.size() && i < worked.objects.size(); ++i)
        made += loader::evaluate::evaluation_elements(worked.objects[i], loaded->objects[i]);
    if (made > evaluator::scene_budget / evaluator::element_bytes)
        fuzz::fail("the modifiers of a scene made more than its budget", input, std::to_string(made));
    for (const auto& note : loaded->notes) (void)note.size();
    // Posed again only when small: a scene near its budget takes seconds here, and the pose runs
    // the same evaluation.
    if (made > 200'000) return 0;
    if (auto posed = loaded->pose_with({}, {})) {
        if (posed->objects.size() != loaded->objects.size()) fuzz::fail("a pose changed the objects", input, "");
        for (std::size_t i = 0; i < posed->objects.size(); ++i)
            if (posed->objects[i].faces != loaded->objects[i].faces)
                fuzz::fail("a pose of the rest changed an object's faces", input, loaded->objects[i].name);
    }
    return 0;
}
