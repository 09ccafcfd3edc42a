#include "image_tools/viewer/editor.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "documents/write_atomic.h"
#include "image_tools/viewer/paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <unistd.h>

namespace viewer::editor {

std::uint64_t pixel_budget(std::uint64_t memory_bytes) {
    return std::max<std::uint64_t>(images::budget_pixels, memory_bytes / 4 / 16);
}

std::uint64_t physical_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

Editor::Editor(std::vector<std::string> list)
    : paths(std::move(list)), dialogs(std::make_unique<dialog_provider::NoDialogs>()) {}

void Editor::open(const std::filesystem::path& path) {
    std::vector<std::string> list = paths::siblings(path);
    const std::filesystem::path target = paths::canonical_or_same(path);
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < list.size() && !found; ++i) {
        std::error_code ec;
        const std::filesystem::path canonical = std::filesystem::canonical(list[i], ec);
        if (!ec && base::paths_equal(canonical, target)) found = i;
    }
    if (!found) {
        list = {base::to_utf8_lossy(target.native())};
        found = 0;
    }
    paths = std::move(list);
    index = *found;
    pan = {0, 0};
    zoom = 1.0f;
    needs_reload = true;
    loaded = false;
    bind_current();
}

void Editor::select(std::size_t i) {
    if (i == index && loaded) return;
    index = i;
    pan = {0, 0};
    zoom = 1.0f;
    needs_reload = true;
    loaded = false;
    bind_current();
}

void Editor::drop_session() {
    if (!session) return;
    const std::optional<std::filesystem::path> at = session->path();
    session.reset();
    if (!window_store) return;
    window_store->release(session_path);
    if (at) window_store->release(*at);
}

void Editor::bind_current() {
    if (session && has_current() && session_path == paths[index]) return;
    drop_session();
    if (!has_current()) return;
    const std::string& path = paths[index];
    session_path = path;
    // Gone: nothing on disk to compare with, and its pending turn waits for a new name.
    if (removed.contains(path)) return;
    auto bytes = base::read_regular_file(path, static_cast<std::size_t>(limits.max_file_bytes));
    if (!bytes) return;
    if (window_store) {
        auto opened = ViewSession::open(*window_store, path, std::move(*bytes));
        if (!opened) return;
        session = std::move(*opened);
    } else {
        pellock::Document<Viewed> document(Viewed{});
        document.path = std::filesystem::path(path);
        document.rewatch();
        session.emplace(std::move(document), std::move(*bytes));
    }
    clean_mark_ = session->mark();
    // A turn made before the image was left is one step over the file's picture.
    if (const auto pending = transforms.find(path); pending != transforms.end()) {
        const Transform t = pending->second;
        session->edit([&](Viewed& v) { v.transform = t; });
    }
}

void Editor::after_change() {
    if (!session) return;
    const Transform t = session->value().transform;
    if (t.unchanged()) session->returned_to(clean_mark_);
    if (!session->document().is_modified()) clean_mark_ = session->mark();
    record_pending(session_path, t);
}

void Editor::previous() {
    if (!paths.empty()) select(index == 0 ? paths.size() - 1 : index - 1);
}

void Editor::next() {
    if (!paths.empty()) select((index + 1) % paths.size());
}

void Editor::first() { select(0); }

void Editor::last() {
    if (!paths.empty()) select(paths.size() - 1);
}

Transform Editor::current_transform() const {
    if (!has_current()) return {};
    auto found = transforms.find(paths[index]);
    return found == transforms.end() ? Transform{} : found->second;
}

bool Editor::is_modified() const {
    if (!has_current()) return false;
    if (session && session_path == paths[index]) return session->document().is_modified();
    return transforms.contains(paths[index]);
}

void Editor::store_transform(Transform t) {
    const std::string& path = paths[index];
    // The file is being written with its turn: a turn pressed meanwhile is not taken (the "Saving"
    // note shows), since it would apply to a picture that is about to change under it.
    if (saving && saving->source == path) return;
    if (session && session_path == path) {
        session->edit([&](Viewed& v) { v.transform = t; });
        after_change();
        return;
    }
    record_pending(path, t);
}

void Editor::undo() {
    if (!session || !has_current() || session_path != paths[index]) return;
    if (saving && saving->source == session_path) return;
    if (session->undo()) after_change();
}

void Editor::redo() {
    if (!session || !has_current() || session_path != paths[index]) return;
    if (saving && saving->source == session_path) return;
    if (session->redo()) after_change();
}

void Editor::record_pending(const std::string& path, Transform t) {
    if (t.unchanged() && !removed.contains(path)) {
        transforms.erase(path);
        kept_bytes.erase(path);
        return;
    }
    transforms[path] = t;
    // A removed file's bytes are the ones kept when it went.
    if (removed.contains(path)) return;
    // The picture the session believes the file holds is the one turned, also when the file
    // changed meanwhile and the question about it is still open.
    if (session && session_path == path) {
        kept_bytes[path] = session->document().saved_bytes();
        return;
    }
    if (auto bytes = base::read_file(path, static_cast<std::size_t>(limits.max_file_bytes)))
        kept_bytes[path] = std::move(*bytes);
    else
        kept_bytes.erase(path);
}

void Editor::rotate() {
    if (!has_current()) return;
    Transform t = current_transform();
    t.quarter_turns = static_cast<std::uint8_t>((t.quarter_turns + 1) % 4);
    store_transform(t);
}

void Editor::mirror() {
    if (!has_current()) return;
    Transform t = current_transform();
    t.mirrored = !t.mirrored;
    store_transform(t);
}

void Editor::fit() {
    pan = {0, 0};
    zoom = 1.0f;
}

std::optional<std::array<float, 2>> Editor::turned_size() const {
    if (!image_size) return std::nullopt;
    if (current_transform().quarter_turns % 2 == 1) return std::array{(*image_size)[1], (*image_size)[0]};
    return image_size;
}

// The upright rules applied to the turned picture's size, so that Actual size shows 100 whatever
// the turn.
float Editor::fitted_width() const {
    const float w = (*turned_size())[0], h = (*turned_size())[1];
    const float a = w / h;
    return view_size[0] / view_size[1] < a ? view_size[0] : view_size[1] * a;
}

void Editor::actual_size() {
    pan = {0, 0};
    if (image_size) zoom = (*turned_size())[0] / fitted_width();
}

std::uint32_t Editor::zoom_percent() const {
    if (!image_size) return 100;
    const double v = std::round(static_cast<double>(fitted_width()) * zoom / (*turned_size())[0] * 100.0);
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

Pixels transformed(const Pixels& src, Transform t) {
    const std::size_t w = src.width, h = src.height, n = src.pixel_bytes;
    if (src.bytes.size() != w * h * n) return src;
    const bool odd = t.quarter_turns % 2 == 1;
    Pixels out{odd ? src.height : src.width, odd ? src.width : src.height, n, std::vector<std::uint8_t>(src.bytes.size())};
    const std::size_t ow = out.width;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            // The mirrored picture's pixel (mx, y), then turned clockwise k times.
            const std::size_t mx = t.mirrored ? w - 1 - x : x;
            std::size_t ox = mx, oy = y;
            switch (t.quarter_turns % 4) {
            case 1: ox = h - 1 - y, oy = mx; break;
            case 2: ox = w - 1 - mx, oy = h - 1 - y; break;
            case 3: ox = y, oy = w - 1 - mx; break;
            default: break;
            }
            std::copy_n(&src.bytes[(y * w + x) * n], n, &out.bytes[(oy * ow + ox) * n]);
        }
    }
    return out;
}

namespace {

void error_line(const std::string& line) { std::fputs(line.c_str(), stderr); }

Editor::Written failed(std::string line) {
    return {.error = std::move(line), .reading_failed = false, .bytes = {}};
}

} // namespace

bool Editor::save(const std::filesystem::path& target) {
    if (!has_current()) return false;
    return save_file(paths[index], target);
}

bool Editor::save_file(const std::string& source, const std::filesystem::path& target) {
    // One save of a file at a time: the worker's write goes first.
    if (saving) finish_saving(true);
    // An outside change of its own file is asked about first, never written over unseen.
    if (session && source == session_path && !session->check_write(target)) return false;
    Written written = save_work(source, target)();
    if (!settle_save(source, target, written)) return false;
    settle_session(source, target, std::move(written.bytes));
    return true;
}

void Editor::settle_session(const std::string& source, const std::filesystem::path& target,
                            std::string bytes) {
    const bool over_source = base::paths_equal(base::normalised_absolute(target),
                                               base::normalised_absolute(std::filesystem::path(source)));
    if (session && source == session_path) {
        // The store's entry of the file written holds its bytes, for the other tools on it.
        session->wrote(target, window_store, std::move(bytes));
        // The file holds the turned picture now (or the session went with a copy): the image shown
        // starts again from its file, with no turn pending and none to undo.
        drop_session();
        bind_current();
    }
    if (over_source && has_current() && paths[index] == source) needs_reload = true;
}

std::function<Editor::Written()> Editor::save_work(const std::string& source,
                                                   const std::filesystem::path& target) const {
    const auto pending = transforms.find(source);
    const Transform t = pending == transforms.end() ? Transform{} : pending->second;
    std::optional<std::string> kept;
    const bool gone = removed.contains(source);
    // The user's version, written over an outside change, is the picture as it was turned.
    const bool over_outside = overwriting.contains(source) && kept_bytes.contains(source);
    if (gone || over_outside)
        if (auto it = kept_bytes.find(source); it != kept_bytes.end()) kept = it->second;
    return [source, target, t, gone, kept = std::move(kept), limits = limits]() -> Written {
        std::expected<std::string, std::string> bytes = std::unexpected(std::string("removed"));
        if (kept)
            bytes = *kept;
        else if (!gone)
            bytes = base::read_file(source, static_cast<std::size_t>(limits.max_file_bytes));
        const images::ReadLimits save_limits{limits.max_pixels, limits.max_file_bytes, 0};
        std::optional<images::Decoded> decoded;
        bool palette = false;
        if (bytes) {
            const std::span data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
            palette = images::is_palette_png(data);
            if (auto image = images::decode(data, save_limits)) {
                decoded = std::move(*image);
                // An animation or a multi-page file would lose every image but the first.
                if (const auto count = images::image_count(data); count && *count > 1)
                    return failed(fmt::format(
                        "Failed to save {}: the file holds {} images and only one can be written\n",
                        base::display(target), *count));
            }
        }
        if (!decoded) return Written{.error = std::nullopt, .reading_failed = true, .bytes = {}};
        const auto codec = images::codec_for_path(target);
        if (!codec) return failed(fmt::format("Unknown image format: {}\n", base::display(target)));
        const Pixels before{decoded->width, decoded->height, decoded->pixel_bytes(), std::move(decoded->bytes)};
        Pixels after = transformed(before, t);
        const images::Decoded out{after.width, after.height, decoded->type, std::move(after.bytes)};
        // A turn or mirror adds no colour: a palette PNG stays one.
        auto encoded = palette && *codec == images::Codec::Png ? images::encode_png_palette(out)
                                                                 : images::encode(*codec, out);
        if (!encoded)
            return failed(fmt::format("Failed to encode {}: {}\n", base::display(target), encoded.error()));
        const std::string_view data(reinterpret_cast<const char*>(encoded->data()), encoded->size());
        if (auto written = pellock::write_atomic(target, data); !written)
            return failed(
                fmt::format("Failed to save {}: {}\n", base::display(target), written.error().message()));
        return Written{.error = std::nullopt, .reading_failed = false, .bytes = std::string(data)};
    };
}

bool Editor::settle_save(const std::string& source, const std::filesystem::path& target, const Written& written) {
    if (written.reading_failed) {
        dialogs->report_failure(true, source);
        return false;
    }
    if (written.error) {
        error_line(*written.error);
        dialogs->report_failure(false, target);
        return false;
    }
    transforms.erase(source);
    kept_bytes.erase(source);
    removed.erase(source);
    overwriting.erase(source);
    return true;
}

bool Editor::start_save(const std::filesystem::path& target) {
    if (!has_current()) return false;
    const std::string source = paths[index];
    // That save is being written, with the file's pending turn (a new one is not taken meanwhile):
    // pressed again, it neither holds the window until it is done nor writes the file twice.
    if (saving && saving->source == source && saving->target == target) return true;
    if (saving) finish_saving(true);
    // Refused, asking, over an outside change not answered yet: the workspace's plain save then
    // says it could not save.
    if (session && source == session_path && !session->check_write(target)) return false;
    saving.emplace(Saving{source, target, base::Worker<Written>::start(save_work(source, target))});
    return true;
}

void Editor::finish_saving(bool wait) {
    if (!saving || (!wait && !saving->worker.ready())) return;
    Saving done = std::move(*saving);
    saving.reset();
    Written written = done.worker.take();
    const bool saved = settle_save(done.source, done.target, written);
    if (saved) {
        settle_session(done.source, done.target, std::move(written.bytes));
        set_status("Saved", 2.0f);
    }
    own_save = SaveOutcome{done.target, saved};
}

std::optional<std::filesystem::path> Editor::save_path() const {
    if (!has_current() || removed.contains(paths[index])) return std::nullopt;
    return std::filesystem::path(paths[index]);
}

std::vector<pellock::Unsaved> Editor::unsaved() const {
    std::vector<pellock::Unsaved> out;
    for (const auto& [path, transform] : transforms) {
        const std::filesystem::path file(path);
        std::optional<std::filesystem::path> place;
        if (!removed.contains(path)) place = file;
        out.push_back({base::to_utf8_lossy(file.filename().native()), place});
    }
    return out;
}

pellock::SavedFiles Editor::save_unsaved() {
    finish_saving(true);
    pellock::SavedFiles out;
    std::vector<std::string> pending;
    // A removed file has no place of its own: the workspace asks where.
    for (const auto& entry : transforms)
        if (!removed.contains(entry.first)) pending.push_back(entry.first);
    for (const auto& path : pending)
        out.emplace_back(path, save_file(path, path));
    return out;
}

void Editor::relocated(const pellock::store::Relocation& change) {
    if (session) {
        // One bound to the store follows its entry by itself.
        session->relocated(change);
        if (auto moved = pellock::store::relocated_path(session_path, change))
            session_path = base::to_utf8_lossy(moved->native());
    }
    for (auto& path : paths) {
        if (auto moved = pellock::store::relocated_path(path, change))
            path = base::to_utf8_lossy(moved->native());
    }
    // At or under what was removed: what a move of it anywhere would carry along.
    const auto under_removal = [&](const std::string& path) {
        return !change.to && pellock::store::relocated_path(path, {change.from, std::filesystem::path("/")});
    };
    // Carried to the new place, with what is kept of the file.
    const auto moved = [&]<class V>(std::map<std::string, V>& by_path) {
        std::map<std::string, V> next;
        for (auto& [path, value] : by_path) {
            const auto to = pellock::store::relocated_path(path, change);
            next[to ? base::to_utf8_lossy(to->native()) : path] = std::move(value);
        }
        by_path = std::move(next);
    };
    moved(transforms);
    moved(kept_bytes);
    std::vector<std::string> gone;
    for (const auto& [path, transform] : transforms)
        if (under_removal(path) && !removed.contains(path)) gone.push_back(path);
    for (const auto& path : gone) {
        // Nothing is left to write the turn over: it can only be saved elsewhere.
        if (!kept_bytes.contains(path)) {
            transforms.erase(path);
            continue;
        }
        removed.insert(path);
    }
    if (!gone.empty()) {
        const std::filesystem::path first(gone.front());
        set_status(fmt::format("{} was removed \u2014 save it under a new name to keep its turn",
                               base::to_utf8_lossy(first.filename().native())),
                   6.0f);
    }
}

void Editor::save_current() {
    if (!is_modified()) return;
    // The file is gone: its own name would bring it back unasked.
    if (!save_path()) {
        save_current_as();
        return;
    }
    (void)start_save(paths[index]);
}

void Editor::open_picked() {
    if (auto picked = dialogs->pick_open()) open(*picked);
}

void Editor::save_current_as() {
    if (!has_current()) return;
    const std::filesystem::path current(paths[index]);
    std::filesystem::path folder = current.parent_path();
    if (folder.empty()) folder = ".";
    const std::string name = current.has_filename() ? base::to_utf8_lossy(current.filename().native()) : "";
    auto target = dialogs->pick_save(folder, name);
    if (!target) {
        save_as_requested = true;
        return;
    }
    (void)start_save(*target);
}

std::optional<ShownBox> Editor::shown_box() const {
    if (!image_size || !(view_size[0] > 0) || !(view_size[1] > 0)) return std::nullopt;
    const float w = (*image_size)[0], h = (*image_size)[1];
    const bool odd = current_transform().quarter_turns % 2 == 1;
    const float a = odd ? h / w : w / h;
    const std::array<float, 2> fitted = view_size[0] / view_size[1] < a
                                            ? std::array{view_size[0], view_size[0] / a}
                                            : std::array{a * view_size[1], view_size[1]};
    ShownBox box;
    box.size = {zoom * fitted[0], zoom * fitted[1]};
    box.top_left = {pan[0] - box.size[0] / 2, pan[1] - box.size[1] / 2};
    box.upright_size = odd ? std::array{box.size[1], box.size[0]} : box.size;
    box.upright_top_left = {pan[0] - box.upright_size[0] / 2, pan[1] - box.upright_size[1] / 2};
    return box;
}

void Editor::animate(float dt) {
    if (content)
        if (auto* raster = std::get_if<Raster>(&*content)) editor::animate(*raster, dt);
}

void Editor::check_disk() {
    // The worker's own write is no outside change: the save settles first.
    if (!session || (saving && saving->source == session_path)) return;
    if (session->poll() == pellock::session::Polled::Reloaded) {
        needs_reload = true;
        after_change();
    }
    // Deleted by another program under a pending turn: kept to be saved under a new name.
    if (session->question() == pellock::session::Question::Removed && transforms.contains(session_path) &&
        kept_bytes.contains(session_path) && !removed.contains(session_path)) {
        removed.insert(session_path);
        set_status(fmt::format("{} was removed \u2014 save it under a new name to keep its turn",
                               base::to_utf8_lossy(std::filesystem::path(session_path).filename().native())),
                   6.0f);
    }
}

void Editor::take_outside() {
    if (!session || !session->take_outside()) return;
    overwriting.erase(session_path);
    needs_reload = true;
    after_change();
}

void Editor::overwrite_outside() {
    if (!session) return;
    session->keep_mine();
    overwriting.insert(session_path);
    save_current();
}

void Editor::zoom_about_anchor(float z) {
    pan = {anchor[0] * (1 - z) + pan[0] * z, anchor[1] * (1 - z) + pan[1] * z};
    zoom *= z;
}

void Editor::pointer_navigation(const PointerFrame& f) {
    if (f.pointer) anchor = *f.pointer;
    if (f.drag) pan = {pan[0] + (*f.drag)[0], pan[1] + (*f.drag)[1]};
    if (!f.hovered) return;
    if (std::fabs(f.zoom_factor - 1) > std::numeric_limits<float>::epsilon()) {
        zoom_about_anchor(f.zoom_factor);
    } else if (f.scroll[0] != 0 || f.scroll[1] != 0) {
        if (f.command) {
            zoom_about_anchor(std::exp2(f.scroll[1] / 64.0f));
        } else if (f.shift) {
            pan[0] += f.scroll[1];
            pan[1] -= f.scroll[0];
        } else {
            pan = {pan[0] + f.scroll[0], pan[1] + f.scroll[1]};
        }
    }
}

std::optional<float> Editor::next_timed_change() const {
    std::optional<float> soonest;
    auto sooner = [&](float t) { soonest = std::min(soonest.value_or(t), std::max(t, 0.0f)); };
    if (status) sooner(status->seconds);
    if (content)
        if (const auto* raster = std::get_if<Raster>(&*content); raster && raster->frames.size() >= 2)
            sooner(raster->frames[raster->current].delay - raster->elapsed);
    return soonest;
}

void Editor::tick(float dt) {
    if (!status) return;
    status->seconds -= dt;
    if (status->seconds <= 0) status.reset();
}

} // namespace viewer::editor
