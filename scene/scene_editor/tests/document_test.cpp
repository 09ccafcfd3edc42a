#include "scene/scene_editor/document.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "documents/document.h"
#include "scene/scene_editor/opening.h"
#include "scene/scene_editor/scene_document.h"
#include "scene/scene_editor/tests/temp_folder.h"

namespace scene_editor {
namespace {

namespace fs = std::filesystem;
using scene_document::SceneDocument;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Points XDG_RUNTIME_DIR at a folder for the test's lifetime.
class RuntimeDir {
  public:
    explicit RuntimeDir(const fs::path& p) {
        if (const char* v = std::getenv("XDG_RUNTIME_DIR")) previous_ = v;
        ::setenv("XDG_RUNTIME_DIR", p.c_str(), 1);
    }
    ~RuntimeDir() {
        if (previous_) {
            ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

  private:
    std::optional<std::string> previous_;
};

TEST(SceneDocument, InvalidUtf8GivesTheDecodingMessages) {
    struct Case {
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"a\xc3(", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"\xf0\x9f\x98(", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"}, // a surrogate
        {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},     // overlong
        {"ok\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"\xf0", "incomplete utf-8 byte sequence from index 0"},
    };
    for (const Case& c : cases) {
        auto loaded = SceneDocument::load(c.bytes, std::nullopt);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), c.message);
    }
    EXPECT_EQ(scene_document::utf8_error("h\xc3\xa9llo \xf0\x9f\x98\x80"), std::nullopt);
}

TEST(SceneDocument, LoadsStoresAndMerges) {
    std::string base = "# Scenes\n## main\n@object A\n@object M\n@object N\n@object B\n";
    auto doc = SceneDocument::load(base, std::nullopt);
    ASSERT_TRUE(doc.has_value()) << doc.error();
    ASSERT_EQ(doc->document.scenes.size(), 1u);
    EXPECT_EQ(doc->document.scenes[0].objects.size(), 4u);
    auto again = SceneDocument::load(doc->store(), std::nullopt);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->document, doc->document);

    std::string ours = "# Scenes\n## main\n@object A2\n@object M\n@object N\n@object B\n";
    std::string theirs = "# Scenes\n## main\n@object A\n@object M\n@object N\n@object B2\n";
    auto merged = SceneDocument::merge(base, ours, theirs, std::nullopt);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->document.scenes[0].objects[0].name, "A2");
    EXPECT_EQ(merged->document.scenes[0].objects[3].name, "B2");
    EXPECT_FALSE(SceneDocument::merge(base, ours, "# Scenes\n## main\n@object A3\n@object M\n@object N\n@object B\n",
                                      std::nullopt));
    // A clean merge whose text does not load is no merge either.
    EXPECT_FALSE(SceneDocument::merge(base, ours, "# Scenes\n## main\n@object A\n@object M\n@object N\n\xff\n",
                                      std::nullopt));
}

// Whether two values store the same text, told without printing both whole, is what printing both
// says.
TEST(SceneDocument, SameStoredIsWhatTheStoredTextsSay) {
    const std::string text =
        "# Meshes\n\n## Ramp\n\nv 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 0 1 2\n\n"
        "# Scenes\n\n## main\n@object A\n@mesh Ramp\n@object B\n@at 0 0 1\n@tag note x\n";
    auto base = SceneDocument::load(text, std::nullopt);
    ASSERT_TRUE(base) << base.error();
    auto objects = [](SceneDocument& d) -> game_mesh::Objects& {
        return d.document.scenes[0].objects;
    };
    struct Case {
        const char* what;
        std::function<void(SceneDocument&)> edit;
    };
    const std::vector<Case> cases{
        {"nothing", [](SceneDocument&) {}},
        {"a material", [&](SceneDocument& d) { objects(d).edit(0).material = "red"; }},
        {"0 to -0", [&](SceneDocument& d) { objects(d).edit(1).transform.translation[0] = -0.0f; }},
        {"a NaN", [&](SceneDocument& d) { objects(d).edit(1).transform.translation[1] = NAN; }},
        {"a flat shade's unused angle", [&](SceneDocument& d) { objects(d).edit(0).shade.angle = 30; }},
        // The last line of the document loses its trailing blanks.
        {"a blank ending the last line", [&](SceneDocument& d) { objects(d).edit(1).tags.edit(0).value = "x "; }},
        {"a blank ending a line before others",
         [&](SceneDocument& d) {
             objects(d).edit(0).tags.push_back({"note", "y "});
         }},
        {"two objects",
         [&](SceneDocument& d) {
             objects(d).edit(0).material = "red";
             objects(d).edit(1).material = "red";
         }},
        {"a mesh vertex", [](SceneDocument& d) { d.document.meshes.edit(0).data.cage.positions.edit(1)[0] = 2; }},
        {"a new object",
         [&](SceneDocument& d) {
             objects(d).push_back(game_mesh::Object{});
             objects(d).edit_back().name = "C";
         }},
        {"a second scene",
         [](SceneDocument& d) {
             d.document.scenes.push_back({"other", {}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneDocument edited = *base;
        c.edit(edited);
        const bool same = edited.store() == base->store();
        EXPECT_EQ(edited.same_stored(*base), same);
        EXPECT_EQ(base->same_stored(edited), same);
        // Committed through a document, the edit is one undo step exactly when the text changed,
        // and undo and redo give back each side's text.
        pellock::Document<SceneDocument> doc(*base);
        doc.value = edited;
        doc.pending_edit = true;
        doc.commit();
        EXPECT_EQ(doc.history.size(), same ? 1u : 2u);
        if (same) continue;
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(doc.value.store(), base->store());
        ASSERT_TRUE(doc.redo());
        EXPECT_EQ(doc.value.store(), edited.store());
    }
}

// A run of edits of different parts, undone to the start and redone to the end, passes through
// every text it made on the way.
TEST(SceneDocument, UndoAndRedoOfEditsInStepsGiveEveryTextBack) {
    auto base =
        SceneDocument::load("# Meshes\n\n## Ramp\n\nv 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 0 1 2\n\n"
                            "# Scenes\n\n## main\n@object A\n@object B\n@object C\n\n## side\n@object D\n",
                            std::nullopt);
    ASSERT_TRUE(base) << base.error();
    pellock::Document<SceneDocument> doc(*base);
    const std::vector<std::function<void(game_mesh::Document&)>> edits{
        [](game_mesh::Document& d) { d.scenes[0].objects.edit(1).transform.translation[0] = 3; },
        [](game_mesh::Document& d) { d.scenes[0].objects.erase(d.scenes[0].objects.begin()); },
        [](game_mesh::Document& d) {
            d.scenes[1].objects.emplace_back();
            d.scenes[1].objects.edit_back().name = "E";
        },
        [](game_mesh::Document& d) { d.meshes.edit(0).data.cage.positions.edit(2)[1] = 5; },
        [](game_mesh::Document& d) {
            d.scenes[0].objects.edit(0).material = "m";
            d.scenes[1].objects.edit(0).material = "m";
        },
        [](game_mesh::Document& d) { d.scenes[1].name = "renamed"; },
    };
    std::vector<std::string> texts{doc.value.store()};
    for (const auto& edit : edits) {
        edit(doc.value.document);
        doc.pending_edit = true;
        doc.commit();
        texts.push_back(doc.value.store());
    }
    ASSERT_EQ(doc.history.size(), texts.size());
    for (std::size_t i = texts.size() - 1; i-- > 0;) {
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(doc.value.store(), texts[i]) << i;
    }
    EXPECT_FALSE(doc.undo());
    EXPECT_FALSE(doc.is_modified());
    for (std::size_t i = 1; i < texts.size(); ++i) {
        ASSERT_TRUE(doc.redo());
        EXPECT_EQ(doc.value.store(), texts[i]) << i;
    }
}

// The saved bytes are the stored form of the snapshot that was saved, wherever the history stands:
// after edits, after undo to it and past it, after a save, and when a new edit drops the redo tail
// the saved snapshot was in; the disk checks compare with them.
TEST(SceneDocument, SavedBytesAreThoseOfTheSavedSnapshotThroughUndoRedoAndALostRedoTail) {
    testing::TempFolder folder;
    const fs::path file = folder.path() / "s.mesh";
    auto base = SceneDocument::load("# Scenes\n\n## main\n@object A\n@object B\n", std::nullopt);
    ASSERT_TRUE(base) << base.error();
    pellock::Document<SceneDocument> doc(std::move(*base));
    const std::string first = doc.value.store();
    auto move_a = [&](float x) {
        doc.value.document.scenes[0].objects.edit(0).transform.translation[0] = x;
        doc.pending_edit = true;
        doc.commit();
    };
    move_a(1);
    const std::string second = doc.value.store();
    EXPECT_TRUE(doc.is_modified());
    EXPECT_EQ(doc.saved_bytes(), first);
    ASSERT_TRUE(doc.save_as(file));
    EXPECT_EQ(doc.saved_bytes(), second);
    EXPECT_FALSE(doc.disk_differs());
    move_a(2);
    EXPECT_EQ(doc.saved_bytes(), second);
    ASSERT_TRUE(doc.undo());
    EXPECT_FALSE(doc.is_modified());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.value.store(), first);
    EXPECT_EQ(doc.saved_bytes(), second);
    // The saved snapshot lies in the redo tail this edit drops.
    move_a(3);
    EXPECT_TRUE(doc.is_modified());
    EXPECT_EQ(doc.saved_bytes(), second);
    EXPECT_FALSE(doc.disk_differs());
    { std::ofstream(file, std::ios::binary) << first; }
    EXPECT_TRUE(doc.disk_differs());
}

// A file that is not as the writer prints it (blank lines at its end, a stretch written otherwise)
// keeps its exact bytes for the disk checks and the merges, through edits, undo and redo, until a
// save writes the printed form.
TEST(SceneDocument, AFileNotAsPrintedKeepsItsExactBytes) {
    testing::TempFolder folder;
    const fs::path file = folder.path() / "s.mesh";
    const std::string printed = "# Scenes\n\n## main\n@object A\n@object B\n";
    for (const std::string& on_disk : std::vector<std::string>{printed + "\n\n", "# Scenes\n\n## main\n@object   A\n@object B\n",
                                       std::string("# Scenes\n\n\n## main\n@object A\n") + "\n@object B\n"}) {
        { std::ofstream(file, std::ios::binary) << on_disk; }
        auto loaded = SceneDocument::load(on_disk, file);
        ASSERT_TRUE(loaded) << loaded.error();
        pellock::Document<SceneDocument> doc(std::move(*loaded));
        doc.rest_on(on_disk);
        EXPECT_EQ(doc.saved_bytes(), on_disk);
        EXPECT_TRUE(doc.saved_bytes_are(on_disk));
        EXPECT_FALSE(doc.saved_bytes_are(printed));
        doc.path = file;
        EXPECT_FALSE(doc.disk_differs());
        auto move_a = [&](float x) {
            doc.value.document.scenes[0].objects.edit(0).transform.translation[0] = x;
            doc.pending_edit = true;
            doc.commit();
        };
        move_a(1);
        EXPECT_EQ(doc.saved_bytes(), on_disk);
        ASSERT_TRUE(doc.undo());
        EXPECT_FALSE(doc.is_modified());
        EXPECT_EQ(doc.saved_bytes(), on_disk);
        ASSERT_TRUE(doc.redo());
        ASSERT_TRUE(doc.undo());
        ASSERT_TRUE(doc.redo());
        ASSERT_TRUE(doc.undo());
        // New edits from the saved snapshot drop the redo tail but keep it.
        move_a(2);
        ASSERT_TRUE(doc.undo());
        move_a(3);
        EXPECT_EQ(doc.saved_bytes(), on_disk);
        EXPECT_FALSE(doc.disk_differs());
        { std::ofstream(file, std::ios::binary) << printed; }
        EXPECT_TRUE(doc.disk_differs());
        ASSERT_TRUE(doc.save());
        EXPECT_EQ(doc.saved_bytes(), read(file));
        EXPECT_FALSE(doc.disk_differs());
    }
}

// A save writes the file's own words where no edit went: numbers in the form the file has them, its
// blank lines; the edited line as the writer prints it. Unedited, the file is written as it was.
TEST(SceneDocument, ASaveKeepsTheFilesWordsWhereNoEditWent) {
    testing::TempFolder folder;
    const fs::path file = folder.path() / "s.mesh";
    const std::string on_disk =
        "# Scenes\n\n## main\n@object A\n@at 7.10543e-15 0 1\n\n@object B\n@at 2e-15 0 0\n@object C\n@at 1 2 3\n";
    { std::ofstream(file, std::ios::binary) << on_disk; }
    auto loaded = SceneDocument::load(on_disk, file);
    ASSERT_TRUE(loaded) << loaded.error();
    pellock::Document<SceneDocument> doc(std::move(*loaded));
    doc.rest_on(on_disk);
    doc.path = file;
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(read(file), on_disk);
    doc.value.document.scenes[0].objects.edit(2).transform.translation[0] = 5;
    doc.pending_edit = true;
    doc.commit();
    ASSERT_TRUE(doc.save());
    const std::string saved = read(file);
    // The edit's stretch as the writer prints it, a blank line after the object's name included.
    EXPECT_EQ(saved, "# Scenes\n\n## main\n@object A\n@at 7.10543e-15 0 1\n\n@object B\n@at 2e-15 0 0\n@object C\n\n@at 5 2 3\n");
    EXPECT_FALSE(doc.disk_differs());
    auto back = SceneDocument::load(saved, file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->store(), doc.value.store());
}

// The value, its history's snapshot and the steps hold one set of objects: after one object of many
// moved, every object is the very one in both, the others are still those of the value before, and
// undo puts back the object the edit replaced, not a copy of it.
TEST(SceneDocument, ValueAndHistoryShareTheObjectsAnEditLeft) {
    std::string text = "# Scenes\n\n## main\n";
    for (int i = 0; i < 50; ++i)
        text += "@object O" + std::to_string(i) + "\n";
    auto base = SceneDocument::load(text, std::nullopt);
    ASSERT_TRUE(base) << base.error();
    pellock::Document<SceneDocument> doc(std::move(*base));
    const std::string stored = doc.value.store();
    auto objects = [&]() -> const game_mesh::Objects& { return doc.value.document.scenes[0].objects; };
    const game_mesh::Objects before = objects();
    doc.change_at(scene_document::SceneHint{0, 20, 29});
    doc.value.document.scenes[0].objects.edit(20).transform.translation[0] = 3;
    doc.commit();
    const game_mesh::Objects& kept = doc.history.current().document.scenes[0].objects;
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_TRUE(objects().shares(i, kept, i)) << i;
        EXPECT_EQ(objects().shares(i, before, i), i != 20) << i;
    }
    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(objects().shares(20, before, 20));
    EXPECT_EQ(doc.value.store(), stored);
}

// Edits that say which objects they change make the undo steps of edits compared whole; a place
// given over an earlier change that gave none is not trusted.
TEST(SceneDocument, HintedEditsMakeTheStepsOfWholeComparisons) {
    std::string text = "# Scenes\n\n## main\n";
    for (int i = 0; i < 8; ++i)
        text += "@object O" + std::to_string(i) + "\n";
    text += "\n## side\n@object S\n";
    auto base = SceneDocument::load(text, std::nullopt);
    ASSERT_TRUE(base) << base.error();
    using Objects = game_mesh::Objects;
    using Hint = scene_document::SceneHint;
    struct Edit {
        Hint hint;
        std::function<void(Objects&)> change;
    };
    const std::vector<Edit> edits{
        {{0, 3, 4}, [](Objects& o) { o.edit(3).material = "m"; }},
        {{0, 0, 7}, [](Objects& o) { o.edit(0).transform.translation[2] = -0.0f; }},
        {{0, 8, 0},
         [](Objects& o) {
             o.emplace_back();
             o.edit_back().name = "N";
         }},
        {{0, 2, 6}, [](Objects& o) { o.erase(o.begin() + 2); }},
        {{0, 1, 6},
         [](Objects& o) {
             o.edit(1).tags.push_back({"note", "x"});
         }},
        // Changed and put back: no step.
        {{0, 4, 3},
         [](Objects& o) {
             o.edit(4).material = "m";
             o.edit(4).material.reset();
         }},
    };
    pellock::Document<SceneDocument> hinted(*base), whole(*base);
    for (const auto& e : edits) {
        hinted.change_at(e.hint);
        e.change(hinted.value.document.scenes[0].objects);
        hinted.commit();
        e.change(whole.value.document.scenes[0].objects);
        whole.pending_edit = true;
        whole.commit();
        ASSERT_EQ(hinted.history.size(), whole.history.size());
        EXPECT_EQ(hinted.value.store(), whole.value.store());
    }
    while (whole.undo()) {
        ASSERT_TRUE(hinted.undo());
        EXPECT_EQ(hinted.value.store(), whole.value.store());
    }
    EXPECT_FALSE(hinted.undo());

    auto& objects = hinted.value.document.scenes[0].objects;
    hinted.pending_edit = true;
    objects.edit(0).material = "first";
    hinted.change_at(Hint{0, 5, 2});
    objects.edit(5).material = "second";
    hinted.commit();
    ASSERT_TRUE(hinted.undo());
    EXPECT_EQ(hinted.value.store(), base->store());
    ASSERT_TRUE(hinted.redo());
    EXPECT_EQ(hinted.value.document.scenes[0].objects[0].material, "first");
    EXPECT_EQ(hinted.value.document.scenes[0].objects[5].material, "second");
}

TEST(SceneDocument, RandomAndMutatedInputLoadsOrSaysWhyAndWhatLoadsStoresStably) {
    std::mt19937 rng(11);
    std::string seed = "# Scenes\n## main\n@object A\n@parent B\n@object B\n";
    for (int i = 0; i < 2000; ++i) {
        std::string s = seed;
        int edits = 1 + int(rng() % 6);
        for (int k = 0; k < edits && !s.empty(); ++k) {
            std::size_t at = rng() % s.size();
            switch (rng() % 3) {
            case 0: s[at] = char(rng()); break;
            case 1: s.erase(at, 1 + rng() % 4); break;
            default: s = s.substr(0, at); break;
            }
        }
        auto doc = SceneDocument::load(s, std::nullopt);
        if (!doc) {
            EXPECT_FALSE(doc.error().empty()) << s;
            continue;
        }
        // What loads is stored as a text that loads again to the same text (names with double
        // quotes in them cannot be written back: the format has no escapes).
        if (s.find('"') != std::string::npos) continue;
        const std::string stored = doc->store();
        auto again = SceneDocument::load(stored, std::nullopt);
        ASSERT_TRUE(again) << again.error() << "\nstored:\n" << stored << "\nfrom:\n" << s;
        EXPECT_EQ(again->store(), stored) << "from:\n" << s;
    }
}

TEST(SceneGlue, ImportsOfTheDocumentItselfReadItsUnsavedText) {
    testing::TempFolder tmp;
    std::ofstream(tmp.path() / "scene.mesh") << "on disk";
    auto own = document::read_import(tmp.path() / "." / "scene.mesh", tmp.path() / "scene.mesh", "in memory", {});
    EXPECT_EQ(own, "in memory");
    auto other = document::read_import(tmp.path() / "scene.mesh", tmp.path() / "other.mesh", "in memory", {});
    EXPECT_EQ(other, "on disk");
}

TEST(SceneGlue, ConversionFailureWritesAFreshPrivateFile) {
    testing::TempFolder tmp;
    RuntimeDir runtime(tmp.path());
    auto folder = document::conversion_folder();
    ASSERT_TRUE(folder.has_value());
    // A link planted where a predictable name would go, and a file of the plain name.
    fs::create_symlink(tmp.path() / "victim", *folder / "Level.mesh");
    std::ofstream(*folder / "Level-000000.mesh") << "keep";
    std::string message = document::conversion_failure("/proj/Level.unity", "line 3: bad", "converted text");
    std::string prefix = "Level.unity converted to a scene that does not load: line 3: bad — the converted text is in ";
    ASSERT_EQ(message.substr(0, prefix.size()), prefix);
    fs::path written = message.substr(prefix.size());
    EXPECT_EQ(written.parent_path(), *folder);
    EXPECT_TRUE(written.filename().string().starts_with("Level-"));
    EXPECT_EQ(written.extension(), ".mesh");
    EXPECT_EQ(read(written), "converted text");
    struct stat st {};
    ASSERT_EQ(::lstat(written.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(tmp.path() / "victim"));
    EXPECT_EQ(read(*folder / "Level-000000.mesh"), "keep");

    // A second failure never overwrites the first.
    std::string second = document::conversion_failure("/proj/Level.unity", "e", "other text");
    EXPECT_NE(second.substr(second.rfind(' ') + 1), written.string());
    EXPECT_EQ(read(written), "converted text");
}

TEST(SceneGlue, ConversionFailureRefusesAFolderThatIsNotOurs) {
    testing::TempFolder tmp;
    RuntimeDir runtime(tmp.path());
    fs::create_directory(tmp.path() / "elsewhere");
    fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "quorlin-converted-scenes");
    std::string message = document::conversion_failure("Door.prefab", "bad", "text");
    EXPECT_EQ(message, "Door.prefab converted to a scene that does not load: bad");
    EXPECT_TRUE(fs::is_empty(tmp.path() / "elsewhere"));
}

TEST(SceneGlue, DroppedFilesTakeTheFirstSceneFile) {
    std::vector<fs::path> dropped{"/a/notes.txt", "/a/Level.MESH", "/a/door.prefab", "/a/x.mesh"};
    EXPECT_EQ(document::openable_drop(dropped), fs::path("/a/door.prefab"));
    EXPECT_EQ(document::openable_drop(std::vector<fs::path>{"/a/b.unity.txt"}), std::nullopt);
}

} // namespace
} // namespace scene_editor

namespace scene_editor {
namespace {

// An open of the file's own text holds it once; another pane's text is what the scene is read from.
TEST(OpenScene, HoldsTheFilesTextOnceAndReadsAnotherPanesText) {
    testing::TempFolder tmp;
    const fs::path file = tmp.path() / "meadow.mesh";
    fs::copy_file(fs::path(QUORLIN_SOURCE_DIR) / "examples/tiny_game/assets/meadow.mesh", file);
    const std::string bytes = read(file);
    const settings::Settings settings;

    auto own = open_scene(file, std::nullopt, std::nullopt, settings, {});
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(own->bytes, bytes);
    EXPECT_FALSE(own->shown);
    EXPECT_EQ(own->document.value.store(), bytes);

    auto first = game_mesh::Document::parse(bytes);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->scenes.empty());
    ASSERT_GE(first->scenes[0].objects.size(), 1u);
    auto renamed = *first;
    renamed.scenes[0].objects.edit(0).name = "Renamed";
    const std::string other = renamed.to_text();
    auto theirs = open_scene(file, bytes, other, settings, {});
    ASSERT_TRUE(theirs) << theirs.error();
    EXPECT_EQ(theirs->bytes, bytes);
    ASSERT_TRUE(theirs->shown);
    EXPECT_EQ(*theirs->shown, other);
    ASSERT_FALSE(theirs->loaded.names().empty());
    EXPECT_EQ(theirs->loaded.names()[0], "Renamed");
}

// However the file is written, the open arrives already compared with it, so the frame that takes
// a worker's open prints nothing: the saved bytes are the file's.
TEST(OpenScene, ArrivesComparedWithTheFileHoweverItIsWritten) {
    testing::TempFolder tmp;
    const std::string printed = read(fs::path(QUORLIN_SOURCE_DIR) / "examples/tiny_game/assets/meadow.mesh");
    std::string crlf;
    for (char c : printed) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& bytes : {printed, crlf, printed + "\n\n", std::string("# Scenes\n\n## main\n@object A\n@at 7.10543e-15 0 0\n")}) {
        const fs::path file = tmp.path() / "meadow.mesh";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        auto opened = open_scene(file, std::nullopt, std::nullopt, settings::Settings{}, {});
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_TRUE(opened->document.saved_bytes_are(bytes)) << bytes.substr(0, 60);
    }
}

} // namespace
} // namespace scene_editor
