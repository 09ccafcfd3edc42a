// The Image tool's commands without a GUI: opening, saving, painting, undo, layers, frames, effects.
#include "image_tools/dotwright/app.h"
#include "image_tools/dotwright/io.h"

#include "base/files.h"
#include "platform/images/images.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace dotwright;
using app::App;
using app::Effect;
using sprite::Color;
using tools::PaintTool;
using tools::PointerPhase;

// Each test gets a new App and an empty folder of its own, so no path or pixel passes from one
// test to the next. Failures that the tool reports through save_failed collect in failures, which
// lets a test tell a reported failure from a save that merely returned false.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "dotwright_app_XXXXXX").string();
        // mkdtemp replaces the six X characters in the buffer itself, so pattern must be writable,
        // and dir may only be set from it after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        tool.save_failed = [this](const fs::path& p) { failures.push_back(p); };
    }
    void TearDown() override { fs::remove_all(dir); }

    // Fills w * h pixels with one colour, four bytes each: 3 x 2 gives 24 bytes. The assertion
    // leaves only this helper when a write fails; the calling test runs on.
    void write_png(const fs::path& path, std::uint32_t w, std::uint32_t h, Color c) {
        std::vector<std::uint8_t> rgba;
        for (std::uint32_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
        ASSERT_TRUE(images::write_rgba8(path, w, h, rgba).has_value());
    }
    // Plays one whole pointer gesture: {0,0}, {5,0}, {5,5} becomes Press at (0,0), Drag to (5,0),
    // Drag to (5,5), Release at (5,5). A single point gives Press and Release with no Drag
    // between. The list must not be empty, because front and back are read unchecked.
    void stroke(std::vector<tools::Point> points) {
        const tools::Size size = tool.canvas_size();
        tool.apply_tool(size, PointerPhase::Press, points.front());
        for (std::size_t i = 1; i < points.size(); ++i) tool.apply_tool(size, PointerPhase::Drag, points[i]);
        tool.apply_tool(size, PointerPhase::Release, points.back());
    }
    const sprite::Sprite& sprite() const { return tool.sprite(); }
    // The last argument is a row-major index, y * width + x: on the 32 wide canvas, (5, 5) is 5 *
    // 32 + 5 = 165.
    Color pixel(std::size_t frame, std::size_t layer, std::size_t i) const {
        return sprite().frames[frame].layers[layer].pixels[i];
    }

    fs::path dir;
    App tool;
    std::vector<fs::path> failures;
};

const Color red{255, 0, 0, 255};

TEST_F(AppTest, new_tool_is_a_clean_32_by_32_sprite) {
    EXPECT_FALSE(tool.is_modified());
    EXPECT_EQ(sprite().width, 32u);
    EXPECT_EQ(sprite().frames[0].layers[0].name, "Layer 1");
    EXPECT_FALSE(tool.save_path().has_value());
    // The extension is matched whatever its case.
    EXPECT_TRUE(App::handles("Photo.PNG"));
    EXPECT_TRUE(App::handles("a.jpeg"));
    // open reads .dwv files as well, so false here does not mean that open would refuse the file.
    EXPECT_FALSE(App::handles("a.dwv"));
    EXPECT_FALSE(App::handles("a.tga"));
}

TEST_F(AppTest, opening_images_and_refusals) {
    write_png(dir / "Photo.PNG", 3, 2, red);
    // Zoom and frame get values a new picture must not inherit; frame 3 would not even exist in
    // the one-frame image opened next.
    tool.zoom = 5;
    tool.current_frame = 3;
    ASSERT_TRUE(tool.open(dir / "Photo.PNG"));
    EXPECT_EQ(sprite().width, 3u);
    // Index 5 is the last pixel of the 3 x 2 picture, 1 * 3 + 2, so the image was read to its end.
    EXPECT_EQ(pixel(0, 0, 5), red);
    EXPECT_EQ(tool.zoom, 0.0f);
    EXPECT_EQ(tool.current_frame, 0u);
    EXPECT_FALSE(tool.is_modified());
    EXPECT_EQ(tool.save_path(), dir / "Photo.PNG");

    // Not a PNG, a JPEG named .png, a missing file, and a picture wider than the GPU can show.
    { std::ofstream(dir / "fake.png") << "hello"; }
    write_png(dir / "real.jpg", 2, 2, red);
    // Copying the file keeps its bytes while the extension changes, so name and contents disagree.
    fs::copy_file(dir / "real.jpg", dir / "jpeg_inside.png");
    write_png(dir / "wide.png", 40, 1, red);
    // Lowered only after the first open, so that a picture just 40 pixels wide is over the limit
    // and no huge file is needed.
    tool.max_texture_side = 32;
    for (const char* name : {"fake.png", "jpeg_inside.png", "missing.png", "wide.png"}) {
        EXPECT_FALSE(tool.open(dir / name)) << name;
        // A refused open leaves the earlier picture in place, still 3 pixels wide.
        EXPECT_EQ(sprite().width, 3u) << name;
    }
}

TEST_F(AppTest, a_sprite_file_that_shows_nothing_is_refused_with_the_readers_error) {
    // This save also gives the tool its path, good.dwv, which each refused open below must leave
    // alone.
    ASSERT_TRUE(tool.save(dir / "good.dwv"));
    const std::string good = base::read_file(dir / "good.dwv").value_or("");
    // The stream is a temporary that closes when the statement ends, so the bytes are on disk
    // before the file is opened. Binary mode writes them unchanged.
    auto put = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
    // Half of a valid file still starts correctly, so the reader gets into it and then runs out of
    // bytes.
    put("truncated.dwv", good.substr(0, good.size() / 2));
    // Version 2, 0 x 0, one frame without layers: a sprite the reader accepts and no canvas can show.
    put("empty.dwv", std::string("DWV2") + std::string(4, '\0') + std::string(4, '\0') +
                         std::string("\1\0\0\0", 4) + std::string(8, '\0'));
    const struct {
        const char* name;
        const char* says;
    } refused[] = {{"truncated.dwv", "truncated"}, {"empty.dwv", "no pixels"}};
    for (const auto& r : refused) {
        // The refused file's bytes are kept to compare after save_document, which would change
        // them if the tool had taken over that path.
        const std::string before = base::read_file(dir / r.name).value_or("");
        EXPECT_FALSE(tool.open(dir / r.name)) << r.name;
        EXPECT_NE(tool.open_message.find(r.name), std::string::npos) << tool.open_message;
        EXPECT_NE(tool.open_message.find(r.says), std::string::npos) << tool.open_message;
        // The tool keeps its own sprite and path, so a save never writes it over the refused file.
        EXPECT_EQ(tool.save_path(), dir / "good.dwv") << r.name;
        ASSERT_TRUE(tool.save_document());
        EXPECT_EQ(base::read_file(dir / r.name).value_or(""), before) << r.name;
    }
    // A successful open clears the message that the last refusal left behind.
    ASSERT_TRUE(tool.open(dir / "good.dwv"));
    EXPECT_EQ(tool.open_message, "");
}

TEST_F(AppTest, a_flat_save_that_would_leave_frames_out_asks_first) {
    std::vector<std::string> asked;
    bool answer = false;
    // The callback holds asked and answer by reference, so the test can change the reply between
    // saves without setting it again.
    tool.confirm_flat = [&](const std::string& question) {
        asked.push_back(question);
        return answer;
    };
    // One frame of one layer: a PNG holds it whole, nothing to ask.
    ASSERT_TRUE(tool.save(dir / "plain.png"));
    EXPECT_TRUE(asked.empty());
    tool.add_frame();
    tool.add_frame();
    // Declined: nothing is written.
    EXPECT_FALSE(tool.save(dir / "three.png"));
    ASSERT_EQ(asked.size(), 1u);
    // An image takes the first frame only, so of three frames 3 - 1 = 2 would be left out, and the
    // question has to give that number.
    EXPECT_NE(asked[0].find("2 of its 3 frames"), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find(".dwv"), std::string::npos) << asked[0];
    EXPECT_FALSE(std::filesystem::exists(dir / "three.png"));
    // Said as a cancelled save that tells how to keep everything, not as a failure.
    const std::optional<std::string> declined = tool.take_declined();
    ASSERT_TRUE(declined);
    EXPECT_EQ(*declined, "Saving three.png was cancelled: save the sprite as a .dwv file to keep its layers and frames");
    // A later save that fails says its own reason, not an earlier decline left untaken.
    EXPECT_FALSE(tool.save(dir / "three.png"));
    // A .dwv save asks nothing, so this one gets as far as writing and fails because the folder
    // does not exist. The decline from the save just before has deliberately not been taken.
    EXPECT_FALSE(tool.save(dir / "no such folder" / "three.dwv"));
    EXPECT_FALSE(tool.take_declined());
    // Agreed: written, the document counts as saved, and the sprite file itself never asks.
    answer = true;
    EXPECT_TRUE(tool.save(dir / "three.png"));
    EXPECT_FALSE(tool.take_declined());
    EXPECT_FALSE(tool.is_modified());
    EXPECT_EQ(sprite().frames.size(), 3u) << "the open sprite keeps its frames";
    EXPECT_TRUE(std::filesystem::exists(dir / "three.png"));
    EXPECT_TRUE(tool.save(dir / "three.dwv"));
    // The three questions are the two declined saves and the agreed one, all to three.png;
    // plain.png and both .dwv saves added none.
    EXPECT_EQ(asked.size(), 3u);
}

TEST_F(AppTest, a_flat_save_over_its_own_picture_asks_for_layers_and_adjustments_and_keeps_them) {
    std::vector<std::string> asked;
    bool answer = false;
    tool.confirm_flat = [&](const std::string& question) {
        asked.push_back(question);
        return answer;
    };
    ASSERT_TRUE(tool.save(dir / "own.png"));
    // The bytes of the picture before any declined save, to show that declining writes nothing.
    const std::string plain = base::read_file(dir / "own.png").value_or("");
    // Both rounds work on the same own.png, and the first ends by saving over it. The second can
    // still compare with plain because the added layer is empty, so the flattened picture comes
    // out the same.
    for (const bool layers : {true, false}) {
        SCOPED_TRACE(layers ? "a second layer" : "an adjustment");
        ASSERT_TRUE(tool.open(dir / "own.png"));
        if (layers) tool.add_layer();
        else tool.apply_effect(Effect::Invert);
        // Counting starts again in each round: one question for the declined save, a second for
        // the agreed one.
        asked.clear();
        answer = false;
        EXPECT_FALSE(tool.save_document()) << "declined";
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find(layers ? "layers" : "adjustments"), std::string::npos) << asked[0];
        EXPECT_EQ(base::read_file(dir / "own.png").value_or(""), plain);
        answer = true;
        EXPECT_TRUE(tool.save(dir / "own.png"));
        EXPECT_EQ(asked.size(), 2u);
        // The open document keeps what the picture lost; agreed to, the save counts.
        EXPECT_EQ(layers ? sprite().frames[0].layers.size() : sprite().frames[0].layers[0].adjustments.size(), layers ? 2u : 1u);
        EXPECT_FALSE(tool.is_modified());
    }
}

TEST_F(AppTest, saving_images_and_sprite_files) {
    // A plain sprite exported counts as saved; the file holds the first frame even with another current.
    tool.color = red;
    stroke({{0, 0}});
    ASSERT_TRUE(tool.save(dir / "out.png"));
    EXPECT_FALSE(tool.is_modified());
    auto png = images::read_image(dir / "out.png");
    ASSERT_TRUE(png.has_value());
    // Byte 0 is the red channel of the pixel at (0, 0).
    EXPECT_EQ(png->rgba[0], 255);

    tool.add_frame();
    stroke({{1, 1}});
    EXPECT_EQ(tool.current_frame, 1u);
    // No confirm_flat is set in this test, so the save goes ahead without a question although the
    // second frame is left out.
    ASSERT_TRUE(tool.save(dir / "two.png"));
    auto two = images::read_image(dir / "two.png");
    ASSERT_TRUE(two.has_value());
    // The index is the alpha byte of pixel (1, 1): (1 * 32 + 1) * 4 + 3 = 135. Zero shows that the
    // stroke on the current frame, index 1, stayed out of the file.
    EXPECT_EQ(two->rgba[(1 * 32 + 1) * 4 + 3], 0); // frame 0 has nothing at (1, 1)
    // The file holds the first frame alone, and the save still counts.
    EXPECT_FALSE(tool.is_modified());

    // Any other extension writes the sprite file, which opens again with everything.
    ASSERT_TRUE(tool.save(dir / "a.tga"));
    EXPECT_FALSE(tool.is_modified());
    ASSERT_TRUE(tool.save(dir / "all.dwv"));
    // A second App has nothing in memory to fall back on, so equality must come from what the file
    // holds.
    App again;
    ASSERT_TRUE(again.open(dir / "all.dwv"));
    EXPECT_EQ(again.sprite(), sprite());
    EXPECT_FALSE(again.is_modified());
    auto bytes = base::read_file(dir / "a.tga");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->substr(0, 4), "DWV2");
}

TEST_F(AppTest, an_export_counts_as_saved_and_a_whole_one_shows_what_the_tool_showed) {
    // make is a plain function pointer, so the lambdas in the table can capture nothing and get
    // their App as an argument. holds_all says whether the flat image carries everything the
    // document has; only then are the pixels compared.
    struct Case {
        const char* name;
        void (*make)(App&);
        bool holds_all;
    };
    const Case cases[] = {
        {"plain", [](App&) {}, true},
        {"second layer", [](App& a) { a.add_layer(); }, false},
        // An image holds an adjustment's pixels, not the adjustment: opened again it is gone.
        {"adjustment", [](App& a) { a.apply_effect(Effect::FlipHorizontal); }, false},
        {"opacity", [](App& a) { a.edit_layer(0, {true, 254, false}, true); }, false},
        {"hidden", [](App& a) { a.edit_layer(0, {false, 255, false}, true); }, false},
        {"disabled adjustment only", [](App& a) {
             // The adjustment is added first and then switched off, which leaves an entry in the
             // list that changes nothing on screen but is still lost in an image.
             a.apply_effect(Effect::Invert);
             a.edit_adjustment(0, {sprite::Adjustment::plain(sprite::AdjustmentKind::Invert), false}, true);
         }, false},
    };
    for (const Case& c : cases) {
        App a;
        // One red pixel at the left, so a flip shows in the file.
        a.document.change([](app::Picture& p) {
            p.sprite.frames[0].layers[0].pixels.edit()[0] = {255, 0, 0, 255};
        });
        // Each case starts from a clean document, so the only unsaved work is what make adds.
        a.document.with_document([](auto& d) { d.mark_clean(); });
        c.make(a);
        ASSERT_TRUE(a.save(dir / "x.png")) << c.name;
        EXPECT_FALSE(a.is_modified()) << c.name;
        if (!c.holds_all) continue;
        // Clean means the image shows what the tool showed.
        auto png = images::read_image(dir / "x.png");
        ASSERT_TRUE(png.has_value()) << c.name;
        const sprite::Sprite& saved = a.sprite();
        // composite merges the frame's layers into the pixels on show, which is what a flat image
        // has to hold.
        const auto shown = saved.frames[0].composite(saved.width, saved.height);
        EXPECT_EQ(png->rgba.size(), shown.size() * 4) << c.name;
        // The raw comparison relies on Color being four bytes in the order r, g, b, a, the same
        // layout as the decoded image.
        EXPECT_EQ(std::memcmp(png->rgba.data(), shown.data(), png->rgba.size()), 0) << c.name;
    }
}

TEST_F(AppTest, gif_export_decodes_to_the_same_pixels) {
    // Two opaque colours and full transparency fit a GIF palette exactly, so the round trip can be
    // compared pixel for pixel. Partly transparent colours could not survive it, since GIF pixels
    // are either opaque or clear.
    tool.color = {0, 128, 255, 255};
    stroke({{0, 0}, {31, 31}});
    tool.color = {250, 250, 0, 255};
    stroke({{31, 0}, {0, 31}});
    ASSERT_TRUE(tool.save(dir / "out.gif"));
    auto back = io::decode_image(dir / "out.gif");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->sprite.frames[0].layers[0].pixels, sprite().frames[0].layers[0].pixels);
}

// A 1 x 1 GIF holding `images` images.
std::string tiny_gif(int images) {
    // The literals contain zero bytes, so each needs its length; without it the string would end
    // at the first zero. The sizes add up to 13 + 6 + 15 * images + 1, which is 35 bytes for one
    // image and 50 for two.
    std::string g = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string("\x00\x00\x00\xff\xff\xff", 6);
    for (int i = 0; i < images; ++i) g += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    return g + "\x3b";
}

TEST_F(AppTest, saving_a_flat_frame_over_an_animation_fails) {
    { std::ofstream(dir / "anim.gif", std::ios::binary) << tiny_gif(2); }
    ASSERT_TRUE(tool.open(dir / "anim.gif"));
    tool.color = red;
    stroke({{0, 0}});
    // A direct save reports failure by its return value alone. After both refused saves, failures
    // holds a single entry, the one from save_document.
    EXPECT_FALSE(tool.save(dir / "anim.gif"));
    EXPECT_FALSE(tool.save_document());
    EXPECT_EQ(failures, std::vector<fs::path>{dir / "anim.gif"});
    // The animation must still be there byte for byte, so the refusal has to come before the file
    // is opened for writing.
    EXPECT_EQ(base::read_file(dir / "anim.gif").value(), tiny_gif(2));
    EXPECT_TRUE(tool.is_modified());
    // Elsewhere is fine; a one-image GIF saves over itself.
    EXPECT_TRUE(tool.save(dir / "still.gif"));
    { std::ofstream(dir / "one.gif", std::ios::binary) << tiny_gif(1); }
    ASSERT_TRUE(tool.open(dir / "one.gif"));
    stroke({{0, 0}});
    EXPECT_TRUE(tool.save_document());
}

TEST_F(AppTest, save_document_without_a_path_asks_and_a_failure_is_shown) {
    // Without a path, save_document returns false and sets save_as_requested. It does not call
    // save_failed, since a missing path is a question for the user and not an error.
    EXPECT_FALSE(tool.save_document());
    EXPECT_TRUE(tool.save_as_requested);
    EXPECT_TRUE(failures.empty());
    ASSERT_TRUE(tool.save(dir / "s.dwv"));
    stroke({{3, 3}});
    EXPECT_TRUE(tool.save_document());
    EXPECT_FALSE(tool.is_modified());
    // With the folder gone, the known path can no longer be written. TearDown still works, because
    // remove_all does not treat a missing folder as an error.
    fs::remove_all(dir);
    stroke({{4, 4}});
    EXPECT_FALSE(tool.save_document());
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(tool.is_modified());
    EXPECT_FALSE(tool.save(dir / "gone" / "x.png"));
}

TEST_F(AppTest, undo_takes_whole_gestures_and_shares_unchanged_layers) {
    tool.add_layer();
    tool.color = red;
    // Taken after add_layer, so the newest snapshot sits at index steps - 1 and the stroke's
    // snapshot will be at index steps.
    const std::size_t steps = tool.document.document().history.size();
    stroke({{0, 0}, {5, 0}, {5, 5}});
    // Press, two Drags and a Release make one step between them, so a single undo takes back the
    // whole line.
    EXPECT_EQ(tool.document.document().history.size(), steps + 1);
    // The step holds a new copy of the painted layer only.
    const auto& before = tool.document.document().history.snapshots()[steps - 1].sprite;
    const auto& after = tool.document.document().history.snapshots()[steps].sprite;
    // The new layer is the active one, so the stroke touches layer 1 and layer 0 keeps the same
    // pixel storage in both snapshots.
    EXPECT_TRUE(before.frames[0].layers[0].pixels.shares_with(after.frames[0].layers[0].pixels));
    EXPECT_FALSE(before.frames[0].layers[1].pixels.shares_with(after.frames[0].layers[1].pixels));

    ASSERT_TRUE(tool.undo());
    // Index 5 is (5, 0), a corner of the stroke.
    EXPECT_EQ(pixel(0, 1, 5), sprite::transparent);
    ASSERT_TRUE(tool.redo());
    EXPECT_EQ(pixel(0, 1, 5), red);

    // Nothing to undo keeps a selection; a real undo drops it.
    App fresh;
    fresh.choose_tool(PaintTool::Select);
    fresh.apply_tool(fresh.canvas_size(), PointerPhase::Press, {0, 0});
    fresh.apply_tool(fresh.canvas_size(), PointerPhase::Release, {2, 2});
    ASSERT_TRUE(fresh.tool_state.selection.has_value());
    EXPECT_FALSE(fresh.undo());
    EXPECT_TRUE(fresh.tool_state.selection.has_value());

    // A fill of the colour already there adds no step.
    tool.choose_tool(PaintTool::Fill);
    const std::size_t now = tool.document.document().history.size();
    // The stroke did not pass through (20, 20), so filling there with transparent changes no
    // pixel.
    tool.color = sprite::transparent;
    stroke({{20, 20}});
    EXPECT_EQ(tool.document.document().history.size(), now);
}

TEST_F(AppTest, undo_past_new_frames_shows_the_last_frame_left_and_paints_there) {
    tool.color = red;
    tool.add_frame();
    tool.add_frame();
    // add_frame makes the new frame current, so two calls on a one-frame sprite end at index 2.
    // Each undo then removes the last frame, and the index has to follow it down: 2, 1, 0.
    EXPECT_EQ(tool.current_frame, 2u);
    ASSERT_TRUE(tool.undo());
    EXPECT_EQ(tool.current_frame, 1u);
    ASSERT_TRUE(tool.undo());
    ASSERT_EQ(sprite().frames.size(), 1u);
    EXPECT_EQ(tool.current_frame, 0u);
    // Painting and effects act on the frame shown, not on one that is gone.
    stroke({{1, 0}});
    EXPECT_EQ(pixel(0, 0, 1), red);
    // store gives the whole sprite as a string, so one comparison catches a change anywhere in it.
    const std::string painted = sprite().store();
    tool.apply_effect(Effect::Invert);
    EXPECT_NE(sprite().store(), painted);
    // Redo brings a frame back without moving the shown one.
    ASSERT_TRUE(tool.undo());
    ASSERT_TRUE(tool.undo());
    ASSERT_TRUE(tool.redo());
    EXPECT_EQ(tool.current_frame, 0u);
}

TEST_F(AppTest, layer_and_frame_commands) {
    tool.add_layer(); // Layer 2 active
    // The braces hold visibility, opacity and whether the layer is to become active. The last
    // argument says whether the edit is committed as an undo step.
    tool.edit_layer(0, {true, 255, true}, true);
    EXPECT_EQ(sprite().frames[0].active, 0u);
    tool.move_layer_up();
    EXPECT_EQ(sprite().frames[0].layers[1].name, "Layer 1");
    // The active index follows the layer that moved; otherwise the next stroke would land on the
    // layer that took its old place.
    EXPECT_EQ(sprite().frames[0].active, 1u);
    tool.move_layer_up(); // already on top
    EXPECT_EQ(sprite().frames[0].active, 1u);
    tool.move_layer_down();
    EXPECT_EQ(sprite().frames[0].layers[0].name, "Layer 1");

    // Choosing the active layer again adds no step; choosing another adds one.
    const std::size_t steps = tool.document.document().history.size();
    tool.edit_layer(0, {true, 255, true}, true);
    EXPECT_EQ(tool.document.document().history.size(), steps);
    tool.edit_layer(1, {true, 255, true}, true);
    EXPECT_EQ(tool.document.document().history.size(), steps + 1);
    // A slider drag commits once when it ends.
    for (int v : {200, 150, 100}) tool.edit_layer(1, {true, static_cast<std::uint8_t>(v), false}, false);
    EXPECT_EQ(tool.document.document().history.size(), steps + 1);
    // The three uncommitted edits left the history alone. This one carries the final opacity and
    // adds the single step for the whole drag.
    tool.edit_layer(1, {true, 100, false}, true);
    EXPECT_EQ(tool.document.document().history.size(), steps + 2);

    // Frames: "×" on the only frame changes nothing.
    App single;
    single.delete_frame();
    EXPECT_EQ(single.sprite().frames.size(), 1u);
    EXPECT_FALSE(single.is_modified());
    tool.add_frame();
    EXPECT_EQ(sprite().frames.size(), 2u);
    // A new frame starts with one layer, even though frame 0 has two by now.
    EXPECT_EQ(sprite().frames[1].layers.size(), 1u);
    tool.choose_frame(0);
    // The copy goes right behind its source and becomes current, so the order is frame 0, copy,
    // added frame. The moves take the copy to index 2, where a further move does nothing, and back
    // to 1. Deleting it leaves index 1 on the added frame.
    tool.duplicate_frame();
    EXPECT_EQ(tool.current_frame, 1u);
    EXPECT_EQ(sprite().frames[1], sprite().frames[0]);
    tool.move_frame_later();
    EXPECT_EQ(tool.current_frame, 2u);
    tool.move_frame_later();
    EXPECT_EQ(tool.current_frame, 2u);
    tool.move_frame_earlier();
    EXPECT_EQ(tool.current_frame, 1u);
    tool.delete_frame();
    EXPECT_EQ(sprite().frames.size(), 2u);
    EXPECT_EQ(tool.current_frame, 1u);
}

TEST_F(AppTest, adjustment_rows_and_effects) {
    tool.brightness = -255;
    tool.apply_effect(Effect::Brightness);
    tool.apply_effect(Effect::Grayscale);
    tool.outline_color = red;
    tool.apply_effect(Effect::Outline);
    // The later checks read through this same reference, so they rely on the commands changing the
    // list in place. It starts as Brightness, Grayscale, Outline, becomes Grayscale, Brightness,
    // Outline after the first move, and ends as Grayscale, Outline.
    const auto& list = sprite().frames[0].layers[0].adjustments;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].adjustment, sprite::Adjustment::brightness(-255));
    // Effects of this kind are stored as entries beside the pixels, which stay exactly as they
    // were.
    EXPECT_EQ(sprite().frames[0].layers[0].pixels.get(), sprite::transparent_pixels(32, 32));
    tool.move_adjustment(0, App::EntryMove::Later);
    EXPECT_EQ(list[1].adjustment.kind, sprite::AdjustmentKind::Brightness);
    tool.move_adjustment(0, App::EntryMove::Earlier); // first: nothing
    EXPECT_EQ(list[0].adjustment.kind, sprite::AdjustmentKind::Grayscale);
    tool.move_adjustment(2, App::EntryMove::Later); // last: nothing
    EXPECT_EQ(list[2].adjustment.kind, sprite::AdjustmentKind::Outline);
    tool.move_adjustment(1, App::EntryMove::Remove);
    EXPECT_EQ(list.size(), 2u);

    App wide;
    // Unequal sides make a quarter turn visible: 32 x 16 becomes 16 x 32, a half turn keeps that,
    // and the last quarter turn gives 32 x 16 again.
    wide.document.change([](app::Picture& p) { p.sprite = sprite::Sprite::create(32, 16); });
    wide.add_frame();
    wide.apply_effect(Effect::Rotate90);
    // Width and height belong to the sprite, not to a frame, so a turn has to reach the frames
    // that are not current too.
    for (const auto& f : wide.sprite().frames)
        EXPECT_EQ(f.layers[0].pixels.size(), 512u);
    EXPECT_EQ(std::make_pair(wide.sprite().width, wide.sprite().height), std::make_pair(16u, 32u));
    wide.apply_effect(Effect::Rotate180);
    EXPECT_EQ(wide.sprite().width, 16u);
    wide.apply_effect(Effect::Rotate270);
    EXPECT_EQ(wide.sprite().width, 32u);
}

TEST_F(AppTest, eyedropper_picks_the_stored_pixel_of_the_active_layer) {
    const Color half{10, 20, 30, 128};
    tool.color = half;
    stroke({{2, 2}});
    tool.apply_effect(Effect::Grayscale);
    // With a grayscale adjustment and the layer hidden, what is on screen differs from the stored
    // pixel, so a pick of the stored colour cannot have come from the screen.
    tool.edit_layer(0, {false, 255, false}, true);
    tool.choose_tool(PaintTool::Eyedropper);
    tool.color = red;
    const std::string stored = sprite().store();
    stroke({{2, 2}});
    EXPECT_EQ(tool.color, half);
    // Outside the canvas there is no pixel to pick, and the colour stays as it was.
    stroke({{-1, 2}});
    EXPECT_EQ(tool.color, half);
    stroke({{0, 0}});
    EXPECT_EQ(tool.color, sprite::transparent);
    // Picking changes only the tool's colour, never the document.
    EXPECT_EQ(sprite().store(), stored);
}

TEST_F(AppTest, selection_never_moves_onto_another_layer_or_frame) {
    tool.color = red;
    stroke({{1, 1}});
    tool.choose_tool(PaintTool::Select);
    stroke({{0, 0}, {2, 2}});
    ASSERT_TRUE(tool.tool_state.selection.has_value());
    // Another layer becomes active by a click on its row: the selection goes.
    tool.add_layer();
    EXPECT_FALSE(tool.tool_state.selection.has_value());
    // The Select tool is still chosen. Had the old selection survived, this drag would start
    // inside it and move its pixels by (4, 4), taking (1, 1) to (5, 5), the pixel checked next.
    stroke({{1, 1}, {5, 5}});
    EXPECT_EQ(pixel(0, 1, 5 * 32 + 5), sprite::transparent);
    EXPECT_EQ(pixel(0, 0, 1 * 32 + 1), red);

    // Choosing another frame in the strip is no command, yet the next gesture drops the selection.
    tool.edit_layer(0, {true, 255, true}, true);
    stroke({{0, 0}, {2, 2}});
    ASSERT_TRUE(tool.tool_state.selection.has_value());
    // The frame is pushed straight into the document because add_frame would also make it current,
    // and the test needs the switch to come from choose_frame alone.
    tool.document.change([](app::Picture& p) {
        p.sprite.frames.push_back(sprite::Frame::from_pixels(sprite::transparent_pixels(32, 32)));
    });
    tool.choose_frame(1);
    stroke({{1, 1}, {6, 6}});
    EXPECT_EQ(pixel(1, 0, 7 * 32 + 7), sprite::transparent);
    EXPECT_EQ(pixel(0, 0, 1 * 32 + 1), red);

    // Changing tool after a move keeps the moved pixels and ends the selection with a step.
    tool.choose_frame(0);
    stroke({{0, 0}, {2, 2}});
    // The drag starts inside the selection and moves it by (2, 2), so the red pixel goes from (1,
    // 1) to (3, 3).
    stroke({{1, 1}, {3, 3}});
    // Counted after the move and before the tool changes, so the last check measures choose_tool
    // alone.
    const std::size_t steps = tool.document.document().history.size();
    tool.choose_tool(PaintTool::Pencil);
    EXPECT_FALSE(tool.tool_state.selection.has_value());
    EXPECT_EQ(pixel(0, 0, 3 * 32 + 3), red);
    EXPECT_EQ(tool.document.document().history.size(), steps);
}

TEST_F(AppTest, content_version_follows_what_the_frame_shows) {
    const std::uint64_t v0 = tool.content_version(0);
    EXPECT_EQ(tool.content_version(0), v0);
    stroke({{1, 1}});
    const std::uint64_t v1 = tool.content_version(0);
    EXPECT_NE(v1, v0);
    tool.edit_layer(0, {true, 100, false}, true);
    // Only the opacity changed here, no stored pixel, yet the frame looks different and needs
    // another version.
    EXPECT_NE(tool.content_version(0), v1);
    ASSERT_TRUE(tool.undo());
    // Undo brings back the earlier number instead of a new one: the version stands for the content
    // and does not count edits.
    EXPECT_EQ(tool.content_version(0), v1);
}

// Until the watcher has seen a write: the panes check once per frame.
template <class F> bool within_two_seconds(F&& done) {
    // Up to 400 waits of 5 ms make the two seconds, plus the time done itself takes. A success
    // ends the wait early.
    for (int i = 0; i < 400 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // done runs once more after the loop, even when it has just succeeded, so it must bear
    // repeated calls and stay true.
    return done();
}

TEST_F(AppTest, bound_to_the_store_it_follows_a_rename_and_outlives_its_trashed_file) {
    pellock::store::DocumentStore store;
    tool.use_store(store);
    const fs::path a = dir / "a.png", b = dir / "b.png";
    write_png(a, 4, 4, {0, 0, 255, 255});
    ASSERT_TRUE(tool.open_with_store(a, store));
    EXPECT_FALSE(tool.is_modified());
    tool.color = red;
    // The edit is unsaved when the file is renamed, so it has to survive the change of path and
    // reach the file under its new name.
    stroke({{0, 0}});
    fs::rename(a, b);
    // The store is told after the file has moved on disk, and the tool takes up the new path at
    // its next check_disk.
    store.moved(a, b);
    tool.check_disk();
    EXPECT_EQ(tool.save_path(), b);
    EXPECT_FALSE(tool.conflict()) << "a rename is no outside change";
    ASSERT_TRUE(tool.save_document());
    EXPECT_FALSE(fs::exists(a)) << "the edit went to a new file under the old name";
    auto saved = io::decode_image(b);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->sprite.frames[0].layers[0].pixels[0], red);
    EXPECT_EQ(store.open(b, "").read(), *base::read_file(b)) << "the entry holds the file's bytes";

    stroke({{1, 1}});
    fs::remove(b);
    store.removed(b);
    tool.check_disk();
    EXPECT_TRUE(tool.is_modified());
    // Losing the path puts the tool in the same state as a new sprite: save_document asks for a
    // place instead of recreating the file, and reports no failure.
    EXPECT_EQ(tool.save_path(), std::nullopt);
    EXPECT_FALSE(tool.save_document());
    EXPECT_TRUE(tool.save_as_requested) << "the next save asks where";
    EXPECT_FALSE(fs::exists(b)) << "nothing wrote the file back";
    EXPECT_TRUE(failures.empty());
    ASSERT_TRUE(tool.save(dir / "kept.png"));
    EXPECT_FALSE(tool.is_modified());
    EXPECT_TRUE(io::decode_image(dir / "kept.png"));
}

TEST_F(AppTest, an_image_changed_into_what_does_not_decode_asks_with_the_error) {
    pellock::store::DocumentStore store;
    tool.use_store(store);
    const fs::path a = dir / "a.png";
    write_png(a, 4, 4, {0, 0, 255, 255});
    ASSERT_TRUE(tool.open_with_store(a, store));
    // The file is written behind the store's back, with no call to announce it, so the change has
    // to be noticed by watching the disk. That can take a moment, hence the polling.
    std::ofstream(a, std::ios::binary) << "not a picture";
    ASSERT_TRUE(within_two_seconds([&] {
        tool.check_disk();
        return tool.conflict();
    }));
    // This must stop the test when there is no refusal, because the next line reads through the
    // optional.
    ASSERT_TRUE(tool.document.refusal());
    EXPECT_EQ(*tool.document.refusal(), "the image cannot be read or decoded");
    EXPECT_FALSE(tool.save_document());
    // Naming the path outright gets round the conflict no more than save_document does.
    EXPECT_FALSE(tool.save(a));
    EXPECT_EQ(*base::read_file(a), "not a picture") << "no save writes over it before the choice";
    // Overwriting is the explicit choice that settles the conflict: the picture held in memory
    // replaces the unreadable bytes, and the file decodes again.
    tool.overwrite_disk();
    EXPECT_TRUE(io::decode_image(a));
    EXPECT_FALSE(tool.conflict());
}

} // namespace
