// The mesh text format: every block, imports unresolved, and instances resolved.
#include "fuzz/fuzz.h"
#include "mesh/document.h"
#include "mesh/instances.h"

// Checks that a mesh text survives printing and rereading, then resolves instances and samples
// each animation clip, ignoring what those give.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using game_mesh::Document;
    const std::string_view input = fuzz::text(data, size);
    auto read = [](std::string_view t) -> std::optional<Document> {
        auto d = Document::parse(t);
        if (!d) return std::nullopt;
        return std::move(*d);
    };
    fuzz::round_trip(input, read, [](const Document& d) { return d.to_text(); });
    // The round trip keeps its readings to itself, so the input is parsed again here.
    if (auto doc = read(input)) {
        (void)game_mesh::instances::resolve_instances(*doc);
        for (const auto& clip : doc->animations) (void)clip.sample(0.5f);
    }
    return 0;
}
