// The canvas's pointer handling: panning and zooming the view, picking and editing points through
// the touch selection, box selection and adding points on empty canvas. Fed one `CanvasInput` per
// frame, so it runs the same under the GUI and in tests.
#include "shapes/shape_tool/editor.h"

namespace shape_editor::editor {

namespace {

constexpr std::size_t primary = 0;
constexpr std::size_t secondary = 1;

// The corners may come in any order, as a box can be dragged in any direction, and points on the
// edge count as inside.
bool inside(Vector p, Vector a, Vector b) {
    return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
           p.y <= std::max(a.y, b.y);
}

} // namespace

// The order matters: the pointer is updated first, then the view, then the buttons, so presses and
// releases are placed with this frame's pointer, center and zoom.
void Editor::canvas_input(const CanvasInput& input) {
    // A held button keeps the pointer followed outside the canvas, so a drag goes on past its
    // edge.
    if ((input.over || input.held) && input.pointer) {
        const Vector old = pointer;
        pointer = *input.pointer;
        // Screen movement is divided by the scale: 20 to the right at scale 2 lowers center.x by
        // 10, and the shapes follow the pointer.
        if (gesture && gesture->kind == Gesture::Kind::Pan) {
            center.x -= (pointer.x - old.x) / scale();
            center.y -= (pointer.y - old.y) / scale();
        }
        selection.on_moved(selector, pointer);
    }
    if (input.over) {
        if (input.zoom_factor == 1.0f) {
            center.x -= input.scroll.x / scale();
            center.y -= input.scroll.y / scale();
        } else {
            // Kept before the zoom changes, as the correction needs both scales. With pointer.x at
            // 100 and the scale going from 1 to 2, center.x gains 100 - 50 = 50.
            const float old_scale = scale();
            zoom *= input.zoom_factor;
            // The shape point under the pointer stays under it.
            center.x += pointer.x / old_scale - pointer.x / scale();
            center.y += pointer.y / old_scale - pointer.y / scale();
        }
    }
    // The press is handled before the release, so both in one frame make a full click. A release
    // counts even off the canvas, which ends a drag that left it.
    for (std::size_t button : {primary, secondary}) {
        if (input.pressed[button] && input.over && input.pointer) press(button, input);
        if (input.released[button]) release(button, input);
    }
}

void Editor::press(std::size_t button, const CanvasInput& input) {
    const Vector p = to_shape(pointer);
    if (vexel_shapes::select::nearest(document.value().shapes.points, p)) {
        if (button == secondary && !input.ctrl) selection.selected.clear();
        // A press on a point adds none; an editing press is a pending edit until the release.
        auto press_on = [&](vexel_shapes::select::Points& points) {
            vexel_shapes::select::Sketch sketch{points};
            selection.press(sketch, selector, p, pointer, button == secondary);
        };
        if (button == secondary) {
            document.change([&](document::ShapesDocument& d) { press_on(d.shapes.points); });
        } else {
            // A primary press adds and moves nothing, so it works on a copy and the document is
            // not marked as changed.
            vexel_shapes::select::Points points = document.value().shapes.points;
            press_on(points);
        }
        return;
    }
    gesture = Gesture{button == primary ? Gesture::Kind::Pan : Gesture::Kind::Box, p, pointer};
}

void Editor::release(std::size_t button, const CanvasInput& input) {
    const Vector p = to_shape(pointer);
    // Cleared up front, so no gesture is left on any of the returns below.
    const std::optional<Gesture> ended = std::exchange(gesture, std::nullopt);
    if (!ended) {
        // Read before the release, which sets the phase back to Idle.
        const bool click = selection.phase == touch_selection::Phase::Pressed;
        const std::optional<touch_selection::Pressed> pressed = selection.pressed;
        document.edit([&](document::ShapesDocument& d) {
            vexel_shapes::select::Sketch sketch{d.shapes.points};
            selection.release(selector, sketch, p);
        });
        // The release has just toggled the point. Without shift the click selects that point alone
        // instead; with shift the toggle stands.
        if (button == primary && click && pressed && !input.shift) {
            selection.selected.clear();
            selection.selected.insert(pressed->index);
        }
        return;
    }
    const bool moved = selector.moved(ended->start_pointer, pointer);
    if (ended->kind == Gesture::Kind::Pan) {
        if (!moved) selection.selected.clear();
        return;
    }
    if (moved) {
        if (!input.shift) selection.selected.clear();
        const auto& points = document.value().shapes.points;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (inside(points.at(i).second, ended->start_shape, p)) selection.selected.insert(i);
        return;
    }
    document.edit([&](document::ShapesDocument& d) {
        vexel_shapes::select::Sketch sketch{d.shapes.points};
        // Without a hint the answer is the new point's own index, which the snapping in the next
        // line needs.
        const std::size_t added = sketch.add(p, std::nullopt);
        selector.stop(sketch, added);
    });
    refresh_pose();
}

} // namespace shape_editor::editor
