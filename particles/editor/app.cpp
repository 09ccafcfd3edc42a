/*
 * Runs a particle effect editor: it loads and saves effect documents, follows changes to their
 * files on disk, and plays the edited effect in a live preview. Each frame enters through
 * editor_ui, which settles disk changes, builds the panel, registers an edited effect again and
 * then calls draw_preview. That steps the simulation on every call, but renders a new offscreen
 * picture only when one is due or the old one no longer fits. Two limits keep the preview
 * affordable: preview_budget lowers resolution and particle count within a picture, and
 * PreviewPacer spaces pictures by processor time.
 */
#include "particles/editor/app.h"

#include "base/numbers.h"
#include "base/files.h"
#include "base/paths.h"
#include "panels/confirm/session_question.h"
#include "particles/editor/locale.h"
#include "particles/editor/textures.h"
#include "particles/editor/ui.h"
#include "platform/gui/context.h"
#include "platform/gui/renderer.h"
#include "platform/gui/ui.h"
#include "platform/gui/versioned_image.h"
#include "section_format/matrix4.h"

#include <fmt/format.h>
#include "platform/gui/toolkit.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace simple_particles_editor {

namespace {

namespace fx = simple_particles::effect;

constexpr std::string_view preview_name = "preview";

std::string status_text(std::string_view key, std::string_view detail) {
    return fmt::format("{}: {}", locale::t(key), detail);
}

float length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct AxisUniform {
    matrix4::Columns view_projection;
    std::array<float, 2> viewport;
    float thickness;
    float padding;
};
// The buffer is written byte for byte, so the size must match what the shader reads: 64 bytes of
// matrix, 8 of viewport, 4 of thickness and 4 of padding.
static_assert(sizeof(AxisUniform) == 80);

struct WindUniform {
    std::array<float, 2> offset;
    std::array<float, 2> scale;
    float strength;
    std::array<float, 3> padding;
};
// Two pairs of floats take 16 bytes and strength 4; the three padding floats fill the rest up to
// 32.
static_assert(sizeof(WindUniform) == 32);

} // namespace

// Size and alpha both run down to zero over a particle's life, so particles fade out instead of
// vanishing at full size.
ParticleEffect default_effect() {
    ParticleEffect e = ParticleEffect::parse("");
    e.texture = "circle";
    e.blend = fx::BlendMode::Additive;
    e.looping = true;
    e.rate = 80;
    e.shape = fx::Cone{0.1f, 28};
    e.lifetime = {0.6f, 1.0f};
    e.speed = {2.0f, 3.5f};
    e.gravity = {0, -2, 0};
    e.drag = 0.1f;
    e.spin = {-2, 2};
    e.size = fx::Curve::linear(0.3f, 0.0f);
    e.color = fx::Gradient::linear({1.0f, 0.85f, 0.4f, 1.0f}, {1.0f, 0.3f, 0.1f, 0.0f});
    return e;
}

// The effect at `path`, bound to its entry in `store` when there is one. Opened again (a Load
// after its edits were discarded), the file's text wins over the entry's.
std::expected<EffectSession, std::string> open_effect(const std::filesystem::path& path,
                                                      pellock::store::DocumentStore* store,
                                                      const EffectSession& previous) {
    // Without a store the session reads the file itself, and no entry has to be brought in line
    // with it.
    if (!store) {
        auto opened = EffectSession::open_file(path);
        if (!opened) return std::unexpected(std::string(opened.error().text()));
        return std::move(*opened);
    }
    auto text = base::read_file(path);
    if (!text) return std::unexpected(std::string("could not read file"));
    // The entry is overwritten only when the previous session had this same file open. For another
    // file the entry stays as it is, so edits held there are not lost by opening it. Both paths
    // are normalised first, so that two spellings of one file compare equal.
    if (previous.path() &&
        base::paths_equal(pellock::normalised_absolute(*previous.path()), pellock::normalised_absolute(path)))
        store->write(path, *text);
    auto opened = EffectSession::open(*store, path, std::move(*text), &previous);
    if (!opened) return std::unexpected(pellock::load_error_text(opened.error()));
    return std::move(*opened);
}

// On failure the current document stays open and only the status changes. On success
// effect_changed tells editor_ui to register the new effect, since the particle system is out of
// reach from here.
void Editor::load() {
    auto opened = open_effect(std::filesystem::path(path_text), store, document);
    if (!opened) {
        status = status_text("status_load_failed", opened.error());
        return;
    }
    document = std::move(*opened);
    effect_changed = true;
    status = status_text("status_loaded", path_text);
}

bool Editor::save_waits_for_answer() {
    // Until the user answers the outside change, no save writes over it.
    if (!conflict()) return false;
    status = status_text("status_save_failed", "the file changed on disk");
    return true;
}

void Editor::save() {
    if (save_waits_for_answer()) return;
    const std::filesystem::path target(path_text);
    // The removed file's own name would write it back where it was: the workspace asks where.
    if (hosted && !document.save_path() && document.path() &&
        base::paths_equal(pellock::normalised_absolute(*document.path()),
                          pellock::normalised_absolute(target))) {
        // Nothing is written on this path; the flag only asks for a new place, and the document
        // keeps its edits.
        save_as_requested = true;
        return;
    }
    if (auto saved = document.save_as(target, store); !saved) {
        status = status_text("status_save_failed", saved.error().text());
        return;
    }
    status = status_text("status_saved", path_text);
}

// Moves the emitter along its preview path by dt and returns position and velocity together. The
// path motions advance a phase kept in state, so changing the speed bends the motion without a
// jump. Their velocities are the exact derivatives of the positions, while MouseFollow measures
// its velocity from the step it took.
EmitterMotion step_motion(PreviewMotion motion, MotionState& state, float dt, float path_speed, float follow_delay,
                          std::optional<std::array<float, 2>> pointer, float w, float h) {
    // A path speed of 1 gives 2 radians per second, so one lap takes about 3.14 seconds. A
    // negative speed counts as 0 and holds the emitter still.
    const float omega = 2.0f * base::max_ignore_nan(path_speed, 0.0f);
    auto advance = [&] {
        state.phase += omega * dt;
        return std::pair{std::cos(state.phase), std::sin(state.phase)};
    };
    switch (motion) {
    case PreviewMotion::Static: return {};
    case PreviewMotion::Circle: {
        auto [c, s] = advance();
        return {{1.5f * c, 0, 1.5f * s}, {-1.5f * s * omega, 0, 1.5f * c * omega}};
    }
    case PreviewMotion::Line: {
        auto [c, s] = advance();
        return {{1.5f * s, 0, 0}, {1.5f * c * omega, 0, 0}};
    }
    case PreviewMotion::Figure8: {
        auto [c, s] = advance();
        // The z term is the derivative of sin times cos, which is cos squared minus sin squared,
        // times omega.
        return {{1.5f * s, 0, 1.5f * s * c}, {1.5f * c * omega, 0, 1.5f * omega * (c * c - s * s)}};
    }
    case PreviewMotion::MouseFollow: break;
    }
    // With the pointer outside the preview the emitter rests where it last was, and the follow
    // goes on from there when the pointer returns.
    if (!pointer) return {state.follow_position, {0, 0, 0}};
    const float W = std::max(w, 1.0f), H = std::max(h, 1.0f);
    // Pointer and size are both in framebuffer pixels; this maps them to -1..1, with the floor of
    // 1 above guarding the division.
    const float nx = 2 * (*pointer)[0] / W - 1, ny = 2 * (*pointer)[1] / H - 1;
    // 2.0710678 is 5 times tan(22.5°), half the height seen at distance 5 by the 45° camera in
    // render_offscreen, so the target lies under the pointer on the plane z = 0. In an 800 x 600
    // preview the top right corner gives x = 2.76 and y = 2.57. A change to that camera's angle or
    // distance has to be made here too.
    const Vec3 target{(W / H) * 2.0710678f * nx, 0.5f - 2.0710678f * ny, 0};
    // The share of the remaining way covered in this step: a dt of 0.05 with a delay of 0.2 closes
    // a quarter of it. The cap at 1 keeps a long frame from overshooting, and the floor of 0.01
    // keeps the divisor above zero.
    const float a = std::min(dt / base::max_ignore_nan(follow_delay, 0.01f), 1.0f);
    const Vec3 old = state.follow_position;
    EmitterMotion out;
    for (std::size_t i = 0; i < 3; ++i) {
        out.position[i] = old[i] + (target[i] - old[i]) * a;
        // For a step of almost no time the velocity is set to 0, as dividing by it would give a
        // huge or undefined value.
        out.velocity[i] = dt > 0.00001f ? (out.position[i] - old[i]) / dt : 0.0f;
    }
    state.follow_position = out.position;
    return out;
}

// Circles the point (0, 0.5, 0) at distance 5, the same point render_offscreen looks at.
// MouseFollow ignores yaw and pitch, because step_motion places its target for a camera straight
// in front.
Vec3 camera_eye(PreviewMotion motion, float yaw, float pitch) {
    if (motion == PreviewMotion::MouseFollow) return {0, 0.5f, 5};
    return {5 * std::cos(pitch) * std::sin(yaw), 5 * std::sin(pitch) + 0.5f, 5 * std::cos(pitch) * std::cos(yaw)};
}

// The comparison is case-sensitive, so fire.PARTICLE is refused. A file named just .particle is
// refused too, since std::filesystem sees no extension in it.
bool handles(const std::filesystem::path& path) { return path.has_extension() && path.extension() == ".particle"; }

// A GPU failure does not stop construction. gpu_ is filled only once all three renderers exist and
// the grid texture is registered; otherwise preview_error keeps the reason, and draw_preview shows
// it while the effect still runs.
EditorApp::EditorApp(gpu::Device device, gpu::Queue queue, gpu::TextureFormat target_format, Clock clock,
                     CpuClock cpu_clock)
    : device_(std::move(device)), queue_(std::move(queue)), target_format_(target_format), clock_(std::move(clock)),
      cpu_clock_(std::move(cpu_clock)) {
    if (!device_.state()) {
        preview_error = "no GPU device";
    } else {
        auto renderer = simple_particles::render::ParticleRenderer::create(device_, queue_, target_format_, std::nullopt);
        auto axes = axes::AxisRenderer::create(device_, target_format_);
        auto wind = wind::WindRenderer::create(device_, target_format_);
        if (!renderer || !axes || !wind) {
            // Reports the first failure in the order of creation, although all three were tried.
            preview_error = !renderer ? renderer.error().message
                            : !axes   ? axes.error().message
                                      : wind.error().message;
        } else {
            auto grid = textures::grid_sheet();
            if (auto ok = renderer->register_texture(device_, queue_, "grid", grid.rgba, grid.width, grid.height); !ok) {
                preview_error = ok.error().message;
            } else {
                gpu_.emplace(Gpu{std::move(*renderer), std::move(*axes), std::move(*wind)});
            }
        }
    }
    // The effect is registered under the name before an emitter is spawned from that name.
    system.register_effect(preview_name, editor.document.value());
    emitter = system.spawn(preview_name, {0, 0, 0});
    last_frame_ = clock_();
}

// Opens straight from disk, without a store. path_text changes before the attempt, so after a
// failure the panel names the path the status speaks of, while the earlier document stays open.
void EditorApp::open(std::filesystem::path path) {
    editor.path_text = path.string();
    auto opened = open_effect(path, nullptr, editor.document);
    if (!opened) {
        editor.status = status_text("status_load_failed", opened.error());
        return;
    }
    editor.document = std::move(*opened);
    editor.status.clear(); // it told of the file open before
    editor.effect_changed = true;
    register_preview();
}

// Works like open, but takes the document through the store's entry for the path. The store passed
// in serves this call; load and save go by editor.store, which is not set here.
void EditorApp::open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    editor.path_text = path.string();
    auto opened = open_effect(path, &store, editor.document);
    if (!opened) {
        editor.status = status_text("status_load_failed", opened.error());
        return;
    }
    editor.document = std::move(*opened);
    editor.status.clear();
    editor.effect_changed = true;
    register_preview();
}

// Returns false, with the reason in the status, when a disk conflict is unanswered or the write
// fails. path_text moves to the new path only after the write succeeded.
bool EditorApp::save(const std::filesystem::path& path) {
    if (editor.save_waits_for_answer()) return false;
    if (auto saved = editor.document.save_as(path, editor.store); !saved) {
        editor.status = status_text("status_save_failed", saved.error().text());
        return false;
    }
    editor.path_text = path.string();
    editor.status = status_text("status_saved", editor.path_text);
    return true;
}

void EditorApp::register_preview() {
    system.register_effect(preview_name, editor.document.value());
}

// Handles the file changing under the editor in two steps: poll reports what happened on disk,
// then ask_session returns what the user answered, if anything. A reload from either step sets
// effect_changed, which editor_ui acts on later in the same frame.
void EditorApp::resolve_disk_change(gui::Ui& ui) {
    using pellock::session::Polled;
    switch (editor.document.poll()) {
    case Polled::Reloaded:
        editor.effect_changed = true;
        editor.status = status_text("status_reloaded", editor.path_text);
        break;
    case Polled::Followed:
        // Renamed or moved in Files: the panel's path and its Save follow the file.
        if (editor.document.path()) editor.path_text = editor.document.path()->string();
        break;
    case Polled::Asked:
        // A removed file and a refused text each get a status of their own; for any other question
        // the status stays as it was.
        if (editor.document.question() == pellock::session::Question::Removed)
            editor.status = editor_panels::confirm::removed_note(editor.document.name());
        else if (editor.document.refusal())
            editor.status = status_text("status_load_failed", *editor.document.refusal());
        break;
    case Polled::Nothing:
        break;
    }
    switch (editor_panels::confirm::ask_session(ui.context(), editor.document)) {
    case editor_panels::confirm::Answered::Reloaded:
        editor.effect_changed = true;
        editor.status = status_text("status_reloaded", editor.path_text);
        break;
    case editor_panels::confirm::Answered::KeptMine:
        // Keeping one's own version means writing it over the file. This calls the document's save
        // directly, without the check that holds back saves while the question is open.
        if (auto saved = editor.document.save(); !saved)
            editor.status = status_text("status_save_failed", saved.error().text());
        else
            editor.status = status_text("status_saved", editor.path_text);
        break;
    case editor_panels::confirm::Answered::ReloadFailed:
    case editor_panels::confirm::Answered::Nothing:
        break;
    }
}

// Estimates how many pixels the particles' quads fill, as the measure of drawing cost for
// preview_budget. Each quad is clipped to the w by h preview and overlaps count again each time,
// so the total can be many times the preview's own area.
double covered_pixels(std::span<const simple_particles::effect::EffectDraw> draws,
                      const matrix4::Columns& m, float w, float h) {
    // The quads face the camera along the rows of the upper-left 3 x 3, as the vertex shader builds them.
    auto unit = [](float x, float y, float z) {
        float n = std::sqrt(x * x + y * y + z * z);
        return n > 0 ? std::array{x / n, y / n, z / n} : std::array{0.0f, 0.0f, 0.0f};
    };
    // Matrices are indexed column first, so m[0][0], m[1][0], m[2][0] is a row. Projection scales
    // these rows, which is why they are brought back to unit length.
    const auto right = unit(m[0][0], m[1][0], m[2][0]);
    const auto up = unit(m[0][1], m[1][1], m[2][1]);
    auto project = [&](const Vec3& p) {
        std::array<float, 4> c{};
        for (std::size_t r = 0; r < 4; ++r) c[r] = m[0][r] * p[0] + m[1][r] * p[1] + m[2][r] * p[2] + m[3][r];
        return c;
    };
    double total = 0;
    for (const auto& draw : draws) {
        for (const auto& particle : draw.particles) {
            const auto c = project(particle.position);
            // Written as a negated comparison so that a NaN is skipped as well, and the divisions
            // by c[3] below never see zero.
            if (!(c[3] > 1e-4f)) continue; // behind the eye
            const float half = 0.5f * particle.size;
            // Two more points, half a size to the right and half a size up from the centre, are
            // projected to get the quad's extent on screen.
            Vec3 side = particle.position, above = particle.position;
            for (std::size_t i = 0; i < 3; ++i) {
                side[i] += right[i] * half;
                above[i] += up[i] * half;
            }
            const auto s = project(side), a = project(above);
            const float x = (c[0] / c[3] * 0.5f + 0.5f) * w, y = (c[1] / c[3] * 0.5f + 0.5f) * h;
            // Normalised coordinates span 2 across the preview, hence the factor 0.5: an offset of
            // 0.1 in a preview 800 wide is 40 pixels, so the quad is 80 wide.
            const float rx = std::fabs(s[0] / s[3] - c[0] / c[3]) * 0.5f * w;
            const float ry = std::fabs(a[1] / a[3] - c[1] / c[3]) * 0.5f * h;
            // Clipping leaves a negative width or height for a quad wholly outside, which the test
            // below drops. y is not flipped, as the clipped height comes out the same either way
            // up.
            const float width = std::min(x + rx, w) - std::max(x - rx, 0.0f);
            const float height = std::min(y + ry, h) - std::max(y - ry, 0.0f);
            if (width > 0 && height > 0) total += static_cast<double>(width) * height;
        }
    }
    return total;
}

// Picks a resolution scale first and thins particles only if the smallest scale is not enough.
// Cover of 4 times the budget gives a scale of 0.5 and every particle; 32 times gives 0.25, which
// leaves twice the budget, so a stride of 2.
PreviewBudget preview_budget(double covered, double budget) {
    // The negated tests also send NaN values, and a budget of zero or less, to the default result.
    if (!(covered > budget) || !(budget > 0)) return {};
    constexpr float smallest = 0.25f;
    PreviewBudget out;
    // In eighths, so that a cloud whose cover wavers does not make a new target every frame.
    out.scale = std::max(static_cast<float>(std::floor(std::sqrt(budget / covered) * 8) / 8), smallest);
    // Cost falls with the square of the scale, as width and height both shrink.
    const double left = covered * out.scale * out.scale;
    if (left > budget) out.stride = static_cast<std::size_t>(std::ceil(left / budget));
    return out;
}

// Counts the processor time of all threads in the process, so it can grow faster than wall time.
double process_cpu_seconds() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9;
}

// Returns how long to wait before the next picture, in seconds, so that frames use about share_ of
// one processor. With a share of 0.5, frames costing 0.02 s give a wait of 0.04 s. An interval
// within one 60 Hz frame becomes 0, and longer ones are capped at preview_longest_wait.
double PreviewPacer::next_wait(double cpu, double wall) {
    constexpr double window_interval = 1.0 / 60;
    // The new readings are stored before any early return, so after a pause the next call measures
    // from here and not from before it.
    const std::optional<std::pair<double, double>> last = std::exchange(last_, std::pair{cpu, wall});
    // There is nothing to measure on the first call, nor when processor time ran backwards or wall
    // time did not advance.
    if (!last || cpu < last->first || wall <= last->second) return 0;
    // A pause (a hidden tab, a window at rest) says nothing of what a frame costs.
    if (wall - last->second > 2 * preview_longest_wait) return 0;
    const double spent = cpu - last->first;
    // Smoothed over a few frames, so that one slow frame does not stall the preview; a frame
    // dearer than the average waits for what it took itself.
    cost_ = cost_ > 0 ? 0.75 * cost_ + 0.25 * spent : spent;
    // If the average stood at 0.010 s and this frame took 0.030 s, the average becomes 0.015 s,
    // but the interval is worked out from 0.030 s.
    const double interval = std::max(cost_, spent) / share_;
    return interval <= window_interval ? 0 : std::min(interval, preview_longest_wait);
}

// The order matters: disk changes are settled before the panel is built, so it shows the document
// as reloaded, and the effect is registered before draw_preview steps it.
void EditorApp::editor_ui(gui::Ui& ui) {
    resolve_disk_change(ui);
    gui::Rect preview = ui.rect();
    const bool changed = ui::build_ui(ui, editor, preview);
    // What the status told of (a save, a load) no longer describes the edited effect.
    if (changed) editor.status.clear();
    if (changed || editor.effect_changed) {
        register_preview();
        editor.effect_changed = false;
    }
    const auto now = clock_();
    const float dt = std::chrono::duration<float>(now - last_frame_).count();
    // Updated even when the preview is too small to draw, so hidden time does not pile up into one
    // large step.
    last_frame_ = now;
    // The reopen button is laid out before the preview, so the press over it is the button's and
    // not the start of a preview drag, and drawn on a channel above the preview's image.
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImDrawListSplitter layers;
    layers.Split(list, 2);
    layers.SetCurrentChannel(list, 1);
    ui::reopen_button(ui, editor);
    layers.SetCurrentChannel(list, 0);
    if (preview.width() >= 1 && preview.height() >= 1) {
        // The effect plays on: a new picture is due whatever else changes, as soon as the
        // processor time the frames take leaves room for it.
        const bool due = now >= next_picture_;
        // Called on frames that are not due too, since the simulation, the camera drag and the
        // display of the last picture go on between renders.
        draw_preview(ui, preview, dt, due);
        if (due) {
            const double wall = std::chrono::duration<double>(now.time_since_epoch()).count();
            const double wait = pacer_.next_wait(cpu_clock_(), wall);
            next_picture_ = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(wait));
        }
        // next_picture_ is not behind now at this point: a due frame has just set it to now plus
        // the wait, and otherwise it still lies ahead.
        ui.context().wake_after(std::chrono::duration<double>(next_picture_ - now).count());
    }
    // Puts the two channels back into one list, with the button's channel 1 over the preview's
    // channel 0.
    layers.Merge(list);
}

// Takes input, steps the effect and shows the picture, in that order. The simulation comes before
// the GPU checks, so the effect keeps running when nothing can be drawn.
void EditorApp::draw_preview(gui::Ui& ui, const gui::Rect& area, float elapsed, bool due) {
    const float ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    const auto w = std::max(base::saturating_cast<std::uint32_t>(std::round(area.width() * ppp)), 1u);
    const auto h = std::max(base::saturating_cast<std::uint32_t>(std::round(area.height() * ppp)), 1u);
    gui::Response response = ui.interact(area, ui.make_id("preview_area"), gui::Sense::ClickAndDrag);
    if (editor.motion != PreviewMotion::MouseFollow && response.dragged &&
        response.drag_button == gui::PointerButton::Primary) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        editor.yaw += -0.01f * d.x;
        // The limit of 1.4 radians, about 80°, keeps the camera short of straight up or down,
        // where its view direction would line up with the up vector and look_at would have no
        // sideways axis.
        editor.pitch = std::clamp(editor.pitch + 0.01f * d.y, -1.4f, 1.4f);
    }
    std::optional<std::array<float, 2>> pointer;
    if (response.hovered) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        // Scaled to framebuffer pixels to match w and h, which step_motion divides by.
        pointer = std::array<float, 2>{(mouse.x - area.min.x) * ppp, (mouse.y - area.min.y) * ppp};
    }
    // After a stall the effect moves on by at most a tenth of a second instead of leaping ahead.
    const float dt = std::min(elapsed, 0.1f);
    EmitterMotion m = step_motion(editor.motion, motion_state, dt, editor.path_speed, editor.follow_delay, pointer,
                                  static_cast<float>(w), static_cast<float>(h));
    system.wind = editor.wind;
    wind_offset[0] += 0.5f * editor.wind[0] * dt;
    wind_offset[1] -= 0.5f * editor.wind[1] * dt;
    Vec3 relative{};
    // The emitter's velocity is handed over as measured against the moving air, so in a steady
    // wind even a still emitter has one.
    for (std::size_t i = 0; i < 3; ++i) relative[i] = m.velocity[i] - editor.wind[i];
    system.set_emitter_motion(emitter, m.position, relative);
    system.update(dt);
    // When an effect has ended and no emitter is left, a new one is spawned at the current
    // position, so the preview starts over.
    if (system.emitters().empty()) emitter = system.spawn(preview_name, m.position);

    if (!gpu_) {
        ui.scope("preview_message", area, [&](gui::Ui& inner) {
            ImGui::SetCursorScreenPos({area.min.x + 8, area.min.y + 8});
            inner.label_disabled(fmt::format("The preview cannot be drawn: {}", preview_error));
        });
        return;
    }
    // While the program's warmers compile what the first picture needs, drawing it would compile it
    // again here, holding the frame: the effect runs on unseen until they are done (their end
    // wakes the frame loop).
    if (!offscreen_ && warm_wait_.waits(device_, {preview_warm, gui::image_draw_warm})) return;
    // picture_size_ keeps the size asked for, not that of the texture, which the budget may have
    // made smaller. Comparing with the texture would force a render on every frame while the
    // budget is cutting.
    if (due || !offscreen_ || picture_size_ != std::array{w, h}) {
        render_offscreen(w, h, camera_eye(editor.motion, editor.yaw, editor.pitch));
        picture_size_ = {w, h};
        // The texture may keep its name while its content changes, so a new version marks it as a
        // new picture.
        picture_version_ = gui::new_paint_version();
        ++pictures;
    }
    // Rendering drops the texture when a new one cannot be created, so it has to be checked again
    // here.
    if (!offscreen_) return;
    gui::versioned_image(ui, offscreen_->texture.gl_name(), area, picture_version_);
    if (preview_budget_used.reduced()) {
        // What the frame could not afford is said where the preview shows it.
        std::string note = fmt::format("{} {} %", locale::t("preview_resolution"),
                                       static_cast<int>(std::lround(preview_budget_used.scale * 100)));
        if (preview_budget_used.stride > 1)
            note += fmt::format(" · {} {}", locale::t("preview_particles_drawn"), preview_budget_used.stride);
        note += " " + std::string(locale::t("preview_budget_hint"));
        ImDrawList* painter = ui.painter();
        const ImVec2 size = ImGui::CalcTextSize(note.c_str());
        const ImVec2 at{area.min.x + 8, area.max.y - size.y - 8};
        painter->AddRectFilled({at.x - 4, at.y - 2}, {at.x + size.x + 4, at.y + size.y + 2}, IM_COL32(0, 0, 0, 170), 3);
        painter->AddText(at, IM_COL32(255, 220, 120, 255), note.c_str());
    }
}

// Renders one picture outside the frame loop, without the panel, the pacer or the warm-up check.
// The effect is first advanced by half a second, and the call waits for the device to go idle
// before it returns.
void EditorApp::render_preview_once(std::uint32_t w, std::uint32_t h) {
    if (!gpu_) return;
    system.update(0.5f);
    render_offscreen(std::max(w, 1u), std::max(h, 1u), camera_eye(editor.motion, editor.yaw, editor.pitch));
    (void)device_.wait_idle();
}

// Draws the effect into the offscreen texture. gpu_ must be filled and w and h at least 1, which
// both callers ensure. The cameras and the budget are worked out at the full size; w and h are
// then scaled down for the texture, so the picture keeps its proportions.
void EditorApp::render_offscreen(std::uint32_t w, std::uint32_t h, const Vec3& eye) {
    Gpu& g = *gpu_;
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    const matrix4::Vec3 centre{0, 0.5f, 0}, up{0, 1, 0};
    auto view = matrix4::Matrix4::look_at(eye, centre, up);
    auto projection = matrix4::Matrix4::perspective(0.7853982f, aspect, 0.1f, 100.0f);
    g.renderer.set_camera(queue_, (projection * view).columns());

    // The axes get a camera of their own: the same direction as the main one, 4 away from the
    // origin, so they turn with the view but keep their place and size.
    const matrix4::Vec3 gizmo_eye{0.8f * (eye[0] - 0), 0.8f * (eye[1] - 0.5f), 0.8f * (eye[2] - 0)};
    auto gizmo_view = matrix4::Matrix4::look_at(gizmo_eye, {0, 0, 0}, up);
    // An orthographic projection written by columns: 1.4 to each side, with distances of 0.1 to 10
    // mapped to depths 0 to 1.
    auto ortho = matrix4::Matrix4::from_columns(
        {{{1 / 1.4f, 0, 0, 0}, {0, 1 / 1.4f, 0, 0}, {0, 0, -1 / 9.9f, 0}, {0, 0, -0.1f / 9.9f, 1}}});
    AxisUniform axis{(ortho * gizmo_view).columns(), {110, 110}, 4.0f, 0};
    (void)queue_.write_buffer(g.axes.uniform_buffer, 0, gpu::bytes_of(std::array{axis}));
    // Strength grows with the wind's length and is capped at 0.18: a length of 2 gives 0.1, and
    // the cap is reached at 3.6.
    WindUniform wind{wind_offset, {aspect, 1.0f}, std::min(0.05f * length(editor.wind), 0.18f), {0, 0, 0}};
    (void)queue_.write_buffer(g.wind_renderer.uniform_buffer, 0, gpu::bytes_of(std::array{wind}));

    system.collect_into(draws_);
    // Large particles cover the preview many times over; a frame draws what it can afford, at a
    // lower resolution and then with fewer particles, rather than holding the window.
    preview_budget_used = preview_budget(
        covered_pixels(draws_, (projection * view).columns(), static_cast<float>(w), static_cast<float>(h)),
        preview_pixel_budget);
    if (preview_budget_used.stride > 1)
        for (auto& draw : draws_) {
            // Thins in place, keeping every stride-th particle: of 8 with a stride of 3, numbers
            // 0, 3 and 6 stay. kept never runs ahead of i, so no particle is overwritten before it
            // is read.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < draw.particles.size(); i += preview_budget_used.stride)
                draw.particles[kept++] = draw.particles[i];
            draw.particles.resize(kept);
        }
    w = std::max(static_cast<std::uint32_t>(std::lround(static_cast<float>(w) * preview_budget_used.scale)), 1u);
    h = std::max(static_cast<std::uint32_t>(std::lround(static_cast<float>(h) * preview_budget_used.scale)), 1u);
    if (auto prepared = g.renderer.prepare(device_, queue_, draws_); !prepared) preview_error = prepared.error().message;

    // The texture is kept until its size changes; because the scale moves in eighths, small
    // changes in cover leave it alone.
    if (!offscreen_ || offscreen_->size != std::array{w, h}) {
        auto texture = device_.create_texture({.label = "particle_editor_offscreen",
                                               .size = {w, h, 1},
                                               .format = target_format_,
                                               .usage = gpu::TextureUsage::RenderAttachment |
                                                        gpu::TextureUsage::TextureBinding});
        if (!texture) {
            preview_error = texture.error().message;
            // Clearing it makes draw_preview show nothing and try again on the next frame, due or
            // not.
            offscreen_.reset();
            return;
        }
        offscreen_ = Offscreen{{w, h}, *texture, texture->create_view()};
        ++offscreen_builds;
    }
    auto encoder = device_.create_command_encoder();
    const Vec3& bg = editor.background;
    auto pass = encoder.begin_render_pass(
        {.label = "particle_editor_preview_pass",
         .color_attachments = {{offscreen_->view, gpu::LoadClear{{bg[0], bg[1], bg[2], 1.0}}, gpu::StoreOp::Store}}});
    // Without wind the haze has no opacity and leaves every pixel as it is: the rasteriser is
    // spared a noise pass over the whole preview.
    if (wind.strength > 0) {
        pass.set_pipeline(g.wind_renderer.pipeline);
        pass.set_bind_group(0, g.wind_renderer.bind_group);
        pass.draw(3);
    }
    // Particles go over the wind haze and the axes over both, as later draws in the pass land on
    // top.
    g.renderer.draw(pass);
    if (editor.show_axes) g.axes.draw(pass, static_cast<float>(w), static_cast<float>(h));
    pass.end();
    auto commands = encoder.finish();
    if (!commands) {
        preview_error = commands.error().message;
        return;
    }
    if (auto ok = queue_.submit(std::move(*commands)); !ok) preview_error = ok.error().message;
}

} // namespace simple_particles_editor
