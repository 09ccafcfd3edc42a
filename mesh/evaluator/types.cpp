/*
 * Turns the evaluator's modifiers and errors into message text and measures meshes for the memory
 * budget. An error is made by a static function that fills the fields its kind uses and leaves the
 * others at their defaults; its text is composed later from those fields. Messages that name a
 * modifier get its text through a visitor over the variant.
 */
#include "mesh/evaluator/types.h"

#include <fmt/format.h>

#include "base/numbers.h"

namespace game_mesh::evaluator {

namespace {

const char* axis_text(Axis a) {
    switch (a) {
    case Axis::X: return "X";
    case Axis::Y: return "Y";
    case Axis::Z: return "Z";
    }
    return "X";
}

std::string float_list(const float* values, std::size_t n) {
    // No values give "[]", since the separator goes in front of each value but the first.
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += base::format_f32(values[i]);
    }
    return out + "]";
}

// std::visit needs an overload for each alternative of the variant, so a new modifier does not
// compile until it has one here. Doubled braces in the patterns print as single ones.
struct DebugText {
    std::string operator()(const Modifier::Subdivision& m) const {
        return fmt::format("Subdivision {{ levels: {}, limit_surface: {} }}", m.levels,
                           m.limit_surface == LimitSurface::Project ? "Project" : "Keep");
    }
    std::string operator()(const Modifier::Mirror& m) const {
        return fmt::format("Mirror {{ axis: {} }}", axis_text(m.axis));
    }
    std::string operator()(const Modifier::Bevel& m) const {
        return fmt::format("Bevel {{ width: {}, segments: {} }}", base::format_f32(m.width), m.segments);
    }
    std::string operator()(const Modifier::Solidify& m) const {
        return fmt::format("Solidify {{ thickness: {} }}", base::format_f32(m.thickness));
    }
    std::string operator()(const Modifier::Array& m) const {
        return fmt::format("Array {{ count: {}, offset: {} }}", m.count, float_list(m.offset.data(), 3));
    }
    std::string operator()(const Modifier::Mask& m) const {
        return fmt::format("Mask {{ weights: {}, invert: {} }}", float_list(m.weights.data(), m.weights.size()),
                           m.invert ? "true" : "false");
    }
    std::string operator()(const Modifier::FillHoles&) const { return "FillHoles"; }
};

} // namespace

std::string Modifier::debug_text() const {
    return std::visit(DebugText{}, kind);
}

Error Error::unsupported(Modifier m) {
    Error e;
    e.kind = Kind::Unsupported;
    e.modifier = std::move(m);
    return e;
}
Error Error::topology_error(std::string text) {
    Error e;
    e.kind = Kind::Topology;
    e.topology = std::move(text);
    return e;
}
namespace {

// An error that points at a face, a vertex or both; a field it does not name stays 0.
Error located(Error::Kind kind, std::size_t face, std::uint32_t vertex) {
    Error e;
    e.kind = kind;
    e.face = face;
    e.vertex = vertex;
    return e;
}

} // namespace

Error Error::vertex_out_of_range(std::size_t face, std::uint32_t vertex) {
    return located(Kind::VertexOutOfRange, face, vertex);
}
// The fixed 0 for the vertex keeps two such errors for the same face equal under ==.
Error Error::non_manifold(std::size_t face) {
    return located(Kind::NonManifold, face, 0);
}
Error Error::mixed_bevel_edges(std::uint32_t vertex) {
    return located(Kind::MixedBevelEdges, 0, vertex);
}
Error Error::degenerate_corner(std::uint32_t vertex) {
    return located(Kind::DegenerateCorner, 0, vertex);
}
// Stores the numbers and not a finished text, so budget_text can word a full budget differently
// from one partly used.
Error Error::over_budget(Modifier m, std::uint64_t elements, std::uint64_t budget) {
    Error e;
    e.kind = Kind::OverBudget;
    e.modifier = std::move(m);
    e.elements = elements;
    e.budget = budget;
    return e;
}

std::uint64_t element_count(std::size_t vertices, const std::vector<Face>& faces) {
    // A vertex counts once, and again for each face corner that uses it: a cube has 8 + 6 * 4 = 32
    // elements.
    std::uint64_t n = vertices;
    for (const auto& face : faces) n += face.size();
    return n;
}

std::string size_text(std::uint64_t bytes) {
    const double b = static_cast<double>(bytes);
    // Tries the largest unit first and keeps a decimal for GiB alone, so 1.5 GiB stays distinct
    // from 2 GiB. Smaller sizes round to whole units: 1000 bytes read as 1 KiB.
    if (b >= 1024.0 * 1024 * 1024) return fmt::format("{:.1f} GiB", b / (1024.0 * 1024 * 1024));
    if (b >= 1024.0 * 1024) return fmt::format("{:.0f} MiB", b / (1024.0 * 1024));
    return fmt::format("{:.0f} KiB", b / 1024.0);
}

std::string Error::text() const {
    switch (kind) {
    case Kind::Unsupported:
        // With no modifier set, the text after the colon is empty and the optional is not read.
        return fmt::format("modifier not implemented yet: {}", modifier ? modifier->debug_text() : "");
    case Kind::Topology: return fmt::format("topology error: {}", topology);
    case Kind::VertexOutOfRange: return fmt::format("face {} references vertex {} outside the mesh", face, vertex);
    case Kind::NonManifold: return fmt::format("face {} makes the mesh non-manifold", face);
    case Kind::MixedBevelEdges:
        return fmt::format("bevel: vertex {} mixes bevelled and unbevelled interior edges", vertex);
    case Kind::DegenerateCorner: return fmt::format("bevel: the face corner at vertex {} is degenerate", vertex);
    case Kind::OverBudget: return fmt::format("{} {}", modifier ? modifier->debug_text() : "", budget_text());
    }
    return {};
}

// A need that saturates at 2^64 - 1 bytes prints as 17179869184.0 GiB.
std::string Error::budget_text() const {
    // The need saturates: a deep subdivision's count is far past what bytes can count.
    const std::uint64_t need = elements > ~std::uint64_t{0} / element_bytes ? ~std::uint64_t{0} : elements * element_bytes;
    // With the whole budget still free, one limit is enough: 1,000,000 elements need 160,000,000
    // bytes, so the text says about 153 MiB, more than the 128 MiB a scene may hold. With less
    // left, the message also gives the remainder, and a budget of 0 prints as 0 KiB.
    if (budget >= scene_budget)
        return fmt::format("would need about {}, more than the {} a scene may hold", size_text(need),
                           size_text(scene_budget));
    return fmt::format("would need about {}, more than the {} left of the {} a scene may hold", size_text(need),
                       size_text(budget), size_text(scene_budget));
}

} // namespace game_mesh::evaluator
