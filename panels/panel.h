// The contract of a panel drawn in a dock tab, and the helpers that panels share: which region is the
// active one (the one last pressed), command-key shortcuts, and side, top and bottom panels with a
// remembered size.
#pragma once

#include "platform/gui/input.h"
#include "platform/gui/ui.h"

#include <functional>
#include <optional>
#include <string_view>

namespace editor_panels {

// A panel borrows its editor's state for one draw: the host builds it, calls `ui`, and drops it.
class Panel {
  public:
    virtual ~Panel() = default;
    // Draws the panel's whole content into the region, for this frame.
    virtual void ui(gui::Ui& ui) = 0;
};

// The panel of a tool whose one function draws the whole pane: `draw` is a member of `State` taking
// the region, or a free function taking the state and the region.
template <class State, auto draw> class DrawnBy final : public Panel {
  public:
    explicit DrawnBy(State& state) : state_(state) {}
    void ui(gui::Ui& ui) override { std::invoke(draw, state_, ui); }

  private:
    State& state_;
};

// Whether `ui` is the active region: the one in which a pointer button last went down (any button;
// one record per window, shared by every dock and panel), or, before any press, whether the pointer
// is over it. Call it at the start of drawing the region; nested regions that call it later win.
[[nodiscard]] bool is_active(gui::Ui& ui);

// Ctrl held, Alt not held, Shift held exactly when `shift` says, and `key` pressed in this frame.
// The press is not consumed.
[[nodiscard]] bool command_pressed(const gui::Input& input, gui::Key key, bool shift);

enum class Side : std::uint8_t { Top, Bottom, Left, Right };

// A panel along one side of a region. Its id is the region's id combined with its name, so the same
// name in two regions gives two panels. Left and right panels are resizable (default width 200, at
// least 96); top and bottom panels fit their content (at least 20 high). The size a user drags stays
// in the GUI's memory for the run. A separator line marks the inner edge.
class SidePanel {
  public:
    SidePanel(gui::Ui& ui, std::string_view name, Side side);

    // A new default width; the allowed range widens to include it.
    SidePanel& default_width(float width);
    SidePanel& width_range(float min, float max);
    SidePanel& height_range(float min, float max);
    SidePanel& resizable(bool on);
    // Places the panel inside `area` (a part of the region) instead of the whole region.
    SidePanel& within(const gui::Rect& area);

    // Draws the panel with `body` inside and returns the part of the area left beside it.
    gui::Rect show(const std::function<void(gui::Ui&)>& body);

    [[nodiscard]] ImGuiID id() const { return id_; }

  private:
    void set_range(float min, float max);

    gui::Ui& ui_;
    ImGuiID id_;
    Side side_;
    gui::Rect area_;
    float default_size_ = 200.0f;
    float min_ = 96.0f;
    float max_;
    bool resizable_;
};

[[nodiscard]] SidePanel top(gui::Ui& ui, std::string_view name);
[[nodiscard]] SidePanel bottom(gui::Ui& ui, std::string_view name);
[[nodiscard]] SidePanel left(gui::Ui& ui, std::string_view name);
[[nodiscard]] SidePanel right(gui::Ui& ui, std::string_view name);

} // namespace editor_panels
