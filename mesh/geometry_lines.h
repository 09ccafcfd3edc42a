// Private to the item readers: splitting a line into a directive, and the cage lines that mesh
// items and object blocks share (v, f, w, g, t, d, s, @group, @slot, @target, @shade, @geometry).
#pragma once

#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "mesh/item_readers.h"
#include "mesh/names.h"

namespace game_mesh::parser::detail {

// One non-blank item line split into its keyword and arguments.
struct Directive {
    names::TokenList split; // the keyword first
    std::size_t line = 0;
    [[nodiscard]] std::string_view keyword() const { return split.tokens.front(); }
    [[nodiscard]] Args args() const { return Args(split.tokens).subspan(1); }
};

// The block's lines split one at a time as a loop walks them, its blank lines left out: a block of
// a million vertex lines holds one split line at a time, not a million.
class Directives {
  public:
    explicit Directives(std::span<const NumberedLine> lines) : rest_(lines) {}

    class Iterator {
      public:
        explicit Iterator(std::span<const NumberedLine> rest) : rest_(rest) { next(); }
        [[nodiscard]] const Directive& operator*() const { return *current_; }
        Iterator& operator++() {
            next();
            return *this;
        }
        [[nodiscard]] bool operator==(std::default_sentinel_t) const { return !current_; }

      private:
        void next();
        std::span<const NumberedLine> rest_;
        std::optional<Directive> current_;
    };

    [[nodiscard]] Iterator begin() const { return Iterator(rest_); }
    [[nodiscard]] std::default_sentinel_t end() const { return {}; }

  private:
    std::span<const NumberedLine> rest_;
};

[[nodiscard]] inline Directives directives(std::span<const NumberedLine> lines) { return Directives(lines); }

struct GeometryFields {
    Name* geometry;
    CageMesh* cage;
    List<VertexWeights>* skin;
    List<VertexGroup>* groups;
    List<UvLayer>* uv_layers;
    List<std::string>* slots;
    List<MorphTarget>* morph_targets;
    Shade* shade;
};

struct GeometryLines {
    GeometryFields fields;
    std::vector<SlotAssignment> assignments;
    std::size_t geometry_line = 0;

    // Handles the line when its keyword is one of the shared ones; false when it is not.
    [[nodiscard]] Result<bool> read(std::string_view keyword, Args args, std::size_t line);
    // Once the block is read: the lists it grew line by line keep no room past their items, which
    // a large document would hold for every mesh.
    void fit() {
        fields.cage->positions.shrink_to_fit();
        fields.cage->faces.shrink_to_fit();
        fields.skin->shrink_to_fit();
    }
};

} // namespace game_mesh::parser::detail
