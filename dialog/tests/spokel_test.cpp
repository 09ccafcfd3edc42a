/*
 * Checks the dialog reader of spokel from text lines up to whole folder trees. Param and Value
 * stand in for an application's own event types and log into a Names object that the caller passes
 * through the reader. The SpokelLines tests feed strings to fill_map_from_lines, mostly through
 * read_text, and look at the sequences gathered in Named or at the error text. The SpokelFiles
 * tests do the same with real files under a temporary folder that is made and removed around each
 * test.
 */
#include "dialog/spokel/spokel.h"
#include "dialog/dialog_editor/document.h"

#include "documents/write_atomic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// A parameter that records every event name it is asked for, to see what the reader hands over.
struct Names {
    std::vector<std::string> created;
    std::vector<std::string> values;
};
struct Param {
    std::string name;
    // Accepts every name, so an error seen by a test comes from the reader and not from a refused
    // parameter.
    static std::optional<Param> create(std::string_view name, Names& names) {
        names.created.emplace_back(name);
        return Param{std::string(name)};
    }
    friend bool operator==(const Param&, const Param&) = default;
};
struct Value {
    std::string text;
    // Receives the value without its event name: for "- zoom 2" the text logged is "2".
    static Value value_change(const Param&, std::string_view value, Names& names) {
        names.values.emplace_back(value);
        return Value{std::string(value)};
    }
};

} // namespace

// Has to stand outside the unnamed namespace, and before the first use that needs the hash.
// Equality compares the name alone, so hashing the name gives equal parameters equal hashes.
template <> struct std::hash<Param> {
    std::size_t operator()(const Param& p) const { return std::hash<std::string>{}(p.name); }
};

namespace {

using Sequence = spokel::DialogSequence<Param, Value>;

// Keeps sequences in the order they were added, repeated paths included, so tests can check them
// by index.
struct Named {
    std::vector<std::pair<spokel::NamePath, Sequence>> added;
    void add(spokel::NamePath path, Sequence s) { added.emplace_back(std::move(path), std::move(s)); }
};

std::expected<Named, spokel::ParsingError> read_text(std::string_view text, Names& names) {
    Named map;
    // The reader returns an error or nothing; on an error, whatever the map already holds is
    // dropped, while names keeps what was logged until then.
    if (auto e = Sequence::fill_map_from_lines(spokel::detail::split_lines(text), {}, map, names)) return std::unexpected(*e);
    return map;
}

// An empty result means the text was accepted, which lets accepted and refused inputs share one
// table.
std::string error_of(std::string_view text) {
    Names names;
    auto r = read_text(text, names);
    return r ? "" : r.error().text();
}

class SpokelFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        root = std::filesystem::temp_directory_path() /
               ("spokel_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left a folder under the same name.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // The path must be relative, since joining an absolute one would discard root. A failed
    // assertion here leaves only this helper: the test is marked failed but goes on.
    void write(const std::filesystem::path& rel, std::string_view text) {
        std::filesystem::create_directories((root / rel).parent_path());
        ASSERT_TRUE(pellock::write_atomic(root / rel, text));
    }
    std::filesystem::path root;
};

TEST(SpokelLines, ErrorsCarryTheirTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    // One leading space gives the format error, whereas two spaces ask for a nesting level and
    // fail when no event above is open for it. A text line closes the open event, so zoom after
    // "line" has no parent.
    const Case cases[] = {
        {"A: hi\n- name: 3\n", "Colon parameters are not allowed to have a value supplied"},
        {"A: hi\n- name! 3\n", "Default parameters cannot have a value supplied"},
        {"# A\n### C\n", "Subheader found without a matching header"},
        {"## B\n", "Subheader found without a matching header"},
        {"A: hi\n - x\n", "Invalid dialog format"},
        {"A: hi\n  - x\n", "Invalid indentation level"},
        {"  - x\n", "Invalid indentation level"},
        {"- cam:\nline\n  - zoom\n", "Invalid indentation level"},
        // Accepted: nesting survives blank and header lines; "!" and ":" without value.
        {"- cam:\n\n  - zoom 2\n", ""},
        {"- cam:\n# H\n  - zoom 2\n", ""},
        {"- a!\n- b:\n", ""},
        {"# A\n## B\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(SpokelLines, SequencesBoxesAndNamePaths) {
    Names names;
    // Header C has nothing beneath it and adds no sequence, hence three and not four. The space
    // before "# not a header" makes it text of Ann's box, and that space is trimmed.
    auto r = read_text("intro line\n# A\nBob: hi\n## B\nAnn:\nwell\n # not a header: text\n# C\n", names);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->added.size(), 3u);
    EXPECT_EQ(r->added[0].first, spokel::NamePath{});
    EXPECT_EQ(r->added[0].second.blocks[0].name, "");
    EXPECT_EQ(r->added[0].second.blocks[0].lines[0].text, "intro line");
    EXPECT_EQ(r->added[1].first, (spokel::NamePath{"A"}));
    EXPECT_EQ(r->added[2].first, (spokel::NamePath{"A", "B"}));
    const auto& box = r->added[2].second.blocks[0];
    EXPECT_EQ(box.name, "Ann");
    ASSERT_EQ(box.lines.size(), 2u);
    EXPECT_EQ(box.lines[0].text, "well");
    EXPECT_EQ(box.lines[1].text, "# not a header: text");
}

TEST(SpokelLines, SpeakerLinesCutBoxesAndCarriageReturnsGo) {
    Names names;
    auto r = read_text("A: one\r\nB: two\r\nNote: this\n", names);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->added[0].second.blocks.size(), 3u);
    EXPECT_EQ(r->added[0].second.blocks[1].lines[0].text, "two");
    EXPECT_EQ(r->added[0].second.blocks[2].name, "Note");
}

TEST(SpokelLines, EventsNestIntoFullNamesAndHandOverToTheNextLine) {
    Names names;
    auto r = read_text("A: hi\n- camera:\n  - zoom 2\n  - pan\n    - slow\n-tight\n- x\tvalue\nthere\n", names);
    ASSERT_TRUE(r);
    // The group "camera:" is never created by itself, only as the prefix of its children. A tab
    // does not separate name from value, so "x\tvalue" is one name.
    EXPECT_EQ(names.created, (std::vector<std::string>{"camera:zoom", "camera:pan", "camera:pan:slow", "tight",
                                                       "x\tvalue"}));
    EXPECT_EQ(names.values, (std::vector<std::string>{"2"}));
    const auto& box = r->added[0].second.blocks[0];
    ASSERT_EQ(box.lines.size(), 2u);
    EXPECT_TRUE(box.lines[0].parameters.empty());
    // Of the five names created, zoom carries a value and becomes the one change; the other four
    // are parameters. All wait for "there", so the line "hi" before them has none.
    EXPECT_EQ(box.lines[1].parameters.size(), 4u);
    EXPECT_EQ(r->added[0].second.changes.size(), 1u);
}

TEST(SpokelLines, SecondChangeBeforeTheSameLineIsADuplicate) {
    EXPECT_EQ(error_of("A: hi\n- speed 1\n- speed 2\n"), "Duplicate definition of change: speed");
    // The text line "next" takes the first speed, so the second belongs to a later line and does
    // not clash.
    EXPECT_EQ(error_of("A: hi\n- speed 1\nnext\n- speed 2\n"), "");
}

TEST(SpokelLines, EmptyAndEventOnlyFilesAddNothingWithTheEmptyTypes) {
    using Empty = spokel::DialogSequence<dialog_editor::document::EmptyDialogParameter,
                                         dialog_editor::document::EmptyDialogChange>;
    // Headers without text, and events with no line after them to attach to, produce no sequence.
    for (const char* text : {"", "\n\n", "# A\n## B\n\n", "- a\n- b 2\n"}) {
        dialog_editor::document::EmptyContext context;
        spokel::SequenceList<dialog_editor::document::EmptyDialogParameter, dialog_editor::document::EmptyDialogChange>
            list;
        EXPECT_FALSE(Empty::fill_map_from_lines(spokel::detail::split_lines(text), {}, list, context));
        EXPECT_TRUE(list.sequences.empty()) << text;
    }
}

TEST_F(SpokelFiles, FolderTreeGivesNamePathsAndSkipsOtherFiles) {
    write("ch1/notes.pk", "# Intro\nA: hi\n");
    write("ch1/readme.txt", "A: not read\n");
    // For std::filesystem a leading dot belongs to the name, so ".pk" has an empty extension.
    write(".pk", "A: no extension\n");
    Named map;
    Names names;
    ASSERT_FALSE(Sequence::named_fill_map_from_path(root, map, {}, names));
    ASSERT_EQ(map.added.size(), 1u);
    // The path is built from the folder, the file name without its extension, then the header.
    EXPECT_EQ(map.added[0].first, (spokel::NamePath{"ch1", "notes", "Intro"}));
}

TEST_F(SpokelFiles, LoopingLinkEndsTheWalk) {
    write("a/x.pk", "A: hi\n");
    // The link points back to the root, so following it would reach x.pk again through a/back/a;
    // the single sequence expected below shows that it is read once.
    std::filesystem::create_directory_symlink(root, root / "a" / "back");
    Named map;
    Names names;
    ASSERT_FALSE(Sequence::named_fill_map_from_path(root, map, {}, names));
    EXPECT_EQ(map.added.size(), 1u);
}

TEST_F(SpokelFiles, FileErrorsNameTheFile) {
    // The byte 0xff cannot occur in valid UTF-8, so the file opens but its content is refused.
    write("bad.pk", std::string("A: \xff\n"));
    ASSERT_EQ(::mkfifo((root / "pipe.pk").c_str(), 0600), 0);
    Names names;
    auto bad = Sequence::map_from_path(root / "bad.pk", names);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "Error while reading story file " + (root / "bad.pk").string() +
                                      ": stream did not contain valid UTF-8");
    auto missing = Sequence::map_from_path(root / "missing.pk", names);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, spokel::ParsingError::Kind::OpeningFile);
    // A named pipe is refused at once instead of blocking the reader.
    auto pipe = Sequence::map_from_path(root / "pipe.pk", names);
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().kind, spokel::ParsingError::Kind::OpeningFile);
}

} // namespace
