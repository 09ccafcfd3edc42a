// The Scene, Song and Text tools' settings files: whatever reads writes a text that reads back as
// the same settings.
#include "fuzz/fuzz.h"
#include "scene/scene_editor/settings.h"
#include "song_editor/settings.h"
#include "text_tools/core/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);
    fuzz::round_trip(
        input, [](std::string_view t) { return std::optional(scene_editor::settings::parse(t)); },
        [](const auto& s) { return scene_editor::settings::to_text(s); });
    fuzz::round_trip(
        input, [](std::string_view t) { return std::optional(melvarn::settings::Settings::parse(t)); },
        [](const auto& s) { return s.serialize(); });
    fuzz::round_trip(
        input, [](std::string_view t) { return std::optional(brennic_core::options::Options::parse(t)); },
        [](const auto& o) { return o.to_text(); });
    return 0;
}
