/*
 * Decides whether two paths name one import source, and trims a selection to what a song still
 * holds. Paths are compared as text, split into components, without touching the file system.
 * Trimming looks up layers and clips by position and named objects by key, so it tells that
 * something still exists there, not that it is the same item.
 */
#include "song_editor/editing.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "song_editor/edit_song.h"

namespace melvarn {

namespace {

// Components without empty ones and without "." except a leading one.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    if (path.starts_with('/')) out.emplace_back("/");
    std::size_t i = 0;
    bool first = true;
    // The bound includes the size itself: after a final slash the last round reads an empty part
    // there, which substr allows and the next test drops.
    while (i <= path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        // "./a//b/./c" gives ".", "a", "b", "c", while "/./a" gives "/", "a", because the root
        // entry already fills the list.
        if (!part.empty() && (part != "." || (first && out.empty()))) out.emplace_back(part);
        if (!part.empty()) first = false;
        i = end + 1;
    }
    return out;
}

} // namespace

bool editing::same_source(std::string_view origin, std::string_view import_path) {
    auto a = components(origin);
    auto b = components(import_path);
    if (a == b) return true;
    // The size test comes first so that the iterator stays inside the origin.
    // "/music/lib/kit.track" ends with the components of "lib/kit.track" and matches.
    if (!b.empty() && b.size() <= a.size() && std::equal(b.begin(), b.end(), a.end() - static_cast<std::ptrdiff_t>(b.size())))
        return true;
    auto file_name = [](const std::vector<std::string>& c) -> std::optional<std::string> {
        if (c.empty() || c.back() == "/" || c.back() == "..") return std::nullopt;
        return c.back();
    };
    return file_name(a) == file_name(b);
}

Selection clamped(const Selection& selection, const edit_song::Song& song) {
    auto gone = [](const auto& map, const std::string& name) { return !map.contains(name); };
    if (const auto* clips = std::get_if<selection::Clips>(&selection)) {
        selection::Clips kept;
        for (const auto& pair : clips->clips) {
            const auto& [layer, ref] = pair;
            // Must come before the layer is indexed.
            if (layer >= song.layers.size()) continue;
            const auto& l = song.layers[layer];
            // Notes and motif placements are counted apart: with 3 notes and 1 placement, note 2
            // stays and instance 2 goes.
            std::size_t count = ref.kind == ClipRef::Kind::Note ? l.notes.size() : l.motif_instances.size();
            if (ref.index < count) kept.clips.insert(pair);
        }
        // A clip selection left without clips becomes Nothing, so callers get no empty Clips from
        // here.
        if (kept.clips.empty()) return selection::Nothing{};
        return kept;
    }
    if (const auto* layer = std::get_if<selection::Layer>(&selection))
        return layer->index < song.layers.size() ? selection : Selection{selection::Nothing{}};
    if (const auto* s = std::get_if<selection::Sound>(&selection); s && gone(song.sounds, s->name))
        return selection::Nothing{};
    if (const auto* s = std::get_if<selection::Motif>(&selection); s && gone(song.motifs, s->name))
        return selection::Nothing{};
    if (const auto* s = std::get_if<selection::Tuning>(&selection); s && gone(song.tunings, s->name))
        return selection::Nothing{};
    if (const auto* s = std::get_if<selection::Wave>(&selection); s && gone(song.waves, s->name))
        return selection::Nothing{};
    return selection;
}

} // namespace melvarn
