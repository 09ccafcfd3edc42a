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
    EXPECT_EQ(crlf(reread->store()), crlf(session.value().store()));
    const auto reread_extras = pellock::extra_files(*reread, file);
    ASSERT_EQ(reread_extras.size(), extras.size());
    for (std::size_t i = 0; i < extras.size(); ++i) EXPECT_EQ(crlf(reread_extras[i].bytes), crlf(extras[i].bytes));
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

} // namespace
} // namespace line_endings_test
