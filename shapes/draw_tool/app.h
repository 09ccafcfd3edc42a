// The Draw pane: freehand strokes dragged with the pointer, painted on the 2D canvas into an
// offscreen texture of the pane's pixel size that the pane then shows. The drawing, its history
// and its sharing through the window's document store are the session's (session.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "canvas2d/canvas.h"
#include "panels/panel.h"
#include "panels/shortcuts.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/warm.h"
#include "platform/gui/ui.h"
#include "shapes/draw_tool/session.h"

namespace vector_draw::app {

// The tool's keys: single keys, whatever is held with them; what its pane answers and the
// workspace reads.
[[nodiscard]] std::vector<editor_panels::shortcuts::Entry> command_keys();

inline constexpr vexel_g::Color background{0.95f, 0.95f, 0.95f, 1.0f};

// The pane's render target.
struct Offscreen {
    std::array<std::uint32_t, 2> size{0, 0};
    gpu::Texture texture;
};

// The closed outline a path of the canvas follows, none for no points.
[[nodiscard]] std::optional<vexel_g::Path> polygon_path(std::span<const stroke::Point> points);

// One stroke's outline with its fill colour, ready to fill.
struct Outline {
    std::optional<vexel_g::Path> path;
    vexel_g::Color color;
};
[[nodiscard]] Outline finished_outline(const FinishedStroke& stroke);
[[nodiscard]] Outline live_outline(std::span<const StrokePoint> samples, simple_color::Color color);

void render_live_stroke(vexel_g::Canvas& canvas, std::span<const StrokePoint> samples, simple_color::Color color);
void render_finished_stroke(vexel_g::Canvas& canvas, const FinishedStroke& stroke);

// Outlines kept per stroke from frame to frame. A stroke never changes, so its pointer keys its
// outline until a merge, an undo or an adopted text replaces it; outlines of strokes no longer
// drawn are dropped after the frame.
class OutlineCache {
  public:
    void draw(vexel_g::Canvas& canvas, const SharedStroke& stroke);
    // Drops what this frame did not draw.
    void end_frame();
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        SharedStroke stroke; // keeps the key's stroke alive
        Outline outline;
        std::uint64_t frame = 0;
    };
    std::unordered_map<const FinishedStroke*, Entry> entries_;
    std::uint64_t frame_ = 1;
};

class VectorDrawApp {
  public:
    // The most finished strokes one frame paints into the layer.
    static constexpr std::size_t strokes_per_frame = 100;

    // Without a device (a headless host) the pane has no canvas and stays empty.
    VectorDrawApp(gpu::Device device, gpu::Queue queue, gpu::TextureFormat target_format);

    void vector_draw_ui(gui::Ui& ui);

    bool open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
        return session.open_with_store(path, store);
    }
    bool save_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
        return session.save_with_store(path, store);
    }
    bool save(const std::filesystem::path& path) { return session.save(path); }
    // Where Save As starts: the document's file, kept after the file was removed.
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const { return session.document.path(); }
    void publish() { session.publish(); }
    [[nodiscard]] std::vector<pellock::Unsaved> unsaved() const { return session.unsaved(); }
    void handle_keys(const gui::Input& input);

    // Paints the drawing and the live stroke at a pixel size and submits the work; false without a
    // canvas or a target. A frame that would paint what the pane already shows (the same strokes,
    // live samples, colour and size) paints nothing. The finished strokes are painted once into a
    // layer of their own, which the pane shows as it is; only while a stroke is dragged over them is
    // the layer copied into the offscreen target (remade when the size changes) under the live stroke.
    bool render(std::array<std::uint32_t, 2> size, float pixels_per_point);

    // The texture the pane shows after `render`: the offscreen target's, or the layer's, whose rows
    // the canvas keeps bottom row first. None before a frame was rendered.
    struct PaneImage {
        const gpu::Texture* texture = nullptr;
        bool bottom_row_first = false;
    };
    [[nodiscard]] PaneImage pane_image() const;

    DrawSession session;
    std::optional<vexel_g::Canvas> canvas;
    std::optional<Offscreen> offscreen;
    gpu::Device device;
    gpu::Queue queue;
    gpu::TextureFormat target_format;
    OutlineCache outlines;
    // Off only to measure what the caches save.
    bool cache_outlines = true;
    bool reuse_frames = true;

  private:
    // What the target shows.
    struct Shown {
        std::vector<SharedStroke> strokes;
        std::size_t live = 0;
        simple_color::Color color;
        float pixels_per_point = 0;
    };
    std::optional<Shown> shown_;
    std::uint64_t version_ = 0; // names what the offscreen holds
    gpu::WarmWait warm_wait_;
    // The finished strokes on the background, and what they were painted from.
    struct Layer {
        vexel_g::ImageId image;
        std::array<std::uint32_t, 2> size{0, 0};
        std::optional<Shown> painted;
    };
    std::optional<Layer> layer_;
    bool shows_layer_ = false;
    bool held_ = false; // the pane's drag area held by a button
    void paint_strokes(std::span<const SharedStroke> strokes);
    bool paint_layer(std::array<std::uint32_t, 2> size, float pixels_per_point, bool copy_out);
};

// The panel of a Draw tab.
using Main = editor_panels::DrawnBy<VectorDrawApp, &VectorDrawApp::vector_draw_ui>;

} // namespace vector_draw::app
