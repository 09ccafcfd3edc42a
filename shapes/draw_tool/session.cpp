#include "shapes/draw_tool/session.h"

#include <fmt/format.h>

#include <memory>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/paths.h"

namespace vector_draw::app {

namespace {

// The same file when both paths made absolute have the same components; a path that cannot be
// made absolute (the empty one) is compared as it is.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.empty() || b.empty()) return a == b;
    return base::paths_equal(base::normalised_absolute(a), base::normalised_absolute(b));
}

} // namespace

DrawSession::DrawSession() : document(Drawing{}) {}

bool DrawSession::adopt_shared() {
    if (!handle || handle->version() == seen_version) return false;
    seen_version = handle->version();
    auto drawing = stroke::read_drawing(handle->read());
    if (!drawing) return false;
    document.value = std::move(*drawing);
    document.pending_edit = true;
    document.commit();
    return true;
}

void DrawSession::check_disk() {
    const auto change = document.poll();
    if (change == pellock::DiskChange::Reloaded) publish();
    if (pellock::asks_user(change)) conflict = true;
}

bool DrawSession::take_disk() {
    if (!document.path || !document.reload()) return false;
    conflict = false;
    publish();
    return true;
}

bool DrawSession::overwrite_disk() {
    if (!document.path) return false;
    conflict = false;
    return save_from_pane(*document.path);
}

void DrawSession::start_stroke() {
    drawing = true;
    live.clear();
}

void DrawSession::add_sample(stroke::Point position) {
    if (!drawing) return;
    live.push_back(StrokePoint{position, 1.0f});
}

void DrawSession::finish_stroke() {
    drawing = false;
    const simple_color::Color color = current_color();
    const std::vector<StrokePoint> samples = std::exchange(live, {});
    document.pending_edit = true;
    std::vector<SharedStroke>& strokes = document.value.strokes;
    bool merged = false;
    for (std::size_t i = strokes.size(); i-- > 0 && !merged;) {
        if (!(strokes[i]->color == color)) continue;
        FinishedStroke candidate = *strokes[i];
        if (stroke::try_merge_stroke(candidate, samples, merge_distance)) {
            strokes[i] = std::make_shared<const FinishedStroke>(std::move(candidate));
            merged = true;
        }
    }
    if (!merged) {
        if (auto made = stroke::process_stroke(samples, color))
            strokes.push_back(std::make_shared<const FinishedStroke>(std::move(*made)));
    }
    document.commit();
    publish();
}

void DrawSession::handle_keys(const KeyPresses& keys) {
    for (std::size_t i = 0; i < keys.colors.size(); ++i) {
        if (keys.colors[i]) color_index = i;
    }
    if (keys.clear) {
        document.pending_edit = true;
        document.value.strokes.clear();
        document.commit();
        publish();
    }
    if (keys.undo && document.undo()) publish();
    if (keys.redo && document.redo()) publish();
}

void DrawSession::publish() {
    if (!handle) return;
    std::string text = document.value.store();
    if (text != handle->read()) handle->write(std::move(text));
    seen_version = handle->version();
}

bool DrawSession::open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    std::string text;
    std::error_code ec;
    // A file that does not open leaves the drawing as it was and says why, so an empty pane is
    // never taken for an empty file.
    auto refuse = [&](std::string_view why) {
        open_message = fmt::format("Could not open {}: {}", base::display(path.filename()), why);
        return false;
    };
    if (std::filesystem::status(path, ec).type() != std::filesystem::file_type::not_found) {
        auto read = base::read_regular_file(path);
        if (!read) return refuse(read.error());
        text = std::move(*read);
    }
    pellock::store::DocHandle entry = store.open(path, std::move(text));
    auto loaded = stroke::read_drawing(entry.read());
    if (!loaded) return refuse(loaded.error());
    open_message.clear();
    document = pellock::Document<Drawing>(std::move(*loaded));
    document.path = entry.path();
    document.rewatch();
    document.mark_clean();
    seen_version = entry.version();
    handle = std::move(entry);
    live.clear();
    drawing = false;
    conflict = false;
    save_message.clear();
    return true;
}

void DrawSession::saved_through(const pellock::store::DocHandle& entry) {
    seen_version = entry.version();
    document.mark_clean();
    save_message.clear();
}

bool DrawSession::save_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    if (conflict) return false;
    pellock::store::DocHandle entry = store.write(path, document.value.store());
    if (!entry.save()) return false;
    document.path = entry.path();
    document.rewatch();
    handle = entry;
    saved_through(entry);
    return true;
}

bool DrawSession::save(const std::filesystem::path& path) {
    if (conflict) return false;
    if (handle && same_file(handle->path(), path)) {
        publish();
        if (!handle->save()) return false;
        saved_through(*handle);
        return true;
    }
    handle.reset();
    if (!document.save_as(path)) return false;
    save_message.clear();
    return true;
}

bool DrawSession::save_from_pane(const std::filesystem::path& path) {
    if (save(path)) return true;
    save_message = fmt::format("Could not save {}", base::display(path));
    return false;
}

} // namespace vector_draw::app
