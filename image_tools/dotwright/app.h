// The Image tool's state and the commands its panes call: one sprite as a document with undo, the
// drawing tools' state, the view (frame, pan, zoom), the chosen tool, colours and brush. Every change
// of the sprite sets the document's pending-edit flag and commits when the change is complete, which
// adds an undo step only when the stored sprite differs.
//
// Only hosted behaviour exists: Save As raises `save_as_requested` for the workspace's own dialog.
#pragma once

#include "documents/session.h"
#include "image_tools/dotwright/sprite.h"
#include "image_tools/dotwright/tools.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace gui {
class Ui;
struct Rect;
struct Response;
} // namespace gui

namespace dotwright::app {

using sprite::Color;
using sprite::Sprite;

// The Effects menu's commands.
enum class Effect : std::uint8_t {
    Grayscale,
    Invert,
    FlipHorizontal,
    FlipVertical,
    Rotate90,
    Rotate180,
    Rotate270,
    Brightness, // with the `brightness` value
    Contrast,   // with the `contrast` value
    Outline,    // with `outline_color`
};

// What a layer row changed this frame.
struct LayerEdit {
    bool visible = true;
    std::uint8_t opacity = 255;
    bool make_active = false;
};

// GPU textures of the panes; defined by the panel target, absent in headless use.
struct Textures;

// The tool's document: a sprite read from a sprite file, or from an image file (by the path's
// extension) as one frame and one layer. Its stored form is the sprite file's, so undo steps
// compare whole sprites; an image file's bytes are another form, so the window's store keeps the
// file's bytes for the other panes, and image saves write through `save_written`.
struct Picture {
    using Error = std::string;
    static constexpr bool entry_holds_file = true;
    // The saved bytes of an opened image are the file's own, so building the sprite file's bytes at
    // open (a second whole copy of the pixels) would only be thrown away.
    static constexpr bool stores_saved_on_demand = true;
    Sprite sprite;

    [[nodiscard]] static std::expected<Picture, std::string>
    load(std::string_view bytes, const std::optional<std::filesystem::path>& path);
    [[nodiscard]] std::string store() const { return sprite.store(); }
    [[nodiscard]] bool same_stored(const Picture& other) const { return sprite.same_stored(other.sprite); }
    friend bool operator==(const Picture&, const Picture&) = default;
};
using PictureSession = pellock::session::Session<Picture>;

class App {
  public:
    App();

    // png, jpg, jpeg, gif or bmp in any case: the files the workspace routes here.
    [[nodiscard]] static bool handles(const std::filesystem::path& path);

    // An image (by extension) or a sprite file; false leaves everything as it was. Through the
    // window's store the document is bound to the file's entry and follows the renames, moves and
    // trash the store learns of.
    bool open(const std::filesystem::path& path);
    bool open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    // The window's store its documents live in, bound once by the host before it opens or saves any.
    void use_store(pellock::store::DocumentStore& store) { store_ = &store; }
    // The workspace's Save and Save As: an image export for image extensions, else a sprite file.
    [[nodiscard]] bool save(const std::filesystem::path& path);
    // The Tools pane's Save: to the document's path, telling the user when it fails; without a
    // place to save (untitled, or its file was removed) the workspace asks where.
    bool save_document();
    void save_as() { save_as_requested = true; }
    [[nodiscard]] bool is_modified() const { return document.is_modified(); }
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const { return document.save_path(); }
    // Where Save As starts: the document's file, kept after the file was removed.
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const { return document.path(); }
    [[nodiscard]] std::vector<pellock::Unsaved> unsaved() const { return document.unsaved(); }
    [[nodiscard]] const Sprite& sprite() const { return document.value().sprite; }

    // Once per frame: a rename or move is followed; an outside change of the file reopens a clean
    // sprite; over edits, for content the reader refuses or a removed file the session asks, and
    // saves write nothing over the file until the user reloads or overwrites.
    void check_disk();
    // The question's answers: the file's version, or this one written over it.
    void take_disk();
    void overwrite_disk();
    [[nodiscard]] bool conflict() const {
        return document.question() && document.question() != pellock::session::Question::Removed;
    }
    // Why the last file given to `open` was refused; empty once one opens.
    std::string open_message;

    // One pointer event from the canvas.
    void apply_tool(tools::Size size, tools::PointerPhase phase, tools::Point position);
    [[nodiscard]] tools::Size canvas_size() const;

    bool undo();
    bool redo();
    void choose_tool(tools::PaintTool next);

    void apply_effect(Effect effect);

    void add_layer();
    void duplicate_layer();
    void delete_layer();
    void move_layer_up();
    void move_layer_down();
    // A layer row's change; `finished` commits (a click, a toggle, a slider released).
    void edit_layer(std::size_t index, const LayerEdit& edit, bool finished);
    // An adjustment row's change of the active layer's entry `index`.
    void edit_adjustment(std::size_t index, const sprite::AdjustmentEntry& entry, bool finished);
    enum class EntryMove : std::uint8_t { Earlier, Later, Remove };
    void move_adjustment(std::size_t index, EntryMove move);

    void add_frame();
    void duplicate_frame();
    void delete_frame();
    void move_frame_earlier();
    void move_frame_later();
    void choose_frame(std::size_t index) { current_frame = index; }

    // The frame flattened (width x height, straight alpha); transparent for an index that is no frame.
    [[nodiscard]] std::vector<Color> color_image(std::size_t frame) const;
    // Changes whenever what color_image(frame) shows changes.
    [[nodiscard]] std::uint64_t content_version(std::size_t frame) const;
    // What painting changed of frame `frame` since content version `versions.front()`, with each
    // version it went through: a view of one of them brings only `box` up to date.
    struct Painted {
        std::size_t frame = 0;
        std::vector<std::uint64_t> versions;
        tools::Touched box;
    };
    std::optional<Painted> painted;

    // The panes' parts (defined by the panel target).
    void handle_shortcuts(gui::Ui& ui);
    void effects_menu_contents(gui::Ui& ui);
    void toolbar_contents(gui::Ui& ui);
    // Pointer to pixels: press, drag and release on the picture rectangle.
    void paint(const gui::Response& response, const gui::Rect& picture, bool allowed);
    // The canvas texture, brought up to date; 0 without a GL context.
    [[nodiscard]] std::uint32_t canvas_texture();

    [[nodiscard]] const sprite::Frame* frame() const {
        return current_frame < sprite().frames.size() ? &sprite().frames[current_frame] : nullptr;
    }

    PictureSession document;
    tools::ToolState tool_state;
    std::size_t current_frame = 0;
    bool stroke_active = false;
    std::optional<tools::Point> last_cell;
    Color color{0, 0, 0, 255};
    std::array<float, 2> pan{0, 0};
    float zoom = 0;
    std::int32_t brightness = 0;
    std::int32_t contrast = 100;
    Color outline_color{0, 0, 0, 255};
    std::uint32_t brush_size = 1;
    tools::PaintTool tool = tools::PaintTool::Pencil;
    bool save_as_requested = false;
    // Images wider or higher than this are refused before decoding (the GPU's largest texture;
    // set by the panes once a GL context exists). 0: only the pixel limit.
    std::uint32_t max_texture_side = 0;
    // Told when a save fails; the workspace gives it the modal "Saving failed" dialog
    // (`ui::show_save_failed`), the model alone tells no one.
    std::function<void(const std::filesystem::path&)> save_failed;
    // Asked before a save to a flat picture (PNG, JPEG, BMP, GIF) that would leave out part of the
    // sprite (frames, layers, adjustments), its own picture included, with the question naming
    // what; false keeps the file unwritten. The workspace
    // gives it its yes/no dialog; unset, the save goes ahead.
    std::function<bool(const std::string&)> confirm_flat;
    // Why the last save wrote nothing at the user's word (the flat save declined), for the
    // workspace to say in place of a failure; taking it clears it.
    [[nodiscard]] std::optional<std::string> take_declined() { return std::exchange(declined_, std::nullopt); }
    std::shared_ptr<Textures> textures;

  private:
    bool export_image(const std::filesystem::path& path);
    // Whether a flat save to `path` may go ahead: nothing is lost, or the user agreed.
    bool flat_save_agreed(const std::filesystem::path& path);
    // Every change of the sprite: flag, work on it, commit.
    template <class F> void change(F&& work);
    // A change of the sprite that is not a finished step (a gesture, a slider held).
    template <class F> decltype(auto) touch(F&& work) {
        return document.change([&](Picture& p) -> decltype(auto) { return work(p.sprite); });
    }
    // The frame shown, in the sprite being changed.
    [[nodiscard]] sprite::Frame* frame_in(Sprite& s) const {
        return current_frame < s.frames.size() ? &s.frames[current_frame] : nullptr;
    }
    // Opened: the view and the gesture start afresh.
    bool adopt(PictureSession opened, const std::filesystem::path& path);
    // The window's store (`use_store`); none outside the workspace.
    pellock::store::DocumentStore* store_ = nullptr;
    std::optional<std::string> declined_;
    void drop_selection();
    // After an undo or redo: no gesture or selection survives it, and the shown frame exists.
    void after_history_step();
    void reset_view();
    void note_painted(std::uint64_t before, const tools::Touched& touched);

    // The file the sprite was opened from when it holds several images (an animated GIF).
    std::optional<std::filesystem::path> multi_image_source_;
    // Where the selection was lifted: frame, layer and sprite size.
    struct Owner {
        std::size_t frame = 0, layer = 0;
        std::uint32_t width = 0, height = 0;
        friend bool operator==(const Owner&, const Owner&) = default;
    };
    [[nodiscard]] std::optional<Owner> owner_now() const;
    std::optional<Owner> selection_owner_;
};

// Whether an image export keeps all of the sprite: one frame, one visible layer at full opacity.
// Adjustments are baked into the image as they are shown, so reopening it gives the same picture.
[[nodiscard]] bool image_holds_whole(const Sprite& sprite);

} // namespace dotwright::app
