/*
 * Pins down how "@import" lines are read, how their paths are resolved and keyed, and how imported
 * documents are merged into the importing one. The first tests call the helpers in imports
 * directly; the later ones mostly go through resolve(), which parses a text, resolves its imports
 * through a loader and hands back the merged document or the error. FakeLoader serves texts from a
 * map and logs each request, so a test can check the merged notes as well as which documents were
 * asked for, in what order and with which refresh flag. Where real files matter, a test works in
 * its own folder under the temporary directory and removes it at the end.
 */
#include "section_format/imports.h"

#include <unistd.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "section_format/document.h"
#include "section_format/tests/fixture.h"

namespace section_format::testing {
namespace {

namespace fs = std::filesystem;
using imports::Import;

// A line counts only if it starts with "@import" and a plain space at column 0, in that case, with
// a word after it. The first word is the path whatever it says, so "as" and "refresh" are valid
// paths. After it, "as" takes the next word as the alias, even the word "refresh", and other
// unknown words are ignored. The last "as" decides: "as a as b" gives b, and "as a as" gives no
// alias at all.
TEST(ParseImports, reads_path_alias_and_refresh_words) {
    struct Case {
        std::string line;
        std::vector<Import> records;
    };
    const std::vector<Case> cases = {
        {"@import lib.track", {{"lib.track", std::nullopt, false}}},
        {"@import   lib.track   as   drums   refresh", {{"lib.track", "drums", true}}},
        {" @import lib.track", {}},
        {"@import\tlib.track", {}},
        {"@Import lib.track", {}},
        {"@import", {}},
        {"@import    ", {}},
        {"@import lib.track as", {{"lib.track", std::nullopt, false}}},
        {"@import lib.track as a as b", {{"lib.track", "b", false}}},
        {"@import lib.track as a as", {{"lib.track", std::nullopt, false}}},
        {"@import lib.track as refresh", {{"lib.track", "refresh", false}}},
        {"@import lib.track refresh as x", {{"lib.track", "x", true}}},
        {"@import lib.track AS x REFRESH", {{"lib.track", std::nullopt, false}}},
        {"@import lib.track extra words", {{"lib.track", std::nullopt, false}}},
        {"@import as x", {{"as", std::nullopt, false}}},
        {"@import refresh", {{"refresh", std::nullopt, false}}},
        {"@import a\u3000as\u00a0b", {{"a", "b", false}}},
    };
    // Each line is parsed as a preamble of its own, and the line is printed on failure because the
    // cases carry no names.
    for (const auto& c : cases) EXPECT_EQ(imports::parse_imports(std::vector<std::string>{c.line}), c.records) << c.line;
    EXPECT_EQ(imports::parse_imports(std::vector<std::string>{"x", "@import a", "@title t", "@import b"}).size(), 2u);
}

// A colon before the first slash marks a path that stands on its own: "a:b/c.track" stays as
// written, while "dir/a:b.track" is joined to the base. A base with a scheme is joined as text
// with exactly one slash, and "./" and "../" are left in place. An empty base acts like no base.
TEST(ResolveImportPath, follows_the_base_of_the_naming_document) {
    struct Case {
        std::optional<fs::path> base;
        std::string path;
        std::string resolved;
    };
    const std::vector<Case> cases = {
        {"/p/songs", "lib/drums.track", "/p/songs/lib/drums.track"},
        {"/p/songs", "./x.track", "/p/songs/./x.track"},
        {"/p/songs/", "x.track", "/p/songs/x.track"},
        {"/p/songs", "std:drums", "std:drums"},
        {"/p/songs", "/abs/x.track", "/abs/x.track"},
        {"/p/songs", "scheme://h/a.track", "scheme://h/a.track"},
        {"/p/songs", "a:b/c.track", "a:b/c.track"},
        {"/p/songs", "dir/a:b.track", "/p/songs/dir/a:b.track"},
        {"scheme://server/packs", "a.track", "scheme://server/packs/a.track"},
        {"scheme://server/packs//", "a.track", "scheme://server/packs/a.track"},
        {"scheme://server/packs", "../a.track", "scheme://server/packs/../a.track"},
        {"scheme://server/packs", "/x.track", "/x.track"},
        {std::nullopt, "a.track", "a.track"},
        {fs::path(), "x.track", "x.track"},
    };
    for (const auto& c : cases) {
        // The native text is compared because fs::path equality works by component and would let
        // "/p//x" pass for "/p/x".
        EXPECT_EQ(imports::resolve_import_path(c.base, c.path).native(), c.resolved)
            << (c.base ? c.base->native() : "none") << " + " << c.path;
    }
}

// rebase_reference takes a reference written in one folder and spells it for another. Kept means
// the text still holds as it is, Rewritten that it was respelled, and Missing that no such file
// was found, with the text handed back unchanged.
TEST(RebaseReference, names_the_same_file_from_the_new_folder) {
    // The process id keeps parallel runs of the test binary out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("rebase-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "game" / "characters" / "deep");
    fs::create_directories(root / "game" / "library");
    fs::create_directories(root / "elsewhere" / "inner");
    std::ofstream(root / "game" / "library" / "hat.mesh") << "x";
    std::ofstream(root / "game" / "characters" / "body.png") << "x";
    // A folder linked from elsewhere: ".." from inside it is not the folder it sits in.
    fs::create_directory_symlink(root / "elsewhere" / "inner", root / "game" / "characters" / "linked");
    std::ofstream(root / "elsewhere" / "x.png") << "x";
    const fs::path from = root / "game" / "characters";
    using Kind = imports::Rebased::Kind;
    struct Case {
        std::string written;
        fs::path to;
        Kind kind;
        std::string text;
    };
    // The "linked" row shows why real folders count: linked leads to elsewhere/inner, so two steps
    // up from it is root, and the result is "../../game/characters/body.png" rather than
    // "../body.png". Absolute paths, references with a scheme and the empty text are Kept although
    // the test creates no such files, and so is a reference whose folder does not change.
    const std::vector<Case> cases = {
        {"../library/hat.mesh", from / "deep", Kind::Rewritten, "../../library/hat.mesh"},
        {"body.png", from / "deep", Kind::Rewritten, "../body.png"},
        {"./body.png", from / "deep", Kind::Rewritten, "../body.png"},
        {"deep/../body.png", root / "game", Kind::Rewritten, "characters/body.png"},
        {"body.png", from, Kind::Kept, "body.png"},
        {"body.png", from / "linked", Kind::Rewritten, "../../game/characters/body.png"},
        {"lost.png", from / "deep", Kind::Missing, "lost.png"},
        {"/abs/hat.mesh", from / "deep", Kind::Kept, "/abs/hat.mesh"},
        {"std:drums", from / "deep", Kind::Kept, "std:drums"},
        {"scheme://server/hat.mesh", from / "deep", Kind::Kept, "scheme://server/hat.mesh"},
        {"", from / "deep", Kind::Kept, ""},
    };
    for (const auto& c : cases) {
        const auto r = imports::rebase_reference(c.written, from, c.to);
        EXPECT_EQ(r.kind, c.kind) << c.written << " to " << c.to;
        EXPECT_EQ(r.text, c.text) << c.written << " to " << c.to;
    }
    // From inside the linked folder, its own ".." is not lexical.
    const auto linked = imports::rebase_reference("../x.png", from / "linked", from / "deep");
    EXPECT_EQ(linked.kind, Kind::Rewritten);
    // Read lexically, "../x.png" from linked would mean characters/x.png, which the test never
    // creates; the real parent of the link's target is elsewhere. The result is joined to the new
    // folder and compared as a file, so its exact spelling is left open.
    EXPECT_TRUE(fs::equivalent(from / "deep" / linked.text, root / "elsewhere" / "x.png")) << linked.text;
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this removal.
    // remove_all deletes the symlink itself and does not follow it.
    fs::remove_all(root);
}

// The result is the base against which a document's own imports are resolved. "std:drums" has no
// slash and gives an empty path, which is different from nullopt: that is returned where there is
// no last component to take off, as for "/" and "".
TEST(NestedBase, is_the_path_without_its_last_component) {
    EXPECT_EQ(imports::nested_base("scheme://server/packs/a.track"), fs::path("scheme://server/packs"));
    EXPECT_EQ(imports::nested_base("/p/lib/a.track"), fs::path("/p/lib"));
    EXPECT_EQ(imports::nested_base("/a.track"), fs::path("/"));
    EXPECT_EQ(imports::nested_base("std:drums"), fs::path());
    EXPECT_EQ(imports::nested_base("/"), std::nullopt);
    EXPECT_EQ(imports::nested_base(""), std::nullopt);
}

// Gives a test a fresh folder with an empty "lib" inside. The name holds the process id and the
// test's name, so tests running at the same time do not share files.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("sect-imports-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An aborted run may have left a folder of the same name behind, and its files would
        // change what the test sees.
        fs::remove_all(root_);
        fs::create_directories(root_ / "lib");
    }
    void TearDown() override { fs::remove_all(root_); }
    // Parent folders are not created, so relative must lie in the root or in "lib". The stream is
    // a temporary that closes at the end of its statement, so the text is on disk before the path
    // is returned.
    fs::path write(const std::string& relative, const std::string& text) {
        std::ofstream(root_ / relative) << text;
        return root_ / relative;
    }
    fs::path root_;
};

TEST_F(TempFolder, cache_key_joins_paths_of_one_existing_file) {
    write("lib/x.track", "");
    EXPECT_EQ(imports::cache_key(root_ / "lib/../lib/x.track"), imports::cache_key(root_ / "lib/x.track"));
    EXPECT_NE(imports::cache_key(root_ / "lib/../lib/none.track"), imports::cache_key(root_ / "lib/none.track"));
    EXPECT_EQ(imports::cache_key("std:drums"), fs::path("std:drums"));
    EXPECT_EQ(imports::cache_key("scheme://h/./a"), fs::path("scheme://h/./a"));
}

// A loader over in-memory documents that records every call.
struct FakeLoader {
    // Looked up by exact path text, so the keys must be written as the resolver spells them, for
    // example "/p/./lib.track" and not "/p/lib.track".
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::string, bool>> calls;

    std::optional<std::string> operator()(const fs::path& path, bool refresh) {
        // Logged before the lookup, so requests for unknown documents are counted too.
        calls.emplace_back(path.native(), refresh);
        auto it = files.find(path.native());
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    [[nodiscard]] std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& call : calls) out.push_back(call.first);
        return out;
    }
};
// Checked at compile time, so a change to the loader's call signature is reported here and not
// from deep inside a template.
static_assert(imports::Loader<FakeLoader>);

// strict comes before refresh_all here, but resolve_imports_with_strictness takes them the other
// way round. Both are bool, so a swap would compile without a word. The loader is taken by
// reference so that the caller can read its log afterwards.
std::expected<TestDocument, ParseError> resolve(const std::string& text, FakeLoader& loader,
                                                std::optional<fs::path> base = fs::path("/p"), bool strict = false,
                                                bool refresh_all = false,
                                                imports::Origin origin = imports::Origin::Local) {
    // Parsed without strictness on purpose: a stray line must get past the parser so that the
    // strict check during import resolution is what reports it.
    auto doc = TestDocument::parse_with(text, false);
    if (!doc) return std::unexpected(doc.error());
    if (auto ok = doc->resolve_imports_with_strictness(base, refresh_all, strict, loader, origin); !ok)
        return std::unexpected(ok.error());
    return doc;
}

std::vector<std::string> note_names(const TestDocument& doc) {
    std::vector<std::string> out;
    for (const auto& item : doc.sections.notes.items) out.push_back(item.name);
    return out;
}

// The own "shared" beats the one in a.track, then a.track's items go in before those of its import
// c.track, and b.track comes last. So c1 is taken from a, and c2 from c because c is merged before
// b.
TEST(Imports, own_items_win_then_imports_in_pre_order) {
    FakeLoader loader;
    loader.files["/p/a.track"] = "@import sub/c.track\n# Notes\n## shared\nfrom a\n## a1\n## c1\nfrom a\n";
    loader.files["/p/sub/c.track"] = "# Notes\n## c1\nfrom c\n## c2\n";
    loader.files["/p/b.track"] = "# Notes\n## c2\nfrom b\n## b1\n";
    auto doc = resolve("@import a.track\n@import b.track\n# Notes\n## shared\nmine\n", loader);
    ASSERT_TRUE(doc) << doc.error().message();
    // c.track is read before b.track: the imports of one document are followed to their end before
    // the next line is taken.
    EXPECT_EQ(loader.paths(), (std::vector<std::string>{"/p/a.track", "/p/sub/c.track", "/p/b.track"}));
    EXPECT_EQ(note_names(*doc), (std::vector<std::string>{"shared", "a1", "c1", "c2", "b1"}));
    const auto& items = doc->sections.notes.items;
    EXPECT_EQ(items[0].value.body, (std::vector<std::string>{"mine"}));
    EXPECT_FALSE(items[0].origin);
    EXPECT_EQ(items[2].value.body, (std::vector<std::string>{"from a"}));
    EXPECT_EQ(items[2].origin, fs::path("/p/a.track"));
    EXPECT_EQ(items[3].origin, fs::path("/p/sub/c.track")); // the defining document, not the one between
    // Preamble, meta and unknown sections of the document itself are unchanged.
    EXPECT_EQ(doc->preamble, (std::vector<std::string>{"@import a.track", "@import b.track"}));
}

// An imported document is dropped once merged; the blocks its items keep must not point into it.
TEST(Imports, kept_blocks_of_imported_items_outlive_their_document) {
    FakeLoader loader;
    loader.files["/p/lib.track"] = "# Notes\n## t\nbody\n### note\n\nkeep\n";
    auto doc = resolve("@import lib.track\n", loader);
    ASSERT_TRUE(doc) << doc.error().message();
    loader.files.clear();
    ASSERT_EQ(doc->sections.notes.items.size(), 1u);
    EXPECT_EQ(doc->sections.notes.items[0].kept_blocks.at(0).lines, (std::vector<std::string>{"keep"}));
    // The import line stays in the printed preamble although its items are now part of the
    // document. Printing also settles the spacing: the blank line after "### note" goes away and
    // one is set before each heading.
    EXPECT_EQ(doc->serialize(), "@import lib.track\n\n# Notes\n\n## t\nbody\n\n### note\nkeep\n");
}

// Which document an import means is decided by its key, not by alias or refresh, so repeating an
// import with other words does not read it again.
TEST(Imports, each_document_is_read_once_per_resolution) {
    FakeLoader loader;
    loader.files["/p/lib.track"] = "# Notes\n## x\n";
    auto doc = resolve("@import lib.track\n@import ./lib.track as other refresh\n@import lib.track\n# Notes\n## x\n",
                       loader);
    ASSERT_TRUE(doc);
    // "./lib.track" does not exist on disk, so its key is its own path: it is a second document.
    EXPECT_EQ(loader.paths(), (std::vector<std::string>{"/p/lib.track", "/p/./lib.track"}));

    FakeLoader again;
    again.files["/p/lib.track"] = "# Notes\n## y\n";
    ASSERT_TRUE(resolve("@import lib.track\n@import lib.track as other refresh\n", again));
    ASSERT_EQ(again.calls.size(), 1u);
    // The first import of a document settles the refresh flag; the later line that asks for a
    // refresh is skipped before it reaches the loader.
    EXPECT_FALSE(again.calls[0].second);
}

// shared.track is first reached through a.track, so it is merged before b.track and its x wins
// over b's. Its item "own" is dropped because the document already has one.
TEST(Imports, a_document_reached_through_two_branches_is_read_and_merged_once) {
    FakeLoader loader;
    loader.files["/p/a.track"] = "@import shared.track\n# Notes\n## a\n";
    loader.files["/p/b.track"] = "@import shared.track as s\n# Notes\n## b\n## x\nfrom b\n";
    loader.files["/p/shared.track"] = "# Notes\n## x\nfrom shared\n## own\n";
    auto doc = resolve("@import a.track\n@import b.track\n# Notes\n## own\n", loader);
    ASSERT_TRUE(doc) << doc.error().message();
    std::map<std::string, int> reads;
    for (const auto& path : loader.paths()) ++reads[path];
    EXPECT_EQ(reads, (std::map<std::string, int>{{"/p/a.track", 1}, {"/p/b.track", 1}, {"/p/shared.track", 1}}));
    // The second, aliased import of the shared document is skipped whole: no "s::" names appear.
    EXPECT_EQ(note_names(*doc), (std::vector<std::string>{"own", "a", "x", "b"}));
    EXPECT_EQ(doc->sections.notes.items[2].value.body, (std::vector<std::string>{"from shared"}));
    EXPECT_EQ(doc->sections.notes.items[2].origin, fs::path("/p/shared.track"));
}

// Passes the loader as a temporary lambda. Without a base the path reaches it as written, and a
// document that cannot be found is no error even in strict mode.
TEST(Imports, a_loader_that_always_answers_nothing_may_be_a_temporary) {
    auto doc = TestDocument::parse_with("@import a.track\n# Notes\n## own\n", false);
    ASSERT_TRUE(doc);
    int calls = 0;
    auto ok = doc->resolve_imports_with_strictness(std::nullopt, false, true,
                                                   [&](const fs::path& path, bool) -> std::optional<std::string> {
                                                       ++calls;
                                                       EXPECT_EQ(path, fs::path("a.track"));
                                                       return std::nullopt;
                                                   });
    EXPECT_TRUE(ok);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(note_names(*doc), (std::vector<std::string>{"own"}));
}

// The import of a.track inside b.track resolves to the same key, and the failed first attempt is
// remembered, so the loader is not asked again.
TEST(Imports, a_missing_document_is_skipped_and_stays_visited) {
    FakeLoader loader;
    loader.files["/p/b.track"] = "@import a.track\n# Notes\n## b\n";
    auto doc = resolve("@import a.track\n@import b.track\n# Notes\n## own\n", loader);
    ASSERT_TRUE(doc);
    EXPECT_EQ(loader.paths(), (std::vector<std::string>{"/p/a.track", "/p/b.track"}));
    EXPECT_EQ(note_names(*doc), (std::vector<std::string>{"own", "b"}));
}

// The resolver knows the folder of the document but not its file name, so it cannot tell that
// b.track's import leads back to the start. It loads a.track once and drops its item as a
// duplicate, and the cycle ends there because b.track was already visited.
TEST(Imports, cycles_end_and_the_own_file_is_read_once_through_the_loader) {
    FakeLoader loader;
    loader.files["/p/a.track"] = "@import b.track\n# Notes\n## a\n";
    loader.files["/p/b.track"] = "@import a.track\n# Notes\n## b\n";
    auto doc = resolve(loader.files["/p/a.track"], loader);
    ASSERT_TRUE(doc);
    EXPECT_EQ(loader.paths(), (std::vector<std::string>{"/p/b.track", "/p/a.track"}));
    EXPECT_EQ(note_names(*doc), (std::vector<std::string>{"a", "b"}));
}

TEST(Imports, a_chain_deeper_than_the_limit_fails_where_it_goes_too_deep) {
    FakeLoader loader;
    const std::size_t levels = imports::max_depth + 1;
    // Numbering starts at 1 so that the number of a document is its nesting level. The last one,
    // at max_depth + 1, is one level too deep.
    for (std::size_t i = 1; i <= levels; ++i)
        loader.files[fmt::format("/p/d{}.track", i)] = fmt::format("@import d{}.track\n# Notes\n## n{}\n", i + 1, i);
    auto deep = resolve("@import d1.track\n", loader);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message(),
              fmt::format("in import /p/d{}.track: imports nested more than {} levels deep", levels, imports::max_depth));

    // The document at max_depth still imports the erased one. That import is skipped as not found,
    // not refused as too deep, so the chain resolves and gives one note for each permitted level.
    loader.files.erase(fmt::format("/p/d{}.track", levels));
    auto limit = resolve("@import d1.track\n", loader);
    ASSERT_TRUE(limit) << limit.error().message();
    EXPECT_EQ(note_names(*limit).size(), imports::max_depth);
}

// The alias is used only for names that are already taken. References inside the imported document
// follow the new name, so "ref piano" in its organ still means its own piano and not the
// importer's.
TEST(Imports, an_alias_qualifies_colliding_items_and_their_references) {
    FakeLoader loader;
    loader.files["/p/lib.track"] =
        "# Notes\n## piano\nref organ\n## organ\nref piano\n## user\nref piano\n# Scenes\n## piano\n";
    auto doc = resolve("@import lib.track as lib\n# Notes\n## piano\nmine\n## lib::organ\n", loader);
    ASSERT_TRUE(doc) << doc.error().message();
    // organ is free here, so it keeps its name; piano collides and becomes lib::piano in every list.
    EXPECT_EQ(note_names(*doc), (std::vector<std::string>{"piano", "lib::organ", "lib::piano", "organ", "user"}));
    const auto& items = doc->sections.notes.items;
    EXPECT_EQ(items[2].value.body, (std::vector<std::string>{"ref organ"}));
    EXPECT_EQ(items[3].value.body, (std::vector<std::string>{"ref lib::piano"}));
    EXPECT_EQ(items[4].value.body, (std::vector<std::string>{"ref lib::piano"}));
    // The importing document has no scenes at all; a collision among the notes is enough to rename
    // the scene.
    ASSERT_EQ(doc->sections.scenes.items.size(), 1u);
    EXPECT_EQ(doc->sections.scenes.items[0].name, "lib::piano");

    FakeLoader plain;
    plain.files = loader.files;
    // Without an alias there is no second name to move to, so the imported piano is dropped.
    auto without = resolve("@import lib.track\n# Notes\n## piano\nmine\n", plain);
    ASSERT_TRUE(without);
    EXPECT_EQ(note_names(*without), (std::vector<std::string>{"piano", "organ", "user"}));
}

// The word "refresh" holds for the one line it stands on, whereas refresh_all reaches every level.
TEST(Imports, refresh_goes_to_the_loader_but_not_to_nested_imports) {
    FakeLoader loader;
    loader.files["/p/a.track"] = "@import b.track\n";
    loader.files["/p/b.track"] = "";
    ASSERT_TRUE(resolve("@import a.track refresh\n", loader));
    EXPECT_EQ(loader.calls, (std::vector<std::pair<std::string, bool>>{{"/p/a.track", true}, {"/p/b.track", false}}));

    FakeLoader all;
    all.files = loader.files;
    // The last two arguments are strict, here false, and refresh_all, here true.
    ASSERT_TRUE(resolve("@import a.track\n", all, fs::path("/p"), false, true));
    EXPECT_EQ(all.calls, (std::vector<std::pair<std::string, bool>>{{"/p/a.track", true}, {"/p/b.track", true}}));
}

// The message names b.track, where the bad line is, with the line number counted in that document,
// and leaves out a.track, which led to it. The first error ends the resolution, so c.track is
// never requested.
TEST(Imports, a_failing_document_is_named_alone) {
    FakeLoader loader;
    loader.files["/p/a.track"] = "@import deep/b.track\n";
    loader.files["/p/deep/b.track"] = "# Notes\n## x\nbad\n";
    loader.files["/p/c.track"] = "# Notes\n## never\n";
    auto doc = resolve("@import a.track\n@import c.track\n", loader);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), "in import /p/deep/b.track: line 3: bad line");
    EXPECT_EQ(loader.paths(), (std::vector<std::string>{"/p/a.track", "/p/deep/b.track"}));
    const auto* in_import = doc.error().as<ParseError::InImport>();
    ASSERT_NE(in_import, nullptr);
    // The inner error is the line error itself. If a.track had wrapped it as well, there would be
    // a second InImport here.
    EXPECT_NE(in_import->error->as<ParseError::AtLine>(), nullptr);
}

TEST(Imports, strictness_checks_the_own_preamble_first_and_imported_ones_wrapped) {
    FakeLoader loader;
    loader.files["/p/a.track"] = "loose words\n# Notes\n";
    // The stray line fails before the first import is followed, which the empty log below
    // confirms.
    auto own = resolve("@import a.track\nstray\n", loader, fs::path("/p"), true);
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error().message(), "line outside any section: stray");
    EXPECT_TRUE(loader.calls.empty());

    auto imported = resolve("@import a.track\n", loader, fs::path("/p"), true);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().message(), "in import /p/a.track: line outside any section: loose words");
    // Not strict: the stray line of the import is simply dropped with its preamble.
    EXPECT_TRUE(resolve("@import a.track\n", loader, fs::path("/p"), false));

    FakeLoader none;
    // The strict check does not depend on there being imports to resolve.
    EXPECT_FALSE(resolve("no imports but stray\n", none, fs::path("/p"), true));
    EXPECT_TRUE(none.calls.empty());
}

// b.track is joined to the URL of the document that names it, not to "/p", the base of the
// outermost document. "std:drums" stands on its own and is not joined.
TEST(Imports, url_documents_resolve_against_their_url) {
    FakeLoader loader;
    loader.files["scheme://server/packs/a.track"] = "@import b.track\n@import std:drums\n";
    ASSERT_TRUE(resolve("@import scheme://server/packs/a.track\n", loader));
    EXPECT_EQ(loader.paths(),
              (std::vector<std::string>{"scheme://server/packs/a.track", "scheme://server/packs/b.track", "std:drums"}));
}

// A document that came from a URL or a "std:" path may lead on to other such paths but not to
// local ones, which are skipped without asking the loader. "../../x.track" is still requested
// because joining it to the URL gives another URL. Inside std:drums the base is empty, so
// "rel.track" stays a bare path and counts as local.
TEST(Imports, a_url_document_never_imports_local_paths) {
    FakeLoader loader;
    loader.files["https://h/p/a.track"] = "@import /home/u/secret.track\n@import ../../x.track\n@import std:drums\n"
                                          "@import https://other/c.track\n";
    loader.files["std:drums"] = "@import /etc/local.track\n@import rel.track\n";
    // The loader could serve this text, so a wrong request would show up both in the log and as a
    // note named "secret".
    loader.files["/home/u/secret.track"] = "# Notes\n## secret\n";
    auto doc = resolve("@import https://h/p/a.track\n", loader);
    ASSERT_TRUE(doc);
    EXPECT_EQ(loader.paths(), (std::vector<std::string>{"https://h/p/a.track", "https://h/p/../../x.track",
                                                        "std:drums", "https://other/c.track"}));
    EXPECT_TRUE(note_names(*doc).empty());

    // A document read from a URL without a base: its relative and absolute imports stay unread.
    FakeLoader remote;
    remote.files["a.track"] = "# Notes\n## local\n";
    remote.files["std:kit"] = "# Notes\n## kit\n";
    // With no base to tell where the text came from, Origin::Remote is what marks it as remote.
    auto top = resolve("@import a.track\n@import /abs.track\n@import std:kit\n", remote, std::nullopt, false, false,
                       imports::Origin::Remote);
    ASSERT_TRUE(top);
    EXPECT_EQ(remote.paths(), (std::vector<std::string>{"std:kit"}));

    // A local document may import local files and URLs alike.
    FakeLoader local;
    local.files["/p/a.track"] = "# Notes\n## a\n";
    ASSERT_TRUE(resolve("@import a.track\n@import /abs.track\n@import https://h/x\n", local));
    EXPECT_EQ(local.paths(), (std::vector<std::string>{"/p/a.track", "/abs.track", "https://h/x"}));
}

TEST_F(TempFolder, two_spellings_of_one_file_are_read_once) {
    const fs::path file = write("lib/x.track", "# Notes\n## x\n");
    // Reads real files, since only existing files have spellings that share a key. Failed attempts
    // are counted as well.
    struct DiskLoader {
        int reads = 0;
        std::optional<std::string> operator()(const fs::path& path, bool) {
            ++reads;
            std::ifstream in(path);
            if (!in) return std::nullopt;
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
    } loader;
    auto doc = TestDocument::parse_with("@import lib/../lib/x.track\n@import lib/x.track as y\n", false);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->resolve_imports_with_strictness(root_, false, false, loader));
    // The first import already read the file, so the second spelling is skipped together with its
    // alias y. The count also shows that the resolver used this loader object and not a copy.
    EXPECT_EQ(loader.reads, 1);
    EXPECT_EQ(note_names(*doc), (std::vector<std::string>{"x"}));
}

} // namespace
} // namespace section_format::testing
