#include "shapes/draw_tool/session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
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

DrawSession::DrawSession() : document(pellock::Document<Drawing>(Drawing{})) {}

pellock::session::Polled DrawSession::check_disk() {
    // Another pane's text first: the Draw tool follows it as an undo step rather than asking.
    (void)document.adopt_entry();
    return document.poll();
}

bool DrawSession::overwrite_disk() {
    if (!document.save_path()) return false;
    document.keep_mine();
    return save_from_pane(*document.save_path());
}

void DrawSession::press(stroke::Point position) {
    pressed = std::vector<StrokePoint>{StrokePoint{position, 1.0f}};
}

void DrawSession::pointer_moved(stroke::Point position) {
    if (drawing) add_sample(position);
    else if (pressed) pressed->push_back(StrokePoint{position, 1.0f});
}

void DrawSession::release(float threshold) {
    if (drawing) return finish_stroke();
    if (!pressed) return;
    const stroke::Point from = pressed->front().position;
    const bool moved = std::ranges::any_of(*pressed, [&](const StrokePoint& p) {
        return std::hypot(p.position.x - from.x, p.position.y - from.y) >= threshold;
    });
    if (!moved) {
        pressed.reset();
        return;
    }
    start_stroke();
    finish_stroke();
}

void DrawSession::start_stroke() {
    if (opening) return;
    drawing = true;
    live = std::exchange(pressed, std::nullopt).value_or(std::vector<StrokePoint>{});
}

void DrawSession::add_sample(stroke::Point position) {
    if (!drawing) return;
    live.push_back(StrokePoint{position, 1.0f});
}

void DrawSession::finish_stroke() {
    pressed.reset();
    if (!drawing) return;
    drawing = false;
    const simple_color::Color color = current_color();
    const std::vector<StrokePoint> samples = std::exchange(live, {});
    document.edit([&](Drawing& d) {
        std::vector<SharedStroke>& strokes = d.strokes;
        for (std::size_t i = strokes.size(); i-- > 0;) {
            if (!(strokes[i]->color == color)) continue;
            FinishedStroke candidate = *strokes[i];
            if (stroke::try_merge_stroke(candidate, samples, merge_distance)) {
                strokes[i] = std::make_shared<const FinishedStroke>(std::move(candidate));
                return;
            }
        }
        if (auto made = stroke::process_stroke(samples, color))
            strokes.push_back(std::make_shared<const FinishedStroke>(std::move(*made)));
    });
}

void DrawSession::handle_keys(const KeyPresses& keys) {
    if (opening) return;
    for (std::size_t i = 0; i < keys.colors.size(); ++i) {
        if (keys.colors[i]) color_index = i;
    }
    if (keys.clear) document.edit([](Drawing& d) { d.strokes.clear(); });
    if (keys.undo) (void)document.undo();
    if (keys.redo) (void)document.redo();
}

void DrawSession::publish() {
    document.with_document([](pellock::Document<Drawing>&) {});
}

std::expected<OpenedDrawing, std::string> open_drawing(const std::filesystem::path& path,
                                                       std::optional<std::string> bytes,
                                                       std::optional<std::string> shown) {
    if (!bytes) {
        auto read = base::read_regular_file(path);
        if (!read) return std::unexpected(std::move(read.error()));
        bytes = std::move(*read);
    }
    if (!shown) shown = *bytes;
    auto loaded = Drawing::load(*shown, path);
    if (!loaded) return std::unexpected(loaded.error().message());
    // Comparing the file with the drawing's printed text is the open's dearest step after the
    // read: done here, off the window's thread, the pane's first frame only binds the result.
    pellock::Document<Drawing> document(std::move(*loaded));
    document.rest_on(*bytes);
    return OpenedDrawing{std::move(*bytes), std::move(*shown), std::move(document)};
}

namespace {

// A file that does not open leaves the drawing as it was and says why, so an empty pane is never
// taken for an empty file.
std::string refusal(const std::filesystem::path& path, std::string_view why) {
    return fmt::format("Could not open {}: {}", base::display(path.filename()), why);
}

} // namespace

bool DrawSession::open_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    // A later open replaces one under way.
    opening.reset();
    std::string text;
    std::error_code ec;
    auto refuse = [&](std::string_view why) {
        open_message = refusal(path, why);
        return false;
    };
    if (std::filesystem::status(path, ec).type() != std::filesystem::file_type::not_found) {
        if (const auto size = std::filesystem::file_size(path, ec); !ec && size >= worker_open_bytes) {
            start_open(path, store, std::nullopt, std::nullopt, std::nullopt, 0);
            return true;
        }
        auto read = base::read_regular_file(path);
        if (!read) return refuse(read.error());
        text = std::move(*read);
    }
    auto next = pellock::session::Session<Drawing>::open(store, path, std::move(text), &document);
    if (!next) return refuse(next.error().message());
    opened(std::move(*next));
    return true;
}

void DrawSession::opened(pellock::session::Session<Drawing> next) {
    open_message.clear();
    document = std::move(next);
    live.clear();
    pressed.reset();
    drawing = false;
    save_message.clear();
}

void DrawSession::start_open(const std::filesystem::path& path, pellock::store::DocumentStore& store,
                             std::optional<std::string> bytes, std::optional<std::string> shown,
                             std::optional<pellock::store::DocHandle> entry, std::uint64_t version) {
    // Only values cross to the worker: the path and the texts.
    auto work = [path, bytes = std::move(bytes), shown = std::move(shown)]() mutable {
        return open_drawing(path, std::move(bytes), std::move(shown));
    };
    opening = Opening{path, &store, decltype(Opening::worker)::start(std::move(work)), std::move(entry), version};
}

bool DrawSession::poll_open() {
    return opening && opening->worker.ready() && finish_open();
}

bool DrawSession::finish_open() {
    if (!opening) return false;
    Opening done = std::move(*opening);
    opening.reset();
    auto made = done.worker.take();
    if (!made) {
        open_message = refusal(done.path, made.error());
        return false;
    }
    // As Session::open: a clean drawing of the same file takes the file's text; any other shows
    // another pane's unsaved text of it, read again when it is not what was read.
    std::uint64_t version = done.version;
    if (!done.entry) {
        done.entry = document.entry_for(*done.store, done.path, made->bytes);
        version = done.entry->version();
    }
    if (!done.entry->holds(made->shown)) {
        version = done.entry->version();
        std::string text = done.entry->read();
        start_open(done.path, *done.store, std::move(made->bytes), std::move(text), std::move(done.entry), version);
        return false;
    }
    // The document rests on the file's bytes already (open_drawing).
    opened(pellock::session::Session<Drawing>::opened_resting(std::move(*done.entry), version,
                                                              std::move(made->document)));
    return true;
}

bool DrawSession::save_with_store(const std::filesystem::path& path, pellock::store::DocumentStore& store) {
    if (!document.save_as(path, &store)) return false;
    save_message.clear();
    return true;
}

bool DrawSession::save(const std::filesystem::path& path) {
    const auto own = document.save_path();
    const bool saved =
        own && same_file(*own, path) ? document.save().has_value() : document.save_as(path).has_value();
    if (saved) save_message.clear();
    return saved;
}

bool DrawSession::save_from_pane(const std::filesystem::path& path) {
    if (save(path)) return true;
    save_message = fmt::format("Could not save {}", base::display(path));
    return false;
}

} // namespace vector_draw::app
