#include "audio/track/midi_import.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <ranges>
#include <set>

#include "base/hash.h"
#include "base/numbers.h"
#include "base/unicode.h"
#include "platform/midi_file/midi_file.h"

namespace sulvane {

std::string MidiImportError::message() const {
    switch (kind_) {
    case Kind::Parse: return fmt::format("could not parse MIDI data: {}", detail_);
    case Kind::Smpte: return "SMPTE timecode timing is not supported";
    case Kind::NoNotes: return "no notes found";
    }
    return {};
}

namespace {

constexpr std::array<std::string_view, 41> library_names = {
    "lead",   "marimba", "glock", "pluck",  "pad",   "bass",      "drone", "reed",     "flute", "sax",  "piano",
    "panflute", "horn",  "strings", "timpani", "pulse1", "pulse2", "tri_bass", "blip", "arp", "lead_saw",
    "noise_hit", "kick", "tom",   "snare",  "clap",  "rim",       "hihat", "openhat",  "pulse", "grit", "stab",
    "razor",  "ping",    "boom",  "riser",  "koto",  "shamisen",  "shaku", "furin",    "taiko"};

std::string_view program_sound(std::uint8_t p) {
    auto in = [&](int lo, int hi) { return p >= lo && p <= hi; };
    if (in(0, 5)) return "piano";
    if (in(6, 7) || in(24, 29) || p == 46 || in(104, 105)) return "pluck";
    if (in(8, 10) || p == 14 || p == 31 || p == 112) return "glock";
    if (in(11, 13) || p == 108 || p == 114) return "marimba";
    if (p == 15 || p == 107) return "koto";
    if (in(16, 19) || p == 30 || in(96, 103) || p == 109) return "drone";
    if (in(20, 23) || in(68, 71) || p == 111) return "reed";
    if (in(32, 37)) return "bass";
    if (in(38, 39)) return "tri_bass";
    if (in(40, 45) || in(48, 49) || p == 110) return "strings";
    if (p == 47) return "timpani";
    if (in(50, 54) || in(88, 95)) return "pad";
    if (p == 55 || p == 118) return "boom";
    if (in(56, 61)) return "horn";
    if (in(62, 63) || in(82, 87)) return "lead";
    if (in(64, 67)) return "sax";
    if (in(72, 74) || p == 76) return "flute";
    if (p == 75 || in(78, 79)) return "panflute";
    if (p == 77) return "shaku";
    if (p == 80) return "pulse1";
    if (p == 81) return "lead_saw";
    if (p == 106) return "shamisen";
    if (p == 113 || p == 115) return "rim";
    if (p == 116) return "taiko";
    if (p == 117) return "tom";
    if (p == 119) return "openhat";
    return "noise_hit"; // 120-127
}

std::string_view drum_sound(std::uint8_t k) {
    switch (k) {
    case 35: case 36: return "kick";
    case 37: return "rim";
    case 38: case 40: return "snare";
    case 39: return "clap";
    case 41: case 43: case 45: case 47: case 48: case 50: return "tom";
    case 46: case 49: case 51: case 52: case 55: case 57: case 59: return "openhat";
    case 53: case 56: case 58: case 65: case 66: case 67: case 68: case 75: case 76: case 77: return "rim";
    case 78: case 79: return "tom";
    case 80: case 81: return "openhat";
    default: return k >= 60 && k <= 64 ? "tom" : "hihat";
    }
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Control characters (CR, LF and the rest) become spaces, so the name reads back from a file.
std::string clean_name(std::string_view raw) {
    std::string text = base::to_utf8_lossy(raw);
    for (char& c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    return std::string(base::trim(text));
}

bool same_shape(const Note& a, const Note& a0, const Note& b, const Note& b0) {
    return a.pitch - a0.pitch == b.pitch - b0.pitch && a.start - a0.start == b.start - b0.start &&
           a.last_segment == b.last_segment && a.volume == b.volume && a.sound == b.sound &&
           a.segments == b.segments && a.parts() == b.parts();
}

// Hashes that agree whenever `same_shape` holds: equal floats hash alike (both zeros included),
// so two runs with different hashes can never match and need no comparison.
struct ShapeHash {
    std::uint64_t h = base::fnv1a64_offset;
    void word(std::uint64_t v) { h = (h ^ v) * base::fnv1a64_prime; }
    void number(float f) { word(f == 0 ? 0 : std::bit_cast<std::uint32_t>(f)); }
    void curve(CurveKind c) { word(c.ease_in * 2u + c.ease_out); }
    void segment(const PitchSegment& s) {
        number(s.delta);
        number(s.length);
        curve(s.curve);
    }
};

std::uint64_t note_hash(const Note& x) {
    ShapeHash h{base::fnv1a64(x.sound)};
    h.number(x.volume);
    h.segment(x.last_segment);
    h.word(x.segments.size());
    for (const auto& s : x.segments)
        h.segment(s);
    const NoteParts& parts = x.parts();
    h.word(parts.volume_curve.size());
    for (const auto& p : parts.volume_curve) {
        h.number(p.x);
        h.number(p.y);
        h.curve(p.curve);
    }
    h.word(base::fnv1a64(parts.text));
    h.word(parts.continues_word);
    h.word(parts.arpeggio.offsets.size());
    for (float o : parts.arpeggio.offsets)
        h.number(o);
    h.number(parts.arpeggio.rate);
    h.word(parts.pitch_repeat);
    h.word(parts.volume_repeat);
    return h.h;
}

// Candidate runs visited and notes compared per track before the search gives up: hash
// collisions and taken runs aside every visit is a match, so ordinary tracks stay far below it;
// past it the track keeps the motifs found so far and the rest of its notes.
constexpr std::size_t motif_search_budget = 4'000'000;

// A bend's place in the note as a fraction of its length, moved by a few units in the last place
// of the length: to a multiple of that unit, where positions add and subtract exactly, whose
// printed fraction multiplies back to it. Read back from text, the note then has the same
// segments and length, not ones a rounding away that drift further at every save.
std::optional<float> exact_fraction(float x, float length) {
    if (x <= 0 || x >= 1) return x;
    const float unit = std::nextafter(length, std::numeric_limits<float>::infinity()) - length;
    const float near = std::round(x * length / unit) * unit;
    for (int k = 0; k < 32; ++k) {
        for (float pos : {near + static_cast<float>(k) * unit, near - static_cast<float>(k) * unit}) {
            if (pos < 0 || pos > length) continue;
            float fraction = pos / length;
            if (fraction * length == pos) return fraction;
        }
    }
    return std::nullopt;
}

// The bends as curve points over a length within a few units in the last place of `length`
// (the length itself when it can be), every point at an exact fraction where one exists.
std::pair<std::vector<WavePoint>, float> exact_points(std::span<const std::pair<float, float>> bends,
                                                      float length) {
    std::vector<WavePoint> points;
    auto place = [&](float over) {
        points.clear();
        for (const auto& [x, semis] : bends) {
            auto at = exact_fraction(x, over);
            if (!at) return false;
            points.push_back(
                {points.empty() ? *at : std::max(*at, points.back().x), semis, CurveKind::linear()});
        }
        return true;
    };
    if (!(length > 0) || !std::isfinite(length)) {
        place(1);
        return {points, length};
    }
    float up = length, down = length;
    if (place(length)) return {points, length};
    for (int k = 0; k < 8; ++k) {
        up = std::nextafter(up, std::numeric_limits<float>::infinity());
        if (place(up)) return {points, up};
        down = std::nextafter(down, 0.0f);
        if (place(down)) return {points, down};
    }
    points.clear();
    for (const auto& [x, semis] : bends)
        points.push_back({x, semis, CurveKind::linear()});
    return {points, length};
}

} // namespace

ExtractedMotifs extract_motifs(std::vector<Note> notes, std::size_t track_number) {
    ExtractedMotifs out;
    const std::size_t n = notes.size();
    if (n < 8 || n > 1500) {
        out.notes = std::move(notes);
        return out;
    }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return base::total_order_less(a.start, b.start); });
    std::vector<std::uint64_t> shape(n);
    for (std::size_t i = 0; i < n; ++i)
        shape[i] = note_hash(notes[i]);
    std::vector<bool> taken(n, false);
    // First taken index at or after each index, so a run is checked free in one look.
    std::vector<std::size_t> next_taken(n + 1, n);
    auto free_run = [&](std::size_t at, std::size_t u) { return next_taken[at] >= at + u; };
    std::size_t budget = motif_search_budget;
    std::size_t motif_number = 0;
    std::vector<std::uint64_t> run_hash;
    std::vector<std::uint32_t> by_hash, rank;
    std::size_t longest = n <= 31 ? n / 2 : 16;
    for (std::size_t u = longest; u >= 4 && budget > 0; --u) {
        // Each run's hash covers what the match compares, relative to its first note exactly as
        // `same_shape` computes it; runs of one hash sit together in `by_hash`, in index order.
        const std::size_t runs = n - u + 1;
        run_hash.assign(runs, 0);
        for (std::size_t i = 0; i < runs; ++i) {
            ShapeHash h;
            for (std::size_t k = 0; k < u; ++k) {
                h.word(shape[i + k]);
                h.number(notes[i + k].pitch - notes[i].pitch);
                h.number(notes[i + k].start - notes[i].start);
            }
            run_hash[i] = h.h;
        }
        by_hash.resize(runs);
        for (std::size_t i = 0; i < runs; ++i)
            by_hash[i] = static_cast<std::uint32_t>(i);
        std::sort(by_hash.begin(), by_hash.end(), [&](std::uint32_t a, std::uint32_t b) {
            return run_hash[a] != run_hash[b] ? run_hash[a] < run_hash[b] : a < b;
        });
        rank.resize(runs);
        for (std::size_t r = 0; r < runs; ++r)
            rank[by_hash[r]] = static_cast<std::uint32_t>(r);
        for (std::size_t w = 0; w + u <= n && budget > 0;) {
            if (!free_run(w, u)) {
                ++w;
                continue;
            }
            // The scan from the note after the window, moving on by one, can only stop at runs of
            // the window's hash: visit those in order.
            std::vector<std::size_t> found;
            std::size_t from = w + u;
            for (std::size_t r = rank[w] + 1; r < runs && run_hash[by_hash[r]] == run_hash[w] && budget > 0;
                 ++r) {
                const std::size_t c = by_hash[r];
                --budget;
                if (c < from || !free_run(c, u)) continue;
                bool match = true;
                for (std::size_t k = 0; match && k < u; ++k) {
                    match = same_shape(notes[w + k], notes[w], notes[c + k], notes[c]);
                }
                budget -= std::min(budget, u);
                if (match) {
                    found.push_back(c);
                    from = c + u;
                }
            }
            if (budget == 0) break;
            if (found.empty()) {
                ++w;
                continue;
            }
            ++motif_number;
            std::string name = fmt::format("midi_track{}_motif{}", track_number, motif_number);
            Motif motif;
            for (std::size_t k = 0; k < u; ++k) {
                // Starts relative to the run, pitches as the window plays them: with the window's
                // transpose of 0 and each copy's its distance from the window, every note sounds at
                // the file's pitch.
                Note m = notes[w + k];
                m.start -= notes[w].start;
                m.sound.clear();
                motif.notes.push_back(std::move(m));
            }
            auto place = [&](std::size_t at) {
                for (std::size_t k = at; k < at + u; ++k) taken[k] = true;
                MotifInstance inst;
                inst.name = name;
                inst.sound = notes[w].sound;
                inst.start = notes[at].start;
                inst.transpose = notes[at].pitch - notes[w].pitch;
                out.instances.push_back(std::move(inst));
            };
            place(w);
            for (std::size_t c : found) place(c);
            for (std::size_t i = n; i-- > 0;)
                next_taken[i] = taken[i] ? i : next_taken[i + 1];
            out.motifs.emplace_back(std::move(name), std::move(motif));
            w += u;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!taken[i]) out.notes.push_back(std::move(notes[i]));
    }
    std::stable_sort(out.instances.begin(), out.instances.end(),
                     [](const MotifInstance& a, const MotifInstance& b) { return base::total_order_less(a.start, b.start); });
    return out;
}

Note build_note(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity, std::uint64_t start, std::uint64_t end,
                float ticks_per_beat, std::uint8_t program, const std::optional<std::string>& track_name,
                const BendPoints& bends) {
    const bool drums = channel == 9;
    Note note;
    if (drums) {
        note.sound = std::string(drum_sound(key));
    } else {
        std::string lower = track_name ? ascii_lower(*track_name) : std::string();
        bool named = track_name && std::find(library_names.begin(), library_names.end(), lower) != library_names.end();
        note.sound = named ? lower : std::string(program_sound(program));
    }
    std::uint64_t m = end > start ? end - start : 0;
    float beats = static_cast<float>(m) / ticks_per_beat;
    note.start = static_cast<float>(start) / ticks_per_beat;
    note.pitch = drums ? 0.0f : static_cast<float>(key) - 69.0f;
    note.volume = std::round(static_cast<float>(velocity) / 127.0f * 100.0f) / 100.0f;
    float length = drums ? 0.25f : std::max(beats, 0.0625f);
    note.last_segment = PitchSegment{0, length, CurveKind::ease()};
    if (!drums) {
        std::vector<std::pair<float, float>> inside;
        // Points come in tick order: start at the first one inside the note, so a long track of
        // bends costs each note only its own points.
        auto first = std::lower_bound(bends.begin(), bends.end(), start,
                                      [](const auto& point, std::uint64_t at) { return point.first < at; });
        for (const auto& [tick, semis] : std::ranges::subrange(first, bends.end())) {
            if (tick >= end) break;
            float x = static_cast<float>(tick - start) / static_cast<float>(std::max<std::uint64_t>(m, 1));
            inside.emplace_back(std::clamp(x, 0.0f, 1.0f), semis);
        }
        if (!inside.empty()) {
            auto [points, over] = exact_points(inside, length);
            auto [segs, last] = trajectory_from_curve(points, over);
            note.segments = std::move(segs);
            note.last_segment = last;
        }
    }
    return note;
}

namespace {

// The tempo events met over all tracks: only the first one's tempo is kept.
struct Tempi {
    std::size_t count = 0;
    std::uint32_t first = 0;
};

// One track's notes and name. A note sounds from its note-on to its note-off (or to the next
// note-on of its key, which starts a note of its own); with the sustain pedal down its end waits for the pedal to come up, and a
// note still held at the end of the track ends there.
struct TrackRead {
    std::vector<Note> notes;
    std::optional<std::string> name;
};

TrackRead read_track(const midi_file::Track& track, float tpb, Tempi& tempi) {
    TrackRead out;
    std::uint64_t tick = 0; // 64 bits, saturating: long or hostile files cannot wrap it
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::pair<std::uint64_t, std::uint8_t>> sounding;
    struct HeldNote {
        std::uint64_t start;
        std::uint8_t channel, key, velocity;
    };
    std::vector<HeldNote> held;
    std::array<std::uint8_t, 16> program{};
    std::array<bool, 16> pedal{};
    std::array<BendPoints, 16> bends;
    auto build = [&](std::uint8_t ch, std::uint8_t key, std::uint8_t vel, std::uint64_t start,
                     std::uint64_t end) {
        out.notes.push_back(build_note(ch, key, vel, start, end, tpb, program[ch], out.name, bends[ch]));
    };
    for (const auto& e : track.events) {
        tick = tick > UINT64_MAX - e.delta ? UINT64_MAX : tick + e.delta;
        const std::uint8_t ch = e.channel & 0x0F;
        switch (e.kind) {
        case midi_file::EventKind::NoteOn:
            if (e.value > 0) {
                auto h = std::find_if(held.begin(), held.end(),
                                      [&](const HeldNote& n) { return n.channel == ch && n.key == e.key; });
                if (h != held.end()) {
                    HeldNote taken_note = *h;
                    held.erase(h);
                    build(ch, e.key, taken_note.velocity, taken_note.start, tick);
                }
                // A key struck again while it sounds ends the earlier note there; struck twice at
                // the same tick it is one note.
                auto [it, fresh] = sounding.try_emplace({ch, e.key}, tick, e.value);
                if (!fresh) {
                    auto [start, vel] = it->second;
                    if (start < tick) build(ch, e.key, vel, start, tick);
                    it->second = {tick, e.value};
                }
                break;
            }
            [[fallthrough]];
        case midi_file::EventKind::NoteOff: {
            auto it = sounding.find({ch, e.key});
            if (it == sounding.end()) break;
            auto [start, vel] = it->second;
            sounding.erase(it);
            if (pedal[ch])
                held.push_back({start, ch, e.key, vel});
            else
                build(ch, e.key, vel, start, tick);
            break;
        }
        case midi_file::EventKind::Controller:
            if (e.key == 64) {
                if (e.value < 64 && pedal[ch]) {
                    std::vector<HeldNote> keep;
                    for (const auto& h : held) {
                        if (h.channel == ch)
                            build(ch, h.key, h.velocity, h.start, tick);
                        else
                            keep.push_back(h);
                    }
                    held = std::move(keep);
                }
                pedal[ch] = e.value > 63;
            }
            break;
        case midi_file::EventKind::Program:
            program[ch] = e.key;
            break;
        case midi_file::EventKind::PitchBend:
            bends[ch].emplace_back(tick, (static_cast<float>(e.bend) - 8192.0f) / 8192.0f * 2.0f);
            break;
        case midi_file::EventKind::TrackName:
        case midi_file::EventKind::InstrumentName:
            if (!out.name) {
                auto text = clean_name(e.text);
                if (!text.empty()) out.name = std::move(text);
            }
            break;
        case midi_file::EventKind::Tempo:
            if (tempi.count++ == 0) tempi.first = e.tempo;
            break;
        case midi_file::EventKind::Other:
            break;
        }
    }
    for (const auto& h : held)
        build(h.channel, h.key, h.velocity, h.start, tick);
    return out;
}

} // namespace

std::expected<MidiImport, MidiImportError> song_from_midi(std::span<const std::uint8_t> bytes) {
    auto file = midi_file::parse(bytes);
    if (!file) return std::unexpected(MidiImportError(MidiImportError::Kind::Parse, file.error().message));
    if (file->smpte) return std::unexpected(MidiImportError(MidiImportError::Kind::Smpte));
    const float tpb = static_cast<float>(file->ticks_per_beat);
    MidiImport result;
    TrackSections& sections = result.document.sections;
    std::vector<std::string> layer_names;
    std::set<std::string> used;
    Tempi tempi;
    std::vector<std::pair<std::string, Motif>> all_motifs;
    // A layer per track that has notes, named by the track (made unique), its repeats as motifs.
    for (std::size_t t = 0; t < file->tracks.size(); ++t) {
        const std::size_t track_number = t + 1;
        TrackRead track = read_track(file->tracks[t], tpb, tempi);
        if (track.notes.empty()) continue;
        auto extracted = extract_motifs(std::move(track.notes), track_number);
        Layer layer;
        std::string base_name = track.name ? *track.name : fmt::format("Track {}", track_number);
        std::string unique = base_name;
        for (int k = 2; used.contains(unique); ++k) unique = fmt::format("{} {}", base_name, k);
        used.insert(unique);
        layer.name = unique;
        layer.notes = std::move(extracted.notes);
        layer.motif_instances = std::move(extracted.instances);
        for (auto& m : extracted.motifs) all_motifs.push_back(std::move(m));
        layer_names.push_back(unique);
        sections.layers.items.push_back({unique, std::move(layer), std::nullopt});
    }
    if (layer_names.empty()) return std::unexpected(MidiImportError(MidiImportError::Kind::NoNotes));
    std::stable_sort(all_motifs.begin(), all_motifs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [n, m] : all_motifs) sections.motifs.items.push_back({n, std::move(m), std::nullopt});
    Song song;
    song.layers = layer_names;
    song.bpm = tempi.count > 0 ? 60'000'000.0f / static_cast<float>(tempi.first) : 120.0f;
    song.ramp_ratio = 1;
    sections.songs.items.push_back({"song", std::move(song), std::nullopt});
    result.document.preamble = {"@import std:instruments"};
    result.entry = "song";
    if (tempi.count > 1) {
        result.warnings.push_back(
            fmt::format("{} tempo events; using the first, tempo changes are dropped", tempi.count));
    }
    return result;
}

} // namespace sulvane
