// The Particles tool: one `.particle` effect in a document, edited in a side panel and running in a
// live preview. Each frame the tool advances a particle system that runs the edited effect, renders
// it with the overlays into an offscreen texture of the pane's pixel size and shows that texture in
// the pane. Only the effect is saved; motion, wind, background, camera and the panel's state start
// from fixed defaults in every new tool.
#pragma once

#include "documents/session.h"
#include "panels/browser/open_request.h"
#include "panels/panel.h"
#include "particles/editor/axes.h"
#include "particles/editor/wind.h"
#include "particles/effect.h"
#include "particles/render.h"
#include "particles/system.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/warm.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace gui {
class Ui;
}

namespace simple_particles_editor {

using simple_particles::effect::ParticleEffect;
using Vec3 = std::array<float, 3>;

enum class PreviewMotion : std::uint8_t { Static = 0, Circle = 1, Line = 2, Figure8 = 3, MouseFollow = 4 };

// The effect a new tool starts from.
[[nodiscard]] ParticleEffect default_effect();

// The document plus the editor-only settings the panel edits.
using EffectSession = pellock::session::Session<ParticleEffect>;

struct Editor {
    EffectSession document{pellock::Document<ParticleEffect>(default_effect())};
    std::string path_text = "effect.particle";
    std::string status;
    float path_speed = 1.0f;
    float follow_delay = 0.15f;
    Vec3 wind{0, 0, 0};
    Vec3 background{0.04f, 0.05f, 0.08f};
    float yaw = 0.0f;
    float pitch = 0.35f;
    bool panel_open = true;
    bool show_axes = true;
    bool effect_changed = false;
    PreviewMotion motion = PreviewMotion::Static;
    // Inside the workspace the panel's Load is a request (`open_request`) of the file again through
    // the window's store, so that it asks before it drops unsaved edits, as every open does; the
    // host takes it.
    bool hosted = false;
    std::optional<quorlin::files::Open> open_request;
    // The panel's Save of a removed file asks the workspace where to save.
    bool save_as_requested = false;
    // The window's store (`use_store`); Load and Save bind there. None outside the workspace.
    pellock::store::DocumentStore* store = nullptr;

    // Opens `path_text` (the panel's Load) and saves to it (the panel's Save).
    void load();
    void save();
    // While an outside change waits for the user's answer: says so in the status, and true.
    [[nodiscard]] bool save_waits_for_answer();
    // The file changed under the effect, and saves write nothing over it until the user chooses.
    [[nodiscard]] bool conflict() const {
        return document.question() && document.question() != pellock::session::Question::Removed;
    }
};

// The emitter's place and velocity for one frame of a preview motion.
struct MotionState {
    float phase = 0;
    Vec3 follow_position{0, 0, 0};
};
struct EmitterMotion {
    Vec3 position{};
    Vec3 velocity{};
};
// `pointer` is the pointer in preview pixels when it hovers a preview of w x h pixels.
[[nodiscard]] EmitterMotion step_motion(PreviewMotion motion, MotionState& state, float dt, float path_speed,
                                        float follow_delay, std::optional<std::array<float, 2>> pointer, float w,
                                        float h);

// What one preview frame draws within a budget of covered pixels: the share of the pane's pixel
// size it renders at (each way), and every how-many-th particle it draws once the smallest
// share still covers too many.
struct PreviewBudget {
    float scale = 1;
    std::size_t stride = 1;
    [[nodiscard]] bool reduced() const { return scale < 1 || stride > 1; }
    bool operator==(const PreviewBudget&) const = default;
};
// Pixels the draws' quads cover on a w x h target seen through `view_projection`, each quad
// clipped to the target (overdraw counted: two quads over one pixel cover it twice).
[[nodiscard]] double covered_pixels(std::span<const simple_particles::effect::EffectDraw> draws,
                                    const matrix4::Columns& view_projection, float w, float h);
// The largest share in eighths (down to a quarter) at which `covered` full-size pixels fit
// `budget`, then the stride that brings the rest within it.
[[nodiscard]] PreviewBudget preview_budget(double covered, double budget);
// Covered pixels a preview frame may draw: what the software rasteriser fills in a small part
// of a frame at 30 frames a second on a busy machine, so the preview never holds the window
// below that.
inline constexpr double preview_pixel_budget = 1e6;

// The share of a core the playing preview may keep busy: well below half, so that the rest of the
// window's work (a typed key, a tab's first draw) keeps the whole within that.
inline constexpr double preview_core_share = 0.4;
// The longest wait between preview frames, so the preview keeps moving on a crowded machine.
inline constexpr double preview_longest_wait = 1.0;

// Paces the playing preview's frames so that the whole process, the software driver's drawing
// threads included, spends at most `share` of a core on average while the preview alone keeps
// the window drawing: each frame asks for the next one no sooner than the processor time spent
// since the last frame, at that share, pays for (and never sooner than the window's own rate).
class PreviewPacer {
  public:
    explicit PreviewPacer(double share = preview_core_share) : share_(share) {}
    // `cpu` is the process's processor time and `wall` the monotonic time at this frame, both in
    // seconds; returns the seconds to wait before the next preview frame.
    [[nodiscard]] double next_wait(double cpu, double wall);

  private:
    double share_;
    std::optional<std::pair<double, double>> last_; // cpu, wall
    double cost_ = 0;                              // processor seconds a frame, smoothed
};

// CLOCK_PROCESS_CPUTIME_ID in seconds.
[[nodiscard]] double process_cpu_seconds();

// The preview camera's eye for the orbit angles (fixed in MouseFollow).
[[nodiscard]] Vec3 camera_eye(PreviewMotion motion, float yaw, float pitch);

// The name of the warm job (platform/gpu/warm.h) that draws a preview, for the preview to wait on.
inline constexpr std::string_view preview_warm = "particle preview";

// True when the extension is exactly "particle".
[[nodiscard]] bool handles(const std::filesystem::path& path);

class EditorApp {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The processor time the process has spent, in seconds, its threads' included.
    using CpuClock = std::function<double()>;

    // Without a device (or when the preview cannot be built) the tool still edits and saves, and
    // the preview area says why it is empty.
    EditorApp(gpu::Device device, gpu::Queue queue, gpu::TextureFormat target_format,
              Clock clock = [] { return std::chrono::steady_clock::now(); }, CpuClock cpu_clock = process_cpu_seconds);

    void open(std::filesystem::path path);
    // Bound to the file's entry in the window's store, so a rename, move or trash in Files is followed.
    void open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    [[nodiscard]] bool save(const std::filesystem::path& path);
    // The window's store the effect is bound to, which the host binds once before it opens or
    // saves anything.
    void use_store(pellock::store::DocumentStore& store) { editor.store = &store; }
    [[nodiscard]] bool is_modified() const { return editor.document.is_modified(); }
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const {
        return editor.document.save_path();
    }
    // Where Save As starts: the document's file, kept after the file was removed.
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const { return editor.document.path(); }
    [[nodiscard]] std::vector<pellock::Unsaved> unsaved() const { return editor.document.unsaved(); }
    // The panel's Load, hosted, for the workspace to carry out; the host takes it.
    [[nodiscard]] std::optional<quorlin::files::Open> take_open_request() {
        return std::exchange(editor.open_request, std::nullopt);
    }
    [[nodiscard]] bool take_save_as_request() { return std::exchange(editor.save_as_requested, false); }
    // The tool's whole pane, once per frame.
    void editor_ui(gui::Ui& ui);
    // One preview frame of the effect, half a second in, at `w` x `h` pixels, as the pane draws it,
    // waiting for the GPU: a warmer's job (platform/gpu/warm.h) with a device of its own.
    void render_preview_once(std::uint32_t w, std::uint32_t h);

    Editor editor;
    simple_particles::effect::ParticleSystem system;
    std::uint64_t emitter = 0;
    MotionState motion_state;
    std::array<float, 2> wind_offset{0, 0};
    // What the preview could not be built with, shown in its place.
    std::string preview_error;
    // Recreations of the offscreen target so far, and the pictures drawn into it.
    std::uint64_t offscreen_builds = 0;
    std::uint64_t pictures = 0;
    // What the last preview frame could afford; below the full resolution the preview says so.
    PreviewBudget preview_budget_used;

  private:
    struct Offscreen {
        std::array<std::uint32_t, 2> size{};
        gpu::Texture texture;
        gpu::TextureView view;
    };
    struct Gpu {
        simple_particles::render::ParticleRenderer renderer;
        axes::AxisRenderer axes;
        wind::WindRenderer wind_renderer;
    };

    void register_preview();
    void resolve_disk_change(gui::Ui& ui);
    // `due`: the pacer's time for a new picture has come; otherwise the last one shows again
    // (unless the pane's size changed), so that the window's frame repeats and it rests.
    void draw_preview(gui::Ui& ui, const gui::Rect& area, float dt, bool due);
    void render_offscreen(std::uint32_t w, std::uint32_t h, const Vec3& eye);

    gpu::Device device_;
    gpu::Queue queue_;
    gpu::TextureFormat target_format_;
    Clock clock_;
    CpuClock cpu_clock_;
    std::chrono::steady_clock::time_point last_frame_;
    std::optional<Gpu> gpu_;
    std::optional<Offscreen> offscreen_;
    std::vector<simple_particles::effect::EffectDraw> draws_;
    PreviewPacer pacer_;
    gpu::WarmWait warm_wait_;
    std::chrono::steady_clock::time_point next_picture_{};
    std::array<std::uint32_t, 2> picture_size_{}; // the pane's pixel size the last picture was drawn for
    std::uint64_t picture_version_ = 0;
};

// The registry's panel: draws the tool.
using Main = editor_panels::DrawnBy<EditorApp, &EditorApp::editor_ui>;

} // namespace simple_particles_editor
