// Every text format's document, held as the tools hold it, keeps a CRLF file's line ending: the
// example project with every text file in CRLF, each asset opened, edited once and saved, is
// written back byte for byte but for the edit, and no save takes its own file for an outside
// change.

#include "base/files.h"
#include "characters/character_tool/recipe.h"
#include "characters/sprite_layers/editor.h"
#include "dialog/dialog_editor/document.h"
#include "documents/line_ending.h"
#include "documents/session.h"
#include "documents/store.h"
#include "particles/effect.h"
#include "scene/scene_editor/scene_document.h"
#include "shapes/draw_tool/drawing.h"
#include "shapes/shape_tool/document.h"
#include "song_editor/format.h"
#include "story_graph/braidline_editor_core/graph.h"
#include "text_tools/gui/plain_text.h"
#include "text_tools/header/document.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace line_endings_test {
namespace {

namespace fs = std::filesystem;

const fs::path assets = fs::path(QUORLIN_EXAMPLE_PROJECT) / "assets";

std::string read(const fs::path& path) { return base::read_file(path).value_or("<unreadable>"); }

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string crlf(std::string text) { return pellock::with_line_ending(std::move(text), pellock::LineEnding::Crlf); }
// A stored form in CRLF, whether it holds the file's line ends or prints LF.
std::string as_crlf(std::string text) { return pellock::with_bare_lines_ended(std::move(text), pellock::LineEnding::Crlf); }

// The example's assets, every text file in CRLF, in a folder of their own; backups go beside.
struct CrlfAssets {
    fs::path root;
    CrlfAssets() {
        std::string name = (fs::temp_directory_path() / "line-endings-XXXXXX").string();
        if (!::mkdtemp(name.data())) std::abort();
        root = name;
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        fs::copy(assets, root / "assets", fs::copy_options::recursive);
        for (const auto& entry : fs::recursive_directory_iterator(root / "assets")) {
            if (!entry.is_regular_file() || entry.path().extension() == ".png") continue;
            write(entry.path(), crlf(read(entry.path())));
        }
    }
    ~CrlfAssets() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Opens `relative`, written in CRLF in the format's own written form, through a store, edits its
// text from `from` to `to` (as the value that text reads as), saves, and checks the file.
template <class T> void keeps_crlf(const std::string& relative, const std::string& from, const std::string& to) {
    SCOPED_TRACE(relative);
    CrlfAssets folder;
    const fs::path file = folder.root / "assets" / relative;
    // The asset as the format writes it, in CRLF.
    auto example = T::load(read(assets / relative), assets / relative);
    ASSERT_TRUE(example);
    const std::string printed = example->store();
    write(file, crlf(printed));
    ASSERT_NE(printed.find(from), std::string::npos) << "the example no longer holds " << from;
    std::string edited = printed;
    edited.replace(edited.find(from), from.size(), to);

    pellock::store::DocumentStore store;
    auto opened = pellock::session::Session<T>::open(store, file, read(file));
    ASSERT_TRUE(opened);
    auto& session = *opened;
    EXPECT_EQ(session.poll(), pellock::session::Polled::Nothing);
    auto value = T::load(edited, file);
    ASSERT_TRUE(value);
    session.edit([&](T& v) { v = std::move(*value); });
    auto saved = session.save();
    ASSERT_TRUE(saved) << "Could not save: " << saved.error().text();
    EXPECT_EQ(session.question(), std::nullopt);
    EXPECT_FALSE(session.is_modified());
    EXPECT_EQ(read(file), crlf(edited));
    // Companion files the save wrote beside it are in the same line ending, and the saved files
    // read back as the value saved (a format that keeps the bytes it read holds them in CRLF).
    const auto extras = pellock::extra_files(session.value(), file);
    for (const auto& extra : extras) {
        EXPECT_NE(pellock::line_ending_of(read(extra.path)), pellock::LineEnding::Lf) << extra.path;
    }
    auto reread = T::load(read(file), file);
    ASSERT_TRUE(reread);
    EXPECT_EQ(as_crlf(reread->store()), as_crlf(session.value().store()));
    const auto reread_extras = pellock::extra_files(*reread, file);
    ASSERT_EQ(reread_extras.size(), extras.size());
    for (std::size_t i = 0; i < extras.size(); ++i) EXPECT_EQ(as_crlf(reread_extras[i].bytes), as_crlf(extras[i].bytes));
}

TEST(LineEndings, every_text_format_saves_a_crlf_file_in_crlf_with_only_the_edit_changed) {
    keeps_crlf<melvarn::format::Track>("theme.track", "@tempo 120", "@tempo 96");
    keeps_crlf<scene_editor::scene_document::SceneDocument>("meadow.mesh", "@title Meadow", "@title Field");
    keeps_crlf<character_editor::recipe::Recipe>("characters/hero.mesh", "skin #e0b090", "skin #e0b091");
    keeps_crlf<mirrel_editor::Definition>("characters/knight.mirrel", "hat: Hat", "hat: Cap");
    keeps_crlf<dialog_editor::document::Document>("story/intro.pk", "still warm", "still hot");
    keeps_crlf<braidline_editor_core::graph::Graph>("story/evening.brdx", "# Intro", "# Opening");
    keeps_crlf<shape_editor::document::ShapesDocument>("art/emblem.shapes", "fill 2080FF", "fill 2080FE");
    keeps_crlf<vector_draw::stroke::Drawing>("art/sketch.shapes", "passes 2", "passes 3");
    keeps_crlf<simple_particles::effect::ParticleEffect>("art/sparks.particle", "rate 40", "rate 41");
    keeps_crlf<header_editor::document::Document>("characters/hero.look", "size 4", "size 5");
    keeps_crlf<praxel::document::PlainText>("notes.txt", "meadow", "forest");
}


// The line ends a file may mix, each a change of the format's own LF text: every one reads and,
// after an edit on another line, saves byte for byte as it was but for the edit.
struct Variant {
    const char* name;
    std::string (*make)(std::string lf);
};

// The line end after line `k` (from 0) of `text` replaced by `end`.
std::string end_line(std::string text, std::size_t k, std::string_view end) {
    std::size_t at = 0;
    for (std::size_t i = 0; i <= k; ++i) {
        at = text.find('\n', i == 0 ? 0 : at + 1);
        if (at == std::string::npos) return text;
    }
    const bool cr = at > 0 && text[at - 1] == '\r';
    text.replace(cr ? at - 1 : at, cr ? 2 : 1, end);
    return text;
}

std::string without_final_end(std::string text) {
    if (text.ends_with('\n')) text.pop_back();
    if (text.ends_with('\r')) text.pop_back();
    return text;
}

const Variant variants[] = {
    {"crlf", [](std::string t) { return crlf(std::move(t)); }},
    {"crlf, no line end at the end", [](std::string t) { return without_final_end(crlf(std::move(t))); }},
    {"crlf, a line ending in cr cr lf", [](std::string t) { return end_line(crlf(std::move(t)), 0, "\r\r\n"); }},
    {"crlf, the last line ending in cr cr lf",
     [](std::string t) { return without_final_end(crlf(std::move(t))) + "\r\r\n"; }},
    {"crlf, ending in a lone cr", [](std::string t) { return without_final_end(crlf(std::move(t))) + "\r"; }},
    {"crlf with empty lines", [](std::string t) { return end_line(crlf(std::move(t)), 0, "\r\n\r\n\r\n"); }},
    {"crlf with a line of a lone cr", [](std::string t) { return end_line(crlf(std::move(t)), 0, "\r\n\r\r\n"); }},
    {"lf with one crlf line", [](std::string t) { return end_line(std::move(t), 0, "\r\n"); }},
    {"crlf with one lf line", [](std::string t) { return end_line(crlf(std::move(t)), 0, "\n"); }},
    {"lf, a line ending in cr lf lf", [](std::string t) { return end_line(std::move(t), 0, "\r\n\n"); }},
};

// How a format writes the lines it read: byte for byte, or as its own print (blank lines and
// trailing white space, a line's final "\r" included, are not its content).
enum class Kept { Bytes, Print };

// `relative` in each variant, opened through a store, edited from `from` to `to` and saved: the
// file reads back as the edited value, in the variant's line ending, and a format that keeps its
// lines holds the variant of the edited text byte for byte.
template <class T>
void keeps_every_ending(const std::string& relative, const std::string& from, const std::string& to, Kept kept) {
    auto example = T::load(read(assets / relative), assets / relative);
    ASSERT_TRUE(example);
    const std::string printed = example->store();
    ASSERT_NE(printed.find(from), std::string::npos) << "the example no longer holds " << from;
    std::string edited = printed;
    edited.replace(edited.find(from), from.size(), to);
    for (const Variant& variant : variants) {
        SCOPED_TRACE(relative + ", " + variant.name);
        CrlfAssets folder;
        const fs::path file = folder.root / "assets" / relative;
        write(file, variant.make(printed));
        pellock::store::DocumentStore store;
        auto opened = pellock::session::Session<T>::open(store, file, read(file));
        ASSERT_TRUE(opened);
        auto& session = *opened;
        const std::string wanted = variant.make(edited);
        auto value = T::load(wanted, file);
        ASSERT_TRUE(value);
        session.edit([&](T& v) { v = std::move(*value); });
        auto saved = session.save();
        ASSERT_TRUE(saved) << "Could not save: " << saved.error().text();
        const std::string bytes = read(file);
        if (kept == Kept::Bytes) {
            EXPECT_EQ(bytes, wanted);
        }
        EXPECT_EQ(pellock::line_ending_of(bytes).value_or(pellock::LineEnding::Lf),
                  pellock::line_ending_of(wanted).value_or(pellock::LineEnding::Lf));
        auto reread = T::load(bytes, file);
        ASSERT_TRUE(reread);
        EXPECT_EQ(reread->store(), session.value().store());
    }
}

TEST(LineEndings, every_text_format_keeps_every_mix_of_line_ends) {
    keeps_every_ending<melvarn::format::Track>("theme.track", "@tempo 120", "@tempo 96", Kept::Print);
    keeps_every_ending<scene_editor::scene_document::SceneDocument>("meadow.mesh", "@title Meadow", "@title Field",
                                                                    Kept::Print);
    keeps_every_ending<character_editor::recipe::Recipe>("characters/hero.mesh", "skin #e0b090", "skin #e0b091",
                                                         Kept::Print);
    keeps_every_ending<mirrel_editor::Definition>("characters/knight.mirrel", "hat: Hat", "hat: Cap", Kept::Print);
    keeps_every_ending<dialog_editor::document::Document>("story/intro.pk", "still warm", "still hot", Kept::Bytes);
    keeps_every_ending<braidline_editor_core::graph::Graph>("story/evening.brdx", "# Intro", "# Opening", Kept::Print);
    keeps_every_ending<shape_editor::document::ShapesDocument>("art/emblem.shapes", "fill 2080FF", "fill 2080FE",
                                                               Kept::Print);
    keeps_every_ending<vector_draw::stroke::Drawing>("art/sketch.shapes", "passes 2", "passes 3", Kept::Print);
    keeps_every_ending<simple_particles::effect::ParticleEffect>("art/sparks.particle", "rate 40", "rate 41",
                                                                 Kept::Print);
    keeps_every_ending<header_editor::document::Document>("characters/hero.look", "size 4", "size 5", Kept::Print);
    keeps_every_ending<praxel::document::PlainText>("notes.txt", "meadow", "forest", Kept::Bytes);
}

} // namespace
} // namespace line_endings_test
