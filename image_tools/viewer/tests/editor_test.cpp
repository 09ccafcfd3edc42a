// The Viewer's listing, navigation, pending transforms and toolbar arithmetic.
#include "image_tools/viewer/editor.h"
#include "image_tools/viewer/paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using viewer::editor::Editor;
using viewer::editor::Transform;

// Runs the Editor's file handling, transforms and view arithmetic, partly on real files and partly
// on paths that exist only in memory. The fixture gives each test its own temporary folder and
// deletes it afterwards, so tests share no files. Listing tests fill it with one-byte files,
// because siblings goes by name; tests that save need the real PNG from write_two_pixels, and
// width_of reads the result back. Pending transforms live in the Editor until a save, and after a
// rename on disk the test has to call relocated so they follow the file. The pixel budget test at
// the end needs no folder.
class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the trailing XXXXXX, so this has to be a mutable
        // string, and it names the real folder only after the call.
        std::string pattern = (fs::temp_directory_path() / "viewer_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // Gives the owner's rights back first: one test strips every permission from the folder,
        // and remove_all has to read it to empty it.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    // The temporary stream closes at the end of the statement, so the file is on disk when this
    // returns.
    void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
    // Drops the folder part, which differs on every run.
    std::vector<std::string> names(const std::vector<std::string>& list) const {
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(fs::path(p).filename().string());
        return out;
    }
    fs::path dir;
};

TEST_F(ViewerTest, image_file_test) {
    struct Case {
        const char* path;
        bool want;
    };
    // Only the last extension counts, in any case: "a.jpg.bak" is a .bak. ".png" is a dot file
    // without an extension, "a." has nothing after its dot, and a byte outside ASCII gives a plain
    // no.
    for (const Case& c : {Case{"PHOTO.JPG", true}, Case{"a.webp", true}, Case{"a.Svg", true}, Case{"a.qoi", true},
                          Case{"a.jpg.bak", false}, Case{"README", false}, Case{".png", false}, Case{"a.", false},
                          Case{"a.\xff", false}}) {
        EXPECT_EQ(viewer::paths::is_image_file(c.path), c.want) << c.path;
    }
}

TEST_F(ViewerTest, listing_sorts_by_bytes_filters_and_lists_a_file_once) {
    for (const char* n : {"a.png", "B.png", "img10.png", "img2.png", "notes.txt", "c.GIF"}) touch(n);
    // A folder with an image's name must stay out of the list.
    fs::create_directory(dir / "sub.png");
    // Each link makes a second name for one file, and the name first in byte order stays: img2.png
    // before z_link.png, but A_link.png before a.png, even though a.png is the file asked about.
    fs::create_symlink(dir / "img2.png", dir / "z_link.png");
    fs::create_symlink(dir / "a.png", dir / "A_link.png");
    const auto list = viewer::paths::siblings(dir / "a.png");
    // Byte order puts capitals before small letters, and img10 before img2 because '1' is less
    // than '2'.
    EXPECT_EQ(names(list), (std::vector<std::string>{"A_link.png", "B.png", "c.GIF", "img10.png", "img2.png"}));
    EXPECT_EQ(list[1], (dir / "B.png").string()); // the path as found, not canonical
}

TEST_F(ViewerTest, an_unreadable_folder_lists_nothing) {
    touch("a.png");
    fs::permissions(dir, fs::perms::none);
    // Root reads the folder whatever its mode, so the test asks the system whether the change took
    // effect instead of assuming it.
    if (::access(dir.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that read any folder";
    EXPECT_TRUE(viewer::paths::siblings(dir / "a.png").empty());
}

TEST_F(ViewerTest, opening_selects_the_file_or_lists_it_alone) {
    for (const char* n : {"a.png", "b.png", "c.png"}) touch(n);
    Editor e;
    // Set away from 1 so that the reset done by open shows.
    e.zoom = 3;
    e.open(dir / "b.png");
    EXPECT_EQ(names(e.paths), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(e.index, 1u);
    EXPECT_EQ(e.zoom, 1.0f);
    e.open(dir / "." / "c.png"); // another spelling of the same file
    EXPECT_EQ(e.index, 2u);
    touch("notes.txt");
    // Not an image, so it is missing from its own folder's listing; open then lists it alone
    // instead of selecting a neighbour.
    e.open(dir / "notes.txt");
    EXPECT_EQ(e.paths, std::vector<std::string>{(dir / "notes.txt").string()});
    EXPECT_EQ(e.index, 0u);
}

TEST_F(ViewerTest, save_as_without_a_picked_target_asks_the_workspace) {
    Editor e;
    // Without a file the request is dropped. With one, and no target picked, the flag is raised
    // for the workspace to act on.
    e.save_current_as();
    EXPECT_FALSE(e.save_as_requested) << "nothing to save";
    touch("a.png");
    e.open(dir / "a.png");
    e.save_current_as();
    EXPECT_TRUE(e.save_as_requested) << "the button never does nothing";
}

TEST_F(ViewerTest, navigation_wraps_and_reloads_only_on_change) {
    struct Case {
        std::size_t n, index;
        void (Editor::*command)();
        std::size_t want;
    };
    // Steps wrap both ways: of three files, previous from 0 gives 2 and next from 2 gives 0. With
    // no files the index stays 0, where a modulo by the count would divide by zero.
    const Case cases[] = {
        {3, 0, &Editor::previous, 2}, {3, 2, &Editor::next, 0}, {3, 1, &Editor::next, 2},
        {3, 1, &Editor::first, 0},    {3, 1, &Editor::last, 2}, {0, 0, &Editor::next, 0},
        {0, 0, &Editor::last, 0},     {0, 0, &Editor::previous, 0},
    };
    for (const Case& c : cases) {
        Editor e(std::vector<std::string>(c.n, "x.png"));
        e.index = c.index;
        (e.*c.command)();
        EXPECT_EQ(e.index, c.want) << c.n << " " << c.index;
    }
    // With a single file, next lands on the same index, so a loaded picture keeps its zoom and is
    // not read again.
    Editor one({"only.png"});
    one.loaded = true;
    one.needs_reload = false;
    one.zoom = 2;
    one.next();
    EXPECT_FALSE(one.needs_reload);
    EXPECT_EQ(one.zoom, 2.0f);
    // The same step does ask for a reload when the picture is not loaded, which gives it another
    // try.
    one.loaded = false;
    one.next();
    EXPECT_TRUE(one.needs_reload);
}

TEST_F(ViewerTest, pending_transforms_are_kept_per_file_and_removed_when_unchanged) {
    Editor e({"a.png", "b.png"});
    EXPECT_FALSE(e.is_modified());
    e.rotate();
    EXPECT_EQ(e.current_transform(), (Transform{false, 1}));
    e.mirror();
    Editor other({"a.png", "b.png"});
    other.mirror();
    other.rotate();
    // Both end as {true, 1}: a transform holds a mirror flag and a turn count, not a list of
    // commands.
    EXPECT_EQ(e.transforms, other.transforms); // the order of the commands is not kept
    e.next();
    EXPECT_FALSE(e.is_modified());
    e.previous();
    EXPECT_TRUE(e.is_modified());
    // The second mirror clears the flag and three more turns bring the count from 1 to 4, which is
    // 0 again. The entry must then be erased, not kept as an identity, or the file would still
    // count as unsaved.
    e.mirror();
    for (int i = 0; i < 3; ++i) e.rotate();
    EXPECT_FALSE(e.is_modified());
    EXPECT_TRUE(e.transforms.empty());
    // Without a current file the commands must not create an entry.
    Editor none;
    none.rotate();
    none.mirror();
    EXPECT_TRUE(none.transforms.empty());
    EXPECT_FALSE(none.is_modified());
}

// A 2 x 1 picture, left pixel red, right pixel blue.
void write_two_pixels(const fs::path& path) {
    // Wider than it is high, so a quarter turn shows in the width alone: 2 x 1 becomes 1 x 2.
    const images::Decoded picture{2, 1, images::PixelType::Rgba8, {255, 0, 0, 255, 0, 0, 255, 255}};
    auto bytes = images::encode(images::Codec::Png, picture);
    ASSERT_TRUE(bytes);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}

// Gives 0 for a file that is missing or does not decode, so a check for width 1 also proves that
// the save wrote a readable image.
std::uint32_t width_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    auto decoded = images::decode(data, {});
    return decoded ? decoded->width : 0;
}

// Turns of a file that is not the current one are unsaved work too: named, saved each to its own
// file; a rename or a folder move in Files carries them along; a trashed file's turn stays, over
// the image as it was, and is saved only where the user says.
TEST_F(ViewerTest, every_pending_turn_is_unsaved_and_follows_its_file) {
    fs::create_directory(dir / "art");
    write_two_pixels(dir / "art" / "a.png");
    write_two_pixels(dir / "art" / "b.png");
    Editor e;
    e.open(dir / "art" / "a.png");
    e.rotate();
    e.next();
    EXPECT_FALSE(e.is_modified()); // the toolbar's: the current file
    EXPECT_TRUE(e.any_pending());
    ASSERT_EQ(e.unsaved().size(), 1u);
    EXPECT_EQ(e.unsaved()[0].name, "a.png");

    // The disk changes first and the editor is told after. The folder's move names neither image,
    // so the paths below it must be rewritten by their prefix.
    fs::rename(dir / "art", dir / "pictures");
    e.relocated({dir / "art", dir / "pictures"});
    fs::rename(dir / "pictures" / "a.png", dir / "pictures" / "first.png");
    e.relocated({dir / "pictures" / "a.png", dir / "pictures" / "first.png"});
    ASSERT_EQ(e.unsaved().size(), 1u);
    EXPECT_EQ(e.unsaved()[0].name, "first.png");
    // The current file followed the folder's move as well, not only the one with a pending turn.
    EXPECT_EQ(fs::path(*e.current_path()), dir / "pictures" / "b.png");
    const auto saved = e.save_unsaved();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].second);
    EXPECT_EQ(width_of(dir / "pictures" / "first.png"), 1u); // turned a quarter
    EXPECT_FALSE(fs::exists(dir / "art"));
    EXPECT_FALSE(e.any_pending());

    e.rotate();
    fs::remove(dir / "pictures" / "b.png");
    // No new place means the file was removed, not moved.
    e.relocated({dir / "pictures" / "b.png", std::nullopt});
    ASSERT_TRUE(e.status);
    EXPECT_NE(e.status->text.find("b.png was removed"), std::string::npos);
    EXPECT_TRUE(e.any_pending());
    EXPECT_TRUE(e.is_modified());
    ASSERT_EQ(e.unsaved().size(), 1u);
    EXPECT_EQ(e.unsaved()[0].name, "b.png");
    // The name stays for the user to see, but there is no path, so save_unsaved passes over it
    // instead of recreating the file.
    EXPECT_FALSE(e.unsaved()[0].path);
    EXPECT_FALSE(e.save_path());
    EXPECT_TRUE(e.save_unsaved().empty());
    e.save_current(); // asks where; the provider picks nothing
    EXPECT_FALSE(fs::exists(dir / "pictures" / "b.png")) << "a plain save brought the file back";
    // The source is gone from disk, so the pixels come from what the editor still holds. Naming a
    // target is what settles the pending turn.
    ASSERT_TRUE(e.save(dir / "kept.png"));
    EXPECT_EQ(width_of(dir / "kept.png"), 1u);
    EXPECT_FALSE(e.any_pending());
}

TEST_F(ViewerTest, actual_size_and_zoom_percentage) {
    struct Case {
        std::array<float, 2> view, image;
        float zoom;
        std::uint32_t percent;
        float actual_zoom;
    };
    // The fit scale is the smaller of the two side ratios. For 1600 x 600 in 800 x 600 that is
    // min(0.5, 1) = 0.5, so zoom 1 shows 50 percent and actual size needs zoom 1 / 0.5 = 2.
    const Case cases[] = {
        {{800, 600}, {400, 300}, 1.0f, 200, 0.5f},   // fitted at twice its size
        {{800, 600}, {1600, 600}, 1.0f, 50, 2.0f},   // wide: fitted by width
        {{800, 600}, {300, 600}, 2.0f, 200, 1.0f},   // tall: fitted by height
        {{800, 600}, {400, 300}, -1.0f, 0, 0.5f},    // negative gives 0
    };
    for (const Case& c : cases) {
        Editor e({"a.png"});
        e.view_size = c.view;
        e.image_size = c.image;
        e.zoom = c.zoom;
        // Off centre, so that the reset by actual_size shows.
        e.pan = {5, 5};
        EXPECT_EQ(e.zoom_percent(), c.percent) << c.image[0];
        e.actual_size();
        EXPECT_FLOAT_EQ(e.zoom, c.actual_zoom) << c.image[0];
        EXPECT_EQ(e.pan, (std::array<float, 2>{0, 0}));
        EXPECT_EQ(e.zoom_percent(), 100u);
    }
    // Without an image there is no scale to work from: the percentage reads 100 and actual_size
    // leaves the zoom alone, while fit still sets it to 1.
    Editor empty;
    EXPECT_EQ(empty.zoom_percent(), 100u);
    empty.zoom = 3;
    empty.actual_size();
    EXPECT_EQ(empty.zoom, 3.0f);
    empty.fit();
    EXPECT_EQ(empty.zoom, 1.0f);
}

TEST_F(ViewerTest, transforms_mirror_first_then_turn_as_the_view_shows) {
    // 3 x 2 of one-byte pixels: (1 2 3) (4 5 6).
    const viewer::editor::Pixels src{3, 2, 1, {1, 2, 3, 4, 5, 6}};
    struct Case {
        Transform t;
        std::uint32_t width;
        std::vector<std::uint8_t> want;
    };
    // One clockwise turn makes the left column, read upwards, the top row: (1 2 3) (4 5 6) becomes
    // (4 1) (5 2) (6 3), and the width falls from 3 to 2.
    const Case cases[] = {
        {{false, 0}, 3, {1, 2, 3, 4, 5, 6}},
        {{false, 1}, 2, {4, 1, 5, 2, 6, 3}},
        {{false, 2}, 3, {6, 5, 4, 3, 2, 1}},
        {{false, 3}, 2, {3, 6, 2, 5, 1, 4}},
        {{true, 0}, 3, {3, 2, 1, 6, 5, 4}},
        // Mirrored, then one turn: (3 2 1) (6 5 4) turned clockwise. Turning first and mirroring
        // after would give (1 4) (2 5) (3 6), half a turn from what the view shows.
        {{true, 1}, 2, {6, 3, 5, 2, 4, 1}},
        {{true, 3}, 2, {1, 4, 2, 5, 3, 6}},
    };
    for (const Case& c : cases) {
        const auto out = viewer::editor::transformed(src, c.t);
        EXPECT_EQ(out.width, c.width) << int(c.t.quarter_turns) << c.t.mirrored;
        EXPECT_EQ(out.bytes, c.want) << int(c.t.quarter_turns) << c.t.mirrored;
    }
    // Wider pixels move whole.
    const viewer::editor::Pixels wide{2, 1, 2, {1, 2, 3, 4}};
    // The two-byte pixels (1 2) (3 4) swap places; mirroring byte by byte would give 4 3 2 1.
    EXPECT_EQ(viewer::editor::transformed(wide, {true, 0}).bytes, (std::vector<std::uint8_t>{3, 4, 1, 2}));
}

TEST_F(ViewerTest, status_counts_down_and_goes) {
    Editor e;
    e.set_status("Saved", 2.0f);
    e.tick(1.5f);
    ASSERT_TRUE(e.status.has_value());
    // 1.5 and 0.5 add up to exactly 2 in binary floating point, so this pins that the status goes
    // when its time reaches zero, not one tick later.
    e.tick(0.5f);
    EXPECT_FALSE(e.status.has_value());
}

} // namespace

namespace {

// The Viewer's pixel budget grows with the machine: a 12000 x 9000 scan (108 million pixels) is
// shown on a machine of 8 GiB, and a small machine keeps every tool's own budget.
TEST(ViewerLimits, the_pixel_budget_follows_the_machines_memory) {
    constexpr std::uint64_t gib = std::uint64_t{1} << 30;
    // A memory size of 0 falls back to the shared budget instead of allowing no pixels.
    EXPECT_EQ(viewer::editor::pixel_budget(0), images::budget_pixels);
    EXPECT_EQ(viewer::editor::pixel_budget(2 * gib), images::budget_pixels);
    EXPECT_GE(viewer::editor::pixel_budget(8 * gib), std::uint64_t{12000} * 9000);
    EXPECT_GT(viewer::editor::physical_memory(), 0u);
    // A new Editor takes its limit from the machine it runs on, without any call to set it.
    viewer::editor::Editor editor;
    EXPECT_EQ(editor.limits.max_pixels, viewer::editor::pixel_budget(viewer::editor::physical_memory()));
}

} // namespace
