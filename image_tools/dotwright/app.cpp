#include "image_tools/dotwright/app.h"

#include "base/files.h"
#include "base/hash.h"
#include "base/paths.h"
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

std::int32_t limit_side(std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); }

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= base::fnv1a64_prime;
    }
    return h;
}

} // namespace

bool image_holds_whole(const Sprite& s) {
    if (s.frames.size() != 1 || s.frames[0].layers.size() != 1) return false;
    const sprite::Layer& l = s.frames[0].layers[0];
    return l.visible && l.opacity == 255;
}

App::App() : document(Sprite::create(32, 32)) {}

bool App::handles(const std::filesystem::path& path) { return io::handles(path); }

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
    return "the file is no sprite file";
}

} // namespace

bool App::open(const std::filesystem::path& path) {
    // A file that does not open leaves the sprite as it was and says why, so the canvas is never
    // taken for the file's content (and saved over it).
    auto refuse = [&](std::string_view why) {
        open_message = fmt::format("Could not open {}: {}", base::display(path.filename()), why);
        return false;
    };
    if (io::handles(path)) {
        auto decoded = io::decode_image(path, max_texture_side);
        if (!decoded) return refuse("the image cannot be read or decoded");
        pellock::Document<Sprite> next(std::move(decoded->sprite));
        next.path = path;
        next.rewatch();
        document = std::move(next);
        image_bytes_ = base::read_file(path).value_or(std::string());
        if (decoded->images > 1) {
            multi_image_source_ = pellock::normalised_absolute(path);
        } else {
            multi_image_source_.reset();
        }
    } else {
        auto opened = pellock::Document<Sprite>::open(path);
        if (!opened) {
            if (const auto* e = opened.error().parse_error()) return refuse(sprite_error_text(*e));
            return refuse(std::get<0>(opened.error().cause).message);
        }
        const Sprite& s = opened->value;
        if (s.width == 0 || s.height == 0 || s.frames.empty())
            return refuse(fmt::format("the sprite has no pixels to show ({} × {}, {} frames)", s.width,
                                      s.height, s.frames.size()));
        if (max_texture_side != 0 && (s.width > max_texture_side || s.height > max_texture_side))
            return refuse(fmt::format("{} × {} is larger than the canvas can show", s.width, s.height));
        document = std::move(*opened);
        multi_image_source_.reset();
        image_bytes_.reset();
    }
    conflict = false;
    open_message.clear();
    reset_view();
    return true;
}

void App::check_disk() {
    if (!document.path) return;
    if (!image_bytes_) {
        const auto change = document.poll();
        if (pellock::asks_user(change)) conflict = true;
        return;
    }
    if (!document.watcher || !document.watcher->take_changed()) return;
    auto bytes = base::read_file(*document.path);
    if (!bytes || *bytes == *image_bytes_) return;
    image_bytes_ = std::move(*bytes);
    if (is_modified()) {
        conflict = true;
        return;
    }
    const std::filesystem::path path = *document.path;
    (void)open(path);
}

void App::take_disk() {
    if (!document.path) return;
    const std::filesystem::path path = *document.path;
    if (open(path)) conflict = false;
}

void App::overwrite_disk() {
    conflict = false;
    (void)save_document();
}

bool App::export_image(const std::filesystem::path& path) {
    // One flattened frame would replace every image of the file the sprite came from.
    if (multi_image_source_ && base::paths_equal(pellock::normalised_absolute(path), *multi_image_source_)) return false;
    if (!io::encode_image(document.value, path)) return false;
    image_bytes_ = base::read_file(path).value_or(std::string());
    document.path = path;
    document.rewatch();
    document.commit();
    if (image_holds_whole(document.value)) {
        document.mark_clean();
    } else if (!document.is_modified()) {
        // The file lost frames, layers or adjustments: closing must still ask.
        document.pending_edit = true;
    }
    return true;
}

bool App::save(const std::filesystem::path& path) {
    if (conflict) return false;
    if (io::handles(path)) return export_image(path);
    if (!document.save_as(path)) return false;
    multi_image_source_.reset();
    image_bytes_.reset();
    return true;
}

bool App::save_document() {
    if (conflict) return false;
    if (!document.path) {
        save_as();
        return false;
    }
    const std::filesystem::path path = *document.path;
    const bool ok = io::handles(path) ? export_image(path) : document.write_to(path).has_value();
    if (!ok && save_failed) save_failed(path);
    return ok;
}

tools::Size App::canvas_size() const {
    return {limit_side(document.value.width), limit_side(document.value.height)};
}

std::optional<App::Owner> App::owner_now() const {
    const sprite::Frame* f = frame();
    if (!f) return std::nullopt;
    return Owner{current_frame, f->active, document.value.width, document.value.height};
}

void App::drop_selection() {
    tool_state.selection.reset();
    if (tool_state.gesture && std::holds_alternative<tools::Moving>(*tool_state.gesture)) tool_state.gesture.reset();
    selection_owner_.reset();
}

void App::apply_tool(tools::Size size, tools::PointerPhase phase, tools::Point position) {
    sprite::Frame* f = frame();
    if (tool == tools::PaintTool::Eyedropper) {
        if (!f || f->active >= f->layers.size()) return;
        const Sprite& s = document.value;
        if (position.x < 0 || position.y < 0 || std::uint32_t(position.x) >= s.width || std::uint32_t(position.y) >= s.height)
            return;
        const std::size_t index = std::size_t(position.y) * s.width + std::size_t(position.x);
        const sprite::Pixels& px = f->layers[f->active].pixels;
        if (index < px.size()) color = px[index];
        return;
    }
    if (!f) return;
    // A selection is never carried to another layer, frame or size.
    if (tool_state.selection && selection_owner_ != owner_now()) drop_selection();
    const tools::PointerEvent event{position, color, brush_size, tool, phase};
    std::vector<Color>& pixels = f->active_layer_mut().pixels.edit();
    const bool had_selection = tool_state.selection.has_value();
    const tools::PointerOutcome outcome = tool_state.pointer(pixels, size, event);
    if (!tool_state.selection) {
        selection_owner_.reset();
    } else if (!had_selection || phase == tools::PointerPhase::Release) {
        selection_owner_ = owner_now();
    }
    if (outcome == tools::PointerOutcome::Unchanged) return;
    document.pending_edit = true;
    if (outcome == tools::PointerOutcome::Finished) document.commit();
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
    tool_state.gesture.reset();
    drop_selection();
    // A step that took frames away (undoing "Add empty frame") leaves the last frame shown, so the
    // canvas keeps painting a frame that exists.
    const std::size_t frames = document.value.frames.size();
    if (frames > 0) current_frame = std::min(current_frame, frames - 1);
}

void App::choose_tool(tools::PaintTool next) {
    if (next == tool) return;
    tool = next;
    tool_state.gesture.reset();
    if (tool_state.selection) {
        drop_selection();
        document.commit();
    }
}

template <class F> void App::change(F&& work) {
    drop_selection();
    document.pending_edit = true;
    work();
    document.commit();
}

void App::apply_effect(Effect effect) {
    change([&] {
        sprite::Frame* f = frame();
        if (!f) return;
        auto append = [&](Adjustment a) { f->active_layer_mut().adjustments.push_back(AdjustmentEntry{a, true}); };
        switch (effect) {
        case Effect::Grayscale: append(Adjustment::plain(AdjustmentKind::Grayscale)); break;
        case Effect::Invert: append(Adjustment::plain(AdjustmentKind::Invert)); break;
        case Effect::FlipHorizontal: append(Adjustment::plain(AdjustmentKind::FlipHorizontal)); break;
        case Effect::FlipVertical: append(Adjustment::plain(AdjustmentKind::FlipVertical)); break;
        case Effect::Rotate90: filters::rotate_90(document.value); break;
        case Effect::Rotate180:
            for (int i = 0; i < 2; ++i) filters::rotate_90(document.value);
            break;
        case Effect::Rotate270:
            for (int i = 0; i < 3; ++i) filters::rotate_90(document.value);
            break;
        case Effect::Brightness: append(Adjustment::brightness(brightness)); break;
        case Effect::Contrast: append(Adjustment::contrast(contrast)); break;
        case Effect::Outline: append(Adjustment::outline(outline_color)); break;
        }
    });
}

void App::add_layer() {
    change([&] {
        if (sprite::Frame* f = frame()) f->add_layer(document.value.width, document.value.height);
    });
}

void App::duplicate_layer() {
    change([&] {
        if (sprite::Frame* f = frame()) f->duplicate_layer();
    });
}

void App::delete_layer() {
    change([&] {
        if (sprite::Frame* f = frame()) f->delete_layer();
    });
}

void App::move_layer_up() {
    change([&] {
        sprite::Frame* f = frame();
        if (!f || f->active + 1 >= f->layers.size()) return;
        std::swap(f->layers[f->active], f->layers[f->active + 1]);
        ++f->active;
    });
}

void App::move_layer_down() {
    change([&] {
        sprite::Frame* f = frame();
        if (!f || f->active == 0 || f->active >= f->layers.size()) return;
        std::swap(f->layers[f->active], f->layers[f->active - 1]);
        --f->active;
    });
}

void App::edit_layer(std::size_t index, const LayerEdit& edit, bool finished) {
    sprite::Frame* f = frame();
    document.pending_edit = true;
    if (f && index < f->layers.size()) {
        if (edit.make_active && f->active != index) {
            drop_selection();
            f->active = index;
        }
        f->layers[index].visible = edit.visible;
        f->layers[index].opacity = edit.opacity;
    }
    if (finished) document.commit();
}

void App::edit_adjustment(std::size_t index, const AdjustmentEntry& entry, bool finished) {
    sprite::Frame* f = frame();
    document.pending_edit = true;
    if (f && f->active < f->layers.size()) {
        auto& list = f->layers[f->active].adjustments;
        if (index < list.size()) list[index] = entry;
    }
    if (finished) document.commit();
}

void App::move_adjustment(std::size_t index, EntryMove move) {
    change([&] {
        sprite::Frame* f = frame();
        if (!f || f->active >= f->layers.size()) return;
        auto& list = f->layers[f->active].adjustments;
        if (index >= list.size()) return;
        switch (move) {
        case EntryMove::Remove: list.erase(list.begin() + static_cast<std::ptrdiff_t>(index)); break;
        case EntryMove::Earlier:
            if (index > 0) std::swap(list[index], list[index - 1]);
            break;
        case EntryMove::Later:
            if (index + 1 < list.size()) std::swap(list[index], list[index + 1]);
            break;
        }
    });
}

void App::add_frame() {
    change([&] {
        Sprite& s = document.value;
        s.frames.push_back(sprite::Frame::from_pixels(sprite::transparent_pixels(s.width, s.height)));
        current_frame = s.frames.size() - 1;
    });
}

void App::duplicate_frame() {
    change([&] {
        auto& frames = document.value.frames;
        if (current_frame >= frames.size()) return;
        sprite::Frame copy = frames[current_frame];
        frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(current_frame) + 1, std::move(copy));
        ++current_frame;
    });
}

void App::delete_frame() {
    change([&] {
        auto& frames = document.value.frames;
        if (frames.size() < 2 || current_frame >= frames.size()) return;
        frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(current_frame));
        current_frame = std::min(current_frame, frames.size() - 1);
    });
}

void App::move_frame_earlier() {
    change([&] {
        auto& frames = document.value.frames;
        if (current_frame == 0 || current_frame >= frames.size()) return;
        std::swap(frames[current_frame], frames[current_frame - 1]);
        --current_frame;
    });
}

void App::move_frame_later() {
    change([&] {
        auto& frames = document.value.frames;
        if (current_frame + 1 >= frames.size()) return;
        std::swap(frames[current_frame], frames[current_frame + 1]);
        ++current_frame;
    });
}

std::vector<Color> App::color_image(std::size_t index) const {
    const Sprite& s = document.value;
    if (index >= s.frames.size()) return sprite::transparent_pixels(s.width, s.height);
    return s.frames[index].composite(s.width, s.height);
}

std::uint64_t App::content_version(std::size_t index) const {
    const Sprite& s = document.value;
    std::uint64_t h = mix(base::fnv1a64_offset, (std::uint64_t{s.width} << 32) | s.height);
    if (index >= s.frames.size()) return mix(h, ~std::uint64_t{0});
    for (const sprite::Layer& l : s.frames[index].layers) {
        h = mix(h, l.pixels.stamp());
        h = mix(h, (std::uint64_t{l.visible} << 8) | l.opacity);
        for (const AdjustmentEntry& e : l.adjustments) {
            h = mix(h, (std::uint64_t{e.enabled} << 8) | static_cast<std::uint64_t>(e.adjustment.kind));
            h = mix(h, static_cast<std::uint32_t>(e.adjustment.amount));
            const Color c = e.adjustment.color;
            h = mix(h, (std::uint64_t{c.r} << 24) | (std::uint64_t{c.g} << 16) | (std::uint64_t{c.b} << 8) | c.a);
        }
        h = mix(h, 0x9e3779b97f4a7c15ULL); // layer boundary
    }
    return h;
}

} // namespace dotwright::app
