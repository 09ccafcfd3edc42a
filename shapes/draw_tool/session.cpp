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
    auto opened = pellock::session::Session<Drawing>::open(store, path, std::move(text), &document);
    if (!opened) return refuse(opened.error().message());
    open_message.clear();
    document = std::move(*opened);
    live.clear();
    drawing = false;
    save_message.clear();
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
