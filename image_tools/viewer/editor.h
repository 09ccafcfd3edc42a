// The Viewer's editor state without the view's GPU objects: the folder listing and the current
// image, navigation, pending turns and mirrors kept per file, saving them back, the status message,
// the fit/actual-size/percentage arithmetic of the toolbar, the shown box, the animation clock, the
// check for outside changes and pointer navigation. The viewport (GUI target) draws and decodes.
#pragma once

#include "documents/session.h"
#include "documents/store.h"
#include "documents/unsaved.h"
#include "image_tools/viewer/content.h"
#include "image_tools/viewer/dialog_provider.h"
#include "platform/gpu/gpu.h"
#include "base/worker.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gui {
class Ui;
struct Rect;
}

namespace viewer::viewport {
class Viewport;
}

namespace viewer::editor {

struct Transform {
    bool mirrored = false;
    std::uint8_t quarter_turns = 0; // clockwise, 0..3
    [[nodiscard]] bool unchanged() const { return !mirrored && quarter_turns == 0; }
    friend bool operator==(const Transform&, const Transform&) = default;
};

// Pixels of any size (`pixel_bytes` each, rows top first) with a transform applied in the order the
// view shows it: the horizontal mirror first, then the clockwise quarter turns. Odd turns exchange
// width and height.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t pixel_bytes = 4;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Pixels&, const Pixels&) = default;
};
[[nodiscard]] Pixels transformed(const Pixels& source, Transform transform);

struct Status {
    std::string text;
    float seconds = 0;
};

// Where the picture lies in canvas coordinates (physical pixels, origin at the view centre): the
// shown box holds the turned picture; the upright box, turned about its centre, covers it.
struct ShownBox {
    std::array<float, 2> top_left{0, 0}, size{0, 0};
    std::array<float, 2> upright_top_left{0, 0}, upright_size{0, 0};
    friend bool operator==(const ShownBox&, const ShownBox&) = default;
};

// The current image as a document: its pending turn and mirror. The file holds the picture
// whatever the value, so the file's bytes, not a printed value, are what the window's store entry
// and the disk checks keep (another tool on the file opens them); a save writes the turned picture
// through `save_written`.
struct Viewed {
    using Error = std::string;
    static constexpr bool entry_holds_file = true;
    Transform transform;
    // Whatever the file holds, it holds no pending change.
    [[nodiscard]] static std::expected<Viewed, std::string>
    load(std::string_view, const std::optional<std::filesystem::path>&) {
        return Viewed{};
    }
    [[nodiscard]] std::string store() const {
        return std::to_string(transform.quarter_turns) + (transform.mirrored ? " mirrored" : "");
    }
    friend bool operator==(const Viewed&, const Viewed&) = default;
};
using ViewSession = pellock::session::Session<Viewed>;

// One frame's pointer over the view, in physical pixels (the GUI's points times pixels per point).
struct PointerFrame {
    std::optional<std::array<float, 2>> pointer; // relative to the view centre
    std::optional<std::array<float, 2>> drag;    // movement this frame while the view is dragged
    bool hovered = false;
    float zoom_factor = 1;                     // the GUI's pinch zoom of this frame
    std::array<float, 2> scroll{0, 0};         // wheel movement in points
    bool command = false, shift = false;
};

struct ViewportDeleter {
    void (*destroy)(::viewer::viewport::Viewport*) = nullptr;
    void operator()(::viewer::viewport::Viewport* v) const {
        if (destroy) destroy(v);
    }
};

// What a picture of this many pixels may take: the Viewer shows a picture in bands of rows, so
// no texture limits its pixels, only memory. A pixel is held about four times over (decoded,
// uploaded, turned for a save, and the next picture read meanwhile, 4 bytes each); a picture may
// take a quarter of the machine's memory, and never less than every tool's own budget.
[[nodiscard]] std::uint64_t pixel_budget(std::uint64_t memory_bytes);
// The machine's physical memory in bytes; 0 when it cannot be told.
[[nodiscard]] std::uint64_t physical_memory();

class Editor {
  public:
    explicit Editor(std::vector<std::string> paths = {});

    // The listing of the path's folder with the path selected (the path alone when it is not in it).
    void open(const std::filesystem::path& path);

    void previous();
    void next();
    void first();
    void last();
    // Makes `i` current, resetting the view, unless it already is and something is loaded.
    void select(std::size_t i);

    [[nodiscard]] bool has_current() const { return index < paths.size(); }
    [[nodiscard]] std::optional<std::string> current_path() const {
        return has_current() ? std::optional(paths[index]) : std::nullopt;
    }
    [[nodiscard]] Transform current_transform() const;
    // The current image's: its session's, which undo and redo move too.
    [[nodiscard]] bool is_modified() const;
    void rotate();
    void mirror();
    // The current image's turns and mirrors, step by step.
    void undo();
    void redo();

    void fit();
    void actual_size();
    // The toolbar's "{}%": 100 without an image size.
    [[nodiscard]] std::uint32_t zoom_percent() const;

    // Writes the current image, its pending transform applied (the mirror first, the turns after, as
    // the view shows it), to `target` in the format of its extension. A source holding several images
    // is refused, so an animation is never replaced by its first frame.
    bool save(const std::filesystem::path& target);
    // The same for the file `source` of the listing, whether or not it is the current one.
    bool save_file(const std::string& source, const std::filesystem::path& target);
    // The same on a worker, so a large picture's encoding never holds the window: false when there
    // is nothing to save. The view says it is saving, the file's turns wait for it, and the outcome
    // comes to `finish_saving` (which the panel calls each frame) and on to `own_save`.
    bool start_save(const std::filesystem::path& target);
    [[nodiscard]] bool save_running() const { return saving.has_value(); }
    // Takes the worker's outcome once it is there (or at once, waiting for it, when `wait`).
    void finish_saving(bool wait = false);
    void save_current();
    // Every file with a pending turn or mirror, current or not: what a save would write and the
    // window's close question names.
    [[nodiscard]] bool any_pending() const { return !transforms.empty(); }
    [[nodiscard]] std::vector<pellock::Unsaved> unsaved() const;
    pellock::SavedFiles save_unsaved();
    // A file or folder renamed or moved in Files: the listing and the pending transforms take the
    // new paths. Trashed or deleted: its pending transform stays, over the image as it was when
    // turned, and waits for a save under a new name (a plain save asks where).
    void relocated(const pellock::store::Relocation& change);
    // Where a plain save of the current image writes: none without one, or after its file was
    // removed.
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const;
    // The provider's pick when it gives one; otherwise the workspace's Save As is asked for
    // (`save_as_requested`), so the toolbar's Save As button never does nothing.
    void save_current_as();
    bool save_as_requested = false;
    // The file and outcome of the last save made on the worker, for the workspace's status.
    std::optional<pellock::OwnSave> own_save;
    // Asks the dialogs for an image and opens it with its folder.
    void open_picked();

    // The shown box for the image size, the view size and the pending transform; none without a size.
    [[nodiscard]] std::optional<ShownBox> shown_box() const;
    // Steps the current animation (two or more frames).
    void animate(float dt);
    // Once per frame: what the session saw of the current file. An outside change (or another
    // tool's save) reloads a clean picture, keeping pan and zoom; over a pending turn the session
    // asks, and no save writes over the file until the user answers. A file removed under a
    // pending turn waits for a save under a new name.
    void check_disk();
    // The question's answers: the file's version (the turn dropped), or this one written over it.
    void take_outside();
    void overwrite_outside();
    // Drag panning, zooming about the pointer and wheel scrolling.
    void pointer_navigation(const PointerFrame& frame);
    void zoom_about_anchor(float z);

    // One frame of the panel, its toolbar and its keys (GUI target).
    void panel_ui(gui::Ui& ui);
    void toolbar_ui(gui::Ui& ui);
    void keyboard_input(gui::Ui& ui, float dt);
    void copy_current_path();
    // The empty view's hint and its button that opens an image.
    void empty_prompt(gui::Ui& ui, const gui::Rect& area);
    // Why the current file shows nothing, or not all of it, over the view.
    void problem_notice(gui::Ui& ui, const gui::Rect& area);

    // The GPU view, made by attach_canvas (GUI target); false when the canvas cannot be made.
    bool attach_canvas(gpu::Device device, gpu::Queue queue, gpu::TextureFormat format);

    void set_status(std::string text, float seconds) { status = Status{std::move(text), seconds}; }
    // One frame's time step: the status counts down and goes at zero.
    void tick(float dt);
    // Seconds until time alone changes something (the next animation frame, the status note going,
    // the next look at the file), or none.
    [[nodiscard]] std::optional<float> next_timed_change() const;

    std::vector<std::string> paths;
    std::size_t index = 0;
    std::map<std::string, Transform> transforms;
    // For each file with a pending transform, its bytes when it was last turned or mirrored: what a
    // save writes once the file was removed. A file still there is read again at its save.
    std::map<std::string, std::string> kept_bytes;
    // The files with a pending transform that were trashed or deleted since.
    std::set<std::string> removed;
    std::optional<Status> status;
    std::unique_ptr<dialog_provider::DialogProvider> dialogs;
    std::array<float, 2> pan{0, 0};
    float zoom = 1.0f;
    std::array<float, 2> anchor{0, 0};
    std::array<float, 2> view_size{0, 0};
    std::optional<std::array<float, 2>> image_size;
    bool needs_reload = true;
    // Whether something is shown for the current path (set by the viewport once it has loaded).
    bool loaded = false;
    std::optional<LoadedContent> content;
    // The file the viewport is decoding on a worker or still uploading, while it is; the view says
    // it is opening.
    std::optional<std::string> opening;
    // What decodes a raster file on that worker.
    FrameReader read_raster = read_frames;
    // Set by the viewport: why the current file could not be loaded (until the next load), and why
    // the last drawing of it was refused (until one is drawn whole).
    std::optional<std::string> load_problem, draw_problem;
    // The current image's document, bound to its entry in `window_store` when there is one; none
    // without a current file that reads. `session_path` is the listing entry it is for.
    std::optional<ViewSession> session;
    std::string session_path;
    pellock::store::DocumentStore* window_store = nullptr;
    // Binds the window's store, once, before the host opens or saves anything.
    void use_store(pellock::store::DocumentStore& store) { window_store = &store; }
    // Files whose user chose to write their version over an outside change: what is turned is the
    // picture as it was when turned, not the file's new content.
    std::set<std::string> overwriting;
    bool accent_dark_base = true; // the panel's own look, whatever the workspace's theme
    float vividness = 1.0f;
    std::unique_ptr<::viewer::viewport::Viewport, ViewportDeleter> viewport;
    // The viewport lowers max_side to the device's largest texture; the pixels are the machine's.
    images::ReadLimits limits{.max_pixels = pixel_budget(physical_memory())};

    // What a save made on its own thread: the error line to print and which dialog to show, if any.
    struct Written {
        std::optional<std::string> error;
        bool reading_failed = false; // the source could not be read, not the target written
        std::string bytes;           // what was written
    };
    struct Saving {
        std::string source;
        std::filesystem::path target;
        base::Worker<Written> worker;
    };
    std::optional<Saving> saving;

  private:
    void store_transform(Transform t);
    // Keeps `t` as the pending change of `path` (none when unchanged, unless the file was removed).
    void record_pending(const std::string& path, Transform t);
    // The session of the current image, made when it has none for it.
    void bind_current();
    void drop_session();
    // After the session's value changed: the pending map follows, and back at the file's own
    // picture the document is clean again.
    void after_change();
    // A save of `source` to `target` wrote `bytes`: the session counts it.
    void settle_session(const std::string& source, const std::filesystem::path& target, std::string bytes);
    pellock::session::Mark clean_mark_;
    // What `save_file` and `start_save` write, with copies of what it reads so it runs anywhere.
    [[nodiscard]] std::function<Written()> save_work(const std::string& source, const std::filesystem::path& target) const;
    bool settle_save(const std::string& source, const std::filesystem::path& target, const Written& written);
    // The image size as the view fits it: width and height exchanged for an odd number of turns.
    [[nodiscard]] std::optional<std::array<float, 2>> turned_size() const;
    [[nodiscard]] float fitted_width() const;
};

} // namespace viewer::editor
