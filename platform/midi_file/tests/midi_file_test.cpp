/*
 * Runs midi_file::parse on files assembled by smf::file and on damaged bytes. One test decodes a
 * track that mixes event types, one pins the exact error messages, and one feeds in generated
 * input where only the absence of crashes and a bound on the event count matter.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/midi_file/midi_file.h"
#include "platform/midi_file/tests/smf_writer.h"

namespace {

using midi_file::EventKind;
using smf::Bytes;

TEST(MidiFile, reads_running_status_meta_and_sysex) {
    // Eight events come out, the end marker included, so e[2] is the sysex and e[7] the end of
    // track. The second note has no status byte: after delta 0x60, 62 is read as its key under the
    // running 0x90.
    Bytes track = {0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd',   // track name
                   0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,     // tempo 500000
                   0x00, 0xF0, 0x02, 0x7E, 0xF7,                 // sysex
                   0x00, 0x90, 60, 100,                          // note on
                   0x60, 62, 90,                                 // running status note on
                   0x10, 0xE0, 0x00, 0x40,                       // pitch bend centre
                   0x81, 0x00, 0x80, 60, 0,                      // delta 128, note off
                   0x00, 0xFF, 0x2F, 0x00};
    auto f = midi_file::parse(smf::file(1, 96, {track}));
    ASSERT_TRUE(f) << f.error().message;
    EXPECT_EQ(f->format, 1);
    EXPECT_EQ(f->ticks_per_beat, 96);
    ASSERT_EQ(f->tracks.size(), 1u);
    const auto& e = f->tracks[0].events;
    ASSERT_EQ(e.size(), 8u);
    EXPECT_EQ(e[0].kind, EventKind::TrackName);
    EXPECT_EQ(e[0].text, "Lead");
    EXPECT_EQ(e[1].tempo, 500000u);
    EXPECT_EQ(e[3].kind, EventKind::NoteOn);
    EXPECT_EQ(e[4].kind, EventKind::NoteOn);
    EXPECT_EQ(e[4].key, 62);
    EXPECT_EQ(e[4].delta, 0x60u);
    EXPECT_EQ(e[5].bend, 8192);
    EXPECT_EQ(e[6].delta, 128u);
    EXPECT_EQ(e[6].kind, EventKind::NoteOff);
}

TEST(MidiFile, errors) {
    struct Case {
        Bytes bytes;
        const char* message;
    };
    // smf::file writes correct chunk lengths, so each track fails on its own content. Four 0xFF
    // bytes use up the four a delta may have, and a name length of 0x7F asks for 127 bytes where
    // one remains.
    const Case cases[] = {
        {{'R', 'I', 'F', 'F'}, "not a Standard MIDI File (no MThd header)"},
        {smf::file(0, 0, {}), "division of 0 ticks per beat"},
        {smf::file(0, 96, {{0x00, 0xFF, 0x51, 0x03, 0, 0, 0}}), "track 1: tempo of 0 microseconds per beat"},
        {smf::file(0, 96, {{0x00, 60, 100}}), "track 1: data byte without a running status"},
        {smf::file(0, 96, {{0x00, 0x90, 60}}), "track 1: truncated channel event"},
        {smf::file(0, 96, {{0xFF, 0xFF, 0xFF, 0xFF, 0x00}}), "track 1: truncated delta time"},
        {smf::file(0, 96, {{0x00, 0xFF, 0x03, 0x7F, 'a'}}), "track 1: truncated meta event"},
        {smf::file(0, 96, {{0x00, 0xF8}}), "track 1: unexpected status byte 0xF8"},
    };
    for (const auto& c : cases) {
        auto f = midi_file::parse(c.bytes);
        ASSERT_FALSE(f) << c.message;
        EXPECT_EQ(f.error().message, c.message);
    }
    auto truncated = smf::file(0, 96, {{0x00, 0x90, 60, 100}});
    // The chunk still declares 4 bytes but only 2 remain, so parse fails before any event is read.
    truncated.resize(truncated.size() - 2);
    EXPECT_EQ(midi_file::parse(truncated).error().message, "chunk longer than the file");
}

TEST(MidiFile, random_truncated_and_mutated_files_give_values_not_crashes) {
    // A fixed seed gives the same inputs on each run, so a failing round can be repeated.
    std::mt19937 rng(99);
    Bytes base = smf::file(1, 480, {{0x00, 0xFF, 0x03, 0x02, 'h', 'i', 0x00, 0xC0, 5, 0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0,
                                     0x00, 0xB0, 64, 127, 0x10, 0xE0, 1, 2, 0x00, 0xFF, 0x2F, 0x00},
                                    {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x99, 36, 80, 0x40, 0x89, 36, 0}});
    std::size_t ok = 0;
    for (int round = 0; round < 100000; ++round) {
        Bytes b;
        // Rounds take turns: 0 to 63 random bytes, a proper prefix of base that may be empty, or
        // base with one to six writes of random bytes, whose positions may coincide.
        switch (round % 3) {
        case 0: b.resize(rng() % 64); for (auto& x : b) x = static_cast<std::uint8_t>(rng()); break;
        case 1: b.assign(base.begin(), base.begin() + static_cast<long>(rng() % base.size())); break;
        default:
            b = base;
            for (int i = 0, n = 1 + static_cast<int>(rng() % 6); i < n; ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
        }
        auto f = midi_file::parse(b);
        if (f) {
            ++ok;
            std::size_t events = 0;
            for (const auto& t : f->tracks) events += t.events.size();
            EXPECT_LE(events, b.size()); // every event holds at least one byte of the file
        }
    }
    // Without this the test would pass even if parse refused every input.
    EXPECT_GT(ok, 0u);
}

} // namespace
