#include "image_tools/viewer/editor.h"

#include "base/paths.h"
#include "base/unicode.h"
#include "image_tools/viewer/paths.h"

#include <algorithm>
#include <cmath>

namespace viewer::editor {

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
}

void Editor::select(std::size_t i) {
    if (i == index && loaded) return;
    index = i;
    pan = {0, 0};
    zoom = 1.0f;
    needs_reload = true;
    loaded = false;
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

bool Editor::is_modified() const { return has_current() && transforms.contains(paths[index]); }

void Editor::store_transform(Transform t) {
    if (t.unchanged()) {
        transforms.erase(paths[index]);
    } else {
        transforms[paths[index]] = t;
    }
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

float Editor::fitted_width() const {
    const float w = (*image_size)[0], h = (*image_size)[1];
    const float a = w / h;
    return view_size[0] / view_size[1] < a ? view_size[0] : view_size[1] * a;
}

void Editor::actual_size() {
    pan = {0, 0};
    if (image_size) zoom = (*image_size)[0] / fitted_width();
}

std::uint32_t Editor::zoom_percent() const {
    if (!image_size) return 100;
    const double v = std::round(static_cast<double>(fitted_width()) * zoom / (*image_size)[0] * 100.0);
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

void Editor::tick(float dt) {
    if (!status) return;
    status->seconds -= dt;
    if (status->seconds <= 0) status.reset();
}

} // namespace viewer::editor
