/*
 * Runs the Shape tool's editing state around one document session: opening, saving and replacing
 * the document, editing the frames of its animation, and working out the pose on screen. The name
 * of the current animation and the frame index live beside the document, not in it, so whatever
 * swaps the document's value has to run adopt_animation and then refresh_pose, or they would
 * describe the old value. Large files are read and parsed on a worker by open_file and taken over
 * later by finish_open; small ones are opened at once. Frame edits go through document.edit, so
 * they can be undone.
 */
#include "shapes/shape_tool/editor.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/numbers.h"
#include "base/files.h"
#include "base/paths.h"
#include "section_format/imports.h"

namespace shape_editor::editor {

namespace {

using document::ShapesDocument;
using Doc = pellock::Document<ShapesDocument>;
using pellock::session::Polled;

Session empty_document() {
    return Session(Doc(ShapesDocument{}));
}

} // namespace

namespace animation {

// One frame of duration 1 without offsets, which shows the points at their base positions.
// Starting with a frame lets index 0 be valid at once.
game_shapes::Animation base_animation() {
    game_shapes::Animation a;
    game_shapes::Frame frame;
    frame.duration = 1.0f;
    a.frames.push_back(std::move(frame));
    return a;
}

} // namespace animation

// The middle of the bounding box, not the mean of the points: (0, 0), (0, 0) and (10, 4) give (5,
// 2). No points give the origin.
Vector points_center(std::span<const Vector> points) {
    if (points.empty()) return {0, 0};
    Vector lo = points.front(), hi = points.front();
    for (const Vector& p : points.subspan(1)) {
        lo = {base::min_ignore_nan(lo.x, p.x), base::min_ignore_nan(lo.y, p.y)};
        hi = {base::max_ignore_nan(hi.x, p.x), base::max_ignore_nan(hi.y, p.y)};
    }
    return {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f};
}

// The power of two nearest to 24 / (zoom * 18), as an exponent: zoom 1 gives log2(1.33) = 0.42, so
// 0; zoom 0.1 gives log2(13.3) = 3.74, so 4. A negative zoom gives NaN and so 0. Zoom 0 gives
// infinity, which the clamp turns into 64 before the cast, since converting a value outside the
// range of int8 is undefined.
std::int8_t grid_exponent(float zoom) {
    const double n = std::round(std::log2(24.0 / (static_cast<double>(zoom) * 18.0)));
    if (std::isnan(n)) return 0;
    return static_cast<std::int8_t>(std::clamp(n, -64.0, 64.0));
}

Editor::Editor(command::Receiver inbox)
    : document(empty_document()),
      command_inbox(std::move(inbox)),
      dialogs(std::make_unique<dialog_provider::NoDialogs>()) {
    pose = document.value().shapes.base_points();
    center = points_center(pose);
    adopt_animation();
    refresh_pose();
}

namespace {

// A document always shows an animation; adding it is an undo step, but leaves it clean. The file
// still holds what it held, so the disk checks keep comparing with that.
void keep_clean_on_disk(Doc& d) {
    // Taken before the clean mark moves: the saved bytes are written from the history, so read
    // afterwards they would include the animation just added, which the file on disk doesn't have.
    std::string on_disk = d.saved_bytes();
    d.mark_clean();
    d.set_saved_bytes(std::move(on_disk));
}

} // namespace

// Makes the first animation of the document current, or adds a base one under the name already
// held, and goes back to frame 0. It leaves the pose alone, so refresh_pose has to follow.
void Editor::adopt_animation() {
    const auto& animations = document.value().shapes.animations;
    if (!animations.empty()) {
        animation = animations.at(0).first;
    } else {
        document.edit([&](ShapesDocument& d) {
            // The member doesn't hide the namespace of the same name: before :: only namespaces,
            // types and templates are looked up.
            d.shapes.animations.insert_or_assign(animation, animation::base_animation());
        });
        document.with_document(keep_clean_on_disk);
    }
    frame = 0;
}

// Wraps at the end: with 3 frames the index goes 0, 1, 2, 0, and with one frame it stays 0. The
// pose isn't touched, which lets the frame edits below step first and still store the pose that
// was on screen.
void Editor::step_frame() {
    const game_shapes::Animation* current = document.value().shapes.animations.find(animation);
    if (!current) return;
    frame += 1;
    if (frame >= current->frames.size()) frame = 0;
}

// Starts from the base positions and overwrites the points the current frame mentions. The offsets
// hold whole positions, not differences, so they are assigned, not added. Without the animation or
// the frame the base pose stays, and an index past the last point is skipped.
void Editor::refresh_pose() {
    const game_shapes::Shapes& shapes = document.value().shapes;
    pose = shapes.base_points();
    const game_shapes::Animation* current = shapes.animations.find(animation);
    if (!current || frame >= current->frames.size()) return;
    for (const auto& [index, position] : current->frames[frame].offsets)
        if (index < pose.size()) pose[index] = position;
}

// Stores the points whose position differs from the base one, as refresh_pose reads them back.
// Outside animating mode the base is compared with itself, so the frame comes out without offsets
// unless a coordinate is NaN, which is unequal even to itself.
game_shapes::Frame Editor::current_frame() const {
    const std::vector<Vector> base = document.value().shapes.base_points();
    const std::vector<Vector>& positions = animating ? pose : base;
    game_shapes::Frame captured;
    captured.duration = 1.0f;
    // Only existing points: a frame entry without its point could not be written back.
    const std::size_t count = std::min(positions.size(), base.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Vector& p = positions[i];
        if (p.x != base[i].x || p.y != base[i].y) captured.offsets.insert_or_assign(i, p);
    }
    return captured;
}

// Finds the current animation by name in the shapes being edited, adding a base one when it is
// gone, for example after an undo. The reference points into that map, so use it before the map
// changes again.
game_shapes::Animation& Editor::current_or_base(game_shapes::Shapes& shapes) const {
    auto& animations = shapes.animations;
    if (game_shapes::Animation* found = animations.find(animation)) return *found;
    const std::size_t at = animations.insert_or_assign(animation, animation::base_animation());
    return animations.value_at(at);
}

// The index steps first, so from frame 0 of 3 the captured pose goes in at 1 and becomes the
// current frame; from frame 2 the step wraps and it goes in at 0.
void Editor::add_frame() {
    game_shapes::Frame captured = current_frame();
    step_frame();
    document.edit([&](ShapesDocument& d) {
        auto& frames = current_or_base(d.shapes).frames;
        // A position past the end (the animation was recreated) appends.
        frame = std::min(frame, frames.size());
        frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(frame), std::move(captured));
    });
}

// Overwrites the frame after the current one, wrapping at the end: from frame 0 of 3 it is frame 1
// that takes the captured pose and becomes current.
void Editor::replace_frame() {
    game_shapes::Frame captured = current_frame();
    step_frame();
    document.edit([&](ShapesDocument& d) {
        auto& frames = current_or_base(d.shapes).frames;
        // The step leaves the index alone when the animation is missing, so it can lie past the
        // single frame of one just recreated; then nothing is replaced.
        if (frame < frames.size()) frames[frame] = std::move(captured);
    });
}

// Removes the frame after the current one, wrapping at the end. A lone frame is overwritten with
// the captured pose instead, so this never leaves an animation without frames.
void Editor::delete_frame() {
    game_shapes::Frame captured = current_frame();
    step_frame();
    document.edit([&](ShapesDocument& d) {
        auto& frames = current_or_base(d.shapes).frames;
        if (frames.size() == 1) {
            frames[0] = std::move(captured);
        } else if (frame < frames.size()) {
            frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(frame));
            // From frame 1 of 3 the step gives 2; erasing that leaves 2 frames, so index 2 is past
            // the end and goes back to 0.
            if (frame == frames.size()) frame = 0;
        }
    });
}

// Replaces the frames alone, so the animation keeps its name and its place in the map.
void Editor::clear_animation() {
    document.edit(
        [&](ShapesDocument& d) { current_or_base(d.shapes).frames = animation::base_animation().frames; });
    frame = 0;
}

// The error_code overload doesn't throw when the working directory can't be read; the result is
// then an empty path.
std::filesystem::path Editor::start_folder() const {
    if (document.path()) return document.path()->parent_path();
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::filesystem::path() : here;
}

// Swaps in another session and adopts its animation; callers run refresh_pose afterwards. The
// paths are compared before the move, while the old one is still there, and an untitled document
// on either side counts as a different file.
void Editor::replace_document(Session next) {
    // Another document starts in editing mode, as the tool does; the same file read again keeps
    // the mode it was in.
    const bool same_file = document.path() && next.path() &&
                           base::paths_equal(pellock::normalised_absolute(*document.path()),
                                             pellock::normalised_absolute(*next.path()));
    if (!same_file) animating = false;
    // The points selected were the old document's: their indices name other points of the new one.
    if (!same_file) selection = {};
    document = std::move(next);
    adopt_animation();
}

// Does nothing unless the poll took in new content from disk, since only then can the animation
// and the pose be out of date.
void Editor::check_disk() {
    if (document.poll() != Polled::Reloaded) return;
    adopt_animation();
    refresh_pose();
}

// Reads and parses without touching an Editor, so it can run on the worker. It adds the missing
// animation here, as adopt_animation would, so that one finds it and makes no step of its own. The
// bytes go back with the document because finish_open compares them with the store's entry.
std::expected<OpenedFile, std::string> open_file(const std::filesystem::path& path, const std::string& animation) {
    auto bytes = base::read_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto loaded = ShapesDocument::load(*bytes, path);
    if (!loaded) return std::unexpected(loaded.error().message());
    Doc doc(std::move(*loaded));
    if (doc.value.shapes.animations.empty()) {
        doc.value.shapes.animations.insert_or_assign(animation, animation::base_animation());
        doc.pending_edit = true;
        doc.commit();
        keep_clean_on_disk(doc);
    }
    return OpenedFile{std::move(*bytes), std::move(doc)};
}

namespace {

std::string refusal(const std::filesystem::path& path, std::string_view why) {
    return fmt::format("Could not open {}: {}", base::display(path.filename()), why);
}

} // namespace

bool Editor::open(const std::filesystem::path& path) {
    opening.reset();
    auto opened = Session::open_file(path);
    if (!opened) return false;
    replace_document(std::move(*opened));
    refresh_pose();
    return true;
}

// True means opened or, for a file of at least worker_open_bytes, merely started: poll_open then
// completes it, and the store must live until that is done. When the size can't be read, the plain
// read below runs and reports the error. A failure leaves the current document in place.
bool Editor::open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    // A later open replaces one under way.
    opening.reset();
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size >= worker_open_bytes) {
        // The path and the name are captured by value, since the editor can change either while
        // the worker runs.
        opening = Opening{path, &store, decltype(Opening::worker)::start([path, name = animation] { return open_file(path, name); })};
        return true;
    }
    auto text = base::read_file(path);
    if (!text) {
        open_message = refusal(path, text.error());
        return false;
    }
    // Opened again (a reload after its edits were discarded), the file's text wins over the entry's.
    if (document.path() &&
        base::paths_equal(pellock::normalised_absolute(*document.path()), pellock::normalised_absolute(path)))
        store.write(path, *text);
    auto opened = Session::open(store, path, std::move(*text), &document);
    if (!opened) {
        open_message = refusal(path, opened.error().message());
        return false;
    }
    open_message.clear();
    replace_document(std::move(*opened));
    refresh_pose();
    return true;
}

// True in the one call that shows the new document. A failed open also gives false, with the
// reason in open_message.
bool Editor::poll_open() { return opening && opening->worker.ready() && finish_open(); }

bool Editor::finish_open() {
    if (!opening) return false;
    // Moved out and cleared first, so no return below leaves an opening under way.
    Opening done = std::move(*opening);
    opening.reset();
    std::expected<OpenedFile, std::string> made = done.worker.take();
    if (!made) {
        open_message = refusal(done.path, made.error());
        return false;
    }
    open_message.clear();
    pellock::store::DocumentStore& store = *done.store;
    // As the open within a frame: the file's text wins over the entry's when the file is opened
    // again, and another pane's unsaved text of it is shown when the entry holds one.
    if (document.path() &&
        base::paths_equal(pellock::normalised_absolute(*document.path()), pellock::normalised_absolute(done.path)))
        store.write(done.path, made->bytes);
    pellock::store::DocHandle entry = document.entry_for(store, done.path, made->bytes);
    // Read before the handle is moved from: within one call, the order in which arguments are
    // evaluated isn't fixed.
    const std::uint64_t version = entry.version();
    // The worker parsed the file's bytes, so its document fits only an entry with the same text.
    // Otherwise the entry's text is opened and the worker's document dropped.
    if (!entry.holds(made->bytes)) {
        auto opened = Session::open_entry(std::move(entry), std::move(made->bytes));
        if (!opened) {
            open_message = refusal(done.path, opened.error().message());
            return false;
        }
        replace_document(std::move(*opened));
    } else {
        replace_document(Session::opened(std::move(entry), version, std::move(made->document), std::move(made->bytes)));
    }
    refresh_pose();
    return true;
}

// Rewrites the import lines before the save, so the bytes written already fit the new folder, and
// puts them back if the save fails. An untitled document has no old folder to rebase from.
bool Editor::save_to(const std::filesystem::path& path) {
    // Imports are found from the file's folder, so a save into another one rewrites their paths.
    std::optional<std::string> lines_before;
    std::vector<std::string> kept;
    if (document.path() && document.value().file) {
        const std::filesystem::path from = base::normalised_absolute(*document.path()).parent_path();
        const std::filesystem::path to = base::normalised_absolute(path).parent_path();
        if (!base::paths_equal(from, to)) {
            auto rebased = section_format::imports::rebase_import_lines(document.value().file->imports, from, to);
            kept = std::move(rebased.kept);
            if (rebased.text != document.value().file->imports) {
                lines_before = document.value().file->imports;
                document.change([&](document::ShapesDocument& d) { d.file->imports = std::move(rebased.text); });
            }
        }
    }
    if (!document.save_as(path, store_)) {
        // Back as it was: an edit that restores the last step makes no step.
        if (lines_before)
            document.edit([&](document::ShapesDocument& d) { d.file->imports = std::move(*lines_before); });
        return false;
    }
    file_note.clear();
    for (const std::string& k : kept) file_note += (file_note.empty() ? "" : ", ") + k;
    if (!file_note.empty()) file_note = "Imports kept as written, naming no file from the old folder: " + file_note;
    return true;
}

void Editor::save_as() {
    // The dialog starts with the open file's name, so Save As over a copy is one keystroke away.
    const std::string name = document.path() ? base::file_name(*document.path()).value_or("untitled.shapes")
                                             : std::string("untitled.shapes");
    const std::optional<std::filesystem::path> picked = dialogs->pick_save(start_folder(), name);
    if (!picked) return;
    if (!save_to(*picked)) dialogs->report_failure(*picked, false);
}

void Editor::save() {
    // Untitled, or its file was removed: the user says where.
    if (!document.save_path()) {
        save_as();
        return;
    }
    auto saved = document.save();
    // A conflict is the question on screen, not a failure.
    if (!saved && saved.error().kind != pellock::SaveError::Kind::Conflict)
        dialogs->report_failure(*document.save_path(), false);
}

// Carries out the action without asking about unsaved edits; request does that. When hosted, Open
// and the Reload of a named file just leave an open_request and keep the current document.
void Editor::perform(FileAction action) {
    switch (action) {
    case FileAction::New:
        replace_document(empty_document());
        break;
    case FileAction::Open: {
        const std::optional<std::filesystem::path> picked = dialogs->pick_open(start_folder());
        if (!picked) break;
        if (hosted) {
            open_request = quorlin::files::open_here(*picked);
            break;
        }
        if (!open(*picked)) dialogs->report_failure(*picked, true);
        break;
    }
    case FileAction::Reload:
        if (hosted && document.path()) {
            open_request = quorlin::files::open_here(*document.path(), true);
            break;
        }
        // Reloading an untitled document skips the disk and merely goes back to the first
        // animation and frame 0.
        if (document.path() && !document.take_outside()) {
            dialogs->report_failure(*document.path(), true);
            break;
        }
        adopt_animation();
        break;
    }
    refresh_pose();
}

void Editor::request(FileAction action) {
    // Inside the workspace an open or reload asks there, as every open over unsaved edits does.
    if (!is_modified() || (hosted && action != FileAction::New))
        perform(action);
    else confirm = action;
}

// The inverse of the transform draw sets, where a point lands at (p - center) * scale. With scale
// 2 and center (10, 0), the pixel (4, 6) gives (12, 3).
Vector Editor::to_shape(Vector canvas_pixels) const {
    const float s = scale();
    return {canvas_pixels.x / s + center.x, canvas_pixels.y / s + center.y};
}

gui_panel::PanelView Editor::panel_view() const {
    std::optional<std::size_t> single;
    // Set for exactly one selected point; with none or several it stays empty, and selected_count
    // tells those two apart.
    if (selection.selected.size() == 1) single = *selection.selected.begin();
    return gui_panel::PanelView{
        .single_selected = single,
        .shapes = document.value().shapes,
        .animation = animation,
        .frame = frame,
        .selected_count = selection.selected.size(),
        .snapping = snapping,
        .animating = animating,
        .grid_exponent = grid_exponent(zoom),
        .file_title = (document.is_modified() ? "*" : "") +
                      (document.path() ? base::file_name(*document.path()).value_or("untitled")
                                       : std::string("untitled")),
        .removed_file = document.question() == pellock::session::Question::Removed
                            ? std::optional<std::string>(document.name())
                            : std::nullopt,
        .point_note = point_note,
        .file_note = file_note,
    };
}

} // namespace shape_editor::editor
