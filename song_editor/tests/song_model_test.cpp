// The editable song model: reading documents with and without imports, stored and resolved
// printing, and switching, adding and removing songs.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "song_editor/format.h"
#include "song_editor/imports.h"

namespace {

using namespace melvarn;
using edit_song::Song;

// A failed parse is recorded without ending the test, and the default song is returned so the
// caller's later checks have a valid object to work on. Pass `base` when the text has imports to
// look up in a folder.
Song read(std::string_view text, const std::optional<std::filesystem::path>& base = std::nullopt) {
    auto song = format::parse_resolved(text, base);
    EXPECT_TRUE(song) << (song ? "" : song.error().message());
    return song ? *song : Song::defaults();
}

// Each odd item here feeds a check below: `bass` is shared by both songs, `unused` is listed by
// neither, B has no tempo of its own, and the cues under `nobody` belong to no song.
constexpr std::string_view two_songs = R"(# Songs

## A
@tempo 90
@layer lead
@layer bass

## B
@layer bass
@layer pad

# Layers

## lead
s1 0 60 1

## bass
s1 0 36 1

## pad
s1 0 48 2

## unused
s1 0 60 1

# Sounds

## s1
sine 1

# Subtitles

## B
0 hello

## nobody
0 lost
)";

TEST(SongModel, default_text_and_round_trip) {
    Song d = Song::defaults();
    auto again = format::parse(d.text());
    ASSERT_TRUE(again) << again.error().message();
    // The default text names one song, so parsing it gives an order of exactly that entry rather
    // than an empty one.
    EXPECT_EQ(again->song_order, (std::vector<std::string>{"song"}));
    EXPECT_EQ(again->tempo.bpm, 120);
    EXPECT_EQ(again->text(), d.text());

    Song s = read(two_songs);
    EXPECT_EQ(s.active_song, "A");
    EXPECT_EQ(s.tempo.bpm, 90);
    ASSERT_EQ(s.layers.size(), 2u);
    EXPECT_EQ(s.layers[1].name, "bass");
    ASSERT_EQ(s.other_layers.size(), 2u); // pad and unused
    EXPECT_TRUE(s.other_songs.contains("B"));
    // B's cue is held with the inactive song's own state, not among the active song's subtitles.
    EXPECT_EQ(s.other_songs["B"].subtitles.size(), 1u);
    EXPECT_EQ(s.own_sounds, (std::set<std::string>{"s1"}));
    // Printing is stable from the first print: read(print(x)) prints the same text.
    std::string text = s.text();
    EXPECT_EQ(read(text).text(), text);
    // Cues filed under a name that is no song are dropped on printing, not carried along.
    EXPECT_EQ(text.find("nobody"), std::string::npos);
}

TEST(SongModel, switching_adding_removing) {
    Song s = read(two_songs);
    // The marker is added after parsing, so the later comparison shows that switching away and
    // back keeps edits made in memory, not just what the text held.
    s.markers.push_back({"m", 2});
    Song before = s;
    s.switch_song("B");
    EXPECT_EQ(s.active_song, "B");
    ASSERT_EQ(s.layers.size(), 2u);
    // B's layers come in the order B lists them, `bass` then `pad`, though `bass` was already
    // loaded for A.
    EXPECT_EQ(s.layers[0].name, "bass");
    // A's 90 must not leak into B, which falls back to the default tempo.
    EXPECT_EQ(s.tempo.bpm, 120);
    EXPECT_EQ(s.subtitles.size(), 1u);
    s.switch_song("A");
    EXPECT_EQ(s.markers, before.markers);
    EXPECT_EQ(s.tempo, before.tempo);
    EXPECT_EQ(s.layers, before.layers);
    // An unknown name is ignored and the active song stays.
    s.switch_song("nowhere");
    EXPECT_EQ(s.active_song, "A");

    // Adding a name that exists creates no second entry, so the order still holds A and B.
    s.add_song("A");
    EXPECT_EQ(s.song_order.size(), 2u);
    s.add_song("C");
    EXPECT_EQ(s.active_song, "C");
    EXPECT_TRUE(s.layers.empty());
    // C lists no layers, so all four of the document's layers (lead, bass, pad, unused) wait in
    // `other_layers`.
    EXPECT_EQ(s.other_layers.size(), 4u);

    Song r = read(two_songs);
    sulvane::Jump jump;
    jump.target = "B";
    r.jumps.push_back(jump);
    r.remove_song("A"); // the active one: B becomes active first
    EXPECT_EQ(r.active_song, "B");
    EXPECT_EQ(r.song_order, (std::vector<std::string>{"B"}));
    // B takes bass and pad as its own. Removing A drops lead, and `unused` goes too, although A
    // never listed it.
    EXPECT_TRUE(r.other_layers.empty()); // no other song lists them any more
    r.remove_song("B"); // the last song stays
    EXPECT_EQ(r.song_order.size(), 1u);
}

// One `@layer x` line takes a single layer of that name. The second stays in `other_layers`, so
// printing and reading again loses neither.
TEST(SongModel, layers_sharing_a_name_are_all_kept) {
    Song s = read("# Songs\n\n## A\n@layer x\n\n# Layers\n\n## x\ns 0 60 1\n\n## x\ns 0 62 1\n\n# Sounds\n\n## s\nsine 1\n");
    EXPECT_EQ(s.layers.size(), 1u);
    EXPECT_EQ(s.other_layers.size(), 1u);
    EXPECT_EQ(read(s.text()).text(), s.text());
}

class SongFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // `mkdtemp` writes the generated name over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/song-model-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void write(const std::string& name, std::string_view text) {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before a test reads it. Binary mode keeps the bytes exactly as given.
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::filesystem::path folder;
};

TEST_F(SongFiles, imports_kept_as_lines_and_imported_items_left_out) {
    // The library's `s1` is a square and the document's own is a sine, which sets up the name
    // clash checked below, while `bell` exists only in the library.
    write("lib.track", "# Songs\n\n## Lib\n@tempo 100\n\n# Sounds\n\n## bell\nsine 1\n\n## s1\nsquare 1\n\n# Tunings\n\n## just\n"
                       "1 3/2\n");
    // `missing.track` is never written, so this also shows that an import that can't be found is
    // kept and doesn't fail the read. Its line is indented and follows free text, yet still counts
    // as an import.
    Song s = read("@import lib.track refresh as L\nfree text\n  @import missing.track\n" + std::string(two_songs), folder);
    ASSERT_EQ(s.imports.size(), 2u);
    EXPECT_EQ(s.imports[0], (edit_song::Import{"lib.track", "L", true}));
    EXPECT_EQ(s.imports[1].path, "missing.track");
    EXPECT_EQ(s.preamble, (std::vector<std::string>{"free text"}));
    EXPECT_TRUE(s.sounds.contains("bell"));
    EXPECT_TRUE(s.sound_origins.contains("bell"));
    EXPECT_FALSE(s.sound_origins.contains("s1")); // the own definition wins
    EXPECT_TRUE(s.imported_songs.contains("Lib"));
    auto names = imports::provided_names(s);
    EXPECT_TRUE(names.contains({imports::Name::Kind::Sound, "bell"}));
    EXPECT_TRUE(names.contains({imports::Name::Kind::Tuning, "just"}));

    std::string stored = s.text();
    // Printing gathers the imports at the top in their original order, without the indentation,
    // and puts the free text after them.
    EXPECT_TRUE(stored.starts_with("@import lib.track refresh as L\n@import missing.track\nfree text\n")) << stored;
    EXPECT_EQ(stored.find("bell"), std::string::npos);
    EXPECT_EQ(stored.find("## Lib"), std::string::npos);
    // The resolved form writes the imported items out in full, so it needs no import lines and
    // drops even the one whose file is missing.
    std::string resolved = s.build_document(true).serialize();
    EXPECT_NE(resolved.find("bell"), std::string::npos);
    EXPECT_NE(resolved.find("## Lib"), std::string::npos);
    EXPECT_EQ(resolved.find("@import"), std::string::npos);
}

TEST_F(SongFiles, track_hook_errors) {
    // The byte 0xFF can't occur in valid UTF-8, so loading must fail on the encoding before any
    // track syntax matters.
    auto bad = format::Track::load("\xff", folder / "x.track");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), format::FormatError::Kind::Utf8);
    // The tempo line stands before the first song heading, so it has no song to apply to and is
    // reported as an error.
    auto outside = format::Track::load("@tempo 100\n# Songs\n\n## A\n", folder / "x.track");
    ASSERT_FALSE(outside);
    EXPECT_NE(outside.error().to_string().find("outside a song block does nothing"), std::string::npos)
        << outside.error().to_string();
    auto empty = format::Track::load("# Layers\n\n## l\ns 0 60 1\n", folder / "x.track");
    ASSERT_TRUE(empty);
    // Without a songs section the active name falls back to `song` while the order stays empty, so
    // code must not assume that the active song is listed there. The layer is kept among the
    // others.
    EXPECT_EQ(empty->value().active_song, "song");
    EXPECT_TRUE(empty->value().song_order.empty());
    EXPECT_EQ(empty->value().other_layers.size(), 1u);
}

} // namespace
