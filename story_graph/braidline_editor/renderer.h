// The story graph drawn on the 2D vector canvas: `GraphRenderer` implements the controller's
// `Renderer` with gradient nodes, arrows and wrapped texts, and draws the help panel over the graph
// (its rows are clickable; `help_hit` tests a pointer against the panel drawn last).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "canvas2d/canvas.h"
#include "platform/gpu/gpu.h"
#include "story_graph/braidline_editor/strings.h"
#include "story_graph/braidline_editor_core/editor.h"

namespace braidline_editor::renderer {

using braidline_editor_core::renderer::Point;

struct HelpAction {
    enum class Kind : std::uint8_t { Ctrl, Ungroup, SelectGroup, NextLanguage, ToggleHelp };
    Kind kind = Kind::ToggleHelp;
    char key = 0; // the shortcut's key text for Ctrl
    friend bool operator==(const HelpAction&, const HelpAction&) = default;
};

struct HelpRow {
    HelpAction action;
    std::string label;
    std::string glyph;
    bool active = false;
};

struct HelpButton {
    HelpAction action;
    float y = 0;
    float height = 24;
    float x = 0; // the row's column: a panel taller than the view lays its rows out side by side
    float width = 236;
};

struct HelpHit {
    enum class Kind : std::uint8_t { Outside, Panel, Row };
    Kind kind = Kind::Outside;
    HelpAction action; // for Row
};

// The panel's rows for the controller's state: one "show help" row while hidden, else all 29.
[[nodiscard]] std::vector<HelpRow> help_rows(const braidline_editor_core::editor::Editor& editor,
                                             const strings::Strings& strings, bool visible);

// Where the help panel of `rows` rows sits in the controller's view, in canvas coordinates, and
// which rows are under the controller's cursor.
struct HelpLayout {
    float x = 0, y = 0, width = 0, height = 0;
    std::size_t per_column = 1;
    Point cursor{0, 0};
    [[nodiscard]] Point row_origin(std::size_t row) const {
        return {x + 236 * static_cast<float>(row / per_column),
                y + 24 + 24 * static_cast<float>(row % per_column)};
    }
    [[nodiscard]] bool hovers(std::size_t row) const {
        const auto [rx, ry] = row_origin(row);
        return cursor[0] >= rx && cursor[0] <= rx + 236 && cursor[1] >= ry && cursor[1] < ry + 24;
    }
};
// Where the folded help panel ends right of the view's left and below its top, with a gap: the
// corner a fit keeps nodes out of, so the panel covers no node's name.
inline constexpr std::array<float, 2> help_fit_corner{12 + 236 + 8, 12 + 24 + 36 + 8};
[[nodiscard]] HelpLayout help_layout(const braidline_editor_core::editor::Editor& editor, std::size_t rows);

class GraphRenderer final : public braidline_editor_core::renderer::Renderer {
  public:
    explicit GraphRenderer(vexel_g::Canvas canvas) : canvas(std::move(canvas)) {}

    void draw_event(Point position, const braidline_editor_core::renderer::EventDrawInfo& info, bool selected,
                    std::uint8_t sim_status, float zoom) override;
    void draw_value(Point position, const braidline_editor_core::renderer::ValueDrawInfo& info, bool selected,
                    float zoom) override;
    void draw_search_bar(std::array<float, 2> size, std::string_view query,
                         std::optional<std::pair<std::uint64_t, std::uint64_t>> results) override;
    void draw_selection_box(Point a, Point b) override;
    void clear() override;
    void draw_edge(const braidline_editor_core::renderer::Endpoint& from,
                   const braidline_editor_core::renderer::Endpoint& to,
                   const braidline_editor_core::renderer::EdgeStyle& style) override;

    void draw_help(const braidline_editor_core::editor::Editor& editor);
    // The frame drawn so far as commands for `output`, the nodes and lines still gathered included.
    [[nodiscard]] std::optional<gpu::CommandBuffer> flush_to_output(const gpu::Texture& output);
    // `point` in pixels from the viewport's top-left corner.
    [[nodiscard]] HelpHit help_hit(Point point) const;
    void next_language() { strings = strings.next_language(); }

    vexel_g::Canvas canvas;
    std::vector<vexel_g::text::FontId> fonts;
    std::vector<HelpButton> help_buttons;
    strings::Strings strings = strings::Strings::defaults();
    std::array<float, 4> help_rect{0, 0, 0, 0};
    bool help_visible = false;

  private:
    // Zoomed out this far, a node is a few pixels across with no name to show, and what costs is the
    // number of paths drawn, not their size: nodes of one colour, and the lines, are gathered into
    // one path each (in the order first met, which keeps lines under nodes and events under values)
    // and drawn by the next call that draws anything else.
    struct Batch {
        bool stroke = false;
        vexel_g::Color color;
        float width = 0;
        vexel_g::Path path;
    };
    [[nodiscard]] bool gathers(float zoom) const;
    vexel_g::Path& batch(bool stroke, vexel_g::Color color, float width);
    void draw_batches();
    std::vector<Batch> batches_;

    void text(std::string_view text, float x, float y, vexel_g::Color color, float size, float wrap, float line_height,
              vexel_g::text::Align align, std::optional<std::size_t> cursor, float cursor_width);
};

// The CJK fonts tried after the built-in one: absolute paths only, then fontconfig's choice.
[[nodiscard]] std::vector<std::string> cjk_font_candidates();

// None (with a line on standard error) when the canvas or the built-in font cannot be made.
[[nodiscard]] std::optional<GraphRenderer> create_graph_renderer(const gpu::Device& device, const gpu::Queue& queue,
                                                                 std::array<std::uint32_t, 2> size);
// The name of the warm job that draws a small graph ahead of the tool's first frame
// (gpu::named_warm_job), for the tool to wait on.
inline constexpr std::string_view graph_warm = "story graph";
// Resizes the canvas and puts its origin at the viewport centre again.
void center_canvas(GraphRenderer& renderer, std::array<std::uint32_t, 2> size);

} // namespace braidline_editor::renderer
