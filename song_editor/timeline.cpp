// Time edits over the whole active song, markers, and subtitle cues as SubRip or WebVTT text.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "audio/track/player/envelopes.h"
#include "base/numbers.h"
#include "base/unicode.h"
#include "song_editor/lib.h"

namespace melvarn {

namespace {

std::string num(float v) { return base::format_f32(v); }

// Moves every clip start and cue at or after `from` by `shift`, not below 0, and the length.
void shift_from(edit_song::Song& song, float from, float shift) {
    // Only starts are compared with `from`, so a note that begins earlier and sounds past it keeps
    // both its start and its duration. A start exactly at `from` moves.
    for (auto& layer : song.layers) {
        for (auto& n : layer.notes)
            if (n.start >= from) n.start = std::max(n.start + shift, 0.0f);
        for (auto& p : layer.motif_instances)
            if (p.start >= from) p.start = std::max(p.start + shift, 0.0f);
    }
    for (auto& cue : song.subtitles)
        if (cue.beat >= from) cue.beat = std::max(cue.beat + shift, 0.0f);
    if (song.length && *song.length >= from) song.length = std::max(*song.length + shift, 0.0f);
}

// A plain `<` on floats gives no consistent order once a NaN is present, which the standard sorts
// require. The total order places NaN too.
bool float_less(float a, float b) { return base::total_order_less(a, b); }

} // namespace

void App::insert_time(float at, float beats) {
    // Written as a negation so that NaN is turned away along with zero and negative amounts.
    if (!(beats > 0)) return;
    shift_from(edit_song(), at, beats);
    reserialize();
    status = fmt::format("Inserted {} beats at {}", num(beats), num(at));
}

// Removing 2 beats at 4 deletes what starts at 5, moves a start at 6 to 4, and leaves a note
// starting at 3 at its full duration, even if it sounds into the removed span.
void editing::remove_song_time(edit_song::Song& song, float at, float beats) {
    float end = at + beats;
    auto inside = [&](float t) { return t >= at && t < end; };
    for (auto& layer : song.layers) {
        std::erase_if(layer.notes, [&](const auto& n) { return inside(n.start); });
        layer.motif_instances.erase_if([&](const auto& p) { return inside(p.start); });
    }
    std::erase_if(song.subtitles, [&](const auto& c) { return inside(c.beat); });
    // The shift must follow the erasing. Done first, it would pull later clips into the removed
    // span, where they would be erased as well.
    shift_from(song, end, -beats);
}

void App::remove_time(float at, float beats) {
    if (!(beats > 0)) return;
    editing::remove_song_time(edit_song(), at, beats);
    // The selection could still refer to erased notes and the region to beats that are gone, so
    // both are dropped.
    live.selected_notes.clear();
    region.reset();
    reserialize();
    status = fmt::format("Removed {} beats at {}", num(beats), num(at));
}

// With region 4..8 and factor 1.5 the region grows by 2 beats: a note at 6 moves to 7 and lasts
// 1.5 times as long, one at 10 moves to 12 with its duration kept, and one at 3 stays. Returns how
// many motif instances started inside, since those move without being stretched.
std::size_t editing::scale_song_region(edit_song::Song& song, std::pair<float, float> region, float factor) {
    auto [r0, r1] = region;
    float shift = (factor - 1) * (r1 - r0);
    // The new start of something at `t`, and whether it lay inside the region.
    auto moved = [&](float t) -> std::pair<float, bool> {
        // A start exactly at the region's end counts as after it. Both formulas agree there, so no
        // gap or overlap opens at the edge.
        if (t >= r1) return {std::max(t + shift, 0.0f), false};
        if (t >= r0) return {r0 + (t - r0) * factor, true};
        return {t, false};
    };
    std::size_t count = 0;
    for (auto& layer : song.layers) {
        for (auto& n : layer.notes) {
            auto [t, in] = moved(n.start);
            n.start = t;
            // The lower bound keeps a strongly shrunk note from ending up with no duration.
            if (in) sheet_ops::scale_note_duration(n.segments, n.last_segment, std::max(n.duration() * factor, 0.01f));
        }
        for (auto& p : layer.motif_instances) {
            auto [t, in] = moved(p.start);
            p.start = t;
            if (in) ++count;
        }
    }
    for (auto& cue : song.subtitles) cue.beat = moved(cue.beat).first;
    if (song.length && *song.length >= r1) song.length = std::max(*song.length + shift, 0.0f);
    return count;
}

void App::scale_region(std::pair<float, float> r, float factor) {
    // The negated tests reject NaN as well as a zero or negative factor and an empty or reversed
    // region.
    if (!(factor > 0) || !(r.second - r.first > 0)) return;
    std::size_t count = editing::scale_song_region(edit_song(), r, factor);
    // The region follows its scaled content, so 4..8 scaled by 1.5 becomes 4..10 and a second
    // scaling takes in the same clips.
    region = std::pair{r.first, r.first + (r.second - r.first) * factor};
    reserialize();
    status = fmt::format("Scaled {}..{} by {}×", num(r.first), num(r.second), num(factor));
    if (count > 0) *status += fmt::format(" — {} motif instance(s) moved but kept their length", count);
}

void App::sort_markers() {
    auto& markers = edit_song().markers;
    // Markers on the same beat keep their existing order, so a newly added one lands after those
    // already there.
    std::stable_sort(markers.begin(), markers.end(), [](const auto& a, const auto& b) { return float_less(a.beat, b.beat); });
}

void App::add_marker(float beat) {
    const auto& markers = song().markers;
    // Candidates count up from `section-1`, and a name is taken if any marker of this song has it.
    std::string name = first_free([](std::uint32_t n) { return fmt::format("section-{}", n); }, 1,
                                  [&](const std::string& candidate) {
                                      return std::any_of(markers.begin(), markers.end(),
                                                         [&](const auto& m) { return m.name == candidate; });
                                  },
                                  "section");
    edit_song().markers.push_back(sulvane::Marker{name, std::max(beat, 0.0f)});
    // Sorting comes before the text is rebuilt, so the written markers are already in beat order.
    sort_markers();
    reserialize();
}

// Returns nothing when the name may be used. `index` is the marker being renamed, left out of the
// duplicate check so that keeping its own name is no error.
std::optional<std::string> App::marker_name_error(std::size_t index, std::string_view name) const {
    if (name.empty()) return "A marker needs a name";
    // A name of spaces alone passes the empty check above but splits into no words, so it is
    // refused here.
    if (base::split_white_space(name).size() != 1) return "A marker name is one word — the format reads only the first";
    if (base::parse_f32(name)) return "A marker name may not be a bare number — a jump could not tell it from a beat";
    const auto& markers = song().markers;
    for (std::size_t i = 0; i < markers.size(); ++i)
        if (i != index && markers[i].name == name) return "This song already has a marker of that name";
    return std::nullopt;
}

void App::set_subtitles(std::vector<sulvane::Subtitle> cues) {
    edit_song().subtitles = std::move(cues);
    reserialize();
}

namespace {

std::string stamp(float seconds, std::string_view separator) {
    // Rounding to whole milliseconds before splitting lets the carry reach every field: 59.9996 s
    // becomes 60000 ms and prints as one minute, not as 59 seconds and 1000 ms. Likewise 3661.5 s
    // gives 01:01:01 and 500.
    float rounded = std::round(seconds * 1000.0f);
    auto ms = base::saturating_cast<std::uint64_t>(static_cast<double>(std::max(rounded, 0.0f)));
    return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60, separator, ms % 1000);
}

// An empty line ends a cue in both formats, so a cue's text keeps its non-empty lines only.
std::string cue_text(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    // For "a\r\nb" the carriage return ends the first line and the line feed then ends an empty
    // one, which is dropped, giving "a\nb". The last line sets `i` past the size, which ends the
    // loop.
    while (i <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(i, end - i);
        if (!base::trim(line).empty()) {
            if (!out.empty()) out += '\n';
            out += line;
        }
        i = end + 1;
    }
    return out;
}

} // namespace

std::string App::subtitle_cues(std::string_view header, std::string_view separator, bool numbered) const {
    const auto& s = song();
    // Sorted as a copy, because exporting must leave the song's own cue order alone.
    std::vector<sulvane::Subtitle> cues = s.subtitles;
    std::stable_sort(cues.begin(), cues.end(), [](const auto& a, const auto& b) { return float_less(a.beat, b.beat); });
    std::string out(header);
    if (cues.empty()) return out;
    // The ramp runs over the song's length as the renderer measures it, so the times match the
    // exported audio on ramped songs without an explicit length.
    float length = s.length.value_or(0);
    // The length matters only to a tempo that changes over the song, so a steady tempo skips
    // building the document.
    if (!s.length && s.tempo.end_ratio != 1) {
        auto document = s.build_document(true);
        std::vector<const sulvane::Layer*> layers;
        for (const auto& l : s.layers) layers.push_back(&l);
        length = sulvane::song_length(document.sections, s.active_document_song(), layers);
    }
    // The lower bounds keep a zero tempo, ratio or length out of the time calculation.
    sulvane::Tempo tempo{std::max(s.tempo.bpm, 1.0f), std::max(s.tempo.end_ratio, 0.001f),
                         base::max_ignore_nan(length, 1.1920929e-7f)};
    std::size_t number = 1;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (cues[i].text.empty()) continue;
        std::string text = cue_text(cues[i].text);
        if (text.empty()) continue;
        float start = base::max_ignore_nan(tempo.seconds_at(cues[i].beat), 0.0f);
        // A cue lasts until the next one by beat, even if that one has no text and is skipped, so
        // an empty cue can clear the screen early. The last cue gets 2 beats, which is 1 second at
        // a steady 120.
        float end_beat = i + 1 < cues.size() ? cues[i + 1].beat : cues[i].beat + 2;
        // Two cues on the same beat would give the first no time at all, so it shows for at least
        // 0.1 s.
        float end = base::max_ignore_nan(tempo.seconds_at(end_beat), start + 0.1f);
        if (numbered) out += fmt::format("{}\n", number);
        out += fmt::format("{} --> {}\n{}\n\n", stamp(start, separator), stamp(end, separator), text);
        // Counted only for cues that are written, so skipped ones leave no gap in the numbering.
        ++number;
    }
    return out;
}

} // namespace melvarn
