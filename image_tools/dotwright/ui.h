// The Image tool's four panes and their parts: the canvas (fit, pan, zoom about the pointer,
// checkerboard, the picture, the selection outline), the tool bar, the layers and adjustments lists
// and the frame strip.
#pragma once

#include "image_tools/dotwright/app.h"

#include "panels/panel.h"
#include "panels/shortcuts.h"
#include "platform/gui/ui.h"

#include <filesystem>
#include <optional>
#include <span>

namespace dotwright::ui {

enum class Command { Undo, Redo };
// The tool's command keys: what its panes answer and the workspace lists.
[[nodiscard]] std::span<const editor_panels::shortcuts::Binding<Command>> command_keys();

inline constexpr float max_zoom = 64.0f;
inline constexpr float thumbnail_side = 48.0f;
inline constexpr float checker_cell = 8.0f;
// GUI points one wheel step scrolls; Ctrl with the wheel zooms by exp(points / 200).
inline constexpr float points_per_wheel_step = 50.0f;

// The pixel under `p` on a picture rectangle showing a width x height sprite, each coordinate
// clamped to -32768..32767; none when a cell has no positive size.
[[nodiscard]] std::optional<tools::Point> cell_at(const gui::Rect& picture, std::uint32_t width, std::uint32_t height,
                                                  ImVec2 p);
// The picture rectangle: the sprite at `zoom`, centred at the canvas centre plus `pan`.
[[nodiscard]] gui::Rect picture_rect(const gui::Rect& canvas, const app::App& app);
// A width x height picture reduced to `wide` x `high` texels, each the pixel that nearest sampling
// picks when the whole picture is drawn on that many device pixels: a thumbnail that shows the same
// as the picture would.
[[nodiscard]] std::vector<sprite::Color> shown_reduced(const std::vector<sprite::Color>& pixels, std::uint32_t width,
                                                       std::uint32_t height, std::uint32_t wide, std::uint32_t high);

// The modal "Saving failed" dialog, for `App::save_failed`.
void show_save_failed(const std::filesystem::path& path);

void canvas(gui::Ui& ui, app::App& app);
// Wheel and Ctrl+wheel over the canvas: pan, or zoom about the pointer.
void navigate(gui::Ui& ui, app::App& app, const gui::Rect& canvas, bool hovered);
void layers_panel(gui::Ui& ui, app::App& app);
void filmstrip(gui::Ui& ui, app::App& app);

} // namespace dotwright::ui

namespace dotwright::panels {

class Canvas final : public editor_panels::Panel {
  public:
    explicit Canvas(app::App& app) : app_(&app) {}
    void ui(gui::Ui& ui) override;

  private:
    app::App* app_;
};

class Tools final : public editor_panels::Panel {
  public:
    explicit Tools(app::App& app) : app_(&app) {}
    void ui(gui::Ui& ui) override;

  private:
    app::App* app_;
};

class Layers final : public editor_panels::Panel {
  public:
    explicit Layers(app::App& app) : app_(&app) {}
    void ui(gui::Ui& ui) override;

  private:
    app::App* app_;
};

class Filmstrip final : public editor_panels::Panel {
  public:
    explicit Filmstrip(app::App& app) : app_(&app) {}
    void ui(gui::Ui& ui) override;

  private:
    app::App* app_;
};

// Pane `index` of the tool: 0 Canvas, 1 Tools, 2 Layers, 3 Filmstrip.
void draw_panel(app::App& app, std::size_t index, gui::Ui& ui);

} // namespace dotwright::panels
