// Saving with transforms and its failures, the shown box, animation, the modification check,
// pointer navigation, decoding frames and SVG conversion into canvas elements.
#include "image_tools/viewer/content.h"
#include "image_tools/viewer/editor.h"

#include "documents/store.h"
#include "documents/tests/fixture.h"
#include "platform/images/codecs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using images::Decoded;
using images::PixelType;
using viewer::editor::Editor;
using viewer::editor::Transform;

// Gives each test a new directory of its own, so the tests can reuse names such as a.png without
// seeing one another's files.
class SaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
        // writable string and is read back into dir afterwards.
        std::string pattern = (fs::temp_directory_path() / "viewer_save_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The owner's rights are put back first, since remove_all cannot empty a folder that its
        // owner may not write to.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    // Decodes what is on disk, so the tests compare pixels and not encoded bytes. A failed decode
    // is recorded as a test failure and yields an empty picture, which keeps the caller from
    // reading an optional without a value.
    Decoded read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto d = images::decode(bytes);
        EXPECT_TRUE(d.has_value()) << path;
        return d ? *d : Decoded{};
    }
    fs::path dir;
};

// A 3 × 2 grey picture, values 1..6 row by row.
Decoded grey_3x2() { return Decoded{3, 2, PixelType::Gray8, {1, 2, 3, 4, 5, 6}}; }

// Mirroring and turning do not commute, so this fixes the order in which a save applies them: the
// mirror first, then the turn.
TEST_F(SaveTest, mirrored_and_turned_save_equals_what_the_view_shows) {
    const fs::path file = dir / "a.png";
    write(file, *images::encode(images::Codec::Png, grey_3x2()));
    Editor e;
    e.open(file);
    e.mirror();
    e.rotate(); // mirrored, one clockwise turn
    ASSERT_TRUE(e.is_modified());
    ASSERT_TRUE(e.save(file));
    EXPECT_FALSE(e.is_modified());
    // Mirrored: 3 2 1 / 6 5 4; then turned clockwise: 6 3 / 5 2 / 4 1. Turning first and
    // mirroring after would give 1 4 / 2 5 / 3 6, half a turn away.
    const Decoded saved = read(file);
    // The view works with RGBA frames, but the saved file keeps the grey type of its source. The
    // quarter turn swaps the sides, 3 × 2 to 2 × 3.
    EXPECT_EQ(saved.type, PixelType::Gray8);
    EXPECT_EQ(saved.width, 2u);
    EXPECT_EQ(saved.height, 3u);
    EXPECT_EQ(saved.bytes, (std::vector<std::uint8_t>{6, 3, 5, 2, 4, 1}));
}

// A save on the worker leaves the frame free: the turn stays pending (and a new turn of that file
// waits) until its outcome is taken, which writes what a save in the frame writes and reports it.
TEST_F(SaveTest, a_save_on_the_worker_writes_the_turn_and_reports_its_outcome) {
    const fs::path file = dir / "a.png";
    write(file, *images::encode(images::Codec::Png, grey_3x2()));
    Editor e;
    e.open(file);
    e.mirror();
    e.rotate();
    // start_save reports that a save is under way, not that it succeeded. The running state lasts
    // until finish_saving takes the outcome, so the next check does not depend on how fast the
    // worker is.
    ASSERT_TRUE(e.start_save(file));
    EXPECT_TRUE(e.save_running());
    e.rotate(); // held back while the file is written with the turn before
    EXPECT_TRUE(e.is_modified());
    ASSERT_TRUE(e.start_save(file)); // Save pressed again: the running save is that save
    EXPECT_TRUE(e.save_running());
    // own_save is filled when the outcome is taken, so it has no value while the save is still
    // running.
    EXPECT_FALSE(e.own_save);
    // The checks that follow need the outcome at once, so this call has to bring it in before it
    // returns.
    e.finish_saving(true);
    EXPECT_FALSE(e.save_running());
    EXPECT_FALSE(e.is_modified());
    ASSERT_TRUE(e.own_save);
    EXPECT_EQ(e.own_save->path, file);
    EXPECT_TRUE(e.own_save->saved);
    // The turn pressed during the save is neither in the file nor left pending: the values are
    // those of one mirror and one turn, the same as for a save in the frame.
    EXPECT_EQ(read(file).bytes, (std::vector<std::uint8_t>{6, 3, 5, 2, 4, 1}));

    // A write that fails keeps the turn and says so, once its outcome is there.
    e.rotate();
    // The parent folder does not exist, so the write itself fails, after the picture was loaded
    // and turned.
    const fs::path missing = dir / "missing" / "a.png";
    ASSERT_TRUE(e.start_save(missing));
    // The capture starts after start_save, so both lines have to be printed when the outcome is
    // taken. A line printed by the worker itself could come before the capture and be lost.
    testing::internal::CaptureStderr();
    e.finish_saving(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to save " + missing.string() +
                                                         ": No such file or directory\nThe file \"" +
                                                         missing.string() + "\" could not be saved\n");
    ASSERT_TRUE(e.own_save);
    EXPECT_FALSE(e.own_save->saved);
    EXPECT_TRUE(e.is_modified());
    // The window's close question saves in the frame and takes a running save first.
    ASSERT_TRUE(e.start_save(file));
    const auto saved = e.save_unsaved();
    EXPECT_FALSE(e.save_running());
    EXPECT_TRUE(saved.empty()); // the worker's save already wrote the only pending turn
    EXPECT_FALSE(e.is_modified());
}

// A palette PNG comes back as one after a turn, its colours and their transparency kept.
TEST_F(SaveTest, a_turned_palette_png_stays_a_palette_png) {
    const fs::path file = dir / "p.png";
    // The upper row is red, half transparent green and blue, the lower row red, blue and fully
    // transparent. Those are four different colours once alpha is counted, and a palette that
    // drops alpha would lose two of them.
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255,
                                            255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0};
    write(file, *images::encode_png_palette(Decoded{3, 2, PixelType::Rgba8, rgba}));
    {
        // Checks the starting point: if the source were not a palette file, the check after the
        // save would say nothing about keeping the palette. The inner block closes this stream
        // before the editor replaces the file.
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_TRUE(images::is_palette_png(bytes));
    }
    Editor e;
    e.open(file);
    e.rotate();
    ASSERT_TRUE(e.save(file));
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(images::is_palette_png(bytes));
    const Decoded saved = read(file);
    ASSERT_EQ(saved.type, PixelType::Rgba8);
    ASSERT_EQ(saved.width, 2u);
    // Turned clockwise: the lower row's first pixel comes to the top left.
    const std::vector<std::uint8_t> want = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255,
                                            0, 255, 0, 128, 0, 0, 0, 0, 0, 0, 255, 255};
    // By rows the result is red red, blue green, clear blue. Each new row is an old column read
    // from the bottom up.
    EXPECT_EQ(saved.bytes, want);
    // More than a palette holds is refused, not cut down.
    std::vector<std::uint8_t> many;
    // The low byte of i goes to red and the rest to green, so i = 256 gives (0, 1, 0) and not the
    // (0, 0, 0) of i = 0. All 300 colours differ, more than the 256 entries a PNG palette can
    // have.
    for (int i = 0; i < 300; ++i) many.insert(many.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0});
    EXPECT_FALSE(images::encode_png_palette(Decoded{300, 1, PixelType::Rgb8, many}));
}

// Two quarter turns keep the 2 × 1 size and exchange the pixels, so a save that wrote the source
// back unchanged would fail as well as one that changed the pixel type.
TEST_F(SaveTest, every_writable_format_keeps_its_pixel_type) {
    struct Case {
        const char* name;
        PixelType type;
    };
    for (const Case c : {Case{"g.png", PixelType::Gray16}, Case{"r.tiff", PixelType::Rgba16},
                         Case{"q.qoi", PixelType::Rgba8}, Case{"w.webp", PixelType::Rgb8},
                         Case{"t.tif", PixelType::GrayAlpha8}, Case{"b.bmp", PixelType::Rgb8}}) {
        Decoded image{2, 1, c.type, {}};
        image.bytes.resize(2 * image.pixel_bytes());
        // The values run 7, 47, 87 and so on, wrapping at 256. They first repeat after 32 bytes,
        // and the largest picture here has 16, so the two pixels differ in each format.
        for (std::size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<std::uint8_t>(40 * i + 7);
        const fs::path file = dir / c.name;
        write(file, *images::encode(*images::codec_for_path(file), image));
        Editor e;
        e.open(file);
        e.rotate();
        e.rotate();
        ASSERT_TRUE(e.save(file)) << c.name;
        const Decoded saved = read(file);
        EXPECT_EQ(saved.type, c.type) << c.name;
        // Half a turn swaps the two pixels.
        const std::size_t n = image.pixel_bytes();
        // The first saved pixel must equal the second source pixel byte for byte, so the formats
        // have to be written without loss, WebP included.
        EXPECT_TRUE(std::equal(saved.bytes.begin(), saved.bytes.begin() + static_cast<std::ptrdiff_t>(n),
                               image.bytes.begin() + static_cast<std::ptrdiff_t>(n)))
            << c.name;
    }
}

TEST_F(SaveTest, converting_to_another_extension_clears_the_source_entry) {
    const fs::path file = dir / "a.png";
    write(file, *images::encode(images::Codec::Png, grey_3x2()));
    Editor e;
    e.open(file);
    e.rotate();
    // The extension of the target alone asks for the conversion. The pending turn belongs to
    // a.png, and writing it out under another name settles it there too.
    ASSERT_TRUE(e.save(dir / "b.qoi"));
    EXPECT_FALSE(e.is_modified());
    EXPECT_EQ(read(dir / "b.qoi").width, 2u);
    EXPECT_EQ(read(file).width, 3u); // the source unchanged
}

// Each case pins the exact text on stderr, the cause first and then the line about the file. The
// transform has to survive a failure, so that the user can try again elsewhere.
TEST_F(SaveTest, failures_print_their_lines_and_keep_the_transform) {
    const fs::path file = dir / "a.png";
    write(file, *images::encode(images::Codec::Png, grey_3x2()));
    std::ofstream(dir / "d.svg") << R"(<svg xmlns="http://www.w3.org/2000/svg"/>)";
    struct Case {
        fs::path source, target;
        std::string want;
    };
    // The cases fail at different stages: no codec for the extension, a source that cannot be
    // loaded as pixels, and a target folder that does not exist. The second has one line, since
    // nothing was written yet.
    const Case cases[] = {
        {file, dir / "out.xyz",
         "Unknown image format: " + (dir / "out.xyz").string() + "\nThe file \"" + (dir / "out.xyz").string() +
             "\" could not be saved\n"},
        {dir / "d.svg", dir / "d.svg", "The file \"" + (dir / "d.svg").string() + "\" could not be loaded\n"},
        {file, dir / "missing" / "a.png",
         "Failed to save " + (dir / "missing" / "a.png").string() + ": No such file or directory\nThe file \"" +
             (dir / "missing" / "a.png").string() + "\" could not be saved\n"},
    };
    for (const Case& c : cases) {
        Editor e;
        e.open(c.source);
        e.rotate();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(e.save(c.target));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want);
        EXPECT_TRUE(e.is_modified());
        // Asks about the .xyz target alone, because d.svg is source and target at once and is
        // there in any case.
        EXPECT_FALSE(fs::exists(c.target) && c.target.extension() == ".xyz");
    }
}

// In an open project, a linked file is replaced in the project and a file in a linked folder is
// refused with the reason; nothing outside the project changes.
TEST_F(SaveTest, nothing_is_written_outside_the_project_through_a_planted_link) {
    pellock::testing::PlantedProject p;
    const auto png = *images::encode(images::Codec::Png, grey_3x2());
    const fs::path file_link = p.file_link("x.png", std::string(png.begin(), png.end()));
    write(p.outside / "y.png", png);
    // Taken after y.png was added, so the final comparison covers that file and the target of the
    // linked one.
    const auto before = p.outside_files();
    Editor e;
    e.open(file_link);
    e.rotate();
    ASSERT_TRUE(e.save(file_link));
    // The save puts a regular file in place of the link instead of writing through it. The turned
    // picture, 2 wide, is then read from the project itself.
    EXPECT_FALSE(fs::is_symlink(file_link));
    EXPECT_EQ(read(file_link).width, 2u);

    // Here the file is an ordinary one and the folder above it is the link, so replacing the file
    // would change the outside folder. That is why this case is refused and the first is not.
    const fs::path inside_link = p.project / "assets" / "linked" / "y.png";
    e.open(inside_link);
    e.rotate();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(e.save(inside_link));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("its folder leads outside the project folder"), std::string::npos) << err;
    EXPECT_TRUE(e.is_modified());
    EXPECT_EQ(p.outside_files(), before);
}

// The editor would write a single picture, so saving over a file with several images would lose
// the rest. The save has to be refused and the file left with its images.
TEST_F(SaveTest, an_animation_is_not_replaced_by_its_first_frame) {
    Decoded frame{2, 2, PixelType::Rgba8, std::vector<std::uint8_t>(16, 255)};
    auto one = *images::encode(images::Codec::Gif, frame);
    // Two images: the first image block repeated before the trailer.
    std::vector<std::uint8_t> two(one.begin(), one.end() - 1);
    // 0x2C opens a GIF image block. The search skips the 6 byte header and the 7 byte screen
    // descriptor, whose fields could hold the same value.
    const auto image_start = std::find(one.begin() + 13 + 0, one.end(), 0x2C);
    // Copies from the image block to the end, which also puts back the trailer that was cut off
    // above.
    two.insert(two.end(), image_start, one.end());
    // Confirms that the joined bytes count as two images before the test relies on them.
    ASSERT_EQ(images::image_count(two).value_or(0), 2u);
    const fs::path file = dir / "anim.gif";
    write(file, two);
    Editor e;
    e.open(file);
    e.rotate();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(e.save(file));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("holds 2 images"), std::string::npos) << err;
    EXPECT_NE(err.find("could not be saved"), std::string::npos) << err;
    EXPECT_TRUE(e.is_modified());
    EXPECT_EQ(images::image_count(two), images::image_count([&] {
                  std::ifstream in(file, std::ios::binary);
                  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
              }()));
}

// With nothing pending save_current leaves the status empty. With a mirror pending, the status
// waits for the outcome and then fades after a time.
TEST_F(SaveTest, save_current_sets_the_status_only_with_something_pending) {
    const fs::path file = dir / "a.png";
    write(file, *images::encode(images::Codec::Png, grey_3x2()));
    Editor e;
    e.open(file);
    e.save_current();
    EXPECT_FALSE(e.status.has_value());
    e.mirror();
    e.save_current(); // on the worker: "Saved" once it is written
    EXPECT_FALSE(e.status.has_value());
    e.finish_saving(true);
    ASSERT_TRUE(e.status.has_value());
    EXPECT_EQ(e.status->text, "Saved");
    // The message is still there after 1.9 and gone after 2.1 in total. Both steps stay clear of
    // the limit between them, so rounding cannot decide the result.
    e.tick(1.9f);
    EXPECT_TRUE(e.status.has_value());
    e.tick(0.2f);
    EXPECT_FALSE(e.status.has_value());
}

// The box is the picture fitted into the view and multiplied by the zoom, with its top left
// measured from the middle of the view. size is the box as shown, upright_size the same box before
// the turn.
TEST(ShownBox, fits_and_turns) {
    struct Case {
        std::array<float, 2> view, image;
        std::uint8_t turns;
        float zoom;
        std::array<float, 2> pan, size, upright;
    };
    // A 400 × 100 picture fits a 200 × 100 view at 0.5. Turned once it takes 100 × 400 and fits at
    // 0.25, giving 25 × 100. In the last case zoom 2 doubles that to 50 × 200, and pan 10 puts the
    // top left at (-15, -100).
    const Case cases[] = {
        {{200, 100}, {100, 100}, 0, 1, {0, 0}, {100, 100}, {100, 100}},
        {{200, 100}, {400, 100}, 0, 1, {0, 0}, {200, 50}, {200, 50}},
        {{200, 100}, {400, 100}, 1, 1, {0, 0}, {25, 100}, {100, 25}},
        {{200, 100}, {400, 100}, 3, 2, {10, 0}, {50, 200}, {200, 50}},
    };
    for (const Case& c : cases) {
        // The name is just an entry in the list. The sizes are set by hand, so no file is needed.
        Editor e({"x.png"});
        e.view_size = c.view;
        e.image_size = c.image;
        e.zoom = c.zoom;
        e.pan = c.pan;
        for (int i = 0; i < c.turns; ++i) e.rotate();
        const auto box = *e.shown_box();
        EXPECT_EQ(box.size, c.size);
        EXPECT_EQ(box.upright_size, c.upright);
        EXPECT_EQ(box.top_left, (std::array{c.pan[0] - c.size[0] / 2, c.pan[1] - c.size[1] / 2}));
    }
    // Without an image size there is nothing to fit, so there is no box.
    Editor none({"x.png"});
    EXPECT_FALSE(none.shown_box().has_value());
}

TEST(ShownBox, actual_size_reads_100_also_when_turned) {
    for (int turns = 0; turns < 2; ++turns) {
        Editor e({"x.png"});
        e.view_size = {300, 100};
        e.image_size = std::array<float, 2>{400, 100};
        if (turns) e.rotate();
        e.actual_size();
        EXPECT_EQ(e.zoom_percent(), 100u) << turns;
        const auto box = *e.shown_box();
        EXPECT_FLOAT_EQ(box.upright_size[0], 400) << turns; // one image pixel per physical pixel
    }
}

TEST(Animation, steps_by_the_frame_delays) {
    using viewer::editor::Raster;
    // The delay is a fraction in milliseconds, 50/1 giving 0.05 s. A zero delay or a zero
    // denominator falls back to 0.1 s, which avoids both a division by zero and a frame without
    // duration.
    EXPECT_FLOAT_EQ(viewer::editor::frame_delay(0, 1), 0.1f);
    EXPECT_FLOAT_EQ(viewer::editor::frame_delay(50, 0), 0.1f);
    EXPECT_FLOAT_EQ(viewer::editor::frame_delay(50, 1), 0.05f);
    struct Case {
        std::vector<float> delays;
        std::vector<float> steps;
        std::size_t current;
    };
    // Time adds up over the steps: 0.05 + 0.04 stays below a delay of 0.1, while 0.05 + 0.05
    // reaches it and moves on. In the fourth case 0.1 leaves the first frame, and 0.25 covers the
    // 0.2 of the second with 0.05 left over.
    const Case cases[] = {
        {{0.05f, 0.05f, 0.05f}, {0.1f}, 2},          // one step of 0.1 s passes two frames
        {{0.1f, 0.1f}, {0.05f, 0.04f}, 0},
        {{0.1f, 0.1f}, {0.05f, 0.05f}, 1},
        {{0.1f, 0.2f, 0.1f}, {0.1f, 0.25f}, 2},
        {{0.1f, 0.1f}, {0.1f, 0.1f}, 0},              // wraps to the first
        {{0.5f}, {10.0f}, 0},                         // one frame never moves
    };
    for (const Case& c : cases) {
        Raster r;
        // The frames have no picture data, since the stepping depends on the delays.
        for (float d : c.delays) r.frames.push_back({.bands = {}, .band_rows = 0, .delay = d});
        for (float s : c.steps) viewer::editor::animate(r, s);
        EXPECT_EQ(r.current, c.current);
    }
}

// The current image is a document bound to the window's store: another program's change reloads a
// clean picture (pan and zoom kept); over a pending turn it is asked about, and no save writes over
// it until the user answers. The turn is undone and redone step by step, the modified state with it.
TEST_F(SaveTest, outside_changes_come_through_the_session_and_the_turn_follows_undo) {
    const fs::path file = dir / "a.png";
    // Writes beside the file and renames over it, so the editor finds either the old picture or
    // the whole new one and not a half written file.
    const auto change_outside = [&](const Decoded& picture) {
        write(dir / "a.png.new", *images::encode(images::Codec::Png, picture));
        fs::rename(dir / "a.png.new", file);
    };
    write(file, *images::encode(images::Codec::Png, grey_3x2()));
    // Declared before the editor and so destroyed after it, which keeps the editor's pointer to
    // the store valid for the editor's whole life.
    pellock::store::DocumentStore store;
    Editor e;
    // Calls check_disk up to 300 times with 10 ms between, about 3 s at most. The condition is
    // asked once more at the end, so a change found in the last round still counts.
    const auto polled_until = [&](auto done) {
        for (int i = 0; i < 300 && !done(); ++i) {
            usleep(10000);
            e.check_disk();
        }
        return done();
    };
    // Set before open, which binds the file to a session in this store.
    e.window_store = &store;
    e.open(file);
    ASSERT_TRUE(e.session);
    // Cleared by hand, so that a true value later can come from the outside change alone.
    e.needs_reload = false;
    e.pan = {5, 6};
    change_outside(Decoded{3, 2, PixelType::Gray8, {9, 9, 9, 9, 9, 9}});
    ASSERT_TRUE(polled_until([&] { return e.needs_reload; }));
    EXPECT_EQ(e.pan, (std::array<float, 2>{5, 6}));
    EXPECT_FALSE(e.is_modified());
    e.needs_reload = false;

    e.rotate();
    e.rotate();
    e.undo();
    EXPECT_EQ(e.current_transform(), (Transform{false, 1}));
    EXPECT_TRUE(e.is_modified());
    e.undo();
    EXPECT_FALSE(e.is_modified());
    // Undoing the last turn removes the entry altogether, so no entry for an unturned picture
    // stays behind.
    EXPECT_TRUE(e.transforms.empty());
    e.redo();
    EXPECT_TRUE(e.is_modified());
    EXPECT_EQ(e.current_transform(), (Transform{false, 1}));
    // The redone turn and these three make four, a full circle. The picture then counts as
    // unmodified although steps were taken.
    for (int i = 0; i < 3; ++i)
        e.rotate(); // back to the file's own picture
    EXPECT_FALSE(e.is_modified());
    e.rotate();

    const Decoded theirs{3, 2, PixelType::Gray8, {7, 7, 7, 7, 7, 7}};
    change_outside(theirs);
    ASSERT_TRUE(polled_until([&] { return e.session->question() == pellock::session::Question::Conflict; }));
    EXPECT_FALSE(e.needs_reload);
    // Both ways of saving are held back while the question is open, and the 7s of the other
    // program stay on disk.
    EXPECT_FALSE(e.start_save(file));
    EXPECT_FALSE(e.save(file));
    EXPECT_EQ(read(file).bytes, theirs.bytes);
    EXPECT_TRUE(e.is_modified());
    // Overwrite writes the picture that was turned over the change, and is clean.
    e.overwrite_outside();
    e.finish_saving(true);
    EXPECT_FALSE(e.is_modified());
    const Decoded saved = read(file);
    EXPECT_EQ(saved.width, 2u);
    // The 9s come from the first outside change, which the editor had reloaded. Neither the
    // original 1 to 6 nor the 7s on disk may appear here.
    EXPECT_EQ(saved.bytes, (std::vector<std::uint8_t>{9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(e.session->question(), std::nullopt);
    // The view shows the file written, and the next turn is a new pending change of it.
    EXPECT_TRUE(e.needs_reload);
    e.rotate();
    EXPECT_TRUE(e.is_modified());
}

// The same frame data is changed step by step, so each call also shows which fields are ignored in
// that state.
TEST(Pointer, zoom_keeps_the_point_under_the_pointer_and_the_wheel_scrolls) {
    Editor e({"x.png"});
    viewer::editor::PointerFrame f;
    f.pointer = std::array<float, 2>{100, 0};
    f.hovered = true;
    f.scroll = {0, 64};
    f.command = true;
    e.pointer_navigation(f);
    // With the command key the wheel zooms, here by 2 for a scroll of 64. The new pan is 100 -
    // (100 - 0) × 2 = -100.
    EXPECT_FLOAT_EQ(e.zoom, 2);
    EXPECT_EQ(e.pan, (std::array<float, 2>{-100, 0})); // the picture point at x = 100 stays there
    f.command = false;
    f.shift = true;
    f.scroll = {3, 5};
    e.pointer_navigation(f);
    // Shift exchanges the axes: the vertical 5 moves the picture sideways, from -100 to -95, and
    // the horizontal 3 moves it by -3 in height.
    EXPECT_EQ(e.pan, (std::array<float, 2>{-95, -3}));
    f.shift = false;
    f.hovered = false;
    f.drag = std::array<float, 2>{1, 2};
    e.pointer_navigation(f);
    // The drag is added although the pointer has left the view, so a drag can go on outside it.
    // The scroll still holds (3, 5) and has no effect without hovering.
    EXPECT_EQ(e.pan, (std::array<float, 2>{-94, -1}));
}

// The kind is found from the bytes, as no file name is passed. A still picture has delay 0, while
// a GIF frame without a delay of its own gets the 0.1 s default.
TEST(Frames, gifs_by_content_and_others_as_one_rgba_frame) {
    const Decoded grey = grey_3x2();
    const auto png = *images::encode(images::Codec::Png, grey);
    auto frames = viewer::editor::decode_frames(png, {});
    ASSERT_TRUE(frames.has_value());
    ASSERT_EQ(frames->size(), 1u);
    EXPECT_EQ((*frames)[0].rgba.type, PixelType::Rgba8);
    EXPECT_EQ((*frames)[0].delay, 0);
    const auto gif = *images::encode(images::Codec::Gif, grey);
    frames = viewer::editor::decode_frames(gif, {});
    ASSERT_TRUE(frames.has_value());
    EXPECT_FLOAT_EQ((*frames)[0].delay, 0.1f);
    // A GIF signature with no image behind it has to fail with a message, not succeed with an
    // empty list of frames.
    const std::vector<std::uint8_t> no_data = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
    auto failed = viewer::editor::decode_frames(no_data, {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().empty());
}

// ---- SVG conversion ----

std::vector<viewer::editor::SvgElement> elements_of(std::string_view text) {
    svg::Options options;
    auto doc = svg::parse(text, options);
    // The message is built when the check fails, so error() is not asked of a successful result.
    // After a failure the list stays empty, and the size checks in the tests stop there.
    EXPECT_TRUE(doc.has_value()) << doc.error();
    std::vector<viewer::editor::SvgElement> out;
    if (doc) viewer::editor::collect_svg_nodes(doc->root.children, out, 1.0f);
    return out;
}

TEST(SvgElements, shapes_transforms_and_group_opacity) {
    using Kind = viewer::editor::SvgElement::Kind;
    const auto elements = elements_of(R"s(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"
        viewBox="0 0 10 10"><g opacity="0.5" transform="translate(1 1)">
        <rect width="2" height="2" fill="#ff0000" fill-opacity="0.5" stroke="blue" stroke-width="1"/></g>
        <image href="x.png"/><path d="M0 0Q2 0 2 2" fill="none" stroke="red"/>
        <g opacity="0.5"><rect width="2" height="2" fill="#00ff00"/></g></svg>)s");
    // A fill and a stroke under one opacity go through a layer; a lone fill takes the opacity itself.
    ASSERT_EQ(elements.size(), 5u);
    // The layer's opacity stands on its closing element. The image gives no element, so the path
    // follows the layer directly.
    EXPECT_EQ(elements[0].kind, Kind::BeginLayer);
    ASSERT_EQ(elements[2].kind, Kind::EndLayer);
    ASSERT_TRUE(elements[2].effects);
    EXPECT_FLOAT_EQ(elements[2].effects->opacity, 0.5f);
    const auto& rect = elements[1];
    // The view box doubles, the translation moves by (1, 1) user units.
    EXPECT_EQ(rect.path.points().front(), (std::array<float, 2>{2, 2}));
    ASSERT_TRUE(rect.fill.has_value());
    const auto& fill = std::get<vexel_g::Color>(rect.fill->flavor);
    EXPECT_FLOAT_EQ(fill.r, 1);
    // The group's 0.5 is not multiplied in here, because the layer applies it to fill and stroke
    // together. Applying it to both would darken the overlap less evenly and count it twice.
    EXPECT_FLOAT_EQ(fill.a, 127 / 255.0f); // 0.5 × 255 = 127.5, truncated
    ASSERT_TRUE(rect.stroke.has_value());
    EXPECT_FLOAT_EQ(rect.stroke->settings.width, 2); // scaled by the view box
    EXPECT_EQ(rect.stroke->settings.start_cap, vexel_g::LineCap::Butt);
    EXPECT_EQ(rect.stroke->settings.join, vexel_g::LineJoin::Miter);
    EXPECT_FLOAT_EQ(rect.stroke->settings.miter_limit, 4); // the default of SVG files
    // The quadratic from (0,0) with control (2,0) to (2,2), doubled: cubic controls at 2/3.
    const auto& curve = elements[3];
    EXPECT_FALSE(curve.fill.has_value());
    const auto& pts = curve.path.points();
    ASSERT_GE(pts.size(), 4u);
    EXPECT_NEAR(pts[1][0], 8.0f / 3.0f, 1e-5);
    EXPECT_NEAR(pts[1][1], 0, 1e-5);
    EXPECT_NEAR(pts[2][0], 4, 1e-5);
    EXPECT_NEAR(pts[2][1], 4.0f / 3.0f, 1e-5);
    ASSERT_EQ(elements[4].kind, Kind::Shape);
    // The lone fill takes the group's 0.5 without rounding to a byte first: 127/255 is about 0.498
    // and would miss this tolerance.
    EXPECT_NEAR(std::get<vexel_g::Color>(elements[4].fill->flavor).a, 0.5f, 1e-6);
}

TEST(SvgElements, dashes_are_cut_from_the_path) {
    vexel_g::Path line;
    line.move_to(0, 0);
    line.line_to(10, 0);
    line.line_to(10, 10);
    // Dashes of 4 and gaps of 2 from 1 into the pattern: 0–3, 5–9, 11–15 (round the corner), 17–20.
    const float pattern[] = {4, 2};
    const auto dashes = viewer::editor::dashed(line, pattern, 1);
    ASSERT_TRUE(dashes.has_value());
    std::vector<std::array<float, 2>> starts;
    // Verbs and points are separate lists, so p advances by the points each verb uses: three for a
    // cubic, none for a close, one for a move or line.
    for (std::size_t i = 0, p = 0; i < dashes->verbs().size(); ++i) {
        const auto verb = dashes->verbs()[i];
        if (verb == vexel_g::PackedVerb::MoveTo) starts.push_back(dashes->points()[p]);
        p += verb == vexel_g::PackedVerb::CubicTo ? 3 : verb == vexel_g::PackedVerb::Close ? 0 : 1;
    }
    // Lengths along the line become points: 11 is 1 past the corner at 10, so (10, 1), and 17
    // gives (10, 7). The dash round the corner has a single start, so it stays one piece.
    const std::vector<std::array<float, 2>> want{{0, 0}, {5, 0}, {10, 1}, {10, 7}};
    ASSERT_EQ(starts.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(starts[i][0], want[i][0], 1e-4) << i;
        EXPECT_NEAR(starts[i][1], want[i][1], 1e-4) << i;
    }
    // A negative offset runs the pattern backwards from the start; a pattern too fine to cut is none.
    const auto back = viewer::editor::dashed(line, pattern, -1);
    // At offset -1 the line begins in the last unit of the gap, so the first dash runs from 1 to
    // 5.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->points()[0], (std::array<float, 2>{1, 0}));
    EXPECT_NEAR(back->points()[1][0], 5, 1e-4);
    // A period of 0.0002 would cut this line of length 20 into about 100,000 dashes.
    const float fine[] = {0.0001f, 0.0001f};
    EXPECT_FALSE(viewer::editor::dashed(line, fine, 0).has_value());
    // An odd number of lengths is refused as well, since dashes and gaps would not pair up.
    const float odd[] = {1, 2, 3};
    EXPECT_FALSE(viewer::editor::dashed(line, odd, 0).has_value());
}

// Stops at exactly 0 and 1 become a two-colour gradient, and other positions need the multi-stop
// form. No stops give black, and one stop gives its colour at both ends.
TEST(SvgElements, gradient_stop_rules_and_patterns) {
    using vexel_g::MultiStopGradient;
    using vexel_g::TwoStop;
    const svg::Transform scale2 = svg::Transform::scale(2, 2);
    // Unequal coordinates and a shift of 1 make the order of transforms visible: scaling before
    // shifting would give a start of 1 × 2 + 1 = 3 instead of 4.
    auto linear = [](std::vector<svg::Stop> stops) {
        svg::LinearGradient g;
        g.x1 = 1, g.y1 = 2, g.x2 = 3, g.y2 = 4;
        g.transform = svg::Transform::translate(1, 0);
        g.stops = std::move(stops);
        return svg::Paint{g};
    };
    const svg::Stop red{0, {255, 0, 0}, 1}, blue{1, {0, 0, 255}, 0.5f}, mid{0.5f, {0, 255, 0}, 1};
    {
        auto p = *viewer::editor::convert_paint(linear({}), scale2, 1);
        const auto& g = std::get<vexel_g::paint::LinearGradient>(p.flavor);
        EXPECT_EQ(std::get<TwoStop>(g.colors).start_color, (vexel_g::Color{0, 0, 0, 1}));
        EXPECT_EQ(std::get<TwoStop>(g.colors).end_color, (vexel_g::Color{0, 0, 0, 1}));
        EXPECT_EQ(g.start_x, 4); // the own transform first, then the path's: (1 + 1) × 2
        EXPECT_EQ(g.end_y, 8);
    }
    {
        auto p = *viewer::editor::convert_paint(linear({mid}), scale2, 1);
        const auto& two = std::get<TwoStop>(std::get<vexel_g::paint::LinearGradient>(p.flavor).colors);
        EXPECT_EQ(two.start_color, two.end_color);
        EXPECT_EQ(two.start_color.g, 1);
    }
    {
        auto p = *viewer::editor::convert_paint(linear({red, blue}), scale2, 1);
        const auto& two = std::get<TwoStop>(std::get<vexel_g::paint::LinearGradient>(p.flavor).colors);
        EXPECT_FLOAT_EQ(two.end_color.a, 127 / 255.0f);
    }
    {
        // With the first stop at 0.1 the two-colour form no longer fits, since it has no room for
        // a position.
        svg::Stop late = red;
        late.offset = 0.1f;
        auto p = *viewer::editor::convert_paint(linear({late, blue}), scale2, 1);
        EXPECT_TRUE(std::holds_alternative<MultiStopGradient>(std::get<vexel_g::paint::LinearGradient>(p.flavor).colors));
    }
    {
        auto p = *viewer::editor::convert_paint(linear({red, mid, blue}), scale2, 0.5f);
        const auto& multi = std::get<MultiStopGradient>(std::get<vexel_g::paint::LinearGradient>(p.flavor).colors);
        ASSERT_EQ(multi.stops->size(), 3u);
        EXPECT_FLOAT_EQ((*multi.stops)[1].position, 0.5f);
        // The stop's 0.5 and the paint's 0.5 multiply before the conversion to a byte: 0.25 × 255
        // = 63.75, cut to 63.
        EXPECT_FLOAT_EQ((*multi.stops)[2].color.a, 63 / 255.0f);
    }
    {
        svg::RadialGradient r;
        r.cx = 1, r.cy = 1, r.r = 2, r.fr = 0.5f;
        auto p = *viewer::editor::convert_paint(svg::Paint{r}, svg::Transform::scale(2, 8), 1);
        const auto& g = std::get<vexel_g::paint::RadialGradient>(p.flavor);
        EXPECT_EQ(g.cx, 2);
        EXPECT_EQ(g.cy, 8);
        EXPECT_FLOAT_EQ(g.out_radius, 8); // 2 × √(2 × 8)
        // The inner radius uses the same factor of 4 as the outer one, 0.5 × 4.
        EXPECT_FLOAT_EQ(g.in_radius, 2);
    }
    EXPECT_FALSE(viewer::editor::convert_paint(svg::Paint{svg::Pattern{}}, {}, 1).has_value());
    const auto patterned = elements_of(R"s(<svg xmlns="http://www.w3.org/2000/svg"><defs><pattern id="p"/>
        <linearGradient id="one"><stop offset="0.3" stop-color="lime"/></linearGradient></defs>
        <rect width="1" height="1" fill="url(#p)"/><rect width="1" height="1" fill="url(#one)"/></svg>)s");
    // The rectangle with the pattern stays in the list without a fill, so an unsupported paint
    // does not remove the shape.
    ASSERT_EQ(patterned.size(), 2u);
    EXPECT_FALSE(patterned[0].fill.has_value());
    const auto& one = std::get<TwoStop>(std::get<vexel_g::paint::LinearGradient>(patterned[1].fill->flavor).colors);
    EXPECT_EQ(one.start_color, (vexel_g::Color{0, 1, 0, 1}));
}

// Both letters end up in one filled path. The number of points depends on the font found, so the
// test asks for a lower bound and not for exact outlines.
TEST(SvgElements, text_gives_outlines) {
    const auto elements = elements_of(R"s(<svg xmlns="http://www.w3.org/2000/svg" width="50" height="20">
        <text x="2" y="15" font-size="12" fill="navy">Ab</text></svg>)s");
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_GT(elements[0].path.points().size(), 8u);
    ASSERT_TRUE(elements[0].fill.has_value());
}

} // namespace
