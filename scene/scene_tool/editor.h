// The Scene tool: one scene document at a time, a `.mesh` text whose first scene is evaluated and
// shown, or a Unity scene or prefab converted on opening (saved only through Save As to a `.mesh`
// path). Every edit goes root copy → edit → text → build → new `Loaded` → undo step; a failed build
// only sets the status line. Three panes borrow the tool while drawing: the hierarchy, the view
// (header bar, then the 3D view) and the inspector. Beside its document and its evaluated scene, the
// tool keeps one record for each part that decides something of its own (state.h).
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "documents/session.h"
#include "documents/store.h"
#include "documents/unsaved.h"
#include "panels/arborel/change.h"
#include "platform/gui/input.h"
#include "scene/scene_editor/commands.h"
#include "scene/scene_editor/loaded.h"
#include "scene/scene_editor/scene_document.h"
#include "scene/scene_editor/settings.h"
#include "scene/scene_editor/tree.h"
#include "scene/scene_editor/viewport.h"
#include "scene/scene_tool/state.h"
#include "text_tools/header/schema.h"

namespace gui {
class Ui;
struct Response;
}

namespace scene_editor {

enum class PendingAction : std::uint8_t { New, OpenDialog, Open, Reload };

// The set of held movement keys from this frame's key events: a plain press adds, anything else
// removes; the pointer leaving the window or focus loss empties it.
void track_physical_keys(std::set<gui::Key>& held, const gui::Input& input);

struct Pending {
    PendingAction action = PendingAction::New;
    std::optional<fs::path> path; // for Open
};

// The open scene document: its store entry and path, the outside-change poll and its question, the
// modified state and the undo history.
using SceneSession = pellock::session::Session<scene_document::SceneDocument>;

class SceneEditor {
  public:
    // Without a device the tool edits and saves, and the view says it cannot draw.
    explicit SceneEditor(std::optional<GpuTarget> gpu = std::nullopt);
    ~SceneEditor();
    SceneEditor(const SceneEditor&) = delete;
    SceneEditor& operator=(const SceneEditor&) = delete;

    // True for the extensions "mesh", "unity" and "prefab", compared exactly.
    [[nodiscard]] static bool handles(const fs::path& path);

    // A large file opens on a worker (see `opening`); a smaller one at once.
    void open(const fs::path& path);
    // Takes an open made on a worker once it is ready; every pane calls it first.
    void poll_open();
    // Waits for an open under way and takes it.
    void finish_open();
    [[nodiscard]] bool is_opening() const { return opening.has_value(); }
    // Inside the workspace the document is shared through the window's store, so the renames, moves
    // and trash of the Files tool reach it; the host binds it once, before any open or save.
    void use_store(pellock::store::DocumentStore& store) { store_ = &store; }
    void open_text(const fs::path& path, const std::string& text);
    // A Files rename or move, for a converted Unity file, which is in no store: its path follows.
    void relocated(const pellock::store::Relocation& change);
    bool save(const fs::path& path);
    void save_current();
    void save_as();
    void execute(const Pending& action);
    // Runs a command as the header does: New, Open and Reload wait for the question when modified.
    void run(Command command);
    void undo();
    void redo();
    bool focus_object(std::string_view name);
    void frame_selected();

    // Structural edits of the selection and the hierarchy's insert.
    void insert_object(const std::optional<std::string>& parent, const std::optional<std::string>& follow);
    void duplicate_selected();
    void delete_selected();
    void dissolve_selected();
    // The rename rule: trimmed; empty or unchanged does nothing... except that an empty name is
    // refused with a status text, since an unnamed object is not read back.
    void rename(std::size_t object, std::string_view typed);

    // The three rebuilds.
    void commit_root_scene(const game_mesh::Document& root, const std::vector<std::string>& names);
    // `finished` false leaves the edit pending: the undo step follows when it ends.
    void rebuild_from_root_scene(bool finished = true);
    // Shows the session's value, the one document, after undo, redo, a move of the file or a change
    // of the library folders: built again, or, when it does not build, under the record shown.
    void rebuild_without_sync();

    // An edit of the document in place, within a gesture (an inspector field, a gizmo drag, a module
    // toggled): `edit` changes the session's document and answers whether it did; then the record
    // shows the document again. Modified from then on; `session.commit()` makes it one undo step.
    template <class F> bool edit_in_place(F&& edit) {
        const bool changed = session.change_held_if(
            [&](scene_document::SceneDocument& d) { return std::forward<F>(edit)(d.document); });
        if (changed) loaded.root = session.value().document;
        return changed;
    }
    // The document takes the record's root as its build read it back (an edit made by a build):
    // modified now, one undo step when `finished`.
    void root_changed(bool finished);

    // Per frame, before the bar: a rename or move of the file, the disk, then other panes' text.
    void follow_changes();
    // The answers to the session's question, in the conflict window.
    void reload_from_disk();
    void merge_from_disk();
    void overwrite_disk();

    [[nodiscard]] std::vector<std::string> imported_names() const;
    [[nodiscard]] bool is_modified() const { return session.is_modified(); }
    [[nodiscard]] std::optional<fs::path> save_path() const { return session.save_path(); }
    // Where Save As starts: the document's file, kept after the file was removed.
    [[nodiscard]] std::optional<fs::path> save_as_start() const { return session.path(); }
    // For the close question: the scene by its file's name, also after the file was removed.
    [[nodiscard]] std::vector<pellock::Unsaved> unsaved() const { return session.unsaved(); }
    // The scene's file, also after it was removed (for its name, its folder and its imports).
    [[nodiscard]] const std::optional<fs::path>& file() const { return session.path(); }

    // Panes.
    void header(gui::Ui& ui);
    void viewport_content(gui::Ui& ui);
    // The view's tab went behind another: its targets go until it is drawn again.
    void view_hidden();
    void hierarchy_content(gui::Ui& ui);
    void inspector_content(gui::Ui& ui);

    // The frame's command: the one the hierarchy queued, else the key reader while the pointer is
    // over `ui` and no text field has the keyboard.
    [[nodiscard]] std::optional<Command> shortcuts(gui::Ui& ui);

    // What the host takes after drawing a pane.
    [[nodiscard]] bool take_save_as_request() { return std::exchange(host.save_as_requested, false); }
    [[nodiscard]] bool take_new_request() { return std::exchange(host.new_requested, false); }
    // A new, empty scene in place of the document, its edits dropped (the host asked first).
    void start_new() { execute({PendingAction::New, {}}); }
    [[nodiscard]] std::optional<fs::path> take_preview_request() {
        return std::exchange(host.preview_request, std::nullopt);
    }
    [[nodiscard]] std::optional<quorlin::files::Open> take_open_request() {
        return std::exchange(host.open_request, std::nullopt);
    }

    // The evaluated scene (its objects, selection and camera) and what its builds read.
    Loaded loaded = Loaded::empty();
    settings::Settings settings;
    TextureCache decoded_textures;
    // The document; the value types of its tags, by the file's extension; and a load over unsaved
    // edits waiting for the tool's own question.
    SceneSession session;
    header_editor::schema::Schema schema;
    std::optional<Pending> pending;
    // While set, the shown document stays as it was and takes no edit: the open replaces it.
    std::optional<Opening> opening;
    // The status line, and the command the hierarchy pane caught for the header to run.
    std::optional<std::string> status;
    std::optional<Command> queued_command;
    // The panes' and the view's own state.
    HierarchyPane hierarchy_pane;
    InspectorPane inspector_pane;
    GizmoState gizmo;
    ClipPreview preview;
    CameraInput camera_input;
    Picture picture;
    HostLink host;

  private:
    // Builds with the tool's settings and texture cache.
    [[nodiscard]] std::expected<Loaded, std::string> build(const fs::path& path, std::string_view text);
    // The build of the text `root` prints, for the handle's path: made from `loaded` when the edit
    // allows, else from the printed text.
    [[nodiscard]] std::expected<Loaded, std::string> build_root(const game_mesh::Document& root);
    // Replaces `loaded` keeping the camera, then selects `names` that exist.
    void adopt_build(Loaded next, const std::vector<std::string>& names);
    void adopt_build_keep_indices(Loaded next);
    void missing_import_status();
    void start_open(const fs::path& path, std::optional<std::string> bytes, std::optional<std::string> shown,
                    std::optional<pellock::store::DocHandle> entry, std::uint64_t version,
                    std::optional<std::string> focus);
    // The note the panes show while a file opens.
    void opening_note(gui::Ui& ui) const;
    // Asks `Loaded::structural`; a refusal becomes the status.
    bool refused(std::span<const std::size_t> objects);
    // Shows the document's value after it was replaced from outside; a value that does not build
    // is the session's question.
    void adopt_document(std::string_view words);
    // A load that would drop unsaved edits: the workspace's question, or the tool's own.
    void ask_before(Pending action);
    void asked();
    void draw_conflict_window(gui::Ui& ui);
    float modules_menu(gui::Ui& ui, const std::string& label);
    void ask_pending(gui::Ui& ui);
    std::optional<std::string> module_list(gui::Ui& ui, const std::vector<std::string>& modules);
    bool folder_list(gui::Ui& ui);
    void viewport_toolbar(gui::Ui& ui);
    void walk_toolbar(gui::Ui& ui);
    void animation_toolbar(gui::Ui& ui);
    // The view's frame, in the order `viewport_content` runs it.
    struct ViewFrame;
    void gizmo_keys(gui::Ui& ui);
    [[nodiscard]] std::optional<ViewFrame> view_frame(gui::Ui& ui, bool typing);
    [[nodiscard]] std::optional<viewport::Gizmo> gizmo_handles() const;
    void apply_gizmo_drag(const ViewFrame& frame, const std::optional<viewport::Gizmo>& handles);
    void pointer_camera(const ViewFrame& frame);
    void pick_on_click(const ViewFrame& frame, const std::optional<viewport::Gizmo>& handles);
    void viewport_navigation(const ViewFrame& frame, const gui::Input& input);
    void gamepad_navigation();
    void render_view(gui::Ui& ui, const ViewFrame& frame, const std::optional<viewport::Gizmo>& handles);
    void draw_overlays(gui::Ui& ui, const gui::Rect& area, const std::optional<viewport::Gizmo>& handles);
    void apply_tree_change(const hierarchy::ShownTree& nodes, const arborel::Change& change);

    // The window's store once the host bound it (`use_store`); the tool's own outside the workspace.
    pellock::store::DocumentStore own_store_;
    pellock::store::DocumentStore* store_ = &own_store_;
};

} // namespace scene_editor
