// The Viewer's editor state without the view: the folder listing and the current image, navigation,
// pending turns and mirrors kept per file, the status message, and the fit/actual-size/percentage
// arithmetic of the toolbar. Decoding, drawing and saving belong to the viewport and the codecs.
#pragma once

#include "image_tools/viewer/dialog_provider.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace viewer::editor {

struct Transform {
    bool mirrored = false;
    std::uint8_t quarter_turns = 0; // clockwise, 0..3
    [[nodiscard]] bool unchanged() const { return !mirrored && quarter_turns == 0; }
    friend bool operator==(const Transform&, const Transform&) = default;
};

// Pixels of any size (`pixel_bytes` each, rows top first) with a transform applied in the order the
// view shows it: the horizontal mirror first, then the clockwise quarter turns. Odd turns exchange
// width and height.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t pixel_bytes = 4;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Pixels&, const Pixels&) = default;
};
[[nodiscard]] Pixels transformed(const Pixels& source, Transform transform);

struct Status {
    std::string text;
    float seconds = 0;
};

class Editor {
  public:
    explicit Editor(std::vector<std::string> paths = {});

    // The listing of the path's folder with the path selected (the path alone when it is not in it).
    void open(const std::filesystem::path& path);

    void previous();
    void next();
    void first();
    void last();
    // Makes `i` current, resetting the view, unless it already is and something is loaded.
    void select(std::size_t i);

    [[nodiscard]] bool has_current() const { return index < paths.size(); }
    [[nodiscard]] std::optional<std::string> current_path() const {
        return has_current() ? std::optional(paths[index]) : std::nullopt;
    }
    [[nodiscard]] Transform current_transform() const;
    [[nodiscard]] bool is_modified() const;
    void rotate();
    void mirror();

    void fit();
    void actual_size();
    // The toolbar's "{}%": 100 without an image size.
    [[nodiscard]] std::uint32_t zoom_percent() const;

    void set_status(std::string text, float seconds) { status = Status{std::move(text), seconds}; }
    // One frame's time step: the status counts down and goes at zero.
    void tick(float dt);

    std::vector<std::string> paths;
    std::size_t index = 0;
    std::map<std::string, Transform> transforms;
    std::optional<Status> status;
    std::unique_ptr<dialog_provider::DialogProvider> dialogs;
    std::array<float, 2> pan{0, 0};
    float zoom = 1.0f;
    std::array<float, 2> anchor{0, 0};
    std::array<float, 2> view_size{0, 0};
    std::optional<std::array<float, 2>> image_size;
    bool needs_reload = true;
    // Whether something is shown for the current path (set by the viewport once it has loaded).
    bool loaded = false;

  private:
    void store_transform(Transform t);
    [[nodiscard]] float fitted_width() const;
};

} // namespace viewer::editor
