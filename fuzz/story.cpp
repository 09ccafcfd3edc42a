// Stories and their layout and wiring companions.
#include "fuzz/fuzz.h"
#include "story_graph/braidline_editor_core/files.h"
#include "story_graph/braidline_editor_core/graph.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using braidline_editor_core::graph::Graph;
    namespace files = braidline_editor_core::files;
    const std::string_view input = fuzz::text(data, size);
    fuzz::document_round_trip<Graph>(input);
    // The input as a companion of a small story: the layout and wiring written from it read back
    // to themselves.
    auto story = Graph::load("a: x\n\n# Hall\n\n## Open\n\na: x > y\n\n# a\n# a\n##\n", std::nullopt);
    if (!story) fuzz::fail("the fixed story does not load", "", "");
    Graph g = *story;
    files::apply_layout(g, input);
    files::apply_wiring(g, input);
    const std::string layout = files::store_layout(g);
    const std::string wiring = files::store_wiring(g).value_or("");
    Graph back = *story;
    files::apply_layout(back, layout);
    files::apply_wiring(back, wiring);
    fuzz::same_print(layout, files::store_layout(back));
    fuzz::same_print(wiring, files::store_wiring(back).value_or(""));
    return 0;
}
