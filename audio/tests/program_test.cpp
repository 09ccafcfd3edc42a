/*
 * Checks how track text becomes a playable program: text is parsed into sections, imports are
 * merged into them, and lookups by name then run on the merged result. SongProgram::from_sources
 * drives this from name and text pairs held in memory, while SongProgram::load drives it from
 * disk, where TempFolder supplies the files. Other tests call the parser, the import resolver, the
 * built-in libraries and the upgrade step directly. Error texts and serialized output are mostly
 * compared in full, so rewording a message or changing the print order breaks tests here.
 */
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/track/song_program.h"
#include "audio/track/upgrade.h"
#include "base/paths.h"

namespace {

using namespace sulvane;
using Sources = std::vector<std::pair<std::string, std::string>>;

// Folds success and failure into one string, so a single table can list accepted and rejected
// documents side by side; "loaded" stands for success.
std::string program_error(std::string_view entry, const Sources& sources) {
    auto p = SongProgram::from_sources(entry, sources);
    return p ? "loaded" : p.error().message();
}

// Works on any section list whose items carry a name. Order and duplicates are kept, so comparing
// the result also checks merge order and that nothing was added twice.
std::vector<std::string> names_of(const auto& list) {
    std::vector<std::string> out;
    for (const auto& item : list.items) out.push_back(item.name);
    return out;
}

TEST(TrackDocuments, print_known_sections_in_order_and_unknown_ones_after) {
    const char* text = "@import std:drums\n"
                       "# Sounds\n\n## lead\nsine 1\n\n"
                       "# Reverbs\n\n## x\nroom 1\n\n"
                       "# Songs\n\n## main\n@tempo 90\n@layer a\n\n"
                       "# Meta\n\n@title T\n\n"
                       "# Sounds\n\n## pad\nsaw 1\n\n"
                       "# sounds\n\nfree text\n";
    auto doc = TrackDocument::parse_with(text, false);
    ASSERT_TRUE(doc) << doc.error().message();
    // The two '# Sounds' sections are read into one list in document order, while the lowercase '#
    // sounds' does not match and adds nothing to it.
    EXPECT_EQ(names_of(doc->sections.sounds), (std::vector<std::string>{"lead", "pad"}));
    // Meta moves ahead of Songs, and Songs ahead of Sounds, whatever the input order. The
    // unmatched '# sounds' keeps its free text and comes out last, so saving a document does not
    // drop it.
    EXPECT_EQ(doc->serialize(), "@import std:drums\n\n"
                                "# Meta\n\n@title T\n\n"
                                "# Songs\n\n## main\n@tempo 90\n@layer a\n\n"
                                "# Sounds\n\n## lead\nsine 1\n\n## pad\nsaw 1\n\n"
                                "# Reverbs\n\n## x\nroom 1\n\n"
                                "# sounds\n\nfree text\n");
}

TEST(TrackDocuments, full_round_trip_is_stable) {
    // The sections are already in print order with canonical spacing, so the output must equal the
    // input byte for byte. A new section kind or a changed blank line in the serializer shows up
    // here.
    const char* text = "# Songs\n\n## a\n@tempo 90 180\n@layer l\n@jump b if plays >= 2\n\n## b\n@tempo 90\n\n"
                       "# Layers\n\n## l\n@volume 0.5 @effect reverb hall\np 0 60 1 \"la\" glide 2\nmotif m 4 p\n  note 0 skip\n\n"
                       "# Sounds\n\n## p\nsine 1\n@decay 0.5 ease-out\n\n"
                       "# Tunings\n\n## t\nequal 19\n\n"
                       "# Waves\n\n## w\n0 0\n1 1 linear\n\n"
                       "# Subtitles\n\n## a\n0 hello\n\n"
                       "# Motifs\n\n## m\n0 60 1\n\n"
                       "# Snapshots\n\n## calm\nenergy 0.25\n\n"
                       "# Reverb\n\n## hall\nroom_size 0.9\ndecay 0.7\nmix 0.4\npredelay 0.01\n";
    auto doc = TrackDocument::parse_with(text, false);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(doc->serialize(), text);
}

TEST(TrackDocuments, song_errors_count_from_the_item_and_others_from_the_document) {
    auto song = TrackDocument::parse_with("# Songs\n\n## a\n\n@tempo 1\n\n@bogus\n", false);
    ASSERT_FALSE(song);
    EXPECT_EQ(song.error().message(), "line 3: unknown global directive 'bogus'");
    auto sound = TrackDocument::parse_with("# Sounds\n\n## a\n\nsine 1\n\n@bogus\n", false);
    ASSERT_FALSE(sound);
    EXPECT_EQ(sound.error().message(), "line 7: line 3: unknown sound directive 'bogus'");
    auto snap = TrackDocument::parse_with("# Snapshots\n\n## a\nx 1\ny\n", false);
    ASSERT_FALSE(snap);
    EXPECT_EQ(snap.error().message(), "line 2: snapshot entry needs '<param> <value>'");
}

TEST(SongPrograms, document_checks) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"# Songs\n\n## a\n", "loaded"},
        {"a preamble note\n# Songs\n\n## a\n", "loaded"},
        {"\n\n@tempo 120\n# Songs\n\n## a\n",
         "line 3: '@tempo' outside a song block does nothing: only '@import' is a document-level directive, a song "
         "header belongs in a '## <name>' block under '# Songs'"},
        {"@\n# Songs\n\n## a\n",
         "line 1: '@' outside a song block does nothing: only '@import' is a document-level directive, a song header "
         "belongs in a '## <name>' block under '# Songs'"},
        {"# Songs\n\n## a\n\n# Sounds\n\nlead: sine 1, volume 0.4\n\n## x\nsine 1\n",
         "'lead: sine 1, volume 0.4' sits before the first block of '# Sounds', where nothing reads it: the pre-0.20 "
         "one-line sound syntax was replaced by a '## lead' block, one harmonic per line and every setting as its own "
         "'@' directive"},
        {"# Songs\n\n## a\n\n# Sounds\n\nlead synth: sine 1\n",
         "'lead synth: sine 1' sits before the first block of '# Sounds', where nothing reads it: move it into a '## "
         "<name>' block under '# Sounds'"},
        {"# Songs\n\n## a\n\n# Layers\n\nlead: sine 1\n",
         "'lead: sine 1' sits before the first block of '# Layers', where nothing reads it: move it into a '## <name>' "
         "block under '# Layers'"},
        {"# Songs\n", "line 0: the entry document defines no song"},
        {"# Layers\n\n## l\n", "line 0: the entry document defines no song"},
    };
    // The document text is streamed as the failure note because the cases have no names of their
    // own.
    for (const auto& c : cases) EXPECT_EQ(program_error("main.track", {{"main.track", c.text}}), c.message) << c.text;
    EXPECT_EQ(program_error("x.track", {{"main.track", "# Songs\n\n## a\n"}}),
              "line 0: entry 'x.track' is not among the given sources");
}

TEST(SongPrograms, sources_satisfy_imports_by_file_name) {
    // 'lib/other.track' is satisfied by the source called 'other.track', so the folder part does
    // not have to match. The unknown 'std:nothing' is skipped here, whereas load rejects an
    // unknown std import. 'main.track' is listed twice to show which copy is used.
    Sources sources = {
        {"main.track", "@import lib/other.track\n@import std:nothing\n# Sounds\n\n## lead\nsine 1\n"},
        {"other.track", "# Songs\n\n## intro\n@tempo 90\n\n# Sounds\n\n## lead\nsaw 1\n\n## bass\ntriangle 1\n"},
        {"main.track", "@import lib/other.track\n@import std:nothing\n# Sounds\n\n## lead\nsine 0.5\n"},
    };
    auto p = SongProgram::from_sources("main.track", sources);
    ASSERT_TRUE(p) << p.error().message();
    // The main document has no song of its own, so the entry falls to the one brought in by the
    // import.
    EXPECT_EQ(p->entry, "intro");
    ASSERT_NE(p->entry_song(), nullptr);
    EXPECT_EQ(p->entry_song()->bpm, 90);
    // Sources held in memory have no folder, so base stays empty; load sets it to the folder of
    // the file.
    EXPECT_FALSE(p->base);
    const auto& sounds = p->document.sections.sounds.items;
    // The document's own 'lead' stays first, the imported 'lead' is dropped as a duplicate, and
    // 'bass' is appended.
    ASSERT_EQ(names_of(p->document.sections.sounds), (std::vector<std::string>{"lead", "bass"}));
    EXPECT_EQ(sounds[0].value.harmonics[0].weight, 0.5f); // the later source of the same name, and first wins
    // An item from the entry document has no origin; an imported one records the path as the
    // import line wrote it, not the name of the source that satisfied it.
    EXPECT_FALSE(sounds[0].origin);
    EXPECT_EQ(sounds[1].origin, std::filesystem::path("lib/other.track"));
}

TEST(SongPrograms, a_source_met_again_through_other_folders_is_read_once) {
    const char* bell = "# Sounds\n\n## bell\nsine 1\n";
    // In order: a file importing itself through a folder, two files importing each other, the same
    // cycle through '../', and one file reached through two folders, the second time under an
    // alias. Reading a source twice would loop, duplicate 'bell' or add a 'y::bell'.
    const std::vector<Sources> cases = {
        {{"a.track", std::string("@import parts/a.track\n# Songs\n\n## a\n\n") + bell}},
        {{"a.track", "@import b.track\n# Songs\n\n## a\n"}, {"b.track", std::string("@import a.track\n") + bell}},
        {{"a.track", "@import lib/b.track\n# Songs\n\n## a\n"}, {"b.track", std::string("@import ../a.track\n") + bell}},
        {{"a.track", "@import x/b.track\n@import y/b.track as y\n# Songs\n\n## a\n"}, {"b.track", bell}},
    };
    for (const auto& sources : cases) {
        auto p = SongProgram::from_sources("a.track", sources);
        ASSERT_TRUE(p) << p.error().message() << "\n" << sources[0].second;
        EXPECT_EQ(names_of(p->document.sections.songs), (std::vector<std::string>{"a"})) << sources[0].second;
        EXPECT_EQ(names_of(p->document.sections.sounds), (std::vector<std::string>{"bell"})) << sources[0].second;
    }
}

TEST(SongPrograms, an_alias_qualifies_every_kind_of_a_colliding_name) {
    // The sound 'lead' exists on both sides, but the layer 'lead' exists only in the import. The
    // layer is still qualified, because a name that collides in one kind is renamed in every kind
    // the import defines it in.
    Sources sources = {
        {"main.track", "@import b.track as b\n# Songs\n\n## main\n@layer lead\n\n# Sounds\n\n## lead\nsine 1\n"},
        {"b.track", "# Songs\n\n## other\n@layer lead\n\n# Layers\n\n## lead\nlead 0 60 1\n\n"
                    "# Sounds\n\n## lead\nsaw 1\n"},
    };
    auto p = SongProgram::from_sources("main.track", sources);
    ASSERT_TRUE(p) << p.error().message();
    const auto& s = p->document.sections;
    EXPECT_EQ(names_of(s.sounds), (std::vector<std::string>{"lead", "b::lead"}));
    EXPECT_EQ(names_of(s.layers), (std::vector<std::string>{"b::lead"}));
    EXPECT_EQ(s.layers.items[0].value.name, "b::lead");
    // References inside the import must follow the rename, or its notes would play the main
    // document's 'lead' sound instead of their own.
    EXPECT_EQ(s.layers.items[0].value.notes[0].sound, "b::lead");
    // 'other' collides with nothing and keeps its plain name, yet its layer reference is
    // rewritten.
    EXPECT_EQ(resolve_song(p->document, "other")->layers, (std::vector<std::string>{"b::lead"}));
    // References in the importing document are left as written, so '@layer lead' here does not
    // pick up the imported layer, and the plain lookup below finds none.
    EXPECT_EQ(resolve_song(p->document, "main")->layers, (std::vector<std::string>{"lead"}));
    EXPECT_NE(resolve_layer(p->document, "b::lead"), nullptr);
    EXPECT_EQ(resolve_layer(p->document, "lead"), nullptr);
}

TEST(SongPrograms, an_alias_renames_custom_waves_inside_imported_sounds) {
    Sources sources = {
        {"main.track", "@import b.track as b\n# Songs\n\n## main\n\n# Waves\n\n## w\n0 0\n"},
        {"b.track", "# Sounds\n\n## pad\nwave w 1\nsine 1\n\n# Waves\n\n## w\n0 1\n"},
    };
    auto p = SongProgram::from_sources("main.track", sources);
    ASSERT_TRUE(p) << p.error().message();
    const auto& s = p->document.sections;
    EXPECT_EQ(names_of(s.waves), (std::vector<std::string>{"w", "b::w"}));
    // The harmonic must point at the renamed wave, otherwise 'pad' would take its shape from the
    // main document's 'w'. The built-in 'sine' is not a name the import defines, so it stays bare.
    EXPECT_EQ(s.sounds.items.at(0).value.harmonics.at(0).wave, "b::w");
    EXPECT_EQ(s.sounds.items.at(0).value.harmonics.at(1).wave, "sine");
}

TEST(SongPrograms, stray_text_in_an_import_fails_the_importing_document) {
    // Stray text in an import parses, and is then refused by the preamble check with no mention of
    // the import.
    Sources sources = {{"main.track", "@import b.track\n# Songs\n\n## a\n"}, {"b.track", "# Waves\n\nstray\n"}};
    EXPECT_EQ(program_error("main.track", sources),
              "'stray' sits before the first block of '# Waves', where nothing reads it: move it into a '## <name>' "
              "block under '# Waves'");
    Sources broken = {{"main.track", "@import b.track\n# Songs\n\n## a\n"}, {"b.track", "# Layers\n\n## l\n@x\n"}};
    EXPECT_EQ(program_error("main.track", broken), "in import b.track: line 4: line 1: unknown layer directive 'x'");
}

TEST(BuiltInLibraries, index_brings_all_41_instruments_in_library_order) {
    auto p = SongProgram::from_sources(
        "m", Sources{{"m", "@import std:instruments\n@import std:drums\n# Songs\n\n## a\n@layer x\n"}});
    // The drums are imported twice, once through the instruments index and once directly, and must
    // still count once: 15 + 7 + 7 + 7 + 5 = 41.
    ASSERT_TRUE(p) << p.error().message();
    auto names = names_of(p->document.sections.sounds);
    ASSERT_EQ(names.size(), 41u);
    EXPECT_EQ(names.front(), "lead");
    // The checked indexes are the library boundaries: 15 orchestral sounds fill 0 to 14, so
    // chiptune starts at 15, drums at 22, electronic at 29 and japanese at 36. Adding a sound to
    // one library shifts those after it.
    EXPECT_EQ(names[15], "pulse1");
    EXPECT_EQ(names[22], "kick");
    EXPECT_EQ(names[29], "pulse");
    EXPECT_EQ(names.back(), "taiko");
    // The origin names the library that defines the sound, not the index that imported it.
    EXPECT_EQ(p->document.sections.sounds.items[0].origin, std::filesystem::path("std:orchestral"));
    const Sound& timpani = p->document.sections.sounds.items[14].value;
    EXPECT_EQ(timpani.slide_amount, 8);
    EXPECT_EQ(timpani.harmonics[0].multiplier, 0.5f);
}

TEST(BuiltInLibraries, each_library_parses_alone_with_its_meta) {
    const std::pair<const char*, std::size_t> libraries[] = {
        {"std:orchestral", 15}, {"std:chiptune", 7}, {"std:drums", 7}, {"std:electronic", 7}, {"std:japanese", 5}};
    for (auto [name, count] : libraries) {
        auto text = std_source(name);
        ASSERT_TRUE(text) << name;
        auto doc = TrackDocument::parse_with(*text, true);
        ASSERT_TRUE(doc) << name << ": " << doc.error().message();
        EXPECT_EQ(doc->sections.sounds.items.size(), count) << name;
        EXPECT_TRUE(doc->meta.title);
        EXPECT_EQ(doc->meta.tags.size(), 1u);
        // Library text must already be in the serializer's canonical form, so a hand edit with
        // different spacing or section order fails here even if it parses.
        EXPECT_EQ(doc->serialize(), *text) << name;
    }
    EXPECT_EQ(*std_source("std:instruments"), "@import std:orchestral\n@import std:chiptune\n@import std:drums\n"
                                              "@import std:electronic\n@import std:japanese\n");
    // Library names are case sensitive.
    EXPECT_FALSE(std_source("std:Drums"));
    // Only the form of the path is judged, not whether such a library exists, so a bare 'std:'
    // qualifies. The byte 0xFF cannot occur in UTF-8, and a path holding it does not count as a
    // std path.
    EXPECT_TRUE(is_std_path("std:"));
    EXPECT_FALSE(is_std_path("std"));
    EXPECT_FALSE(is_std_path(std::string("std:\xff")));
    EXPECT_EQ(std_import("std:drums"), std::string(*std_source("std:drums")));
    EXPECT_FALSE(std_import("drums.track"));
}

// Owns a fresh directory for one test and deletes it with its contents on scope exit. A failed
// ASSERT returns from the test body, so the cleanup runs then too.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "track-test-XXXXXX").string();
        // mkdtemp overwrites the trailing X characters in place, which is why the pattern is a
        // mutable local string.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::filesystem::path write(const std::string& name, std::string_view text) const {
        auto p = path_ / name;
        // Lets a test pass a nested name such as 'sub/lib.track' without making the folder first.
        std::filesystem::create_directories(p.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller can load the file.
        std::ofstream(p) << text;
        return p;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(SongPrograms, load_reads_files_and_skips_missing_and_remote_imports) {
    TempFolder dir;
    // '../deeper.track' is relative to the importing file's folder, 'sub', and so lands beside
    // main.track.
    dir.write("sub/lib.track", "@import ../deeper.track\n# Sounds\n\n## lib\nsine 1\n");
    dir.write("deeper.track", "# Sounds\n\n## deep\nsine 1\n");
    auto main = dir.write("main.track", "@import sub/lib.track\n@import missing.track\n@import https://example.org/x.track\n"
                                        "# Songs\n\n## a\n");
    auto p = SongProgram::load(main, false);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->base, dir.path());
    // The importer's sounds come before those of its own import, and the missing file and the
    // remote address add nothing and raise no error.
    EXPECT_EQ(names_of(p->document.sections.sounds), (std::vector<std::string>{"lib", "deep"}));
    EXPECT_TRUE(p->document.sections.sounds.items[1].origin.has_value());
}

TEST(SongPrograms, load_errors) {
    TempFolder dir;
    // An unknown std name is fatal, unlike a missing file import, which load skips.
    auto bad_std = dir.write("a.track", "@import std:bogus\n# Songs\n\n## a\n");
    auto e = SongProgram::load(bad_std, false);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message(),
              "import 'std:bogus': read error: unknown std import (enable the 'std-instruments' feature)");
    // The entry itself must be readable; the leniency shown for missing imports does not extend to
    // it.
    auto missing = SongProgram::load(dir.path() / "none.track", false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), fmt::format("import '{}': read error: No such file or directory",
                                                     (dir.path() / "none.track").string()));
    auto remote = SongProgram::load("https://example.org/a.track", false);
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error().message(),
              "import download 'https://example.org/a.track': the 'online' feature is disabled");
    // A FIFO would block the open until a writer appears; it is refused without opening it.
    auto fifo = dir.path() / "pipe.track";
    // Mode 0600 gives the owner read and write access, so the refusal comes from the file type and
    // not from permissions.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto piped = SongProgram::load(fifo, false);
    ASSERT_FALSE(piped);
    EXPECT_EQ(piped.error().message(), fmt::format("import '{}': read error: not a regular file", fifo.string()));
    // A library is accepted as an entry and read, but it holds only sounds, so it fails the same
    // check as a document without songs.
    auto std_entry = SongProgram::load("std:drums", false);
    ASSERT_FALSE(std_entry);
    EXPECT_EQ(std_entry.error().message(), "line 0: the entry document defines no song");
}

TEST(SongPrograms, lookups_return_the_first_match) {
    auto p = SongProgram::from_sources("m", Sources{{"m", "# Songs\n\n## a\n@tempo 1\n\n## a\n@tempo 2\n\n"
                                                          "# Motifs\n\n## m\n0 60 1\n\n# Subtitles\n\n## a\n0 hi\n"}});
    ASSERT_TRUE(p) << p.error().message();
    // Both songs named 'a' are legal in one document; the lookup takes the first, with tempo 1.
    EXPECT_EQ(resolve_song(p->document, "a")->bpm, 1);
    EXPECT_EQ(resolve_motif(p->document, "m")->size(), 1u);
    EXPECT_EQ(resolve_subtitles(p->document, "a")->at(0).text, "hi");
    // Lookups are case sensitive and give a null pointer when nothing matches, so callers must
    // test before dereferencing.
    EXPECT_EQ(resolve_subtitles(p->document, "A"), nullptr);
}

} // namespace

namespace {

using namespace sulvane;

TEST(TrackDocuments, imports_through_a_callers_loader_keep_nested_blocks) {
    // A caller such as the song editor parses and resolves with a loader of its own, then runs
    // the two document checks.
    auto doc = TrackDocument::parse_with("@import parts/a.track refresh\n@import std:drums as d\n"
                                         "# Layers\n\n## l\np 0 60 1\n\n### notes\nkept\n",
                                         false);
    ASSERT_TRUE(doc) << doc.error().message();
    std::vector<std::pair<std::string, bool>> asked;
    // Records each request so the test can check which paths were asked for, in what order, and
    // with which refresh flag. Returning nullopt means the import could not be supplied.
    auto loader = [&](const std::filesystem::path& path, bool refresh) -> std::optional<std::string> {
        asked.emplace_back(path.string(), refresh);
        if (path == "base/parts/a.track") return std::string("# Sounds\n\n## kick\nsine 1\n");
        return std::nullopt;
    };
    // The loader has nothing for 'std:drums', yet resolving succeeds with both flags false.
    // Imports are merged into the document itself, so the checks and the serialization below see
    // the result.
    ASSERT_TRUE(doc->resolve_imports_with_strictness(std::filesystem::path("base"), false, false, loader));
    // A relative import is joined to the base folder before the loader sees it, while a std path
    // is passed unchanged. The word 'refresh' after the first path arrives as true.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{"base/parts/a.track", true}, {"std:drums", false}}));
    EXPECT_TRUE(check_meta_directives(*doc));
    EXPECT_TRUE(check_section_preambles(*doc));
    EXPECT_EQ(doc->sections.layers.items.at(0).value.name, "l");
    EXPECT_EQ(doc->sections.sounds.items.at(0).origin, std::filesystem::path("base/parts/a.track"));
    std::string out = doc->serialize();
    // The '###' heading and its text belong to layer 'l' and must survive parsing, resolving and
    // printing.
    EXPECT_NE(out.find("## l\np 0 60 1\n\n### notes\nkept\n"), std::string::npos) << out;
}

TEST(SongPrograms, upgrading_an_old_file_writes_a_new_one_and_leaves_the_old_alone) {
    TempFolder dir;
    // The old form keeps the song header at the top of the file with no song block, and writes
    // each sound on one line.
    const std::string old_text = "@import std:drums\n@tempo 100\n@jump next.track\n\n# Sounds\n\n"
                                 "lead: sine 1, octave 0.3, volume 0.4, decay 0.5 ease-out\n\n"
                                 "# Layers\n\n## beat\nkick 0 0 1\nlead 1 60 1\n";
    auto old_path = dir.write("theme.track", old_text);
    auto text = read_source(old_path);
    ASSERT_TRUE(text);
    auto doc = TrackDocument::parse_with(*text, false);
    ASSERT_TRUE(doc);
    // The upgrade edits the parsed document in memory. The old format has no song name, so the
    // file stem 'theme' is passed in to name the new song block.
    auto upgraded = upgrade_pre_0_20(*doc, *base::file_stem(old_path));
    ASSERT_TRUE(upgraded) << upgraded.error().message();
    // The result carries a bool besides its error state; it is true for this old-style document,
    // which the upgrade rewrote.
    EXPECT_TRUE(*upgraded);
    auto new_path = dir.path() / "theme_upgraded.track";
    // The temporary stream closes here, so the load below reads a complete file.
    std::ofstream(new_path) << doc->serialize();
    EXPECT_EQ(read_source(old_path), old_text);
    auto program = SongProgram::load(new_path, false);
    ASSERT_TRUE(program) << program.error().message();
    EXPECT_EQ(program->entry, "theme");
    EXPECT_EQ(program->entry_song()->layers, (std::vector<std::string>{"beat"}));
    EXPECT_EQ(program->entry_song()->jumps.at(0).target, "next");
    // The header moves into '## theme', the existing layer 'beat' is listed there, and the jump
    // loses its '.track' suffix. 'octave 0.3' becomes a second sine harmonic at multiplier 2 with
    // weight 0.3, and each remaining setting gets its own '@' line. The drums import stays because
    // 'kick' still comes from it.
    EXPECT_EQ(read_source(new_path), "@import std:drums\n\n# Songs\n\n## theme\n@tempo 100\n@layer beat\n@jump next\n\n"
                                     "# Layers\n\n## beat\nkick 0 0 1\nlead 1 60 1\n\n"
                                     "# Sounds\n\n## lead\nsine 1\nsine@2 0.3\n@decay 0.5 ease-out\n@volume 0.4\n");
}

} // namespace

