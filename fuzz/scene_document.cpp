// The Scene tool's document: what loads stores a text that loads and stores the same, a copy stores
// the same as the one it came from, and a merge of the input's parts (split at NUL bytes) that
// succeeds loads.
#include "fuzz/fuzz.h"
#include "scene/scene_editor/scene_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using scene_editor::scene_document::SceneDocument;
    const std::string_view input = fuzz::text(data, size);
    fuzz::document_round_trip<SceneDocument>(input);
    if (auto d = SceneDocument::load(input, std::nullopt)) {
        const std::string once = d->store();
        auto back = SceneDocument::load(once, std::nullopt);
        if (!back) fuzz::fail("store() does not load", input, once);
        if (!d->same_stored(*back) || !back->same_stored(*d))
            fuzz::fail("same_stored is false for a document and its own reading", once, back->store());
    }
    const auto a = input.find('\0');
    const auto b = a == std::string_view::npos ? a : input.find('\0', a + 1);
    if (b != std::string_view::npos) {
        if (auto merged = SceneDocument::merge(input.substr(0, a), input.substr(a + 1, b - a - 1), input.substr(b + 1),
                                               std::nullopt)) {
            const std::string text = merged->store();
            if (!SceneDocument::load(text, std::nullopt)) fuzz::fail("a merge gives a text that does not load", input, text);
        }
    }
    return 0;
}
