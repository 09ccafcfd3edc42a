// MIDI files written by the test imported into track documents, and those read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fmt/format.h>
#include <random>

#include "base/sanitizers.h"
#include "audio/track/midi_import.h"
#include "audio/track/player/render.h"
#include "platform/midi_file/tests/smf_writer.h"

namespace {

using namespace sulvane;

// Wraps a single track as a format 0 file. With the default of 96 ticks per beat, a delta of 48 is
// half a beat and 96 a whole one, which the expected starts and lengths rely on.
smf::Bytes one_track(const smf::Track& t, std::uint16_t division = 96) { return smf::file(0, division, {t.bytes}); }

// An ASSERT cannot be used in a function that returns a value, so a failure is recorded with the
// importer's message and the process stops before the missing result is read. Input that is
// expected to fail has to call song_from_midi directly.
MidiImport import_ok(const smf::Bytes& bytes) {
    auto r = song_from_midi(bytes);
    if (!r) {
        ADD_FAILURE() << r.error().message();
        std::abort();
    }
    return std::move(*r);
}

// The reference points into the import passed in, so that object must outlive it. A missing layer
// throws instead of reading past the end.
const Layer& layer(const MidiImport& m, std::size_t i) { return m.document.sections.layers.items.at(i).value; }

TEST(MidiImport, tempo_and_warnings) {
    struct Case {
        std::vector<std::uint32_t> tempos;
        float bpm;
        std::size_t warnings;
    };
    // MIDI gives the tempo in microseconds per beat, so the bpm is 60000000 divided by it: 400000
    // makes 150 and 500000 makes 120. A file without a tempo event plays at 120. With three events
    // the first one wins and a single warning covers the rest.
    const Case cases[] = {{{500000}, 120, 0}, {{400000}, 150, 0}, {{}, 120, 0}, {{400000, 500000, 600000}, 150, 1}};
    for (const auto& c : cases) {
        smf::Track t;
        for (auto us : c.tempos) t.tempo(0, us);
        // The note is needed because a file without notes is refused, whatever its tempo events
        // say.
        t.event(0, {0x90, 69, 127}).event(96, {0x80, 69, 0});
        auto m = import_ok(one_track(t));
        EXPECT_EQ(m.document.sections.songs.items.at(0).value.bpm, c.bpm);
        ASSERT_EQ(m.warnings.size(), c.warnings);
        if (c.warnings) {
            EXPECT_EQ(m.warnings[0], "3 tempo events; using the first, tempo changes are dropped");
        }
    }
}

TEST(MidiImport, notes_drums_names_and_programs) {
    BendPoints none;
    // The numbers are channel, key, velocity, start tick, end tick, ticks per beat and program,
    // followed by the track name and the bends. This note starts and ends at tick 96, and its
    // length of zero is raised to a sixteenth of a beat. Velocity 100 of 127 is 0.787, rounded to
    // 0.79.
    Note zero = build_note(0, 69, 100, 96, 96, 96, 0, std::nullopt, none);
    EXPECT_EQ(zero.duration(), 0.0625f);
    EXPECT_EQ(zero.volume, 0.79f);
    EXPECT_EQ(zero.start, 1);
    EXPECT_EQ(zero.sound, "piano");
    // Channel 9, counted from 0, holds the drums: the key chooses the sound, so the pitch is 0.
    // The 960 ticks would be ten beats, yet the hit comes out a quarter of a beat long.
    Note drum = build_note(9, 38, 127, 0, 960, 96, 0, std::nullopt, none);
    EXPECT_EQ(drum.sound, "snare");
    EXPECT_EQ(drum.pitch, 0);
    EXPECT_EQ(drum.duration(), 0.25f);
    EXPECT_EQ(drum.volume, 1);
    // A track name that matches a sound wins over program 0, which alone gives the piano. "Violin"
    // is no such name, so the strings of the next line come from program 40.
    EXPECT_EQ(build_note(0, 60, 64, 0, 96, 96, 0, std::string("Strings"), none).sound, "strings");
    EXPECT_EQ(build_note(0, 60, 64, 0, 96, 96, 40, std::string("Violin"), none).sound, "strings");
    EXPECT_EQ(build_note(0, 60, 64, 0, 96, 96, 81, std::nullopt, none).sound, "lead_saw");
    EXPECT_EQ(build_note(9, 61, 64, 0, 96, 96, 0, std::nullopt, none).sound, "tom");
    EXPECT_EQ(build_note(9, 90, 64, 0, 96, 96, 0, std::nullopt, none).sound, "hihat");
    // Bends are pairs of tick and semitones. The note covers ticks 0 to 96, so it takes in the
    // first two points, and its curve ends at the 2 semitones reached at tick 48.
    BendPoints bends = {{0, 0}, {48, 2}, {200, -2}};
    Note bent = build_note(0, 60, 64, 0, 96, 96, 0, std::nullopt, bends);
    auto curve = bent.pitch_curve();
    ASSERT_FALSE(curve.empty());
    EXPECT_EQ(curve.back().y, 2); // the bend after the note's end does not count
}

TEST(MidiImport, pedal_running_status_programs_and_names) {
    // The first number of an event is the delay since the one before it. The first note is
    // released at tick 48 but sounds until the pedal rises at 48 + 48 = 96, which makes its length
    // one beat. The second starts at that same tick, and its key 62 is 7 semitones below key 69,
    // the zero of pitch.
    smf::Track t;
    t.name(0, " Strings \n");           // trimmed; the line feed cannot reach the file
    t.event(0, {0xC0, 0})                // program 0, but the name decides
        .event(0, {0xB0, 64, 127})       // pedal down
        .event(0, {0x90, 60, 100})
        .event(48, {60, 0})              // running status: note on velocity 0 = off, held by the pedal
        .event(48, {0xB0, 64, 0})        // pedal up at tick 96: the note ends here
        .event(0, {0x90, 62, 100})
        .event(96, {0x80, 62, 0});
    auto m = import_ok(one_track(t));
    const Layer& l = layer(m, 0);
    EXPECT_EQ(l.name, "Strings");
    ASSERT_EQ(l.notes.size(), 2u);
    EXPECT_EQ(l.notes[0].duration(), 1);
    EXPECT_EQ(l.notes[0].sound, "strings");
    EXPECT_EQ(l.notes[1].start, 1);
    EXPECT_EQ(l.notes[1].pitch, -7);

    // A new note-on of a key the pedal holds ends the held note at that moment.
    smf::Track again;
    // The key is released at tick 10, held by the pedal, and struck again at 10 + 86 = 96. The
    // second note is released at tick 192 and the pedal rises at that same tick, so both notes
    // last one beat.
    again.event(0, {0xB0, 64, 127}).event(0, {0x90, 60, 100}).event(10, {0x80, 60, 0}).event(86, {0x90, 60, 50})
        .event(96, {0x80, 60, 0}).event(0, {0xB0, 64, 0});
    auto r = import_ok(one_track(again));
    const Layer& held = layer(r, 0);
    ASSERT_EQ(held.notes.size(), 2u);
    EXPECT_EQ(held.notes[0].duration(), 1);      // ended by the second note-on at tick 96
    EXPECT_EQ(held.notes[1].start, 1);
    EXPECT_EQ(held.notes[1].duration(), 1);      // ended by the pedal release
}

// A key struck again before its note-off ends the sounding note there and starts a new one; two
// note-ons of a key at one tick are one note, and each note-off ends what sounds then.
TEST(MidiImport, a_key_struck_again_while_sounding_keeps_both_notes) {
    smf::Track t;
    t.event(0, {0x90, 60, 100})
        .event(48, {0x90, 60, 80})  // tick 48: the first note ends, a second starts
        .event(48, {0x90, 60, 60})  // tick 96: and a third
        .event(0, {0x90, 60, 60})   // the same tick again: still the third
        .event(96, {0x80, 60, 0})   // tick 192: the third ends
        .event(0, {0x80, 60, 0});   // nothing sounds: ignored
    const MidiImport m = import_ok(one_track(t));
    const Layer& l = layer(m, 0);
    ASSERT_EQ(l.notes.size(), 3u);
    // The volumes are velocity over 127 rounded to two places: 100 gives 0.79, 80 gives 0.63 and
    // 60 gives 0.47. The last note runs from tick 96 to 192, so the repeated note-on at tick 96
    // neither shortens nor doubles it.
    const float starts[] = {0, 0.5f, 1}, lengths[] = {0.5f, 0.5f, 1}, volumes[] = {0.79f, 0.63f, 0.47f};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(l.notes[i].start, starts[i]) << i;
        EXPECT_EQ(l.notes[i].duration(), lengths[i]) << i;
        EXPECT_EQ(l.notes[i].volume, volumes[i]) << i;
    }
}

TEST(MidiImport, repeated_runs_become_motifs_and_the_text_reads_back) {
    smf::Track t;
    const int phrase[] = {0, 2, 4, 5};
    for (int copy = 0; copy < 3; ++copy) {
        for (int p : phrase) {
            // The middle copy lies two semitones higher. The search compares pitches relative to
            // the first note of a run, so the copy still matches and the shift becomes its
            // transpose.
            std::uint8_t key = static_cast<std::uint8_t>(60 + p + (copy == 1 ? 2 : 0));
            t.event(0, {0x90, key, 100}).event(96, {0x80, key, 0});
        }
    }
    smf::Track other;
    other.name(0, "Bass").event(0, {0x90, 40, 90}).event(96, {0x80, 40, 0});
    smf::Track empty;
    empty.name(0, "Conductor");
    smf::Track again;
    again.name(0, "Bass").event(0, {0x99, 36, 90}).event(10, {0x89, 36, 0});
    // Four tracks go in and three layers come out, since the one named "Conductor" has no notes.
    // The unnamed track is called by its number, and the second "Bass" gets a 2 so that layer
    // names stay distinct.
    auto m = import_ok(smf::file(1, 96, {t.bytes, empty.bytes, other.bytes, again.bytes}));
    const auto& s = m.document.sections;
    ASSERT_EQ(s.layers.items.size(), 3u);
    EXPECT_EQ(s.layers.items[0].name, "Track 1");
    EXPECT_EQ(s.layers.items[1].name, "Bass");
    EXPECT_EQ(s.layers.items[2].name, "Bass 2");
    const Layer& first = s.layers.items[0].value;
    EXPECT_TRUE(first.notes.empty());
    ASSERT_EQ(first.motif_instances.size(), 3u);
    ASSERT_EQ(s.motifs.items.size(), 1u);
    EXPECT_EQ(s.motifs.items[0].name, "midi_track1_motif1");
    std::vector<std::pair<float, float>> placed;
    for (const auto& i : first.motif_instances) placed.emplace_back(i.start, i.transpose);
    // Each phrase has four notes of one beat, which puts the copies at beats 0, 4 and 8. All
    // twelve notes belong to the motif, so the layer itself keeps none.
    EXPECT_EQ(placed, (std::vector<std::pair<float, float>>{{0, 0}, {4, 2}, {8, 0}}));
    EXPECT_EQ(s.songs.items[0].value.layers, (std::vector<std::string>{"Track 1", "Bass", "Bass 2"}));

    auto text = m.document.serialize();
    // The sounds named by the imported notes are not defined in the document, so the text has to
    // begin with the import that brings them in.
    EXPECT_EQ(text.rfind("@import std:instruments\n", 0), 0u);
    auto back = TrackDocument::parse_with(text, true);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->serialize(), text);
    EXPECT_EQ(back->sections.layers.items.size(), 3u);
    EXPECT_EQ(back->sections.layers.items[0].value, first);
}

// Every note the imported song's layers play, motifs placed, as (start, pitch), in start order.
std::vector<std::pair<float, float>> played(const MidiImport& m) {
    // The bank lets the motif instances find their motifs by name. Flattening then turns a layer
    // into plain notes with the transposes applied, and these can be compared with the file's own
    // keys.
    DocumentBank bank{std::make_shared<const TrackSections>(m.document.sections)};
    std::vector<std::pair<float, float>> out;
    for (const auto& item : m.document.sections.layers.items) {
        std::vector<VoicedNote> notes;
        std::vector<std::string> names;
        const Layer& l = item.value;
        auto ok = flatten_into(l, std::nullopt, std::make_shared<const Tuning>(), nullptr, 0, 0, l.root, bank,
                               names, notes);
        EXPECT_TRUE(ok) << ok.error().message();
        for (const auto& v : notes)
            out.emplace_back(v.note.start, v.note.pitch);
    }
    // Pairs sort by start and then by pitch, so the order no longer depends on which motif or
    // layer a note came from.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(MidiImport, every_note_plays_at_its_files_pitch_whatever_motifs_hold_it) {
    // A C4 to C5 scale (its two halves one shape), the repeated phrase a fifth up, and a melody
    // repeated an octave down: each file note plays at key - 69 semitones from A4, on its beat.
    const std::vector<std::vector<int>> melodies{
        {60, 62, 64, 65, 67, 69, 71, 72},
        {67, 69, 71, 72, 69, 71, 73, 74, 67, 69, 71, 72},
        {76, 74, 72, 74, 76, 76, 76, 64, 62, 60, 62, 64, 64, 64, 50}};
    for (const auto& keys : melodies) {
        smf::Track t;
        std::vector<std::pair<float, float>> want;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto key = static_cast<std::uint8_t>(keys[i]);
            // Each note lasts 96 ticks and the next follows at once, so note i starts on beat i.
            // Key 60 is expected as 60 - 69 = -9. These are whole numbers, which floats hold
            // exactly, so the comparison below needs no tolerance.
            t.event(0, {0x90, key, 100}).event(96, {0x80, key, 0});
            want.emplace_back(static_cast<float>(i), static_cast<float>(keys[i] - 69));
        }
        auto m = import_ok(one_track(t));
        // Without a motif the notes would be played straight from the layer, and the check of
        // transposed pitches would show nothing.
        EXPECT_FALSE(m.document.sections.motifs.items.empty()) << keys.size();
        EXPECT_EQ(played(m), want) << keys.size();
    }
}

TEST(MidiImport, notes_under_pitch_bends_read_back_the_same) {
    // Notes of awkward lengths in ticks per beat, under bends at awkward ticks: the printed
    // fractions and length must give back the very segments, not ones a rounding away.
    struct Case {
        std::uint16_t division;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> bends; // (delta, value)
        std::uint32_t rest;                                         // ticks after the last bend
    };
    // The fixed cases include divisions that do not divide evenly, bends at both ends of the range
    // (0 and 16383), the centre 8192 and its neighbour 8193, and a note that ends on the very tick
    // of its last bend.
    std::vector<Case> cases = {
        {96, {{0, 16383}}, 96},
        {304, {{42, 2000}, {300, 12000}, {88, 9000}, {21, 300}}, 330},
        {384, {{45, 0}, {94, 16000}, {89, 8192}}, 16},
        {480, {{1, 8192}, {333, 8193}, {333, 16000}, {332, 100}}, 1},
        {97, {{0, 1}, {250, 16383}, {250, 2}, {250, 16382}, {250, 8192}}, 0},
    };
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        // Random cases use 1 to 1000 ticks per beat, never 0, which the importer refuses. They
        // have one to five bends, and a delta of 0 can put two of them on the same tick.
        Case c{static_cast<std::uint16_t>(1 + rng() % 1000), {}, static_cast<std::uint32_t>(rng() % 500)};
        for (std::size_t b = 0, n = 1 + rng() % 5; b < n; ++b)
            c.bends.emplace_back(rng() % 500, static_cast<std::uint16_t>(rng() % 16384));
        cases.push_back(c);
    }
    for (const auto& c : cases) {
        smf::Track t;
        t.event(0, {0x90, 64, 100});
        // A bend value has 14 bits and is sent low seven bits first. The centre 8192 becomes the
        // bytes 0 and 64.
        for (auto [delta, value] : c.bends)
            t.event(delta,
                    {0xE0, static_cast<std::uint8_t>(value & 0x7f), static_cast<std::uint8_t>(value >> 7)});
        // The second note starts on the tick where the first one ends and has no bend events of
        // its own, so it is read with the last bend still in force.
        t.event(c.rest, {0x80, 64, 0}).event(0, {0x90, 65, 90}).event(c.division, {0x80, 65, 0});
        auto m = import_ok(one_track(t, c.division));
        auto text = m.document.serialize();
        auto back = TrackDocument::parse_with(text, true);
        ASSERT_TRUE(back) << back.error().message();
        // The notes are compared exactly, without a tolerance. The text check after it shows that
        // saving what was read changes nothing further.
        ASSERT_EQ(back->sections.layers.items.at(0).value.notes, layer(m, 0).notes) << text;
        ASSERT_EQ(back->serialize(), text);
    }
}

TEST(MidiImport, random_truncated_and_mutated_files_import_or_fail_and_read_back) {
    // A file with every handled event and enough repeats for motifs, then cut and changed.
    smf::Track t;
    t.name(0, "Lead").event(0, {0xC0, 40}).event(0, {0xB0, 64, 127});
    // The keys 60, 62, 64 and 66 come round every four notes, and each note takes 10 + 38 = 48
    // ticks. After every eighth note the pedal is lifted and pressed again, so held notes end
    // there.
    for (int i = 0; i < 24; ++i) {
        auto key = static_cast<std::uint8_t>(60 + (i % 4) * 2);
        t.event(0, {0x90, key, 100})
            .event(10, {0xE0, 0, static_cast<std::uint8_t>(60 + i % 3)})
            .event(38, {0x80, key, 0});
        if (i % 8 == 7) t.event(0, {0xB0, 64, 0}).event(0, {0xB0, 64, 127});
    }
    smf::Track drums;
    drums.tempo(0, 400000).event(0, {0x99, 36, 90}).event(24, {0x89, 36, 0});
    const smf::Bytes base = smf::file(1, 96, {t.bytes, drums.bytes});
    // The unchanged file has to import first, otherwise the cut and changed versions would be
    // testing little more than the refusal.
    ASSERT_TRUE(song_from_midi(base));
    std::mt19937 rng(17);
    std::size_t imported = 0;
    for (int round = 0; round < 3000; ++round) {
        smf::Bytes b;
        // The rounds take turns: a prefix of the file, which can be empty, a copy with one to
        // eight bytes overwritten, and up to 127 random bytes. The overwriting starts at byte 14,
        // behind the header chunk, so the file is still recognised and the damage reaches the
        // tracks.
        switch (round % 3) {
        case 0:
            b.assign(base.begin(), base.begin() + static_cast<long>(rng() % base.size()));
            break;
        case 1:
            b = base;
            for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i)
                b[14 + rng() % (b.size() - 14)] = static_cast<std::uint8_t>(rng());
            break;
        default:
            b.resize(rng() % 128);
            for (auto& x : b)
                x = static_cast<std::uint8_t>(rng());
        }
        auto m = song_from_midi(b);
        // Refusing a damaged file is a fair outcome as long as it gives a reason. Whatever is
        // accepted must survive saving and reading, and the bound after the loop makes sure that
        // this path is taken often enough.
        if (!m) {
            EXPECT_FALSE(m.error().message().empty());
            continue;
        }
        ++imported;
        auto text = m->document.serialize();
        auto back = TrackDocument::parse_with(text, true);
        ASSERT_TRUE(back) << back.error().message() << "\n" << text;
        ASSERT_EQ(back->serialize(), text);
        for (std::size_t i = 0; i < back->sections.layers.items.size(); ++i)
            ASSERT_EQ(back->sections.layers.items[i].value.notes, layer(*m, i).notes) << text;
    }
    EXPECT_GT(imported, 100u);
}

// The search as first described: every window scans every later run note by note.
ExtractedMotifs plain_scan(std::vector<Note> notes, std::size_t track) {
    ExtractedMotifs out;
    const std::size_t n = notes.size();
    // A stable sort leaves notes with equal starts in the order given. The result depends on that
    // order, so the other search has to treat ties in the same way.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return a.start < b.start; });
    // Compares two notes by their distance in pitch and start from the first note of their own
    // runs. Those two fields are then zeroed in the copies, so the final comparison covers the
    // rest, such as sound, volume and segments.
    auto same = [&](std::size_t a, std::size_t a0, std::size_t b, std::size_t b0) {
        Note x = notes[a], y = notes[b];
        bool rel = x.pitch - notes[a0].pitch == y.pitch - notes[b0].pitch &&
                   x.start - notes[a0].start == y.start - notes[b0].start;
        x.pitch = y.pitch = x.start = y.start = 0;
        return rel && x == y;
    };
    std::vector<bool> taken(n);
    auto free_run = [&](std::size_t at, std::size_t u) {
        return std::none_of(taken.begin() + at, taken.begin() + at + u, [](bool t) { return t; });
    };
    std::size_t number = 0;
    // Longer runs are tried first, so a long repeat is not broken up into short ones. Two copies
    // have to fit, which gives n / 2 for up to 31 notes and 16 above that. With seven notes the
    // start value is 3 and the loop never runs, and since it stops below 4 the unsigned counter
    // cannot wrap.
    for (std::size_t u = n <= 31 ? n / 2 : 16; u >= 4; --u) {
        for (std::size_t w = 0; w + u <= n;) {
            std::vector<std::size_t> found;
            if (free_run(w, u)) {
                // Candidates begin right after the window, so a run cannot overlap its own copy. A
                // match moves on by the whole run, to keep the copies apart from one another, and
                // a miss by a single note.
                for (std::size_t c = w + u; c + u <= n;) {
                    bool match = free_run(c, u);
                    for (std::size_t k = 0; match && k < u; ++k)
                        match = same(w + k, w, c + k, c);
                    if (match) found.push_back(c);
                    c += match ? u : 1;
                }
            }
            if (found.empty()) {
                ++w;
                continue;
            }
            std::string name = fmt::format("midi_track{}_motif{}", track, ++number);
            Motif motif;
            for (std::size_t k = w; k < w + u; ++k) {
                Note m = notes[k];
                // Starts become relative to the run, while the pitches stay those of the first
                // copy. That copy therefore gets a transpose of 0 and the others their distance
                // from it. The sound is cleared because the instance names it.
                m.start -= notes[w].start;
                m.sound.clear();
                motif.notes.push_back(m);
            }
            found.insert(found.begin(), w);
            for (std::size_t at : found) {
                // Marking the notes as taken keeps the later, shorter searches away from them.
                // What is still unmarked at the end goes out as ordinary notes.
                std::fill(taken.begin() + at, taken.begin() + at + u, true);
                out.instances.push_back(
                    {name, notes[at].start, notes[w].sound, notes[at].pitch - notes[w].pitch, {}, {}, {}});
            }
            out.motifs.emplace_back(name, motif);
            w += u;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!taken[i]) out.notes.push_back(notes[i]);
    }
    // Instances were added motif by motif, with the longest runs first, so they have to be put
    // back in the order of time.
    std::stable_sort(out.instances.begin(), out.instances.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    return out;
}

TEST(MidiImport, motif_search_finds_what_the_plain_scan_finds) {
    // Copies of a short phrase, shifted, transposed and now and then changed in one field (both
    // zeros among them), so runs nearly match everywhere; also equal starts and unsorted input.
    std::mt19937 rng(7);
    auto pick = [&](std::initializer_list<float> from) { return *(from.begin() + rng() % from.size()); };
    for (int round = 0; round < 200; ++round) {
        std::vector<Note> phrase(4 + rng() % 9);
        float at = 0;
        for (Note& x : phrase) {
            x.sound = "piano";
            x.start = at += pick({0, 0.5f, 1});
            x.pitch = pick({-1, 0, 2});
            x.last_segment = {0, pick({0.5f, 1}), CurveKind::ease()};
            if (rng() % 3 == 0) x.segments = {{pick({2, 0}), 0.25f, CurveKind::linear()}};
        }
        std::vector<Note> notes;
        float offset = 0;
        for (std::size_t copies = 2 + rng() % 10, c = 0; c < copies; ++c) {
            float transpose = pick({0, 0, 3}), gap = pick({0.5f, 1, 1.25f});
            for (Note x : phrase) {
                x.start += offset;
                x.pitch += transpose;
                // Five of the 24 values change a field, so roughly one note in five breaks the run
                // it is in.
                switch (rng() % 24) {
                case 0:
                    x.sound = "bass";
                    break;
                case 1:
                    x.volume = 0.79f;
                    break;
                case 2:
                    x.start += 0.25f;
                    break;
                case 3:
                    x.pitch += 1;
                    break;
                case 4:
                    // Negating a delta of 0 gives -0, which compares equal to 0 but has other
                    // bits. A search that looks at bits instead of values would miss this match,
                    // while the plain scan finds it.
                    if (!x.segments.empty()) x.segments[0].delta = -x.segments[0].delta;
                    break;
                }
                notes.push_back(x);
            }
            offset = notes.back().start + gap;
        }
        // Every third round is shuffled, so the search has to sort its input. Both searches get
        // the same shuffled list, and with it the same order among equal starts.
        if (round % 3 == 0) std::shuffle(notes.begin(), notes.end(), rng);
        auto fast = extract_motifs(notes, 3);
        auto plain = plain_scan(notes, 3);
        ASSERT_EQ(fast.motifs, plain.motifs) << "round " << round;
        ASSERT_EQ(fast.instances, plain.instances) << "round " << round;
        ASSERT_EQ(fast.notes, plain.notes) << "round " << round;
    }
}

TEST(MidiImport, tracks_of_near_repeats_and_long_bends_import_quickly) {
    // One rhythm, two pitches and the same long bend under every note: each window starts many
    // runs that match for a while. Four such tracks took close to two seconds with a plain scan.
    std::mt19937 rng(5);
    std::vector<smf::Bytes> tracks;
    for (int t = 0; t < 4; ++t) {
        smf::Track track;
        // Each track has 1500 notes of 48 ticks with 40 bends under each one, so a single
        // comparison of two notes is costly as well. Just two keys are used, which makes runs
        // agree for some notes before they differ.
        for (int i = 0; i < 1500; ++i) {
            auto key = static_cast<std::uint8_t>(60 + rng() % 2);
            track.event(0, {0x90, key, 100});
            for (int b = 0; b < 40; ++b)
                track.event(1, {0xE0, 0, static_cast<std::uint8_t>(64 + b % 5)});
            track.event(8, {0x80, key, 0});
        }
        tracks.push_back(track.bytes);
    }
    auto bytes = smf::file(1, 96, tracks);
    // std::clock counts the processor time of this process, so other work on the machine disturbs
    // the limit less than wall time would. Building the file is left out of the measurement.
    std::clock_t t0 = std::clock();
    auto m = import_ok(bytes);
    double seconds = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    EXPECT_EQ(m.document.sections.layers.items.size(), 4u);
    EXPECT_FALSE(m.document.sections.motifs.items.empty());
#ifdef QUORLIN_ADDRESS_SANITIZER
    // The address sanitizer slows the code down, so the limit is five times the ordinary one.
    EXPECT_LT(seconds, 4.0);
#else
    EXPECT_LT(seconds, 0.8);
#endif
}

TEST(MidiImport, errors) {
    smf::Track silent;
    silent.name(0, "x");
    struct Case {
        smf::Bytes bytes;
        const char* message;
    };
    smf::Track zero_tempo;
    zero_tempo.tempo(0, 0);
    // The division 0xE728 has its top bit set, which in a MIDI file means timecode instead of
    // ticks per beat. A division or a tempo of 0 is refused as well, since neither gives a usable
    // length for a beat. The first row is well formed and fails merely for having no notes.
    const Case cases[] = {
        {smf::file(1, 96, {silent.bytes}), "no notes found"},
        {smf::file(0, 0xE728, {silent.bytes}), "SMPTE timecode timing is not supported"},
        {smf::file(0, 0, {silent.bytes}), "could not parse MIDI data: division of 0 ticks per beat"},
        {smf::file(0, 96, {zero_tempo.bytes}), "could not parse MIDI data: track 1: tempo of 0 microseconds per beat"},
        {{1, 2, 3}, "could not parse MIDI data: not a Standard MIDI File (no MThd header)"},
    };
    for (const auto& c : cases) {
        auto r = song_from_midi(c.bytes);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
    }
}

} // namespace
