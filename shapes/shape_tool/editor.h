// The Shape tool's state: one shapes document under the document machinery, the view (centre,
// zoom, pointer), the touch selection over its points, the editing and animating modes, the
// current animation and frame with the pose shown in animating mode, and a file operation waiting
// for the unsaved-changes question. The operations here need no toolkit; the side panel, the
// canvas view and the per-frame interface (`attach_canvas`, `editor_ui`) live in the GUI target.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/worker.h"
#include "canvas2d/canvas.h"
#include "documents/session.h"
#include "panels/browser/open_request.h"
#include "platform/gpu/gpu.h"
#include "shapes/render/select.h"
#include "shapes/render/touch_selection.h"
#include "shapes/shape_tool/command.h"
#include "shapes/shape_tool/dialog_provider.h"
#include "shapes/shape_tool/document.h"
#include "shapes/shape_tool/drawn_paths.h"
#include "shapes/shape_tool/panel_action.h"

namespace gui {
class Ui;
}
namespace shape_editor::viewport {
class Viewport;
}

namespace shape_editor::editor {

using ga2::vector::Vector;

enum class FileAction : std::uint8_t { New, Open, Reload };

// A drag begun on empty canvas: the primary button pans, the secondary one boxes a selection.
struct Gesture {
    enum class Kind : std::uint8_t { Pan, Box };
    Kind kind = Kind::Pan;
    Vector start_shape;   // shape units
    Vector start_pointer; // canvas pixels from the centre, y up
};

namespace animation {
// One frame without offsets lasting 1 second.
[[nodiscard]] game_shapes::Animation base_animation();
} // namespace animation

namespace edits {
// Gives the point at `index` the name, in place; its anchor entry follows it. Nothing when the name
// is taken (by the point itself too) or the index is out of range.
void rename_point(game_shapes::Shapes& shapes, std::size_t index, std::string_view name);
// Why `rename_point` keeps the old name, for the user; none when it renames or there is nothing to say
// (the same name, no such point).
[[nodiscard]] std::optional<std::string> point_name_refusal(const game_shapes::Shapes& shapes, std::size_t index,
                                                            std::string_view name);
// Controls first, the end point last; none for Close.
[[nodiscard]] std::vector<std::size_t> command_points(const game_shapes::Command& command);
// "path{n}" for the first n from the path count up that no path has.
[[nodiscard]] std::string fresh_path_name(const game_shapes::Shapes& shapes);
} // namespace edits

namespace render {
// Fills a circle of the radius around the position.
void render_point(vexel_g::Canvas& canvas, const vexel_g::Paint& paint, Vector position, float radius);
} // namespace render

// The middle of the points' bounding box (NaN coordinates ignored); (0, 0) without points.
[[nodiscard]] Vector points_center(std::span<const Vector> points);
// log2(24 / (zoom × 18)) rounded, clamped to −64 … 64, 0 when not a number.
[[nodiscard]] std::int8_t grid_exponent(float zoom);

// One frame's pointer input over the canvas.
struct CanvasInput {
    std::optional<Vector> pointer; // canvas pixels from the centre, y up, when the position is known
    bool over = false;             // the pointer is over the canvas
    bool held = false;             // a button pressed on the canvas is still held
    float zoom_factor = 1.0f;      // 1 when the user made no zoom gesture
    Vector scroll{0, 0};           // logical points
    std::array<bool, 2> pressed{}; // primary, secondary went down this frame
    std::array<bool, 2> released{};
    bool ctrl = false, shift = false;
};

enum class Shortcut : std::uint8_t {
    SwitchMode, ResetView, DeleteSelection, AddFrame, ReplaceFrame, ClearAnimation, DeleteFrame,
    New, Mirror, Redo, Undo, Save, SaveAs, Open, Reload,
};

struct ViewportDeleter {
    void (*destroy)(viewport::Viewport*) = nullptr;
    void operator()(viewport::Viewport* v) const {
        if (destroy) destroy(v);
    }
};

using Session = pellock::session::Session<document::ShapesDocument>;

using base::worker_open_bytes;

// What opening a file makes before the tool shows it, none of it bound to the window's store, so
// that a large file is read and parsed on a worker while the window keeps drawing.
struct OpenedFile {
    std::string bytes; // the file's text
    pellock::Document<document::ShapesDocument> document;
};
// Reads and loads `path`; why not when it cannot be read or is not a shapes text. A document
// without animations is given `animation` as the tool adopts it (an undo step, clean), so that the
// frame taking a file read on a worker writes none of its text.
[[nodiscard]] std::expected<OpenedFile, std::string> open_file(const std::filesystem::path& path,
                                                               const std::string& animation);

class Editor {
  public:
    explicit Editor(command::Receiver inbox);

    // File operations. `open`, `open_with_store` and `save_to` only answer; the others report
    // through `dialogs`. Opened or saved through the window's store, the document is bound to the
    // file's entry and follows the renames, moves and trash the store learns of.
    // The window's store its documents live in, bound once by the host before it opens or saves any.
    void use_store(pellock::store::DocumentStore& store) { store_ = &store; }
    bool open(const std::filesystem::path& path);
    // A large file opens on a worker (see `opening`): true then means the open is under way.
    bool open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    // Takes an open made on a worker once it is ready; the pane calls it every frame. Answers
    // whether the document changed.
    bool poll_open();
    // Waits for an open under way and takes it.
    bool finish_open();
    bool save_to(const std::filesystem::path& path);
    void save_as();
    void save();
    void perform(FileAction action);
    // New, Open or Reload: at once when nothing would be lost, else after the question.
    void request(FileAction action);
    // Once per frame: a rename or move is followed; a clean document takes an outside change of its
    // file; over edits, for content the reader refuses or a removed file the session asks.
    void check_disk();
    [[nodiscard]] bool is_modified() const { return document.is_modified(); }
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const { return document.save_path(); }
    // Where Save As starts: the document's file, kept after the file was removed.
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const { return document.path(); }
    [[nodiscard]] std::vector<pellock::Unsaved> unsaved() const { return document.unsaved(); }
    // The file changed under the document, and saves write nothing over it until the user chooses.
    [[nodiscard]] bool conflict() const {
        return document.question() && document.question() != pellock::session::Question::Removed;
    }

    // Animation bookkeeping.
    void adopt_animation();
    void step_frame();
    [[nodiscard]] game_shapes::Frame current_frame() const;
    void add_frame();
    void replace_frame();
    void delete_frame();
    void clear_animation();
    // The pose: the base points moved by the current frame's offsets, one per point.
    void refresh_pose();

    void apply_action(gui_panel::PanelAction action);
    void delete_selection();
    void mirror();
    void shortcut(Shortcut key);
    void canvas_input(const CanvasInput& input);

    [[nodiscard]] gui_panel::PanelView panel_view() const;
    [[nodiscard]] float scale() const { return zoom * 18.0f; }
    [[nodiscard]] Vector to_shape(Vector canvas_pixels) const;
    // One frame of the view on a canvas whose transform puts the origin at its centre, y up; `kept`
    // holds what the view keeps of the paths between frames.
    void draw(vexel_g::Canvas& canvas, vexel_g::text::FontId font, drawn_paths::DrawnPaths& kept) const;
    void draw(vexel_g::Canvas& canvas, vexel_g::text::FontId font) const;
    // Everything `draw` reads: two equal keys draw the same pixels on a canvas of one size.
    struct DrawKey {
        float scale = 0;
        Vector center, canvas_size;
        pellock::SharedList<game_shapes::ShapePath> paths;
        // The points' names and their shown positions (bit for bit), hashed: a copy of them would
        // hold the points a second time.
        std::uint64_t names = 0;
        std::uint64_t positions = 0;
        std::vector<std::size_t> selected; // ascending
        std::optional<std::pair<Vector, Vector>> box;
        friend bool operator==(const DrawKey&, const DrawKey&) = default;
    };
    [[nodiscard]] DrawKey draw_key() const;

    // GUI target: the offscreen canvas on the device, and one frame of the tool's pane.
    bool attach_canvas(gpu::Device device, gpu::Queue queue, gpu::TextureFormat format);
    [[nodiscard]] std::vector<gui_panel::PanelAction> editor_ui(gui::Ui& ui);

    Session document;
    command::Receiver command_inbox;
    std::vector<Vector> pose;
    std::unique_ptr<viewport::Viewport, ViewportDeleter> viewport;
    touch_selection::Selection<Vector> selection;
    vexel_shapes::select::SelectionEditor selector;
    std::string animation = "idle";
    std::unique_ptr<dialog_provider::DialogProvider> dialogs;
    Vector pointer{0, 0};
    Vector canvas_size{0, 0};
    Vector center{0, 0};
    std::size_t frame = 0;
    std::optional<Gesture> gesture;
    float zoom = 1.0f;
    Snapping snapping = Snapping::grid();
    bool animating = false;
    std::optional<FileAction> confirm;
    // Inside the workspace: Open and Reload become `open_request`, which the workspace carries out.
    bool hosted = false;
    std::optional<quorlin::files::Open> open_request;
    [[nodiscard]] std::optional<quorlin::files::Open> take_open_request() {
        return std::exchange(open_request, std::nullopt);
    }
    // A file opening on a worker: the document shown stays as it was, and the pane only says so.
    struct Opening {
        std::filesystem::path path;
        pellock::store::DocumentStore* store = nullptr;
        base::Worker<std::expected<OpenedFile, std::string>> worker;
    };
    std::optional<Opening> opening;
    // Why the last file the workspace opened here was refused, shown over the canvas; empty once
    // one opens, so an unchanged pane is never taken for the file's content.
    std::string open_message;
    // Why a typed point name was refused (by point), and what the last save kept as written.
    std::optional<std::pair<std::size_t, std::string>> point_note;
    std::string file_note;

  private:
    // The points where they are shown (posed while animating), and the box-selection's corners in
    // shape units while one is being dragged.
    [[nodiscard]] std::vector<Vector> shown_positions() const;
    [[nodiscard]] std::optional<std::pair<Vector, Vector>> selection_box() const;
    [[nodiscard]] std::filesystem::path start_folder() const;
    [[nodiscard]] game_shapes::Animation& current_or_base(game_shapes::Shapes& shapes) const;
    void replace_document(Session next);
    void press(std::size_t button, const CanvasInput& input);
    void release(std::size_t button, const CanvasInput& input);
    // The window's store (`use_store`), which saves bind to; none outside the workspace.
    pellock::store::DocumentStore* store_ = nullptr;
};

} // namespace shape_editor::editor
