// What the Scene tool keeps beside its document and its evaluated scene, one record for each part
// of the tool that decides it: the gizmo, the clip preview, the camera's keys and gamepad, the
// hierarchy and inspector panes, the picture the view renders, and what the host asks of the tool
// and takes from it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/derived.h"
#include "base/worker.h"
#include "documents/store.h"
#include "panels/arborel/selection.h"
#include "panels/browser/open_request.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/warm.h"
#include "platform/gui/input.h"
#include "scene/control_scheme/control_scheme.h"
#include "scene/scene_editor/opening.h"
#include "scene/scene_editor/pad_actions.h"
#include "scene/scene_tool/view.h"

namespace scene_editor {

namespace fs = std::filesystem;

enum class GizmoMode : std::uint8_t { Move, Rotate, Scale };

// The gizmo: its mode (the keys 1 to 3 and the toolbar) and the handle a drag holds.
struct GizmoState {
    GizmoMode mode = GizmoMode::Move;
    std::optional<int> drag_axis;
};

// The clip the view previews, its time and whether it plays; the clip and time the meshes were
// last deformed for, so an unchanged preview deforms nothing.
struct ClipPreview {
    std::optional<std::size_t> chosen;
    float time = 0;
    bool playing = false;
    std::optional<std::pair<std::size_t, float>> deformed;
};

// Camera movement other than the pointer's: the movement keys held down and the gamepad.
struct CameraInput {
    std::set<gui::Key> held_keys;
    control_scheme::Controls controls;
    control_scheme::Bindings<PadAction> bindings = pad_bindings();
};

// The hierarchy pane: its filter row and the tree widget's selection.
// The object tree the hierarchy pane shows and its rows (panels.cpp).
struct KeptHierarchy;

struct HierarchyPane {
    std::string filter;
    bool show_joints = false;
    // Made again when the record's object tables or the filter or the joints switch change.
    std::shared_ptr<KeptHierarchy> kept;
    // How many times the tree was made.
    [[nodiscard]] std::uint64_t trees_made() const;
    arborel::Selection tree_selection;
    bool focus_filter = false; // the filter field takes the keyboard when next drawn
};

// The inspector pane: its message line and a field edit that waits for its undo step.
struct InspectorPane {
    std::optional<std::string> note;
    bool edit_open = false;
};

// The device the view renders with and the format of the window's surface.
struct GpuTarget {
    gpu::Device device;
    gpu::Queue queue;
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
};

// What the Scene view's image is rendered from. The view renders again, and its paint callback
// takes a new version, only when one of these differs or its GPU side was made again, so an idle
// view costs no rendering and an unchanged window need not be drawn again. It stands outside
// `Picture`: the key kept there needs its members' initialisers before `Picture` is complete.
struct PictureShown {
    std::array<std::uint32_t, 2> size{};
    std::uint64_t build = 0;
    std::uint32_t color = 0, mask = 0; // the offscreen textures
    matrix4::Matrix4 view_projection;
    std::array<float, 3> eye{};
    // The draws the frame takes (those in view within its budget), by their count and
    // fingerprint, and the selection's masked parts: what the image is made of, so a large scene
    // keeps no copy of every object's draw and matrix. A draw holding a number that is not one
    // makes every frame render again.
    std::size_t draws = 0;
    std::uint64_t fingerprint = 0;
    bool unordered = false;
    std::vector<std::size_t> selection;
    std::vector<std::pair<std::size_t, matrix4::Matrix4>> masked;
    std::optional<std::pair<std::size_t, float>> deformed;
    // Not-a-number compares unequal, so a view holding one renders every frame.
    friend bool operator==(const PictureShown& a, const PictureShown& b);
};

// The view's GPU side and what its image was last rendered from.
struct Picture {
    std::optional<GpuTarget> gpu;
    std::optional<render::SceneMeshes> meshes;
    std::optional<render::Offscreen> offscreen;
    std::optional<render::Mask> mask;
    std::shared_ptr<render::Blit> blit = std::make_shared<render::Blit>();
    using Shown = PictureShown;
    // Raised whenever the offscreen textures or the renderer are made again or let go: an image
    // rendered before shows nothing they hold.
    std::uint64_t targets = 0;
    // The paint version of the image rendered, kept by what it was rendered from.
    base::Derived<std::uint64_t, base::DerivedKey<Shown>> shown;
    std::uint64_t shown_version = 0;
    // Said over the view while its frames leave meshes in view out; empty while they draw them all.
    std::string budget_note;
    // The paint version of the flat picture shown before there is a scene; made on first use.
    std::uint64_t blank_version = 0;
    gpu::WarmWait warm_wait;
    // The build of the last large scene that arrived, which the frame after its arrival registers.
    std::uint64_t arrived = 0;
};

// A `.mesh` file opening on a worker: the panes show a note in its place until it is in. The entry
// is the window store's when another pane's text of the file is what is being read.
struct Opening {
    fs::path path;
    base::Worker<std::expected<OpenedScene, std::string>> worker;
    std::optional<pellock::store::DocHandle> entry;
    std::uint64_t version = 0;
    std::optional<std::string> focus; // an object the host asked to show once the scene is in
};

// What passes between the tool and its host.
struct HostLink {
    // Inside the workspace: Save As, and loads over unsaved edits, are the workspace's to ask.
    bool save_as = false;
    bool save_as_requested = false;
    // A New over unsaved edits, for the workspace to ask about and then start (`start_new`).
    bool new_requested = false;
    // The toolbar offers "▶ Preview" (the workspace's default Scene tool only).
    bool offers_preview = false;
    std::optional<fs::path> preview_request;
    // A file for the host to open: a tag's target, or, inside the workspace, this tool's own Open,
    // Reload or dropped file (`here`), which the workspace asks about first over unsaved edits.
    std::optional<quorlin::files::Open> open_request;
};

} // namespace scene_editor
