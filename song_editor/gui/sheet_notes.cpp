// The sheet's note list: which notes it shows with their colours and flags, their stack lanes and
// paint order, hits among them, and the pitch range and length the layout uses; and the index of
// the song by time through which a frame finds what is in view.
#include "song_editor/gui/sheet.h"

#include "base/derived.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <queue>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "audio/track/player/envelopes.h"
#include "song_editor/gui/sheet_draw.h"

namespace melvarn::ui::sheet {

namespace {

std::uint32_t fnv1a(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

ImU32 hue_colour(std::uint32_t hue_degrees, float chroma, float m, std::uint8_t alpha) {
    float hue = static_cast<float>(hue_degrees) / 60.0f;
    float x = chroma * (1 - std::fabs(std::fmod(hue, 2.0f) - 1));
    float r = 0, g = 0, b = 0;
    switch (std::isnan(hue) ? 0 : static_cast<int>(hue)) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
    }
    auto byte = [&](float v) { return static_cast<int>(std::clamp((v + m) * 255.0f, 0.0f, 255.0f)); };
    return IM_COL32(byte(r), byte(g), byte(b), alpha);
}

void widen(float& lo, float& hi, float v) {
    if (std::isnan(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

// The note's pitch and each point of its pitch curve. The points' heights are the running sums of
// the segments' moves (the curve's first point, 0, is the pitch itself), so the list of points is
// not built: a long song would allocate one per curved note.
void widen_note(float& lo, float& hi, const sulvane::Note& note, float transpose) {
    float p = note.pitch + transpose;
    widen(lo, hi, p);
    if (note.segments.empty() && note.last_segment.delta == 0) return;
    float value = 0;
    for (const auto& segment : note.segments) {
        value += segment.delta;
        widen(lo, hi, p + value);
    }
    widen(lo, hi, p + (value + note.last_segment.delta));
}

// The sounds whose notes last as long as their samples.
std::set<std::string_view> sampler_sounds(const edit_song::Song& song) {
    std::set<std::string_view> out;
    for (const auto& [name, sound] : song.sounds)
        if (!sound.samples.empty()) out.insert(name);
    return out;
}

const std::vector<sulvane::Note>* open_motif_notes(const App& app) {
    if (!app.live.open_motif) return nullptr;
    auto it = app.song().motifs.find(*app.live.open_motif);
    return it == app.song().motifs.end() ? nullptr : &it->second;
}

bool hidden_by_placement(const sulvane::MotifInstance& placement, std::size_t i) {
    if (placement.trim && !placement.trim->keeps(i)) return true;
    return std::ranges::any_of(placement.overrides, [&](const auto& o) { return o.index == i && o.skip; });
}

// The song view shows a layer that is heard: not muted, and soloed when any layer is.
bool layer_shown(const sulvane::Layer& layer, bool any_solo) { return !layer.mute && (!any_solo || layer.solo); }

// The decoded samples a sampler note's length comes from: which files, decoded when, how long,
// and where relative paths are looked for.
std::uint64_t audio_fingerprint(const App& app) {
    std::uint64_t h = std::hash<std::string>{}(app.sample_folder().value_or(std::filesystem::path{}).native());
    auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(!app.live.path() && app.live.url_base);
    for (const auto& [path, entry] : app.audio_cache) {
        mix(std::hash<std::string>{}(path.native()));
        mix(static_cast<std::uint64_t>(entry.modified ? entry.modified->time_since_epoch().count() : -1));
        mix(entry.audio ? std::bit_cast<std::uint32_t>(entry.audio->seconds) : 0xFFFFFFFFu);
    }
    return h;
}

// Where a layer's notes and placements lie in time, for a beat span to find the few that can
// meet it: entries by start, each with the greatest end up to it (ends of earlier entries
// included), so one binary search skips everything ending before the span and the walk stops at
// the first entry starting after it.
struct SpanEntry {
    float start = 0, end = 0, reach = 0;
    std::uint32_t position = 0;
};

struct SpanIndex {
    std::span<const SpanEntry> entries;
    // A short run keeps no entries: every position below `every` is a candidate, and the caller's
    // exact test of each sorts them out.
    std::size_t every = 0;

    // Positions of the entries whose (start, end) meets [from, to], ascending; of a short run, all.
    void candidates(float from, float to, std::vector<std::size_t>& out) const {
        out.clear();
        if (every_position(out)) return;
        auto last = std::ranges::upper_bound(entries, to, {}, &SpanEntry::start);
        auto first = std::ranges::partition_point(entries, [&](const SpanEntry& e) { return e.reach < from; });
        for (auto k = first; k < last; ++k)
            if (k->end >= from) out.push_back(k->position);
        std::ranges::sort(out);
    }
    // Positions whose start lies in [from, to], ascending; of a short run, all.
    void starting_in(float from, float to, std::vector<std::size_t>& out) const {
        out.clear();
        if (every_position(out)) return;
        auto first = std::ranges::lower_bound(entries, from, {}, &SpanEntry::start);
        auto last = std::ranges::upper_bound(entries, to, {}, &SpanEntry::start);
        for (auto k = first; k < last; ++k) out.push_back(k->position);
        std::ranges::sort(out);
    }

  private:
    bool every_position(std::vector<std::size_t>& out) const {
        for (std::size_t i = 0; i < every; ++i) out.push_back(i);
        return every > 0;
    }
};

// The span indexes of every layer of a song in one list, three runs a layer (its notes, its
// placements by the ghosts they show, and its placements by their chips), so a song of many small
// layers costs its entries and a few numbers a layer. A run of a few positions whose every
// candidate the caller tests again keeps no entries at all: looking at each of them costs what a
// search of them would, and a song of many small layers would otherwise hold its notes' times
// once more.
class SongIndex {
  public:
    enum Run : std::size_t { Notes, Placements, Chips, Runs };
    static constexpr std::size_t short_run = 8;

    // The next run of the layer being built, from (start, end, position) with positions below
    // `positions`; an entry whose start is not a number never meets a span. With `tested`, the
    // caller tests every candidate exactly, so a short run is kept as its count alone.
    void add_run(std::vector<std::tuple<float, float, std::uint32_t>>& run, std::size_t positions, bool tested) {
        if (bounds_.empty()) bounds_.push_back(0);
        const bool every = tested && positions > 0 && positions <= short_run;
        every_.push_back(static_cast<std::uint8_t>(every ? positions : 0));
        if (every) run.clear();
        std::erase_if(run, [](const auto& e) { return std::isnan(std::get<0>(e)); });
        // Songs are mostly written in time order; then there is nothing to sort.
        auto by_start = [](const auto& e) { return std::get<0>(e); };
        if (!std::ranges::is_sorted(run, {}, by_start)) std::ranges::stable_sort(run, {}, by_start);
        float most = -std::numeric_limits<float>::infinity();
        for (const auto& [start, end, position] : run) {
            if (!std::isnan(end)) most = std::max(most, end);
            entries_.push_back({start, end, most, position});
        }
        bounds_.push_back(static_cast<std::uint32_t>(entries_.size()));
        run.clear();
    }
    // Every note's written end of the layer is a number at or after its start, so a note ending by
    // a beat starts by it too (the phrase-tie search relies on it).
    void end_layer(bool ordered_ends) { ordered_ends_.push_back(ordered_ends); }
    void shrink() {
        entries_.shrink_to_fit();
        bounds_.shrink_to_fit();
        every_.shrink_to_fit();
        ordered_ends_.shrink_to_fit();
    }

    [[nodiscard]] std::size_t layers() const { return ordered_ends_.size(); }
    [[nodiscard]] SpanIndex span(std::size_t layer, Run run) const {
        std::size_t r = layer * Runs + run;
        return {std::span<const SpanEntry>(entries_).subspan(bounds_[r], bounds_[r + 1] - bounds_[r]), every_[r]};
    }
    [[nodiscard]] bool ordered_ends(std::size_t layer) const { return ordered_ends_[layer]; }

  private:
    std::vector<SpanEntry> entries_;
    std::vector<std::uint32_t> bounds_; // run r is entries_[bounds_[r], bounds_[r + 1])
    std::vector<std::uint8_t> every_;   // of a short run kept as its count, the count; else 0
    std::vector<bool> ordered_ends_;
};

// The override that applies to note `index` of a placement: the first one naming it.
const sulvane::NoteOverride* first_override(const sulvane::MotifInstance& placement, std::size_t index) {
    auto o = std::ranges::find_if(placement.overrides, [&](const auto& o) { return o.index == index; });
    return o == placement.overrides.end() ? nullptr : &*o;
}

// Where a placed note starts and how long it lasts, as `resolve_instance_note` gives them.
std::pair<float, float> placed_span(const sulvane::MotifInstance& placement, const sulvane::Note& note, std::size_t index) {
    const auto* o = first_override(placement, index);
    if (!o) return {placement.start + note.start, note.duration()};
    return {placement.start + o->start.value_or(note.start), o->duration.value_or(note.duration())};
}

// The end a placement's ghosts can reach before overrides: its start or its motif's last end.
float placement_end(const sulvane::MotifInstance& p, const std::vector<sulvane::Note>& notes) {
    float end = p.start;
    for (const auto& n : notes) end = std::max(end, p.start + n.start + n.duration());
    return end;
}

// Where each note of a sheet mode's whole list keeps its lane: slot = a base + the note's index,
// a base per layer's notes, per placement's ghosts (hidden notes leave their slot unused), for the
// open motif and for the edited placement; and the lanes of the whole list by slot.
struct LaneTable {
    std::vector<std::size_t> note_base;
    // The ghosts' bases of every layer's placements in turn; layer l's first at first_ghost[l]
    // (none while no layer places anything).
    std::vector<std::size_t> ghost_base, first_ghost;
    std::size_t motif_base = 0, placement_base = 0, slots = 0;
    // (lane, lanes) by slot, both in 16 bits while no stack is taller (lane << 16 | lanes), else in
    // 32; both empty while laying out. The table is kept for every note of the song.
    std::vector<std::uint32_t> narrow_lanes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> wide_lanes;

    [[nodiscard]] std::pair<std::size_t, std::size_t> lane(std::size_t slot) const {
        if (slot < narrow_lanes.size()) return {narrow_lanes[slot] >> 16, narrow_lanes[slot] & 0xffff};
        if (slot < wide_lanes.size()) return {wide_lanes[slot].first, wide_lanes[slot].second};
        return {0, 1};
    }
    // The lanes of `notes`, the whole list laid out; a note without a slot has none.
    void set_lanes(const std::vector<SheetNote>& notes) {
        const bool narrow =
            std::ranges::all_of(notes, [](const SheetNote& n) { return n.lane <= 0xffff && n.lanes <= 0xffff; });
        if (narrow) {
            narrow_lanes.assign(slots, 1);
            for (const auto& n : notes)
                if (n.slot < slots) narrow_lanes[n.slot] = static_cast<std::uint32_t>(n.lane << 16 | n.lanes);
            return;
        }
        auto clamped = [](std::size_t v) { return static_cast<std::uint32_t>(std::min<std::size_t>(v, UINT32_MAX)); };
        wide_lanes.assign(slots, {0, 1});
        for (const auto& n : notes)
            if (n.slot < slots) wide_lanes[n.slot] = {clamped(n.lane), clamped(n.lanes)};
    }
};

// The index of the active song's layers, made once per version of the song (and set of decoded
// samples).
SongIndex make_song_index(const App& app) {
    const auto& song = app.song();
    auto samplers = sampler_sounds(song);
    SongIndex index;
    std::vector<std::tuple<float, float, std::uint32_t>> entries;
    for (std::size_t l = 0; l < song.layers.size(); ++l) {
        const auto& layer = song.layers[l];
        bool ordered_ends = true;
        for (std::size_t i = 0; i < layer.notes.size(); ++i) {
            const auto& note = layer.notes[i];
            // The farther of the written end and the sample's end: the song view paints a
            // sampler note as long as its sample, the placement context as written.
            float end = note.start + note.duration();
            if (!(end >= note.start)) ordered_ends = false;
            if (!samplers.empty() && samplers.contains(note.sound))
                if (auto sample = app.sample_note_beats(note.sound, note.pitch)) {
                    float sampled = note.start + *sample;
                    if (std::isnan(end) || sampled > end) end = sampled;
                }
            entries.emplace_back(note.start, end, static_cast<std::uint32_t>(i));
        }
        index.add_run(entries, layer.notes.size(), true);
        for (std::size_t p = 0; p < layer.motif_instances.size(); ++p) {
            const auto& placement = layer.motif_instances[p];
            auto motif = song.motifs.find(placement.name);
            if (motif == song.motifs.end()) continue;
            // The span of the ghosts it shows, overrides applied (they may move a note anywhere).
            float first = std::numeric_limits<float>::infinity(), last = -first;
            bool shows = false;
            for (std::size_t i = 0; i < motif->second.size(); ++i) {
                if (hidden_by_placement(placement, i)) continue;
                auto [start, duration] = placed_span(placement, motif->second[i], i);
                float end = start + duration;
                if (std::isnan(start) || std::isnan(end)) continue;
                first = std::min(first, start);
                last = std::max(last, end);
                shows = true;
            }
            if (shows) entries.emplace_back(first, last, static_cast<std::uint32_t>(p));
        }
        index.add_run(entries, layer.motif_instances.size(), true);
        for (std::size_t p = 0; p < layer.motif_instances.size(); ++p) {
            const auto& placement = layer.motif_instances[p];
            auto motif = song.motifs.find(placement.name);
            if (motif == song.motifs.end()) continue;
            auto [first, last] = chip_span(placement, motif->second);
            entries.emplace_back(first, last, static_cast<std::uint32_t>(p));
        }
        // The chips' candidates are handed out as they are (placements_reaching).
        index.add_run(entries, layer.motif_instances.size(), false);
        index.end_layer(ordered_ends);
    }
    index.shrink();
    return index;
}

// The view settings each derived value depends on besides the song's version: the decoded samples
// (a sampler note's length), the open motif and the edited placement (what the sheet lists).
using AudioKey = base::DerivedKey<std::uint64_t>;
struct ModeView {
    std::optional<std::string> motif;
    std::optional<std::pair<std::size_t, std::size_t>> placement;
    friend bool operator==(const ModeView&, const ModeView&) = default;
};
using ModeKey = base::DerivedKey<ModeView>;
struct LengthView {
    std::optional<std::string> motif;
    std::uint64_t audio = 0;
    friend bool operator==(const LengthView&, const LengthView&) = default;
};

} // namespace

// Kept per tool state, so two sheets drawn in one frame do not make each other's again.
struct Derivations {
    base::Derived<SongIndex, AudioKey> index;
    base::Derived<LaneTable, ModeKey> lanes;
    base::Derived<std::pair<float, float>, base::DerivedKey<std::optional<std::string>>> range;
    base::Derived<float, base::DerivedKey<LengthView>> length;
};

namespace {

Derivations& derivations(const App& app) {
    if (!app.sheet_derived) app.sheet_derived = std::make_shared<Derivations>();
    return *app.sheet_derived;
}

std::uint64_t version(const App& app) { return app.live.doc.version(); }

const SongIndex& song_index(const App& app) {
    return derivations(app).index.get({version(app), audio_fingerprint(app)}, [&] { return make_song_index(app); });
}

std::int32_t pitch_row(float pitch) {
    float r = std::round(pitch);
    if (std::isnan(r)) return 0;
    return static_cast<std::int32_t>(std::clamp<double>(r, INT32_MIN, INT32_MAX));
}

// The total order of floats: negative values below positive ones, NaN at the ends.
std::int32_t total_order_key(float v) {
    auto bits = std::bit_cast<std::int32_t>(v);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

} // namespace

ImU32 layer_sound_colour(std::string_view sound, std::size_t layer, std::uint8_t alpha) {
    std::uint32_t h = (fnv1a(sound) ^ static_cast<std::uint32_t>(layer)) * 16777619u;
    return hue_colour(h % 360, 0.51f, 0.34f, alpha);
}

ImU32 motif_colour(std::string_view motif, std::uint8_t alpha) { return hue_colour(fnv1a(motif) % 360, 0.46f, 0.46f, alpha); }

namespace {

std::pair<float, float> make_pitch_range(const App& app) {
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    const auto& song = app.song();
    for (const auto& layer : song.layers) {
        for (const auto& note : layer.notes) widen_note(lo, hi, note, 0);
        for (const auto& placement : layer.motif_instances) {
            auto motif = song.motifs.find(placement.name);
            if (motif == song.motifs.end()) continue;
            for (const auto& note : motif->second) widen_note(lo, hi, note, placement.transpose);
        }
    }
    if (const auto* notes = open_motif_notes(app))
        for (const auto& note : *notes) widen_note(lo, hi, note, 0);
    return std::isinf(lo) ? std::pair{-12.0f, 12.0f} : std::pair{lo - 3, hi + 3};
}

float make_song_length(const App& app) {
    float length = 4;
    auto take = [&](float end) {
        if (!std::isnan(end)) length = std::max(length, end);
    };
    const auto& song = app.song();
    auto samplers = sampler_sounds(song);
    for (const auto& layer : song.layers) {
        for (const auto& note : layer.notes) {
            std::optional<float> sample;
            if (!samplers.empty() && samplers.contains(note.sound)) sample = app.sample_note_beats(note.sound, note.pitch);
            take(note.start + sample.value_or(note.duration()));
        }
        for (const auto& placement : layer.motif_instances) {
            auto motif = song.motifs.find(placement.name);
            if (motif == song.motifs.end()) continue;
            for (const auto& note : motif->second) take(placement.start + note.start + note.duration());
        }
    }
    if (const auto* notes = open_motif_notes(app))
        for (const auto& note : *notes) take(note.start + note.duration());
    return length;
}

} // namespace

std::pair<float, float> pitch_range(const App& app) {
    return derivations(app).range.get({version(app), app.live.open_motif}, [&] { return make_pitch_range(app); });
}

float song_length(const App& app) {
    return derivations(app).length.get({version(app), {app.live.open_motif, audio_fingerprint(app)}},
                                       [&] { return make_song_length(app); });
}

std::pair<float, float> shown_pitch_range(const App& app, float height) {
    auto [lo, hi] = pitch_range(app);
    // The sheet is always wider than its pane, so its horizontal scroll bar takes a strip of the height.
    const float lane = app.show_volume_lane ? volume_lane_height : 0;
    const float bar = ImGui::GetCurrentContext() ? ImGui::GetStyle().ScrollbarSize : 0;
    const float room = (height - bar - 2 * row_margin - ruler_height - lane) / app.row_height;
    if (!(room > hi - lo + 1)) return {lo, hi};
    const float extra = std::floor(room - (hi - lo));
    const float below = std::floor(extra / 2);
    return {lo - below, hi + (extra - below)};
}

Made derived_made(const App& app) {
    const Derivations& d = derivations(app);
    return {d.index.made(), d.lanes.made(), d.range.made(), d.length.made()};
}

std::string note_name(float frequency) {
    if (!(frequency > 0)) return "-";
    static constexpr const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    double v = std::round(12.0 * std::log2(frequency / 440.0) + 69.0);
    std::int64_t n = std::isnan(v) ? 0 : static_cast<std::int64_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
    std::int64_t index = ((n % 12) + 12) % 12;
    std::int64_t octave = (n >= 0 ? n / 12 : (n - 11) / 12) - 1;
    return fmt::format("{}{}", names[index], octave);
}

ResolvedNote resolve_instance_note(const sulvane::MotifInstance& placement, const sulvane::Note& note, std::size_t index) {
    const auto* o = first_override(placement, index);
    if (!o) return {note.pitch_curve(), placement.transpose + note.pitch, placement.start + note.start, note.duration(), note.parts().text};
    ResolvedNote out;
    out.lyric = o->text.value_or(note.parts().text);
    if (o->pitch_curve) out.pitch_curve = *o->pitch_curve;
    else if (o->glide) out.pitch_curve = *o->glide == 0 ? std::vector<sulvane::WavePoint>{} : sulvane::ramp_curve(true, true, *o->glide);
    else out.pitch_curve = note.pitch_curve();
    out.pitch = placement.transpose + o->pitch.value_or(note.pitch);
    std::tie(out.start, out.duration) = placed_span(placement, note, index);
    return out;
}

void push_instance_ghosts(std::vector<SheetNote>& list, const sulvane::MotifInstance& placement,
                          const std::vector<sulvane::Note>& notes, std::uint8_t alpha, bool highlighted) {
    ImU32 colour = motif_colour(placement.name, alpha);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (hidden_by_placement(placement, i)) continue;
        auto r = resolve_instance_note(placement, notes[i], i);
        list.push_back({std::move(r.pitch_curve), {}, std::move(r.lyric), std::nullopt, MOTIF_ROW, MOTIF_ROW, 0, 1,
                        r.pitch, r.start, r.duration, colour, 1.0f, false, highlighted, SheetNote::no_slot});
    }
}

namespace {

LaneTable slot_bases(const App& app) {
    LaneTable t;
    const auto& song = app.song();
    std::size_t next = 0;
    auto motif_size = [&](const std::string& name) {
        auto m = song.motifs.find(name);
        return m == song.motifs.end() ? std::size_t{0} : m->second.size();
    };
    t.note_base.reserve(song.layers.size());
    t.first_ghost.reserve(song.layers.size());
    for (const auto& layer : song.layers) {
        t.note_base.push_back(next);
        next += layer.notes.size();
        t.first_ghost.push_back(t.ghost_base.size());
        for (const auto& placement : layer.motif_instances) {
            t.ghost_base.push_back(next);
            next += motif_size(placement.name);
        }
    }
    t.motif_base = next;
    if (app.live.open_motif) next += motif_size(*app.live.open_motif);
    t.placement_base = next;
    if (auto edited = app.live.edited_placement;
        edited && edited->first < song.layers.size() && edited->second < song.layers[edited->first].motif_instances.size())
        next += motif_size(song.layers[edited->first].motif_instances[edited->second].name);
    t.slots = next;
    if (t.ghost_base.empty()) t.first_ghost = {};
    return t;
}

// Whether a note without a pitch curve, at this pitch and in this lane, lies wholly above or below
// the visible rows, with room for its outline and lyric (as the painter reaches).
bool outside_rows(const SheetFrame& f, float pitch, std::pair<std::size_t, std::size_t> lane) {
    float lanes = static_cast<float>(std::max<std::size_t>(lane.second, 1));
    float h = std::max(0.6f * f.row_height / lanes, 1.5f);
    float y = f.y(pitch) + ((lanes - 1) * -0.5f + static_cast<float>(lane.first)) * h;
    float reach = h + 20;
    const gui::Rect reached = f.reached();
    return y + reach < reached.min.y || y - reach > reached.max.y;
}

bool flat(const sulvane::Note& note) { return note.segments.empty() && note.last_segment.delta == 0; }

// The notes of `collect_sheet_notes`, each with its slot; with a table that holds lanes, each in its
// lane, and with `rows`, without the flat layer and context notes outside its visible rows.
std::vector<SheetNote> collect(const App& app, std::optional<std::pair<float, float>> beats, const LaneTable* table,
                               const SheetFrame* rows, bool bare = false) {
    std::vector<SheetNote> out;
    // Laying out lanes needs only where the notes lie: their curves and lyrics are not copied.
    auto curve = [&](const sulvane::Note& note) { return bare ? std::vector<sulvane::WavePoint>{} : note.pitch_curve(); };
    auto volumes = [&](const sulvane::Note& note) { return bare ? std::vector<sulvane::WavePoint>{} : note.parts().volume_curve.list(); };
    auto lyric = [&](const sulvane::Note& note) { return bare ? std::string{} : note.parts().text.str(); };
    const auto& song = app.song();
    const auto& live = app.live;
    auto meets = [&](float start, float length) { return !beats || (start <= beats->second && start + length >= beats->first); };
    // Placements are skipped whole when they end before the view or start after it.
    auto placement_meets = [&](const sulvane::MotifInstance& p, const std::vector<sulvane::Note>& notes) {
        if (!beats || !p.overrides.empty()) return true;
        return !(p.start > beats->second) && !(placement_end(p, notes) < beats->first);
    };
    auto lane_of = [&](std::size_t slot) { return table ? table->lane(slot) : std::pair<std::size_t, std::size_t>{0, 1}; };
    // A flat note out of the visible rows is not built at all: a tall stack of lanes would
    // otherwise copy every curve and lyric of it each frame.
    auto culled = [&](const sulvane::Note& note, std::size_t slot) {
        return rows && flat(note) && outside_rows(*rows, note.pitch, lane_of(slot));
    };
    auto laned = [&](SheetNote n) {
        std::tie(n.lane, n.lanes) = lane_of(n.slot);
        out.push_back(std::move(n));
    };
    auto ghosts_in_view = [&](std::size_t l, std::size_t p, const sulvane::MotifInstance& placement,
                              const std::vector<sulvane::Note>& notes, std::uint8_t alpha, bool highlighted) {
        if (!placement_meets(placement, notes)) return;
        std::size_t from = out.size();
        push_instance_ghosts(out, placement, notes, alpha, highlighted);
        // The ghosts came in the order of their motif's notes that the placement does not hide.
        std::size_t k = from;
        for (std::size_t i = 0; table && i < notes.size() && k < out.size(); ++i) {
            if (hidden_by_placement(placement, i)) continue;
            out[k].slot = table->ghost_base[table->first_ghost[l] + p] + i;
            std::tie(out[k].lane, out[k].lanes) = lane_of(out[k].slot);
            ++k;
        }
        out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                                 [&](const SheetNote& n) {
                                     return !meets(n.start, n.duration) ||
                                            (rows && n.pitch_curve.empty() && outside_rows(*rows, n.pitch, {n.lane, n.lanes}));
                                 }),
                  out.end());
    };
    // With a span, only the notes and placements the index finds can meet it; each is still
    // tested exactly, in its layer's order, so the list is the one a walk over everything gives.
    const SongIndex* index = beats ? &song_index(app) : nullptr;
    std::vector<std::size_t> picked;
    auto each = [&](std::size_t count, std::size_t layer, SongIndex::Run run, auto&& visit) {
        if (!index) {
            for (std::size_t i = 0; i < count; ++i) visit(i);
            return;
        }
        index->span(layer, run).candidates(beats->first, beats->second, picked);
        for (auto i : picked) visit(i);
    };
    auto note_slot = [&](std::size_t l, std::size_t i) { return table ? table->note_base[l] + i : SheetNote::no_slot; };

    if (!live.edited_placement && !live.open_motif) {
        auto samplers = sampler_sounds(song);
        bool any_solo = std::ranges::any_of(song.layers, [](const auto& l) { return l.solo; });
        for (std::size_t l = 0; l < song.layers.size(); ++l) {
            const auto& layer = song.layers[l];
            if (!layer_shown(layer, any_solo)) continue;
            bool active = live.selected_layers.empty() || live.selected_layers.contains(l);
            each(layer.notes.size(), l, SongIndex::Notes, [&](std::size_t i) {
                const auto& note = layer.notes[i];
                if (beats && note.start > beats->second) return;
                float duration = note.duration();
                // Only a sampler sound's notes have a length of their own.
                std::optional<float> sample;
                if (!samplers.empty() && samplers.contains(note.sound)) sample = app.sample_note_beats(note.sound, note.pitch);
                if (!meets(note.start, sample.value_or(duration)) || culled(note, note_slot(l, i))) return;
                laned({curve(note), volumes(note), lyric(note), sample, l, i, 0, 1, note.pitch, note.start, duration,
                       layer_sound_colour(note.sound, l, active ? 255 : 55), note.volume, active, false, note_slot(l, i)});
            });
            each(layer.motif_instances.size(), l, SongIndex::Placements, [&](std::size_t p) {
                const auto& placement = layer.motif_instances[p];
                auto motif = song.motifs.find(placement.name);
                if (motif == song.motifs.end()) return;
                ghosts_in_view(l, p, placement, motif->second, active ? 210 : 60,
                               app.hovered_motif && *app.hovered_motif == placement.name);
            });
        }
        return out;
    }
    if (live.edited_placement) {
        for (std::size_t l = 0; l < song.layers.size(); ++l) {
            const auto& layer = song.layers[l];
            each(layer.notes.size(), l, SongIndex::Notes, [&](std::size_t i) {
                const auto& note = layer.notes[i];
                if (!meets(note.start, note.duration()) || culled(note, note_slot(l, i))) return;
                laned({curve(note), {}, lyric(note), std::nullopt, MOTIF_ROW, MOTIF_ROW, 0, 1, note.pitch, note.start,
                       note.duration(), layer_sound_colour(note.sound, l, 30), 1.0f, false, false, note_slot(l, i)});
            });
            each(layer.motif_instances.size(), l, SongIndex::Placements, [&](std::size_t p) {
                if (*live.edited_placement == std::pair{l, p}) return;
                const auto& placement = layer.motif_instances[p];
                auto motif = song.motifs.find(placement.name);
                if (motif != song.motifs.end()) ghosts_in_view(l, p, placement, motif->second, 30, false);
            });
        }
    }
    if (live.open_motif) {
        auto motif = song.motifs.find(*live.open_motif);
        if (motif != song.motifs.end()) {
            bool own = !song.motif_origins.contains(motif->first);
            ImU32 colour = motif_colour(motif->first);
            for (std::size_t i = 0; i < motif->second.size(); ++i) {
                const auto& note = motif->second[i];
                laned({note.pitch_curve(), note.parts().volume_curve, note.parts().text, std::nullopt, MOTIF_ROW, i, 0, 1, note.pitch,
                       note.start, note.duration(), colour, note.volume, own, false,
                       table ? table->motif_base + i : SheetNote::no_slot});
            }
        }
    }
    if (live.edited_placement) {
        auto [l, p] = *live.edited_placement;
        if (l < song.layers.size() && p < song.layers[l].motif_instances.size()) {
            const auto& placement = song.layers[l].motif_instances[p];
            auto motif = song.motifs.find(placement.name);
            if (motif != song.motifs.end()) {
                for (std::size_t i = 0; i < motif->second.size(); ++i) {
                    const auto& note = motif->second[i];
                    bool hidden = hidden_by_placement(placement, i);
                    auto r = resolve_instance_note(placement, note, i);
                    laned({std::move(r.pitch_curve), note.parts().volume_curve, std::move(r.lyric), std::nullopt, PLACEMENT_ROW, i, 0,
                           1, r.pitch, r.start, r.duration, motif_colour(placement.name, hidden ? 60 : 255), note.volume,
                           !hidden, false, table ? table->placement_base + i : SheetNote::no_slot});
                }
            }
        }
    }
    return out;
}

// The lanes of the whole list of the sheet's mode, laid out once per version of the song and mode.
const LaneTable& lane_table(const App& app) {
    return derivations(app).lanes.get({version(app), {app.live.open_motif, app.live.edited_placement}}, [&] {
        LaneTable table = slot_bases(app);
        auto all = collect(app, std::nullopt, &table, nullptr, true);
        assign_stack_lanes(all);
        table.set_lanes(all);
        return table;
    });
}

} // namespace

std::vector<SheetNote> collect_sheet_notes(const App& app, std::optional<std::pair<float, float>> beats) {
    auto out = collect(app, beats, nullptr, nullptr);
    for (auto& n : out) n.slot = SheetNote::no_slot;
    return out;
}

std::vector<SheetNote> sheet_notes_in_view(const App& app, const SheetFrame& f, bool cull_rows) {
    const LaneTable& table = lane_table(app);
    float from = f.beat_at(f.vis.min.x + gutter_width), to = f.beat_at(f.vis.max.x);
    return collect(app, std::pair{from, to}, &table, cull_rows ? &f : nullptr);
}

namespace {

// The note that note `q` of a layer ties to, as `draw::tie_predecessor` finds it. Walking back
// from the last note starting by the tie's beat, it takes the note that ends latest by that beat
// (the later in the list among equal ends), and stops once nothing earlier reaches that end.
std::optional<std::size_t> tie_predecessor(const SongIndex& index, std::size_t layer, const std::vector<sulvane::Note>& notes,
                                           std::size_t q) {
    const auto run = index.span(layer, SongIndex::Notes);
    if (!index.ordered_ends(layer) || run.every) return draw::tie_predecessor(notes, q);
    const auto span = run.entries;
    float by = notes[q].start + 0.001f;
    auto k = std::ranges::upper_bound(span, by, {}, &SpanEntry::start) - span.begin();
    std::optional<std::size_t> best;
    float best_end = 0;
    while (k-- > 0) {
        auto at = static_cast<std::size_t>(k);
        if (best && span[at].reach < best_end) break;
        std::size_t i = span[at].position;
        if (i == q || notes[i].sound != notes[q].sound) continue;
        float end = notes[i].start + notes[i].duration();
        if (end > by) continue;
        if (!best || end > best_end || (end == best_end && i > *best)) {
            best = i;
            best_end = end;
        }
    }
    return best;
}

} // namespace

std::vector<PhraseTie> phrase_ties(const App& app, float from, float to) {
    std::vector<PhraseTie> out;
    const auto& index = song_index(app);
    const auto& layers = app.song().layers;
    std::vector<std::size_t> starting;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        index.span(l, SongIndex::Notes).starting_in(from, to, starting);
        for (std::size_t q : starting) {
            // A short run hands out all its notes.
            const float start = layers[l].notes[q].start;
            if (!(start >= from && start <= to)) continue;
            if (layers[l].notes[q].parts().continues_word)
                if (auto s = tie_predecessor(index, l, layers[l].notes, q)) out.push_back({l, *s, q});
        }
    }
    return out;
}

std::pair<float, float> chip_span(const sulvane::MotifInstance& placement, const std::vector<sulvane::Note>& notes) {
    if (notes.empty()) return {placement.start, placement.start + 1};
    float first = std::numeric_limits<float>::infinity(), last = -first;
    for (const auto& note : notes) {
        float s = placement.start + note.start;
        first = std::min(first, s);
        last = std::max(last, s + note.duration());
    }
    return {first, last};
}

std::vector<std::size_t> placements_reaching(const App& app, std::size_t layer, float from, float to) {
    std::vector<std::size_t> out;
    const auto& index = song_index(app);
    if (layer < index.layers()) index.span(layer, SongIndex::Chips).candidates(from, to, out);
    return out;
}

bool song_view_has_notes(const App& app) {
    const auto& song = app.song();
    bool any_solo = std::ranges::any_of(song.layers, [](const auto& l) { return l.solo; });
    for (const auto& layer : song.layers) {
        if (!layer_shown(layer, any_solo)) continue;
        if (!layer.notes.empty()) return true;
        for (const auto& placement : layer.motif_instances) {
            auto motif = song.motifs.find(placement.name);
            if (motif != song.motifs.end() && !motif->second.empty()) return true;
        }
    }
    return false;
}

void assign_stack_lanes(std::vector<SheetNote>& notes) {
    struct Member {
        std::size_t k;
        float start, duration;
    };
    std::unordered_map<std::int32_t, std::vector<Member>> rows;
    for (std::size_t k = 0; k < notes.size(); ++k) rows[pitch_row(notes[k].pitch)].push_back({k, notes[k].start, notes[k].duration});
    // A cluster's lanes: those still sounding by their end (earliest first) and those free again
    // (lowest first), so a note finds the first free lane without looking at every lane. A lane
    // whose end is not a number is never free again.
    using Busy = std::pair<float, std::size_t>;
    std::priority_queue<Busy, std::vector<Busy>, std::greater<>> busy;
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> free;
    std::size_t lane_count = 0;
    std::vector<std::size_t> cluster;
    for (auto& [row, group] : rows) {
        std::ranges::stable_sort(group, {}, [](const Member& m) { return total_order_key(m.start); });
        float end = -std::numeric_limits<float>::infinity();
        auto close = [&] {
            for (auto k : cluster) notes[k].lanes = lane_count;
            busy = {};
            free = {};
            lane_count = 0;
            cluster.clear();
        };
        for (const auto& m : group) {
            if (!cluster.empty() && !(m.start < end - 0.0001f)) close();
            while (!busy.empty() && busy.top().first <= m.start + 0.0001f) {
                free.push(busy.top().second);
                busy.pop();
            }
            std::size_t lane = lane_count;
            if (free.empty()) ++lane_count;
            else {
                lane = free.top();
                free.pop();
            }
            if (float lane_end = m.start + m.duration; !std::isnan(lane_end)) busy.push({lane_end, lane});
            notes[m.k].lane = lane;
            cluster.push_back(m.k);
            end = std::max(end, m.start + m.duration);
        }
        close();
    }
}

void sort_paint_order(std::vector<SheetNote>& notes, const std::set<Address>& selected) {
    auto key = [&](const SheetNote& n) { return std::pair{n.active, n.active && selected.contains(n.address())}; };
    std::ranges::stable_sort(notes, {}, key);
}

float path_distance(const std::vector<ImVec2>& path, ImVec2 p) {
    float best = std::numeric_limits<float>::infinity();
    for (std::size_t i = 1; i < path.size(); ++i) {
        ImVec2 a = path[i - 1], b = path[i];
        ImVec2 ab{b.x - a.x, b.y - a.y};
        float len2 = ab.x * ab.x + ab.y * ab.y;
        float t = len2 > 0 ? std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2, 0.0f, 1.0f) : 0.0f;
        float dx = p.x - (a.x + t * ab.x), dy = p.y - (a.y + t * ab.y);
        best = std::min(best, std::sqrt(dx * dx + dy * dy));
    }
    return best;
}

std::vector<Hit> hit_test(const std::vector<NoteGeometry>& notes, ImVec2 p, float row_height) {
    float tolerance = 0.3f * row_height + 5;
    std::vector<Hit> hits;
    for (const auto& g : notes) {
        if (g.path.size() < 2) continue;
        float d = path_distance(g.path, p);
        if (d <= tolerance) hits.push_back({g.address, g.end_x, d});
    }
    std::ranges::stable_sort(hits, {}, &Hit::distance);
    return hits;
}

} // namespace melvarn::ui::sheet
