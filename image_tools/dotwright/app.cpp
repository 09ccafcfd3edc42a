/*
 * Holds the state of the sprite editor and turns user actions into changes of one document:
 * opening and saving files, painting, and editing layers, adjustments and frames. A file is loaded
 * into a separate session and replaces the document only after its size has been checked.
 * Structural edits go through change(), which drops the selection first, while pointer strokes and
 * live edits change the document step by step and commit at their end. The shown frame, selection
 * and gesture live outside the document, so they are reset or clamped whenever the sprite is
 * replaced or stepped through its history.
 */
#include "image_tools/dotwright/app.h"

#include "base/files.h"
#include "base/hash.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "documents/write_atomic.h"
#include "image_tools/dotwright/io.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>

namespace dotwright::app {

namespace {

using sprite::AdjustmentEntry;
using sprite::AdjustmentKind;
using sprite::Adjustment;

// Clamps instead of wrapping: a side of 3000000000 becomes 2147483647, where a plain cast would
// give a negative size.
std::int32_t limit_side(std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); }

// One FNV-1a step for each of the eight bytes, lowest first, so the result does not depend on the
// machine's byte order.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= base::fnv1a64_prime;
    }
    return h;
}

} // namespace

// True only when flattening changes nothing: one frame with one layer that is visible, fully
// opaque and without adjustments. A disabled adjustment counts too, as the flat file would lose
// its entry.
bool image_holds_whole(const Sprite& s) {
    if (s.frames.size() != 1 || s.frames[0].layers.size() != 1) return false;
    const sprite::Layer& l = s.frames[0].layers[0];
    return l.visible && l.opacity == 255 && l.adjustments.empty();
}

// Starts with a blank 32 × 32 sprite, so there is a document to paint on before any file is
// opened.
App::App() : document(pellock::Document<Picture>(Picture{Sprite::create(32, 32)})) {}

bool App::handles(const std::filesystem::path& path) { return io::handles(path); }

// Puts back everything that refers to the previous sprite but is not part of the document. Call it
// after the document is replaced: frame 0 is the one index that any sprite with frames has.
void App::reset_view() {
    current_frame = 0;
    pan = {0, 0};
    zoom = 0;
    stroke_active = false;
    last_cell.reset();
    tool_state.gesture.reset();
    drop_selection();
}

namespace {

std::string sprite_error_text(const sprite::SpriteFormatError& e) {
    using Kind = sprite::SpriteFormatError::Kind;
    switch (e.kind) {
    case Kind::TooShort:
        return "the file is too short to be a sprite";
    case Kind::BadMagic:
        return "the file is no sprite file";
    case Kind::Truncated:
        return "the file ends before the sprite does (it is truncated)";
    case Kind::UnknownAdjustment:
        return fmt::format("the file names an unknown adjustment ({})", e.code);
    case Kind::BadName:
        return "a layer name is not UTF-8 text";
    case Kind::TooLarge:
        return "the sprite is larger than the tool can hold";
    }
    // The switch has no default, so a compiler can warn when a new kind is left out; this line
    // only serves a value outside the enum.
    return "the file is no sprite file";
}

} // namespace

std::expected<Picture, std::string> Picture::load(std::string_view bytes,
                                                  const std::optional<std::filesystem::path>& path) {
    // The path alone picks the reader: a name that io handles is decoded as an image, and anything
    // else, including bytes without a path, is read as a sprite file.
    if (path && io::handles(*path)) {
        auto decoded = io::decode_bytes(bytes, *path);
        if (!decoded) return std::unexpected(std::string("the image cannot be read or decoded"));
        return Picture{std::move(decoded->sprite)};
    }
    auto loaded = Sprite::load(bytes, path);
    if (!loaded) return std::unexpected(sprite_error_text(loaded.error()));
    return Picture{std::move(*loaded)};
}

// Both refusals return before the document is touched, and the old view and selection survive with
// it. The reference into the opened session is used only until the session is moved from.
bool App::adopt(PictureSession opened, const std::filesystem::path& path) {
    // A file that does not open leaves the sprite as it was and says why, so the canvas is never
    // taken for the file's content (and saved over it).
    const Sprite& s = opened.value().sprite;
    if (s.width == 0 || s.height == 0 || s.frames.empty()) {
        open_message = fmt::format("Could not open {}: the sprite has no pixels to show ({} × {}, {} frames)",
                                   base::display(path.filename()), s.width, s.height, s.frames.size());
        return false;
    }
    // A max_texture_side of 0 means no limit is set. With 4096, a 4096 × 10 sprite passes and a
    // 4097 × 10 one is refused.
    if (max_texture_side != 0 && (s.width > max_texture_side || s.height > max_texture_side)) {
        open_message = fmt::format("Could not open {}: {} × {} is larger than the canvas can show",
                                   base::display(path.filename()), s.width, s.height);
        return false;
    }
    document = std::move(opened);
    // Cleared first, so the mark of the previous file cannot stay. It is set again only for an
    // image file with more than one image, and export_image then refuses to write over that file.
    multi_image_source_.reset();
    if (io::handles(path) && io::image_count(path) > 1)
        multi_image_source_ = pellock::normalised_absolute(path);
    open_message.clear();
    reset_view();
    return true;
}

bool App::open(const std::filesystem::path& path) {
    auto opened = PictureSession::open_file(path);
    if (!opened) {
        // The parser's own message is preferred; the first alternative of the cause is read only
        // when there is none.
        const std::string why = opened.error().parse_error() ? *opened.error().parse_error()
                                                             : std::get<0>(opened.error().cause).message;
        open_message = fmt::format("Could not open {}: {}", base::display(path.filename()), why);
        return false;
    }
    return adopt(std::move(*opened), path);
}

// Like open(), but the bytes go through the shared store. The file is read first, so an unreadable
// one changes neither the store nor the document.
bool App::open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    auto refuse = [&](std::string_view why) {
        open_message = fmt::format("Could not open {}: {}", base::display(path.filename()), why);
        return false;
    };
    auto bytes = base::read_regular_file(path);
    if (!bytes) return refuse(bytes.error());
    // Opened again (its edits were discarded), the file's bytes win over the entry's.
    if (document.path() &&
        base::paths_equal(pellock::normalised_absolute(*document.path()), pellock::normalised_absolute(path)))
        store.write(path, *bytes);
    auto opened = PictureSession::open(store, path, std::move(*bytes), &document);
    if (!opened) return refuse(opened.error());
    return adopt(std::move(*opened), path);
}

void App::check_disk() {
    // Only a reload resets the view: the new content may have fewer frames or another size, which
    // would leave the frame index and selection pointing at nothing.
    if (document.poll() == pellock::session::Polled::Reloaded) reset_view();
}

void App::take_disk() {
    if (document.take_outside()) reset_view();
}

void App::overwrite_disk() {
    // This has to come first, because save_document gives up at once while conflict() holds. Its
    // result can be ignored, as it reports a failed write through save_failed.
    document.keep_mine();
    (void)save_document();
}

bool App::export_image(const std::filesystem::path& path) {
    // One flattened frame would replace every image of the file the sprite came from.
    if (multi_image_source_ && base::paths_equal(pellock::normalised_absolute(path), *multi_image_source_)) return false;
    const pellock::SaveError failed{pellock::SaveError::Kind::Write, {}};
    // The encoder writes to a path rather than to memory, so the callback encodes to the target it
    // is given and hands back the bytes read from there. A failure of either step is reported as a
    // write error.
    auto saved = document.save_written(
        path, store_,
        [&](const std::filesystem::path& target) -> std::expected<std::string, pellock::SaveError> {
            if (!io::encode_image(sprite(), target)) return std::unexpected(failed);
            auto written = base::read_file(target);
            if (!written) return std::unexpected(failed);
            return std::move(*written);
        });
    // The user agreed to what the picture leaves out (or nothing is): the document counts as saved.
    return saved.has_value();
}

namespace {

// What a flat picture of the sprite leaves out, for the question before such a save; none when
// the picture holds the whole sprite.
std::optional<std::string> flat_loss(const Sprite& s, const std::filesystem::path& path) {
    // Past this point something is lost, so the question always has at least one part to name.
    if (image_holds_whole(s)) return std::nullopt;
    std::size_t layers = 0;
    for (const auto& f : s.frames) layers += f.layers.size();
    const std::string format = base::extension(path).value_or("image");
    std::string lost;
    if (s.frames.size() > 1) lost = fmt::format("{} of its {} frames", s.frames.size() - 1, s.frames.size());
    bool adjusted = false;
    for (const auto& f : s.frames)
        for (const auto& l : f.layers) adjusted = adjusted || !l.adjustments.empty();
    // More layers than frames means that some frame has several. The second half catches a lone
    // layer that is hidden or half transparent: nothing else is named then, so the text becomes
    // "the layers (flattened into one)".
    if (layers > s.frames.size() || (lost.empty() && !adjusted))
        lost += fmt::format("{}the layers{}", lost.empty() ? "" : " and ",
                            s.frames.size() > 1 ? " of the first frame (flattened into one)" : " (flattened into one)");
    if (adjusted) lost += fmt::format("{}the adjustments (applied)", lost.empty() ? "" : " and ");
    return fmt::format("A {} file keeps one flattened picture of the first frame: {} would be left out. Save the "
                       "sprite as a .dwv file to keep everything. Save as {} anyway?",
                       format, lost, format);
}

} // namespace

bool App::flat_save_agreed(const std::filesystem::path& path) {
    // Asked at every flat save that loses something, to the document's own picture too.
    const auto loss = flat_loss(sprite(), path);
    // Saving goes ahead when nothing is lost, when no confirm_flat is set to ask with, or when the
    // user agrees. Only a refusal reaches the lines below, which keep the reason in declined_.
    if (!loss || !confirm_flat || confirm_flat(*loss)) return true;
    const std::string name = base::file_name(path) ? base::to_utf8_lossy(*base::file_name(path)) : base::display(path);
    declined_ = fmt::format("Saving {} was cancelled: save the sprite as a .dwv file to keep its layers and frames",
                            name);
    return false;
}

bool App::save(const std::filesystem::path& path) {
    // What a save says is this save's: a decline of an earlier one is not its reason.
    declined_.reset();
    if (conflict()) return false;
    if (io::handles(path)) {
        if (!flat_save_agreed(path)) return false;
        return export_image(path);
    }
    if (!document.save_as(path, store_)) return false;
    // The document now has a sprite file of its own, so the guard for the old image file ends. A
    // flat export leaves the guard in place.
    multi_image_source_.reset();
    return true;
}

bool App::save_document() {
    // False does not always mean a failed write: a conflict, a missing path handed to save_as and
    // a declined flat save return it too, all without calling save_failed.
    if (conflict()) return false;
    if (!document.save_path()) {
        save_as();
        return false;
    }
    // Kept as a copy, so save_failed names the path this save was aimed at.
    const std::filesystem::path path = *document.save_path();
    if (io::handles(path) && !flat_save_agreed(path)) return false;
    const bool ok = io::handles(path) ? export_image(path) : document.save().has_value();
    // A conflict found right before writing is the question on screen, not a failure.
    if (!ok && !conflict() && save_failed) save_failed(path);
    return ok;
}

tools::Size App::canvas_size() const {
    return {limit_side(sprite().width), limit_side(sprite().height)};
}

// The frame, layer and size a selection belongs to. Without a frame the result is empty, which
// never equals a recorded owner.
std::optional<App::Owner> App::owner_now() const {
    const sprite::Frame* f = frame();
    if (!f) return std::nullopt;
    return Owner{current_frame, f->active, sprite().width, sprite().height};
}

void App::drop_selection() {
    tool_state.selection.reset();
    // Only a Moving gesture ends with the selection. Callers that must stop any gesture, such as
    // choose_tool and after_history_step, reset it themselves.
    if (tool_state.gesture && std::holds_alternative<tools::Moving>(*tool_state.gesture)) tool_state.gesture.reset();
    selection_owner_.reset();
}

void App::apply_tool(tools::Size size, tools::PointerPhase phase, tools::Point position) {
    const sprite::Frame* f = frame();
    // The eyedropper reads the stored pixel of the active layer, not the composite, so opacity,
    // visibility and adjustments do not affect the colour. It returns before any edit, so the
    // document stays unmarked.
    if (tool == tools::PaintTool::Eyedropper) {
        if (!f || f->active >= f->layers.size()) return;
        const Sprite& s = sprite();
        if (position.x < 0 || position.y < 0 || std::uint32_t(position.x) >= s.width || std::uint32_t(position.y) >= s.height)
            return;
        // Pixels are stored row by row: in a sprite 32 wide, the point (5, 2) is index 2 * 32 + 5
        // = 69.
        const std::size_t index = std::size_t(position.y) * s.width + std::size_t(position.x);
        const sprite::Pixels& px = f->layers[f->active].pixels;
        if (index < px.size()) color = px[index];
        return;
    }
    if (!f) return;
    // A selection is never carried to another layer, frame or size.
    if (tool_state.selection && selection_owner_ != owner_now()) drop_selection();
    const tools::PointerEvent event{position, color, brush_size, tool, phase};
    const bool had_selection = tool_state.selection.has_value();
    // Taken before the edit, because note_painted needs the versions on both sides of it.
    const std::uint64_t before = content_version(current_frame);
    tools::PointerOutcome outcome = tools::PointerOutcome::Unchanged;
    // An event the tool ignores leaves the document as it was, unmarked.
    document.change_if([&](Picture& p) {
        sprite::Frame* target = frame_in(p.sprite);
        outcome = tool_state.pointer(target->active_layer_mut().pixels.edit(), size, event);
        return outcome != tools::PointerOutcome::Unchanged;
    });
    // The owner is recorded when a selection first appears and again on release. In between it
    // stays as it was, so the check above can notice a change of layer, frame or size.
    if (!tool_state.selection) {
        selection_owner_.reset();
    } else if (!had_selection || phase == tools::PointerPhase::Release) {
        selection_owner_ = owner_now();
    }
    if (outcome == tools::PointerOutcome::Unchanged) return;
    note_painted(before, tool_state.touched);
    // One gesture, one undo step: the commit waits for its end.
    if (outcome == tools::PointerOutcome::Finished) document.commit();
}

// Records which area changed between consecutive versions of a frame. An edit from A to B gives
// {A, B}; one from B to C extends it to {A, B, C} and widens the box.
void App::note_painted(std::uint64_t before, const tools::Touched& touched) {
    const std::uint64_t after = content_version(current_frame);
    if (after == before) return;
    // The box cannot describe a change of the whole picture, so the record is dropped instead of
    // being left too small.
    if (touched.whole) {
        painted.reset();
        return;
    }
    // A long gesture starts a new chain now and then, so the list stays short.
    if (painted && painted->frame == current_frame && painted->versions.back() == before &&
        painted->versions.size() < 256) {
        painted->versions.push_back(after);
        painted->box.add(touched);
        return;
    }
    painted = Painted{current_frame, {before, after}, touched};
}

bool App::undo() {
    if (!document.undo()) return false;
    after_history_step();
    return true;
}

bool App::redo() {
    if (!document.redo()) return false;
    after_history_step();
    return true;
}

void App::after_history_step() {
    // A gesture under way began on the sprite as it was before the step, so it cannot go on.
    tool_state.gesture.reset();
    drop_selection();
    // A step that took frames away (undoing "Add empty frame") leaves the last frame shown, so the
    // canvas keeps painting a frame that exists.
    const std::size_t frames = sprite().frames.size();
    // With frame 2 shown and two frames left, the index becomes 1. The test for zero keeps frames
    // - 1 from wrapping around.
    if (frames > 0) current_frame = std::min(current_frame, frames - 1);
}

void App::choose_tool(tools::PaintTool next) {
    // Choosing the current tool again changes nothing, so a selection survives it.
    if (next == tool) return;
    tool = next;
    tool_state.gesture.reset();
    if (tool_state.selection) {
        drop_selection();
        document.commit();
    }
}

// For edits that are complete in one call; its callers need no commit. The selection is dropped
// even if the work then finds nothing to do, as when the last frame is to be deleted.
template <class F> void App::change(F&& work) {
    drop_selection();
    document.edit([&](Picture& p) { work(p.sprite); });
}

void App::apply_effect(Effect effect) {
    change([&](Sprite& s) {
        sprite::Frame* f = frame_in(s);
        if (!f) return;
        // These effects leave the pixels alone: they add an enabled entry at the end of the active
        // layer's list, which can later be edited, moved or removed.
        auto append = [&](Adjustment a) { f->active_layer_mut().adjustments.push_back(AdjustmentEntry{a, true}); };
        switch (effect) {
        case Effect::Grayscale: append(Adjustment::plain(AdjustmentKind::Grayscale)); break;
        case Effect::Invert: append(Adjustment::plain(AdjustmentKind::Invert)); break;
        case Effect::FlipHorizontal: append(Adjustment::plain(AdjustmentKind::FlipHorizontal)); break;
        case Effect::FlipVertical: append(Adjustment::plain(AdjustmentKind::FlipVertical)); break;
        // Rotation acts on the whole sprite, not just the active layer, because width and height
        // are shared by all frames. The larger angles repeat the quarter turn two or three times.
        case Effect::Rotate90: filters::rotate_90(s); break;
        case Effect::Rotate180:
            for (int i = 0; i < 2; ++i) filters::rotate_90(s);
            break;
        case Effect::Rotate270:
            for (int i = 0; i < 3; ++i) filters::rotate_90(s);
            break;
        case Effect::Brightness: append(Adjustment::brightness(brightness)); break;
        case Effect::Contrast: append(Adjustment::contrast(contrast)); break;
        case Effect::Outline: append(Adjustment::outline(outline_color)); break;
        }
    });
}

void App::add_layer() {
    change([&](Sprite& s) {
        if (sprite::Frame* f = frame_in(s)) f->add_layer(s.width, s.height);
    });
}

void App::duplicate_layer() {
    change([&](Sprite& s) {
        if (sprite::Frame* f = frame_in(s)) f->duplicate_layer();
    });
}

void App::delete_layer() {
    change([&](Sprite& s) {
        if (sprite::Frame* f = frame_in(s)) f->delete_layer();
    });
}

void App::move_layer_up() {
    change([&](Sprite& s) {
        sprite::Frame* f = frame_in(s);
        // Up means a higher index. Adding to active, rather than subtracting from the size, keeps
        // the test right for an empty list.
        if (!f || f->active + 1 >= f->layers.size()) return;
        std::swap(f->layers[f->active], f->layers[f->active + 1]);
        // The active index follows the moved layer, so the next stroke still lands on it.
        ++f->active;
    });
}

void App::move_layer_down() {
    change([&](Sprite& s) {
        sprite::Frame* f = frame_in(s);
        if (!f || f->active == 0 || f->active >= f->layers.size()) return;
        std::swap(f->layers[f->active], f->layers[f->active - 1]);
        --f->active;
    });
}

void App::edit_layer(std::size_t index, const LayerEdit& edit, bool finished) {
    const sprite::Frame* shown = frame();
    // Decided before the edit, while the old active index can still be compared. Changing the
    // opacity of the layer already active keeps the selection.
    if (shown && index < shown->layers.size() && edit.make_active && shown->active != index) drop_selection();
    touch([&](Sprite& s) {
        sprite::Frame* f = frame_in(s);
        if (!f || index >= f->layers.size()) return;
        if (edit.make_active) f->active = index;
        f->layers[index].visible = edit.visible;
        f->layers[index].opacity = edit.opacity;
    });
    // A drag can send many calls with finished false and one with true, so they share a single
    // commit.
    if (finished) document.commit();
}

void App::edit_adjustment(std::size_t index, const AdjustmentEntry& entry, bool finished) {
    touch([&](Sprite& s) {
        sprite::Frame* f = frame_in(s);
        if (!f || f->active >= f->layers.size()) return;
        auto& list = f->layers[f->active].adjustments;
        // An index past the end changes nothing, yet a finished call still commits what earlier
        // calls changed.
        if (index < list.size()) list[index] = entry;
    });
    if (finished) document.commit();
}

void App::move_adjustment(std::size_t index, EntryMove move) {
    change([&](Sprite& s) {
        sprite::Frame* f = frame_in(s);
        if (!f || f->active >= f->layers.size()) return;
        auto& list = f->layers[f->active].adjustments;
        if (index >= list.size()) return;
        switch (move) {
        case EntryMove::Remove: list.erase(list.begin() + static_cast<std::ptrdiff_t>(index)); break;
        case EntryMove::Earlier:
            // Moving the first entry earlier, or the last one later, does nothing. The order is
            // part of the content: content_version mixes entries in list order.
            if (index > 0) std::swap(list[index], list[index - 1]);
            break;
        case EntryMove::Later:
            if (index + 1 < list.size()) std::swap(list[index], list[index + 1]);
            break;
        }
    });
}

void App::add_frame() {
    change([&](Sprite& s) {
        // The new frame goes to the end, wherever the current one is; duplicate_frame inserts
        // right after the current frame instead.
        s.frames.push_back(sprite::Frame::from_pixels(sprite::transparent_pixels(s.width, s.height)));
        current_frame = s.frames.size() - 1;
    });
}

void App::duplicate_frame() {
    change([&](Sprite& s) {
        auto& frames = s.frames;
        if (current_frame >= frames.size()) return;
        // Copied to a local first, as the insertion may move the frames in memory. With frame 1
        // shown, the copy lands at index 2 and becomes the shown frame.
        sprite::Frame copy = frames[current_frame];
        frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(current_frame) + 1, std::move(copy));
        ++current_frame;
    });
}

void App::delete_frame() {
    change([&](Sprite& s) {
        auto& frames = s.frames;
        // The last remaining frame cannot be deleted, so the canvas keeps one to show.
        if (frames.size() < 2 || current_frame >= frames.size()) return;
        frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(current_frame));
        // Deleting frame 2 of three shows frame 1; deleting frame 1 keeps the index, which now
        // names the frame that followed.
        current_frame = std::min(current_frame, frames.size() - 1);
    });
}

void App::move_frame_earlier() {
    change([&](Sprite& s) {
        auto& frames = s.frames;
        if (current_frame == 0 || current_frame >= frames.size()) return;
        std::swap(frames[current_frame], frames[current_frame - 1]);
        // The shown frame stays the same picture; only its index changes with the swap.
        --current_frame;
    });
}

void App::move_frame_later() {
    change([&](Sprite& s) {
        auto& frames = s.frames;
        if (current_frame + 1 >= frames.size()) return;
        std::swap(frames[current_frame], frames[current_frame + 1]);
        ++current_frame;
    });
}

std::vector<Color> App::color_image(std::size_t index) const {
    const Sprite& s = sprite();
    // An index without a frame gives a transparent picture made for the sprite's size, not an
    // error.
    if (index >= s.frames.size()) return sprite::transparent_pixels(s.width, s.height);
    return s.frames[index].composite(s.width, s.height);
}

// A hash of what decides a frame's look. The active layer index is not mixed in, so choosing
// another layer leaves the version as it was.
std::uint64_t App::content_version(std::size_t index) const {
    const Sprite& s = sprite();
    std::uint64_t h = mix(base::fnv1a64_offset, (std::uint64_t{s.width} << 32) | s.height);
    if (index >= s.frames.size()) return mix(h, ~std::uint64_t{0});
    for (const sprite::Layer& l : s.frames[index].layers) {
        // The stamp stands in for the pixels, so the cost grows with layers and adjustments, not
        // with the picture's size.
        h = mix(h, l.pixels.stamp());
        // Visibility sits above the eight bits of opacity, so the two cannot collide: visible at
        // 255 gives 511, hidden at 255 gives 255.
        h = mix(h, (std::uint64_t{l.visible} << 8) | l.opacity);
        for (const AdjustmentEntry& e : l.adjustments) {
            h = mix(h, (std::uint64_t{e.enabled} << 8) | static_cast<std::uint64_t>(e.adjustment.kind));
            h = mix(h, static_cast<std::uint32_t>(e.adjustment.amount));
            const Color c = e.adjustment.color;
            h = mix(h, (std::uint64_t{c.r} << 24) | (std::uint64_t{c.g} << 16) | (std::uint64_t{c.b} << 8) | c.a);
        }
        // Marks where a layer's adjustments end, so the values of one layer do not run straight
        // into those of the next.
        h = mix(h, 0x9e3779b97f4a7c15ULL); // layer boundary
    }
    return h;
}

} // namespace dotwright::app
