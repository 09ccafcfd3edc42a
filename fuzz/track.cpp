// Song tracks as the Song tool reads and writes them.
#include "audio/track/track_sections.h"
#include "fuzz/fuzz.h"
#include "song_editor/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    fuzz::document_round_trip<melvarn::format::Track>(input);
    // A layer read from a file prints its kept note lines: what it prints without them.
    if (auto doc = sulvane::TrackDocument::parse_with(input, false)) {
        for (auto& item : doc->sections.layers.items) {
            std::string kept, fresh;
            item.value.serialize(kept);
            item.value.kept_lines.reset();
            item.value.serialize(fresh);
            if (kept != fresh) fuzz::fail("a layer's kept note lines differ from its notes' print", kept, fresh);
        }
    }
    return 0;
}
