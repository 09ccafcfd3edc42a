// What each panel request and shortcut does to the editor, and which of them make an undo step at
// once (commit), which leave a pending edit for the next idle frame, and which edit nothing.
#include "shapes/shape_tool/editor.h"

#include <cmath>
#include <type_traits>
#include <variant>

#include "shapes/shape_tool/mirror.h"

namespace shape_editor::editor {

namespace {

// Merges the lambdas' call operators into one overload set, so std::visit picks the handler by the
// action's type, and an action without a matching handler does not compile.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

using namespace gui_panel::action;
using document::ShapesDocument;

} // namespace

// Removes the selected points as one undo step. The indices are copied out first, and an empty
// selection leaves before the document is touched, so it makes no step.
void Editor::delete_selection() {
    const std::vector<std::size_t> indices = touch_selection::to_vec(selection.selected);
    if (indices.empty()) return;
    document.change([&](ShapesDocument& d) { d.shapes.remove_points(indices); });
    // The points after a removed one move down, so kept indices would name other points: with
    // point 1 gone, the old 2 is now 1.
    selection.selected.clear();
    selection.pressed.reset();
    // If a button is still held, its release finds the phase Idle and returns without using the
    // dropped press.
    selection.phase = touch_selection::Phase::Idle;
    selection.created = false;
    document.commit();
}

// While animating, only the current animation is mirrored; otherwise the points themselves are.
void Editor::mirror() {
    document.edit([&](ShapesDocument& d) {
        if (animating)
            mirror::mirror_animation(d.shapes, animation);
        else
            mirror::mirror_points(d.shapes);
    });
}

// Runs the handler for the action's type. The action is taken by value so that handlers can move
// names and commands out of it. A return inside a handler leaves only that lambda, so the pose is
// refreshed at the end even when a request was refused.
void Editor::apply_action(gui_panel::PanelAction action) {
    // Reads see the document as it is; every change goes through the session, which marks it.
    const game_shapes::Shapes& shapes = document.value().shapes;
    auto change = [&](auto&& f) { document.change([&](ShapesDocument& d) { f(d.shapes); }); };
    // Gives f the writable path at index i. An index past the end changes no path, so a request
    // naming a path that is gone is harmless to the others.
    auto change_path = [&](std::size_t i, auto&& f) {
        change([&](game_shapes::Shapes& s) {
            if (i < s.paths.size()) f(s.paths.edit(i));
        });
    };
    std::visit(
        Overloaded{
            [&](SwitchMode) {
                // The flag is flipped first, so the rounding below happens only on leaving
                // animation mode. It applies whatever the snapping setting is, with halves going
                // away from zero: 2.5 becomes 3 and -2.5 becomes -3.
                animating = !animating;
                if (animating) return;
                document.edit([](ShapesDocument& d) {
                    for (std::size_t i = 0; i < d.shapes.points.size(); ++i) {
                        Vector& p = d.shapes.points.value_at(i);
                        p = {std::round(p.x), std::round(p.y)};
                    }
                });
            },
            [&](PreviousFrame) {
                const game_shapes::Animation* current = shapes.animations.find(animation);
                if (!current || current->frames.size() < 2) return;
                // Goes back by stepping forward one time fewer than there are frames, three times
                // for four frames. This relies on step_frame going round from the last frame to
                // the first.
                for (std::size_t i = 0; i + 1 < current->frames.size(); ++i)
                    step_frame();
            },
            [&](NextFrame) { step_frame(); },
            [&](AddFrame) { add_frame(); },
            [&](ReplaceFrame) { replace_frame(); },
            [&](DeleteFrame) { delete_frame(); },
            [&](ResetAnimation) { clear_animation(); },
            [&](const SetFrameDuration& a) {
                change([&](game_shapes::Shapes& s) {
                    auto& frames = current_or_base(s).frames;
                    // Not committed here, so the new duration stays a pending edit.
                    if (frame < frames.size()) frames[frame].duration = a.duration;
                });
            },
            [&](SelectAnimation& a) {
                if (!shapes.animations.contains(a.name)) return;
                animation = std::move(a.name);
                // The chosen animation may have fewer frames than the last one, so the old frame
                // number can't be kept.
                frame = 0;
            },
            [&](AddAnimation& a) {
                // Without this check insert_or_assign would replace the frames of an animation
                // that already has the name.
                if (shapes.animations.contains(a.name)) return;
                change([&](game_shapes::Shapes& s) {
                    s.animations.insert_or_assign(a.name, animation::base_animation());
                });
                // The name is moved only now, because the insertion above still reads it.
                animation = std::move(a.name);
                frame = 0;
            },
            [&](DeleteAnimation) {
                // The last animation can't be deleted, so one is left to be adopted below.
                if (shapes.animations.size() < 2) return;
                const std::string removed = animation;
                change([&](game_shapes::Shapes& s) {
                    s.animations.retain([&](const auto& entry) { return entry.first != removed; });
                });
                // Until this call `animation` still holds the removed name, so it has to come
                // before the pose is refreshed.
                adopt_animation();
            },
            [&](DeleteSelection) { delete_selection(); },
            [&](ResetView) {
                center = points_center(shapes.base_points());
                zoom = 1.0f;
            },
            [&](const RenamePoint& a) {
                // A refused name is said where it was typed: the field shows the old name again.
                point_note = edits::point_name_refusal(shapes, a.index, a.name).transform(
                    [&](std::string why) { return std::pair{a.index, std::move(why)}; });
                // The refusal is worked out before this change because `shapes` reads the live
                // document, which would already hold the new name afterwards. An accepted name
                // gives an empty note, which clears an earlier one.
                change([&](game_shapes::Shapes& s) { edits::rename_point(s, a.index, a.name); });
            },
            [&](RenamePath& a) {
                change_path(a.index, [&](game_shapes::ShapePath& path) { path.name = std::move(a.name); });
            },
            [&](SetStep& a) {
                // Commands refer to points by index, so one index out of range refuses the whole
                // command before anything is stored.
                for (std::size_t p : edits::command_points(a.command))
                    if (p >= shapes.points.size()) return;
                change_path(a.path, [&](game_shapes::ShapePath& path) {
                    if (a.step < path.commands.size()) path.commands[a.step] = a.command;
                });
                document.commit();
            },
            [&](const MoveStep& a) {
                // The numbers are unsigned: step 0 moved earlier would get the largest value as
                // its partner, and the largest value moved later would get 0. Both leave before
                // the partner is computed.
                if (!a.later && a.step == 0) return;
                if (a.later && a.step == static_cast<std::size_t>(-1)) return;
                const std::size_t partner = a.later ? a.step + 1 : a.step - 1;
                change_path(a.path, [&](game_shapes::ShapePath& path) {
                    // The last step has no later partner: in a path of three steps, step 2 gives
                    // partner 3, and nothing is swapped.
                    if (a.step < path.commands.size() && partner < path.commands.size())
                        std::swap(path.commands[a.step], path.commands[partner]);
                });
                document.commit();
            },
            [&](const RemoveStep& a) {
                change_path(a.path, [&](game_shapes::ShapePath& path) {
                    if (a.step < path.commands.size())
                        path.commands.erase(path.commands.begin() + static_cast<std::ptrdiff_t>(a.step));
                });
                document.commit();
            },
            [&](const AddStep& a) {
                // Either command added below names a point, so there must be at least one.
                if (shapes.points.empty()) return;
                change_path(a.path, [&](game_shapes::ShapePath& path) {
                    // The new step starts where the path ends: after a command whose points are 2
                    // and 5 it is a line to 5. An empty path, or a last command that names no
                    // points, gets a move to point 0 instead.
                    std::vector<std::size_t> last;
                    if (!path.commands.empty()) last = edits::command_points(path.commands.back());
                    if (last.empty())
                        path.commands.push_back({game_shapes::Command::Move{0}});
                    else
                        path.commands.push_back({game_shapes::Command::Line{static_cast<game_shapes::PointIndex>(last.back())}});
                });
                document.commit();
            },
            [&](AddPath) {
                if (shapes.points.empty()) return;
                game_shapes::ShapePath path;
                path.name = edits::fresh_path_name(shapes);
                path.commands.push_back({game_shapes::Command::Move{0}});
                // A stroke from the start meets the rule that SetFill and SetStroke keep.
                path.stroke = game_shapes::Stroke{game_shapes::Color{0, 0, 0, 0}, 1.0f, game_shapes::LineCap::Round,
                                                  game_shapes::LineCap::Round, game_shapes::LineJoin::Round};
                document.edit([&](ShapesDocument& d) { d.shapes.paths.push_back(std::move(path)); });
            },
            [&](const DeletePath& a) {
                // Erasing at or past the end is undefined, so a path that is not there is refused
                // before the edit begins.
                if (a.path >= shapes.paths.size()) return;
                document.edit([&](ShapesDocument& d) {
                    d.shapes.paths.erase(d.shapes.paths.begin() + static_cast<std::ptrdiff_t>(a.path));
                });
            },
            [&](const SetFill& a) {
                change_path(a.path, [&](game_shapes::ShapePath& path) {
                    // A path keeps a fill or a stroke.
                    if (a.fill || path.stroke) path.fill = a.fill;
                });
            },
            [&](const SetStroke& a) {
                change_path(a.path, [&](game_shapes::ShapePath& path) {
                    // Clearing the stroke of a path without a fill is ignored. To go from stroke
                    // to fill, the fill has to be set first and the stroke cleared after it.
                    if (a.stroke || path.fill) path.stroke = a.stroke;
                });
            },
            [&](New) { request(FileAction::New); },
            [&](Open) { request(FileAction::Open); },
            [&](Reload) { request(FileAction::Reload); },
            [&](Save) { save(); },
            [&](SaveAs) { save_as(); },
            [&](Mirror) { mirror(); },
            [&](Undo) { (void)document.undo(); },
            [&](Redo) { (void)document.redo(); },
            [&](const SetSnapping& a) { snapping = a.snapping; },
        },
        action);
    refresh_pose();
}

void Editor::shortcut(Shortcut key) {
    switch (key) {
    // These two return at once because apply_action has already refreshed the pose; the other keys
    // break to the refresh at the end.
    case Shortcut::SwitchMode: apply_action(SwitchMode{}); return;
    case Shortcut::ResetView: apply_action(ResetView{}); return;
    case Shortcut::DeleteSelection: delete_selection(); break;
    case Shortcut::AddFrame: add_frame(); break;
    case Shortcut::ReplaceFrame: replace_frame(); break;
    case Shortcut::ClearAnimation: clear_animation(); break;
    case Shortcut::DeleteFrame: delete_frame(); break;
    case Shortcut::New: request(FileAction::New); break;
    case Shortcut::Mirror: mirror(); break;
    case Shortcut::Redo: (void)document.redo(); break;
    case Shortcut::Undo: (void)document.undo(); break;
    case Shortcut::Save: save(); break;
    case Shortcut::SaveAs: save_as(); break;
    case Shortcut::Open: request(FileAction::Open); break;
    case Shortcut::Reload: request(FileAction::Reload); break;
    }
    refresh_pose();
}

} // namespace shape_editor::editor
