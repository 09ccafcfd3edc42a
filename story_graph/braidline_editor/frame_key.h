// What one frame of the story graph draws, written down as bytes: every call of the controller's
// drawing pass with its arguments and texts, then the help panel's rows, its hovered row and the
// view size. The graph renderer's pixels follow from exactly these, so a frame whose key equals the
// last drawn one shows the last texture again instead of recording the whole graph anew.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "story_graph/braidline_editor/renderer.h"

namespace braidline_editor::renderer {

class FrameKey final : public braidline_editor_core::renderer::Renderer {
  public:
    void draw_event(Point position, const braidline_editor_core::renderer::EventDrawInfo& info, bool selected,
                    std::uint8_t sim_status, float zoom) override;
    void draw_value(Point position, const braidline_editor_core::renderer::ValueDrawInfo& info, bool selected,
                    float zoom) override;
    void draw_search_bar(std::array<float, 2> size, std::string_view query,
                         std::optional<std::pair<std::uint64_t, std::uint64_t>> results) override;
    void draw_selection_box(Point a, Point b) override;
    void clear() override;
    void draw_edge(const braidline_editor_core::renderer::Endpoint& from,
                   const braidline_editor_core::renderer::Endpoint& to,
                   const braidline_editor_core::renderer::EdgeStyle& style) override;

    // Starts a frame's key; `size` is the canvas size in pixels.
    void begin(std::array<std::uint32_t, 2> size);
    // Adds what the help panel that `renderer` would draw over `editor` depends on.
    void help(const GraphRenderer& renderer, const braidline_editor_core::editor::Editor& editor);

    [[nodiscard]] const std::vector<std::byte>& bytes() const { return bytes_; }
    friend bool operator==(const FrameKey& a, const FrameKey& b) { return a.bytes_ == b.bytes_; }

  private:
    template <typename T> void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        put_bytes(&value, sizeof(T));
    }
    void put_bytes(const void* data, std::size_t size);
    void put_text(std::string_view text);
    void put_line(const line_editing::TextLine* line);

    std::vector<std::byte> bytes_;
};

} // namespace braidline_editor::renderer
