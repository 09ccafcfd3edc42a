// The story graph tool as the workspace hosts it: one story per tab, its graph viewport (the
// canvas drawn into an offscreen texture of the panel's pixel size and shown in the panel) and its
// outline panel. Pointer, wheel and keys reach the controller through `input::App`; an outside
// change that does not merge is asked about until answered.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/derived.h"
#include "panels/panel.h"
#include "platform/gpu/gpu.h"
#include "story_graph/braidline_editor/frame_key.h"
#include "story_graph/braidline_editor/input.h"
#include "story_graph/braidline_editor/outline.h"
#include "story_graph/braidline_editor/renderer.h"

namespace braidline_editor {

// Whether the tool opens a path: its extension is exactly "brdx".
[[nodiscard]] bool handles(const std::filesystem::path& path);

// The hosted tool has no file picker of its own and never throws unsaved edits away.
class HostDialogs final : public braidline_editor_core::dialog_provider::DialogProvider {
  public:
    std::optional<std::filesystem::path> pick_open() override { return std::nullopt; }
    std::optional<std::filesystem::path> pick_save() override { return std::nullopt; }
    bool confirm_discard() override { return false; }
};

class BraidlineEditor {
  public:
    BraidlineEditor(gpu::Device device, gpu::Queue queue, gpu::TextureFormat target_format);

    bool open(const std::filesystem::path& path) { return app.editor.open_path(path); }
    // Bound to the window's store, so the story follows its file renamed, moved or trashed in
    // Files. Opened again over its own edits (the host asked first) it reads the file again.
    void open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store);
    bool save(const std::filesystem::path& path) { return app.editor.save_to(path); }
    bool save_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
        return app.editor.save_to(path, &store);
    }
    [[nodiscard]] bool is_modified() const { return app.editor.is_modified(); }
    // None for a removed file, so the host asks where to save it.
    [[nodiscard]] std::optional<std::filesystem::path> save_path() const {
        return app.editor.document.save_path();
    }
    // Where Save As starts: the document's file, kept after the file was removed.
    [[nodiscard]] std::optional<std::filesystem::path> save_as_start() const { return app.editor.document.path(); }
    // An Open or Reload the story raised, for the host's question; the host takes it.
    [[nodiscard]] std::optional<quorlin::files::Open> take_open_request() {
        return std::exchange(app.editor.open_request, std::nullopt);
    }

    // One frame of the graph viewport.
    void braidline_editor_ui(gui::Ui& ui);
    // A warmer compiles what the graph's next draw needs (renderer::graph_warm) and its pane's image.
    [[nodiscard]] bool warms_up() const;
    // When the view first waited for the warmers, and how long it waits at most.
    std::optional<std::chrono::steady_clock::time_point> warm_wait_began;
    static constexpr std::chrono::milliseconds longest_warm_wait{3000};

    input::App app;
    input::Context context;
    outline::OutlineState outline;
    std::optional<renderer::GraphRenderer> renderer;
    // Raised for the host's Save As: the tab's question was answered Save over a story with no
    // file; the story read meanwhile is taken once the shown one is saved.
    bool save_as_requested = false;
    // Why the last Merge did not merge, shown in the question in place of its choice line.
    std::optional<std::string> merge_failed;
    struct ViewportTexture {
        gpu::Texture texture;
        std::array<std::uint32_t, 2> size{0, 0};
    };
    std::optional<ViewportTexture> viewport_texture;
    // What the texture shows: the frame key it was drawn from, under the texture it was drawn into
    // (counted by `textures_made`: a new texture holds nothing), kept with the paint version it was
    // shown under; and this frame's key to compare with it. A frame that left glyphs for later keeps
    // nothing, so the next one draws again.
    using ShownKey = base::DerivedKey<renderer::FrameKey>;
    base::Derived<std::uint64_t, ShownKey> shown;
    ShownKey next_key;
    std::uint64_t textures_made = 0;
    // The paint version of what the texture holds, drawn in full or not.
    std::uint64_t shown_version = 0;
    gpu::Device device;
    gpu::Queue queue;
    std::array<std::uint32_t, 2> last_size{1280, 720};
    gpu::TextureFormat target_format;
    // New glyphs of the story rasterised per frame at most (each costs some two dozen draws on the
    // GPU); the help panel's few are placed at once.
    static constexpr std::size_t glyphs_per_frame = 16;
};

class MainPanel final : public editor_panels::Panel {
  public:
    explicit MainPanel(BraidlineEditor& editor) : editor_(editor) {}
    void ui(gui::Ui& ui) override { editor_.braidline_editor_ui(ui); }

  private:
    BraidlineEditor& editor_;
};

// The viewport size in pixels for a panel size in points: rounded, at least 1, saturated.
[[nodiscard]] std::array<std::uint32_t, 2> pixel_size(float width, float height, float pixels_per_point);

} // namespace braidline_editor
